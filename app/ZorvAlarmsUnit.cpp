/*
 * Builds one grid row per link alarm, each holding an enable box, the alarm's value fields and a
 * state label. Reload copies the card's record into the fields, and Apply checks the BER text
 * before writing both the record and the monitor. A 500 ms timer and every Reload, Apply or
 * Acknowledge rewrite the state labels from the monitor's alarms. TAlarmBanner reads the same
 * alarms and lists the unacknowledged ones by name.
 */
#include "app/ZorvAlarmsUnit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kRefreshMs = 500;

// The box refuses values outside the limit's lowest and highest.
QDoubleSpinBox* SpinBox(QWidget* parent, AlarmLimit limit, int decimals, const char* suffix) {
  auto* box = new QDoubleSpinBox(parent);
  box->setRange(limit.lowest, limit.highest);
  box->setDecimals(decimals);
  box->setSuffix(suffix);
  box->setAlignment(Qt::AlignRight);
  return box;
}

void SetStyle(QWidget& widget, const char* style) {
  widget.setStyleSheet(style);
}

}  // namespace

// Uses six significant digits in 'g' form, so 1e-5 is shown as "1e-05" and 0.000123456789 as
// "0.000123457".
QString BerThresholdText(double ber) {
  return QString::number(ber, 'g', 6);
}

// The text is trimmed and read in the C locale, so " 1e-5 " gives 1e-05, while "1,5e-5" and "abc"
// give none. Infinity, NaN and any number outside kAlarmBerLimit also give none.
std::optional<double> ParseBerThreshold(const QString& text) {
  bool ok = false;
  // "C" for the decimal point whatever the desktop's locale.
  const double value = QLocale::c().toDouble(text.trimmed(), &ok);
  if (!ok || !std::isfinite(value) || value < kAlarmBerLimit.lowest ||
      value > kAlarmBerLimit.highest) {
    return std::nullopt;
  }
  return value;
}

TZorvAlarmsForm::TZorvAlarmsForm(int32_t card, AlarmSettings& settings, LinkMonitor& monitor,
                                 bool emulated, QWidget* parent)
    : QDialog(parent), settings_(settings), monitor_(monitor) {
  setWindowTitle(QString("ZORV Card %1 Alarms%2").arg(card + 1).arg(emulated ? " EMULATED" : ""));
  auto* column = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  // The alarm's enum value is both its grid row and its index in enabled_ and states_, so the rows
  // appear in enum order.
  const auto row = [&](LinkAlarm alarm, const char* text, std::initializer_list<QWidget*> values) {
    const int at = static_cast<int>(alarm);
    auto* check = new QCheckBox(text, this);
    enabled_[static_cast<size_t>(alarm)] = check;
    grid->addWidget(check, at, 0);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    for (QWidget* value : values) line->addWidget(value);
    line->addStretch(1);
    grid->addLayout(line, at, 1);
    auto* state = new QLabel(this);
    // Wide enough for the longest state text, so the column does not shift as the states change.
    state->setMinimumWidth(state->fontMetrics().horizontalAdvance("ended, not acknowledged") + 8);
    states_[static_cast<size_t>(alarm)] = state;
    grid->addWidget(state, at, 2);
  };
  lock_lost_s_ = SpinBox(this, kAlarmSecondsLimit, 1, " s");
  row(LinkAlarm::kLockLost, "Lock not held for", {lock_lost_s_});
  es_no_below_ = SpinBox(this, kAlarmEsNoLimit, 1, " dB");
  es_no_s_ = SpinBox(this, kAlarmSecondsLimit, 1, " s");
  row(LinkAlarm::kEsNoLow, "Es/No below", {es_no_below_, new QLabel("for", this), es_no_s_});
  ber_above_ = new QLineEdit(this);
  ber_above_->setToolTip("A bit error rate, as 1e-5; only while a bit error test runs");
  ber_above_->setMaximumWidth(ber_above_->fontMetrics().horizontalAdvance("1.00000e-12") + 16);
  row(LinkAlarm::kBerHigh, "BER above, in a test", {ber_above_});
  row(LinkAlarm::kIrigNotDecoding, "IRIG not decoding its external code", {});
  irig_offset_ms_ = SpinBox(this, kAlarmOffsetMsLimit, 3, " ms");
  row(LinkAlarm::kIrigOffset, "|IRIG - PC time| beyond", {irig_offset_ms_});
  column->addLayout(grid);

  problem_ = new QLabel(this);
  problem_->setWordWrap(true);
  SetStyle(*problem_, "color: #b00000;");
  problem_->hide();
  column->addWidget(problem_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  acknowledge_ = buttons->addButton("Acknowledge", QDialogButtonBox::ActionRole);
  connect(acknowledge_, &QPushButton::clicked, this, &TZorvAlarmsForm::Acknowledge);
  // The dialog closes only when Apply takes the values; otherwise it stays open with the problem
  // shown.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (Apply()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);

  refresh_ = new QTimer(this);
  connect(refresh_, &QTimer::timeout, this, &TZorvAlarmsForm::RefreshStates);
  refresh_->start(kRefreshMs);
  // Runs last because Reload and RefreshStates touch every field and label made above.
  Reload();
}

void TZorvAlarmsForm::Reload() {
  const AlarmSettings& s = settings_;
  Enabled(LinkAlarm::kLockLost).setChecked(s.lock_lost);
  Enabled(LinkAlarm::kEsNoLow).setChecked(s.es_no_low);
  Enabled(LinkAlarm::kBerHigh).setChecked(s.ber_high);
  Enabled(LinkAlarm::kIrigNotDecoding).setChecked(s.irig_not_decoding);
  Enabled(LinkAlarm::kIrigOffset).setChecked(s.irig_offset);
  lock_lost_s_->setValue(s.lock_lost_s);
  es_no_below_->setValue(s.es_no_below_db);
  es_no_s_->setValue(s.es_no_low_s);
  ber_above_->setText(BerThresholdText(s.ber_above));
  irig_offset_ms_->setValue(s.irig_offset_ms);
  // Any problem from an earlier refused "OK" no longer applies to the values just loaded.
  problem_->hide();
  RefreshStates();
}

bool TZorvAlarmsForm::Apply() {
  const std::optional<double> ber = ParseBerThreshold(ber_above_->text());
  // A refused threshold leaves the record and the monitor exactly as they were.
  if (!ber) {
    problem_->setText(QString("The BER threshold must be a number from %1 to %2, as 1e-5.")
                          .arg(BerThresholdText(kAlarmBerLimit.lowest))
                          .arg(BerThresholdText(kAlarmBerLimit.highest)));
    problem_->show();
    return false;
  }
  AlarmSettings s;
  s.lock_lost = Enabled(LinkAlarm::kLockLost).isChecked();
  s.lock_lost_s = lock_lost_s_->value();
  s.es_no_low = Enabled(LinkAlarm::kEsNoLow).isChecked();
  s.es_no_below_db = es_no_below_->value();
  s.es_no_low_s = es_no_s_->value();
  s.ber_high = Enabled(LinkAlarm::kBerHigh).isChecked();
  s.ber_above = *ber;
  s.irig_not_decoding = Enabled(LinkAlarm::kIrigNotDecoding).isChecked();
  s.irig_offset = Enabled(LinkAlarm::kIrigOffset).isChecked();
  s.irig_offset_ms = irig_offset_ms_->value();
  settings_ = s;
  monitor_.SetAlarmSettings(MonitorNow(), s);
  problem_->hide();
  RefreshStates();
  return true;
}

void TZorvAlarmsForm::Acknowledge() {
  monitor_.AcknowledgeAlarms(MonitorNow());
  RefreshStates();
}

QString TZorvAlarmsForm::StateText(LinkAlarm alarm) const {
  return states_[static_cast<size_t>(alarm)]->text();
}

QString TZorvAlarmsForm::Problem() const {
  // Empty while no problem is shown, even though the label keeps its last text.
  return problem_->isHidden() ? QString() : problem_->text();
}

void TZorvAlarmsForm::RefreshStates() {
  const LinkAlarms& alarms = monitor_.Alarms();
  for (const LinkAlarm alarm : kLinkAlarms) {
    QLabel& state = *states_[static_cast<size_t>(alarm)];
    // Three cases. A raised alarm is bold red, either "RAISED" or acknowledged. An alarm that
    // ended unacknowledged is red. Any other shows "quiet" when the setting enables it, and
    // nothing otherwise.
    if (alarms.Active(alarm)) {
      state.setText(alarms.Unacknowledged(alarm) ? "RAISED" : "raised, acknowledged");
      SetStyle(state, "color: #c00000; font-weight: bold;");
    } else if (alarms.Unacknowledged(alarm)) {
      state.setText("ended, not acknowledged");
      SetStyle(state, "color: #c00000;");
    } else {
      state.setText(alarms.Settings().Set(alarm) ? "quiet" : "");
      SetStyle(state, "");
    }
  }
  // Enabled only when there is something to acknowledge.
  acknowledge_->setEnabled(alarms.AnyUnacknowledged());
}

TAlarmBanner::TAlarmBanner(QWidget* parent) : QPushButton(parent) {
  setFlat(true);
  setAutoFillBackground(true);
  setToolTip("An alarm was raised: click to acknowledge it");
  hide();
}

// Only unacknowledged alarms are named. The banner is red when any of them is still active, and
// amber when all of them have ended.
bool TAlarmBanner::Show(const LinkAlarms& alarms) {
  QStringList names;
  bool raised = false;
  for (const LinkAlarm alarm : kLinkAlarms) {
    if (!alarms.Unacknowledged(alarm)) continue;
    names << LinkAlarmName(alarm);
    raised = raised || alarms.Active(alarm);
  }
  if (names.isEmpty()) {
    hide();
    return false;
  }
  // Red while an alarm is raised; amber for one that ended before it was acknowledged.
  const QString text = "ALARM " + names.join(", ");
  // The 40 px floor still leaves some text when the button has no width yet. The tooltip keeps the
  // full list.
  setText(fontMetrics().elidedText(text, Qt::ElideRight, std::max(width() - 8, 40)));
  setToolTip(text + (raised ? "" : " (ended)") + ": click to acknowledge");
  setStyleSheet(raised ? "background: #d00000; color: white; font-weight: bold; border: none;"
                       : "background: #ffb000; color: black; font-weight: bold; border: none;");
  show();
  return true;
}
