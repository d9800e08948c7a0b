#pragma once
// The IRIG reader as the station's time source: each IRIG time read becomes a sample for the
// time daemon's shared-memory reference clock (ntpd's and chrony's SHM driver), or none while
// the time cannot be trusted. Fed where the link monitor gets its IRIG readings; time is passed
// in, never read here, so that tests script it. No Qt: ZorvApp and zorvctl share it.
//
// The IRIG time of year is on the PC's local time scale, as everywhere in this system (the
// link monitor's "IRIG minus PC time", the internal clock seeded from the PC's local time);
// with the station PC on UTC that is UTC. It becomes UTC with the PC's offset from UTC at the
// moment of the read, rounded to the minute. IRIG B's time of year carries no year: the year is
// the one of the PC's clock that puts the IRIG time nearest the PC's time, so that the turn of
// the year works whichever of the two turns first (the PC's clock must be right within half a
// year).
//
// The receive time is the midpoint of the library call that latched and read the time; half
// the call's length is the sample's uncertainty, given as its precision.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "operator/CardSession.h"
#include "operator/LinkMonitor.h"
#include "platform/ntp_shm.h"
#include "zorv/IrigSetup.h"

// Which card's IRIG time goes to which SHM unit: --time-source CARD[:UNIT].
struct TimeSourceChoice {
  int32_t card = 1;  // counted from 1, as operators count cards
  int unit = 0;
};
// "CARD" or "CARD:UNIT" (card 1 to the program's card count, unit 0 to 255); false with one
// line naming what is wrong.
bool ParseTimeSource(const std::string& text, TimeSourceChoice& choice, std::string& error);

// Why a reading gave a sample or not.
enum class TimeSourceState {
  kNoReading,        // nothing read yet
  kSimulated,        // simulated cards invent their time
  kInternalSource,   // the reader runs from its internal clock, seeded from the PC's
  kFlywheelOn,       // flywheel is on and the card's status does not say when it flywheels
  kUnanswered,       // the card did not answer the read
  kNotDecoded,       // the time code is not decoded
  kFlywheelTooLong,  // the reader reports flywheel for longer than the bound
  kSlowRead,         // the call took too long for its midpoint to say when the time was latched
  kNoPcTime,         // the PC's local time of year is not valid
  kSettling,         // waiting for a steady time after the start, a loss or a jump
  kSampling,
};

// "the IRIG time is not decoded" ...
std::string TimeSourceStateText(TimeSourceState state);

class IrigTimeSource {
 public:
  // A reader that reports flywheel keeps giving samples for this long: a card's oscillator
  // within 50 ppm drifts at most 0.5 ms in 10 s, about the read's own uncertainty; beyond it
  // the daemon's own holdover is the better clock.
  static constexpr double kFlywheelBound_s = 10.0;
  // After the start, a loss of the code or a jump, samples wait for the time to keep pace with
  // the PC's clock for this long and over at least kSteadyComparisons jump tests.
  static constexpr double kSteady_s = 3.0;
  static constexpr uint64_t kSteadyComparisons = 2;
  // A call longer than this is a thread held up somewhere: its midpoint says too little.
  static constexpr double kLongestRead_s = 0.1;

  void OnIrigSetup(const IrigSetup& setup) { setup_ = setup; }
  void SetSimulated(bool simulated) { simulated_ = simulated; }

  // One IRIG read: the time and status the card gave, taken by a library call that lasted from
  // `before` to `after`; `answered` false when the card did not answer. The sample, when the
  // time can be handed on.
  std::optional<platform::NtpShmSample> OnIrig(const MonitorTime& before, const MonitorTime& after,
                                               bool answered, double irig_time,
                                               int32_t irig_status);

  TimeSourceState State() const { return state_; }

 private:
  TimeSourceState Judge(const MonitorTime& at, bool answered, double irig_time, int32_t status);

  IrigSetup setup_{};
  bool simulated_ = false;
  TimeSourceState state_ = TimeSourceState::kNoReading;
  std::optional<double> flywheel_since_s_;
  // A new test after each loss, so that a time decoded again is compared with itself only.
  IrigJumpTest jump_test_;
  std::optional<double> steady_since_s_;
  uint64_t steady_from_comparison_ = 0;
};

// The IRIG time of year (day 1 = 1 January) read at `at` as UTC nanoseconds since 1970; none
// when the PC's time of year is not valid.
std::optional<int64_t> IrigTimeUtcNanoseconds(double irig_time, const MonitorTime& at);

// One card's IRIG time written to an SHM unit: the source and the segment together, so that
// the card's reader hands over each read with one call.
class IrigShmFeed final : private CardSessionView {
 public:
  IrigShmFeed(int32_t card, int unit) : card_(card), unit_(unit) {}
  ~IrigShmFeed() override;
  IrigShmFeed(const IrigShmFeed&) = delete;
  IrigShmFeed& operator=(const IrigShmFeed&) = delete;
  // Takes the card session's IRIG reads as they come, with the IRIG setup it last posted; a
  // change of state is said to `news`.
  void Follow(CardSession& session, bool simulated, std::function<void(const std::string&)> news);
  // Opens the segment; false with the reason.
  bool Start(std::string& error);
  // Writes to a segment opened elsewhere (tests open one of their own).
  void Start(std::unique_ptr<platform::NtpShmWriter> writer) { writer_ = std::move(writer); }
  IrigTimeSource& Source() { return source_; }
  int32_t Card() const { return card_; }
  // Feeds a read and writes its sample; a line for people when the state changed ("card 1 time
  // source: handing the IRIG time to SHM unit 0").
  std::optional<std::string> OnIrig(const MonitorTime& before, const MonitorTime& after,
                                    bool answered, double irig_time, int32_t irig_status);
  uint64_t SamplesWritten() const { return samples_; }
  int Unit() const { return unit_; }

 private:
  void OnIrig() override;

  int32_t card_;
  int unit_;
  CardSession* session_ = nullptr;
  std::function<void(const std::string&)> news_;
  IrigTimeSource source_;
  std::unique_ptr<platform::NtpShmWriter> writer_;
  uint64_t samples_ = 0;
};
