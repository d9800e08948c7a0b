#include "app/ZorvAppMainUnit.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMenuBar>
#include <QShortcut>
#include <QShowEvent>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <vector>

#include "app/ZorvQtColours.h"
#include "app/ZorvWindowPlacement.h"
#include "dll/keltnametables.h"
#include "driver/EmulatedCards.h"
#include "emulator/Scenario.h"
#include "operator/ZorvCardAccess.h"
#include "operator/ZorvSetupFiles.h"
#include "operator/ZorvSingleInstance.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "support/KesBorDialogsUnit.h"
#include "support/KesBorFilesUnit.h"
#include "support/KesBorPcUtilsUnit.h"
#include "support/KesWinSpeakerUnit.h"
#include "support/keserrorlog.h"

namespace {

constexpr int kTimerPeriodMs = 200;
constexpr int32_t kTicksPerSecond = 5;
// Running timer handlers and polling passes see the shutting-down flag within this time.
constexpr uint32_t kShutdownGraceMs = 50;
constexpr int kLeft = 10;
constexpr int kTop = 10;
constexpr int kWidth = 318;
constexpr int kHeight = 48;  // the menu bar and a strip below it
constexpr int kFontPoints = 8;
constexpr int32_t kAbnormalTerminationCode = 5000;
// How long the simulate/live switch waits for a card's call in progress.
constexpr std::chrono::milliseconds kCardHoldBound(2000);
// How long the shutdown waits for all card threads together.
constexpr std::chrono::milliseconds kCardThreadsEndBound(2000);
constexpr const char* kSetupFileExtension = "ZORV";

// The window whose shutdown the terminate handler runs.
TZorvAppMainForm* running_form = nullptr;

[[noreturn]] void AbnormalTermination() {
  ErrorBeep();
  LogLine("Abnormal Program Termination", kAbnormalTerminationCode);
  if (running_form) running_form->Shutdown();
  std::abort();
}

// Qt ends the process with exit() when its display goes away (the X server stops, the
// connection breaks): the ordered shutdown runs then too, so the setups are written back and
// the logs closed. Qt's own objects are going by then: the windows are left to the process's
// end.
void ShutdownAtExit() {
  if (running_form) running_form->ShutdownKeepingWindows();
}

void ChangeToStartDirectory() {
  ReturnToStartDirectory(StartDirectory);
}

}  // namespace

std::string MainCaption(bool edited, bool emulated, const std::string& last_setup_file,
                        bool simulate, bool library_loaded) {
  std::string caption = std::string(edited ? "*" : "") + "ZorvApp" + "  Ver " + kZorvAppVersion;
  if (!library_loaded) {
    caption += "  NO LIBRARY";
  } else if (emulated) {
    caption += "  EMULATED";
  }
  caption += "  " + FileBaseName(last_setup_file);
  if (simulate) caption += "  SIMULATION";
  return caption;
}

TZorvAppMainForm::TZorvAppMainForm(ZorvAppParts parts) : parts_(std::move(parts)) {
  single_instance_ = std::make_unique<platform::InstanceGuard>(
      kSingleInstanceName,
      parts_.lock_folder.empty() ? SingleInstanceFolder() : parts_.lock_folder);
  if (single_instance_->AlreadyRunning()) {
    // A guard that could not tell says why: the operator can mend that (join the group).
    const std::string& failure = single_instance_->Failure();
    ShowMessage(failure.empty() ? "ALREADY HAVE THE PROGRAM RUNNING.  KILL IT FIRST!" : failure,
                "RUN FAIL", MessageButtons::kOk, MessageIcon::kError);
    std::_Exit(EXIT_FAILURE);
  }
  QFont small = font();
  small.setPointSize(kFontPoints);
  setFont(small);
  QPalette navy = palette();
  navy.setColor(QPalette::Window, ToQColor(0x800000));
  setPalette(navy);
  setAutoFillBackground(true);
  resize(kWidth, kHeight);
  BuildMenu();
  timer_.setInterval(kTimerPeriodMs);
  connect(&timer_, &QTimer::timeout, this, &TZorvAppMainForm::Timer5HzTimer);
  // The main window takes Ctrl+Z before any of its controls.
  auto* switch_key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
  connect(switch_key, &QShortcut::activated, this, &TZorvAppMainForm::RequestSwitch);
}

TZorvAppMainForm::~TZorvAppMainForm() {
  Shutdown();
}

void TZorvAppMainForm::BuildMenu() {
  QMenu* file = menuBar()->addMenu("&File");
  connect(file->addAction("&Save"), &QAction::triggered, this, &TZorvAppMainForm::Save1Click);
  connect(file->addAction("Save &As"), &QAction::triggered, this, &TZorvAppMainForm::SaveAs1Click);
  connect(file->addAction("&Recall"), &QAction::triggered, this, &TZorvAppMainForm::Recall1Click);
  QMenu* setup = menuBar()->addMenu("&Setup");
  QMenu* view = menuBar()->addMenu("&View");
  for (int32_t card = 0; card < kMaxProgramCards; ++card) {
    card_actions_[card] = setup->addAction(QString("Card &%1").arg(card + 1));
    connect(card_actions_[card], &QAction::triggered, this, [this, card] { CardSetupClick(card); });
    monitor_actions_[card] = view->addAction(QString("Card &%1").arg(card + 1));
    connect(monitor_actions_[card], &QAction::triggered, this, [this, card] { OpenMonitor(card); });
    card_actions_[card]->setVisible(false);
    monitor_actions_[card]->setVisible(false);
  }
}

void TZorvAppMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (first_show_) FirstShow();
}

void TZorvAppMainForm::FirstShow() {
  OpenErrorLog(false, kZorvAppVersion, "ZorvApp", "", "ZorvApp");
  running_form = this;
  std::set_terminate(AbnormalTermination);
  LogPcInfo();
  state_.colours = ZorvColours{};
  colour_update_ = false;
  edited_ = false;
  state_.marker_file = FileExistsAtPath(kMarkerFileName);
  move(kLeft, kTop);
  // The window manager frames the window after this: its title bar stays on the screen.
  KeepFrameOnScreenOnceFramed(*this);
  configuration_path_ = ConfigurationFilePath();
  last_setup_file_.clear();
  zorv_ = std::make_unique<progzorvclass>(parts_.dll_locations);
  // After the library's load, so that at an exit the shutdown runs before the library's own
  // static objects go.
  if (std::atexit(ShutdownAtExit) != 0) LogLine("No shutdown at an unexpected exit", 1);
  state_.zorv = zorv_.get();
  state_.may_switch = !zorv_->no_cards;
  if (!state_.may_switch) {
    LogLine("Cannot change from simulate mode because there are no ZORV cards in the machine", 1);
  }
  const std::optional<std::string> emulate =
      platform::EnvironmentVariable(driver::kEmulateVariable);
  // Without a library nothing is emulated, whatever was asked.
  state_.emulated = emulate && !emulate->empty() && zorv_->LibraryLoaded();
  if (state_.emulated && !EmulateValueUsable(*emulate)) state_.emulated = false;
  for (int32_t card = 0; card < kMaxProgramCards; ++card) {
    card_actions_[card]->setVisible(card < CardCount());
    monitor_actions_[card]->setVisible(card < CardCount());
  }
  state_.open_monitor = [this](int32_t card) { OpenMonitor(card); };
  state_.open_alarms = [this](int32_t card) { OpenAlarms(card); };
  ServeMetrics();
  ReadSetupFile(configuration_path_, configuration_path_, last_setup_file_, Cards());
  StartTimeSource();
  RefreshAllCardWindows();
  ApplyColours();
  SetCaption();
  first_show_ = false;
  timer_.start();
}

void TZorvAppMainForm::closeEvent(QCloseEvent* event) {
  Shutdown();
  event->accept();
}

void TZorvAppMainForm::Shutdown() {
  Shutdown(Windows::kDelete);
}

void TZorvAppMainForm::ShutdownKeepingWindows() {
  Shutdown(Windows::kKeep);
}

void TZorvAppMainForm::Shutdown(Windows windows) {
  if (shut_down_ || first_show_) return;
  shut_down_ = true;
  state_.shutting_down = true;
  if (windows == Windows::kDelete) timer_.stop();
  platform::clock().Sleep(kShutdownGraceMs);
  WriteConfigurationFile();
  const bool threads_ended = EndCardThreads();
  if (windows == Windows::kDelete) {
    for (auto& window : alarm_windows_) window.reset();
    for (auto& window : monitor_windows_) window.reset();
    metrics_server_.reset();
    for (auto& window : card_windows_) window.reset();
    time_source_feed_.reset();
    for (auto& session : sessions_) session.reset();
  }
  state_.zorv = nullptr;
  if (threads_ended) {
    zorv_.reset();
  } else {
    // A card thread is still inside the library: neither close nor unload it under that call.
    // The program ends without unloading it; the binding stays reachable from here, never
    // destroyed, so that a leak check does not take it for lost.
    card_threads_left_running_ = true;
    static auto* const abandoned_bindings = new std::vector<std::unique_ptr<progzorvclass>>();
    abandoned_bindings->push_back(std::move(zorv_));
  }
  CloseErrorLog(false);
  running_form = nullptr;
}

bool TZorvAppMainForm::EndCardThreads() {
  const auto deadline = std::chrono::steady_clock::now() + kCardThreadsEndBound;
  bool all_ended = true;
  for (int32_t card = 0; card < kMaxProgramCards; ++card) {
    if (!sessions_[card]) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (sessions_[card]->End(std::max(left, std::chrono::milliseconds(0)))) continue;
    all_ended = false;
    LogLine(
        ("Card " + std::to_string(card + 1) + " is still busy in the library at the end").c_str(),
        1);
  }
  return all_ended;
}

void TZorvAppMainForm::Timer5HzTimer() {
  if (state_.shutting_down || first_show_) return;
  bool fifth_tick = false;
  if (++tick_ == kTicksPerSecond) {
    tick_ = 0;
    fifth_tick = true;
  }
  for (int32_t card = 0; card < CardCount(); ++card) {
    if (state_.shutting_down) return;
    if (InUse(card)) {
      // The record's alarms, as the dialog or a recalled setup file left them.
      Session(card).Monitor().SetAlarmSettings(MonitorNow(), zorv_->cards[card].alarms);
      Session(card).Tick(fifth_tick);
    } else if (sessions_[card]) {
      sessions_[card]->Pause();
    }
    if (KeepOpenWindow(card)) card_windows_[card]->Tick();
  }
  CollectCardEdits();
  SoundNewAlarms();
  // The server answers from its own thread with what the last tick published.
  if (metrics_server_) metrics_server_->Publish(MetricsCards());
  if (switch_requested_) {
    SwitchSimulateLive();
    switch_requested_ = false;
  }
}

void TZorvAppMainForm::SwitchSimulateLive() {
  if (!state_.may_switch) {
    ClickBeep();
    return;
  }
  if (!HoldCards()) return;
  zorv_->simulate = !zorv_->simulate;
  LogLine(zorv_->simulate ? "Changed program to SIMULATE data" : "Changed program to LIVE data", 0);
  zorv_->CloseApi();
  zorv_->CountCards();
  ReleaseCards();
  // What was read before the switch is not what the cards give now.
  for (auto& session : sessions_) {
    if (session) session->Open();
  }
  FollowTimeSource();
  RefreshAllCardWindows();
  ApplyColours();
  SetCaption();
}

bool TZorvAppMainForm::HoldCards() {
  for (int32_t card = 0; card < CardCount(); ++card) {
    if (!sessions_[card] || sessions_[card]->Hold(kCardHoldBound)) continue;
    // The library is not reopened under a call that does not return.
    for (int32_t held = 0; held <= card; ++held) {
      if (sessions_[held]) sessions_[held]->Release();
    }
    ErrorBeep();
    LogLine(("Cannot change between SIMULATE and LIVE data while card " + std::to_string(card + 1) +
             " is busy")
                .c_str(),
            1);
    return false;
  }
  return true;
}

void TZorvAppMainForm::ReleaseCards() {
  for (auto& session : sessions_) {
    if (session) session->Release();
  }
}

CardSession& TZorvAppMainForm::Session(int32_t card) {
  std::unique_ptr<CardSession>& session = sessions_[card];
  if (session) return *session;
  const CardData& record = zorv_->cards[card];
  CardSessionSettings settings;
  settings.bitsync_setup = record.bitsync_setup;
  settings.irig_setup = record.irig_setup;
  settings.fsp = record.fsp;
  session = std::make_unique<CardSession>(*zorv_, card, std::move(settings));
  // The results are shown as soon as the card's threads hand them back, not on the next tick.
  session->SetWake([this, card] {
    QMetaObject::invokeMethod(
        this,
        [this, card] {
          if (sessions_[card]) sessions_[card]->Drain();
        },
        Qt::QueuedConnection);
  });
  session->Open();
  return *session;
}

bool TZorvAppMainForm::InUse(int32_t card) {
  const bool time_source = time_source_feed_ && time_source_feed_->Card() == card;
  return KeepOpenWindow(card) || metrics_server_ != nullptr || time_source;
}

void TZorvAppMainForm::CardSetupClick(int32_t card) {
  if (first_show_ || state_.shutting_down || card >= CardCount()) return;
  if (KeepOpenWindow(card)) {
    card_windows_[card]->BringToFront();
    return;
  }
  if (!parts_.card_windows) return;
  card_windows_[card] = parts_.card_windows(card, state_, Session(card));
  card_windows_[card]->ReloadSetups();
  card_windows_[card]->TakeColours(state_.colours);
}

void TZorvAppMainForm::OpenMonitor(int32_t card) {
  if (first_show_ || state_.shutting_down || card < 0 || card >= CardCount()) return;
  auto& window = monitor_windows_[card];
  if (!window) {
    window = std::make_unique<TZorvMonitorForm>(
        card, Session(card).Monitor(), state_.emulated, [this] { return zorv_ && zorv_->simulate; },
        [this, card] { OpenAlarms(card); });
  }
  window->show();
  window->raise();
  window->activateWindow();
}

void TZorvAppMainForm::OpenAlarms(int32_t card) {
  if (first_show_ || state_.shutting_down || card < 0 || card >= CardCount()) return;
  auto& window = alarm_windows_[card];
  if (!window) {
    window = std::make_unique<TZorvAlarmsForm>(card, zorv_->cards[card].alarms,
                                               Session(card).Monitor(), state_.emulated);
  }
  window->Reload();
  window->show();
  window->raise();
  window->activateWindow();
}

void TZorvAppMainForm::SoundNewAlarms() {
  bool raised = false;
  for (int32_t card = 0; card < CardCount(); ++card) {
    if (!sessions_[card]) continue;
    const LinkAlarms& alarms = sessions_[card]->Monitor().Alarms();
    if (alarms.RaisedCount() > alarms_sounded_[card]) raised = true;
    alarms_sounded_[card] = alarms.RaisedCount();
  }
  // Once, however many came at the same tick.
  if (raised) ErrorBeep();
}

std::vector<MetricsCard> TZorvAppMainForm::MetricsCards() const {
  // Only the cards whose sessions poll them and have read them since they last started: values
  // from before a pause are not current, and are not served as if they were. A card that stops
  // answering stays, its values absent once they expire, so that a rule sees it go silent.
  std::vector<MetricsCard> cards;
  for (const auto& session : sessions_) {
    if (session && !session->Paused() && session->Readings().lock_status) {
      cards.push_back({&session->Monitor(), session->Identity(state_.emulated)});
    }
  }
  return cards;
}

std::string TZorvAppMainForm::MetricsText() const {
  return ::MetricsText(MetricsCards(), MetricsFormat::kPrometheusText);
}

bool TZorvAppMainForm::EmulateValueUsable(const std::string& value) {
  // The library reads the value with this same reader; one it cannot use gives no card, and it
  // says why only on standard error and in its own log, where the operator does not look.
  std::vector<std::string> problems;
  if (emulator::ParseScenario(value, problems)) return true;
  for (const std::string& problem : problems) {
    LogLine((std::string(driver::kEmulateVariable) + ": " + problem).c_str(), 1);
  }
  LogLine("The --emulate value cannot be used: going on without emulated cards", 1);
  std::string text = "The --emulate value cannot be used:";
  for (const std::string& problem : problems) text += "\n" + problem;
  text += "\nThe program goes on without emulated cards.";
  ErrorBeep();
  ShowMessage(text, "ERROR", MessageButtons::kOk, MessageIcon::kError);
  return false;
}

void TZorvAppMainForm::StartTimeSource() {
  if (!time_source_) return;
  const TimeSourceChoice& choice = *time_source_;
  std::string error;
  if (choice.card > CardCount()) {
    error = "--time-source: there is no card " + std::to_string(choice.card);
  } else {
    auto feed = std::make_unique<IrigShmFeed>(choice.card - 1, choice.unit);
    if (feed->Start(error)) {
      time_source_feed_ = std::move(feed);
      FollowTimeSource();
      LogLine(("IRIG time of card " + std::to_string(choice.card) + " handed to SHM unit " +
               std::to_string(choice.unit))
                  .c_str(),
              0);
      return;
    }
    error = "--time-source: " + error;
  }
  ErrorBeep();
  LogLine(error.c_str(), 1);
  ShowMessage(error, "ERROR", MessageButtons::kOk, MessageIcon::kError);
}

void TZorvAppMainForm::FollowTimeSource() {
  if (!time_source_feed_) return;
  time_source_feed_->Follow(Session(time_source_feed_->Card()), zorv_->simulate,
                            [](const std::string& news) { LogLine(news.c_str(), 0); });
}

void TZorvAppMainForm::ServeMetrics() {
  if (parts_.metrics_address.empty()) return;
  metrics_server_ = std::make_unique<MetricsHttpServer>();
  std::string error;
  std::string host;
  uint16_t port = 0;
  if (!ParseMetricsAddress(parts_.metrics_address, host, port)) {
    error = "--metrics takes ADDRESS:PORT or PORT, not \"" + parts_.metrics_address + "\"";
  } else if (metrics_server_->Start(host, port, error)) {
    LogLine(("Link metrics served on http://" + parts_.metrics_address + "/metrics").c_str(), 0);
    return;
  }
  metrics_server_.reset();
  ErrorBeep();
  LogLine(error.c_str(), 1);
  ShowMessage(error, "ERROR", MessageButtons::kOk, MessageIcon::kError);
}

bool TZorvAppMainForm::KeepOpenWindow(int32_t card) {
  std::unique_ptr<ZorvCardWindow>& window = card_windows_[card];
  if (window && window->ClosedByOperator()) window.reset();
  return window != nullptr;
}

void TZorvAppMainForm::RefreshAllCardWindows() {
  for (int32_t card = 0; card < CardCount(); ++card) {
    if (!KeepOpenWindow(card)) continue;
    card_windows_[card]->ReloadSetups();
    card_windows_[card]->Refresh();
    card_windows_[card]->TakeColours(state_.colours);
  }
}

void TZorvAppMainForm::ApplyColours() {
  if (colour_update_ || state_.shutting_down) return;
  colour_update_ = true;
  QPalette colours = palette();
  colours.setColor(QPalette::Window, ToQColor(state_.colours.background));
  colours.setColor(QPalette::WindowText, ToQColor(state_.colours.text));
  setPalette(colours);
  for (int32_t card = 0; card < CardCount(); ++card) {
    if (KeepOpenWindow(card)) card_windows_[card]->TakeColours(state_.colours);
  }
  colour_update_ = false;
}

void TZorvAppMainForm::SetCaption() {
  const bool simulate = zorv_ && zorv_->simulate;
  const bool library_loaded = zorv_ && zorv_->LibraryLoaded();
  setWindowTitle(QString::fromStdString(
      MainCaption(edited_, state_.emulated, last_setup_file_, simulate, library_loaded)));
  ApplyColours();
}

void TZorvAppMainForm::CollectCardEdits() {
  if (edited_) return;
  for (int32_t card = 0; card < CardCount(); ++card) {
    if (card_windows_[card] && card_windows_[card]->Edited()) {
      edited_ = true;
      SetCaption();
      return;
    }
  }
}

int32_t TZorvAppMainForm::CardCount() const {
  return zorv_ ? std::min(zorv_->card_count, kMaxProgramCards) : 0;
}

std::span<CardData> TZorvAppMainForm::Cards() {
  return std::span<CardData>(zorv_->cards, static_cast<size_t>(CardCount()));
}

void TZorvAppMainForm::WriteConfigurationFile() {
  ChangeToStartDirectory();
  if (!WriteSetupFile(configuration_path_, configuration_path_, last_setup_file_, Cards())) {
    ReportUnwrittenFile(configuration_path_);
  }
}

void TZorvAppMainForm::ReportUnwrittenFile(const std::string& path) {
  const std::string text = "The file " + path + " could not be written";
  ErrorBeep();
  LogLine(text.c_str(), 1);
  ShowMessage(text, "ERROR", MessageButtons::kOk, MessageIcon::kError);
}

std::string TZorvAppMainForm::ReplacedValuesText(const std::vector<std::string>& replaced) {
  std::string text = "The setup file holds values the cards cannot take; these were replaced:";
  for (const std::string& line : replaced) text += "\n" + line;
  return text;
}

void TZorvAppMainForm::Save1Click() {
  if (first_show_ || state_.shutting_down) return;
  if (last_setup_file_.empty()) {
    SaveAs1Click();
    return;
  }
  ChangeToStartDirectory();
  const bool write_protected = IsFileWriteProtected(last_setup_file_);
  if (write_protected) {
    ErrorBeep();
    ShowMessage("The file is set to Read Only.  Fix it before saving the file", "ERROR",
                MessageButtons::kOk, MessageIcon::kError);
  }
  const bool saved =
      WriteSetupFile(last_setup_file_, configuration_path_, last_setup_file_, Cards());
  WriteConfigurationFile();
  if (!saved) {
    // The setups are not in the file: the edits stay marked, so the operator is still asked
    // before a recall discards them.
    if (!write_protected) ReportUnwrittenFile(last_setup_file_);
    return;
  }
  edited_ = false;
  SetCaption();
  for (int32_t card = 0; card < CardCount(); ++card) {
    if (KeepOpenWindow(card)) card_windows_[card]->MarkSaved();
  }
}

void TZorvAppMainForm::SaveAs1Click() {
  if (first_show_ || state_.shutting_down) return;
  ChangeToStartDirectory();
  std::string chosen;
  if (AskSaveFile(StartDirectory, kSetupFileExtension, chosen, last_setup_file_) &&
      !chosen.empty()) {
    last_setup_file_ = SetupFilePathAsKept(chosen);
    Save1Click();
  }
  ChangeToStartDirectory();
}

void TZorvAppMainForm::Recall1Click() {
  if (first_show_ || state_.shutting_down) return;
  CollectCardEdits();
  if (edited_) {
    switch (ShowMessage("Setup Edited Without Saving.  Save First?", "SAVE",
                        MessageButtons::kYesNoCancel)) {
      case MessageAnswer::kYes:
        Save1Click();
        // Not saved after all (refused, or the file dialog cancelled): keep the edits.
        if (edited_) return;
        break;
      case MessageAnswer::kNo:
        break;
      default:
        return;
    }
  }
  ChangeToStartDirectory();
  std::string chosen;
  if (!AskOpenFile(StartDirectory, kSetupFileExtension, chosen, last_setup_file_)) return;
  const std::string path = SetupFilePathAsKept(chosen);
  // A file that holds no setup is refused before anything is taken from it.
  const std::optional<std::string> unfit = WhyNotASetupFile(path);
  std::string unused_last_setup_file;
  std::vector<std::string> not_taken;
  if (unfit ||
      !ReadSetupFile(path, configuration_path_, unused_last_setup_file, Cards(), &not_taken)) {
    ErrorBeep();
    LogLine(("Recall of " + path + " refused: it " + unfit.value_or("does not exist")).c_str(), 1);
    ShowMessage("INVALID SETUP FILE..ABORT LOAD", "INVALID FILE", MessageButtons::kOk,
                MessageIcon::kError);
    return;
  }
  // What the cards could not be given as the file has it, once, in one box (the log has a line
  // for each).
  if (!not_taken.empty()) {
    ShowMessage(ReplacedValuesText(not_taken), "INFO", MessageButtons::kOk,
                MessageIcon::kInformation);
  }
  edited_ = false;
  last_setup_file_ = path;
  RefreshAllCardWindows();
  SetCaption();
  ApplyColours();
  WriteConfigurationFile();
}
