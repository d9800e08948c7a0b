// Every export of ZorvDll but ZorvApiGetBsFspCount (fake_zorvdll_fsp_count.cpp).

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "tests/operator/FakeZorvDll.h"

// A function-local static, so every export below and the test's control pointer share one state
// object, built on the first call from either side.
FakeZorvDllState& FakeState() {
  static FakeZorvDllState state;
  return state;
}

// The test writes through this pointer between ticks, and the next card calls answer from what it
// set.
FakeZorvDllState* FakeZorvDllControl() {
  return &FakeState();
}

// Every per-card call passes through here. While the test holds stalled_card at this card, the
// caller is counted in stalled_calls and sleeps in 1 ms steps until the test moves stalled_card
// elsewhere. The session test waits for stalled_calls to reach 2 to know both calls are held. The
// returned result applies to every card, so one failure code fails all calls that come here.
int32_t FakeAnswer(int32_t card) {
  FakeZorvDllState& state = FakeState();
  if (state.stalled_card == card) {
    ++state.stalled_calls;
    while (state.stalled_card == card) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --state.stalled_calls;
  }
  // Counted after any stall, so a held call is only counted once it returns.
  ++state.per_card_calls;
  state.last_card = card;
  return state.result;
}

namespace {

// The out value is written only on success, so a failed read leaves the caller's variable as it
// was.
template <typename T>
int32_t AnswerWith(int32_t card, T* out, T value) {
  const int32_t result = FakeAnswer(card);
  if (result == kZorvApiSuccess) *out = value;
  return result;
}

// strcpy copies all of value_text with its terminator; the caller's buffer must hold it.
int32_t AnswerText(int32_t card, char* text) {
  const int32_t result = FakeAnswer(card);
  if (result == kZorvApiSuccess) std::strcpy(text, FakeState().value_text);
  return result;
}

}  // namespace

// This call bypasses FakeAnswer, so stalls and result never touch it. card_count is reported as
// set, but at most kZorvApiMaxCards entries are filled. With card_count 2, entries 0 and 1 get
// bitsyncs_per_card.
int32_t ZORVAPI_CALL ZorvApiOpen(uint8_t* dos_mode, int32_t* card_count, int32_t* bitsync_counts,
                                 int32_t* reserved) {
  FakeZorvDllState& state = FakeState();
  ++state.open_calls;
  *dos_mode = 0;
  *card_count = state.card_count;
  for (int32_t i = 0; i < std::min(state.card_count, kZorvApiMaxCards); ++i) {
    bitsync_counts[i] = FakeState().bitsyncs_per_card;
    reserved[i] = 0;
  }
  return kZorvApiSuccess;
}

void ZORVAPI_CALL ZorvApiClose(void) {
  ++FakeState().close_calls;
}

int32_t ZORVAPI_CALL ZorvApiGetIrigStatus(int32_t card, int32_t* status) {
  return AnswerWith(card, status, FakeState().irig_status.load());
}

// A read that answers while irig_status is the error status gives the nowtime failure instead of a
// time. Otherwise AnswerWith calls FakeAnswer again, so per_card_calls rises by two.
int32_t ZORVAPI_CALL ZorvApiGetIrigNowtime(int32_t card, double* seconds) {
  if (FakeAnswer(card) == kZorvApiSuccess && FakeState().irig_status == kZorvApiIrigError) {
    return kZorvApiIrigNowtimeFailed;
  }
  return AnswerWith(card, seconds, FakeState().irig_time.load());
}

// A load succeeds only if both the card's result and irig_setup_result are success. Successful
// loads are recorded under history_mutex, which the session test also takes before it reads the
// counts. Past kSetupHistory, loads still succeed but are not recorded.
int32_t ZORVAPI_CALL ZorvApiLoadIrigSetup(int32_t card, const IrigSetup* setup) {
  FakeZorvDllState& state = FakeState();
  int32_t result = FakeAnswer(card);
  if (result == kZorvApiSuccess) result = state.irig_setup_result;
  const std::lock_guard<std::mutex> lock(state.history_mutex);
  if (result == kZorvApiSuccess && state.irig_setup_loads < state.kSetupHistory) {
    state.irig_setups[state.irig_setup_loads++] = *setup;
  }
  return result;
}

// lock_status_result fails only the lock read while the card's other calls still succeed.
int32_t ZORVAPI_CALL ZorvApiGetBitsyncStatus(int32_t card, int32_t* status) {
  int32_t result = FakeAnswer(card);
  if (result == kZorvApiSuccess) result = FakeState().lock_status_result;
  if (result == kZorvApiSuccess) *status = FakeState().bitsync_status;
  return result;
}

// This call bypasses FakeAnswer: only the card index is checked against card_count.
int32_t ZORVAPI_CALL ZorvApiGetBitsyncMaxInputSource(int32_t card, int32_t* max_input_source) {
  ++FakeState().max_input_source_queries;
  if (card >= FakeState().card_count) return kZorvApiBadCardIndex;
  *max_input_source = FakeState().max_input_source;
  return kZorvApiSuccess;
}

int32_t ZORVAPI_CALL ZorvApiLoadBitsyncSetup(int32_t card, const BitsyncSetup* setup) {
  const int32_t result = FakeAnswer(card);
  FakeZorvDllState& state = FakeState();
  const std::lock_guard<std::mutex> lock(state.history_mutex);
  // The nth successful load lands at index n-1. Two loads at 2000000 and then 3000000 leave
  // bitsync_setups[1].BitRate at 3000000.
  if (result == kZorvApiSuccess && state.bitsync_setup_loads < state.kSetupHistory) {
    state.bitsync_setups[state.bitsync_setup_loads++] = *setup;
  }
  return result;
}

int32_t ZORVAPI_CALL ZorvApiGetBitsyncOptions(int32_t card, uint8_t* option_20_mbit,
                                              uint8_t* option_ber_test) {
  int32_t result = FakeAnswer(card);
  // options_result fails only the options read, after the card itself has answered.
  if (result == kZorvApiSuccess) result = FakeState().options_result;
  if (result == kZorvApiSuccess) {
    *option_20_mbit = 1;
    *option_ber_test = FakeState().option_ber_test;
  }
  return result;
}

int32_t ZORVAPI_CALL ZorvApiGetBitsyncFirmware(int32_t card, int32_t* version_high,
                                               int32_t* version_low) {
  const int32_t result = FakeAnswer(card);
  if (result == kZorvApiSuccess) *version_high = *version_low = 146;
  return result;
}

int32_t ZORVAPI_CALL ZorvApiGetBitsyncProgrammedBitRate(int32_t card, uint32_t* bit_rate) {
  return AnswerWith(card, bit_rate, 1024000u);
}

int32_t ZORVAPI_CALL ZorvApiGetBitsyncProgrammedInputCode(int32_t card, int32_t* input_code) {
  return AnswerWith(card, input_code, 0);
}

int32_t ZORVAPI_CALL ZorvApiGetBitsyncProgrammedOutputCode(int32_t card, int32_t* output_code) {
  return AnswerWith(card, output_code, 0);
}

int32_t ZORVAPI_CALL ZorvApiGetBitsyncProgrammedLoopBw(int32_t card, uint8_t* loop_bandwidth) {
  return AnswerWith(card, loop_bandwidth, uint8_t{2});
}

int32_t ZORVAPI_CALL ZorvApiGetBitSyncOperationalStatus(int32_t card, uint8_t* status1,
                                                        uint8_t* status2, uint8_t* status3,
                                                        uint8_t* status4) {
  // poll_group_reads is counted before FakeAnswer, so a read held by a stall is already counted.
  // The session test's reads_begun includes it.
  ++FakeState().poll_group_reads;
  const int32_t result = FakeAnswer(card);
  if (result == kZorvApiSuccess) *status1 = *status2 = *status3 = *status4 = 1;
  return result;
}

int32_t ZORVAPI_CALL ZorvApiGetBIT(int32_t card, uint8_t* bit1, uint8_t* bit2, uint8_t* bit3,
                                   uint8_t* bit4, uint8_t* bit5) {
  // Counted before the answer, like the operational status read, so both poll-group reads show in
  // poll_group_reads.
  ++FakeState().poll_group_reads;
  const int32_t result = FakeAnswer(card);
  if (result == kZorvApiSuccess) *bit1 = *bit2 = *bit3 = *bit4 = *bit5 = 0x5A;
  return result;
}

int32_t ZORVAPI_CALL ZorvApiGetLinkAnalysisBitCount(int32_t card, uint32_t* bit_count) {
  return AnswerWith(card, bit_count, FakeState().bit_count);
}

int32_t ZORVAPI_CALL ZorvApiGetLinkAnalysisErrorCount(int32_t card, uint32_t* error_count) {
  return AnswerWith(card, error_count, 7u);
}

int32_t ZORVAPI_CALL ZorvApiGetLinkAnalysisOperationalStatus(int32_t card, uint8_t* status1,
                                                             uint8_t* status2, uint8_t* status3) {
  const int32_t result = FakeAnswer(card);
  if (result == kZorvApiSuccess) *status1 = *status2 = *status3 = 1;
  return result;
}

int32_t ZORVAPI_CALL ZorvApiGetGetOffsetFrequency(int32_t card, char* text) {
  return AnswerText(card, text);
}

int32_t ZORVAPI_CALL ZorvApiGetSignalVoltage(int32_t card, char* text) {
  return AnswerText(card, text);
}

int32_t ZORVAPI_CALL ZorvApiGetEstimatedEsNo(int32_t card, char* text) {
  return AnswerText(card, text);
}

int32_t ZORVAPI_CALL ZorvApiSetBitsyncQuickReactMode(int32_t card, int32_t mode) {
  const int32_t result = FakeAnswer(card);
  // The mode is stored only when the card answers.
  if (result == kZorvApiSuccess) FakeState().quick_react_mode = mode;
  return result;
}

int32_t ZORVAPI_CALL ZorvApiGetBsEnableFspOption(int32_t card, uint8_t* fsp_option) {
  return AnswerWith(card, fsp_option, FakeState().fsp_option);
}

// A card failure comes first; otherwise fsp_mode_result lets a test refuse the mode while other
// calls succeed.
int32_t ZORVAPI_CALL ZorvApiEnableBsFspSigQualMode(int32_t card, int32_t, int32_t, int32_t, int32_t,
                                                   int32_t) {
  const int32_t result = FakeAnswer(card);
  return result == kZorvApiSuccess ? FakeState().fsp_mode_result : result;
}

int32_t ZORVAPI_CALL ZorvApiDisableBsFspSigQualMode(int32_t card) {
  const int32_t result = FakeAnswer(card);
  return result == kZorvApiSuccess ? FakeState().fsp_mode_result : result;
}
