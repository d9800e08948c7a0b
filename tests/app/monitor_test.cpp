// The link monitor's window on the real widgets, offscreen, fed with
// scripted readings.

#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "app/ZorvMonitorUnit.h"
#include "operator/LinkMonitor.h"
#include "tests/app/WindowTestEnvironment.h"

namespace {

// Drives a LinkMonitor with scripted readings at fixed instants and checks the monitor window
// built over it, offscreen. At turns a test's second into the three time fields each monitor call
// takes. FeedAPass plays one minute through the monitor in a fixed order per second: polled
// values, lock status, IRIG time, then a sample. The windows are built after the feed, or a
// recording is started and more seconds follow. Refresh runs before anything the window shows is
// compared.
constexpr int64_t kStartUtcMs = 1'796'904'000'000;  // 2026-12-10 12:00:00 UTC

MonitorTime At(double seconds) {
  // All three fields come from one offset. For example, At(1.5) gives the start plus 1500 ms, then
  // 43201.5, then 1.5. The 43200 base is the same one FeedAPass passes to OnIrig, so the two stay
  // in step.
  return {kStartUtcMs + static_cast<int64_t>(seconds * 1000), 43200.0 + seconds, seconds};
}

// A minute of readings with the lock lost twice.
void FeedAPass(LinkMonitor& monitor) {
  BitsyncStatusData values;
  for (int second = 0; second < 60; ++second) {
    values.es_no = 12.0 + (second % 7);
    values.signal_voltage = 1.5;
    // The first 30 seconds carry BER 0, and the trend test expects just the 30 later seconds on
    // the log-scaled BER trend.
    values.bit_error_rate = second < 30 ? 0.0 : 1e-3;
    // Unlocked for seconds 10 to 12 and 40 to 41. Those two runs are why the tests expect two loss
    // marks per trend and two lock losses.
    const bool locked = !(second >= 10 && second < 13) && !(second >= 40 && second < 42);
    // The flag is true from second 30 on, the same seconds that carry a nonzero BER.
    monitor.OnPolledValues(At(second), values, second >= 30);
    monitor.OnLockStatus(At(second), locked ? 2 : 1);
    monitor.OnIrig(At(second), 43200.0 + second, 1);
    monitor.TakeSample(At(second));
  }
}

}  // namespace

class MonitorTest : public QObject {
  Q_OBJECT

 private slots:
  // Each test gets a fresh environment, and cleanup destroys it, so a recording's folder does not
  // outlive its test.
  void init() { env_ = std::make_unique<WindowTestEnvironment>("zorv_monitor"); }
  void cleanup() { env_.reset(); }

  void trendsMarkTheLossesAndTheJournalListsThem();
  void aRecordingWritesWhatComesAfterThePress();

 private:
  std::unique_ptr<WindowTestEnvironment> env_;
};

void MonitorTest::trendsMarkTheLossesAndTheJournalListsThem() {
  LinkMonitor monitor(0);
  FeedAPass(monitor);
  TZorvMonitorForm window(0, monitor, true);
  window.Refresh();
  QCOMPARE(window.windowTitle(), QString("ZORV Card 1 Monitor EMULATED"));
  // Simulated data is named as the card window names it, from the next refresh on.
  bool simulated = false;
  // The callback is read again on each Refresh, so changing simulated alters the title only after
  // the next Refresh.
  TZorvMonitorForm simulated_window(0, monitor, true, [&simulated] { return simulated; });
  QCOMPARE(simulated_window.windowTitle(), QString("ZORV Card 1 Monitor EMULATED"));
  simulated = true;
  simulated_window.Refresh();
  QCOMPARE(simulated_window.windowTitle(), QString("ZORV Card 1 Monitor EMULATED SIMULATED"));
  for (int trend = 0; trend < 3; ++trend) {
    QCOMPARE(window.TrendPoints(trend), qsizetype{60});
    QCOMPARE(window.LossMarks(trend), qsizetype{2});
  }
  // BER on a log scale: the seconds without a test (BER 0) are left out.
  QCOMPARE(window.TrendPoints(3), qsizetype{30});
  // The journal view shows one row per monitor journal entry, so the two counts must match.
  QCOMPARE(window.JournalRows(), static_cast<int>(monitor.Journal().size()));
  QCOMPARE(monitor.LockLosses(), uint64_t{2});
}

void MonitorTest::aRecordingWritesWhatComesAfterThePress() {
  LinkMonitor monitor(1);
  FeedAPass(monitor);
  TZorvMonitorForm window(1, monitor, false);
  // The recording goes to the environment's scratch folder, and both its files exist as soon as it
  // starts.
  QVERIFY(window.StartRecording(env_->folder.path().string()));
  const std::string samples = window.Recorder().SamplesPath();
  const std::string journal = window.Recorder().JournalPath();
  QVERIFY(std::filesystem::exists(samples) && std::filesystem::exists(journal));
  BitsyncStatusData values;
  for (int second = 60; second < 63; ++second) {
    monitor.OnPolledValues(At(second), values, false);
    // Second 61 reports lock status 0, which must reach the recorded journal as LOCK LOST.
    monitor.OnLockStatus(At(second), second == 61 ? 0 : 2);
    monitor.TakeSample(At(second));
  }
  window.Refresh();
  window.StopRecording();
  const std::string rows = zorv_test::ScratchFolder::ReadText(samples);
  // One header line plus the three seconds fed after the press: the 60 seconds fed before it are
  // not written.
  QCOMPARE(std::count(rows.begin(), rows.end(), '\n'), 1 + 3);  // the header and three seconds
  QVERIFY(rows.find("2026-12-10T12:01:01.000Z") != std::string::npos);
  const std::string events = zorv_test::ScratchFolder::ReadText(journal);
  QVERIFY(events.find("LOCK LOST") != std::string::npos);
  QVERIFY(events.find("BER TEST STOPPED") != std::string::npos);
  // StopRecording leaves the window not recording; the files are read after stopping.
  QVERIFY(!window.Recording());
}

QTEST_MAIN(MonitorTest)
#include "monitor_test.moc"
