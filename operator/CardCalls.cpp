/*
 * Implements both CardCalls variants. LibraryCardCalls forwards each call to its resolved library
 * entry point and answers true only for kZorvApiSuccess; text measurements go through
 * ReadValueText. It keeps two per-card arrays for bit synchronizer status: counts and last status.
 * Both start at zero, so SetBitsyncCount must give a card a nonzero count before GetBitsyncStatus
 * reaches the library for that card. SimulatedCardCalls keeps atomic per-card state written by the
 * setup loads. Its invented readings come from that state and from RandomMasked, and any card
 * number outside 0 to kMaxProgramCards-1 is refused or left unchanged.
 */
#include "operator/CardCalls.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "operator/Progzorvunit.h"
#include "support/Ctimerclass.h"
#include "support/KesBorGenUnit.h"

namespace {

// Room for the library's measurement texts, prefilled with blanks (a terminator follows).
constexpr size_t kValueTextLength = 17;

// Any other result code, including warnings the library may define, counts as failure.
bool Succeeded(int32_t result) {
  return result == kZorvApiSuccess;
}

// Guards every index into the per-card arrays; with kMaxProgramCards 4 only cards 0 to 3 pass.
bool IsProgramCard(int32_t card) {
  return card >= 0 && card < kMaxProgramCards;
}

// OK for the internal source, else BUSY without flywheel and FLYWHEEL with it.
int32_t SimulatedIrigStatus(const IrigSetup& setup) {
  // The internal source gives 1 whatever the flywheel says, so the default setup (SourceExternal
  // 0, FlywheelEnabled 1) gives 1.
  if (!setup.SourceExternal) return 1;
  return setup.FlywheelEnabled ? 3 : 2;
}

// A flag that the simulation sets about half the time.
uint8_t SimulatedFlag() {
  return RandomMasked(50) > 25 ? 1 : 0;
}

}  // namespace

void LibraryCardCalls::SetBitsyncCount(int32_t card, int32_t count) {
  // A card outside range is dropped without notice, and its count stays 0.
  if (IsProgramCard(card)) bitsync_counts_[static_cast<size_t>(card)] = count;
}

bool LibraryCardCalls::ReadValueText(ZorvApiGetSignalVoltageFn entry, int32_t card,
                                     const char* failure_line, double& value) {
  // The library writes into this buffer. The blanks keep a short or empty answer from reading
  // stale stack bytes.
  char text[kValueTextLength + 1];
  std::memset(text, ' ', kValueTextLength);
  text[kValueTextLength] = '\0';
  if (!Succeeded(entry(card, text))) return false;
  // Searching up to std::end includes the terminator at index 17, so length never exceeds 17. For
  // example, "12.5" followed by a terminator gives 4.
  const auto length = static_cast<size_t>(std::find(text, std::end(text), '\0') - text);
  // Only a text that cannot be parsed is logged; a failing library call returns false silently.
  if (!ParseValueText(std::string_view(text, length), value)) {
    LogInfo(failure_line, 0, false);
    return false;
  }
  return true;
}

bool LibraryCardCalls::GetIrigStatus(int32_t card, int32_t& status) {
  return Succeeded(api_.GetIrigStatus(card, &status));
}

bool LibraryCardCalls::GetIrigNowtime(int32_t card, double& seconds) {
  return Succeeded(api_.GetIrigNowtime(card, &seconds));
}

bool LibraryCardCalls::LoadIrigSetup(int32_t card, const IrigSetup& setup) {
  return Succeeded(api_.LoadIrigSetup(card, &setup));
}

bool LibraryCardCalls::GetBitsyncStatus(int32_t card, int32_t& status) {
  // The cache has a slot for the program's cards only.
  if (!IsProgramCard(card)) return false;
  const auto slot = static_cast<size_t>(card);
  // No library call is made: the answer is true with DOES NOT EXIST, including for every card
  // whose count was never set.
  if (bitsync_counts_[slot] == 0) {
    status = kZorvApiLockDoesNotExist;
    return true;
  }
  // The cached status is handed in, so whatever the caller passed in status is overwritten. Status
  // is written even when the call then fails.
  status = status_cache_[slot];
  const int32_t result = api_.GetBitsyncStatus(card, &status);
  // The cache takes the value after the call whatever the result, so a failed poll is handed back
  // on the next one.
  status_cache_[slot] = status;
  return Succeeded(result);
}

bool LibraryCardCalls::LoadBitsyncSetup(int32_t card, const BitsyncSetup& setup) {
  return Succeeded(api_.LoadBitsyncSetup(card, &setup));
}

bool LibraryCardCalls::SetBitsyncQuickReactMode(int32_t card, uint8_t on) {
  return Succeeded(api_.SetBitsyncQuickReactMode(card, on));
}

bool LibraryCardCalls::GetBitsyncOptions(int32_t card, BitsyncStatusData& status) {
  return Succeeded(api_.GetBitsyncOptions(card, &status.option_20_mbit, &status.option_ber_test));
}

bool LibraryCardCalls::GetBitsyncProgrammedBitRate(int32_t card, BitsyncStatusData& status) {
  return Succeeded(api_.GetBitsyncProgrammedBitRate(card, &status.programmed_bit_rate));
}

bool LibraryCardCalls::GetBitSyncOperationalStatus(int32_t card, BitsyncStatusData& status) {
  uint8_t* flags = status.operational_status;
  // The four pointers fill operational_status[0..3] in order; the array has exactly four entries.
  return Succeeded(
      api_.GetBitSyncOperationalStatus(card, &flags[0], &flags[1], &flags[2], &flags[3]));
}

bool LibraryCardCalls::GetBIT(int32_t card, BitsyncStatusData& status) {
  uint8_t* bytes = status.built_in_test;
  return Succeeded(api_.GetBIT(card, &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4]));
}

bool LibraryCardCalls::GetLinkAnalysisBitCount(int32_t card, BitsyncStatusData& status) {
  return Succeeded(api_.GetLinkAnalysisBitCount(card, &status.bit_count));
}

bool LibraryCardCalls::GetLinkAnalysisErrorCount(int32_t card, BitsyncStatusData& status) {
  return Succeeded(api_.GetLinkAnalysisErrorCount(card, &status.error_count));
}

bool LibraryCardCalls::GetGetOffsetFrequency(int32_t card, BitsyncStatusData& status) {
  // The offset frequency and EsNo entries go through the same ZorvApiGetSignalVoltageFn parameter,
  // so all three exports share that signature.
  return ReadValueText(api_.GetGetOffsetFrequency, card,
                       "progzorvunit.GetGetOffsetFrequency  failed", status.offset_frequency);
}

bool LibraryCardCalls::GetSignalVoltage(int32_t card, BitsyncStatusData& status) {
  return ReadValueText(api_.GetSignalVoltage, card, "progzorvunit.GetSignalVoltage  failed",
                       status.signal_voltage);
}

bool LibraryCardCalls::GetEstimatedEsNo(int32_t card, BitsyncStatusData& status) {
  return ReadValueText(api_.GetEstimatedEsNo, card, "progzorvunit.GetEstimatedEsNo  failed",
                       status.es_no);
}

bool LibraryCardCalls::GetLinkAnalysisOperationalStatus(int32_t card, BitsyncStatusData& status) {
  uint8_t* flags = status.link_analysis_status;
  return Succeeded(api_.GetLinkAnalysisOperationalStatus(card, &flags[0], &flags[1], &flags[2]));
}

bool LibraryCardCalls::GetBsEnableFspOption(int32_t card, FspSettings& fsp) {
  return Succeeded(api_.GetBsEnableFspOption(card, &fsp.option_present));
}

bool LibraryCardCalls::GetBitsyncFirmware(int32_t card, int32_t& version_high,
                                          int32_t& version_low) {
  // A null pointer short-circuits, so the optional export is never called when absent.
  return api_.GetBitsyncFirmware &&
         Succeeded(api_.GetBitsyncFirmware(card, &version_high, &version_low));
}

SimulatedCardCalls::SimulatedCardCalls() {
  // Every card starts as if kDefaultIrigSetup were loaded, which gives status 1.
  for (auto& status : irig_status_) status = SimulatedIrigStatus(kDefaultIrigSetup);
}

bool SimulatedCardCalls::Inventing(int32_t card) const {
  // A card outside range never invents values, so its status records stay as given.
  return IsProgramCard(card) && ber_testing_[static_cast<size_t>(card)].load();
}

bool SimulatedCardCalls::GetIrigStatus(int32_t card, int32_t& status) {
  if (!IsProgramCard(card)) return false;
  status = irig_status_[static_cast<size_t>(card)].load();
  return true;
}

// The card is ignored: any number, in range or not, gets the PC's time of year.
bool SimulatedCardCalls::GetIrigNowtime(int32_t, double& seconds) {
  seconds = TimeOfYearSeconds();
  return true;
}

bool SimulatedCardCalls::LoadIrigSetup(int32_t card, const IrigSetup& setup) {
  if (!IsProgramCard(card)) return false;
  irig_status_[static_cast<size_t>(card)] = SimulatedIrigStatus(setup);
  return true;
}

bool SimulatedCardCalls::GetBitsyncStatus(int32_t, int32_t& status) {
  // The card is ignored; 1 comes only when RandomMasked(50) is at most 10, else 2.
  status = RandomMasked(50) <= 10 ? 1 : 2;
  return true;
}

bool SimulatedCardCalls::LoadBitsyncSetup(int32_t card, const BitsyncSetup& setup) {
  if (!IsProgramCard(card)) return false;
  // Only BerTestingEnabled is kept; the rest of the setup is dropped after the call.
  ber_testing_[static_cast<size_t>(card)] = setup.BerTestingEnabled != 0;
  return true;
}

bool SimulatedCardCalls::SetBitsyncQuickReactMode(int32_t, uint8_t) {
  return true;
}

bool SimulatedCardCalls::GetBitsyncOptions(int32_t, BitsyncStatusData&) {
  return true;
}

bool SimulatedCardCalls::GetBitsyncProgrammedBitRate(int32_t, BitsyncStatusData&) {
  return true;
}

bool SimulatedCardCalls::GetBitSyncOperationalStatus(int32_t card, BitsyncStatusData& status) {
  // With the test off, the flags keep the caller's values and the call still answers true.
  if (!Inventing(card)) return true;
  for (uint8_t& flag : status.operational_status) flag = SimulatedFlag();
  return true;
}

bool SimulatedCardCalls::GetBIT(int32_t card, BitsyncStatusData& status) {
  if (!Inventing(card)) return true;
  uint8_t* bytes = status.built_in_test;
  // Each OR forces fixed bits on in the random byte; byte 2 is always 0xFF.
  bytes[0] = static_cast<uint8_t>(RandomMasked(255) | 0x22);
  bytes[1] = static_cast<uint8_t>(RandomMasked(255) | 0xE1);
  bytes[2] = 0xFF;
  bytes[3] = static_cast<uint8_t>(RandomMasked(255) | 0xA1);
  bytes[4] = static_cast<uint8_t>(RandomMasked(255) | 0xC0);
  return true;
}

bool SimulatedCardCalls::GetLinkAnalysisBitCount(int32_t, BitsyncStatusData&) {
  return true;
}

bool SimulatedCardCalls::GetLinkAnalysisErrorCount(int32_t, BitsyncStatusData&) {
  return true;
}

bool SimulatedCardCalls::GetGetOffsetFrequency(int32_t card, BitsyncStatusData& status) {
  // The value is 200000.0 plus RandomMasked(5); otherwise the last value stays.
  if (Inventing(card)) status.offset_frequency = RandomMasked(5) + 200000.0;
  return true;
}

bool SimulatedCardCalls::GetSignalVoltage(int32_t card, BitsyncStatusData& status) {
  if (Inventing(card)) status.signal_voltage = static_cast<double>(RandomMasked(5));
  return true;
}

bool SimulatedCardCalls::GetEstimatedEsNo(int32_t card, BitsyncStatusData& status) {
  if (Inventing(card)) status.es_no = static_cast<double>(RandomMasked(25));
  return true;
}

bool SimulatedCardCalls::GetLinkAnalysisOperationalStatus(int32_t card, BitsyncStatusData& status) {
  if (!Inventing(card)) return true;
  for (uint8_t& flag : status.link_analysis_status) flag = SimulatedFlag();
  return true;
}

bool SimulatedCardCalls::GetBsEnableFspOption(int32_t, FspSettings&) {
  return true;
}

bool SimulatedCardCalls::GetBitsyncFirmware(int32_t, int32_t&, int32_t&) {
  // The only simulated call that answers false, so no firmware text is produced.
  return false;
}
