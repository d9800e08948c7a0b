/*
 * Tests LinkMonitor's journal, counters, history and metrics, and the PassRecorder that writes
 * samples and journal entries to CSV files. Each test feeds a monitor timed lock statuses, polled
 * bitsync values and IRIG readings through its On callbacks, using PC times from At(). It then
 * checks one of these: the journal text through Events, counters such as LockLosses and IrigJumps,
 * the sample history and its summaries, or the text from MetricsText in either format. The metric
 * tests parse that text back into samples and check which families appear in which state of the
 * card. The recorder test writes rows under a decimal-comma locale and reads the files back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "operator/LinkMonitor.h"
#include "platform/process.h"
#include "tests/common/ScratchFolder.h"
#include "tests/operator/MonitorTimes.h"

namespace {

// Lock codes for OnLockStatus; the journal texts show 0 as NOCLK_NOSIG, 1 as SEARCH and 2 as LOCK.
constexpr int32_t kNoSignal = 0;
constexpr int32_t kSearch = 1;
constexpr int32_t kLock = 2;

// Every journal entry, alarm or not, as the event name, a colon and the entry text.
std::vector<std::string> Events(const LinkMonitor& monitor) {
  std::vector<std::string> events;
  for (const JournalEntry& entry : monitor.Journal()) {
    events.push_back(std::string(JournalEventName(entry.event)) + ": " + entry.text);
  }
  return events;
}

TEST(LinkMonitor, JournalsEveryChangeOfTheLockWithHowLongTheStateBeforeLasted) {
  LinkMonitor monitor(0);
  BitsyncStatusData values;
  values.es_no = 14.5;
  values.signal_voltage = 1.25;
  const struct {
    double at;
    int32_t status;
  } readings[] = {{0, kSearch},    {2, kLock},   {10, kLock},
                  {12.5, kSearch}, {15, kLock},  {17, kZorvApiLockBusy},
                  {20, kNoSignal}, {21, kSearch}};
  // Values are polled at the same moment as each status, so every lock event reports them as read
  // 0.0 s before.
  for (const auto& reading : readings) {
    monitor.OnPolledValues(At(reading.at), values, false);
    monitor.OnLockStatus(At(reading.at), reading.status);
  }
  // The first reading at 0 opens SEARCH without an entry. The busy code at 17 is no change of
  // state, so the loss at 20 counts LOCK from 15, 5.0 s. A move between two unlocked states is a
  // plain LOCK STATE entry without values.
  EXPECT_EQ(Events(monitor),
            (std::vector<std::string>{"LOCK ACQUIRED: LOCK after SEARCH for 2.0 s; Es/No 14.5 dB, "
                                      "signal 1.25 V, read 0.0 s before",
                                      "LOCK LOST: SEARCH after LOCK for 10.5 s; Es/No 14.5 dB, "
                                      "signal 1.25 V, read 0.0 s before",
                                      "LOCK ACQUIRED: LOCK after SEARCH for 2.5 s; Es/No 14.5 dB, "
                                      "signal 1.25 V, read 0.0 s before",
                                      "LOCK LOST: NOCLK_NOSIG after LOCK for 5.0 s; Es/No 14.5 dB, "
                                      "signal 1.25 V, read 0.0 s before",
                                      "LOCK STATE: SEARCH after NOCLK_NOSIG for 1.0 s"}));
  // Two losses, at 12.5 and at 20; the SEARCH from 0 to 2 came before any lock and is none. The
  // longest is the SEARCH from 12.5 to 15, 2.5 s.
  EXPECT_EQ(monitor.LockLosses(), 2u);
  EXPECT_DOUBLE_EQ(monitor.LongestLoss_s(), 2.5);
  // Locked time is 2 to 12.5 plus 15 to 20, 10.5 + 5 = 15.5, with the busy reading at 17 counted
  // as still locked. Monitored time runs from the first reading at 0 to the last at 21.
  EXPECT_DOUBLE_EQ(monitor.LockedSeconds(), 15.5);
  EXPECT_DOUBLE_EQ(monitor.MonitoredSeconds(), 21.0);
  // The first entry is dated at the lock at 2, not at the first reading at 0.
  EXPECT_EQ(monitor.Journal().front().utc_ms, kStartUtcMs + 2000);
}

// The slow values come round every few seconds: a lock event says how old the values it gives
// are, and entries made on simulated data say so.
TEST(LinkMonitor, LockEventsDateTheirValuesAndSimulatedEntriesAreMarked) {
  const struct {
    const char* name;
    bool simulated;
    double values_at;
    const char* event;
  } cases[] = {
      {"values older than the event", false, 0.0,
       "LOCK LOST: SEARCH after LOCK for 3.0 s; Es/No 9.0 dB, signal 0.50 V, read 3.0 s before"},
      {"simulated", true, 2.5,
       "LOCK LOST: SIMULATED SEARCH after LOCK for 3.0 s; Es/No 9.0 dB, signal 0.50 V, read 0.5 s "
       "before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkMonitor monitor(0);
    // A simulated monitor puts SIMULATED before the new state in the entry text.
    monitor.SetSimulated(c.simulated);
    BitsyncStatusData values;
    values.es_no = 9.0;
    values.signal_voltage = 0.5;
    monitor.OnLockStatus(At(0), kLock);
    // The loss at 3 reports the values read here along with their age: 3 - 0 = 3.0 s, or 3 - 2.5 =
    // 0.5 s.
    monitor.OnPolledValues(At(c.values_at), values, false);
    monitor.OnLockStatus(At(3), kSearch);
    EXPECT_EQ(Events(monitor), std::vector<std::string>{c.event});
  }
}

TEST(LinkMonitor, JournalsIrigStatusChangesJumpsAndBackwardsTime) {
  LinkMonitor monitor(1);
  const double irig_start = 344 * 86400.0 + 12 * 3600.0 + 0.25;  // 0.25 s ahead of the PC
  const struct {
    double at;
    double irig_offset;  // from the PC time of year at that moment
    int32_t status;
  } readings[] = {
      {0.0, 0.25, 1},  {0.2, 0.25, 1},  {1.0, 0.25, 1},  // advancing with the PC
      {2.0, 0.252, 1},                                   // 2 ms in a second: still sane
      {3.0, 0.30, 3},                                    // flywheel, and 48 ms off
      {4.0, 0.30, 3},  {5.0, -1.70, 3},                  // 2 s back
      {6.0, -1.70, 1},
  };
  for (const auto& reading : readings) {
    // The IRIG time is the PC time of year at that moment (irig_start - 0.25 + at) plus the
    // offset, so only changes in the offset between readings can show as a jump.
    monitor.OnIrig(At(reading.at), irig_start - 0.25 + reading.at + reading.irig_offset,
                   reading.status);
  }
  const std::vector<std::string> events = Events(monitor);
  // Four entries: the 2 ms change at 2 and the unchanged flywheel reading at 4 make none.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], "IRIG STATUS: IRIG status OK -> FLYWHEEL");
  // The offset goes from 0.252 to 0.30 between 2 and 3, so IRIG moves 1.048 s in 1 s; the status
  // change in the same reading is journaled as well.
  EXPECT_EQ(events[1].rfind("IRIG JUMP: IRIG time moved 1.048 s in 1.000 s of PC time", 0), 0u)
      << events[1];
  // From 4 to 5 the offset falls by 2 s while the PC gains 1, so IRIG moves -1.000 s, a backwards
  // step journaled with its own wording.
  EXPECT_EQ(events[2].rfind("IRIG JUMP: IRIG time went back -1.000 s in 1.000 s", 0), 0u)
      << events[2];
  EXPECT_EQ(events[3], "IRIG STATUS: IRIG status FLYWHEEL -> OK");
  EXPECT_EQ(monitor.IrigJumps(), 2u);
  // Flywheel time runs from the change to FLYWHEEL at 3 to the return to OK at 6, 3.0 s.
  EXPECT_DOUBLE_EQ(monitor.FlywheelSeconds(), 3.0);
  ASSERT_TRUE(monitor.Latest().irig_offset_s);
  // After the jump the latest offset is the last reading's -1.70 s.
  EXPECT_NEAR(*monitor.Latest().irig_offset_s, -1.70, 1e-6);
}

TEST(LinkMonitor, DriftIsTheOffsetsChangeOverTheLastMinute) {
  LinkMonitor monitor(0);
  for (int second = 0; second <= 120; ++second) {
    // The IRIG clock runs 1 ms a minute fast.
    monitor.OnIrig(At(second), kStartTimeOfYear + second * (1 + 0.001 / 60), 2);
    if (second == 30) {
      EXPECT_FALSE(monitor.IrigDrift_s_per_min()) << "less than a minute yet";
    }
  }
  ASSERT_TRUE(monitor.IrigDrift_s_per_min());
  // The drift is the offset's change over the last 60 s: 0.001 s per minute.
  EXPECT_NEAR(*monitor.IrigDrift_s_per_min(), 0.001, 1e-7);
  // A change of 1/60 ms a second never counts as a jump.
  EXPECT_EQ(monitor.IrigJumps(), 0u);
}

TEST(LinkMonitor, SetupsTestsAndRefusalsAreJournaled) {
  LinkMonitor monitor(0);
  BitsyncSetup setup = kDefaultBitsyncSetup;
  // The first setup is journaled as its bit rate and input code; later ones as the changed fields,
  // old -> new.
  monitor.OnSetupLoaded(At(0), setup);
  setup.BitRate = 2048000;
  setup.InputCode = 3;
  setup.LoopBandwidth = 4;
  setup.Model = 4;
  monitor.OnSetupLoaded(At(1), setup);
  monitor.OnSetupLoaded(At(1.5), setup);  // the same again: nothing new to journal
  BitsyncStatusData values;
  values.bit_count = 1000000;
  values.error_count = 1000;
  values.bit_error_rate = 1e-3;
  // A reading with the test flag on journals the start; the next one with it off journals the
  // stop, with the bit and error counts and the BER from the values read.
  monitor.OnPolledValues(At(2), values, true);
  monitor.TakeSample(At(2));
  monitor.OnPolledValues(At(3), values, false);
  monitor.OnChangeRefused(At(4), "The card did not take the bitsync setup.");
  monitor.OnIrigSetupLoaded(At(5), kDefaultIrigSetup);
  // A second identical IRIG setup writes nothing, just as with the bitsync setup.
  monitor.OnIrigSetupLoaded(At(6), kDefaultIrigSetup);
  EXPECT_EQ(Events(monitor),
            (std::vector<std::string>{
                "SETUP LOADED: bitsync: 1024000 bit/s, NRZL",
                "SETUP LOADED: bitsync: BitRate 1024000 -> 2048000, InputCode NRZL -> BIOL, "
                "LoopBandwidth 0.5 -> 0.1, Model KELT_20 -> KELTV2_20",
                "BER TEST STARTED: bit error test on",
                "BER TEST STOPPED: bits 1000000, errors 1000, BER 1.0000e-03",
                "CHANGE REFUSED: The card did not take the bitsync setup.",
                "SETUP LOADED: IRIG: IRIG B, internal, flywheel on"}));
  // JournalSince(3) skips the first 3 of the 6 entries written, which leaves 3.
  EXPECT_EQ(monitor.JournalSince(3).size(), 3u);
  // Starting from JournalWritten, the count so far, leaves nothing.
  EXPECT_EQ(monitor.JournalSince(monitor.JournalWritten()).size(), 0u);
}

TEST(LinkMonitor, HistoryKeepsTheLatestSamplesAndSummarizesAWindow) {
  // The second argument caps the history at 5 samples; older samples are dropped from the front.
  LinkMonitor monitor(0, 5);
  BitsyncStatusData values;
  for (int second = 0; second < 8; ++second) {
    values.es_no = 10.0 + second;
    monitor.OnPolledValues(At(second), values, false);
    monitor.TakeSample(At(second));
  }
  ASSERT_EQ(monitor.History().size(), 5u);
  // Of eight samples at 0 to 7 with Es/No 10 to 17, the five kept are 13 to 17.
  EXPECT_EQ(monitor.History().front().es_no_db, 13.0);
  EXPECT_EQ(monitor.History().back().utc_ms, kStartUtcMs + 7000);
  // A start of 0 takes every kept sample: the mean is (13 + 14 + 15 + 16 + 17) / 5 = 15.
  const ValueSummary all = monitor.Summarize(&LinkSample::es_no_db, 0);
  EXPECT_EQ(all.samples, 5u);
  EXPECT_EQ(all.minimum, 13.0);
  EXPECT_EQ(all.maximum, 17.0);
  EXPECT_EQ(all.mean, 15.0);
  // From kStartUtcMs + 6000 only the samples at 6 and 7 count, mean 16.5, so a sample at the start
  // time is included.
  const ValueSummary last_two = monitor.Summarize(&LinkSample::es_no_db, kStartUtcMs + 6000);
  EXPECT_EQ(last_two.samples, 2u);
  EXPECT_EQ(last_two.mean, 16.5);
  // A window that starts after the last sample holds no samples.
  EXPECT_EQ(monitor.Summarize(&LinkSample::es_no_db, kStartUtcMs + 9000).samples, 0u);
}

// The sample lines back into a map by "name{labels}"; metadata lines are left out.
std::map<std::string, double> Samples(const std::string& text) {
  std::map<std::string, double> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The value follows the last space, so label values that contain spaces stay part of the key.
    const size_t space = line.rfind(' ');
    values[line.substr(0, space)] = std::stod(line.substr(space + 1));
  }
  return values;
}

std::string Text(const LinkMonitor& monitor,
                 MetricsFormat format = MetricsFormat::kPrometheusText) {
  return MetricsText({{&monitor, {}}}, format);
}

// Whether a family has a sample for card 1.
bool Served(const std::string& text, const std::string& name) {
  // The leading newline and the card label match only a sample line of card 1, never a HELP or
  // TYPE line.
  return text.find("\n" + name + "{card=\"1\"") != std::string::npos;
}

TEST(LinkMetrics, EachCardsLatestValuesAreServed) {
  LinkMonitor first(0);
  LinkMonitor second(1);
  BitsyncStatusData values;
  values.es_no = 12.25;
  values.bit_error_rate = 2.5e-4;
  // Card 1 has the BER test on, is locked from 0 and searching from 3, and its IRIG is 0.125 s
  // ahead in FLYWHEEL.
  first.OnPolledValues(At(0), values, true);
  first.OnLockStatus(At(0), kLock);
  first.OnLockStatus(At(3), kSearch);
  first.OnIrig(At(3), kStartTimeOfYear + 3 + 0.125, 3);
  second.OnLockStatus(At(0), kLock);
  second.OnLockStatus(At(1), kZorvApiLockBusy);  // not read: still locked as far as we know
  const auto samples =
      Samples(MetricsText({{&first, {}}, {&second, {}}}, MetricsFormat::kPrometheusText));
  // A state family serves one sample per state, 1 for the current state; card 2 is still served as
  // LOCK after the busy reading.
  const std::map<std::string, double> expected = {
      {R"(zorv_lock_state{card="1",state="SEARCH"})", 1},
      {R"(zorv_lock_state{card="1",state="LOCK"})", 0},
      {R"(zorv_lock_state{card="2",state="LOCK"})", 1},
      {R"(zorv_lock_state{card="2",state="NOCLK_NOSIG"})", 0},
      {R"(zorv_locked{card="1"})", 0},
      {R"(zorv_locked{card="2"})", 1},
      {R"(zorv_es_no_decibels{card="1"})", 12.25},
      {R"(zorv_bit_error_ratio{card="1"})", 2.5e-4},
      {R"(zorv_ber_test_running{card="1"})", 1},
      {R"(zorv_lock_losses_total{card="1"})", 1},
      {R"(zorv_lock_losses_total{card="2"})", 0},
      {R"(zorv_irig_offset_seconds{card="1"})", 0.125},
      {R"(zorv_irig_status{card="1",state="FLYWHEEL"})", 1},
      {R"(zorv_irig_status{card="1",state="ERROR"})", 0},
      {R"(zorv_locked_seconds_total{card="1"})", 3},
      {R"(zorv_monitored_seconds_total{card="1"})", 3},
  };
  // Only the listed keys are checked; other samples may also be served.
  for (const auto& [key, value] : expected) {
    ASSERT_TRUE(samples.count(key)) << key;
    EXPECT_NEAR(samples.at(key), value, 1e-6) << key;
  }
  // A state set names one state a card is in, and no state twice (the busy code also reads
  // "LOCK" but is never a state).
  for (const char* card : {"1", "2"}) {
    for (const std::string family : {"zorv_lock_state", "zorv_irig_status"}) {
      double ones = 0;
      int states = 0;
      for (const auto& [key, value] : samples) {
        if (key.rfind(family + "{card=\"" + card + "\"", 0) != 0) continue;
        ones += value;
        ++states;
      }
      if (states == 0) continue;  // card 2's IRIG was not read
      EXPECT_EQ(ones, 1) << family << " card " << card;
      // Five lock states and six IRIG states are served for each card, whichever is current.
      EXPECT_EQ(states, family == "zorv_lock_state" ? 5 : 6) << family;
    }
  }
}

TEST(LinkMetrics, AValueNotReadOrMeaninglessNowIsAbsent) {
  const std::vector<std::string> polled = {"zorv_es_no_decibels", "zorv_signal_volts",
                                           "zorv_offset_frequency_hertz", "zorv_ber_test_running"};
  const struct Case {
    const char* what;
    void (*feed)(LinkMonitor&);
    std::vector<std::string> absent;
    std::vector<std::string> served;
  } cases[] = {
      {"nothing read yet",
       [](LinkMonitor&) {},
       {"zorv_locked", "zorv_lock_state", "zorv_es_no_decibels", "zorv_bit_error_ratio",
        "zorv_irig_status", "zorv_irig_offset_seconds", "zorv_irig_drift_ratio",
        "zorv_ber_test_running"},
       {"zorv_card_info", "zorv_lock_losses_total", "zorv_irig_jumps_total"}},
      {"a module that gives no slow values",
       [](LinkMonitor& m) {
         // Lock and IRIG are read but no polled values, so the polled families and the BER stay
         // absent.
         m.OnLockStatus(At(0), kSearch);
         m.OnIrig(At(0), kStartTimeOfYear, 1);
       },
       {"zorv_es_no_decibels", "zorv_signal_volts", "zorv_offset_frequency_hertz",
        "zorv_bit_error_ratio"},
       {"zorv_locked", "zorv_irig_offset_seconds"}},
      {"no bit error test running",
       [](LinkMonitor& m) { m.OnPolledValues(At(0), BitsyncStatusData{}, false); },
       {"zorv_bit_error_ratio"},
       {"zorv_es_no_decibels", "zorv_ber_test_running"}},
      {"IRIG in ERROR, giving no time",
       [](LinkMonitor& m) {
         m.OnIrig(At(0), kStartTimeOfYear, 1);
         // An ERROR reading with IRIG time 0 keeps the status but drops the offset.
         m.OnIrig(At(1), 0, 4);
       },
       {"zorv_irig_offset_seconds"},
       {"zorv_irig_status"}},
      {"the bit synchronizer no longer exists",
       [](LinkMonitor& m) {
         // Once the bit synchronizer is reported as missing, the values read before are no longer
         // served, while zorv_locked still is.
         m.OnPolledValues(At(0), BitsyncStatusData{}, true);
         m.OnLockStatus(At(1), kZorvApiLockDoesNotExist);
       },
       {"zorv_es_no_decibels", "zorv_bit_error_ratio", "zorv_ber_test_running"},
       {"zorv_locked"}},
      {"a card that stopped answering 31 s ago",
       [](LinkMonitor& m) {
         m.OnLockStatus(At(0), kLock);
         m.OnPolledValues(At(0), BitsyncStatusData{}, false);
         m.OnIrig(At(0), kStartTimeOfYear, 1);
         // 31 s after the last readings, every read value is absent while the running total is
         // still served.
         m.TakeSample(At(31));
       },
       {"zorv_locked", "zorv_lock_state", "zorv_es_no_decibels", "zorv_irig_status",
        "zorv_irig_offset_seconds"},
       {"zorv_locked_seconds_total"}},
      {"read 29 s ago: still current",
       [](LinkMonitor& m) {
         m.OnLockStatus(At(0), kLock);
         m.OnPolledValues(At(0), BitsyncStatusData{}, false);
         // At 29 s the same values are still served, so the age limit lies between 29 and 31 s.
         m.TakeSample(At(29));
       },
       {},
       {"zorv_locked", "zorv_es_no_decibels"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinkMonitor monitor(0);
    c.feed(monitor);
    // Both formats must agree on which families are absent and which are served.
    for (const MetricsFormat format :
         {MetricsFormat::kPrometheusText, MetricsFormat::kOpenMetrics}) {
      const std::string text = Text(monitor, format);
      for (const std::string& name : c.absent) EXPECT_FALSE(Served(text, name)) << name << text;
      for (const std::string& name : c.served) EXPECT_TRUE(Served(text, name)) << name << text;
    }
    // The pass record leaves the same fields empty.
    if (std::string(c.what) == "nothing read yet") {
      EXPECT_FALSE(monitor.Latest().es_no_db || monitor.Latest().lock_status);
    }
  }
}

TEST(LinkMetrics, TheTwoFormatsFollowTheirOwnRules) {
  LinkMonitor monitor(0);
  monitor.OnLockStatus(At(0), kLock);
  monitor.OnPolledValues(At(0), BitsyncStatusData{}, true);
  monitor.OnIrig(At(0), kStartTimeOfYear, 1);
  // The text format 0.0.4: a family is named as its samples, gauge and counter only, no units,
  // no end marker.
  const std::string text = Text(monitor, MetricsFormat::kPrometheusText);
  std::istringstream lines(text);
  std::string line;
  std::string family;
  int families = 0;
  while (std::getline(lines, line)) {
    // Each TYPE line gives the current family's name and type, and every sample line after it must
    // start with that name.
    if (line.rfind("# TYPE ", 0) == 0) {
      ++families;
      family = line.substr(7, line.find(' ', 7) - 7);
      const std::string type = line.substr(line.rfind(' ') + 1);
      EXPECT_TRUE(type == "gauge" || type == "counter") << line;
      // A type is counter exactly when the name ends in _total; the size check stops a name that
      // is only "_total" from passing.
      EXPECT_EQ(type == "counter", family.size() > 6 && family.ends_with("_total")) << line;
    } else if (line.rfind("# HELP ", 0) != 0) {
      // The sample name is taken up to the first brace, so every sample here must carry labels.
      EXPECT_EQ(line.substr(0, line.find('{')), family) << line;
    }
  }
  // 17 families are served for this monitor; adding a family changes this count.
  EXPECT_EQ(families, 17);
  EXPECT_EQ(text.find("# UNIT"), std::string::npos);
  EXPECT_EQ(text.find("# EOF"), std::string::npos);

  // OpenMetrics: counters and infos named without their suffix, units that end the name, and
  // the end marker.
  const std::string open_metrics = Text(monitor, MetricsFormat::kOpenMetrics);
  EXPECT_TRUE(open_metrics.ends_with("\n# EOF\n"));
  // In OpenMetrics the counter family is declared without _total while its samples keep it, and
  // the card identity is an info family sampled as zorv_card_info.
  for (const char* expected :
       {"\n# TYPE zorv_lock_losses counter\n", "\nzorv_lock_losses_total{card=\"1\"} 0\n",
        "# TYPE zorv_card info\n", "\nzorv_card_info{card=\"1\",",
        "\n# UNIT zorv_signal_volts volts\n", "\n# UNIT zorv_es_no_decibels decibels\n",
        "\n# UNIT zorv_offset_frequency_hertz hertz\n", "\n# UNIT zorv_bit_error_ratio ratio\n",
        "\n# UNIT zorv_locked_seconds seconds\n", "\n# TYPE zorv_locked_seconds counter\n"}) {
    EXPECT_NE(open_metrics.find(expected), std::string::npos) << expected;
  }
  std::istringstream units(open_metrics);
  while (std::getline(units, line)) {
    if (line.rfind("# UNIT ", 0) != 0) continue;
    const std::string name = line.substr(7, line.find(' ', 7) - 7);
    // Each UNIT line's unit must be the last part of its family name, after an underscore.
    EXPECT_TRUE(name.ends_with("_" + line.substr(line.rfind(' ') + 1))) << line;
  }
}

TEST(LinkMetrics, TheCardsIdentityIsAnInfoMetric) {
  LinkMonitor monitor(2);
  // An empty model or firmware leaves its label out, and quotes inside a value are escaped with a
  // backslash.
  const struct {
    CardIdentity identity;
    const char* sample;
  } cases[] = {
      {{true, false, "KELT_20", "0A4E : 146"},
       R"(zorv_card_info{card="3",emulated="true",simulated="false",model="KELT_20",firmware="0A4E : 146"} 1)"},
      {{false, true, "", ""}, R"(zorv_card_info{card="3",emulated="false",simulated="true"} 1)"},
      {{false, false, "A \"B\"", ""},
       R"(zorv_card_info{card="3",emulated="false",simulated="false",model="A \"B\""} 1)"},
  };
  for (const auto& c : cases) {
    for (const MetricsFormat format :
         {MetricsFormat::kPrometheusText, MetricsFormat::kOpenMetrics}) {
      // The sample must be a whole line, between two newlines, in both formats.
      EXPECT_NE(
          MetricsText({{&monitor, c.identity}}, format).find("\n" + std::string(c.sample) + "\n"),
          std::string::npos)
          << c.sample;
    }
  }
}

TEST(LinkMetrics, OpenMetricsOnlyWhenTheScraperAsksForIt) {
  constexpr auto kText = MetricsFormat::kPrometheusText;
  constexpr auto kOpen = MetricsFormat::kOpenMetrics;
  // The cases cover an empty header, wildcards, media types in any case and q weights. Text wins
  // whenever it is weighted above OpenMetrics, and it is the fallback when q is 0 or cannot be
  // read.
  const std::pair<const char*, MetricsFormat> cases[] = {
      {"", kText},
      {"*/*", kText},
      {"text/plain; version=0.0.4", kText},
      // Prometheus 2.42's own.
      {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;"
       "q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
       kOpen},
      {"application/openmetrics-text", kOpen},
      {"APPLICATION/OpenMetrics-Text; version=1.0.0", kOpen},
      {"application/openmetrics-text;q=0.2, text/plain;q=0.5", kText},
      {"text/plain;q=0.5, application/openmetrics-text; version=1.0.0; q=0.7", kOpen},
      {"application/openmetrics-text;q=0", kText},
      {"application/openmetrics-text;q=nonsense", kText},
      {"application/json", kText},
  };
  for (const auto& [accept, format] : cases) {
    EXPECT_EQ(NegotiateMetricsFormat(accept), format) << accept;
  }
  EXPECT_STREQ(MetricsContentType(kText), "text/plain; version=0.0.4; charset=utf-8");
  // Each format is served with its own content type, both in UTF-8.
  EXPECT_STREQ(MetricsContentType(kOpen),
               "application/openmetrics-text; version=1.0.0; charset=utf-8");
}

TEST(LinkMonitor, AnIrigReaderThatDecodesNothingNeverJumps) {
  LinkMonitor monitor(0);
  double second = 0;
  const auto read = [&](double irig_offset, int32_t status, double seconds) {
    // Each reading advances the shared second by one, for the given number of seconds, so
    // successive calls continue the same timeline.
    for (const double end = second + seconds; second < end; second += 1) {
      // ERROR readings pass IRIG time 0, as the library gives no time then; the others pass PC
      // time plus the offset.
      monitor.OnIrig(At(second), status == 4 ? 0 : kStartTimeOfYear + second + irig_offset, status);
    }
  };
  read(0.0, 1, 10);
  read(0.0, 4, 400);  // ERROR for 400 s: the library gives no time
  // ERROR readings with time 0 are no decoded times, so they neither jump nor set an offset.
  EXPECT_EQ(monitor.IrigJumps(), 0u);
  EXPECT_EQ(Events(monitor), (std::vector<std::string>{"IRIG STATUS: IRIG status OK -> ERROR"}));
  EXPECT_FALSE(monitor.Latest().irig_offset_s);
  // The jump check compares with the last decoded reading, at 9, not with the zero times in
  // between.
  read(0.0, 1, 5);  // back at the time it should have: no jump
  EXPECT_EQ(monitor.IrigJumps(), 0u);
  read(0.0, 4, 3);
  read(5.0, 1, 3);  // back 5 s off: one jump, against the last decoded reading
  EXPECT_EQ(monitor.IrigJumps(), 1u);
  const std::vector<std::string> events = Events(monitor);
  ASSERT_EQ(events.size(), 5u);
  // The last decoded reading is at 414 and the first with the 5 s offset at 418: 4 s of PC time
  // and 414 to 423, 9 s, of IRIG time.
  EXPECT_EQ(events[4].rfind("IRIG JUMP: IRIG time moved 9.000 s in 4.000 s", 0), 0u) << events[4];
  // A drift needs a minute of decoded readings again.
  EXPECT_FALSE(monitor.IrigDrift_s_per_min());
}

class PassRecorderTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_.Path(name); }
  // Files go in a scratch folder named for this suite; Path gives a file inside it.
  zorv_test::ScratchFolder folder_{"zorv_pass_record"};
};

TEST_F(PassRecorderTest, EachRecordingMakesNewFilesWrittenRowByRow) {
  LinkMonitor monitor(1);
  BitsyncStatusData values;
  values.es_no = 15.5;
  values.signal_voltage = 1.375;
  monitor.OnPolledValues(At(0), values, false);
  monitor.OnLockStatus(At(0), kLock);
  monitor.OnIrig(At(0), kStartTimeOfYear + 0.5, 1);
  monitor.OnChangeRefused(At(0.5), "The card did not take the IRIG setup, \"busy\"");
  // TakeSample at 1 adds the history row that the recorder writes below.
  monitor.TakeSample(At(1));

#ifdef ZORV_TEST_LOCALES
  // Points the C library at the locales built for the tests, so the decimal-comma locale can be
  // found.
  platform::SetEnvironmentVariable("LOCPATH", ZORV_TEST_LOCALES);
#endif
  // The numeric locale is saved for restoring; if the German locale is present, the C library
  // would use a decimal comma, which the expected rows must not show.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;

  PassRecorder first;
  std::string error;
  ASSERT_TRUE(first.Start(Path("pass.csv"), Path("pass-journal.csv"), error)) << error;
  // The first argument is the card index; the row shows it plus one.
  first.WriteSample(1, monitor.History().back());
  first.WriteJournal(1, monitor.Journal().back());
  // Flushed: another reader sees the rows while the recording goes on.
  const std::string samples = zorv_test::ScratchFolder::ReadText(Path("pass.csv"));
  const std::string journal = zorv_test::ScratchFolder::ReadText(Path("pass-journal.csv"));
  // The locale is restored as soon as the files have been read, before the checks.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(samples,
            "utc,irig_time,card,lock_state,lock,es_no_db,signal_v,offset_hz,bit_count,"
            "error_count,ber,irig_status,irig_offset_s\r\n"
            "2026-12-10T12:00:01.000Z,344:12:00:00.500,2,2,LOCK,15.50,1.375,0.0,0,,,1,0.500000\r\n")
      << (comma ? "with a decimal-comma locale" : "");
  // Rows end in CRLF, and text that holds a comma or quotes is quoted with its quotes doubled.
  EXPECT_EQ(journal,
            "utc,irig_time,card,event,text\r\n"
            "2026-12-10T12:00:00.500Z,344:12:00:00.500,2,CHANGE REFUSED,"
            "\"The card did not take the IRIG setup, \"\"busy\"\"\"\r\n");

  // A value not read is an empty field, never 0: here the IRIG time of an event that came
  // before any.
  LinkMonitor fresh(0);
  fresh.TakeSample(At(2));
  first.WriteSample(0, fresh.History().back());
  EXPECT_TRUE(zorv_test::ScratchFolder::ReadText(Path("pass.csv"))
                  .ends_with("\r\n2026-12-10T12:00:02.000Z,,1,,,,,,,,,,\r\n"));
  fresh.OnChangeRefused(At(2.5), "busy");
  first.WriteJournal(0, fresh.Journal().back());
  EXPECT_TRUE(zorv_test::ScratchFolder::ReadText(Path("pass-journal.csv"))
                  .ends_with("\r\n2026-12-10T12:00:02.500Z,,1,CHANGE REFUSED,busy\r\n"));

  // Starting again on the same names picks new files, with -2 before the extension, rather than
  // writing over the first ones.
  PassRecorder second;
  ASSERT_TRUE(second.Start(Path("pass.csv"), Path("pass-journal.csv"), error)) << error;
  EXPECT_EQ(second.SamplesPath(), Path("pass-2.csv"));
  EXPECT_EQ(second.JournalPath(), Path("pass-journal-2.csv"));
  // A folder that does not exist makes Start fail, leaves the recorder not recording and names the
  // path in the error.
  EXPECT_FALSE(second.Start(Path("no/such/folder/pass.csv"), Path("j.csv"), error));
  EXPECT_FALSE(second.Recording());
  EXPECT_NE(error.find("no/such/folder/pass.csv"), std::string::npos);
}

}  // namespace
