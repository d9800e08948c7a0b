/*
 * Judges each alarm the operator set from the latest link values and keeps its state. Configure
 * takes new settings, Evaluate turns each reading into raised or ended alarms, and Acknowledge
 * clears what the operator has seen. Judge gives each alarm's condition, or none when its value
 * was not read. Evaluate counts a condition's time from the first reading that shows it until
 * HoldTime is reached. Every change comes back as a transition whose text the journal keeps. The
 * per-alarm State array, indexed by the enum's value, and the stored settings are shared by all
 * three calls.
 */
#include "operator/LinkAlarms.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "dll/keltnametables.h"
#include "operator/LinkMonitor.h"
#include "operator/ZorvCardAccess.h"

namespace {

// Goes through std::to_chars, so the decimal point does not follow the locale; any non-finite
// value, infinity too, reads "NaN".
std::string Fixed(double x, int digits) {
  if (!std::isfinite(x)) return "NaN";
  char text[64];
  const auto done = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, digits);
  return std::string(text, done.ptr);
}

// Four digits after the point in scientific form: 1e-5 reads "1.0000e-05".
std::string Exponent(double x) {
  if (!std::isfinite(x)) return "NaN";
  char text[64];
  const auto done = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, 4);
  return std::string(text, done.ptr);
}

// One digit: 12.34 reads "12.3 s".
std::string Seconds(double s) {
  return Fixed(s, 1) + " s";
}

// Whether the alarm's condition holds now, and how the journal says it; none when the value it
// needs was not read. `over_because`: why a condition that does not hold is over, when that is
// not its own value (the journal's end of the alarm says it).
struct Condition {
  Condition(bool holds_now, std::string what_now) : holds(holds_now), what(std::move(what_now)) {}
  // Builds a condition that does not hold and whose end the journal explains by `why`; its `what`
  // stays empty, since no raise uses it.
  static Condition OverBecause(std::string why) {
    Condition over(false, "");
    over.over_because = std::move(why);
    return over;
  }
  bool holds = false;
  std::string what;
  std::string over_because;
};

// None means the value the alarm needs was not read, and Evaluate then leaves the alarm as it is.
// A Condition that does not hold ends a raised alarm.
std::optional<Condition> Judge(LinkAlarm alarm, const AlarmSettings& settings,
                               const LinkSample& latest, bool irig_external) {
  switch (alarm) {
    case LinkAlarm::kLockLost: {
      if (!latest.lock_status) return std::nullopt;
      const int32_t status = *latest.lock_status;
      // A card without a bit synchronizer has no lock to lose.
      const bool holds = !IsLockedStatus(status) && status != kZorvApiLockDoesNotExist;
      // Names the state read, so the journal says which not-locked state it was.
      return Condition{holds, "not locked (" + LockStatusName(status) + ")"};
    }
    case LinkAlarm::kEsNoLow:
      // The estimate means nothing without lock (the card gives 0.0 dB while it searches): the
      // lock-lost alarm tells that loss, so Es/No low ends with the lock and counts its time
      // again only once locked.
      if (!latest.lock_status) return std::nullopt;
      // Not locked is an end, not an unknown: a raised Es/No low ends with the lock state's name
      // as its reason.
      if (!IsLockedStatus(*latest.lock_status)) {
        return Condition::OverBecause("not locked (" + LockStatusName(*latest.lock_status) + ")");
      }
      if (!latest.es_no_db) return std::nullopt;
      // Strictly below: with 8 dB set, a reading of 8.0 dB does not hold and 7.9 dB does.
      return Condition{*latest.es_no_db < settings.es_no_below_db,
                       "Es/No " + Fixed(*latest.es_no_db, 1) + " dB below " +
                           Fixed(settings.es_no_below_db, 1) + " dB"};
    case LinkAlarm::kBerHigh:
      // No test, no rate: the condition is over, not unknown.
      if (!latest.ber_testing) return std::nullopt;
      // A stopped test ends a raised BER high with no reason text.
      if (!*latest.ber_testing) return Condition{false, ""};
      if (!latest.ber) return std::nullopt;
      // Strictly above: with 1e-5 set, a rate of 2e-5 holds and reads "BER 2.0000e-05 above
      // 1.0000e-05".
      return Condition{*latest.ber > settings.ber_above,
                       "BER " + Exponent(*latest.ber) + " above " + Exponent(settings.ber_above)};
    case LinkAlarm::kIrigNotDecoding: {
      // With an internal code nothing is expected to decode, so the alarm is over rather than
      // unknown.
      if (!irig_external) return Condition{false, ""};
      if (!latest.irig_status) return std::nullopt;
      const std::string name = IrigStatusName(*latest.irig_status);
      // A status without a name counts as not decoding and is shown by its number.
      return Condition{!IsIrigDecoding(*latest.irig_status),
                       "IRIG status " +
                           (name.empty() ? std::to_string(*latest.irig_status) : name) +
                           " with an external code"};
    }
    case LinkAlarm::kIrigOffset: {
      if (!latest.irig_offset_s) return std::nullopt;
      // Converted to milliseconds and compared in size either way. An offset of -0.0072 s is 7.2
      // ms, beyond 5 ms, and reads "IRIG minus PC time -7.2 ms, beyond 5.0 ms".
      const double offset_ms = *latest.irig_offset_s * 1000;
      return Condition{std::fabs(offset_ms) > settings.irig_offset_ms,
                       "IRIG minus PC time " + Fixed(offset_ms, 1) + " ms, beyond " +
                           Fixed(settings.irig_offset_ms, 1) + " ms"};
    }
  }
  // Reached only for a value outside the enum's named ones.
  return std::nullopt;
}

// How long the condition must hold before the alarm is raised.
double HoldTime(LinkAlarm alarm, const AlarmSettings& settings) {
  // Only lock lost and Es/No low wait. The others have hold time 0, so the first reading that
  // shows their condition raises them.
  switch (alarm) {
    case LinkAlarm::kLockLost:
      return settings.lock_lost_s;
    case LinkAlarm::kEsNoLow:
      return settings.es_no_low_s;
    default:
      return 0;
  }
}

// The alarm's own settings differ.
bool Changed(LinkAlarm alarm, const AlarmSettings& a, const AlarmSettings& b) {
  // Only the alarm's own threshold and hold time count, so a change to another alarm's settings
  // does not restart this one's time. IRIG not decoding has neither, so it never restarts.
  switch (alarm) {
    case LinkAlarm::kLockLost:
      return a.lock_lost_s != b.lock_lost_s;
    case LinkAlarm::kEsNoLow:
      return a.es_no_below_db != b.es_no_below_db || a.es_no_low_s != b.es_no_low_s;
    case LinkAlarm::kBerHigh:
      return a.ber_above != b.ber_above;
    case LinkAlarm::kIrigNotDecoding:
      return false;
    case LinkAlarm::kIrigOffset:
      return a.irig_offset_ms != b.irig_offset_ms;
  }
  return false;
}

}  // namespace

const char* LinkAlarmId(LinkAlarm alarm) {
  switch (alarm) {
    case LinkAlarm::kLockLost:
      return "lock_lost";
    case LinkAlarm::kEsNoLow:
      return "es_no_low";
    case LinkAlarm::kBerHigh:
      return "ber_high";
    case LinkAlarm::kIrigNotDecoding:
      return "irig_not_decoding";
    case LinkAlarm::kIrigOffset:
      return "irig_offset";
  }
  // An empty id for a value outside the enum.
  return "";
}

const char* LinkAlarmName(LinkAlarm alarm) {
  switch (alarm) {
    case LinkAlarm::kLockLost:
      return "LOCK LOST";
    case LinkAlarm::kEsNoLow:
      return "ES/NO LOW";
    case LinkAlarm::kBerHigh:
      return "BER HIGH";
    case LinkAlarm::kIrigNotDecoding:
      return "IRIG NOT DECODING";
    case LinkAlarm::kIrigOffset:
      return "IRIG OFFSET";
  }
  return "";
}

bool AlarmSettings::Set(LinkAlarm alarm) const {
  switch (alarm) {
    case LinkAlarm::kLockLost:
      return lock_lost;
    case LinkAlarm::kEsNoLow:
      return es_no_low;
    case LinkAlarm::kBerHigh:
      return ber_high;
    case LinkAlarm::kIrigNotDecoding:
      return irig_not_decoding;
    case LinkAlarm::kIrigOffset:
      return irig_offset;
  }
  return false;
}

bool AlarmSettings::AnySet() const {
  for (const LinkAlarm alarm : kLinkAlarms) {
    if (Set(alarm)) return true;
  }
  return false;
}

bool LinkAlarms::AnyUnacknowledged() const {
  for (const State& state : states_) {
    if (state.unacknowledged) return true;
  }
  return false;
}

std::vector<AlarmTransition> LinkAlarms::Configure(const MonitorTime& at,
                                                   const AlarmSettings& settings) {
  std::vector<AlarmTransition> transitions;
  for (const LinkAlarm alarm : kLinkAlarms) {
    // Indexed by the enum's value, so the enum's order and count must match kLinkAlarms and the
    // array's size.
    State& state = states_[static_cast<size_t>(alarm)];
    if (!settings.Set(alarm)) {
      if (state.active) {
        // A raised alarm that is switched off ends in the journal, as "BER HIGH after 42.0 s: no
        // longer set". value_or gives 0.0 s when no raise time is held.
        transitions.push_back(
            {alarm, AlarmChange::kEnded,
             std::string(LinkAlarmName(alarm)) + " after " +
                 Seconds(at.monotonic_s - state.raised_since_s.value_or(at.monotonic_s)) +
                 ": no longer set"});
      }
      // Forgotten wholly, acknowledgement included: an unacknowledged alarm that is switched off
      // no longer counts for AnyUnacknowledged.
      state = State{};
    } else if (!state.active && Changed(alarm, settings_, settings)) {
      // A waiting condition starts its hold time again at the next reading that shows it. A raised
      // alarm keeps its time and is judged against the new threshold.
      state.condition_since_s.reset();
    }
  }
  // Stored only after the loop, since Changed compares the old settings_ with the new ones.
  settings_ = settings;
  return transitions;
}

std::vector<AlarmTransition> LinkAlarms::Evaluate(const MonitorTime& at, const LinkSample& latest,
                                                  bool irig_external,
                                                  std::span<const LinkAlarm> judged) {
  std::vector<AlarmTransition> transitions;
  for (const LinkAlarm alarm : judged) {
    // Alarms not set are skipped here as well, so a span that names them does nothing.
    if (!settings_.Set(alarm)) continue;
    State& state = states_[static_cast<size_t>(alarm)];
    const std::optional<Condition> condition = Judge(alarm, settings_, latest, irig_external);
    // Not read: the alarm stays as it is until a reading tells.
    if (!condition) continue;
    if (!condition->holds) {
      // Any reading where the condition does not hold restarts its hold time, so "for N s" means N
      // seconds without a break in the readings judged.
      state.condition_since_s.reset();
      if (state.active) {
        std::string text = std::string(LinkAlarmName(alarm)) + " after " +
                           Seconds(at.monotonic_s - *state.raised_since_s);
        if (!condition->over_because.empty()) text += ": " + condition->over_because;
        transitions.push_back({alarm, AlarmChange::kEnded, std::move(text)});
        state.active = false;
        state.raised_since_s.reset();
      }
      continue;
    }
    if (!state.condition_since_s) state.condition_since_s = at.monotonic_s;
    // For lock lost with 10 s: readings at 100 s, 105 s and 110.2 s of monotonic time give held 0,
    // 5 and 10.2. The third raises "LOCK LOST: not locked (...) for 10.2 s".
    const double held = at.monotonic_s - *state.condition_since_s;
    // A raised alarm is not raised again while its condition lasts.
    if (state.active || held < HoldTime(alarm, settings_)) continue;
    state.active = true;
    // Set on each raise, so a new raise after an acknowledgement needs another acknowledgement.
    state.unacknowledged = true;
    state.raised_since_s = at.monotonic_s;
    ++raised_count_;
    std::string text = std::string(LinkAlarmName(alarm)) + ": " + condition->what;
    // Alarms without a hold time raise at once, so no duration is added.
    if (HoldTime(alarm, settings_) > 0) text += " for " + Seconds(held);
    transitions.push_back({alarm, AlarmChange::kRaised, std::move(text)});
  }
  return transitions;
}

std::vector<AlarmTransition> LinkAlarms::Acknowledge() {
  std::vector<AlarmTransition> transitions;
  for (const LinkAlarm alarm : kLinkAlarms) {
    State& state = states_[static_cast<size_t>(alarm)];
    if (!state.unacknowledged) continue;
    state.unacknowledged = false;
    // Acknowledging leaves active as it is: an alarm whose condition still holds stays raised, and
    // its text says so.
    transitions.push_back(
        {alarm, AlarmChange::kAcknowledged,
         std::string(LinkAlarmName(alarm)) + (state.active ? ", still raised" : ", ended")});
  }
  return transitions;
}
