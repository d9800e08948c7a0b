#pragma once
// TZorvAppMainForm: the operator program's top-level window. It refuses a second running
// program, starts the log and the binding at its first show, restores the last state from the
// configuration file, owns a session for each card in use and drives them from a 200 ms timer
// (the card windows and the metrics are views of the sessions), saves and recalls setups,
// switches between simulated and live data (Ctrl+Z), and tears everything down in a fixed
// order when it closes.

#include <QMainWindow>
#include <QTimer>
#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/ZorvAlarmsUnit.h"
#include "app/ZorvCardWindow.h"
#include "app/ZorvMonitorUnit.h"
#include "app/Zorvglobunit.h"
#include "operator/IrigTimeSource.h"
#include "operator/MetricsHttpServer.h"
#include "operator/Progzorvunit.h"
#include "platform/instance_guard.h"

class QAction;
class QCloseEvent;
class QShowEvent;

// How the program is put together: where the library is, how card windows are made, and where
// the link metrics are served ("ADDRESS:PORT"; nowhere when empty).
struct ZorvAppParts {
  DllLocations dll_locations = DefaultDllLocations();
  CardWindowFactory card_windows;
  std::string metrics_address;
  // The state folder where the single-instance name is taken; empty: the one the cards call
  // for (SingleInstanceFolder).
  std::string lock_folder;
};

// The caption: "*" in front while edited, the version, "EMULATED" when the cards are the
// emulator's ("NO LIBRARY" instead when no library was loaded, emulated or not), the last setup
// file's base name, and "SIMULATION" in simulate mode.
std::string MainCaption(bool edited, bool emulated, const std::string& last_setup_file,
                        bool simulate, bool library_loaded = true);

class TZorvAppMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // Refuses to run beside another operator program: says so and ends the process at once.
  explicit TZorvAppMainForm(ZorvAppParts parts);
  ~TZorvAppMainForm() override;

  // --time-source: the card's IRIG time handed to the time daemon; before the first show.
  void UseTimeSource(const TimeSourceChoice& choice) { time_source_ = choice; }

  // The menu handlers.
  void Save1Click();
  void SaveAs1Click();
  void Recall1Click();
  void CardSetupClick(int32_t card);
  // View > Card N: the card's link monitor.
  void OpenMonitor(int32_t card);
  // A card's alarm dialog, from its card window's strip or its monitor window.
  void OpenAlarms(int32_t card);
  // The 200 ms timer's handler.
  void Timer5HzTimer();
  // Ctrl+Z: the next tick switches between simulated and live data.
  void RequestSwitch() { switch_requested_ = true; }

  // Writes the configuration file, ends the card threads (2 s at most), deletes the card
  // windows, closes the library and the log. Runs once.
  void Shutdown();
  // The same at an exit that Qt began (its display went away): Qt's own objects are going then,
  // so the windows are left to the process's end.
  void ShutdownKeepingWindows();
  // The lines a recall could not take as the file has them, for the operator's one box.
  static std::string ReplacedValuesText(const std::vector<std::string>& replaced);
  // A card thread was still inside the library at the shutdown: the library was left loaded,
  // and the process must end without unloading it.
  bool CardThreadsLeftRunning() const { return card_threads_left_running_; }

  // Read by tests.
  progzorvclass* Zorv() const { return state_.zorv; }
  const ZorvProgramState& State() const { return state_; }
  // The cards --metrics serves now, and their text in the text format 0.0.4.
  std::vector<MetricsCard> MetricsCards() const;
  std::string MetricsText() const;
  bool Edited() const { return edited_; }
  const std::string& LastSetupFile() const { return last_setup_file_; }
  ZorvCardWindow* CardWindow(int32_t card) const { return card_windows_[card].get(); }
  CardSession* CardSessionOf(int32_t card) const { return sessions_[card].get(); }
  QAction* CardAction(int32_t card) const { return card_actions_[card]; }
  TZorvMonitorForm* MonitorWindow(int32_t card) const { return monitor_windows_[card].get(); }
  TZorvAlarmsForm* AlarmsWindow(int32_t card) const { return alarm_windows_[card].get(); }
  const MetricsHttpServer* MetricsServer() const { return metrics_server_.get(); }
  QTimer& Timer() { return timer_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenu();
  void FirstShow();
  void ServeMetrics();
  // False, with one box and a log line for every problem, when the value of ZORV_EMULATE
  // cannot be used: the library then emulates no card.
  bool EmulateValueUsable(const std::string& value);
  void StartTimeSource();
  // The feed follows the card's session, again after a switch between simulated and live data.
  void FollowTimeSource();
  void SwitchSimulateLive();
  // The card's session, made and opened on first use.
  CardSession& Session(int32_t card);
  // A session is polled while its card's window is open, and for every card while the metrics
  // are served; the others are paused.
  bool InUse(int32_t card);
  // Holds every session's threads; none when one of them is stuck in a call.
  bool HoldCards();
  void ReleaseCards();
  bool EndCardThreads();
  void RefreshAllCardWindows();
  void ApplyColours();
  void SetCaption();
  // Takes the card windows' edits into the main window's edited flag.
  void CollectCardEdits();
  // An ErrorBeep for the alarms raised since the last tick.
  void SoundNewAlarms();
  enum class Windows { kDelete, kKeep };
  void Shutdown(Windows windows);
  // Deletes a window its operator closed; true when a live window is left.
  bool KeepOpenWindow(int32_t card);
  // A file that could not be written is reported.
  void WriteConfigurationFile();
  // Sounds, logs and shows that the file stayed as it was.
  void ReportUnwrittenFile(const std::string& path);
  int32_t CardCount() const;
  std::span<CardData> Cards();

  ZorvAppParts parts_;
  std::unique_ptr<platform::InstanceGuard> single_instance_;
  std::unique_ptr<progzorvclass> zorv_;
  ZorvProgramState state_;
  std::string configuration_path_;
  std::string last_setup_file_;
  bool first_show_ = true;
  bool switch_requested_ = false;
  bool colour_update_ = false;
  bool edited_ = false;
  bool shut_down_ = false;
  bool card_threads_left_running_ = false;
  // Before the windows, which are views of them: the windows go first.
  std::array<std::unique_ptr<CardSession>, kMaxProgramCards> sessions_;
  std::array<std::unique_ptr<ZorvCardWindow>, kMaxProgramCards> card_windows_;
  // --time-source: a view of its card's session, which keeps that session polled.
  std::optional<TimeSourceChoice> time_source_;
  std::unique_ptr<IrigShmFeed> time_source_feed_;
  std::array<QAction*, kMaxProgramCards> card_actions_{};
  std::array<QAction*, kMaxProgramCards> monitor_actions_{};
  std::array<std::unique_ptr<TZorvMonitorForm>, kMaxProgramCards> monitor_windows_;
  std::array<std::unique_ptr<TZorvAlarmsForm>, kMaxProgramCards> alarm_windows_;
  // The alarms each card's monitor had raised when last sounded: a new one beeps once.
  std::array<uint64_t, kMaxProgramCards> alarms_sounded_{};
  std::unique_ptr<MetricsHttpServer> metrics_server_;
  QTimer timer_;
  int32_t tick_ = 0;
};
