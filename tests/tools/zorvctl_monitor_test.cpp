// zorvctl monitor inside the test against the fake library, on virtual time: the lock journal,
// the summary, the pass record's files; and what it serves as metrics.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <regex>

#include "operator/LinkMonitor.h"
#include "operator/MetricsHttpServer.h"
#include "platform/process.h"
#include "tests/tools/JsonDocs.h"
#include "tests/tools/JsonReader.h"
#include "tests/tools/ZorvctlTestFixture.h"
#include "tools/zorvctl/ZorvctlMonitor.h"

namespace {

using ::testing::HasSubstr;

// Virtual time along which the fake card's lock state follows a script, and whose IRIG time
// runs with the clock (so that the IRIG time never seems to jump).
class ScriptedLinkClock final : public platform::Clock {
 public:
  // Lock state codes from the times given (seconds) on.
  ScriptedLinkClock(FakeZorvDllState& fake, std::map<double, int32_t> lock_script)
      : fake_(fake), script_(std::move(lock_script)) {
    Apply();
  }
  void Sleep(uint32_t milliseconds) override {
    time_.Advance(int64_t{milliseconds} * 1'000'000);
    Apply();
  }
  void Yield() override { time_.Yield(); }
  int64_t PerformanceCounter() override { return time_.PerformanceCounter(); }
  int64_t PerformanceFrequency() override { return time_.PerformanceFrequency(); }
  platform::LocalTime Now() override { return time_.Now(); }
  int64_t MonotonicNanoseconds() override { return time_.MonotonicNanoseconds(); }

  // Ctrl+C, once, when the time comes.
  void InterruptAt(double seconds) { interrupt_at_ = seconds; }

 private:
  void Apply() {
    const double seconds = static_cast<double>(time_.MonotonicNanoseconds()) * 1e-9;
    if (seconds >= interrupt_at_) {
      platform::RequestInterrupt();
      interrupt_at_ = 1e300;
    }
    const auto step = script_.upper_bound(seconds);
    if (step != script_.begin()) fake_.bitsync_status = std::prev(step)->second;
    fake_.irig_time = 86400.5 + seconds;
  }

  FakeZorvDllState& fake_;
  std::map<double, int32_t> script_;
  platform::VirtualClock time_;
  double interrupt_at_ = 1e300;
};

constexpr int32_t kNoSignal = 0;
constexpr int32_t kSearch = 1;
constexpr int32_t kLock = 2;

class MonitorTest : public ZorvctlTest {
 protected:
  void SetUp() override {
    ZorvctlTest::SetUp();
    fake_ = &InstallFake();
  }

  // The text output without the UTC time that starts each journal line.
  static std::string WithoutTimes(const std::string& text) {
    return std::regex_replace(text, std::regex("(^|\n)[0-9]{4}-[0-9T:.-]+Z "), "$1");
  }

  // A journal line of the text output, after its UTC time.
  static std::string JournalLine(int32_t card, const std::string& text) {
    return "card " + std::to_string(card) + " " + text + "\n";
  }

  static size_t LineCount(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  FakeZorvDllState* fake_ = nullptr;
};

TEST_F(MonitorTest, JournalsEveryChangeOfLockAndSummarizesTheLossesFromLossToLock) {
  // Lost at 3 s through two states until 6 s; lost again at 7 s and not back when the run ends.
  ScriptedLinkClock clock(*fake_,
                          {{0, kLock}, {3, kSearch}, {4, kNoSignal}, {6, kLock}, {7, kSearch}});
  const platform::ScopedClock scoped(clock);

  EXPECT_EQ(Run({"monitor", "--card", "2", "--seconds", "12", "--json"}), 0) << err_;

  const std::vector<JsonValue> lines = ReadJsonLines(out_).value_or(std::vector<JsonValue>{});
  ASSERT_EQ(lines.size(), 6u) << out_;
  // The state the watch begins in, before any change.
  const JsonValue& state = lines[0];
  EXPECT_EQ(state["kind"].text, "state");
  EXPECT_EQ(state["card"].number, 2);
  EXPECT_EQ(state["lock"].text, "LOCK");
  EXPECT_EQ(state["irig_time"].number, 86400.5);
  EXPECT_EQ(state["irig_time_text"].text, "001:00:00:00.500");
  EXPECT_EQ(state["irig_status_text"].text, "INTERNAL RTC");
  EXPECT_FALSE(state["emulated"].boolean);
  const std::pair<const char*, const char*> events[] = {
      // The values' age: read on the second's pass, the lock change seen 0.2 s later.
      {"LOCK LOST",
       "SEARCH after LOCK for 3.2 s; Es/No 12.3 dB, signal 12.30 V, read 0.2 s before"},
      {"LOCK STATE", "NOCLK_NOSIG after SEARCH for 1.0 s"},
      {"LOCK ACQUIRED",
       "LOCK after NOCLK_NOSIG for 2.0 s; Es/No 12.3 dB, signal 12.30 V, read 0.2 s before"},
      {"LOCK LOST",
       "SEARCH after LOCK for 1.0 s; Es/No 12.3 dB, signal 12.30 V, read 0.2 s before"},
  };
  for (size_t i = 0; i < std::size(events); ++i) {
    SCOPED_TRACE(i);
    const JsonValue& line = lines[i + 1];
    EXPECT_EQ(line["kind"].text, "journal");
    EXPECT_EQ(line["card"].number, 2);
    EXPECT_EQ(line["event"].text, events[i].first);
    EXPECT_EQ(line["text"].text, events[i].second);
  }
  const JsonValue& summary = lines[5];
  EXPECT_EQ(summary["kind"].text, "summary");
  EXPECT_EQ(summary["lock_losses"].number, 2);
  // The lock is read when the card opens and on four ticks of each second's five (the first
  // starts a polling pass): a change at a whole second is seen 0.2 s later. Watched from 0 to
  // 11.8 s, locked 3.2 s + 1 s of it.
  EXPECT_EQ(summary["seconds"].number, 11.8);
  EXPECT_NEAR(summary["locked_percent"].number, 100 * 4.2 / 11.8, 0.001);
  // From loss to lock through both states (3 s), and the loss under way at the end (4.6 s).
  EXPECT_EQ(summary["longest_loss_seconds"].number, 4.6);
  EXPECT_EQ(summary["es_no_min_db"].number, 12.3);
  EXPECT_EQ(summary["es_no_max_db"].number, 12.3);
  EXPECT_TRUE(summary["ber"].IsNull()) << "no bit error test ran";
}

// The alarms set in ZORVCFG.CFG are judged on the card's readings and printed as its events.
TEST_F(MonitorTest, TheOperatorsAlarmsAreEventsWithTheirStartAndEnd) {
  WriteText(Path("ZORVCFG.CFG"),
            "[ALARMS_1]\r\nLockLost=YES\r\nLockLostSeconds=2\r\nEsNoLow=YES\r\n"
            "EsNoBelowDb=5\r\nEsNoLowSeconds=0\r\n");
  ScriptedLinkClock clock(*fake_, {{0, kLock}, {3, kSearch}, {8, kLock}});
  const platform::ScopedClock scoped(clock);

  EXPECT_EQ(Run({"monitor", "--card", "2", "--seconds", "10", "--json"}), 0) << err_;

  std::vector<JsonValue> lines = ReadJsonLines(out_).value_or(std::vector<JsonValue>{});
  ASSERT_EQ(lines.size(), 6u) << out_;
  // The card's state as the watch begins, then its events.
  EXPECT_EQ(lines[0]["kind"].text, "state");
  lines.erase(lines.begin());
  const std::array<std::array<const char*, 3>, 4> events = {{
      {"LOCK LOST", "", "SEARCH after LOCK"},
      // The lock is read four times a second: the alarm comes with the first read 2 s on.
      {"ALARM RAISED", "lock_lost", "LOCK LOST: not locked (SEARCH) for 2."},
      {"LOCK ACQUIRED", "", "LOCK after SEARCH"},
      {"ALARM ENDED", "lock_lost", "LOCK LOST after "},
  }};
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i]["event"].text, events[i][0]);
    if (*events[i][1]) {
      EXPECT_EQ(lines[i]["alarm"].text, events[i][1]);
    } else {
      EXPECT_EQ(lines[i].members.count("alarm"), 0u);
    }
    EXPECT_THAT(lines[i]["text"].text, ::testing::StartsWith(events[i][2]));
  }
  EXPECT_EQ(lines[4]["kind"].text, "summary");
}

// A searching card's Es/No of 0.0 dB is no Es/No alarm: the loss is the lock's event alone, and
// Es/No low comes back with the first reading taken after the relock.
TEST_F(MonitorTest, ALossOfLockEndsEsNoLowAndRaisesNoneOfItsOwn) {
  WriteText(Path("ZORVCFG.CFG"),
            "[ALARMS_1]\r\nEsNoLow=YES\r\nEsNoBelowDb=5\r\nEsNoLowSeconds=0\r\n");
  std::snprintf(fake_->value_text, sizeof fake_->value_text, "0.0 dB");
  ScriptedLinkClock clock(*fake_, {{0, kLock}, {3, kSearch}, {8, kLock}});
  const platform::ScopedClock scoped(clock);

  EXPECT_EQ(Run({"monitor", "--card", "2", "--seconds", "10", "--json"}), 0) << err_;

  std::vector<std::array<std::string, 3>> events;
  for (const JsonValue& line : ReadJsonLines(out_).value_or(std::vector<JsonValue>{})) {
    if (line["kind"].text != "journal") continue;
    const std::string text = line["text"].text;
    events.push_back(
        {line["event"].text, line.members.count("alarm") ? line["alarm"].text : std::string(),
         text.substr(
             0, text.find(" after") == std::string::npos ? text.size() : text.find(" after"))});
  }
  EXPECT_EQ(events, (std::vector<std::array<std::string, 3>>{
                        {"ALARM RAISED", "es_no_low", "ES/NO LOW: Es/No 0.0 dB below 5.0 dB"},
                        {"LOCK LOST", "", "SEARCH"},
                        {"ALARM ENDED", "es_no_low", "ES/NO LOW"},
                        {"LOCK ACQUIRED", "", "LOCK"},
                        {"ALARM RAISED", "es_no_low", "ES/NO LOW: Es/No 0.0 dB below 5.0 dB"}}))
      << out_;
  EXPECT_THAT(out_, HasSubstr("ES/NO LOW after 3.2 s: not locked (SEARCH)"));
}

TEST_F(MonitorTest, CtrlCEndsTheWatchWithASummaryPerCardAndTheFirstLockIsNoLoss) {
  ScriptedLinkClock clock(*fake_, {{0, kSearch}, {1.5, kLock}});
  const platform::ScopedClock scoped(clock);
  clock.InterruptAt(5.1);
  WriteText(Path("pass.csv"), "an earlier pass\r\n");

  EXPECT_EQ(Run({"monitor", "--csv", "pass.csv"}), 0) << err_;

  EXPECT_EQ(
      WithoutTimes(out_),
      "recording to pass-2.csv and pass-journal.csv\n" +
          JournalLine(1, "STATE: SEARCH, IRIG time 001:00:00:00.500, IRIG status INTERNAL RTC") +
          JournalLine(2, "STATE: SEARCH, IRIG time 001:00:00:00.500, IRIG status INTERNAL RTC") +
          JournalLine(1,
                      "LOCK ACQUIRED: LOCK after SEARCH for 1.6 s; Es/No 12.3 dB, signal "
                      "12.30 V, read 0.6 s before") +
          JournalLine(2,
                      "LOCK ACQUIRED: LOCK after SEARCH for 1.6 s; Es/No 12.3 dB, signal "
                      "12.30 V, read 0.6 s before") +
          "card 1 summary: 4.8 s watched, locked 66.7 %, 0 losses of lock, the longest 0.0 "
          "s; Es/No lowest 12.3, mean 12.3, highest 12.3 dB; BER n/a (no bit error test)\n"
          "card 2 summary: 4.8 s watched, locked 66.7 %, 0 losses of lock, the longest 0.0 "
          "s; Es/No lowest 12.3, mean 12.3, highest 12.3 dB; BER n/a (no bit error test)\n");
  EXPECT_EQ(ReadText(Path("pass.csv")), "an earlier pass\r\n");
  // A row per card and second, up to the Ctrl+C at 5.1 s.
  const std::string rows = ReadText(Path("pass-2.csv"));
  EXPECT_THAT(rows, ::testing::StartsWith("utc,irig_time,card,lock_state,lock,es_no_db,"));
  EXPECT_EQ(LineCount(rows), 1 + 2 * 5u) << rows;
  const std::string journal = ReadText(Path("pass-journal.csv"));
  EXPECT_THAT(journal, ::testing::StartsWith("utc,irig_time,card,event,text\r\n"));
  EXPECT_THAT(journal, HasSubstr(",1,LOCK ACQUIRED,\"LOCK after SEARCH for 1.6 s;"));
  EXPECT_THAT(journal, HasSubstr(",2,LOCK ACQUIRED,\"LOCK after SEARCH for 1.6 s;"));
  EXPECT_EQ(LineCount(journal), 3u) << journal;
}

TEST_F(MonitorTest, WhatCannotBeDoneIsSaidBeforeAnythingIsWatched) {
#if ZORVCTL_SERVES_METRICS
  // A port of this machine that something else serves already.
  MetricsHttpServer taken;
  std::string error;
  ASSERT_TRUE(taken.Start("127.0.0.1", 0, error)) << error;
  const std::string port = std::to_string(taken.Port());
  const std::string cannot_serve = "cannot serve the metrics on 127.0.0.1:" + port +
                                   " (the address is not this machine's, or the port is taken)";
#else
  const std::string port = "9100";
  const std::string cannot_serve = "this build has no metrics server; it cannot serve metrics";
#endif
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--card", "3"}, "there is no card 3; 2 cards are in use"},
      {{"--csv", "no such folder/pass.csv"},
       "cannot create no such folder/pass.csv; nothing was watched"},
      {{"--csv", "pass.csv", "--metrics", port}, cannot_serve + "; nothing was watched"},
      {{"--csv", "pass.csv", "--time-source", "3"},
       "--time-source: there is no card 3; 2 cards are in use"},
      {{"--csv", "pass.csv", "--simulate", "--time-source", "1"},
       "--time-source: simulated cards invent their time; nothing was watched"},
#ifdef _WIN32
      {{"--csv", "pass.csv", "--time-source", "1"},
       "--time-source: the NTP shared-memory reference clock (SHM) is not available on Windows; "
       "nothing was watched"},
#endif
  };
  for (const auto& [options, problem] : cases) {
    SCOPED_TRACE(problem);
    std::vector<std::string> words = {"monitor", "--seconds", "5"};
    words.insert(words.end(), options.begin(), options.end());
    EXPECT_EQ(Run(words), 1);
    EXPECT_EQ(err_, "zorvctl: monitor: " + problem + "\n");
    EXPECT_EQ(out_, "");
    EXPECT_FALSE(std::filesystem::exists(Path("pass.csv"))) << "a record of nothing";
  }
}

TEST(MonitorFiles, TheJournalLiesBesideThePassRecord) {
  const std::pair<const char*, std::string> cases[] = {
      {"pass.csv", "pass-journal.csv"},
      {"pass", "pass-journal.csv"},
      {"records/pass.txt", "records/pass-journal.txt"},
  };
  for (const auto& [csv, journal] : cases) {
    EXPECT_EQ(zorvctl::JournalFileFor(csv), journal) << csv;
  }
}

// What the metrics endpoint serves.
TEST(MonitorMetrics, ASmallBitErrorRateKeepsItsDigits) {
  LinkMonitor monitor(0);
  BitsyncStatusData values;
  values.bit_error_rate = 2.5e-7;
  monitor.OnPolledValues(MonitorTime{}, values, true);
  EXPECT_THAT(MetricsText({{&monitor, {}}}, MetricsFormat::kPrometheusText),
              HasSubstr("\nzorv_bit_error_ratio{card=\"1\"} 2.5e-07\n"));
}

// Every kind of object and both records' columns are those docs/json.md documents.
TEST_F(MonitorTest, EveryObjectAndColumnIsTheDocumentsOwn) {
  ScriptedLinkClock clock(*fake_, {{0, kSearch}, {1.5, kLock}});
  const platform::ScopedClock scoped(clock);
  const auto documented = DocumentedTables();

  Run({"monitor", "--seconds", "4", "--csv", "pass.csv", "--json"});

  std::set<std::string> kinds;
  for (const JsonValue& object : ReadJsonLines(out_).value_or(std::vector<JsonValue>{})) {
    const std::string heading = "kind " + object["kind"].text;
    kinds.insert(object["kind"].text);
    ASSERT_TRUE(documented.contains(heading)) << heading;
    EXPECT_EQ(KeysOf(object), documented.at(heading).front()) << heading;
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"recording", "state", "journal", "summary"})) << out_;
  const auto& records = documented.at("The monitor's records (`--csv`)");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(CsvColumns(ReadText(Path("pass.csv"))), records[0]);
  EXPECT_EQ(CsvColumns(ReadText(Path("pass-journal.csv"))), records[1]);
}

}  // namespace
