#pragma once
// The operator's alarms in ZorvApp: the dialog that sets a card's alarms and shows which are
// raised, and the banner of the card window's strip that shows a raised alarm until the
// operator acknowledges it. Both read the card's link monitor, which judges and journals the
// alarms; the settings the dialog takes go to the card's record (kept in the setup files), from
// which the main window hands them to the monitor.

#include <QDialog>
#include <QPushButton>
#include <array>
#include <cstdint>
#include <functional>

#include "operator/LinkMonitor.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QTimer;

// The BER threshold as the dialog shows it ("1e-05"), and read back; none for a text that is
// not a number within the limits.
QString BerThresholdText(double ber);
std::optional<double> ParseBerThreshold(const QString& text);

class TZorvAlarmsForm final : public QDialog {
  Q_OBJECT

 public:
  // `settings` is the card's record, changed by "OK"; `monitor` the card's link monitor.
  TZorvAlarmsForm(int32_t card, AlarmSettings& settings, LinkMonitor& monitor, bool emulated,
                  QWidget* parent = nullptr);

  // Shows the record's settings and the alarms' states again.
  void Reload();
  // "OK": takes the settings into the record and the monitor; false, with the reason shown,
  // when a threshold is not valid.
  bool Apply();
  // The alarms raised and not yet acknowledged.
  void Acknowledge();
  // Read by tests.
  QString StateText(LinkAlarm alarm) const;
  QString Problem() const;
  QCheckBox& Enabled(LinkAlarm alarm) const { return *enabled_[static_cast<size_t>(alarm)]; }
  QDoubleSpinBox& LockLostSeconds() const { return *lock_lost_s_; }
  QLineEdit& BerAbove() const { return *ber_above_; }
  QPushButton& AcknowledgeButton() const { return *acknowledge_; }

 private:
  void RefreshStates();

  AlarmSettings& settings_;
  LinkMonitor& monitor_;
  std::array<QCheckBox*, kLinkAlarmCount> enabled_{};
  std::array<QLabel*, kLinkAlarmCount> states_{};
  QDoubleSpinBox* lock_lost_s_ = nullptr;
  QDoubleSpinBox* es_no_below_ = nullptr;
  QDoubleSpinBox* es_no_s_ = nullptr;
  QLineEdit* ber_above_ = nullptr;
  QDoubleSpinBox* irig_offset_ms_ = nullptr;
  QLabel* problem_ = nullptr;
  QPushButton* acknowledge_ = nullptr;
  QTimer* refresh_ = nullptr;
};

// A line of the card window's strip, shown while an alarm waits for its acknowledgement: the
// alarms' names, red while one is raised. A click acknowledges them.
class TAlarmBanner final : public QPushButton {
  Q_OBJECT

 public:
  explicit TAlarmBanner(QWidget* parent);
  // Shows what the alarms hold; true while the banner is shown.
  bool Show(const LinkAlarms& alarms);
};
