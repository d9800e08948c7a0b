#include "app/ZorvMmiUnit.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStringList>
#include <QTabBar>
#include <QVBoxLayout>

#include "app/BitsyncLaMmiUnit.h"
#include "app/BitsyncMmiUnit.h"
#include "app/IrigReaderMmiUnit.h"
#include "app/ZorvAlarmsUnit.h"
#include "app/ZorvQtColours.h"
#include "app/ZorvWindowPlacement.h"
#include "dll/keltnametables.h"
#include "operator/ZorvCardAccess.h"
#include "support/Ctimerclass.h"
#include "support/KesBorGenUnit.h"

namespace {

// The panels' width at least; wider where the desktop's font needs it.
constexpr int kPanelWidth = 212;
constexpr int kStripHeight = 39;
constexpr int kAlarmBannerHeight = 16;
constexpr int kTabRowHeight = 27;
constexpr int kPanelGap = 2;
// The window's 212 pixels take the IRIG time, the lock state and "Re Load" at this size.
constexpr int kFontPoints = 8;
constexpr int kTicksPerSecond = 5;
// Until its first lock read the strip shows no state: a value not read is not shown.
constexpr const char* kWaitingText = "waiting for the card";
// A card that has not answered this long after its window opened is named as not answering
// (a module that stays busy takes minutes before the library gives up on it).
constexpr std::chrono::seconds kAnswerBound(2);
constexpr const char* kNoAnswerText = "The card has not answered since its window opened.";
constexpr const char* kSilentModuleText = "The bitsync module does not answer its status requests.";

// The tabs drawn as a row of buttons, the chosen one pressed in.
constexpr const char* kTabButtonStyle =
    "QTabBar::tab { background: #d4d0c8; color: black; border: 2px outset #d4d0c8;"
    " padding: 1px 6px; margin: 1px; }"
    "QTabBar::tab:selected { background: #bfbbb3; border: 2px inset #d4d0c8; }";
// Between two card windows side by side.
constexpr int kWindowGap = 10;

constexpr uint32_t kLockColours[kLockStatusCount] = {0x000000, 0x0000FF, 0x00FF00,
                                                     0x00FFFF, 0x0000FF, 0x808080};
constexpr uint32_t kUnknownStatusColour = 0x808080;

int WidestText(const QLabel& label, const QStringList& texts) {
  int widest = 0;
  for (const QString& text : texts)
    widest = std::max(widest, label.fontMetrics().horizontalAdvance(text));
  return widest;
}

}  // namespace

uint32_t LockStatusColour(int32_t status_code) {
  const bool known = status_code >= 0 && status_code < static_cast<int32_t>(kLockStatusCount);
  return known ? kLockColours[status_code] : kUnknownStatusColour;
}

TZorvMmiForm::TZorvMmiForm(int32_t card, ZorvProgramState& state, CardSession& session)
    : QWidget(nullptr), card_(card), state_(state), session_(session) {
  opened_at_ = std::chrono::steady_clock::now();
  BuildWindow();
  // Set from the session once it has read the options.
  Card().fsp.option_present = 0;
  RebuildTabs();
  TakeColours(state_.colours);
  edited_ = false;
  session_.AddView(this);
  // A session that ran before this window opened has read what the window shows.
  if (session_.Readings().options_read) OnOptionsRead();
  if (session_.Readings().lock_status) OnLockStatus();
  TabControl1Change(kBitsyncTab);
  SetTitle();
  // Side by side around the screen's centre, so that every card's window can be seen: a step
  // of the window's own width, which the font decides.
  ensurePolished();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const int step = sizeHint().width() + (frameGeometry().width() - width()) + kWindowGap;
  const int first_left = std::max(screen.left(), screen.center().x() - 2 * step);
  move(first_left + card_ * step, screen.center().y() - height() / 2);
  show();
  KeepFrameOnScreenOnceFramed(*this);
}

TZorvMmiForm::~TZorvMmiForm() {
  session_.RemoveView(this);
}

CardWindowFactory TZorvMmiForm::Factory() {
  return [](int32_t card, ZorvProgramState& state,
            CardSession& session) -> std::unique_ptr<ZorvCardWindow> {
    return std::make_unique<TZorvMmiForm>(card, state, session);
  };
}

void TZorvMmiForm::BuildWindow() {
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint);
  setAutoFillBackground(true);
  QFont small = font();
  small.setPointSize(kFontPoints);
  setFont(small);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  strip_ = new QFrame(this);
  strip_->setFixedHeight(kStripHeight);
  strip_->setMinimumWidth(kPanelWidth);
  strip_->setToolTip("Irig Time and Bitsync Lock Status");
  // Two rows beside "Re Load": the IRIG time, then the lock state.
  auto* rows = new QVBoxLayout;
  rows->setSpacing(0);
  auto* time_row = new QHBoxLayout;
  time_row->setSpacing(6);
  time_row->addWidget(new QLabel("Time", strip_));
  irig_time_ = new QLabel(kWaitingText, strip_);
  irig_time_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  time_row->addWidget(irig_time_, 1);
  rows->addLayout(time_row);
  auto* lock_row = new QHBoxLayout;
  lock_row->setSpacing(6);
  lock_row->addWidget(new QLabel("Bit Sync", strip_));
  lock_colour_ = new QFrame(strip_);
  lock_colour_->setFixedSize(25, 12);
  lock_colour_->setAutoFillBackground(true);
  lock_row->addWidget(lock_colour_);
  lock_text_ = new QLabel(kWaitingText, strip_);
  lock_text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  lock_row->addWidget(lock_text_, 1);
  // A changing text never resizes the window: it is as wide as the longest needs from the start.
  irig_time_->setMinimumWidth(WidestText(*irig_time_, {kWaitingText, "000:00:00:00.000"}));
  QStringList lock_states = {"LOCK 65535"};  // the widest FSP count
  for (int32_t status = 0; status < static_cast<int32_t>(kLockStatusCount); ++status)
    lock_states << QString::fromStdString(LockStatusName(status));
  const int box_room = lock_colour_->width() + lock_row->spacing();
  lock_text_->setMinimumWidth(std::max(WidestText(*lock_text_, lock_states),
                                       WidestText(*lock_text_, {kWaitingText}) - box_room));
  rows->addLayout(lock_row);
  auto* strip_layout = new QHBoxLayout(strip_);
  strip_layout->setContentsMargins(4, 2, 4, 2);
  strip_layout->setSpacing(4);
  strip_layout->addLayout(rows, 1);
  // The card's name above "Re Load": a window manager may cut the title that holds it.
  auto* right = new QVBoxLayout;
  right->setSpacing(0);
  card_name_ = new QLabel(QString("Card %1").arg(card_ + 1), strip_);
  card_name_->setAlignment(Qt::AlignCenter);
  right->addWidget(card_name_);
  reload_ = new QPushButton("Re Load", strip_);
  reload_->setObjectName("Reload");
  reload_->setFixedWidth(reload_->fontMetrics().horizontalAdvance("Re Load") + 12);
  reload_->setFixedHeight(kStripHeight - 4 - card_name_->sizeHint().height());
  reload_->setToolTip("Reload entire ZORV setup");
  // The card's link monitor, from the strip's right-click menu.
  strip_->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* monitor = new QAction("Monitor", strip_);
  connect(monitor, &QAction::triggered, this, [this] {
    if (state_.open_monitor) state_.open_monitor(card_);
  });
  strip_->addAction(monitor);
  auto* alarms = new QAction("Alarms...", strip_);
  connect(alarms, &QAction::triggered, this, [this] {
    if (state_.open_alarms) state_.open_alarms(card_);
  });
  strip_->addAction(alarms);
  right->addWidget(reload_);
  strip_layout->addLayout(right);
  connect(reload_, &QPushButton::clicked, this, &TZorvMmiForm::PanelBitsyncReloadClick);
  column->addWidget(strip_);
  // A third row under the two, while an alarm waits for the operator.
  alarm_banner_ = new TAlarmBanner(strip_);
  alarm_banner_->setFixedHeight(kAlarmBannerHeight);
  connect(alarm_banner_, &QPushButton::clicked, this, [this] {
    session_.Monitor().AcknowledgeAlarms(MonitorNow());
    ShowAlarms();
  });
  rows->addWidget(alarm_banner_);

  tabs_ = new QTabBar(this);
  tabs_->setFixedHeight(kTabRowHeight);
  tabs_->setMinimumWidth(kPanelWidth);
  tabs_->setExpanding(true);
  tabs_->setDrawBase(false);
  tabs_->setStyleSheet(kTabButtonStyle);
  // The chosen tab's look does not size the window.
  tabs_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  tabs_->setToolTip("Select the data you wish to observe");
  connect(tabs_, &QTabBar::currentChanged, this, &TZorvMmiForm::TabControl1Change);
  column->addWidget(tabs_);
  column->addSpacing(kPanelGap);

  panels_ = new QStackedWidget(this);
  const auto notify = [this](int message) { ServeChangeMessage(message); };
  CardData& card = Card();
  bitsync_panel_ =
      new TBitsyncMmiForm(*this, notify, card.fsp, card.quick_react_mode,
                          card.input_source_flag != 0, card.bitsync_setup, state_.marker_file);
  irig_panel_ = new TIrigReaderMmiForm(*this, notify, false, card.irig_words[0], card.irig_setup);
  link_analysis_panel_ = new TBitsyncLaMmiForm(*this, notify, shown_values_, card.bitsync_setup);
  panel_at_tab_ = {bitsync_panel_, irig_panel_, link_analysis_panel_};
  for (QWidget* panel : panel_at_tab_) panels_->addWidget(panel);
  // Room for every tab and every state of a tab (a bit error test adds lines).
  int panel_height = link_analysis_panel_->TallestHeight();
  for (QWidget* panel : panel_at_tab_)
    panel_height = std::max(panel_height, panel->sizeHint().height());
  panels_->setMinimumHeight(panel_height);
  int panel_width = kPanelWidth;
  for (QWidget* panel : panel_at_tab_) {
    panel->ensurePolished();
    panel_width = std::max(panel_width, panel->sizeHint().width());
  }
  panels_->setFixedWidth(panel_width);
  column->addWidget(panels_);

  refusal_ = new QLabel(this);
  refusal_->setWordWrap(true);
  refusal_->setAutoFillBackground(true);
  refusal_->setContentsMargins(4, 2, 4, 2);
  QPalette warning = refusal_->palette();
  warning.setColor(QPalette::Window, QColor(255, 255, 160));
  warning.setColor(QPalette::WindowText, Qt::black);
  refusal_->setPalette(warning);
  refusal_->hide();
  column->addWidget(refusal_);

  // One size whatever the window shows, so that it never moves under the operator: below the
  // tallest panel there is room for the alarm banner and two lines of notes, which take it from
  // the panel's foot while they show.
  const QMargins note_margins = refusal_->contentsMargins();
  const int message_room = kAlarmBannerHeight + 2 * refusal_->fontMetrics().lineSpacing() +
                           note_margins.top() + note_margins.bottom();
  // The strip's texts count by their minimum width only.
  setFixedSize(std::max(column->sizeHint().width(), column->totalMinimumSize().width()),
               kStripHeight + kTabRowHeight + kPanelGap + panel_height + message_room);
  // No state read, no colour: the waiting text takes the box's place.
  lock_colour_->hide();
}

CardData& TZorvMmiForm::Card() const {
  return state_.zorv->cards[card_];
}

void TZorvMmiForm::SetTitle() {
  QString title = QString("ZORV Card %1").arg(card_ + 1);
  if (edited_) title.prepend("*");
  if (state_.emulated) title += " EMULATED";
  if (Zorv().simulate) title += " SIMULATED";
  setWindowTitle(title);
}

void TZorvMmiForm::RebuildTabs() {
  const QSignalBlocker quiet(tabs_);
  while (tabs_->count() > 0) tabs_->removeTab(0);
  tabs_->addTab("Bitsync");
  tabs_->addTab("IRIG");
  if (session_.Readings().option_ber_test || Zorv().simulate) tabs_->addTab("Built In Test");
  tabs_->setCurrentIndex(kBitsyncTab);
  ShowPanel(kBitsyncTab);
}

void TZorvMmiForm::ShowPanel(int index) {
  if (index >= 0 && index < static_cast<int>(panel_at_tab_.size())) {
    panels_->setCurrentWidget(panel_at_tab_[static_cast<size_t>(index)]);
  }
}

QWidget* TZorvMmiForm::VisiblePanel() const {
  return panels_->currentWidget();
}

void TZorvMmiForm::TakeColours(const ZorvColours& colours) {
  colours_ = colours;
  QPalette window = palette();
  window.setColor(QPalette::Window, ToQColor(colours.background));
  window.setColor(QPalette::WindowText, ToQColor(colours.text));
  setPalette(window);
  bitsync_panel_->SetColours(colours);
  irig_panel_->SetColours(colours);
  link_analysis_panel_->SetColours(colours);
  // New colours come with new setups (a recall, a switch): the panels show them.
  bitsync_panel_->Refresh();
  irig_panel_->RebuildTexts();
  link_analysis_panel_->RebuildTexts();
}

void TZorvMmiForm::BringToFront() {
  show();
  raise();
  activateWindow();
}

void TZorvMmiForm::ReloadSetups() {
  PostIrigReload(false);
  PostBitsyncReload(false, false);
}

void TZorvMmiForm::Refresh() {
  edited_ = false;
  SetTitle();
  RebuildTabs();
}

void TZorvMmiForm::MarkSaved() {
  edited_ = false;
  SetTitle();
}

void TZorvMmiForm::ServeChangeMessage(int message) {
  switch (message) {
    case kLinkAnalysisChangedMessage:
      PostBitsyncReload(false, true);
      break;
    case kBitsyncChangedMessage:
      PostBitsyncReload(true, true);
      break;
    case kIrigChangedMessage:
      PostIrigReload(true);
      break;
    default:
      return;
  }
  edited_ = true;
  SetTitle();
}

void TZorvMmiForm::PanelBitsyncReloadClick() {
  PostIrigReload(false);
  PostBitsyncReload(false, false);
  SetTitle();
}

void TZorvMmiForm::TabControl1Change(int index) {
  ShowPanel(index);
  // A tab change stops a running bit error test and its forced errors.
  Card().bitsync_setup.BerTestingEnabled = 0;
  Card().bitsync_setup.KnownErrorMode = 0;
  PanelBitsyncReloadClick();
  if (VisiblePanel() == link_analysis_panel_) link_analysis_panel_->RebuildTexts();
}

void TZorvMmiForm::Tick() {
  if (state_.shutting_down || closed_) return;
  ShowAlarms();
  if (!session_.Readings().lock_status &&
      std::chrono::steady_clock::now() - opened_at_ >= kAnswerBound) {
    ShowNotice(kAnswerNotice, kNoAnswerText);
  }
}

void TZorvMmiForm::ShowAlarms() {
  const bool shown = alarm_banner_->Show(session_.Monitor().Alarms());
  strip_->setFixedHeight(kStripHeight + (shown ? kAlarmBannerHeight : 0));
}

bool TZorvMmiForm::Settle(std::chrono::milliseconds bound) {
  const bool idle = session_.WaitIdle(bound);
  session_.Drain();
  return idle;
}

void TZorvMmiForm::closeEvent(QCloseEvent* event) {
  // The session goes on with the changes already posted; the main window pauses its reads.
  closed_ = true;
  event->accept();
}

void TZorvMmiForm::OnOptionsRead() {
  const CardReadings& readings = session_.Readings();
  ShowNotice(kModuleNotice, readings.module_silent ? kSilentModuleText : "");
  Card().fsp.option_present = readings.fsp_option;
  RebuildTabs();
  bitsync_panel_->Refresh();
}

void TZorvMmiForm::PostIrigReload(bool message_click) {
  session_.PostIrigChange(
      {Card().irig_setup, message_click ? ChangeSound::kReloadAndClick : ChangeSound::kReload});
}

void TZorvMmiForm::PostBitsyncReload(bool apply_fsp, bool message_click) {
  BitsyncChange change;
  change.setup = BitsyncSetupToSend(Card().bitsync_setup, state_.marker_file);
  change.quick_react_mode = Card().quick_react_mode;
  if (apply_fsp) change.fsp = Card().fsp;
  change.sound = message_click ? ChangeSound::kReloadAndClick : ChangeSound::kReload;
  session_.PostBitsyncChange(change);
}

void TZorvMmiForm::OnChange(const ChangeOutcome& outcome) {
  if (outcome.fsp_refused && Card().fsp.mode_on) {
    // The panel shows the mode the card is in, so that choosing it again switches it on.
    Card().fsp.mode_on = 0;
    bitsync_panel_->Refresh();
  }
  ShowNotice(outcome.part == CardPart::kBitsync ? kBitsyncNotice : kIrigNotice, outcome.refusal);
}

void TZorvMmiForm::ShowNotice(Notice notice, const std::string& text) {
  notices_[notice] = text;
  QStringList standing;
  for (const std::string& notice_text : notices_) {
    if (!notice_text.empty()) standing << QString::fromStdString(notice_text);
  }
  refusal_->setText(standing.join('\n'));
  refusal_->setVisible(!standing.isEmpty());
}

void TZorvMmiForm::OnIrig() {
  const CardReadings& readings = session_.Readings();
  // The reader did not answer: no time is shown rather than a made-up one.
  irig_time_->setText(readings.irig_time
                          ? QString::fromStdString(FormatTimeOfYear(*readings.irig_time))
                          : QString("n/a"));
  if (readings.irig_time && readings.irig_status) {
    irig_panel_->ShowTimeAndStatus(*readings.irig_status, *readings.irig_time);
  }
}

void TZorvMmiForm::OnLockStatus() {
  ShowNotice(kAnswerNotice, "");
  ShowLockState();
  RefreshLinkAnalysis();
  // The built-in test with every strip refresh, not only after a polling pass: a card that is
  // never polled shows its results as not read rather than an empty panel.
  link_analysis_panel_->RefreshBuiltInTest();
}

void TZorvMmiForm::OnFspCount() {
  ShowLockState();
}

void TZorvMmiForm::OnPolledValues() {
  shown_values_ = session_.Readings().values;
  RefreshLinkAnalysis();
  link_analysis_panel_->RefreshBuiltInTest();
}

void TZorvMmiForm::ShowLockState() {
  const CardReadings& readings = session_.Readings();
  if (!readings.lock_status) return;
  const int32_t status = *readings.lock_status;
  QString text = QString::fromStdString(LockStatusName(status));
  if (readings.fsp_count)
    text += " " + QString::fromStdString(FormatFixed(6, 0, *readings.fsp_count));
  lock_text_->setText(text);
  QPalette fill = lock_colour_->palette();
  fill.setColor(QPalette::Window, ToQColor(LockStatusColour(status)));
  lock_colour_->setPalette(fill);
  lock_colour_->show();
}

void TZorvMmiForm::RefreshLinkAnalysis() {
  link_analysis_panel_->SetSecondGroupRead(session_.Readings().passes[1] > 0);
  link_analysis_panel_->RefreshValues();
  link_analysis_panel_->RefreshLeds(session_.Readings().lock_status);
}

QString TZorvMmiForm::LockText() const {
  return lock_text_->text();
}

QColor TZorvMmiForm::LockColour() const {
  return lock_colour_->palette().color(QPalette::Window);
}

QString TZorvMmiForm::IrigTimeText() const {
  return irig_time_->text();
}

QString TZorvMmiForm::Refusal() const {
  return refusal_->text();
}

QString TZorvMmiForm::CardNameText() const {
  return card_name_->text();
}
