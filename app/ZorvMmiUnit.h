#pragma once
// TZorvMmiForm: the window of one card. A status strip shows the decoded IRIG time and the lock
// state; tabs choose between the bitsync panel, the IRIG panel and the built-in test panel;
// panels report the operator's changes with a change message, and the window posts them to the
// card's session. The window is a view of the session: it shows what the session read and never
// calls the library or waits for the card.

#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/ZorvCardWindow.h"
#include "app/Zorvglobunit.h"
#include "operator/CardSession.h"
#include "operator/Progzorvunit.h"

class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;
class TAlarmBanner;
class TBitsyncLaMmiForm;
class TBitsyncMmiForm;
class TIrigReaderMmiForm;

// The change messages a panel sends its card window, served at once.
inline constexpr int kLinkAnalysisChangedMessage = 710;
inline constexpr int kBitsyncChangedMessage = 720;
inline constexpr int kIrigChangedMessage = 102400;

// The lock state's colour (0x00BBGGRR) by status code: black NOCLK_NOSIG, red SEARCH, green
// LOCK, yellow LOCK when another request held the card and its state was not read, red ERROR,
// grey DOES NOT EXIST (and any other code).
uint32_t LockStatusColour(int32_t status_code);

// Tab indexes.
inline constexpr int kBitsyncTab = 0;
inline constexpr int kIrigTab = 1;
inline constexpr int kBuiltInTestTab = 2;

class TZorvMmiForm final : public QWidget, public ZorvCardWindow, private CardSessionView {
  Q_OBJECT

 public:
  TZorvMmiForm(int32_t card, ZorvProgramState& state, CardSession& session);
  ~TZorvMmiForm() override;

  // Makes the card windows of the program.
  static CardWindowFactory Factory();

  bool ClosedByOperator() const override { return closed_; }
  void BringToFront() override;
  void ReloadSetups() override;
  void Refresh() override;
  void TakeColours(const ZorvColours& colours) override;
  void Tick() override;
  bool Edited() const override { return edited_; }
  void MarkSaved() override;

  // A panel changed the card's setups.
  void ServeChangeMessage(int message);
  // "Re Load": the IRIG setup, then the bitsync setup, onto the card.
  void PanelBitsyncReloadClick();
  // Shows the tab's panel, stops a running bit error test and reloads the card.
  void TabControl1Change(int index);

  // Read by tests and benchmarks.
  bool Creating() const { return !session_.Readings().options_read; }
  QString LockText() const;
  const QLabel& LockLabel() const { return *lock_text_; }
  // When the card's thread read the lock state that the strip shows.
  std::chrono::steady_clock::time_point LockStateReadAt() const {
    return session_.Readings().lock_read_at;
  }
  QColor LockColour() const;
  QString IrigTimeText() const;
  // The card's name in the strip.
  QString CardNameText() const;
  // Why the card did not take the operator's last change; empty when it did.
  QString Refusal() const;
  // The strip's alarm banner: shown while an alarm of the card waits for its acknowledgement.
  TAlarmBanner& AlarmBanner() const { return *alarm_banner_; }
  QTabBar& Tabs() { return *tabs_; }
  TBitsyncMmiForm& BitsyncPanel() { return *bitsync_panel_; }
  TIrigReaderMmiForm& IrigPanel() { return *irig_panel_; }
  TBitsyncLaMmiForm& LinkAnalysisPanel() { return *link_analysis_panel_; }
  QWidget* VisiblePanel() const;
  CardSession& Session() const { return session_; }
  // Waits until the card's threads have nothing left to do, then shows what they handed back.
  bool Settle(std::chrono::milliseconds bound);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildWindow();
  void SetTitle();
  void RebuildTabs();
  void ShowPanel(int index);
  // The built-in test panel's values and LEDs from the card's status record.
  void RefreshLinkAnalysis();
  CardData& Card() const;
  progzorvclass& Zorv() const { return *state_.zorv; }

  // The operator's changes, posted to the session.
  void PostIrigReload(bool message_click);
  void PostBitsyncReload(bool apply_fsp, bool message_click);

  // What the session read.
  void OnOptionsRead() override;
  void OnLockStatus() override;
  void OnIrig() override;
  void OnPolledValues() override;
  void OnFspCount() override;
  // The card's two parts, each programmed on its own: a refusal stands until its part takes a
  // change, whatever the other part takes meanwhile.
  void OnChange(const ChangeOutcome& outcome) override;
  void ShowLockState();
  void ShowAlarms();
  // What the window says under its panels, each until it no longer holds (an empty text): the
  // refusals of the two parts, a card that has not answered yet, a module that does not answer.
  enum Notice { kBitsyncNotice, kIrigNotice, kAnswerNotice, kModuleNotice, kNotices };
  void ShowNotice(Notice notice, const std::string& text);

  int32_t card_;
  ZorvProgramState& state_;
  CardSession& session_;
  bool closed_ = false;
  bool edited_ = false;
  std::chrono::steady_clock::time_point opened_at_;
  ZorvColours colours_;
  // The link analysis panel's copy of the session's last polled values.
  std::optional<BitsyncStatusData> shown_values_;

  QFrame* strip_ = nullptr;
  QLabel* irig_time_ = nullptr;
  QLabel* card_name_ = nullptr;
  QFrame* lock_colour_ = nullptr;
  QLabel* lock_text_ = nullptr;
  QPushButton* reload_ = nullptr;
  TAlarmBanner* alarm_banner_ = nullptr;
  QTabBar* tabs_ = nullptr;
  QStackedWidget* panels_ = nullptr;
  TBitsyncMmiForm* bitsync_panel_ = nullptr;
  TIrigReaderMmiForm* irig_panel_ = nullptr;
  TBitsyncLaMmiForm* link_analysis_panel_ = nullptr;
  // By tab index.
  std::array<QWidget*, 3> panel_at_tab_{};
  QLabel* refusal_ = nullptr;
  std::array<std::string, kNotices> notices_;
};
