#pragma once
// The link monitor of one card: what a station engineer asks after a pass ("when did we lose
// lock, for how long, what was Es/No doing, was the time code sane?"). It is fed every reading
// the card's threads make, keeps a bounded history of one sample a second, a journal of the
// link's events, and the IRIG time's health. Time is passed in, never read here, so that tests
// script it. No Qt: ZorvApp and zorvctl share it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "operator/LinkAlarms.h"
#include "operator/Progzorvunit.h"

// Where a reading was taken in time: the PC's UTC time (milliseconds since 1970), the PC's
// local time of year and a monotonic clock (both seconds); the IRIG time of year comes with the
// IRIG readings.
struct MonitorTime {
  int64_t utc_ms = 0;
  double pc_time_of_year = 0;
  double monotonic_s = 0;
  // The same UTC reading to the nanosecond, for the time handed to a time daemon.
  int64_t utc_ns = 0;
};
// Now, from the system's UTC clock and the process clock.
MonitorTime MonitorNow();
// Halfway between two times: the moment of a reading taken by a call that lasted from a to b.
MonitorTime Midpoint(const MonitorTime& a, const MonitorTime& b);

// Whether an IRIG time keeps pace with the PC's monotonic clock. Each reading is compared with
// a reference at least a second back (sooner when the time went back); a difference beyond
// kTolerance_s per second of PC time is a jump. The link monitor journals jumps; the IRIG time
// source waits after one until the time is steady.
class IrigJumpTest {
 public:
  static constexpr double kTolerance_s = 0.005;
  struct Jump {
    double irig_advance_s = 0;
    double pc_advance_s = 0;
  };
  // The jump, when this reading made one.
  std::optional<Jump> Check(double monotonic_s, double irig_time);
  // Readings compared with a reference so far (jumps included).
  uint64_t Comparisons() const { return comparisons_; }

 private:
  std::optional<std::pair<double, double>> reference_;  // monotonic s, IRIG time
  uint64_t comparisons_ = 0;
};

// The latest values, one sample a second in the history. A value not read, not read for
// kValueLifetime_s, or meaningless now (the error count and BER without a bit error test, the
// IRIG time and offset while no time code is decoded) is absent, never 0.
struct LinkSample {
  int64_t utc_ms = 0;
  std::optional<double> irig_time;  // seconds of the year
  std::optional<int32_t> lock_status;
  std::optional<double> es_no_db;
  std::optional<double> signal_volts;
  std::optional<double> offset_hz;
  std::optional<uint32_t> bit_count;
  std::optional<uint32_t> error_count;
  std::optional<double> ber;
  std::optional<bool> ber_testing;
  std::optional<int32_t> irig_status;
  std::optional<double> irig_offset_s;  // IRIG minus PC time of year
};

// The IRIG reader decodes a time code (or runs from its clock) in this status: not OFF, not
// ERROR, and a status it has a name for.
bool IsIrigDecoding(int32_t irig_status);

enum class JournalEvent {
  kLockAcquired,
  kLockLost,
  kLockChanged,  // between two states that are neither of the above (SEARCH to ERROR)
  kIrigStatus,
  kIrigJump,
  kSetupLoaded,
  kBerTestStarted,
  kBerTestStopped,
  kChangeRefused,
  kAlarmRaised,
  kAlarmEnded,
  kAlarmAcknowledged,
};

// "LOCK ACQUIRED", "LOCK LOST", ...
const char* JournalEventName(JournalEvent event);

struct JournalEntry {
  int64_t utc_ms = 0;
  // Absent while no IRIG time is decoded.
  std::optional<double> irig_time;
  JournalEvent event = JournalEvent::kLockChanged;
  std::string text;
  // The alarm's id ("lock_lost") in an alarm's entries; empty in the others.
  std::string alarm;
};

// Minimum, maximum and mean of a value over a window of the history.
struct ValueSummary {
  size_t samples = 0;
  double minimum = 0;
  double maximum = 0;
  double mean = 0;
};

class LinkMonitor {
 public:
  // A day at one sample a second, and the latest journal entries.
  static constexpr size_t kHistorySamples = 86400;
  static constexpr size_t kJournalEntries = 10000;
  // An IRIG time that does not advance with the PC clock within this over a second has jumped.
  static constexpr double kIrigJumpTolerance_s = IrigJumpTest::kTolerance_s;
  // A value not read again for this long is no longer current: a card that stopped answering,
  // or a module no longer polled, shows nothing rather than its last reading.
  static constexpr double kValueLifetime_s = 30.0;

  explicit LinkMonitor(int32_t card, size_t history_samples = kHistorySamples);

  int32_t card() const { return card_; }

  // Feeds, in the order the card's threads make the readings.
  void OnLockStatus(const MonitorTime& at, int32_t status);
  void OnPolledValues(const MonitorTime& at, const BitsyncStatusData& status, bool ber_testing);
  void OnIrig(const MonitorTime& at, double irig_time, int32_t irig_status);
  // A setup the card took: the entry says what changed from the one loaded before.
  void OnSetupLoaded(const MonitorTime& at, const BitsyncSetup& setup);
  void OnIrigSetupLoaded(const MonitorTime& at, const IrigSetup& setup);
  void OnChangeRefused(const MonitorTime& at, const std::string& what);
  // The readings are the operator program's simulated data: the journal's entries say so.
  void SetSimulated(bool simulated) { simulated_ = simulated; }
  // Appends the latest values to the history; called once a second.
  void TakeSample(const MonitorTime& at);

  // The operator's alarms: judged on every reading, their start, end and acknowledgement
  // journaled. Settings equal to those held change nothing.
  void SetAlarmSettings(const MonitorTime& at, const AlarmSettings& settings);
  // Whether the IRIG setup takes an external code (the IRIG alarm watches only that).
  void SetIrigExternal(bool external) { irig_external_ = external; }
  void AcknowledgeAlarms(const MonitorTime& at);
  const LinkAlarms& Alarms() const { return alarms_; }

  const LinkSample& Latest() const { return latest_; }
  const std::deque<LinkSample>& History() const { return history_; }
  const std::deque<JournalEntry>& Journal() const { return journal_; }
  // Journal entries appended since the given count of entries ever written.
  std::vector<JournalEntry> JournalSince(uint64_t written) const;
  uint64_t JournalWritten() const { return journal_written_; }

  // Over the samples from `from_utc_ms` on that hold the field; chosen by pointer to member.
  ValueSummary Summarize(std::optional<double> LinkSample::*field, int64_t from_utc_ms) const;

  // Counters and health.
  uint64_t LockLosses() const { return lock_losses_; }
  double LockedSeconds() const { return locked_s_; }
  double MonitoredSeconds() const { return monitored_s_; }
  // From the loss to the next lock, through every state between; a loss still under way counts
  // up to the latest lock read.
  double LongestLoss_s() const;
  double FlywheelSeconds() const { return flywheel_s_; }
  // Jumps of the IRIG time while a time code was decoded: a reading without one is no jump
  // (its change of status is the journal's IRIG STATUS entry).
  uint64_t IrigJumps() const { return irig_jumps_; }
  // Change of the IRIG offset over the last minute (seconds per minute); none until a minute of
  // decoded IRIG readings is there, and none while no time code is decoded.
  std::optional<double> IrigDrift_s_per_min() const;

 private:
  void Write(const MonitorTime& at, JournalEvent event, std::string text, std::string alarm = {});
  void JournalAlarms(const MonitorTime& at, const std::vector<AlarmTransition>& transitions);
  void EvaluateAlarms(const MonitorTime& at, std::span<const LinkAlarm> judged = kLinkAlarms);
  void AccountLockTime(const MonitorTime& at);
  void ForgetPolledValues();
  void TakeLockStatus(const MonitorTime& at, int32_t status);
  void TakePolledValues(const MonitorTime& at, const BitsyncStatusData& status, bool ber_testing);
  void TakeIrig(const MonitorTime& at, double irig_time, int32_t irig_status);
  void TakeIrigSetup(const MonitorTime& at, const IrigSetup& setup);

  int32_t card_;
  size_t history_samples_;
  LinkSample latest_;
  std::deque<LinkSample> history_;
  std::deque<JournalEntry> journal_;
  uint64_t journal_written_ = 0;
  // Lock state and when it began.
  std::optional<double> lock_since_s_;
  // Since when the lock is held (through any of the locked states); none while not locked.
  std::optional<double> locked_since_s_;
  std::optional<double> last_lock_read_s_;
  uint64_t lock_losses_ = 0;
  double locked_s_ = 0;
  double monitored_s_ = 0;
  double longest_loss_s_ = 0;
  std::optional<double> loss_since_s_;
  IrigJumpTest irig_jump_test_;
  std::optional<double> last_irig_read_s_;
  std::optional<double> last_poll_s_;
  double flywheel_s_ = 0;
  uint64_t irig_jumps_ = 0;
  std::deque<std::pair<double, double>> irig_offsets_;  // monotonic s, offset, last minute
  std::optional<BitsyncSetup> last_setup_;
  std::optional<IrigSetup> last_irig_setup_;
  bool ber_testing_ = false;
  LinkAlarms alarms_;
  bool irig_external_ = false;
  bool simulated_ = false;
};

// What the metrics say of a card besides its link, from the program that watches it.
struct CardIdentity {
  bool emulated = false;   // the library runs on the emulator's cards
  bool simulated = false;  // the values are the operator program's simulated data
  std::string model;       // the bit synchronizer model of the card's setup; empty: unknown
  std::string firmware;    // the module's firmware version; empty: not read
};

struct MetricsCard {
  const LinkMonitor* monitor = nullptr;
  CardIdentity identity;
};

// The two text formats a scraper may ask for.
enum class MetricsFormat { kPrometheusText, kOpenMetrics };
// OpenMetrics only when the Accept header names it at least as high as the plain text format;
// a scraper that names neither (curl, promtool's users) gets the text format 0.0.4.
MetricsFormat NegotiateMetricsFormat(std::string_view accept);
const char* MetricsContentType(MetricsFormat format);

// The metrics of the cards, for a station's monitoring (docs/metrics.md lists them).
std::string MetricsText(const std::vector<MetricsCard>& cards, MetricsFormat format);

// A pass record: one CSV row per card per second, and the journal in its own CSV. Each
// recording makes new files (a "-2", "-3" ... before the extension when the name is taken) and
// flushes every row, so that a crash loses at most the last second.
class PassRecorder {
 public:
  // False with a reason when a file cannot be made.
  bool Start(const std::string& samples_path, const std::string& journal_path, std::string& error);
  void Stop();
  bool Recording() const { return samples_ != nullptr; }
  const std::string& SamplesPath() const { return samples_path_; }
  const std::string& JournalPath() const { return journal_path_; }
  void WriteSample(int32_t card, const LinkSample& sample);
  void WriteJournal(int32_t card, const JournalEntry& entry);

  PassRecorder() = default;
  ~PassRecorder() { Stop(); }
  PassRecorder(const PassRecorder&) = delete;
  PassRecorder& operator=(const PassRecorder&) = delete;

 private:
  std::FILE* samples_ = nullptr;
  std::FILE* journal_ = nullptr;
  std::string samples_path_;
  std::string journal_path_;
};

// "2026-12-10T06:59:21.860Z".
std::string UtcIsoText(int64_t utc_ms);
