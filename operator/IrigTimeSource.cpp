/*
 * Turns the IRIG reader's time of year into UTC samples for an NTP shared-memory unit. IrigShmFeed
 * follows one CardSession as its view: each new IRIG reading goes to IrigTimeSource, which judges
 * whether the reading may be handed on, waits for a steady run, dates it at the read's midpoint
 * and converts it to UTC with the PC clock's zone and year. Samples go to the writer that Start
 * opened, and each change of the source's state reaches the operator as one line through the news
 * callback. ParseTimeSource reads the option naming the card and unit.
 */
#include "operator/IrigTimeSource.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "operator/Progzorvunit.h"
#include "support/KesBorGenUnit.h"

namespace {

constexpr int32_t kIrigOk = 1;
constexpr int32_t kIrigBusy = 2;
constexpr int32_t kIrigFlywheel = 3;
constexpr int32_t kIrigRtc = 5;  // neither busy nor error: the library's "decoding" answer
constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86'400;

// Rounds toward minus infinity, so times before 1970 split correctly: FloorDiv(-1, 1'000'000'000)
// is -1, not 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days since 1970 of 1 January of `year`.
int64_t NewYearDay(int year) {
  using namespace std::chrono;
  return sys_days(std::chrono::year(year) / January / 1).time_since_epoch().count();
}

int YearOfDay(int64_t day) {
  using namespace std::chrono;
  return int(year_month_day(sys_days(days(day))).year());
}

}  // namespace

bool ParseTimeSource(const std::string& text, TimeSourceChoice& choice, std::string& error) {
  // Without a colon the unit is 0, so "1" means card 1, unit 0; choice is left untouched on any
  // error.
  const size_t colon = text.find(':');
  const std::string card = text.substr(0, colon);
  const std::string unit = colon == std::string::npos ? "0" : text.substr(colon + 1);
  if (text.empty()) {
    error = "--time-source takes CARD[:UNIT], such as 1 or 1:2";
    return false;
  }
  TimeSourceChoice parsed;
  if (!ParseDecimalInRange(card, 1, kMaxProgramCards, parsed.card)) {
    error = "--time-source: the card is a number from 1 to " + std::to_string(kMaxProgramCards) +
            ", not \"" + card + "\"";
    return false;
  }
  int32_t unit_number = 0;
  if (!ParseDecimalInRange(unit, 0, 255, unit_number)) {
    error = "--time-source: the SHM unit after the colon is a number from 0 to 255, not \"" + unit +
            "\"";
    return false;
  }
  parsed.unit = unit_number;
  choice = parsed;
  return true;
}

std::string TimeSourceStateText(TimeSourceState state) {
  switch (state) {
    case TimeSourceState::kNoReading:
      return "no IRIG time read yet";
    case TimeSourceState::kSimulated:
      return "simulated cards give no time";
    case TimeSourceState::kInternalSource:
      return "the IRIG reader runs from its internal clock, set from the PC's: no time for the "
             "PC's own clock";
    case TimeSourceState::kFlywheelOn:
      return "flywheel is on and the card does not say when it flywheels: no time (switch "
             "flywheel off)";
    case TimeSourceState::kUnanswered:
      return "the card did not answer the IRIG read";
    case TimeSourceState::kNotDecoded:
      return "the IRIG time code is not decoded";
    case TimeSourceState::kFlywheelTooLong:
      return "the IRIG reader has been in flywheel for more than " +
             std::to_string(int(IrigTimeSource::kFlywheelBound_s)) + " s";
    case TimeSourceState::kSlowRead:
      return "the IRIG read took too long to date the time";
    case TimeSourceState::kNoPcTime:
      return "the PC's clock gives no valid time of year";
    case TimeSourceState::kSettling:
      return "waiting for the IRIG time to be steady";
    case TimeSourceState::kSampling:
      return "handing the IRIG time on";
  }
  // Reached only for a value outside the enumeration.
  return "";
}

std::optional<int64_t> IrigTimeUtcNanoseconds(double irig_time, const MonitorTime& at) {
  // The negated test also rejects a NaN time of year.
  if (!(at.pc_time_of_year > 0) || !std::isfinite(irig_time)) return std::nullopt;
  const int64_t receive_s = FloorDiv(at.utc_ns, kNsPerSecond);
  const int64_t utc_day = FloorDiv(receive_s, kSecondsPerDay);
  const int utc_year = YearOfDay(utc_day);
  // The PC's UTC time as a time of year, day 1 = 1 January, beside its local one.
  const double utc_time_of_year =
      double((utc_day - NewYearDay(utc_year) + 1) * kSecondsPerDay) +
      double(at.utc_ns - utc_day * kSecondsPerDay * kNsPerSecond) * 1e-9;
  // The PC's offset from UTC; across the turn of the year one of the two is in the other year.
  double zone_s = at.pc_time_of_year - utc_time_of_year;
  const double half_year = 183.0 * kSecondsPerDay;
  // Example of the wrap: local time at 1 h of day 1 and UTC at 23 h of day 365 of a 365-day year
  // give zone_s of about -364 days; adding the 365 days leaves +7200 s, so zone_minutes is 120.
  if (zone_s > half_year) {
    zone_s -= double((NewYearDay(utc_year) - NewYearDay(utc_year - 1)) * kSecondsPerDay);
  } else if (zone_s < -half_year) {
    zone_s += double((NewYearDay(utc_year + 1) - NewYearDay(utc_year)) * kSecondsPerDay);
  }
  // Zones are whole minutes; the two clock readings behind it are not taken at one instant.
  const int64_t zone_minutes = std::llround(zone_s / 60.0);
  // An offset beyond 15 hours means the two clocks disagree, and no time is given.
  if (std::llabs(zone_minutes) > 15 * 60) return std::nullopt;
  const int64_t zone_ns = zone_minutes * 60 * kNsPerSecond;
  const int local_year = YearOfDay(FloorDiv(at.utc_ns + zone_ns, kSecondsPerDay * kNsPerSecond));
  // Example: irig_time 86400.5 is 0.5 s after local midnight of 1 January; with a 60-minute zone
  // the UTC result is that midnight minus 3600 s plus 0.5 s.
  const int64_t irig_ns = std::llround(irig_time * 1e9) - kSecondsPerDay * kNsPerSecond;
  std::optional<int64_t> best;
  // The IRIG time carries no year, so the three candidate years round the local one are tried and
  // the one nearest the PC's UTC wins; on a tie the earlier year stays.
  for (int year = local_year - 1; year <= local_year + 1; ++year) {
    const int64_t utc_ns = NewYearDay(year) * kSecondsPerDay * kNsPerSecond + irig_ns - zone_ns;
    if (!best || std::llabs(utc_ns - at.utc_ns) < std::llabs(*best - at.utc_ns)) best = utc_ns;
  }
  return best;
}

TimeSourceState IrigTimeSource::Judge(const MonitorTime& at, bool answered, double irig_time,
                                      int32_t status) {
  const bool flywheel = answered && status == kIrigFlywheel;
  const bool decoded = status == kIrigOk || status == kIrigBusy || status == kIrigRtc;
  // Cleared before the early returns, so any reading that is not a flywheel answer restarts the
  // flywheel bound.
  if (!flywheel) flywheel_since_s_.reset();
  if (simulated_) return TimeSourceState::kSimulated;
  if (!setup_.SourceExternal) return TimeSourceState::kInternalSource;
  if (!answered) return TimeSourceState::kUnanswered;
  // The library gives 0 for a time it could not read.
  if ((!decoded && !flywheel) || !(irig_time > 0)) return TimeSourceState::kNotDecoded;
  if (flywheel) {
    if (!flywheel_since_s_) flywheel_since_s_ = at.monotonic_s;
    // Once over the bound the state stays kFlywheelTooLong until flywheel ends, because the start
    // time is kept.
    if (at.monotonic_s - *flywheel_since_s_ > kFlywheelBound_s) {
      return TimeSourceState::kFlywheelTooLong;
    }
  } else if (setup_.FlywheelEnabled) {
    return TimeSourceState::kFlywheelOn;
  }
  if (!(at.pc_time_of_year > 0)) return TimeSourceState::kNoPcTime;
  return TimeSourceState::kSampling;
}

std::optional<platform::NtpShmSample> IrigTimeSource::OnIrig(const MonitorTime& before,
                                                             const MonitorTime& after,
                                                             bool answered, double irig_time,
                                                             int32_t irig_status) {
  const MonitorTime at = Midpoint(before, after);
  state_ = Judge(at, answered, irig_time, irig_status);
  if (state_ != TimeSourceState::kSampling) {
    // What comes back after a loss starts afresh: no comparison with the time before it.
    jump_test_ = IrigJumpTest();
    steady_since_s_.reset();
    return std::nullopt;
  }
  // A true from Check, or a first sampling reading, restarts the settling; both the time and the
  // comparison count must then pass their thresholds.
  if (jump_test_.Check(at.monotonic_s, irig_time) || !steady_since_s_) {
    steady_since_s_ = at.monotonic_s;
    steady_from_comparison_ = jump_test_.Comparisons();
  }
  if (at.monotonic_s - *steady_since_s_ < kSteady_s ||
      jump_test_.Comparisons() - steady_from_comparison_ < kSteadyComparisons) {
    state_ = TimeSourceState::kSettling;
    return std::nullopt;
  }
  const double half_read_s = (after.monotonic_s - before.monotonic_s) / 2;
  // Written as a negation so that a NaN length also counts as slow.
  if (!(half_read_s * 2 <= kLongestRead_s)) {
    state_ = TimeSourceState::kSlowRead;
    return std::nullopt;
  }
  const std::optional<int64_t> clock_ns = IrigTimeUtcNanoseconds(irig_time, at);
  if (!clock_ns) {
    state_ = TimeSourceState::kNoPcTime;
    return std::nullopt;
  }
  platform::NtpShmSample sample;
  // FloorDiv keeps clock_ns in 0 to 999999999 for times before 1970 as well.
  sample.clock_s = FloorDiv(*clock_ns, kNsPerSecond);
  sample.clock_ns = static_cast<uint32_t>(*clock_ns - sample.clock_s * kNsPerSecond);
  sample.receive_s = FloorDiv(at.utc_ns, kNsPerSecond);
  sample.receive_ns = static_cast<uint32_t>(at.utc_ns - sample.receive_s * kNsPerSecond);
  // IRIG B's time of year says nothing of leap seconds.
  sample.leap = 0;
  // The reader counts microseconds; the read's midpoint is good to half its length.
  sample.precision = static_cast<int32_t>(std::ceil(std::log2(std::max(half_read_s, 1e-6))));
  return sample;
}

bool IrigShmFeed::Start(std::string& error) {
  // On failure writer_ stays null and error holds what Open wrote; OnIrig still judges readings
  // but writes no sample.
  writer_ = platform::NtpShmWriter::Open(unit_, error);
  return writer_ != nullptr;
}

std::optional<std::string> IrigShmFeed::OnIrig(const MonitorTime& before, const MonitorTime& after,
                                               bool answered, double irig_time,
                                               int32_t irig_status) {
  const TimeSourceState was = source_.State();
  const std::optional<platform::NtpShmSample> sample =
      source_.OnIrig(before, after, answered, irig_time, irig_status);
  if (sample && writer_) {
    writer_->Write(*sample);
    ++samples_;
  }
  // News is given only when the state changes, so a steady state is reported once and not on every
  // reading.
  if (source_.State() == was) return std::nullopt;
  const std::string head = "card " + std::to_string(card_ + 1) + " time source: ";
  if (source_.State() == TimeSourceState::kSampling) {
    return head + "handing the IRIG time to SHM unit " + std::to_string(unit_);
  }
  return head + "no time to SHM unit " + std::to_string(unit_) + ": " +
         TimeSourceStateText(source_.State());
}

IrigShmFeed::~IrigShmFeed() {
  // The session keeps a raw pointer to each view, so the feed leaves its list before it is
  // destroyed.
  if (session_) session_->RemoveView(this);
}

void IrigShmFeed::Follow(CardSession& session, bool simulated,
                         std::function<void(const std::string&)> news) {
  // A feed is a view of at most one session: it leaves the one it followed before joining the
  // next.
  if (session_) session_->RemoveView(this);
  session_ = &session;
  news_ = std::move(news);
  source_.SetSimulated(simulated);
  session.AddView(this);
}

void IrigShmFeed::OnIrig() {
  // Called on the session owner's thread, and only after Follow has set session_.
  const CardReadings& readings = session_->Readings();
  // Refreshed on every reading, so a posted IRIG change to the source or flywheel setting is
  // judged at once.
  source_.OnIrigSetup(session_->IrigSetupPosted());
  // A time the card did not give is fed as unanswered; the source gives no sample then.
  const std::optional<std::string> news =
      OnIrig(readings.irig_read_before, readings.irig_read_after,
             readings.irig_time.has_value() && readings.irig_status.has_value(),
             readings.irig_time.value_or(0.0), readings.irig_status.value_or(0));
  if (news && news_) news_(*news);
}
