/*
 * Holds the name tables that turn bitsync codes into display text, the lookups that pick a name
 * for a code and fall back when it is out of range, and a routine that logs every field of a
 * BitsyncSetup. Each table is indexed directly by a code, so an entry's position is its code's
 * value. PrintBitsyncSetup uses the lookups to write one log line per field.
 */
#include "dll/keltnametables.h"

#include <iterator>
#include <string>

#include "support/KesBorGenUnit.h"

const char* const kModelNames[kModelCount] = {"KELT_20", "KELT_10",   "TAVIN",
                                              "TAVINX",  "KELTV2_20", "KELTV2_10"};

const char* const kInputSourceNames[kInputSourceCount] = {
    "SE_INPUT 1 (J1-36)",  "SIMULATOR (J1-9)",   "SE_INPUT 3 (J1-37)",  "SE_INPUT 4 (J1-39)",
    "SE_INPUT 5 (J1-34)",  "SE_INPUT 6 (J1-42)", "SE_INPUT 7 ( J1-35)", "SE_INPUT 8 (J1-40)",
    "DIFF_IN1 (J1-34/36)", "(UNUSED/SIM)",       "DIFF_IN3 (J1-35/37)", "DIFF_IN4 (J1-40/39)"};

// Matches kInputSourceNames by index but without pin labels; indices 1 and 9 get different names
// here ("SE_INPUT 2", "DIFF_INPUT 2").
const char* const kInputSourcePlainNames[kInputSourceCount] = {
    "SE_INPUT 1", "SE_INPUT 2", "SE_INPUT 3",   "SE_INPUT 4",   "SE_INPUT 5",   "SE_INPUT 6",
    "SE_INPUT 7", "SE_INPUT 8", "DIFF_INPUT 1", "DIFF_INPUT 2", "DIFF_INPUT 3", "DIFF_INPUT 4"};

const char* const kInputCodeNames[kInputCodeCount] = {
    "NRZL",       "NRZM",       "NRZS",    "BIOL",     "BIOM",     "BIOS",       "DMM",
    "DMS",        "MDMM",       "MDMS",    "INV_NRZL", "INV_BIOL", "RZ",         "INV_RZ",
    "RNRZ11",     "RNRZ15",     "RNRZ17",  "RNRZ23",   "INV_NRZM", "INV_NRZS",   "INV_BIOM",
    "INV_BIOS",   "INV_DMM",    "INV_DMS", "INV_MDMM", "INV_MDMS", "INV_RNRZ11", "INV_RNRZ15",
    "INV_RNRZ17", "INV_RNRZ23", "RNRZ9",   "INV_RNRZ9"};

// Agrees with kInputCodeNames only through index 17; index 18 here is "RNRZ9", while input index
// 18 is "INV_NRZM" and input "RNRZ9" is index 30.
const char* const kOutputCodeNames[kOutputCodeCount] = {
    "NRZL",   "NRZM",   "NRZS",   "BIOL",     "BIOM",     "BIOS", "DMM",
    "DMS",    "MDMM",   "MDMS",   "INV_NRZL", "INV_BIOL", "RZ",   "INV_RZ",
    "RNRZ11", "RNRZ15", "RNRZ17", "RNRZ23",   "RNRZ9"};

const char* const kLoopBandwidthNames[kLoopBandwidthCount] = {"2.0", "1.0",  "0.5",  "0.2",
                                                              "0.1", "0.05", "0.02", "0.01"};

// The same index names a different bandwidth in each loop table: index 0 is "2.0" in the 8-entry
// table and "0.1" in this 17-entry one.
const char* const kLoopBandwidth17Names[kLoopBandwidth17Count] = {
    "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9",
    "1.0", "1.1", "1.2", "1.3", "1.4", "1.5", "2.0", "3.0"};

// Codes 2 and 3 both print as "LOCK".
const char* const kLockStatusNames[kLockStatusCount] = {"NOCLK_NOSIG", "SEARCH", "LOCK",
                                                        "LOCK",        "ERROR",  "DOES NOT EXIST"};

namespace {

// An out-of-range model is printed as its number, e.g. 9 gives "9" and -3 gives "-3".
std::string ModelText(int32_t model) {
  if (model >= 0 && static_cast<size_t>(model) < kModelCount) return kModelNames[model];
  return std::to_string(model);
}

std::string IndexText(int32_t index) {
  return FormatFixed(4, 0, index);
}

void Report(const char* label, const std::string& value) {
  LogInfo(std::string(label) + value, 0, false);
}

// Any nonzero flag counts as yes, so a flag of 2 prints the same as 1.
void ReportFlag(const char* label, uint8_t flag) {
  Report(label, YesNoText(flag != 0));
}

}  // namespace

// The bounds check covers negatives and codes past the table, e.g. -1 or 6 give "UNKNOWN".
std::string LockStatusName(int32_t code) {
  if (code < 0 || code >= static_cast<int32_t>(kLockStatusCount)) return "UNKNOWN";
  return kLockStatusNames[code];
}

bool IsLockedStatus(int32_t code) {
  return code == kZorvApiLockLocked;
}

// Only the busy code counts as not read; every other code, even one with no table entry, counts as
// a read.
bool IsLockStatusRead(int32_t code) {
  return code != kZorvApiLockBusy;
}

std::string IrigStatusName(int32_t code) {
  static constexpr const char* kIrigStatusNames[] = {"OFF",      "OK",    "BUSY",
                                                     "FLYWHEEL", "ERROR", "RTC"};
  // Unlike LockStatusName, an out-of-range code here yields an empty string.
  if (code < 0 || code >= static_cast<int32_t>(std::size(kIrigStatusNames))) return "";
  return kIrigStatusNames[code];
}

// Model is logged by name, but input source, codes and loop bandwidth are logged as numbers, so
// the reader must map them through the tables above.
void PrintBitsyncSetup(BitsyncSetup setup) {
  LogInfo("The Setup Data Used is as follow:", 0, false);
  Report("Model                             ", ModelText(setup.Model));
  Report("InputSource                       ", IndexText(setup.InputSource));
  Report("InputCode                         ", IndexText(setup.InputCode));
  Report("OutputCode                        ", IndexText(setup.OutputCode));
  Report("LoopBandwidth                     ", IndexText(setup.LoopBandwidth));
  Report("BitRate                           ", FormatFixed(14, 0, setup.BitRate));
  ReportFlag("BitDecisionDetector (k^2 or I&D)  ", setup.BitDecisionDetector);
  ReportFlag("StartupAutoTestEnabled  ", setup.StartupAutoTestEnabled);
  ReportFlag("Pattern15Bit  ", setup.Pattern15Bit);
  ReportFlag("NrzlDcOutputDisabledAtSymbolUnlock  ", setup.NrzlDcOutputDisabledAtSymbolUnlock);
  ReportFlag("NrzlDcOutputDisabledAtEsNo5Db  ", setup.NrzlDcOutputDisabledAtEsNo5Db);
  ReportFlag("PcmEncoderOutputDisabledAtSymbolUnlock  ",
             setup.PcmEncoderOutputDisabledAtSymbolUnlock);
  ReportFlag("PcmEncoderOutputDisabledAtEsNo5Db  ", setup.PcmEncoderOutputDisabledAtEsNo5Db);
  ReportFlag("BerTestingEnabled  ", setup.BerTestingEnabled);
  ReportFlag("ExtBerMode  ", setup.ExtBerMode);
  ReportFlag("KnownErrorMode  ", setup.KnownErrorMode);
  ReportFlag("QuickReactMode  ", setup.QuickReactMode);
  ReportFlag("Do90DegClkOut  ", setup.Do90DegClkOut);
}
