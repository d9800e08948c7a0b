#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "operator/IrigTimeSource.h"

#ifndef _WIN32
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#endif

namespace {

constexpr int32_t kOk = 1;
constexpr int32_t kBusy = 2;
constexpr int32_t kFlywheel = 3;
constexpr int32_t kError = 4;
constexpr int32_t kRtc = 5;
constexpr int64_t kNs = 1'000'000'000;

// UTC nanoseconds of a civil UTC time.
int64_t UtcNs(int year, unsigned month, unsigned day, int hour, int minute, double second) {
  using namespace std::chrono;
  const int64_t days =
      sys_days(std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day))
          .time_since_epoch()
          .count();
  return (days * 86400 + hour * 3600 + minute * 60) * kNs + std::llround(second * 1e9);
}

// The time of year (day 1 = 1 January) of UTC nanoseconds shifted by a zone.
double TimeOfYear(int64_t utc_ns, int zone_minutes) {
  using namespace std::chrono;
  const int64_t local_ns = utc_ns + int64_t{zone_minutes} * 60 * kNs;
  const int64_t day = local_ns / (86400 * kNs);
  const year_month_day date{sys_days(days(day))};
  const int64_t new_year = sys_days(date.year() / January / 1).time_since_epoch().count();
  return double((day - new_year + 1) * 86400) + double(local_ns - day * 86400 * kNs) * 1e-9;
}

MonitorTime PcAt(int64_t utc_ns, int zone_minutes, double monotonic_s = 0) {
  MonitorTime at;
  at.utc_ns = utc_ns;
  at.utc_ms = utc_ns / 1'000'000;
  at.pc_time_of_year = TimeOfYear(utc_ns, zone_minutes);
  at.monotonic_s = monotonic_s;
  return at;
}

struct ConversionCase {
  const char* name;
  int64_t pc_utc_ns;
  int zone_minutes;
  double irig_time;  // local time of year
  int64_t expected_utc_ns;
};

class IrigTimeToUtc : public testing::TestWithParam<ConversionCase> {};

TEST_P(IrigTimeToUtc, TakesTheZoneAndTheYearFromThePcClock) {
  const ConversionCase& c = GetParam();
  const std::optional<int64_t> utc =
      IrigTimeUtcNanoseconds(c.irig_time, PcAt(c.pc_utc_ns, c.zone_minutes));
  ASSERT_TRUE(utc);
  EXPECT_EQ(*utc, c.expected_utc_ns) << (*utc - c.expected_utc_ns) << " ns off";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IrigTimeToUtc,
    testing::Values(
        // Day 344, 12:00:00.000250 on a UTC station.
        ConversionCase{"Utc", UtcNs(2026, 12, 10, 12, 0, 0.001), 0, 344 * 86400.0 + 43200.000250,
                       UtcNs(2026, 12, 10, 12, 0, 0.000250)},
        // A station on UTC+1 and one on UTC-5:30: IRIG on the PC's local scale.
        ConversionCase{"ZoneAhead", UtcNs(2026, 7, 1, 10, 0, 0), 60,
                       182 * 86400.0 + 11 * 3600.0 + 0.5, UtcNs(2026, 7, 1, 10, 0, 0.5)},
        ConversionCase{"ZoneBehind", UtcNs(2026, 7, 1, 10, 0, 0), -330,
                       182 * 86400.0 + 4 * 3600.0 + 30 * 60.0 - 2.0, UtcNs(2026, 7, 1, 9, 59, 58)},
        // The IRIG time still in the old year while the PC has turned, and the other way.
        ConversionCase{"IrigBeforeNewYear", UtcNs(2027, 1, 1, 0, 0, 0.2), 0,
                       365 * 86400.0 + 86399.9, UtcNs(2026, 12, 31, 23, 59, 59.9)},
        ConversionCase{"IrigAfterNewYear", UtcNs(2026, 12, 31, 23, 59, 59.9), 0, 86400.0 + 0.1,
                       UtcNs(2027, 1, 1, 0, 0, 0.1)},
        // Local new year on UTC+2 is 22:00 UTC on 31 December.
        ConversionCase{"LocalNewYearAhead", UtcNs(2026, 12, 31, 22, 0, 1), 120, 86400.0 + 1.0,
                       UtcNs(2026, 12, 31, 22, 0, 1)},
        // Day 366 of a leap year.
        ConversionCase{"LeapYearDay366", UtcNs(2028, 12, 31, 6, 0, 0), 0,
                       366 * 86400.0 + 6 * 3600.0, UtcNs(2028, 12, 31, 6, 0, 0)}),
    [](const testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

TEST(IrigTimeToUtc, GivesNothingWithoutAValidPcTimeOfYear) {
  MonitorTime at = PcAt(UtcNs(2026, 12, 10, 12, 0, 0), 0);
  at.pc_time_of_year = 0;  // what the time-of-year clock gives outside its range
  EXPECT_FALSE(IrigTimeUtcNanoseconds(344 * 86400.0, at));
}

// A scripted card read once a second: IRIG time = PC local time + offset, on UTC+1.
class ScriptedReads {
 public:
  explicit ScriptedReads(IrigTimeSource& source) : source_(source) {}
  double irig_offset_s = 0.0;
  // 2^-9 s, about 2 ms: binary fractions keep the scripted clock exact.
  double read_s = 0.001953125;

  std::optional<platform::NtpShmSample> Read(int32_t status, bool answered = true,
                                             std::optional<double> irig = std::nullopt) {
    const int64_t utc_ns = kStart + std::llround(now_s_ * 1e9);
    const MonitorTime before = PcAt(utc_ns, 60, now_s_);
    const MonitorTime after = PcAt(utc_ns + std::llround(read_s * 1e9), 60, now_s_ + read_s);
    const double time = irig.value_or(Midpoint(before, after).pc_time_of_year + irig_offset_s);
    now_s_ += 1.0;
    return source_.OnIrig(before, after, answered, time, status);
  }
  // Reads until one gives a sample; how many it took.
  int ReadsUntilSample(int32_t status = kRtc) {
    for (int reads = 1; reads <= 20; ++reads) {
      if (Read(status)) return reads;
    }
    return -1;
  }
  static constexpr int64_t kStart = 1'796'904'000'000'000'000;  // 2026-12-10 12:00 UTC

 private:
  IrigTimeSource& source_;
  double now_s_ = 100.0;
};

IrigSetup External(bool flywheel) {
  IrigSetup setup{};
  setup.SourceFormat = 0;
  setup.SourceExternal = 1;
  setup.FlywheelEnabled = flywheel ? 1 : 0;
  return setup;
}

TEST(IrigTimeSource, GivesSamplesOnceTheDecodedTimeIsSteady) {
  IrigTimeSource source;
  source.OnIrigSetup(External(false));
  ScriptedReads reads(source);
  reads.irig_offset_s = 0.000400;
  // A reference and two comparisons a second apart, three seconds in all.
  EXPECT_EQ(reads.ReadsUntilSample(), 4);
  const std::optional<platform::NtpShmSample> sample = reads.Read(kRtc);
  ASSERT_TRUE(sample);
  EXPECT_EQ(source.State(), TimeSourceState::kSampling);
  // Received at the call's midpoint; the clock 0.4 ms after it, in UTC.
  const int64_t receive = sample->receive_s * kNs + sample->receive_ns;
  const int64_t clock = sample->clock_s * kNs + sample->clock_ns;
  EXPECT_EQ(receive, ScriptedReads::kStart + 104'000'976'562);
  // A time of year in a double is good to 4 ns.
  EXPECT_NEAR(double(clock - receive), 400'000.0, 8.0);
  // A 2^-9 s call: dated to half of it.
  EXPECT_EQ(sample->precision, -10);
  EXPECT_EQ(sample->leap, 0);
  // The library's busy and OK answers are decoded times too.
  EXPECT_TRUE(reads.Read(kBusy));
  EXPECT_TRUE(reads.Read(kOk));
}

struct RefusalCase {
  const char* name;
  IrigSetup setup;
  bool simulated;
  int32_t status;
  bool answered;
  std::optional<double> irig_time;
  TimeSourceState state;
};

class IrigTimeSourceRefuses : public testing::TestWithParam<RefusalCase> {};

TEST_P(IrigTimeSourceRefuses, EveryTimeItCannotVouchFor) {
  const RefusalCase& c = GetParam();
  IrigTimeSource source;
  source.OnIrigSetup(c.setup);
  source.SetSimulated(c.simulated);
  ScriptedReads reads(source);
  for (int read = 0; read < 8; ++read) {
    EXPECT_FALSE(reads.Read(c.status, c.answered, c.irig_time)) << "read " << read;
  }
  EXPECT_EQ(source.State(), c.state) << TimeSourceStateText(source.State());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IrigTimeSourceRefuses,
    testing::Values(RefusalCase{"NotDecoded", External(false), false, kError, true, std::nullopt,
                                TimeSourceState::kNotDecoded},
                    RefusalCase{"NoTimeRead", External(false), false, kRtc, true, 0.0,
                                TimeSourceState::kNotDecoded},
                    RefusalCase{"Unanswered", External(false), false, kRtc, false, std::nullopt,
                                TimeSourceState::kUnanswered},
                    RefusalCase{"InternalClock", IrigSetup{}, false, kRtc, true, std::nullopt,
                                TimeSourceState::kInternalSource},
                    // The library's status does not tell flywheel from decoding.
                    RefusalCase{"FlywheelUnseen", External(true), false, kRtc, true, std::nullopt,
                                TimeSourceState::kFlywheelOn},
                    RefusalCase{"Simulated", External(false), true, kRtc, true, std::nullopt,
                                TimeSourceState::kSimulated}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(IrigTimeSource, FlywheelGivesSamplesUpToItsBoundAndNoLonger) {
  IrigTimeSource source;
  source.OnIrigSetup(External(true));
  ScriptedReads reads(source);
  ASSERT_EQ(reads.ReadsUntilSample(kFlywheel), 4);
  int samples = 1;
  while (reads.Read(kFlywheel)) ++samples;
  // Reads at 0 to 10 s of flywheel give samples, the one at 11 s none.
  EXPECT_EQ(samples, 8);
  EXPECT_EQ(source.State(), TimeSourceState::kFlywheelTooLong);
  EXPECT_FALSE(reads.Read(kFlywheel));
}

TEST(IrigTimeSource, AJumpOrALossStartsTheWaitForASteadyTimeAgain) {
  IrigTimeSource source;
  source.OnIrigSetup(External(false));
  ScriptedReads reads(source);
  ASSERT_EQ(reads.ReadsUntilSample(), 4);
  reads.irig_offset_s = 1.0;  // the station's generator stepped a second
  EXPECT_FALSE(reads.Read(kRtc));
  EXPECT_EQ(source.State(), TimeSourceState::kSettling);
  EXPECT_EQ(reads.ReadsUntilSample(), 3);

  EXPECT_FALSE(reads.Read(kError));
  EXPECT_EQ(reads.ReadsUntilSample(), 4);
  // A time 10 ms off for a second is a jump too.
  reads.irig_offset_s += 0.010;
  EXPECT_FALSE(reads.Read(kRtc));
}

TEST(IrigTimeSource, ASlowReadSaysTooLittleOfWhenTheTimeWasLatched) {
  IrigTimeSource source;
  source.OnIrigSetup(External(false));
  ScriptedReads reads(source);
  ASSERT_EQ(reads.ReadsUntilSample(), 4);
  reads.read_s = 0.150;
  EXPECT_FALSE(reads.Read(kRtc));
  EXPECT_EQ(source.State(), TimeSourceState::kSlowRead);
  reads.read_s = 0.001953125;
  EXPECT_TRUE(reads.Read(kRtc));
}

TEST(TimeSourceArgument, TakesCardAndUnitAndNamesWhatIsWrong) {
  struct Case {
    const char* text;
    bool taken;
    int32_t card;
    int unit;
    const char* error;
  };
  const Case cases[] = {
      {"1", true, 1, 0, ""},
      {"4:255", true, 4, 255, ""},
      {"2:7", true, 2, 7, ""},
      {"", false, 0, 0, "--time-source takes CARD[:UNIT], such as 1 or 1:2"},
      {"0", false, 0, 0, "--time-source: the card is a number from 1 to 4, not \"0\""},
      {"5:1", false, 0, 0, "--time-source: the card is a number from 1 to 4, not \"5\""},
      {":1", false, 0, 0, "--time-source: the card is a number from 1 to 4, not \"\""},
      {"1:", false, 0, 0,
       "--time-source: the SHM unit after the colon is a number from 0 to 255, not \"\""},
      {"1:256", false, 0, 0,
       "--time-source: the SHM unit after the colon is a number from 0 to 255, not \"256\""},
      {"1:2:3", false, 0, 0,
       "--time-source: the SHM unit after the colon is a number from 0 to 255, not \"2:3\""},
      {"1:-1", false, 0, 0,
       "--time-source: the SHM unit after the colon is a number from 0 to 255, not \"-1\""},
  };
  for (const Case& c : cases) {
    TimeSourceChoice choice;
    std::string error;
    EXPECT_EQ(ParseTimeSource(c.text, choice, error), c.taken) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    if (c.taken) {
      EXPECT_EQ(choice.card, c.card) << c.text;
      EXPECT_EQ(choice.unit, c.unit) << c.text;
    }
  }
}

#ifndef _WIN32
// The feed against a segment of the test's own: what lands there, and what does not.
TEST(IrigShmFeed, WritesSteadyDecodedTimesToTheSegmentAndNothingElse) {
  const uint32_t key = 0x5a4e0000u | (static_cast<uint32_t>(getpid()) & 0xffffu);
  const int id = shmget(static_cast<key_t>(key), 96, IPC_CREAT | IPC_EXCL | 0600);
  ASSERT_GE(id, 0);
  const auto* shm = static_cast<const volatile int*>(shmat(id, nullptr, SHM_RDONLY));
  // mode, count, then after the two time stamps: leap, precision, nsamples, valid.
  const auto count = [&] { return shm[1]; };
  const auto valid = [&] { return shm[sizeof(time_t) == 8 ? 12 : 9]; };
  std::string error;
  IrigShmFeed feed(0, 0);
  feed.Start(platform::NtpShmWriter::OpenKey(key, error));
  feed.Source().OnIrigSetup(External(false));
  std::vector<std::string> news;
  const auto read = [&](int32_t status, double at) {
    const int64_t utc_ns = ScriptedReads::kStart + std::llround(at * 1e9);
    const MonitorTime before = PcAt(utc_ns, 0, at);
    const MonitorTime after = PcAt(utc_ns + 976'563, 0, at + 0.0009765625);
    if (auto line =
            feed.OnIrig(before, after, true, Midpoint(before, after).pc_time_of_year, status)) {
      news.push_back(*line);
    }
  };
  for (int second = 0; second < 6; ++second) read(kError, second);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(valid(), 0);
  for (int second = 6; second < 10; ++second) read(kRtc, second);
  EXPECT_EQ(count(), 2) << "one sample, on the fourth decoded read";
  EXPECT_EQ(valid(), 1);
  EXPECT_EQ(feed.SamplesWritten(), 1u);
  read(kError, 10);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(news,
            (std::vector<std::string>{
                "card 1 time source: no time to SHM unit 0: the IRIG time code is not decoded",
                "card 1 time source: no time to SHM unit 0: waiting for the IRIG time to be "
                "steady",
                "card 1 time source: handing the IRIG time to SHM unit 0",
                "card 1 time source: no time to SHM unit 0: the IRIG time code is not decoded",
            }));
  shmdt(const_cast<int*>(shm));
  shmctl(id, IPC_RMID, nullptr);
}
#endif

}  // namespace
