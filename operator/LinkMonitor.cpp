/*
 * Keeps one card's latest link values from three streams of readings: the lock state, the slow
 * polled values, and the IRIG time and status. Each reading is stamped with the MonitorTime passed
 * in, and every change worth knowing goes to a bounded journal. After each reading, EvaluateAlarms
 * hands LinkAlarms the alarms of the value just read. TakeSample first forgets values not read for
 * kValueLifetime_s, then copies the latest values into the bounded history. Besides the monitor,
 * the code renders the monitors as Prometheus or OpenMetrics text, picks that format from an
 * Accept header, and writes a pass's samples and journal as CSV through PassRecorder.
 */
#include "operator/LinkMonitor.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string_view>

#include "dll/keltnametables.h"
#include "operator/ZorvCardAccess.h"
#include "operator/ZorvSetupFiles.h"
#include "platform/clock.h"
#include "support/Ctimerclass.h"
#include "support/KesBorGenUnit.h"

namespace {

// IRIG reader status codes as used below: off and error are never decoding, while flywheel is
// decoding and its time is counted.
constexpr int32_t kIrigOff = 0;
constexpr int32_t kIrigFlywheel = 3;
constexpr int32_t kIrigError = 4;
// The span of IRIG offsets kept for the drift estimate.
constexpr double kDriftWindow_s = 60.0;
// SetupChanges returns this text when nothing differs, and OnSetupLoaded compares against it to
// skip a reload.
constexpr const char* kNoChange = "no change";

// A number as text with a decimal point whatever the locale; `digits` after the point.
std::string Number(double x, int digits) {
  if (!std::isfinite(x)) return "NaN";
  char text[64];
  const auto done = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, digits);
  return std::string(text, done.ptr);
}

std::string Scientific(double x) {
  if (!std::isfinite(x)) return "NaN";
  char text[64];
  const auto done = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, 4);
  return std::string(text, done.ptr);
}

// As short as the value allows and exact: a bit error rate of 1e-7 must not read 0.
std::string MetricNumber(double x) {
  // The shortest form std::to_chars gives that reads back as the same double.
  if (!std::isfinite(x)) return "NaN";
  char text[64];
  const auto done = std::to_chars(text, text + sizeof text, x);
  return std::string(text, done.ptr);
}

std::string Seconds(double s) {
  return Number(s, 1) + " s";
}

// A code's name from its table, else the code itself.
std::string CodeName(const char* const* names, size_t count, int32_t code) {
  // Only codes inside the table index it: with a count of 5, code 7 or -1 is shown as "7" or "-1".
  return code >= 0 && static_cast<size_t>(code) < count ? std::string(names[code])
                                                        : std::to_string(code);
}

// An IRIG status's name, else its code.
std::string IrigStatusShown(int32_t status) {
  const std::string name = IrigStatusName(status);
  return name.empty() ? std::to_string(status) : name;
}

// What differs between two setups, as "BitRate 1024000 -> 2048000, InputCode NRZL -> BIOL".
std::string SetupChanges(const BitsyncSetup& before, const BitsyncSetup& after) {
  std::string changes;
  // Adds a field only when its two texts differ, joining fields with ", ".
  const auto add = [&](const char* name, const std::string& from, const std::string& to) {
    if (from == to) return;
    if (!changes.empty()) changes += ", ";
    changes += std::string(name) + " " + from + " -> " + to;
  };
  add("BitRate", std::to_string(before.BitRate), std::to_string(after.BitRate));
  add("InputSource", CodeName(kInputSourcePlainNames, kInputSourceCount, before.InputSource),
      CodeName(kInputSourcePlainNames, kInputSourceCount, after.InputSource));
  add("InputCode", CodeName(kInputCodeNames, kInputCodeCount, before.InputCode),
      CodeName(kInputCodeNames, kInputCodeCount, after.InputCode));
  add("OutputCode", CodeName(kOutputCodeNames, kOutputCodeCount, before.OutputCode),
      CodeName(kOutputCodeNames, kOutputCodeCount, after.OutputCode));
  // A loop bandwidth that has no text falls back to its raw number.
  add("LoopBandwidth", LoopBandwidthText(before).value_or(std::to_string(before.LoopBandwidth)),
      LoopBandwidthText(after).value_or(std::to_string(after.LoopBandwidth)));
  add("Model", CodeName(kModelNames, kModelCount, before.Model),
      CodeName(kModelNames, kModelCount, after.Model));
  add("KnownErrorMode", std::to_string(before.KnownErrorMode),
      std::to_string(after.KnownErrorMode));
  add("Pattern15Bit", std::to_string(before.Pattern15Bit), std::to_string(after.Pattern15Bit));
  return changes.empty() ? kNoChange : changes;
}

}  // namespace

const char* JournalEventName(JournalEvent event) {
  switch (event) {
    case JournalEvent::kLockAcquired:
      return "LOCK ACQUIRED";
    case JournalEvent::kLockLost:
      return "LOCK LOST";
    case JournalEvent::kLockChanged:
      return "LOCK STATE";
    case JournalEvent::kIrigStatus:
      return "IRIG STATUS";
    case JournalEvent::kIrigJump:
      return "IRIG JUMP";
    case JournalEvent::kSetupLoaded:
      return "SETUP LOADED";
    case JournalEvent::kBerTestStarted:
      return "BER TEST STARTED";
    case JournalEvent::kBerTestStopped:
      return "BER TEST STOPPED";
    case JournalEvent::kChangeRefused:
      return "CHANGE REFUSED";
    case JournalEvent::kAlarmRaised:
      return "ALARM RAISED";
    case JournalEvent::kAlarmEnded:
      return "ALARM ENDED";
    case JournalEvent::kAlarmAcknowledged:
      return "ALARM ACKNOWLEDGED";
  }
  return "";
}

LinkMonitor::LinkMonitor(int32_t card, size_t history_samples)
    : card_(card), history_samples_(std::max<size_t>(history_samples, 1)) {}

bool IsIrigDecoding(int32_t irig_status) {
  // Flywheel counts as decoding; a status without a name does not.
  return irig_status != kIrigOff && irig_status != kIrigError &&
         !IrigStatusName(irig_status).empty();
}

void LinkMonitor::Write(const MonitorTime& at, JournalEvent event, std::string text,
                        std::string alarm) {
  // Invented lock changes are not a pass's events: marked, they are not taken for the link's.
  if (simulated_) text = "SIMULATED " + text;
  // Each entry carries the latest IRIG time known when it is written, which may come from an
  // earlier reading.
  journal_.push_back({at.utc_ms, latest_.irig_time, event, std::move(text), std::move(alarm)});
  // Only the last kJournalEntries are kept. journal_written_ counts every entry ever written, so
  // that JournalSince can tell how many are new.
  if (journal_.size() > kJournalEntries) journal_.pop_front();
  ++journal_written_;
}

void LinkMonitor::AccountLockTime(const MonitorTime& at) {
  if (last_lock_read_s_) {
    // The interval since the last lock read is credited to the state held before this reading,
    // clamped at zero if the monotonic times come out of order. Locked at 10 s and read again at
    // 12.5 s gives 2.5 s, both locked and monitored.
    const double elapsed = std::max(0.0, at.monotonic_s - *last_lock_read_s_);
    monitored_s_ += elapsed;
    if (latest_.lock_status && IsLockedStatus(*latest_.lock_status)) locked_s_ += elapsed;
  }
  // The first read only starts the accounting.
  last_lock_read_s_ = at.monotonic_s;
}

void LinkMonitor::TakeLockStatus(const MonitorTime& at, int32_t status) {
  // The card was busy with another request and its state was not read: nothing changed that
  // we know of.
  if (!IsLockStatusRead(status)) return;
  // Accounted before latest_ changes, so the interval goes to the previous state; a busy reading
  // returns before this, leaving its interval to the next real read.
  AccountLockTime(at);
  const std::optional<int32_t> known = latest_.lock_status;
  latest_.lock_status = status;
  // locked_since_s_ marks the start of an unbroken lock; a reading that stays locked keeps it.
  if (!IsLockedStatus(status)) {
    locked_since_s_.reset();
  } else if (!known || !IsLockedStatus(*known)) {
    locked_since_s_ = at.monotonic_s;
  }
  // Without a bit synchronizer the slow values it gave are no longer of this card.
  if (status == kZorvApiLockDoesNotExist) ForgetPolledValues();
  // An unchanged state neither journals nor restarts lock_since_s_, so "for N s" spans the whole
  // time in the previous state.
  if (known == status) return;
  // Time spent in the previous state, or 0 when no state was known.
  const double lasted = lock_since_s_ ? at.monotonic_s - *lock_since_s_ : 0.0;
  lock_since_s_ = at.monotonic_s;
  if (!known) return;  // the first reading tells no change
  const int32_t previous = *known;
  const auto shown = [](const std::optional<double>& value, int digits) {
    return value ? Number(*value, digits) : std::string("n/a");
  };
  std::string signal = "Es/No " + shown(latest_.es_no_db, 1) + " dB, signal " +
                       shown(latest_.signal_volts, 2) + " V";
  // The slow values come round every few seconds: their age says whether they are from before
  // the event.
  if (last_poll_s_ && (latest_.es_no_db || latest_.signal_volts)) {
    signal += ", read " + Seconds(std::max(0.0, at.monotonic_s - *last_poll_s_)) + " before";
  }
  if (IsLockedStatus(status) && !IsLockedStatus(previous)) {
    // The first lock of a run ends no loss.
    if (loss_since_s_) longest_loss_s_ = std::max(longest_loss_s_, at.monotonic_s - *loss_since_s_);
    loss_since_s_.reset();
    Write(at, JournalEvent::kLockAcquired,
          LockStatusName(status) + " after " + LockStatusName(previous) + " for " +
              Seconds(lasted) + "; " + signal);
  } else if (!IsLockedStatus(status) && IsLockedStatus(previous)) {
    // Counted only when a locked state goes to a not-locked one, not for a first reading that is
    // not locked.
    ++lock_losses_;
    loss_since_s_ = at.monotonic_s;
    Write(at, JournalEvent::kLockLost,
          LockStatusName(status) + " after LOCK for " + Seconds(lasted) + "; " + signal);
  } else {
    // Changes between two not-locked states, or between two locked ones, are journaled without
    // signal values.
    Write(
        at, JournalEvent::kLockChanged,
        LockStatusName(status) + " after " + LockStatusName(previous) + " for " + Seconds(lasted));
  }
}

void LinkMonitor::TakePolledValues(const MonitorTime& at, const BitsyncStatusData& status,
                                   bool ber_testing) {
  // The poll time dates all the slow values below; EvaluateAlarms compares it with
  // locked_since_s_.
  last_poll_s_ = at.monotonic_s;
  latest_.es_no_db = status.es_no;
  latest_.signal_volts = status.signal_voltage;
  latest_.offset_hz = status.offset_frequency;
  latest_.bit_count = status.bit_count;
  // Without a test the error count and the rate are not measured: no value, not a perfect link.
  latest_.error_count = ber_testing ? std::optional<uint32_t>(status.error_count) : std::nullopt;
  latest_.ber = ber_testing ? std::optional<double>(status.bit_error_rate) : std::nullopt;
  latest_.ber_testing = ber_testing;
  // Only a change of the test state is journaled.
  if (ber_testing && !ber_testing_) {
    Write(at, JournalEvent::kBerTestStarted, "bit error test on");
  } else if (!ber_testing && ber_testing_) {
    // The test's last counts are in the last sample taken while it ran.
    const LinkSample* last = history_.empty() ? nullptr : &history_.back();
    const auto count = [](const std::optional<uint32_t>& value) {
      return value ? std::to_string(*value) : std::string("n/a");
    };
    // latest_ already holds this poll's values, without counts, so the counts come from the
    // history; with an empty history they read "n/a".
    Write(at, JournalEvent::kBerTestStopped,
          "bits " + count(last ? last->bit_count : std::nullopt) + ", errors " +
              count(last ? last->error_count : std::nullopt) + ", BER " +
              (last && last->ber ? Scientific(*last->ber) : std::string("n/a")));
  }
  ber_testing_ = ber_testing;
}

void LinkMonitor::ForgetPolledValues() {
  latest_.es_no_db.reset();
  latest_.signal_volts.reset();
  latest_.offset_hz.reset();
  latest_.bit_count.reset();
  latest_.error_count.reset();
  latest_.ber.reset();
  latest_.ber_testing.reset();
  // Forgetting the poll time as well makes EvaluateAlarms hide Es/No until the next poll.
  last_poll_s_.reset();
}

void LinkMonitor::TakeIrig(const MonitorTime& at, double irig_time, int32_t irig_status) {
  // Flywheel time, like lock time, goes to the status held since the previous read.
  if (last_irig_read_s_ && latest_.irig_status == kIrigFlywheel) {
    flywheel_s_ += std::max(0.0, at.monotonic_s - *last_irig_read_s_);
  }
  last_irig_read_s_ = at.monotonic_s;
  // Journaled before latest_ is updated, so the entry carries the IRIG time latest_ still holds
  // from before this reading.
  if (latest_.irig_status && irig_status != *latest_.irig_status) {
    Write(at, JournalEvent::kIrigStatus,
          "IRIG status " + IrigStatusShown(*latest_.irig_status) + " -> " +
              IrigStatusShown(irig_status));
  }
  latest_.irig_status = irig_status;
  // A reader that decodes nothing gives no time (the library's 0): neither an offset nor a
  // jump can be told from it. The jump test resumes against the last decoded reading, so a
  // code that comes back at another time is still a jump.
  if (!IsIrigDecoding(irig_status) || !(irig_time > 0)) {
    // Written as !(x > 0), so a NaN time is refused too. Emptying the offsets makes a decoded time
    // after the loss start a new drift window.
    latest_.irig_time.reset();
    latest_.irig_offset_s.reset();
    irig_offsets_.clear();
    return;
  }
  latest_.irig_time = irig_time;
  // On the PC's local time scale: an IRIG time of 100.0123 s against a PC time of year of 100.0100
  // s gives 0.0023 s.
  latest_.irig_offset_s = irig_time - at.pc_time_of_year;
  irig_offsets_.emplace_back(at.monotonic_s, *latest_.irig_offset_s);
  // Drops points older than kDriftWindow_s but keeps at least one, so the window spans up to a
  // minute.
  while (irig_offsets_.size() > 1 &&
         at.monotonic_s - irig_offsets_.front().first > kDriftWindow_s) {
    irig_offsets_.pop_front();
  }
  // Each decoded reading is tested; a jump is counted and journaled, and the offset is still kept.
  if (const std::optional<IrigJumpTest::Jump> jump =
          irig_jump_test_.Check(at.monotonic_s, irig_time)) {
    ++irig_jumps_;
    Write(at, JournalEvent::kIrigJump,
          (jump->irig_advance_s < 0 ? "IRIG time went back " : "IRIG time moved ") +
              Number(jump->irig_advance_s, 3) + " s in " + Number(jump->pc_advance_s, 3) +
              " s of PC time, to " + FormatTimeOfYear(irig_time));
  }
}

std::optional<IrigJumpTest::Jump> IrigJumpTest::Check(double monotonic_s, double irig_time) {
  // The first decoded reading only becomes the reference.
  if (!reference_) {
    reference_ = {monotonic_s, irig_time};
    return std::nullopt;
  }
  const double pc_advance = monotonic_s - reference_->first;
  // Readings under 1 s of PC time after the reference that do not go back are skipped, with the
  // reference kept. Each comparison therefore spans at least 1 s unless the time went back.
  if (pc_advance < 1.0 && irig_time >= reference_->second) return std::nullopt;
  ++comparisons_;
  const double irig_advance = irig_time - reference_->second;
  // The tolerance grows with the span: over 3 s of PC time it is three times kTolerance_s, and
  // under 1 s it is kTolerance_s.
  const double tolerance = kTolerance_s * std::max(1.0, pc_advance);
  // The reference moves to this reading whether or not it jumped, so a jump is reported once and
  // the new time is followed from there.
  reference_ = {monotonic_s, irig_time};
  // 2.0 s of PC time with the IRIG time 2.0 s later is no jump. Any step back is one, as is IRIG
  // 5.0 s later in those 2.0 s when the 3.0 s difference exceeds the tolerance.
  if (irig_advance < 0 || std::fabs(irig_advance - pc_advance) > tolerance) {
    return Jump{irig_advance, pc_advance};
  }
  return std::nullopt;
}

double LinkMonitor::LongestLoss_s() const {
  // A loss still going on counts up to the last lock read, not up to now.
  if (!loss_since_s_ || !last_lock_read_s_) return longest_loss_s_;
  return std::max(longest_loss_s_, *last_lock_read_s_ - *loss_since_s_);
}

std::optional<double> LinkMonitor::IrigDrift_s_per_min() const {
  if (irig_offsets_.size() < 2) return std::nullopt;
  const auto& [first_s, first_offset] = irig_offsets_.front();
  const auto& [last_s, last_offset] = irig_offsets_.back();
  // The points must span at least 59 s, and the change is scaled to 60 s. Offsets of 0.0010 s at 0
  // s and 0.0016 s at 59.5 s give 0.0006 × 60 / 59.5, about 0.000605 s per minute.
  if (last_s - first_s < kDriftWindow_s - 1.0) return std::nullopt;
  return (last_offset - first_offset) * kDriftWindow_s / (last_s - first_s);
}

void LinkMonitor::OnSetupLoaded(const MonitorTime& at, const BitsyncSetup& setup) {
  // A reload of the same setup (a tab change, "Re Load") tells nothing new.
  const std::string changes = last_setup_ ? SetupChanges(*last_setup_, setup) : std::string();
  last_setup_ = setup;
  if (changes == kNoChange) return;
  // A first load has nothing to compare with, so it journals the bit rate and the input code's
  // name instead.
  Write(at, JournalEvent::kSetupLoaded,
        !changes.empty() ? "bitsync: " + changes
                         : "bitsync: " + std::to_string(setup.BitRate) + " bit/s, " +
                               CodeName(kInputCodeNames, kInputCodeCount, setup.InputCode));
}

void LinkMonitor::TakeIrigSetup(const MonitorTime& at, const IrigSetup& setup) {
  // Only the source format, the external source, the flywheel and the generator format count;
  // other changes are stored without an entry.
  const bool same = last_irig_setup_ && last_irig_setup_->SourceFormat == setup.SourceFormat &&
                    last_irig_setup_->SourceExternal == setup.SourceExternal &&
                    last_irig_setup_->FlywheelEnabled == setup.FlywheelEnabled &&
                    last_irig_setup_->GeneratorFormat == setup.GeneratorFormat;
  last_irig_setup_ = setup;
  if (same) return;
  Write(at, JournalEvent::kSetupLoaded,
        "IRIG: " + CodeName(kIrigCodeNames, kIrigCodeCount, setup.SourceFormat) +
            (setup.SourceExternal ? ", external" : ", internal") +
            (setup.FlywheelEnabled ? ", flywheel on" : ", flywheel off"));
}

void LinkMonitor::OnChangeRefused(const MonitorTime& at, const std::string& what) {
  Write(at, JournalEvent::kChangeRefused, what);
}

// Each reading is judged by the alarms of its values at its own time, so that "for N s" counts
// from the reading that began the condition to one that still shows it.
namespace {
// Es/No low counts only while locked: a loss of lock ends it at once.
constexpr LinkAlarm kLockAlarms[] = {LinkAlarm::kLockLost, LinkAlarm::kEsNoLow};
constexpr LinkAlarm kPolledAlarms[] = {LinkAlarm::kEsNoLow, LinkAlarm::kBerHigh};
constexpr LinkAlarm kIrigAlarms[] = {LinkAlarm::kIrigNotDecoding, LinkAlarm::kIrigOffset};
}  // namespace

void LinkMonitor::OnLockStatus(const MonitorTime& at, int32_t status) {
  TakeLockStatus(at, status);
  EvaluateAlarms(at, kLockAlarms);
}

void LinkMonitor::OnPolledValues(const MonitorTime& at, const BitsyncStatusData& status,
                                 bool ber_testing) {
  TakePolledValues(at, status, ber_testing);
  EvaluateAlarms(at, kPolledAlarms);
}

void LinkMonitor::OnIrig(const MonitorTime& at, double irig_time, int32_t irig_status) {
  TakeIrig(at, irig_time, irig_status);
  EvaluateAlarms(at, kIrigAlarms);
}

void LinkMonitor::OnIrigSetupLoaded(const MonitorTime& at, const IrigSetup& setup) {
  // Set before the alarms are judged, so IRIG not decoding ends at once when the setup turns
  // internal.
  irig_external_ = setup.SourceExternal != 0;
  TakeIrigSetup(at, setup);
  EvaluateAlarms(at, kIrigAlarms);
}

void LinkMonitor::SetAlarmSettings(const MonitorTime& at, const AlarmSettings& settings) {
  // Unchanged settings do nothing, not even a new judgement.
  if (settings == alarms_.Settings()) return;
  JournalAlarms(at, alarms_.Configure(at, settings));
  // Every set alarm is judged at once against the values already held, so an alarm just switched
  // on does not wait for its own value's next reading.
  EvaluateAlarms(at);
}

void LinkMonitor::AcknowledgeAlarms(const MonitorTime& at) {
  JournalAlarms(at, alarms_.Acknowledge());
}

void LinkMonitor::EvaluateAlarms(const MonitorTime& at, std::span<const LinkAlarm> judged) {
  // An Es/No read before the lock came is the searching card's (0.0 dB): not read, for the
  // alarms, until a reading taken while locked starts Es/No low's time.
  LinkSample judged_values = latest_;
  // Es/No counts only when the poll was taken at or after the current lock began. Locked at 50 s,
  // a poll at 48 s is hidden and one at 53 s is used. Only this copy changes; latest_ and the
  // metrics keep the value.
  if (!last_poll_s_ || !locked_since_s_ || *last_poll_s_ < *locked_since_s_) {
    judged_values.es_no_db.reset();
  }
  JournalAlarms(at, alarms_.Evaluate(at, judged_values, irig_external_, judged));
}

void LinkMonitor::JournalAlarms(const MonitorTime& at,
                                const std::vector<AlarmTransition>& transitions) {
  for (const AlarmTransition& transition : transitions) {
    const JournalEvent event =
        transition.change == AlarmChange::kRaised  ? JournalEvent::kAlarmRaised
        : transition.change == AlarmChange::kEnded ? JournalEvent::kAlarmEnded
                                                   : JournalEvent::kAlarmAcknowledged;
    Write(at, event, transition.text, LinkAlarmId(transition.alarm));
  }
}

void LinkMonitor::TakeSample(const MonitorTime& at) {
  // A value not read for more than kValueLifetime_s is forgotten, so a silent card's alarms
  // neither raise nor end.
  const auto expired = [&](const std::optional<double>& read_s) {
    return read_s && at.monotonic_s - *read_s > kValueLifetime_s;
  };
  if (expired(last_poll_s_)) ForgetPolledValues();
  if (expired(last_lock_read_s_)) {
    // last_lock_read_s_ is kept, so the lock time accounting resumes from it at the next read.
    latest_.lock_status.reset();
    locked_since_s_.reset();
  }
  if (expired(last_irig_read_s_)) {
    latest_.irig_status.reset();
    latest_.irig_time.reset();
    latest_.irig_offset_s.reset();
    irig_offsets_.clear();
  }
  // Each sample is stamped with the sample's own time, not with the times of its readings.
  latest_.utc_ms = at.utc_ms;
  history_.push_back(latest_);
  if (history_.size() > history_samples_) history_.pop_front();
}

std::vector<JournalEntry> LinkMonitor::JournalSince(uint64_t written) const {
  // `written` is the count a caller saw before. The difference, capped at what is kept, selects
  // the newest entries: 10 seen, 15 written and 200 kept give the last 5. A caller at or past the
  // count gets none.
  const uint64_t fresh = journal_written_ > written ? journal_written_ - written : 0;
  const size_t count = static_cast<size_t>(std::min<uint64_t>(fresh, journal_.size()));
  return std::vector<JournalEntry>(journal_.end() - static_cast<std::ptrdiff_t>(count),
                                   journal_.end());
}

ValueSummary LinkMonitor::Summarize(std::optional<double> LinkSample::*field,
                                    int64_t from_utc_ms) const {
  ValueSummary summary;
  double sum = 0;
  for (const LinkSample& sample : history_) {
    // Only samples at or after from_utc_ms with the value read count; with none, samples stays 0
    // and the summary keeps its defaults.
    if (sample.utc_ms < from_utc_ms || !(sample.*field)) continue;
    const double value = *(sample.*field);
    if (summary.samples == 0) summary.minimum = summary.maximum = value;
    summary.minimum = std::min(summary.minimum, value);
    summary.maximum = std::max(summary.maximum, value);
    sum += value;
    ++summary.samples;
  }
  if (summary.samples > 0) summary.mean = sum / static_cast<double>(summary.samples);
  return summary;
}

std::string UtcIsoText(int64_t utc_ms) {
  using namespace std::chrono;
  const sys_time<milliseconds> time{milliseconds(utc_ms)};
  // floor to days also works before 1970, leaving a non-negative time of day for the hh_mm_ss
  // below.
  const auto day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss clock(time - day);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                int(clock.minutes().count()), int(clock.seconds().count()),
                int(clock.subseconds().count()));
  return text;
}

MonitorTime MonitorNow() {
  const auto utc =
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  const int64_t utc_ns = utc.time_since_epoch().count();
  // One system clock reading gives both the millisecond and the nanosecond UTC, so the two agree.
  return {std::chrono::floor<std::chrono::milliseconds>(utc).time_since_epoch().count(),
          TimeOfYearSeconds(), static_cast<double>(platform::clock().MonotonicNanoseconds()) * 1e-9,
          utc_ns};
}

MonitorTime Midpoint(const MonitorTime& a, const MonitorTime& b) {
  // Integers are the first value plus half the difference, doubles the mean; odd differences round
  // toward zero, so 1000 ms and 1001 ms give 1000 ms.
  return {a.utc_ms + (b.utc_ms - a.utc_ms) / 2, (a.pc_time_of_year + b.pc_time_of_year) / 2,
          (a.monotonic_s + b.monotonic_s) / 2, a.utc_ns + (b.utc_ns - a.utc_ns) / 2};
}

namespace {

// The lock states a state set names: every code with a name but the busy code, which says the
// state was not read.
std::vector<int32_t> LockStateCodes() {
  std::vector<int32_t> codes;
  // Every code below kLockStatusCount that IsLockStatusRead accepts.
  for (int32_t code = 0; code < static_cast<int32_t>(kLockStatusCount); ++code) {
    if (IsLockStatusRead(code)) codes.push_back(code);
  }
  return codes;
}

std::vector<int32_t> IrigStateCodes() {
  std::vector<int32_t> codes;
  // Counts up from 0 until the first code without a name, so codes past a gap are not listed.
  for (int32_t code = 0; !IrigStatusName(code).empty(); ++code) codes.push_back(code);
  return codes;
}

// Escapes backslash, double quote and line feed, as both text formats require in label values.
std::string LabelValue(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\\' || c == '"') {
      escaped += '\\';
      escaped += c;
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// One family's text: its metadata in the format asked for, and the samples given.
class FamilyWriter {
 public:
  FamilyWriter(std::string& text, MetricsFormat format) : text_(text), format_(format) {}

  // `type` is the OpenMetrics type; the text format 0.0.4 knows gauge and counter only, and its
  // family name is the sample's (with "_total" or "_info").
  void Begin(const std::string& name, const char* type, const char* unit, const char* help) {
    name_ = name;
    const std::string_view kind(type);
    // The counter zorv_lock_losses gets "# TYPE zorv_lock_losses counter" in OpenMetrics and
    // samples named zorv_lock_losses_total. The text format 0.0.4 names the family
    // zorv_lock_losses_total as well, and shows an info family as a gauge.
    suffix_ = kind == "counter" ? "_total" : kind == "info" ? "_info" : "";
    const bool open_metrics = format_ == MetricsFormat::kOpenMetrics;
    const std::string family = open_metrics ? name : name + suffix_;
    const char* shown_type = open_metrics || kind == "counter" ? type : "gauge";
    text_ += "# HELP " + family + " " + help + "\n";
    text_ += "# TYPE " + family + " " + shown_type + "\n";
    // UNIT lines appear only in OpenMetrics, and only when a unit is given.
    if (open_metrics && unit && *unit) text_ += "# UNIT " + family + " " + unit + "\n";
  }

  void Sample(const std::string& labels, double value) {
    // Every sample takes the name and suffix set by the last Begin.
    text_ += name_ + suffix_ + "{" + labels + "} " + MetricNumber(value) + "\n";
  }

 private:
  std::string& text_;
  MetricsFormat format_;
  std::string name_;
  std::string suffix_;
};

}  // namespace

MetricsFormat NegotiateMetricsFormat(std::string_view accept) {
  // The best quality given to each format by name; wildcards stand for the plain text format.
  double open_metrics = 0;
  double text = 0;
  while (!accept.empty()) {
    // Media ranges are split at commas, each with parameters after semicolons; only q is read.
    const size_t comma = accept.find(',');
    std::string_view range = accept.substr(0, comma);
    accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
    double quality = 1;
    const size_t semicolon = range.find(';');
    std::string_view type = range.substr(0, semicolon);
    for (std::string_view parameters =
             semicolon == std::string_view::npos ? std::string_view() : range.substr(semicolon);
         !parameters.empty();) {
      const size_t next = parameters.find(';', 1);
      // parameters starts at its ';', so the parameter runs from after it to the next ';'.
      std::string parameter(parameters.substr(1, next == std::string_view::npos ? next : next - 1));
      // Spaces are removed, so "q = 0.5" reads as q=0.5.
      parameter.erase(std::remove(parameter.begin(), parameter.end(), ' '), parameter.end());
      if (parameter.rfind("q=", 0) == 0) {
        double q = 0;
        const auto done =
            std::from_chars(parameter.data() + 2, parameter.data() + parameter.size(), q);
        // A q that does not parse counts as 0; parsed values are clamped to 0 to 1.
        quality = done.ec == std::errc() ? std::clamp(q, 0.0, 1.0) : 0;
      }
      parameters = next == std::string_view::npos ? std::string_view() : parameters.substr(next);
    }
    while (!type.empty() && type.front() == ' ') type.remove_prefix(1);
    while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
    std::string lower(type);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The type is compared trimmed and lower-cased.
    if (lower == "application/openmetrics-text") {
      open_metrics = std::max(open_metrics, quality);
    } else if (lower == "text/plain" || lower == "text/*" || lower == "*/*") {
      text = std::max(text, quality);
    }
  }
  return open_metrics > 0 && open_metrics >= text ? MetricsFormat::kOpenMetrics
                                                  : MetricsFormat::kPrometheusText;
}

const char* MetricsContentType(MetricsFormat format) {
  return format == MetricsFormat::kOpenMetrics
             ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
             : "text/plain; version=0.0.4; charset=utf-8";
}

std::string MetricsText(const std::vector<MetricsCard>& cards, MetricsFormat format) {
  using Value = std::optional<double> (*)(const LinkMonitor&);
  struct Metric {
    const char* name;
    const char* type;
    const char* unit;
    const char* help;
    Value value;
  };
  static const Metric kMetrics[] = {
      {"zorv_locked", "gauge", "", "1 while the bit synchronizer is locked, else 0",
       [](const LinkMonitor& m) -> std::optional<double> {
         const auto& lock = m.Latest().lock_status;
         return lock ? std::optional<double>(IsLockedStatus(*lock) ? 1.0 : 0.0) : std::nullopt;
       }},
      {"zorv_es_no_decibels", "gauge", "decibels", "Estimated Es/No",
       [](const LinkMonitor& m) { return m.Latest().es_no_db; }},
      {"zorv_signal_volts", "gauge", "volts", "Signal level",
       [](const LinkMonitor& m) { return m.Latest().signal_volts; }},
      {"zorv_offset_frequency_hertz", "gauge", "hertz", "Offset frequency of the bit clock",
       [](const LinkMonitor& m) { return m.Latest().offset_hz; }},
      {"zorv_bit_error_ratio", "gauge", "ratio",
       "Bit error rate of the running bit error test (errors per bit)",
       [](const LinkMonitor& m) { return m.Latest().ber; }},
      {"zorv_ber_test_running", "gauge", "", "1 while a bit error test runs, else 0",
       [](const LinkMonitor& m) -> std::optional<double> {
         const auto& testing = m.Latest().ber_testing;
         return testing ? std::optional<double>(*testing ? 1.0 : 0.0) : std::nullopt;
       }},
      {"zorv_irig_offset_seconds", "gauge", "seconds",
       "IRIG time minus the PC clock's time of year, while a time code is decoded",
       [](const LinkMonitor& m) { return m.Latest().irig_offset_s; }},
      {"zorv_irig_drift_ratio", "gauge", "ratio",
       "Change of the IRIG offset over the last minute, seconds per second",
       [](const LinkMonitor& m) -> std::optional<double> {
         const auto drift = m.IrigDrift_s_per_min();
         // Per minute to per second.
         return drift ? std::optional<double>(*drift / 60.0) : std::nullopt;
       }},
      {"zorv_lock_losses", "counter", "", "Times the lock was lost",
       [](const LinkMonitor& m) { return std::optional<double>(double(m.LockLosses())); }},
      {"zorv_irig_jumps", "counter", "",
       "Times the decoded IRIG time jumped or went back against the PC clock",
       [](const LinkMonitor& m) { return std::optional<double>(double(m.IrigJumps())); }},
      {"zorv_irig_flywheel_seconds", "counter", "seconds", "Time the IRIG reader spent in flywheel",
       [](const LinkMonitor& m) { return std::optional<double>(m.FlywheelSeconds()); }},
      {"zorv_locked_seconds", "counter", "seconds", "Time the bit synchronizer was locked",
       [](const LinkMonitor& m) { return std::optional<double>(m.LockedSeconds()); }},
      {"zorv_monitored_seconds", "counter", "seconds",
       "Time the lock state was watched (locked time over it is the time locked)",
       [](const LinkMonitor& m) { return std::optional<double>(m.MonitoredSeconds()); }},
  };
  const auto card_label = [](const MetricsCard& card) {
    // Cards are labelled from 1, as operators count them.
    return "card=\"" + std::to_string(card.monitor->card() + 1) + "\"";
  };
  std::string text;
  FamilyWriter family(text, format);

  family.Begin("zorv_card", "info", "",
               "The card: emulated or simulated values, bit synchronizer model, firmware");
  for (const MetricsCard& card : cards) {
    const CardIdentity& identity = card.identity;
    std::string labels = card_label(card) + ",emulated=\"" +
                         (identity.emulated ? "true" : "false") + "\",simulated=\"" +
                         (identity.simulated ? "true" : "false") + "\"";
    if (!identity.model.empty()) labels += ",model=\"" + LabelValue(identity.model) + "\"";
    if (!identity.firmware.empty()) labels += ",firmware=\"" + LabelValue(identity.firmware) + "\"";
    family.Sample(labels, 1);
  }

  // The states as sets: one sample per named state, 1 for the card's, so that a rule names the
  // state it watches.
  const auto state_set = [&](const char* name, const char* help, const std::vector<int32_t>& codes,
                             std::string (*state_name)(int32_t),
                             const std::optional<int32_t> LinkSample::*field) {
    family.Begin(name, "gauge", "", help);
    for (const MetricsCard& card : cards) {
      const std::optional<int32_t>& code = card.monitor->Latest().*field;
      // A card whose state was not read gives no samples in the set, rather than all zeros.
      if (!code) continue;
      for (const int32_t state : codes) {
        family.Sample(card_label(card) + ",state=\"" + LabelValue(state_name(state)) + "\"",
                      *code == state ? 1 : 0);
      }
    }
  };
  state_set("zorv_lock_state",
            "Lock state of the bit synchronizer: 1 for the state named by the state label",
            LockStateCodes(), &LockStatusName, &LinkSample::lock_status);
  state_set("zorv_irig_status", "IRIG reader status: 1 for the status named by the state label",
            IrigStateCodes(), &IrigStatusName, &LinkSample::irig_status);

  // The operator's alarms, those set only: an alarm nobody set is not a 0.
  family.Begin("zorv_alarm_active", "gauge", "",
               "1 while the operator's alarm named by the alarm label is raised, else 0");
  for (const MetricsCard& card : cards) {
    const LinkAlarms& alarms = card.monitor->Alarms();
    for (const LinkAlarm alarm : kLinkAlarms) {
      if (!alarms.Settings().Set(alarm)) continue;
      family.Sample(card_label(card) + ",alarm=\"" + LinkAlarmId(alarm) + "\"",
                    alarms.Active(alarm) ? 1 : 0);
    }
  }

  for (const Metric& metric : kMetrics) {
    family.Begin(metric.name, metric.type, metric.unit, metric.help);
    for (const MetricsCard& card : cards) {
      // A value not read gives no sample for that card; the family's metadata is written even when
      // no card has a value.
      if (const auto value = metric.value(*card.monitor)) family.Sample(card_label(card), *value);
    }
  }
  // OpenMetrics text must end with "# EOF".
  if (format == MetricsFormat::kOpenMetrics) text += "# EOF\n";
  return text;
}

namespace {

// The path itself when free, else with "-2", "-3" ... before the extension.
std::string FreePath(const std::string& path) {
  namespace fs = std::filesystem;
  // With "pass.csv" taken, tries "pass-2.csv", then "pass-3.csv", and goes on until a name is
  // free.
  if (!fs::exists(path)) return path;
  const fs::path wanted(path);
  for (int number = 2;; ++number) {
    fs::path candidate = wanted;
    candidate.replace_filename(wanted.stem().string() + "-" + std::to_string(number) +
                               wanted.extension().string());
    if (!fs::exists(candidate)) return candidate.string();
  }
}

// A field for a CSV row: quoted when it holds a separator, a quote or a line end.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  // Quotes inside are doubled: a"b becomes "a""b".
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

void WriteLine(std::FILE* file, const std::string& line) {
  // CRLF line ends and a flush after every line, so the file holds each line written even if Stop
  // is never called.
  std::fputs((line + "\r\n").c_str(), file);
  std::fflush(file);
}

}  // namespace

bool PassRecorder::Start(const std::string& samples_path, const std::string& journal_path,
                         std::string& error) {
  // Closes any recording already open before starting another.
  Stop();
  samples_path_ = FreePath(samples_path);
  samples_ = std::fopen(samples_path_.c_str(), "wb");
  if (!samples_) {
    error = "cannot create " + samples_path_;
    return false;
  }
  journal_path_ = FreePath(journal_path);
  journal_ = std::fopen(journal_path_.c_str(), "wb");
  if (!journal_) {
    error = "cannot create " + journal_path_;
    // Closes the samples file opened above, so a failed Start leaves no file open.
    Stop();
    return false;
  }
  WriteLine(samples_,
            "utc,irig_time,card,lock_state,lock,es_no_db,signal_v,offset_hz,bit_count,"
            "error_count,ber,irig_status,irig_offset_s");
  WriteLine(journal_, "utc,irig_time,card,event,text");
  return true;
}

void PassRecorder::Stop() {
  if (samples_) std::fclose(samples_);
  if (journal_) std::fclose(journal_);
  // Nulled after closing, so later writes do nothing and a second Stop closes nothing.
  samples_ = journal_ = nullptr;
}

void PassRecorder::WriteSample(int32_t card, const LinkSample& sample) {
  if (!samples_) return;
  // A value not read is an empty field.
  const auto number = [](const std::optional<double>& value, int digits) {
    return value ? Number(*value, digits) : std::string();
  };
  const auto integer = [](const auto& value) {
    return value ? std::to_string(*value) : std::string();
  };
  const std::optional<int32_t>& lock = sample.lock_status;
  // The columns follow the header written by Start: lock_state holds the code's number and lock
  // holds its name.
  WriteLine(samples_, UtcIsoText(sample.utc_ms) + "," +
                          (sample.irig_time ? FormatTimeOfYear(*sample.irig_time) : std::string()) +
                          "," + std::to_string(card + 1) + "," + integer(lock) + "," +
                          (lock ? CsvField(LockStatusName(*lock)) : std::string()) + "," +
                          number(sample.es_no_db, 2) + "," + number(sample.signal_volts, 3) + "," +
                          number(sample.offset_hz, 1) + "," + integer(sample.bit_count) + "," +
                          integer(sample.error_count) + "," +
                          (sample.ber ? Scientific(*sample.ber) : std::string()) + "," +
                          integer(sample.irig_status) + "," + number(sample.irig_offset_s, 6));
}

void PassRecorder::WriteJournal(int32_t card, const JournalEntry& entry) {
  if (!journal_) return;
  const std::string irig_time = entry.irig_time ? FormatTimeOfYear(*entry.irig_time) : "";
  // The entry's alarm id is not part of the row.
  WriteLine(journal_, UtcIsoText(entry.utc_ms) + "," + irig_time + "," + std::to_string(card + 1) +
                          "," + CsvField(JournalEventName(entry.event)) + "," +
                          CsvField(entry.text));
}
