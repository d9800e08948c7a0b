#pragma once
// The alarms an operator sets on a card for a pass: the lock not held for N s, Es/No below X dB
// for N s, the BER of a running bit error test above Y, the IRIG reader not decoding its
// external code, and the IRIG time more than Z ms from the PC's. They are judged from the link
// monitor's latest values at the time each reading was taken (passed in, never read here). A
// raised alarm stays raised until its condition is seen to end; a value not read (a card gone
// silent) neither raises nor ends one. The operator acknowledges what was raised; the
// acknowledgement does not end an alarm whose condition still holds. No Qt: ZorvApp and zorvctl
// share it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct LinkSample;
struct MonitorTime;

enum class LinkAlarm { kLockLost, kEsNoLow, kBerHigh, kIrigNotDecoding, kIrigOffset };
inline constexpr size_t kLinkAlarmCount = 5;
inline constexpr std::array<LinkAlarm, kLinkAlarmCount> kLinkAlarms = {
    LinkAlarm::kLockLost, LinkAlarm::kEsNoLow, LinkAlarm::kBerHigh, LinkAlarm::kIrigNotDecoding,
    LinkAlarm::kIrigOffset};

// "lock_lost", "es_no_low", "ber_high", "irig_not_decoding", "irig_offset": the metrics' label.
const char* LinkAlarmId(LinkAlarm alarm);
// "LOCK LOST", "ES/NO LOW", "BER HIGH", "IRIG NOT DECODING", "IRIG OFFSET": what the operator
// reads.
const char* LinkAlarmName(LinkAlarm alarm);

// What the operator set for one card; nothing is set unless asked. A threshold is kept while
// its alarm is off, so that switching it on again finds it.
struct AlarmSettings {
  bool lock_lost = false;
  double lock_lost_s = 10;
  bool es_no_low = false;
  double es_no_below_db = 8;
  double es_no_low_s = 30;
  bool ber_high = false;
  double ber_above = 1e-5;
  // Only while the IRIG setup takes an external code.
  bool irig_not_decoding = false;
  bool irig_offset = false;
  double irig_offset_ms = 5;

  bool operator==(const AlarmSettings&) const = default;
  bool Set(LinkAlarm alarm) const;
  bool AnySet() const;
};

// The values an operator may set; the dialog and the files hold to them.
struct AlarmLimit {
  double lowest;
  double highest;
};
inline constexpr AlarmLimit kAlarmSecondsLimit{0, 86400};
inline constexpr AlarmLimit kAlarmEsNoLimit{-10, 40};
inline constexpr AlarmLimit kAlarmBerLimit{1e-12, 0.5};
inline constexpr AlarmLimit kAlarmOffsetMsLimit{0.001, 86400000};

enum class AlarmChange { kRaised, kEnded, kAcknowledged };

struct AlarmTransition {
  LinkAlarm alarm = LinkAlarm::kLockLost;
  AlarmChange change = AlarmChange::kRaised;
  // For the journal: "LOCK LOST: not locked for 10.0 s (SEARCH)".
  std::string text;
};

class LinkAlarms {
 public:
  struct State {
    // The condition holds (for its time): raised now.
    bool active = false;
    // Raised since the operator last acknowledged it, whether or not it has ended.
    bool unacknowledged = false;
    // Monotonic seconds: since when the condition holds, and since when the alarm is raised.
    std::optional<double> condition_since_s;
    std::optional<double> raised_since_s;
  };

  // New settings: an alarm no longer set ends and is forgotten; one whose threshold changed and
  // that is not raised starts its time again.
  std::vector<AlarmTransition> Configure(const MonitorTime& at, const AlarmSettings& settings);
  // The latest values, at the time of the reading that changed them; only the alarms given are
  // judged, those of the value read, so that an alarm's time is confirmed by a reading of its
  // own value. `irig_external`: the IRIG setup takes an external code.
  std::vector<AlarmTransition> Evaluate(const MonitorTime& at, const LinkSample& latest,
                                        bool irig_external,
                                        std::span<const LinkAlarm> judged = kLinkAlarms);
  // Every alarm raised and not yet acknowledged.
  std::vector<AlarmTransition> Acknowledge();

  const AlarmSettings& Settings() const { return settings_; }
  const State& StateOf(LinkAlarm alarm) const { return states_[static_cast<size_t>(alarm)]; }
  bool Active(LinkAlarm alarm) const { return StateOf(alarm).active; }
  bool Unacknowledged(LinkAlarm alarm) const { return StateOf(alarm).unacknowledged; }
  bool AnyUnacknowledged() const;
  // Alarms raised so far: a count that grew is a new alarm to sound.
  uint64_t RaisedCount() const { return raised_count_; }

 private:
  AlarmSettings settings_;
  std::array<State, kLinkAlarmCount> states_{};
  uint64_t raised_count_ = 0;
};
