// The card window and its IRIG panel on the real widgets, offscreen, driven by the test instead
// of the main window's timer. The card's threads are real threads, so the test waits for them
// (Settle) on real-time bounds; the fake library can hold a card's calls to show a module that
// stays busy.

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/BitsyncLaMmiUnit.h"
#include "app/BitsyncMmiUnit.h"
#include "app/IrigReaderMmiUnit.h"
#include "app/ZorvAlarmsUnit.h"
#include "app/ZorvAppMainUnit.h"
#include "app/ZorvMmiUnit.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "support/Ctimerclass.h"
#include "tests/app/WindowTestEnvironment.h"
#include "tests/common/SpeakerProbe.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kSettleBound = 10s;

QStringList TabTexts(QTabBar& tabs) {
  QStringList texts;
  for (int tab = 0; tab < tabs.count(); ++tab) texts << tabs.tabText(tab);
  return texts;
}

// Milliseconds of real time an action took.
int64_t RealMillisecondsOf(const std::function<void()>& action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// The strip's lock text has the room to be read whole, clear of "Re Load".
bool StripShowsWhole(TZorvMmiForm& window, const QString& text) {
  window.show();
  const QLabel& lock = window.LockLabel();
  const QRect reload = window.findChild<QPushButton*>("Reload")->geometry();
  return lock.text() == text && lock.width() >= lock.fontMetrics().horizontalAdvance(text) &&
         lock.geometry().right() < reload.left();
}

}  // namespace

class CardWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void tabsFollowTheTestOptionAndSimulateMode_data();
  void tabsFollowTheTestOptionAndSimulateMode();
  void statusStripShowsLockAndIrigTime();
  void aCardThatDoesNotExistIsGreyAndNotPolled();
  void aTabChangeStopsTheBitErrorTestAndReloads();
  void markerFileOffsetsTheLoopBandwidth_data();
  void markerFileOffsetsTheLoopBandwidth();
  void aRefusedChangeIsShownAndSoundsTheErrorSignal();
  void aChangeDuringAPollingPassReachesTheCard();
  void aCardWithoutItsModuleSaysSo();
  void aCardThatHasNotAnsweredIsNamedUntilItDoes();
  void theFspCountIsReadBesideTheStripsLockReads();
  void aRefusedFspModeIsShownOff();
  void aModuleThatAnswersNoStatusRequestIsNamed();
  void aBitErrorTestWithForcedErrorsAndALostLock();
  void closingLeavesTheQueuedChangesToTheSession();
  void aStuckCardFreezesNeitherTheOtherCardsNorTheExit();
  void irigMenuChangesTheSetup_data();
  void irigMenuChangesTheSetup();
  void aRestrictedIrigPanelOffersLess();
  void aRaisedAlarmStaysInTheStripUntilAcknowledged();
  void nothingIsShownAsAValueBeforeItsRead();
  void theWindowKeepsOneSizeWhateverItShows();
  void windowsSitSideBySideAndNameTheirCard();
  void simulatedLockChangesAreMarkedInTheJournal();

 private:
  FakeZorvDllState& InstallFake(int32_t card_count);
  progzorvclass& Bind(const DllLocations& locations);
  // The card's session, as the main window makes it, and its window.
  CardSession& MakeSession(int32_t card);
  TZorvMmiForm& MakeWindow(int32_t card);
  TZorvMmiForm& Open(int32_t card);
  void Settle(TZorvMmiForm& window) { QVERIFY(window.Settle(kSettleBound)); }
  // One timer tick, and what the card's threads made of it.
  void TickAndSettle(TZorvMmiForm& window, bool fifth = false) {
    window.Session().Tick(fifth);
    window.Tick();
    Settle(window);
  }
  // Ticks until the strip's next lock read has come (a second's first tick polls instead).
  void TickUntilLockRead(TZorvMmiForm& window) {
    const uint64_t reads = window.Session().Readings().lock_reads;
    for (int tick = 0; tick < CardSession::kTicksPerSecond; ++tick) {
      TickAndSettle(window);
      if (window.Session().Readings().lock_reads > reads) return;
    }
    QFAIL("no lock read");
  }

  std::unique_ptr<WindowTestEnvironment> env_;
  FakeZorvDllState* fake_ = nullptr;
  std::unique_ptr<progzorvclass> zorv_;
  ZorvProgramState state_;
  std::vector<std::unique_ptr<CardSession>> sessions_;
  std::vector<std::unique_ptr<TZorvMmiForm>> windows_;
};

void CardWindowTest::init() {
  env_ = std::make_unique<WindowTestEnvironment>("zorv_card_window");
  fake_ = nullptr;
  state_.shutting_down = false;
  state_.marker_file = false;
}

void CardWindowTest::cleanup() {
  if (fake_) fake_->stalled_card = -1;
  windows_.clear();
  sessions_.clear();
  zorv_.reset();
  state_.zorv = nullptr;
  env_.reset();
}

FakeZorvDllState& CardWindowTest::InstallFake(int32_t card_count) {
  fake_ = &env_->InstallFake(card_count);
  Bind({kLibraryFile, kLibraryFile, ""});
  return *fake_;
}

progzorvclass& CardWindowTest::Bind(const DllLocations& locations) {
  zorv_ = std::make_unique<progzorvclass>(locations);
  state_.zorv = zorv_.get();
  return *zorv_;
}

CardSession& CardWindowTest::MakeSession(int32_t card) {
  CardSessionSettings settings;
  settings.bitsync_setup = zorv_->cards[card].bitsync_setup;
  settings.irig_setup = zorv_->cards[card].irig_setup;
  settings.fsp = zorv_->cards[card].fsp;
  sessions_.push_back(std::make_unique<CardSession>(*zorv_, card, settings));
  sessions_.back()->Open();
  return *sessions_.back();
}

TZorvMmiForm& CardWindowTest::MakeWindow(int32_t card) {
  windows_.push_back(std::make_unique<TZorvMmiForm>(card, state_, MakeSession(card)));
  return *windows_.back();
}

TZorvMmiForm& CardWindowTest::Open(int32_t card) {
  TZorvMmiForm& window = MakeWindow(card);
  if (!window.Settle(kSettleBound)) qFatal("the card's threads did not settle");
  return window;
}

void CardWindowTest::tabsFollowTheTestOptionAndSimulateMode_data() {
  QTest::addColumn<int>("option");
  QTest::addColumn<bool>("simulate");
  QTest::addColumn<QStringList>("tabs");
  const QStringList all = {"Bitsync", "IRIG", "Built In Test"};
  QTest::newRow("option") << 1 << false << all;
  QTest::newRow("no option") << 0 << false << QStringList{"Bitsync", "IRIG"};
  QTest::newRow("no option, simulated") << 0 << true << all;
}

void CardWindowTest::tabsFollowTheTestOptionAndSimulateMode() {
  QFETCH(int, option);
  QFETCH(bool, simulate);
  QFETCH(QStringList, tabs);
  InstallFake(1).option_ber_test = static_cast<uint8_t>(option);
  zorv_->simulate = simulate;
  TZorvMmiForm& window = Open(0);
  QCOMPARE(TabTexts(window.Tabs()), tabs);
  QVERIFY(!window.Creating());
  QCOMPARE(window.windowTitle(), simulate ? QString("ZORV Card 1 SIMULATED") : "ZORV Card 1");
  // Without the option the slow values are never read, the lock state still is.
  if (!option && !simulate) {
    for (int tick = 0; tick < 10; ++tick) TickAndSettle(window);
    QCOMPARE(fake_->poll_group_reads.load(), 0);
    QCOMPARE(window.LockText(), QString("LOCK"));
  }
}

void CardWindowTest::statusStripShowsLockAndIrigTime() {
  InstallFake(2).irig_time = 86400.5;
  state_.emulated = true;
  TZorvMmiForm& window = MakeWindow(1);
  QCOMPARE(window.windowTitle(), QString("ZORV Card 2 EMULATED"));
  // Nothing read yet: no state and no time are shown, and the waiting text is read whole.
  QCOMPARE(window.LockText(), QString("waiting for the card"));
  QVERIFY(StripShowsWhole(window, "waiting for the card"));
  QCOMPARE(window.IrigTimeText(), QString("waiting for the card"));
  QCOMPARE(window.IrigPanel().Rows().Value("Time"), QString("waiting for the card"));
  // The session reads the lock state as it opens, the IRIG time on its ticks.
  Settle(window);
  QCOMPARE(window.LockText(), QString("LOCK"));
  QCOMPARE(window.IrigTimeText(), QString("waiting for the card"));
  TickUntilLockRead(window);
  QCOMPARE(window.LockText(), QString("LOCK"));
  QCOMPARE(window.LockColour(), QColor(0, 255, 0));
  QCOMPARE(window.IrigTimeText(), QString("001:00:00:00.500"));
  QCOMPARE(window.IrigPanel().Rows().Value("Time"), QString("001:00:00:00.500"));
  fake_->bitsync_status = kZorvApiLockBusy;  // another request held the card
  fake_->irig_time = 86401.25;
  TickAndSettle(window);
  QCOMPARE(window.LockColour(), QColor(255, 255, 0));
  QCOMPARE(window.IrigTimeText(), QString("001:00:00:01.250"));
  state_.emulated = false;
}

void CardWindowTest::aCardThatDoesNotExistIsGreyAndNotPolled() {
  InstallFake(1).bitsync_status = 5;
  TZorvMmiForm& window = Open(0);
  for (int tick = 0; tick < 5; ++tick) TickAndSettle(window);
  QCOMPARE(window.LockText(), QString("DOES NOT EXIST"));
  QVERIFY(StripShowsWhole(window, "DOES NOT EXIST"));  // the longest state
  QCOMPARE(window.LockColour(), QColor(128, 128, 128));
  const int32_t reads = fake_->poll_group_reads;
  for (int tick = 0; tick < 15; ++tick) TickAndSettle(window);
  QCOMPARE(fake_->poll_group_reads.load(), reads);
}

void CardWindowTest::aTabChangeStopsTheBitErrorTestAndReloads() {
  InstallFake(1);
  TZorvMmiForm& window = Open(0);
  BitsyncSetup& setup = zorv_->cards[0].bitsync_setup;
  setup.BerTestingEnabled = 1;
  setup.KnownErrorMode = 1;
  const int32_t bitsync_loads = fake_->bitsync_setup_loads;
  const int32_t irig_loads = fake_->irig_setup_loads;
  window.Tabs().setCurrentIndex(kBuiltInTestTab);
  Settle(window);
  QCOMPARE(setup.BerTestingEnabled, uint8_t{0});
  QCOMPARE(setup.KnownErrorMode, uint8_t{0});
  QCOMPARE(fake_->bitsync_setup_loads, bitsync_loads + 1);
  QCOMPARE(fake_->bitsync_setups[bitsync_loads].BerTestingEnabled, uint8_t{0});
  QCOMPARE(fake_->irig_setup_loads, irig_loads + 1);
  QVERIFY(window.VisiblePanel() != &window.IrigPanel());
  window.Tabs().setCurrentIndex(kIrigTab);
  QVERIFY(window.VisiblePanel() == &window.IrigPanel());
}

void CardWindowTest::markerFileOffsetsTheLoopBandwidth_data() {
  QTest::addColumn<int>("stored");
  QTest::addColumn<int>("sent");
  QTest::addColumn<int>("kept");
  QTest::newRow("3 is sent as 2") << 3 << 2 << 3;
  QTest::newRow("0 is sent as 0 and becomes 1") << 0 << 0 << 1;
  QTest::newRow("negative is sent as 0 and kept") << -1 << 0 << -1;
}

void CardWindowTest::markerFileOffsetsTheLoopBandwidth() {
  QFETCH(int, stored);
  QFETCH(int, sent);
  QFETCH(int, kept);
  InstallFake(1);
  state_.marker_file = true;
  TZorvMmiForm& window = Open(0);
  BitsyncSetup& setup = zorv_->cards[0].bitsync_setup;
  setup.LoopBandwidth = stored;
  const int32_t loads = fake_->bitsync_setup_loads;
  window.ServeChangeMessage(kBitsyncChangedMessage);
  Settle(window);
  QCOMPARE(fake_->bitsync_setup_loads, loads + 1);
  QCOMPARE(fake_->bitsync_setups[loads].LoopBandwidth, sent);
  QCOMPARE(setup.LoopBandwidth, kept);
}

void CardWindowTest::aRefusedChangeIsShownAndSoundsTheErrorSignal() {
  InstallFake(1);
  TZorvMmiForm& window = Open(0);
  const struct {
    int32_t result;
    int message;
    int64_t signal_ms;
    const char* refusal;
  } cases[] = {
      {kZorvApiSuccess, kBitsyncChangedMessage, 13, ""},  // two reload clicks 10 ms apart, a click
      {kZorvApiBitsyncSetupFailed, kBitsyncChangedMessage, zorv_test::kErrorBeepMs,
       "The card did not take the bitsync setup."},
      // The IRIG reader takes its setup: the bitsync's refusal still stands.
      {kZorvApiSuccess, kIrigChangedMessage, 13, "The card did not take the bitsync setup."},
      {kZorvApiSuccess, kLinkAnalysisChangedMessage, 13, ""},
      {kZorvApiIrigSetupFailed, kIrigChangedMessage, zorv_test::kErrorBeepMs,
       "The card did not take the IRIG setup."},
      {kZorvApiSuccess, kIrigChangedMessage, 13, ""},
  };
  zorv_test::SpeakerProbe speaker(env_->clock);
  for (const auto& c : cases) {
    fake_->result = c.result;
    const int64_t ms = speaker.MillisecondsOf([&] {
      window.ServeChangeMessage(c.message);
      Settle(window);
    });
    QCOMPARE(ms, c.signal_ms);
    QCOMPARE(window.Refusal(), QString(c.refusal));
    QVERIFY(window.windowTitle().startsWith("*"));
  }
}

// On the built library and an emulated card, whose polling pass takes about 2.4 s of the
// protocol's own pauses on the real clock: the test waits that long.
void CardWindowTest::aChangeDuringAPollingPassReachesTheCard() {
  platform::SetEnvironmentVariable("ZORV_EMULATE", "1");
  Bind({ZORVDLL_PATH, ZORVDLL_PATH, ""});
  QCOMPARE(zorv_->card_count, 1);
  TZorvMmiForm& window = Open(0);
  // A second of the strip's reads, then the next second's first tick starts a polling pass.
  for (int tick = 1; tick <= CardSession::kTicksPerSecond; ++tick) TickAndSettle(window, tick == 5);
  window.Session().Tick(false);
  QVERIFY(window.Session().BitsyncBusy(CardLane::kPoll));
  zorv_->cards[0].bitsync_setup.BitRate = 2048000;
  window.ServeChangeMessage(kBitsyncChangedMessage);
  bool taken_during_pass = false;
  for (int wait = 0; wait < 1000; ++wait) {
    if (!window.Session().BitsyncBusy(CardLane::kChange)) {
      taken_during_pass = window.Session().BitsyncBusy(CardLane::kPoll);
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  QVERIFY(taken_during_pass);
  Settle(window);
  QCOMPARE(window.Refusal(), QString());
  BitsyncStatusData read;
  QVERIFY(zorv_->GetBitsyncProgrammedBitRate(0, read));
  QCOMPARE(read.programmed_bit_rate, 2048000u);
}

// On the built library and an emulated card without its bitsync module: the library refuses
// the lock read and the setup of that card instead of naming its state.
void CardWindowTest::aCardWithoutItsModuleSaysSo() {
  const std::string scenario = (std::filesystem::current_path() / "no-module.ini").string();
  std::ofstream(scenario) << "[Bus]\nCards=1\n[Card0]\nModule=absent\n";
  platform::SetEnvironmentVariable("ZORV_EMULATE", scenario);
  Bind({ZORVDLL_PATH, ZORVDLL_PATH, ""});
  TZorvMmiForm& window = Open(0);
  TickUntilLockRead(window);
  QCOMPARE(window.LockText(), QString("DOES NOT EXIST"));
  QCOMPARE(window.LockColour(), QColor(128, 128, 128));
  // The IRIG reader took its setup after the bitsync refused its own.
  QCOMPARE(window.Refusal(), QString("The card did not take the bitsync setup."));
  QVERIFY(window.IrigTimeText() != "000:00:00:00.000");
}

// The FSP count is read every fifth tick, on which the strip has just posted its lock read.
void CardWindowTest::theFspCountIsReadBesideTheStripsLockReads() {
  InstallFake(1).fsp_option = 1;
  zorv_->cards[0].fsp.mode_on = 1;
  TZorvMmiForm& window = Open(0);
  for (int tick = 1; tick <= 10; ++tick) TickAndSettle(window, tick % 5 == 0);
  QCOMPARE(window.LockText(), QString("LOCK 12"));
}

void CardWindowTest::aRefusedFspModeIsShownOff() {
  InstallFake(1).fsp_option = 1;
  fake_->fsp_mode_result = kZorvApiNoBitsync;
  TZorvMmiForm& window = Open(0);
  QMenu& menu = window.BitsyncPanel().Menu();
  QAction* fsp_mode = menu.findChild<QAction*>("FspMode");
  QVERIFY(fsp_mode);
  fsp_mode->trigger();
  Settle(window);
  QCoreApplication::processEvents();  // the results the card's thread handed back
  QCOMPARE(zorv_->cards[0].fsp.mode_on, uint8_t{0});
  QVERIFY(!fsp_mode->isChecked());
  QCOMPARE(window.BitsyncPanel().Rows().Value("FSP Mode"), QString("OFF"));
  QCOMPARE(window.Refusal(), QString("The card did not take the FSP mode."));
}

// The bound is the real time the operator has waited, so the test waits it out (2 s).
void CardWindowTest::aCardThatHasNotAnsweredIsNamedUntilItDoes() {
  InstallFake(1).stalled_card = 0;
  TZorvMmiForm& window = MakeWindow(0);
  window.Session().Tick(false);
  window.Tick();
  QCOMPARE(window.LockText(), QString("waiting for the card"));
  QCOMPARE(window.Refusal(), QString());
  QTest::qWait(2100);
  window.Tick();
  QCOMPARE(window.LockText(), QString("waiting for the card"));
  QCOMPARE(window.Refusal(), QString("The card has not answered since its window opened."));
  fake_->stalled_card = -1;
  Settle(window);
  TickUntilLockRead(window);
  QCOMPARE(window.LockText(), QString("LOCK"));
  QCOMPARE(window.Refusal(), QString());
}

void CardWindowTest::aModuleThatAnswersNoStatusRequestIsNamed() {
  InstallFake(1).options_result = kZorvApiOptionsFailed;
  TZorvMmiForm& window = Open(0);
  TickUntilLockRead(window);
  QCOMPARE(window.LockText(), QString("LOCK"));
  QCOMPARE(window.Refusal(), QString("The bitsync module does not answer its status requests."));
}

// On the built library and an emulated card, on the real clock: the polling pass reads the
// counts once a second, so the test runs the window's timer for a few seconds.
void CardWindowTest::aBitErrorTestWithForcedErrorsAndALostLock() {
  platform::SetEnvironmentVariable("ZORV_EMULATE", "1");
  Bind({ZORVDLL_PATH, ZORVDLL_PATH, ""});
  TZorvMmiForm& window = Open(0);
  const auto run_until = [&](const std::function<bool()>& done) {
    for (int tick = 0; tick < 50 && !done(); ++tick) {
      window.Session().Tick(tick % 5 == 4);
      QTest::qWait(200);
    }
    return done();
  };
  window.Tabs().setCurrentIndex(kBuiltInTestTab);
  TBitsyncLaMmiForm& test = window.LinkAnalysisPanel();
  test.Menu().findChild<QAction*>("Internal")->trigger();
  test.Menu().findChild<QAction*>("ForcedError")->trigger();
  QVERIFY(run_until([&] {
    const double ber = test.Rows().Value("BER").toDouble();
    return ber > 5e-4 && ber < 2e-3 && test.Rows().Value("Clock Count").toDouble() > 1e6;
  }));
  for (const char* led : {"PRN Correlator Locked", "PRN Correlator History"}) {
    QCOMPARE(test.LedColour(led), QColor(0, 255, 0));
  }
  QCOMPARE(window.LockText(), QString("LOCK"));

  // A bit rate that the emulated signal does not carry: the card loses lock.
  env_->dialogs.text_answers.push_back("3000000");
  window.BitsyncPanel().Menu().findChild<QAction*>("BitRate")->trigger();
  QVERIFY(run_until([&] { return window.LockText() != "LOCK"; }));
  QCOMPARE(window.Refusal(), QString());
}

// Closing the window while the card is inside a call: the window goes at once, and the changes
// the operator made before closing still reach the card when it answers.
void CardWindowTest::closingLeavesTheQueuedChangesToTheSession() {
  InstallFake(1);
  TZorvMmiForm& window = Open(0);
  const int32_t loads = fake_->bitsync_setup_loads;
  fake_->stalled_card = 0;
  window.Session().Tick(false);  // an IRIG read and a lock read, which stall
  for (int wait = 0; wait < 1000 && fake_->stalled_calls == 0; ++wait) {
    std::this_thread::sleep_for(1ms);
  }
  zorv_->cards[0].bitsync_setup.BitRate = 2048000;
  window.ServeChangeMessage(kBitsyncChangedMessage);
  const int64_t ms = RealMillisecondsOf([&] { window.close(); });
  QVERIFY(window.ClosedByOperator());
  QVERIFY(ms < 500);  // nothing waits for the card
  fake_->stalled_card = -1;
  Settle(window);
  QCOMPARE(fake_->bitsync_setup_loads, loads + 1);
  QCOMPARE(fake_->bitsync_setups[loads].BitRate, 2048000u);
}

void CardWindowTest::aStuckCardFreezesNeitherTheOtherCardsNorTheExit() {
  InstallFake(2);
  zorv_.reset();
  state_.zorv = nullptr;
  TZorvAppMainForm form({{kLibraryFile, kLibraryFile, ""},
                         TZorvMmiForm::Factory(),
                         "",
                         env_->folder.path().string()});
  form.show();
  form.Timer().stop();
  form.CardAction(0)->trigger();
  form.CardAction(1)->trigger();
  auto* first = dynamic_cast<TZorvMmiForm*>(form.CardWindow(0));
  auto* stuck = dynamic_cast<TZorvMmiForm*>(form.CardWindow(1));
  QVERIFY(first && stuck);
  QVERIFY(first->Settle(kSettleBound) && stuck->Settle(kSettleBound));
  fake_->stalled_card = 1;
  // Ticks never wait for a card; the other card's IRIG time goes on.
  int64_t slowest_tick = 0;
  for (int tick = 0; tick < 10; ++tick) {
    fake_->irig_time = 86400.0 + tick;
    slowest_tick = std::max(slowest_tick, RealMillisecondsOf([&] { form.Timer5HzTimer(); }));
    QVERIFY(first->Settle(kSettleBound));
  }
  QVERIFY(slowest_tick < 100);
  QCOMPARE(first->IrigTimeText(), QString("001:00:00:09.000"));
  QVERIFY(fake_->stalled_calls > 0);
  // The shutdown waits for the stuck card 2 s at most, then leaves its thread in the library.
  const int64_t ms = RealMillisecondsOf([&] { form.close(); });
  QVERIFY(ms < 3000);
  QVERIFY(form.CardThreadsLeftRunning());
  fake_->stalled_card = -1;
  for (int wait = 0; wait < 1000 && fake_->stalled_calls > 0; ++wait)
    std::this_thread::sleep_for(1ms);
  // The threads left running end their jobs after the call returns (they stamp the read with
  // the test's clock); real time, as they are real threads.
  std::this_thread::sleep_for(100ms);
}

void CardWindowTest::irigMenuChangesTheSetup_data() {
  QTest::addColumn<bool>("simulate");
  QTest::addColumn<QString>("item");
  QTest::addColumn<int>("format");
  QTest::addColumn<bool>("external");
  QTest::addColumn<bool>("flywheel");
  QTest::addColumn<QString>("code_text");
  QTest::addColumn<QString>("source_text");
  QTest::addColumn<QString>("flywheel_text");
  QTest::addColumn<QString>("track_text");
  QTest::addColumn<QString>("status_text");
  // From the default: IRIG B, internal, flywheel on, real time.
  QTest::newRow("IRIG A") << false << "IrigA" << 1 << false << true << "IRIG A"
                          << "Internal RTC"
                          << "Enabled"
                          << "REALTIME"
                          << "INTERNAL RTC";
  QTest::newRow("IRIG G") << false << "IrigG" << 2 << false << true << "IRIG G"
                          << "Internal RTC"
                          << "Enabled"
                          << "REALTIME"
                          << "INTERNAL RTC";
  QTest::newRow("External, live") << false << "External" << 0 << true << true << "IRIG B"
                                  << "External"
                                  << "Enabled"
                                  << "REALTIME"
                                  << "RTC";
  QTest::newRow("External, simulated") << true << "External" << 0 << true << true << "IRIG B"
                                       << "External"
                                       << "Enabled"
                                       << "REALTIME"
                                       << "FLYWHEEL";
  QTest::newRow("Flywheel off") << false << "FlywheelEnabled" << 0 << false << false << "IRIG B"
                                << "Internal RTC"
                                << "Off"
                                << "REALTIME"
                                << "INTERNAL RTC";
  QTest::newRow("Half Speed") << false << "HalfSpeed" << 0 << false << true << "IRIG B"
                              << "Internal RTC"
                              << "Enabled"
                              << "HALF RATE"
                              << "INTERNAL RTC";
  QTest::newRow("Double Speed") << false << "DoubleSpeed" << 0 << false << true << "IRIG B"
                                << "Internal RTC"
                                << "Enabled"
                                << "TWICE RATE"
                                << "INTERNAL RTC";
}

void CardWindowTest::irigMenuChangesTheSetup() {
  QFETCH(bool, simulate);
  QFETCH(QString, item);
  QFETCH(int, format);
  QFETCH(bool, external);
  QFETCH(bool, flywheel);
  InstallFake(1);
  zorv_->simulate = simulate;
  TZorvMmiForm& window = Open(0);
  const int32_t loads = fake_->irig_setup_loads;
  TIrigReaderMmiForm& panel = window.IrigPanel();
  auto* action = panel.Menu().findChild<QAction*>(item);
  QVERIFY(action);
  action->trigger();
  TickAndSettle(window);
  const IrigSetup& setup = zorv_->cards[0].irig_setup;
  QCOMPARE(setup.SourceFormat, format);
  QCOMPARE(setup.SourceExternal != 0, external);
  QCOMPARE(setup.FlywheelEnabled != 0, flywheel);
  QTEST(panel.Rows().Value("Code"), "code_text");
  QTEST(panel.Rows().Value("Source"), "source_text");
  QTEST(panel.Rows().Value("Flywheel"), "flywheel_text");
  QTEST(panel.Rows().Value("Track"), "track_text");
  QTEST(panel.Rows().Value("Status"), "status_text");
  // The IRIG setup went to the card (simulate mode has no card to take it) and the item is
  // checked; the track rate stays in the window.
  if (!simulate) {
    QCOMPARE(fake_->irig_setup_loads, loads + 1);
    QCOMPARE(fake_->irig_setups[loads].SourceFormat, format);
  }
  QCOMPARE(action->isChecked(), item != "FlywheelEnabled" || flywheel);
  QVERIFY(window.Edited());
}

void CardWindowTest::aRestrictedIrigPanelOffersLess() {
  QWidget owner;
  int32_t track_rate = 0;
  IrigSetup setup{};
  int messages = 0;
  TIrigReaderMmiForm panel(
      owner, [&](int) { ++messages; }, true, track_rate, setup);
  QMenu& menu = panel.Menu();
  QVERIFY(!menu.findChild<QAction*>("IrigG")->isVisible());
  QVERIFY(!menu.findChild<QAction*>("HalfSpeed")->isEnabled());
  QVERIFY(!menu.findChild<QAction*>("DoubleSpeed")->isEnabled());
  QVERIFY(!menu.findChild<QAction*>("SeedToSpecifiedTime")->isVisible());
  QVERIFY(menu.findChild<QAction*>("IrigA")->isEnabled());
  menu.findChild<QAction*>("IrigA")->trigger();
  QCOMPARE(messages, 1);
  QCOMPARE(setup.SourceFormat, 1);
}

// The strip names the alarm until the operator clicks it, whether or not it ended meanwhile; its
// right-click menu opens the card's alarm dialog.
void CardWindowTest::aRaisedAlarmStaysInTheStripUntilAcknowledged() {
  InstallFake(1);
  fake_->bitsync_status = 1;  // SEARCH
  std::vector<int32_t> opened;
  state_.open_alarms = [&opened](int32_t card) { opened.push_back(card); };
  TZorvMmiForm& window = Open(0);
  window.show();
  TickUntilLockRead(window);
  const int strip_height = window.AlarmBanner().parentWidget()->height();
  QVERIFY(window.AlarmBanner().isHidden());

  AlarmSettings settings;
  settings.lock_lost = true;
  settings.lock_lost_s = 0;
  window.Session().Monitor().SetAlarmSettings(MonitorNow(), settings);
  fake_->bitsync_status = 2;  // LOCK: the alarm ends before anyone looked
  TickUntilLockRead(window);
  QVERIFY(!window.Session().Monitor().Alarms().Active(LinkAlarm::kLockLost));
  window.Tick();  // the strip as the next tick shows it
  QVERIFY(!window.AlarmBanner().isHidden());
  QVERIFY(window.AlarmBanner().toolTip().startsWith("ALARM LOCK LOST (ended)"));
  QVERIFY(window.AlarmBanner().parentWidget()->height() > strip_height);

  QTest::mouseClick(&window.AlarmBanner(), Qt::LeftButton);
  QVERIFY(window.AlarmBanner().isHidden());
  QCOMPARE(window.AlarmBanner().parentWidget()->height(), strip_height);
  const JournalEntry& last = window.Session().Monitor().Journal().back();
  QCOMPARE(last.event, JournalEvent::kAlarmAcknowledged);
  QCOMPARE(last.text, std::string("LOCK LOST, ended"));

  for (QAction* action : window.AlarmBanner().parentWidget()->actions()) {
    if (action->text() == "Alarms...") action->trigger();
  }
  QCOMPARE(opened, std::vector<int32_t>{0});
}

QTEST_MAIN(CardWindowTest)
#include "card_window_test.moc"

// Until a value is read the window says so: the built-in test from the first strip refresh on,
// the second polling group's values until that group has been read.
void CardWindowTest::nothingIsShownAsAValueBeforeItsRead() {
  InstallFake(1);
  TZorvMmiForm& window = Open(0);
  TBitsyncLaMmiForm& test = window.LinkAnalysisPanel();
  QCOMPARE(window.Session().Readings().passes[0], uint64_t{0});
  QCOMPARE(test.Rows().Value("SW Version"), QString("n/a"));
  QCOMPARE(test.LedColour("ShapeBit0"), QColor(128, 128, 128));
  // A second's first tick reads group A only.
  TickAndSettle(window);
  QCOMPARE(window.Session().Readings().passes[0], uint64_t{1});
  QCOMPARE(window.Session().Readings().passes[1], uint64_t{0});
  QVERIFY(test.Rows().Value("Es/No (dB)") != "n/a");
  QCOMPARE(test.Rows().Value("SW Version"), QString("n/a"));
  QCOMPARE(test.Rows().Value("Bit Rate"), QString("n/a"));
  QCOMPARE(test.LedColour("ShapeBit0"), QColor(128, 128, 128));
  for (int tick = 0; tick < CardSession::kTicksPerSecond; ++tick) TickAndSettle(window);
  QCOMPARE(window.Session().Readings().passes[1], uint64_t{1});
  QVERIFY(test.Rows().Value("SW Version") != "n/a");
  QVERIFY(test.Rows().Value("Bit Rate") != "n/a");
}

// A bit error test adds lines to its tab, the alarm banner a row to the strip and the notes
// rows under the panel: the window keeps one size, and the tallest panel stays whole under them.
void CardWindowTest::theWindowKeepsOneSizeWhateverItShows() {
  InstallFake(1);
  fake_->bitsync_status = 1;  // SEARCH, for the lock alarm
  TZorvMmiForm& window = Open(0);
  window.show();
  TickUntilLockRead(window);
  const QSize size = window.size();
  const auto same_size = [&] {
    QCoreApplication::processEvents();
    return window.size() == size;
  };
  for (int tab : {kIrigTab, kBuiltInTestTab}) {
    window.Tabs().setCurrentIndex(tab);
    QVERIFY(same_size());
  }
  TBitsyncLaMmiForm& test = window.LinkAnalysisPanel();
  test.Menu().findChild<QAction*>("Internal")->trigger();
  QVERIFY(test.Rows().Visible("BER"));
  QVERIFY(same_size());

  // Both parts refuse their setups: two notes.
  fake_->result = kZorvApiBitsyncSetupFailed;
  window.ServeChangeMessage(kBitsyncChangedMessage);
  Settle(window);
  fake_->result = kZorvApiIrigSetupFailed;
  window.ServeChangeMessage(kIrigChangedMessage);
  Settle(window);
  QCOMPARE(window.Refusal().count('\n'), 1);
  QVERIFY(same_size());

  AlarmSettings settings;
  settings.lock_lost = true;
  settings.lock_lost_s = 0;
  window.Session().Monitor().SetAlarmSettings(MonitorNow(), settings);
  TickUntilLockRead(window);
  window.Tick();
  QVERIFY(!window.AlarmBanner().isHidden());
  QVERIFY(same_size());
  QVERIFY(test.height() >= test.sizeHint().height());
  QVERIFY(test.Rows().Visible("BER"));
}

// Each window opens one step of its own width right of the one before, and its strip names the
// card, which a cut title may hide.
void CardWindowTest::windowsSitSideBySideAndNameTheirCard() {
  InstallFake(2);
  TZorvMmiForm& first = Open(0);
  TZorvMmiForm& second = Open(1);
  QVERIFY2(second.frameGeometry().left() > first.frameGeometry().right(),
           qPrintable(QString("card 1 ends at %1, card 2 starts at %2")
                          .arg(first.frameGeometry().right())
                          .arg(second.frameGeometry().left())));
  QCOMPARE(first.CardNameText(), QString("Card 1"));
  QCOMPARE(second.CardNameText(), QString("Card 2"));
}

// Simulated data invents lock changes: the link monitor's journal marks every entry.
void CardWindowTest::simulatedLockChangesAreMarkedInTheJournal() {
  InstallFake(1);
  zorv_->simulate = true;
  TZorvMmiForm& window = Open(0);
  const LinkMonitor& monitor = window.Session().Monitor();
  for (int tick = 0; tick < 100 && monitor.Journal().size() < 2; ++tick) TickAndSettle(window);
  QVERIFY(!monitor.Journal().empty());
  for (const JournalEntry& entry : monitor.Journal()) {
    QVERIFY2(QString::fromStdString(entry.text).startsWith("SIMULATED "), entry.text.c_str());
  }
}
