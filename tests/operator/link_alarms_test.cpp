/*
 * Tests the alarms of LinkMonitor. Each case sets AlarmSettings through SetAlarmSettings and feeds
 * timed lock, polled-value and IRIG readings through the monitor's On callbacks. It then compares
 * the journal entries that carry an alarm name with expected text, timed in seconds from the
 * start. The later tests check four more things: values that expire leave alarms as they are,
 * acknowledging marks an alarm without ending it, new settings end or retime alarms, and the
 * metrics serve one gauge sample for each alarm that is set. Every test builds its own monitor, so
 * no alarm state is carried from one test to another.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "operator/LinkMonitor.h"
#include "tests/operator/MonitorTimes.h"

namespace {

// Lock status codes as passed to OnLockStatus; the expected journal texts show 1 as SEARCH, and 2
// is the state that ends lock_lost.
constexpr int32_t kSearch = 1;
constexpr int32_t kLock = 2;
// IRIG reader status codes for OnIrig; the expected texts show 3 as FLYWHEEL and 4 as ERROR, the
// status that raises irig_not_decoding while the code is external.
constexpr int32_t kIrigLocked = 1;
constexpr int32_t kIrigFlywheel = 3;
constexpr int32_t kIrigError = 4;

// The alarms' journal entries, with when they came (seconds from the start).
std::vector<std::string> AlarmEntries(const LinkMonitor& monitor) {
  std::vector<std::string> entries;
  for (const JournalEntry& entry : monitor.Journal()) {
    // Entries without an alarm name, such as plain lock events, are dropped, so each case compares
    // alarm lines only.
    if (entry.alarm.empty()) continue;
    // The time is the entry's offset from kStartUtcMs divided by 1000, so an entry 15000 ms after
    // the start prints as 15.
    entries.push_back(std::to_string((entry.utc_ms - kStartUtcMs) / 1000) + " " +
                      JournalEventName(entry.event) + " [" + entry.alarm + "] " + entry.text);
  }
  return entries;
}

// The signal voltage is fixed and ber defaults to 0, so the cases that test only Es/No carry no
// bit error rate to trip ber_high.
BitsyncStatusData Values(double es_no, double ber = 0) {
  BitsyncStatusData values;
  values.es_no = es_no;
  values.signal_voltage = 1.0;
  values.bit_error_rate = ber;
  return values;
}

// An IRIG reading `offset_s` ahead of the PC clock.
void Irig(LinkMonitor& monitor, double at, int32_t status, double offset_s = 0) {
  // The IRIG time of year is kStartTimeOfYear plus the same seconds as the PC time At(at), plus
  // offset_s; an offset of 0.012 puts the reading 12 ms ahead, as the irig_offset case expects.
  monitor.OnIrig(At(at), kStartTimeOfYear + at + offset_s, status);
}

// Copies the default IRIG setup and changes only its source, so a case can switch between an
// external and an internal code with everything else the same.
IrigSetup ExternalIrig(bool external) {
  IrigSetup setup = kDefaultIrigSetup;
  setup.SourceExternal = external ? 1 : 0;
  return setup;
}

// Each alarm raised after its condition held for its time, ended when the condition ended;
// the other alarms set meanwhile stay quiet.
TEST(LinkAlarms, EachAlarmIsRaisedWhenItsConditionHeldForItsTimeAndEndsWithIt) {
  // Each case pairs an edit of the settings with a feed of timed readings and the alarm entries
  // expected from them, in journal order.
  struct Case {
    const char* name;
    std::function<void(AlarmSettings&)> set;
    std::function<void(LinkMonitor&)> feed;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"lock not held for 10 s",
       [](AlarmSettings& s) { s.lock_lost = true; },
       [](LinkMonitor& m) {
         // Locked at 0 and searching from 1, so the 10 s that the text reports without any time
         // being set are reached at 11.
         m.OnLockStatus(At(0), kLock);
         m.OnLockStatus(At(1), kSearch);
         m.OnLockStatus(At(10), kSearch);  // 9 s: not yet
         m.OnLockStatus(At(11), kSearch);
         m.OnLockStatus(At(12), kSearch);  // raised once only
         m.OnLockStatus(At(15), kLock);
       },
       {"11 ALARM RAISED [lock_lost] LOCK LOST: not locked (SEARCH) for 10.0 s",
        "15 ALARM ENDED [lock_lost] LOCK LOST after 4.0 s"}},
      {"a short loss is no alarm",
       [](AlarmSettings& s) { s.lock_lost = true; },
       [](LinkMonitor& m) {
         // Two losses of 9 s each: the lock at 9 comes before the 10 s are up, and a new loss at
         // 10 starts counting again, so nothing is raised.
         m.OnLockStatus(At(0), kSearch);
         m.OnLockStatus(At(9), kLock);
         m.OnLockStatus(At(10), kSearch);
         m.OnLockStatus(At(19), kLock);
       },
       {}},
      {"Es/No below 8 dB for 30 s, the time starting again when it rose",
       [](AlarmSettings& s) {
         s.es_no_low = true;
         s.es_no_below_db = 8;
         s.es_no_low_s = 30;
       },
       [](LinkMonitor& m) {
         m.OnLockStatus(At(0), kLock);
         m.OnPolledValues(At(0), Values(7), false);
         // 8.5 dB is not below 8, so the low spell that began at 0 ends here; the next starts at
         // 30, and its 30 s run out at 60.
         m.OnPolledValues(At(29), Values(8.5), false);
         m.OnPolledValues(At(30), Values(7.5), false);
         m.OnPolledValues(At(59), Values(6), false);
         m.OnPolledValues(At(60), Values(6), false);
         m.OnPolledValues(At(70), Values(12), false);
       },
       {"60 ALARM RAISED [es_no_low] ES/NO LOW: Es/No 6.0 dB below 8.0 dB for 30.0 s",
        "70 ALARM ENDED [es_no_low] ES/NO LOW after 10.0 s"}},
      // The card gives 0.0 dB while it searches: the loss is the lock-lost alarm's alone.
      {"a loss of lock with Es/No 0.0 dB is no Es/No alarm",
       [](AlarmSettings& s) {
         s.lock_lost = true;
         s.es_no_low = true;
         // A time of 0 would raise Es/No low on the first low reading, yet only lock_lost is
         // expected, so the 0.0 dB readings taken while searching are not counted as low.
         s.es_no_low_s = 0;
       },
       [](LinkMonitor& m) {
         m.OnLockStatus(At(0), kLock);
         m.OnPolledValues(At(0), Values(12), false);
         m.OnLockStatus(At(5), kSearch);
         // One reading a second from 6 to 40 keeps the card searching; lock_lost is raised at 15,
         // 10 s after the loss at 5.
         for (double at = 6; at <= 40; at += 1) {
           m.OnLockStatus(At(at), kSearch);
           m.OnPolledValues(At(at), Values(0), false);
         }
       },
       {"15 ALARM RAISED [lock_lost] LOCK LOST: not locked (SEARCH) for 10.0 s"}},
      // Ended by the loss rather than left raised under the lock-lost alarm: what is raised is
      // what the operator has to act on, and the Es/No read after relock is a new one.
      {"Es/No low ends with the lock and waits its time again from a reading while locked",
       [](AlarmSettings& s) {
         s.es_no_low = true;
         s.es_no_low_s = 30;
       },
       [](LinkMonitor& m) {
         m.OnLockStatus(At(0), kLock);
         m.OnPolledValues(At(0), Values(6), false);
         m.OnPolledValues(At(30), Values(6), false);
         // Losing the lock at 40 ends the raised Es/No alarm, and the entry gives the lock state
         // as the reason.
         m.OnLockStatus(At(40), kSearch);
         m.OnPolledValues(At(42), Values(0), false);
         m.OnLockStatus(At(50), kLock);  // the Es/No at hand is the searching card's
         // The new low spell starts from this reading at 53, the first one taken while locked
         // again, so its 30 s run out at 83.
         m.OnPolledValues(At(53), Values(6), false);
         m.OnLockStatus(At(82), kLock);
         m.OnPolledValues(At(82), Values(6), false);  // 29 s: not yet
         m.OnPolledValues(At(83), Values(6), false);
       },
       {"30 ALARM RAISED [es_no_low] ES/NO LOW: Es/No 6.0 dB below 8.0 dB for 30.0 s",
        "40 ALARM ENDED [es_no_low] ES/NO LOW after 10.0 s: not locked (SEARCH)",
        "83 ALARM RAISED [es_no_low] ES/NO LOW: Es/No 6.0 dB below 8.0 dB for 30.0 s"}},
      {"a relock does not raise Es/No low on the value read while searching",
       [](AlarmSettings& s) {
         s.es_no_low = true;
         s.es_no_low_s = 0;
       },
       [](LinkMonitor& m) {
         m.OnLockStatus(At(0), kSearch);
         // This 0 dB value is still the latest Es/No when the lock returns at 2, but the relock
         // readings at 2 and 3 raise nothing even with a time of 0.
         m.OnPolledValues(At(1), Values(0), false);
         m.OnLockStatus(At(2), kLock);
         m.OnLockStatus(At(3), kLock);
         m.OnPolledValues(At(4), Values(12), false);
         // Only this 3 dB reading, taken while locked, is below the 8 dB that the text shows as
         // the limit; with a time of 0 it raises at once and the text gives no duration.
         m.OnPolledValues(At(5), Values(3), false);
       },
       {"5 ALARM RAISED [es_no_low] ES/NO LOW: Es/No 3.0 dB below 8.0 dB"}},
      {"BER above 1e-5 while a test runs, over when the test stops",
       [](AlarmSettings& s) { s.ber_high = true; },
       [](LinkMonitor& m) {
         m.OnPolledValues(At(0), Values(12, 0.5), false);  // no test: no rate
         m.OnPolledValues(At(1), Values(12, 1e-6), true);
         // 3e-4 is above 1e-5 and is raised at this reading; the 1e-6 one second before raised
         // nothing.
         m.OnPolledValues(At(2), Values(12, 3e-4), true);
         // Stopping the test leaves no rate to judge, and that ends the alarm after 3 s.
         m.OnPolledValues(At(5), Values(12, 0), false);
       },
       {"2 ALARM RAISED [ber_high] BER HIGH: BER 3.0000e-04 above 1.0000e-05",
        "5 ALARM ENDED [ber_high] BER HIGH after 3.0 s"}},
      {"IRIG not decoding its external code; flywheel still runs from the code",
       [](AlarmSettings& s) { s.irig_not_decoding = true; },
       [](LinkMonitor& m) {
         Irig(m, 0, kIrigError);  // internal: not watched
         // Switching to an external code while the last status was ERROR raises at once, at 1.
         m.OnIrigSetupLoaded(At(1), ExternalIrig(true));
         // FLYWHEEL counts as decoding and ends the alarm, and so does the locked status at 4.
         Irig(m, 2, kIrigFlywheel);
         Irig(m, 3, kIrigError);
         Irig(m, 4, kIrigLocked);
         Irig(m, 5, kIrigError);
         // Going back to an internal code ends the alarm raised at 5.
         m.OnIrigSetupLoaded(At(6), ExternalIrig(false));
       },
       // The reader was in ERROR when the code became external.
       {"1 ALARM RAISED [irig_not_decoding] IRIG NOT DECODING: IRIG status ERROR with an "
        "external code",
        "2 ALARM ENDED [irig_not_decoding] IRIG NOT DECODING after 1.0 s",
        "3 ALARM RAISED [irig_not_decoding] IRIG NOT DECODING: IRIG status ERROR with an "
        "external code",
        "4 ALARM ENDED [irig_not_decoding] IRIG NOT DECODING after 1.0 s",
        "5 ALARM RAISED [irig_not_decoding] IRIG NOT DECODING: IRIG status ERROR with an "
        "external code",
        "6 ALARM ENDED [irig_not_decoding] IRIG NOT DECODING after 1.0 s"}},
      {"IRIG minus PC time beyond 5 ms either way",
       [](AlarmSettings& s) { s.irig_offset = true; },
       [](LinkMonitor& m) {
         // 4 ms is within the 5 ms limit; 12 ms raises, -3 ms ends it, and -6 ms raises again, so
         // the limit applies in both directions.
         Irig(m, 0, kIrigLocked, 0.004);
         Irig(m, 1, kIrigLocked, 0.012);
         Irig(m, 2, kIrigLocked, -0.003);
         Irig(m, 3, kIrigLocked, -0.006);
       },
       {"1 ALARM RAISED [irig_offset] IRIG OFFSET: IRIG minus PC time 12.0 ms, beyond 5.0 ms",
        "2 ALARM ENDED [irig_offset] IRIG OFFSET after 1.0 s",
        "3 ALARM RAISED [irig_offset] IRIG OFFSET: IRIG minus PC time -6.0 ms, beyond 5.0 ms"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh monitor for each case, so no journal entries or running times carry over from the
    // case before.
    LinkMonitor monitor(0);
    AlarmSettings settings;
    c.set(settings);
    monitor.SetAlarmSettings(At(0), settings);
    c.feed(monitor);
    EXPECT_EQ(AlarmEntries(monitor), c.entries);
  }
}

// A card gone silent tells nothing: a raised alarm stays raised, one not raised is not raised.
TEST(LinkAlarms, AValueNotReadNeitherRaisesNorEndsAnAlarm) {
  LinkMonitor monitor(0);
  AlarmSettings settings;
  settings.lock_lost = true;
  settings.es_no_low = true;
  settings.es_no_low_s = 5;
  settings.ber_high = true;
  monitor.SetAlarmSettings(At(0), settings);
  monitor.OnLockStatus(At(0), kLock);
  // BER high at once; Es/No low from 10 on.
  monitor.OnPolledValues(At(10), Values(3, 3e-4), true);
  ASSERT_TRUE(monitor.Alarms().Active(LinkAlarm::kBerHigh));
  // Nothing read for a minute: the values expire.
  for (double at = 11; at <= 70; ++at) monitor.TakeSample(At(at));
  ASSERT_FALSE(monitor.Latest().lock_status);
  ASSERT_FALSE(monitor.Latest().es_no_db);
  EXPECT_TRUE(monitor.Alarms().Active(LinkAlarm::kBerHigh));
  // Es/No was low at 10 with a 5 s time, yet it is never raised, because no later reading
  // confirmed it before the value expired.
  EXPECT_FALSE(monitor.Alarms().Active(LinkAlarm::kEsNoLow));
  EXPECT_EQ(AlarmEntries(monitor),
            std::vector<std::string>{
                "10 ALARM RAISED [ber_high] BER HIGH: BER 3.0000e-04 above 1.0000e-05"});
  // A card without a bit synchronizer has no lock to lose.
  monitor.OnLockStatus(At(71), kSearch);
  // Ten seconds of SEARCH raise lock_lost, the test's baseline before the card reports that it has
  // no lock at all.
  monitor.OnLockStatus(At(81), kSearch);
  ASSERT_TRUE(monitor.Alarms().Active(LinkAlarm::kLockLost));
  // The does-not-exist code ends the raised alarm rather than leaving it raised.
  monitor.OnLockStatus(At(82), kZorvApiLockDoesNotExist);
  EXPECT_FALSE(monitor.Alarms().Active(LinkAlarm::kLockLost));
}

TEST(LinkAlarms, TheOperatorAcknowledgesWhatWasRaisedWithoutEndingIt) {
  LinkMonitor monitor(0);
  AlarmSettings settings;
  settings.lock_lost = true;
  // A time of 0 raises lock_lost on the first SEARCH reading.
  settings.lock_lost_s = 0;
  monitor.SetAlarmSettings(At(0), settings);
  monitor.OnLockStatus(At(1), kSearch);
  const LinkAlarms& alarms = monitor.Alarms();
  EXPECT_TRUE(alarms.Unacknowledged(LinkAlarm::kLockLost));
  EXPECT_EQ(alarms.RaisedCount(), 1u);

  // Acknowledging leaves the alarm active and journals an ACKNOWLEDGED entry marked still raised.
  monitor.AcknowledgeAlarms(At(2));
  EXPECT_TRUE(alarms.Active(LinkAlarm::kLockLost));
  EXPECT_FALSE(alarms.AnyUnacknowledged());
  monitor.AcknowledgeAlarms(At(3));  // nothing left to acknowledge: no entry

  // Ending an alarm that was already acknowledged leaves nothing waiting for the operator.
  monitor.OnLockStatus(At(4), kLock);
  EXPECT_FALSE(alarms.AnyUnacknowledged());
  // Raised and ended before the operator looked: it still waits for the acknowledgement.
  monitor.OnLockStatus(At(5), kSearch);
  monitor.OnLockStatus(At(6), kLock);
  EXPECT_FALSE(alarms.Active(LinkAlarm::kLockLost));
  EXPECT_TRUE(alarms.Unacknowledged(LinkAlarm::kLockLost));
  // RaisedCount counts raisings, not distinct alarms: the same lock_lost raised twice gives 2.
  EXPECT_EQ(alarms.RaisedCount(), 2u);
  // This acknowledgement covers an alarm that has already ended, so its entry says ended.
  monitor.AcknowledgeAlarms(At(7));
  EXPECT_EQ(AlarmEntries(monitor),
            (std::vector<std::string>{"1 ALARM RAISED [lock_lost] LOCK LOST: not locked (SEARCH)",
                                      "2 ALARM ACKNOWLEDGED [lock_lost] LOCK LOST, still raised",
                                      "4 ALARM ENDED [lock_lost] LOCK LOST after 3.0 s",
                                      "5 ALARM RAISED [lock_lost] LOCK LOST: not locked (SEARCH)",
                                      "6 ALARM ENDED [lock_lost] LOCK LOST after 1.0 s",
                                      "7 ALARM ACKNOWLEDGED [lock_lost] LOCK LOST, ended"}));
}

TEST(LinkAlarms, NewSettingsEndWhatIsNoLongerSetAndRestartATimeChanged) {
  LinkMonitor monitor(0);
  AlarmSettings settings;
  settings.ber_high = true;
  settings.es_no_low = true;
  settings.es_no_low_s = 10;
  monitor.SetAlarmSettings(At(0), settings);
  monitor.OnLockStatus(At(0), kLock);
  // Es/No of 2 dB is low from 0 with a 10 s time, and BER 3e-4 with the test running raises at
  // once.
  monitor.OnPolledValues(At(0), Values(2, 3e-4), true);
  ASSERT_TRUE(monitor.Alarms().Active(LinkAlarm::kBerHigh));
  // JournalWritten counts every entry written so far; it shows that applying identical settings
  // again writes nothing.
  const uint64_t entries = monitor.JournalWritten();
  monitor.SetAlarmSettings(At(11), settings);  // the same: nothing
  EXPECT_EQ(monitor.JournalWritten(), entries);

  settings.ber_high = false;
  settings.es_no_low_s = 20;
  // Clearing ber_high ends that alarm as no longer set and drops its unacknowledged mark; changing
  // es_no_low_s restarts the Es/No timing from 12.
  monitor.SetAlarmSettings(At(12), settings);
  EXPECT_FALSE(monitor.Alarms().Active(LinkAlarm::kBerHigh));
  EXPECT_FALSE(monitor.Alarms().Unacknowledged(LinkAlarm::kBerHigh));
  // Es/No low since 0, but its time was changed at 12: raised 20 s after that.
  monitor.OnPolledValues(At(31), Values(2), false);
  EXPECT_FALSE(monitor.Alarms().Active(LinkAlarm::kEsNoLow));
  monitor.OnPolledValues(At(32), Values(2), false);
  EXPECT_TRUE(monitor.Alarms().Active(LinkAlarm::kEsNoLow));
  EXPECT_EQ(AlarmEntries(monitor),
            (std::vector<std::string>{
                "0 ALARM RAISED [ber_high] BER HIGH: BER 3.0000e-04 above 1.0000e-05",
                "12 ALARM ENDED [ber_high] BER HIGH after 12.0 s: no longer set",
                "32 ALARM RAISED [es_no_low] ES/NO LOW: Es/No 2.0 dB below 8.0 dB for 20.0 s"}));
}

// Served for the alarms set only, 1 while raised: an alarm nobody set is no 0.
TEST(LinkAlarms, TheMetricsServeEachAlarmSet) {
  // LinkMonitor(2) is served as card 3.
  LinkMonitor monitor(2);
  const auto served = [&] {
    const std::string text = MetricsText({{&monitor, {}}}, MetricsFormat::kPrometheusText);
    std::vector<std::string> samples;
    // Each match at the start of a line gives one sample line, cut off at the next newline.
    for (size_t at = text.find("\nzorv_alarm_active{"); at != std::string::npos;
         at = text.find("\nzorv_alarm_active{", at + 1)) {
      samples.push_back(text.substr(at + 1, text.find('\n', at + 1) - at - 1));
    }
    return samples;
  };
  // With no alarm set, no zorv_alarm_active sample is served at all.
  EXPECT_EQ(served(), std::vector<std::string>{});
  AlarmSettings settings;
  settings.lock_lost = true;
  settings.lock_lost_s = 0;
  settings.irig_offset = true;
  monitor.SetAlarmSettings(At(0), settings);
  // Set alarms are served as 0 until raised, in the order lock_lost then irig_offset.
  EXPECT_EQ(served(),
            (std::vector<std::string>{"zorv_alarm_active{card=\"3\",alarm=\"lock_lost\"} 0",
                                      "zorv_alarm_active{card=\"3\",alarm=\"irig_offset\"} 0"}));
  monitor.OnLockStatus(At(1), kSearch);
  EXPECT_EQ(served(),
            (std::vector<std::string>{"zorv_alarm_active{card=\"3\",alarm=\"lock_lost\"} 1",
                                      "zorv_alarm_active{card=\"3\",alarm=\"irig_offset\"} 0"}));
  const std::string open_metrics = MetricsText({{&monitor, {}}}, MetricsFormat::kOpenMetrics);
  // In OpenMetrics the same family is declared as a gauge.
  EXPECT_NE(open_metrics.find("# TYPE zorv_alarm_active gauge\n"), std::string::npos);
}

}  // namespace
