/*
 * Implements the card operations: programming the bit synchronizer setup and its quick react byte,
 * reading IRIG time, composing panel texts, and choosing which status reads a polling pass makes.
 * ReloadBitsyncSetup chains BitsyncSetupToSend, which may also adjust the stored record, into
 * LoadBitsyncSetupAndQuickReact.
 */
#include "operator/ZorvCardAccess.h"

#include <algorithm>
#include <cmath>

#include "dll/keltnametables.h"
#include "support/KesBorGenUnit.h"

namespace {

// The link analysis reads: the bit count, and while the bit error test runs the error count and
// the link analysis flags.
std::vector<StatusRead> LinkAnalysisReads(bool ber_testing) {
  std::vector<StatusRead> reads = {&progzorvclass::GetLinkAnalysisBitCount};
  if (ber_testing) {
    reads.push_back(&progzorvclass::GetLinkAnalysisErrorCount);
    reads.push_back(&progzorvclass::GetLinkAnalysisOperationalStatus);
  }
  return reads;
}

}  // namespace

bool ReloadBitsyncSetup(progzorvclass& zorv, int32_t card, bool marker_file) {
  CardData& data = zorv.cards[card];
  const BitsyncSetup sent = BitsyncSetupToSend(data.bitsync_setup, marker_file);
  return LoadBitsyncSetupAndQuickReact(zorv, card, sent, data.quick_react_mode);
}

BitsyncSetup BitsyncSetupToSend(BitsyncSetup& stored, bool marker_file) {
  BitsyncSetup sent = stored;
  if (marker_file) {
    const int32_t code = stored.LoopBandwidth;
    // Worked codes: 3 sends 2 and keeps 3; 0 sends 0 and stores 1; -2 sends 0 and keeps -2.
    sent.LoopBandwidth = code < 0 ? 0 : std::max(code, 1) - 1;
    stored.LoopBandwidth = code < 0 ? code : std::max(code, 1);
  }
  return sent;
}

bool LoadBitsyncSetupAndQuickReact(progzorvclass& zorv, int32_t card, const BitsyncSetup& setup,
                                   uint8_t quick_react_mode) {
  // Both calls are made before combining, so the quick react byte is programmed even when loading
  // the setup failed.
  const bool loaded = zorv.LoadBitsyncSetup(card, setup);
  const bool quick_react_set = zorv.SetBitsyncQuickReactMode(card, quick_react_mode);
  return loaded && quick_react_set;
}

bool ReadIrigTime(progzorvclass& zorv, int32_t card, double& seconds) {
  seconds = 0.0;
  const bool read = zorv.GetIrigNowtime(card, seconds);
  // A NaN or infinite value from the card becomes 0, while the return still reports only whether
  // the call answered.
  if (!std::isfinite(seconds)) seconds = 0.0;
  return read;
}

std::string IrigStatusText(int32_t status, bool source_external) {
  return source_external ? IrigStatusName(status) : "INTERNAL RTC";
}

std::string FirmwareText(int32_t high, int32_t low) {
  return FormatHex(static_cast<uint32_t>(high), 4, false) + " : " + FormatFixed(3, 0, low);
}

bool IsPolled(const CardData& card, uint8_t option_ber_test, int32_t lock_status) {
  return lock_status != kZorvApiLockDoesNotExist && card.input_source_flag != 0 &&
         option_ber_test != 0;
}

std::vector<StatusRead> PollGroupReads(int32_t group, bool ber_testing) {
  // Any group other than 0 gets group B's reads.
  if (group != 0) return {&progzorvclass::GetBIT, &progzorvclass::GetBitsyncProgrammedBitRate};
  std::vector<StatusRead> reads = {
      &progzorvclass::GetBitSyncOperationalStatus, &progzorvclass::GetSignalVoltage,
      &progzorvclass::GetGetOffsetFrequency, &progzorvclass::GetEstimatedEsNo};
  // With the bit error test off, group A has five reads; with it on, seven, the link analysis
  // reads last.
  for (StatusRead read : LinkAnalysisReads(ber_testing)) reads.push_back(read);
  return reads;
}

void UpdateBitErrorRate(BitsyncStatusData& status) {
  // The zero test keeps the division defined; 3 errors over 1000000 bits gives 3e-6.
  status.bit_error_rate = status.bit_count == 0 ? 0.0
                                                : static_cast<double>(status.error_count) /
                                                      static_cast<double>(status.bit_count);
}
