// The operator program's main window on the real widgets, offscreen: with the built library on
// emulated cards where that is the natural surface, with the fake library and fake card windows
// where a count or a fault must be seen.

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ZorvAppMainUnit.h"
#include "operator/ZorvSetupFiles.h"
#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "support/KesBorFilesUnit.h"
#include "support/keserrorlog.h"
#include "tests/app/FakeCardWindow.h"
#include "tests/app/WindowTestEnvironment.h"
#include "tests/common/ScopedEnvironmentVariable.h"
#include "tests/common/SpeakerProbe.h"
#include "tests/common/UnprivilegedRun.h"
#include "tests/dll/library_log.h"

namespace {

using zorv_test::LogEntry;

bool Has(const std::vector<LogEntry>& entries, int32_t code, const std::string& text) {
  return std::find(entries.begin(), entries.end(), LogEntry{code, text}) != entries.end();
}

bool EndsWith(const QString& text, const QString& end) {
  return text.endsWith(end);
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void startsOnTwoEmulatedCardsAndShutsDownInOrder();
  void startsInSimulationWithoutCards();
  void ctrlZSwitchesBetweenSimulatedAndLiveData();
  void aBusyCardHoldsBackTheSwitch();
  void cardItemsOpenOneWindowPerCard();
  void timerDrivesTheOpenWindows();
  void saveAsSaveAndRecallRoundTrip();
  void recallAsksBeforeDiscardingEdits();
  void recallOfAMissingFileSaysInvalidFile();
  void recallOfAFileThatHoldsNoSetupChangesNothing();
  void recallTakesTheBitRateTheCardTakesAndNamesWhatItReplaced();
  void emulateWithoutALibrarySaysNoLibrary();
  void anUnusableEmulateValueIsShownInOneBox();
  void aSetupFileThatCannotBeWrittenKeepsTheEdits();
  void aReadOnlySetupFileIsReported();
  void aConfigurationFileNotWrittenAtTheEndIsShownAndLogged();
  void configurationFileRestoresTheLastSetup();
  void aSecondProgramIsRefused();
  void aProgramThatCannotTellIsRefusedAndSaysWhy();
  void withoutMetricsOnlyTheOpenWindowsCardsArePolled();
  void withMetricsEveryCardIsPolledWindowOrNot();
  void anAlarmSetInItsDialogIsServedSoundsOnceAndIsKept();

 private:
  FakeZorvDllState& InstallFake(int32_t card_count);
  TZorvAppMainForm& Start(const DllLocations& locations, const std::string& metrics_address = "");
  // The metrics serve a sample of the card (numbered from 1).
  static bool Served(const TZorvAppMainForm& form, int card);
  TZorvAppMainForm& StartOnFake(int32_t card_count) {
    InstallFake(card_count);
    return Start({kLibraryFile, kLibraryFile, ""});
  }
  FakeCardWindow& OpenWindow(int32_t card);
  // Waits until the card sessions' threads have done what was posted, and takes their results.
  void Settle();
  void TickAndSettle(int ticks);
  std::vector<LogEntry> AppLog() const { return zorv_test::ReadLogEntries(Path("ZorvApp.Log")); }
  std::string Path(const std::string& name) const { return env_->Path(name); }
  static std::string ReadSetting(const std::string& file, const std::string& section,
                                 const std::string& key);
  QString Caption() const { return form_->windowTitle(); }

  std::unique_ptr<WindowTestEnvironment> env_;
  FakeZorvDllState* fake_ = nullptr;
  FakeCardWindowLog windows_;
  std::unique_ptr<TZorvAppMainForm> form_;
};

void MainWindowTest::init() {
  env_ = std::make_unique<WindowTestEnvironment>("zorv_app_window");
  windows_ = {};
  fake_ = nullptr;
}

void MainWindowTest::cleanup() {
  form_.reset();
  env_.reset();
}

FakeZorvDllState& MainWindowTest::InstallFake(int32_t card_count) {
  fake_ = &env_->InstallFake(card_count);
  return *fake_;
}

TZorvAppMainForm& MainWindowTest::Start(const DllLocations& locations,
                                        const std::string& metrics_address) {
  form_ = std::make_unique<TZorvAppMainForm>(ZorvAppParts{
      locations, FakeCardWindow::Factory(windows_), metrics_address, env_->folder.path().string()});
  form_->show();
  // Ctrl+Z reaches the active window.
  form_->activateWindow();
  if (!QTest::qWaitForWindowActive(form_.get())) qFatal("the main window is not active");
  // The test drives the timer itself.
  form_->Timer().stop();
  return *form_;
}

FakeCardWindow& MainWindowTest::OpenWindow(int32_t card) {
  form_->CardAction(card)->trigger();
  auto* window = dynamic_cast<FakeCardWindow*>(form_->CardWindow(card));
  if (!window) qFatal("no window for card index %d", card);
  Settle();
  return *window;
}

void MainWindowTest::Settle() {
  for (int32_t card = 0; card < 4; ++card) {
    CardSession* session = form_->CardSessionOf(card);
    if (!session) continue;
    // Real time: the sessions' threads are real threads.
    if (!session->WaitIdle(std::chrono::seconds(10))) qFatal("card %d did not settle", card);
    session->Drain();
  }
}

void MainWindowTest::TickAndSettle(int ticks) {
  for (int tick = 0; tick < ticks; ++tick) {
    form_->Timer5HzTimer();
    Settle();
  }
}

std::string MainWindowTest::ReadSetting(const std::string& file, const std::string& section,
                                        const std::string& key) {
  std::string value;
  return ReadSettingText(file, section, key, value) ? value : "(absent)";
}

void MainWindowTest::startsOnTwoEmulatedCardsAndShutsDownInOrder() {
  platform::SetEnvironmentVariable("ZORV_EMULATE", "2");
  TZorvAppMainForm& form = Start({ZORVDLL_PATH, ZORVDLL_PATH, ""});
  QCOMPARE(form.Zorv()->card_count, 2);
  for (int32_t card = 0; card < 4; ++card) QCOMPARE(form.CardAction(card)->isVisible(), card < 2);
  QCOMPARE(Caption(), QString("ZorvApp  Ver 3.32  EMULATED  "));
  QVERIFY(form.State().may_switch);
  QCOMPARE(form.pos(), QPoint(10, 10));
  const std::vector<LogEntry> start = AppLog();
  QVERIFY(Has(start, 0, "------------------PROGRAM START--------------------"));
  QVERIFY(Has(start, 0, "Found 2 in the machine."));

  form.close();
  // The configuration file holds both cards, the library let its cards go and closed its log,
  // and the program's log ends with its banner.
  const std::string configuration = ConfigurationFilePath();
  QCOMPARE(ReadSetting(configuration, "CommonArea", "LastSetupFile"), std::string());
  QCOMPARE(ReadSetting(configuration, "BITSYNC_1", "BitRate"), std::string("1024000"));
  QCOMPARE(ReadSetting(configuration, "IRIG_1", "SourceFormat"), std::string("IRIG B"));
  QCOMPARE(ReadSetting(configuration, "BITSYNC_2", "BitRate"), std::string("(absent)"));
  QVERIFY(form.Zorv() == nullptr);
  const std::vector<LogEntry> library = zorv_test::ReadLogEntries(Path("ZORVDLL.Log"));
  QVERIFY(!library.empty());
  QCOMPARE(library.back().text, std::string("--------------------DLL END----------------------"));
  QCOMPARE(AppLog().back().text, std::string("------------------PROGRAM END--------------------"));
}

void MainWindowTest::startsInSimulationWithoutCards() {
  TZorvAppMainForm& form = StartOnFake(0);
  QCOMPARE(form.Zorv()->card_count, 3);
  for (int32_t card = 0; card < 4; ++card) QCOMPARE(form.CardAction(card)->isVisible(), card < 3);
  QVERIFY(EndsWith(Caption(), "  SIMULATION"));
  QVERIFY(!form.State().may_switch);
  QVERIFY(Has(AppLog(), 1,
              "Cannot change from simulate mode because there are no ZORV cards in the machine"));

  zorv_test::SpeakerProbe speaker(env_->clock);
  QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier);
  const int64_t ms = speaker.MillisecondsOf([&] { form.Timer5HzTimer(); });
  QCOMPARE(ms, zorv_test::kClickBeepMs);
  QVERIFY(form.Zorv()->simulate);
  QCOMPARE(fake_->open_calls, 1);
  QVERIFY(EndsWith(Caption(), "  SIMULATION"));
}

void MainWindowTest::ctrlZSwitchesBetweenSimulatedAndLiveData() {
  TZorvAppMainForm& form = StartOnFake(2);
  QVERIFY(!EndsWith(Caption(), "  SIMULATION"));
  const struct {
    bool simulate;
    const char* line;
  } switches[] = {{true, "Changed program to SIMULATE data"},
                  {false, "Changed program to LIVE data"}};
  int32_t reopened = 1;
  for (const auto& expected : switches) {
    QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier);
    form.Timer5HzTimer();
    ++reopened;
    QCOMPARE(form.Zorv()->simulate, expected.simulate);
    QCOMPARE(EndsWith(Caption(), "  SIMULATION"), expected.simulate);
    QVERIFY(Has(AppLog(), 0, expected.line));
    QCOMPARE(fake_->open_calls, reopened);
    QCOMPARE(fake_->close_calls, reopened - 1);
  }
  // Without the key nothing switches.
  form.Timer5HzTimer();
  QCOMPARE(fake_->open_calls, reopened);
}

// The library is reopened only while no card thread is inside it. Real time: the switch waits
// its own bound of 2 s for the stalled card.
void MainWindowTest::aBusyCardHoldsBackTheSwitch() {
  TZorvAppMainForm& form = StartOnFake(2);
  FakeCardWindow& first = OpenWindow(0);
  OpenWindow(1);
  fake_->stalled_card = 1;
  form.Timer5HzTimer();
  while (fake_->stalled_calls.load() == 0) QTest::qWait(1);
  QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier);
  form.Timer5HzTimer();
  QVERIFY(!form.Zorv()->simulate);
  QCOMPARE(fake_->open_calls, 1);
  QVERIFY(Has(AppLog(), 1, "Cannot change between SIMULATE and LIVE data while card 2 is busy"));

  // The holds were let go: card 1 goes on being read.
  fake_->stalled_card = -1;
  Settle();
  QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier);
  form.Timer5HzTimer();
  QVERIFY(form.Zorv()->simulate);
  QCOMPARE(fake_->open_calls, 2);
  // Reopened: every window loads its setups again.
  QCOMPARE(first.reloads, 2);
}

void MainWindowTest::cardItemsOpenOneWindowPerCard() {
  TZorvAppMainForm& form = StartOnFake(2);
  FakeCardWindow& window = OpenWindow(1);
  QCOMPARE(windows_.created, 1);
  QCOMPARE(window.reloads, 1);
  QCOMPARE(fake_->bitsync_setup_loads, 1);
  QCOMPARE(fake_->irig_setup_loads, 1);
  QCOMPARE(window.colours.background, ZorvColours{}.background);

  // Chosen again: the same window comes to the front.
  form.CardAction(1)->trigger();
  QCOMPARE(windows_.created, 1);
  QCOMPARE(windows_.brought_to_front, 1);

  // Closed by its operator, then chosen again: a new window.
  window.closed = true;
  form.CardAction(1)->trigger();
  QCOMPARE(windows_.deleted, 1);
  QCOMPARE(windows_.created, 2);

  // A closed window goes on the next tick.
  OpenWindow(0).closed = true;
  form.Timer5HzTimer();
  QVERIFY(form.CardWindow(0) == nullptr);
  QVERIFY(form.CardWindow(1) != nullptr);
}

void MainWindowTest::timerDrivesTheOpenWindows() {
  TZorvAppMainForm& form = StartOnFake(2);
  FakeCardWindow& first = OpenWindow(0);
  FakeCardWindow& second = OpenWindow(1);
  TickAndSettle(10);
  for (const FakeCardWindow* window : {&first, &second}) QCOMPARE(window->ticks, 10);
  // The open windows' sessions follow the schedule: a link-monitor sample once a second.
  for (int32_t card : {0, 1}) QCOMPARE(form.CardSessionOf(card)->Monitor().History().size(), 2u);
  QVERIFY(form.CardSessionOf(2) == nullptr);
  // An operator's change in a card window marks the setup edited.
  QVERIFY(!Caption().startsWith("*"));
  second.edited = true;
  form.Timer5HzTimer();
  QVERIFY(form.Edited());
  QVERIFY(Caption().startsWith("*ZorvApp  Ver 3.32"));
}

void MainWindowTest::saveAsSaveAndRecallRoundTrip() {
  TZorvAppMainForm& form = StartOnFake(2);
  CardData& card = form.Zorv()->cards[1];
  card.bitsync_setup.BitRate = 2048000;
  card.irig_setup.SourceFormat = 1;

  // Save without a setup file asks for one.
  const std::string chosen = Path("pass7.zorv");
  env_->dialogs.file_answers.push_back(chosen);
  form.Save1Click();
  QCOMPARE(env_->dialogs.files.size(), size_t{1});
  const FileRequest& save = env_->dialogs.files[0];
  QCOMPARE(save.kind, FileDialogKind::kSave);
  QCOMPARE(save.title, std::string("Save File"));
  QCOMPARE(save.directory, std::string(StartDirectory));
  QCOMPARE(save.filter, std::string("File Type (*.ZORV)|*.ZORV"));
  QCOMPARE(save.default_suffix, std::string("ZORV"));
  const std::string kept = SetupFilePathAsKept(chosen);
  QCOMPARE(form.LastSetupFile(), kept);
  QCOMPARE(ReadSetting(kept, "BITSYNC_1", "BitRate"), std::string("2048000"));
  QCOMPARE(ReadSetting(ConfigurationFilePath(), "CommonArea", "LastSetupFile"), kept);
  QVERIFY(Caption().endsWith(QString::fromStdString("  " + FileBaseName(kept))));

  // Save again writes the same file without asking.
  card.bitsync_setup.BitRate = 4096000;
  form.Save1Click();
  QCOMPARE(env_->dialogs.files.size(), size_t{1});
  QCOMPARE(ReadSetting(kept, "BITSYNC_1", "BitRate"), std::string("4096000"));

  // Recall brings the file's setups back and programs them through the card windows.
  FakeCardWindow& window = OpenWindow(1);
  card.bitsync_setup.BitRate = 5000;
  card.irig_setup.SourceFormat = 2;
  env_->dialogs.message_answers.push_back(MessageAnswer::kNo);
  window.edited = true;
  env_->dialogs.file_answers.push_back(kept);
  form.Recall1Click();
  Settle();
  QCOMPARE(env_->dialogs.messages.size(), size_t{1});
  const FileRequest& open = env_->dialogs.files[1];
  QCOMPARE(open.kind, FileDialogKind::kOpen);
  QCOMPARE(open.title, std::string("Open File"));
  QCOMPARE(open.proposed_name, FileBaseName(kept));
  QCOMPARE(card.bitsync_setup.BitRate, 4096000);
  QCOMPARE(card.irig_setup.SourceFormat, 1);
  const FakeZorvDllState& fake = *fake_;
  QCOMPARE(fake.bitsync_setups[fake.bitsync_setup_loads - 1].BitRate, 4096000);
  QCOMPARE(fake.irig_setups[fake.irig_setup_loads - 1].SourceFormat, 1);
  QCOMPARE(window.refreshes, 1);
  QVERIFY(!form.Edited());
  QVERIFY(!Caption().startsWith("*"));
}

void MainWindowTest::recallAsksBeforeDiscardingEdits() {
  TZorvAppMainForm& form = StartOnFake(2);
  FakeCardWindow& window = OpenWindow(0);
  window.edited = true;
  form.Timer5HzTimer();

  env_->dialogs.message_answers.push_back(MessageAnswer::kCancel);
  form.Recall1Click();
  Settle();
  QCOMPARE(env_->dialogs.messages.size(), size_t{1});
  QCOMPARE(env_->dialogs.messages[0].text,
           std::string("Setup Edited Without Saving.  Save First?"));
  QCOMPARE(env_->dialogs.messages[0].caption, std::string("SAVE"));
  QVERIFY(env_->dialogs.messages[0].buttons == MessageButtons::kYesNoCancel);
  QVERIFY(env_->dialogs.files.empty());

  // Yes, but the save is cancelled in its file dialog: the edits stay and nothing is recalled.
  env_->dialogs.message_answers.push_back(MessageAnswer::kYes);
  form.Recall1Click();
  QCOMPARE(env_->dialogs.files.size(), size_t{1});
  QVERIFY(env_->dialogs.files[0].kind == FileDialogKind::kSave);
  QVERIFY(form.Edited());

  // Yes saves first, then asks for the file to recall.
  const std::string saved = Path("before.zorv");
  env_->dialogs.message_answers.push_back(MessageAnswer::kYes);
  env_->dialogs.file_answers = {saved, std::nullopt};
  form.Recall1Click();
  QCOMPARE(env_->dialogs.files.size(), size_t{3});
  QVERIFY(env_->dialogs.files[2].kind == FileDialogKind::kOpen);
  QVERIFY(std::filesystem::exists(SetupFilePathAsKept(saved)));
  QVERIFY(!form.Edited());
  QVERIFY(!window.edited);
}

void MainWindowTest::recallOfAMissingFileSaysInvalidFile() {
  TZorvAppMainForm& form = StartOnFake(2);
  form.Zorv()->cards[0].bitsync_setup.BitRate = 3000000;
  env_->dialogs.file_answers.push_back(Path("NOSUCH.ZORV"));
  zorv_test::SpeakerProbe speaker(env_->clock);
  const int64_t ms = speaker.MillisecondsOf([&] { form.Recall1Click(); });
  QCOMPARE(ms, zorv_test::kErrorBeepMs);
  QCOMPARE(env_->dialogs.messages.size(), size_t{1});
  QCOMPARE(env_->dialogs.messages[0].text, std::string("INVALID SETUP FILE..ABORT LOAD"));
  QCOMPARE(env_->dialogs.messages[0].caption, std::string("INVALID FILE"));
  QCOMPARE(form.LastSetupFile(), std::string());
  QCOMPARE(form.Zorv()->cards[0].bitsync_setup.BitRate, 3000000);
}

// A file that exists but holds no setup gets the same answer as a missing one, and nothing
// changes: not the setups, not the caption's file, not the file itself at the next save.
void MainWindowTest::recallOfAFileThatHoldsNoSetupChangesNothing() {
  TZorvAppMainForm& form = StartOnFake(2);
  env_->dialogs.file_answers.push_back(Path("KEEP.ZORV"));
  form.SaveAs1Click();
  const std::string kept = form.LastSetupFile();
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"BINARY.ZORV", std::string("\x7f"
                                  "ELF\x02\x01\x00\x00junk",
                                  12)},
      {"NOTES.ZORV", "Pass 7 went well.\nNext pass at 14:00.\n"},
      {"COMMON.ZORV", "[CommonArea]\r\nLastSetupFile=X\r\n"},
      {"FOLDER.ZORV", ""},  // a folder of that name
  };
  for (const auto& c : cases) {
    const std::string path = SetupFilePathAsKept(Path(c.name));
    if (std::string(c.name) == "FOLDER.ZORV") {
      std::filesystem::create_directory(path);
    } else {
      std::ofstream(path, std::ios::binary) << c.content;
    }
    form.Zorv()->cards[0].bitsync_setup.BitRate = 3000000;
    env_->dialogs.messages.clear();
    env_->dialogs.file_answers.push_back(path);
    zorv_test::SpeakerProbe speaker(env_->clock);
    const int64_t ms = speaker.MillisecondsOf([&] { form.Recall1Click(); });
    QCOMPARE(ms, zorv_test::kErrorBeepMs);
    QCOMPARE(env_->dialogs.messages.size(), size_t{1});
    QCOMPARE(env_->dialogs.messages[0].text, std::string("INVALID SETUP FILE..ABORT LOAD"));
    QCOMPARE(env_->dialogs.messages[0].caption, std::string("INVALID FILE"));
    QCOMPARE(form.LastSetupFile(), kept);
    QCOMPARE(form.Zorv()->cards[0].bitsync_setup.BitRate, 3000000u);
    const std::vector<LogEntry> log = AppLog();
    QVERIFY(std::any_of(log.begin(), log.end(), [&](const LogEntry& entry) {
      return entry.code == 1 && entry.text.starts_with("Recall of " + path + " refused");
    }));
  }
  QVERIFY(!Caption().contains("BINARY"));
}

// The file's bit rate is taken wherever the library programs it; one the card cannot be given
// keeps the old rate, and the operator is told once, in one box, beside the log's line.
void MainWindowTest::recallTakesTheBitRateTheCardTakesAndNamesWhatItReplaced() {
  TZorvAppMainForm& form = StartOnFake(2);
  const std::string path = SetupFilePathAsKept(Path("RATES.ZORV"));
  std::ofstream(path) << "[BITSYNC_0]\r\nModel=KELT_20\r\nBitRate=50000000\r\n"
                      << "[BITSYNC_1]\r\nModel=KELT_20\r\nBitRate=200000000\r\n"
                      << "InputCode=FOO\r\n";
  form.Zorv()->cards[1].bitsync_setup.BitRate = 64000;
  env_->dialogs.file_answers.push_back(path);
  form.Recall1Click();
  QCOMPARE(form.Zorv()->cards[0].bitsync_setup.BitRate, 50000000u);
  QCOMPARE(form.Zorv()->cards[1].bitsync_setup.BitRate, 64000u);
  QCOMPARE(env_->dialogs.messages.size(), size_t{1});
  QCOMPARE(env_->dialogs.messages[0].caption, std::string("INFO"));
  QCOMPARE(env_->dialogs.messages[0].text,
           std::string("The setup file holds values the cards cannot take; these were replaced:\n"
                       "[BITSYNC_1] InputCode=FOO: not an input code; read as NRZL\n"
                       "[BITSYNC_1] BitRate=200000000: outside 0 to 99999999 bit/s, which the card "
                       "cannot be programmed with; kept 64000"));
  QCOMPARE(form.LastSetupFile(), path);
}

// --emulate without a library to run it: the caption says what is true.
void MainWindowTest::emulateWithoutALibrarySaysNoLibrary() {
  platform::SetEnvironmentVariable("ZORV_EMULATE", "2");
  TZorvAppMainForm& form = Start({Path("NOLIB.so"), Path("NOLIB.so"), ""});
  QVERIFY2(Caption().contains("NO LIBRARY"), qPrintable(Caption()));
  QVERIFY2(!Caption().contains("EMULATED"), qPrintable(Caption()));
  QVERIFY(!form.State().emulated);
}

// An --emulate value the emulator cannot use leaves the library without emulated cards: the
// operator is told so in one box, with the error signal, each problem in the emulator's words,
// and the log has them. A usable value, a count or a scenario, shows nothing.
void MainWindowTest::anUnusableEmulateValueIsShownInOneBox() {
  const std::string missing = Path("NOSUCH.ini");
  const std::string bad_values = Path("BADVALUES.ini");
  std::ofstream(bad_values) << "[Bus]\nCards=2\n[Card1]\nBridge=9081\nSignalBer=2\n";
  const std::string beyond = Path("BEYOND.ini");
  std::ofstream(beyond) << "[Bus]\nCards=1\n[Card0]\nModule=absent\n[Card3]\nModule=silent\n";
  const std::string good = Path("GOOD.ini");
  std::ofstream(good) << "[Bus]\nCards=1\n[Card0]\nModule=absent\n";
  const struct {
    std::string value;
    std::vector<std::string> problems;  // none: usable
    int32_t emulated_cards;
  } cases[] = {
      {missing, {missing + ": the scenario file cannot be read"}, 0},
      {bad_values,
       {bad_values + ": [Card1] Bridge=9081: expected 9080 or 9056",
        bad_values + ": [Card1] SignalBer=2: expected a probability 0 to 1"},
       0},
      {beyond, {beyond + ": [Card3]: beyond Cards=1"}, 0},
      {"17", {"17: a card count must be 0 to 16"}, 0},
      {"2", {}, 2},
      {good, {}, 1},
  };
  for (const auto& c : cases) {
    const QByteArray label = QByteArray::fromStdString(c.value);
    form_.reset();
    env_->dialogs.messages.clear();
    platform::SetEnvironmentVariable("ZORV_EMULATE", c.value);
    zorv_test::SpeakerProbe speaker(env_->clock);
    const int64_t ms = speaker.MillisecondsOf([&] { Start({ZORVDLL_PATH, ZORVDLL_PATH, ""}); });
    const std::vector<LogEntry> log = AppLog();
    if (c.problems.empty()) {
      QVERIFY2(env_->dialogs.messages.empty(), label);
      QCOMPARE(ms, int64_t{0});
      QCOMPARE(form_->Zorv()->card_count, c.emulated_cards);
      QVERIFY2(Caption().contains("EMULATED"), qPrintable(Caption()));
      QVERIFY2(!Has(log, 1, "The --emulate value cannot be used: going on without emulated cards"),
               label);
      continue;
    }
    std::string text = "The --emulate value cannot be used:";
    for (const std::string& problem : c.problems) text += "\n" + problem;
    text += "\nThe program goes on without emulated cards.";
    QCOMPARE(env_->dialogs.messages.size(), size_t{1});
    QCOMPARE(env_->dialogs.messages[0].text, text);
    QCOMPARE(env_->dialogs.messages[0].caption, std::string("ERROR"));
    QVERIFY2(env_->dialogs.messages[0].icon == MessageIcon::kError, label);
    QCOMPARE(ms, zorv_test::kErrorBeepMs);
    for (const std::string& problem : c.problems) {
      QVERIFY2(Has(log, 1, "ZORV_EMULATE: " + problem),
               qPrintable(QString::fromStdString(problem)));
    }
    QVERIFY2(Has(log, 1, "The --emulate value cannot be used: going on without emulated cards"),
             label);
    // No emulated card: the program runs on simulated data and does not claim emulation.
    QVERIFY2(Caption().endsWith("  SIMULATION"), qPrintable(Caption()));
    QVERIFY2(!Caption().contains("EMULATED"), qPrintable(Caption()));
    QVERIFY2(!form_->State().emulated, label);
  }
}

void MainWindowTest::aSetupFileThatCannotBeWrittenKeepsTheEdits() {
  TZorvAppMainForm& form = StartOnFake(2);
  OpenWindow(0).edited = true;
  form.Timer5HzTimer();
  env_->dialogs.file_answers.push_back(Path("gone/PASS.ZORV"));
  form.SaveAs1Click();
  QCOMPARE(env_->dialogs.messages.size(), size_t{1});
  QCOMPARE(env_->dialogs.messages[0].caption, std::string("ERROR"));
  QVERIFY(form.Edited());
  QVERIFY(Caption().startsWith("*"));
  // The configuration file is written all the same.
  QCOMPARE(ReadSetting(ConfigurationFilePath(), "BITSYNC_0", "BitRate"), std::string("1024000"));
}

void MainWindowTest::aReadOnlySetupFileIsReported() {
  TZorvAppMainForm& form = StartOnFake(2);
  const std::string file = Path("LOCKED.ZORV");
  env_->dialogs.file_answers.push_back(file);
  form.SaveAs1Click();
  std::filesystem::permissions(SetupFilePathAsKept(file), std::filesystem::perms::owner_read);
  // As root a read-only file is writable all the same: the save runs as a user without
  // privileges, where the file's own permission stands.
  zorv_test::RunUnprivileged(Path(""), [&] {
    if (!IsFileWriteProtected(SetupFilePathAsKept(file))) qFatal("the file is not read-only");
    form.Zorv()->cards[0].bitsync_setup.BitRate = 9600;
    form.Save1Click();
    if (env_->dialogs.messages.size() != 1 ||
        env_->dialogs.messages[0].text !=
            "The file is set to Read Only.  Fix it before saving the file") {
      qFatal("the read-only file was not reported");
    }
    if (ReadSetting(SetupFilePathAsKept(file), "BITSYNC_0", "BitRate") != "1024000") {
      qFatal("the read-only file was written");
    }
    if (ReadSetting(ConfigurationFilePath(), "BITSYNC_0", "BitRate") != "9600") {
      qFatal("the configuration file was not written");
    }
  });
}

void MainWindowTest::aConfigurationFileNotWrittenAtTheEndIsShownAndLogged() {
  TZorvAppMainForm& form = StartOnFake(2);
  // A folder in its place refuses the write for every user, as a full disk does.
  std::filesystem::create_directory(ConfigurationFilePath());
  form.close();

  const std::string text = "The file " + ConfigurationFilePath() + " could not be written";
  QCOMPARE(env_->dialogs.messages.size(), size_t{1});
  QCOMPARE(env_->dialogs.messages[0].text, text);
  QCOMPARE(env_->dialogs.messages[0].caption, std::string("ERROR"));
  QVERIFY(Has(AppLog(), 1, text));
  QVERIFY(std::filesystem::is_directory(ConfigurationFilePath()));
}

void MainWindowTest::configurationFileRestoresTheLastSetup() {
  {
    TZorvAppMainForm& form = StartOnFake(2);
    form.Zorv()->cards[1].bitsync_setup.BitRate = 64000;
    env_->dialogs.file_answers.push_back(Path("DAY2.ZORV"));
    form.SaveAs1Click();
    form.close();
    form_.reset();
  }
  env_->RemoveFake();
  TZorvAppMainForm& form = StartOnFake(2);
  QCOMPARE(form.LastSetupFile(), SetupFilePathAsKept(Path("DAY2.ZORV")));
  QCOMPARE(form.Zorv()->cards[1].bitsync_setup.BitRate, 64000);
  QVERIFY(Caption().endsWith(QString::fromStdString("  " + FileBaseName(form.LastSetupFile()))));
}

void MainWindowTest::aSecondProgramIsRefused() {
  StartOnFake(2);
  const size_t log_size = AppLog().size();
  platform::SetEnvironmentVariable("ZORV_HEADLESS", "1");
  platform::SetEnvironmentVariable("QT_QPA_PLATFORM", "offscreen");
  // On emulated cards the second program takes the name in its runtime folder: the one where
  // this test's program holds it.
  const zorv_test::ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR",
                                                     env_->folder.path().string());
  const platform::ProgramRun run = platform::RunProgram(ZORVAPP, {"--emulate", "1"});
  platform::SetEnvironmentVariable("ZORV_HEADLESS", "");
  QVERIFY(run.started);
  QVERIFY(run.exit_code != 0);
  QVERIFY(run.errors.find("RUN FAIL") != std::string::npos);
  QVERIFY(run.errors.find("ALREADY HAVE THE PROGRAM RUNNING.  KILL IT FIRST!") !=
          std::string::npos);
  // Refused before anything else: the running program's log was not touched.
  QCOMPARE(AppLog().size(), log_size);
}

// A lock folder that every user may write could hold another account's planted file: the
// program does not use it, and says why instead of claiming that another program runs.
void MainWindowTest::aProgramThatCannotTellIsRefusedAndSaysWhy() {
  const std::string open_to_all = Path("open-to-all");
  std::filesystem::create_directory(open_to_all);
  std::filesystem::permissions(open_to_all, std::filesystem::perms::all);
  const zorv_test::ScopedEnvironmentVariable headless("ZORV_HEADLESS", "1");
  const zorv_test::ScopedEnvironmentVariable offscreen("QT_QPA_PLATFORM", "offscreen");
  const zorv_test::ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", open_to_all);
  const platform::ProgramRun run = platform::RunProgram(ZORVAPP, {"--emulate", "1"});
  QVERIFY(run.started);
  QVERIFY(run.exit_code != 0);
  QVERIFY(run.errors.find("RUN FAIL") != std::string::npos);
  QVERIFY2(run.errors.find(open_to_all + " is writable by every user: it is not used") !=
               std::string::npos,
           run.errors.c_str());
  QVERIFY(std::filesystem::is_empty(open_to_all));
}

void MainWindowTest::withoutMetricsOnlyTheOpenWindowsCardsArePolled() {
  TZorvAppMainForm& form = StartOnFake(2);
  FakeCardWindow& first = OpenWindow(0);
  OpenWindow(1);
  TickAndSettle(2);
  QVERIFY(Served(form, 1) && Served(form, 2));
  // Card 1's window closed: its session pauses, and what it read is not served as current.
  first.closed = true;
  TickAndSettle(1);
  QVERIFY(form.CardSessionOf(0)->Paused());
  QVERIFY(!Served(form, 1));
  QVERIFY(Served(form, 2));
}

void MainWindowTest::withMetricsEveryCardIsPolledWindowOrNot() {
  InstallFake(2);
  // A port of this process's own.
  const uint32_t port = 20000 + platform::ProcessId() % 40000;
  const std::string address = "127.0.0.1:" + std::to_string(port);
  TZorvAppMainForm& form = Start({kLibraryFile, kLibraryFile, ""}, address);
  QVERIFY(form.MetricsServer() != nullptr);
  // Before the first read of a card nothing of it is served.
  QVERIFY(!Served(form, 1) && !Served(form, 2));
  TickAndSettle(2);
  QVERIFY(Served(form, 1) && Served(form, 2));
  QCOMPARE(windows_.created, 0);
  // A window opened and closed again changes nothing for the station.
  OpenWindow(1).closed = true;
  TickAndSettle(5);
  QVERIFY(!form.CardSessionOf(1)->Paused());
  QVERIFY(Served(form, 2));
}

void MainWindowTest::anAlarmSetInItsDialogIsServedSoundsOnceAndIsKept() {
  InstallFake(2);
  fake_->bitsync_status = 1;  // SEARCH
  const uint32_t port = 20000 + (platform::ProcessId() + 7) % 40000;
  TZorvAppMainForm& form =
      Start({kLibraryFile, kLibraryFile, ""}, "127.0.0.1:" + std::to_string(port));
  TickAndSettle(2);
  QVERIFY(form.MetricsText().find("zorv_alarm_active{") == std::string::npos);

  // From the monitor window, as from the card window's strip.
  form.OpenMonitor(0);
  QVERIFY(form.MonitorWindow(0)->AlarmsButton() != nullptr);
  form.MonitorWindow(0)->AlarmsButton()->click();
  TZorvAlarmsForm* dialog = form.AlarmsWindow(0);
  QVERIFY(dialog != nullptr && dialog->isVisible());
  dialog->Enabled(LinkAlarm::kLockLost).setChecked(true);
  dialog->LockLostSeconds().setValue(0);
  dialog->BerAbove().setText("lots");
  QVERIFY(!dialog->Apply());
  QVERIFY(dialog->Problem().startsWith("The BER threshold must be a number"));
  QVERIFY(!form.Zorv()->cards[0].alarms.lock_lost);
  dialog->BerAbove().setText("2e-6");
  QVERIFY(dialog->Apply());
  QVERIFY(form.Zorv()->cards[0].alarms.lock_lost);

  zorv_test::SpeakerProbe speaker(env_->clock);
  QCOMPARE(speaker.MillisecondsOf([&] { TickAndSettle(3); }), zorv_test::kErrorBeepMs);
  QVERIFY(form.MetricsText().find("zorv_alarm_active{card=\"1\",alarm=\"lock_lost\"} 1\n") !=
          std::string::npos);
  QVERIFY(form.MetricsText().find("zorv_alarm_active{card=\"2\"") == std::string::npos);
  dialog->Reload();
  QCOMPARE(dialog->StateText(LinkAlarm::kLockLost), QString("RAISED"));
  // Once: the alarm still raised sounds no more.
  QCOMPARE(speaker.MillisecondsOf([&] { TickAndSettle(5); }), int64_t{0});
  QVERIFY(dialog->AcknowledgeButton().isEnabled());
  dialog->AcknowledgeButton().click();
  QCOMPARE(dialog->StateText(LinkAlarm::kLockLost), QString("raised, acknowledged"));
  QVERIFY(!dialog->AcknowledgeButton().isEnabled());

  form.Shutdown();
  QCOMPARE(ReadSetting(ConfigurationFilePath(), "ALARMS_0", "LockLost"), std::string("YES"));
  QCOMPARE(ReadSetting(ConfigurationFilePath(), "ALARMS_0", "LockLostSeconds"), std::string("0"));
  QCOMPARE(ReadSetting(ConfigurationFilePath(), "ALARMS_0", "BerAbove"), std::string("2e-06"));
  QCOMPARE(ReadSetting(ConfigurationFilePath(), "ALARMS_1", "LockLost"), std::string("(absent)"));
}

bool MainWindowTest::Served(const TZorvAppMainForm& form, int card) {
  return form.MetricsText().find("zorv_lock_state{card=\"" + std::to_string(card) + "\",") !=
         std::string::npos;
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
