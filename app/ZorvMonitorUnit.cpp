/*
 * Builds the link monitor window: a control row, four trend charts in a two-by-two grid and a
 * journal table. A one-second timer and any change of span call Refresh. Refresh retitles the
 * window, redraws the trends from the LinkMonitor's history and appends the journal entries not
 * yet shown. While a recording runs, it also hands the PassRecorder the samples and journal
 * entries that it has not yet written. Two journal counters and a timestamp remember how far the
 * table and the recording have got, so each entry is shown once and each sample or entry is
 * written once.
 */
#include "app/ZorvMonitorUnit.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPushButton>
#include <QScatterSeries>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "support/Ctimerclass.h"
#include "support/KesWinSpeakerUnit.h"

namespace {

constexpr int kRefreshMs = 1000;
// A trend draws at most this many points, whatever its span holds.
constexpr size_t kMostPoints = 600;
constexpr int64_t kMinuteMs = 60'000;
// The order of these spans is the order of the span box's items, and SpanMs picks a span by the
// box's index.
constexpr struct {
  const char* text;
  int64_t ms;
} kSpans[] = {{"5 min", 5 * kMinuteMs}, {"1 h", 60 * kMinuteMs}, {"24 h", 24 * 60 * kMinuteMs}};
// Where a BER of 0 (no test) would be on a log scale: it is left out.
constexpr double kLowestBer = 1e-12;

// Gives the journal's UTC column.
QString TimeText(int64_t utc_ms) {
  return QDateTime::fromMSecsSinceEpoch(utc_ms, Qt::UTC).toString("yyyy-MM-dd hh:mm:ss");
}

// A log axis labels its decades: its range runs from the decade below to the decade above.
double DecadeBelow(double x) {
  // Takes x > 0: for example 3e-5 has log10 -4.52, whose floor -5 gives 1e-5.
  return std::pow(10.0, std::floor(std::log10(x)));
}
double DecadeAbove(double x) {
  // For example 3e-5 gives ceil(-4.52) = -4, so 1e-4. The 1e-9 nudge makes an exact decade such as
  // 1e-4 (log10 -4) give 1e-3, so the axis's top is never the largest value itself.
  return std::pow(10.0, std::ceil(std::log10(x) + 1e-9));
}

}  // namespace

// Ends with a Refresh so the window shows the monitor's data before the timer first fires.
TZorvMonitorForm::TZorvMonitorForm(int32_t card, LinkMonitor& monitor, bool emulated,
                                   std::function<bool()> simulated,
                                   std::function<void()> open_alarms)
    : QWidget(nullptr),
      card_(card),
      emulated_(emulated),
      simulated_(std::move(simulated)),
      monitor_(monitor) {
  SetTitle();
  auto* column = new QVBoxLayout(this);
  auto* controls = new QHBoxLayout;
  controls->addWidget(new QLabel("Span", this));
  span_ = new QComboBox(this);
  for (const auto& span : kSpans) span_->addItem(span.text);
  controls->addWidget(span_);
  controls->addStretch(1);
  // The button exists only when a callback is given; otherwise AlarmsButton returns null.
  if (open_alarms) {
    alarms_ = new QPushButton("Alarms...", this);
    connect(alarms_, &QPushButton::clicked, this, [open_alarms] { open_alarms(); });
    controls->addWidget(alarms_);
  }
  record_ = new QPushButton("Record", this);
  controls->addWidget(record_);
  record_file_ = new QLabel(this);
  // The label holds the recording's path or the error that stopped it, and the operator can select
  // that text.
  record_file_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  controls->addWidget(record_file_, 2);
  column->addLayout(controls);

  auto* charts = new QGridLayout;
  trends_[0] = AddTrend("Es/No (dB)", false);
  trends_[1] = AddTrend("Signal (V)", false);
  trends_[2] = AddTrend("Offset frequency (Hz)", false);
  trends_[3] = AddTrend("BER", true);
  // Trend i reads fields_[i], so this order must match trends_; RefreshTrends treats index 3 as
  // the log-scale BER.
  fields_ = {&LinkSample::es_no_db, &LinkSample::signal_volts, &LinkSample::offset_hz,
             &LinkSample::ber};
  for (size_t trend = 0; trend < trends_.size(); ++trend) {
    auto* view = new QChartView(trends_[trend].chart, this);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(320, 200);
    // Trend 0 goes top left, 1 top right, 2 bottom left and 3 bottom right.
    charts->addWidget(view, static_cast<int>(trend / 2), static_cast<int>(trend % 2));
  }
  column->addLayout(charts, 3);

  journal_ = new QTableWidget(0, 4, this);
  journal_->setHorizontalHeaderLabels({"UTC", "IRIG", "Event", "What"});
  journal_->horizontalHeader()->setStretchLastSection(true);
  journal_->setWordWrap(false);
  journal_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  journal_->verticalHeader()->hide();
  column->addWidget(journal_, 2);

  connect(span_, &QComboBox::currentIndexChanged, this, &TZorvMonitorForm::Refresh);
  connect(record_, &QPushButton::clicked, this, [this] {
    if (Recording()) {
      StopRecording();
    } else {
      // A recording started from the button goes into the current working directory.
      StartRecording(QDir::currentPath().toStdString());
    }
  });
  refresh_ = new QTimer(this);
  connect(refresh_, &QTimer::timeout, this, &TZorvMonitorForm::Refresh);
  refresh_->start(kRefreshMs);
  resize(900, 700);
  Refresh();
}

TZorvMonitorForm::~TZorvMonitorForm() {
  StopRecording();
}

// Both series attach to the same two axes, so the red loss marks share the line's time scale. The
// series and axes are children of the chart, and the chart goes to a QChartView in the
// constructor.
TZorvMonitorForm::Trend TZorvMonitorForm::AddTrend(const QString& title, bool log_scale) {
  Trend trend;
  trend.chart = new QChart;
  trend.chart->setTitle(title);
  trend.chart->legend()->hide();
  trend.line = new QLineSeries(trend.chart);
  trend.losses = new QScatterSeries(trend.chart);
  trend.losses->setColor(Qt::red);
  trend.losses->setMarkerSize(9);
  trend.chart->addSeries(trend.line);
  trend.chart->addSeries(trend.losses);
  auto* x = new QDateTimeAxis(trend.chart);
  x->setFormat("hh:mm:ss");
  x->setTitleText("UTC");
  trend.x = x;
  if (log_scale) {
    auto* y = new QLogValueAxis(trend.chart);
    // Labels a decade in exponent form with no decimals, such as 1e-06.
    y->setLabelFormat("%.0e");
    trend.y = y;
  } else {
    trend.y = new QValueAxis(trend.chart);
  }
  trend.chart->addAxis(trend.x, Qt::AlignBottom);
  trend.chart->addAxis(trend.y, Qt::AlignLeft);
  for (QAbstractSeries* series :
       {static_cast<QAbstractSeries*>(trend.line), static_cast<QAbstractSeries*>(trend.losses)}) {
    series->attachAxis(trend.x);
    series->attachAxis(trend.y);
  }
  return trend;
}

int64_t TZorvMonitorForm::SpanMs() const {
  // The clamp maps an index of -1 (no item chosen) to the first span.
  return kSpans[std::clamp(span_->currentIndex(), 0, int(std::size(kSpans)) - 1)].ms;
}

void TZorvMonitorForm::SetTitle() {
  // As the card window's title says it.
  QString title = QString("ZORV Card %1 Monitor").arg(card_ + 1);
  if (emulated_) title += " EMULATED";
  // The callback may be empty; it is asked on each refresh, so the title follows it.
  if (simulated_ && simulated_()) title += " SIMULATED";
  setWindowTitle(title);
}

void TZorvMonitorForm::Refresh() {
  SetTitle();
  RefreshTrends();
  RefreshJournal();
  if (!Recording()) return;
  for (const LinkSample& sample : monitor_.History()) {
    // A sample at or before the last written time is skipped, so across refreshes each sample is
    // written once.
    if (sample.utc_ms <= last_recorded_utc_ms_) continue;
    recorder_.WriteSample(card_, sample);
    last_recorded_utc_ms_ = sample.utc_ms;
  }
  for (const JournalEntry& entry : monitor_.JournalSince(journal_recorded_)) {
    recorder_.WriteJournal(card_, entry);
  }
  // The counter moves past what was just written, so the next refresh writes only newer entries.
  journal_recorded_ = monitor_.JournalWritten();
}

// The time window ends at the newest sample, not at the clock. With empty history, end is 0, first
// is history.end() and nothing is drawn.
void TZorvMonitorForm::RefreshTrends() {
  const auto& history = monitor_.History();
  const int64_t end = history.empty() ? 0 : history.back().utc_ms;
  const int64_t start = end - SpanMs();
  const auto first = std::find_if(history.begin(), history.end(),
                                  [start](const LinkSample& s) { return s.utc_ms >= start; });
  const auto count = static_cast<size_t>(history.end() - first);
  // A rounded-up division: 86,400 samples in 24 h give ceil(86400 / 600) = 144 samples a point, so
  // 600 points; 300 samples give 1 a point.
  const size_t per_point = std::max<size_t>(1, (count + kMostPoints - 1) / kMostPoints);
  std::vector<int64_t> losses;
  // Each lock loss in the window is marked on every trend.
  for (const JournalEntry& entry : monitor_.Journal()) {
    if (entry.event == JournalEvent::kLockLost && entry.utc_ms >= start) {
      losses.push_back(entry.utc_ms);
    }
  }
  for (size_t trend = 0; trend < trends_.size(); ++trend) {
    const bool log_scale = trend == 3;
    QList<QPointF> points;
    double low = INFINITY;
    double high = -INFINITY;
    // Each point is the mean of its samples that hold a value; a stretch without any is left
    // out rather than drawn at 0.
    for (auto bucket = first; bucket < history.end();) {
      // The last bucket takes whatever samples are left and may be shorter than per_point.
      const auto bucket_end =
          bucket + static_cast<std::ptrdiff_t>(std::min<size_t>(per_point, history.end() - bucket));
      double sum = 0;
      size_t read = 0;
      for (auto sample = bucket; sample < bucket_end; ++sample) {
        // The member pointer picks this trend's optional field; an empty field counts neither in
        // the sum nor in the divisor.
        if (const std::optional<double>& value = (*sample).*fields_[trend]) {
          sum += *value;
          ++read;
        }
      }
      bucket = bucket_end;
      if (read == 0) continue;
      const double value = sum / static_cast<double>(read);
      // A mean BER below 1e-12, such as 0 when no test ran, cannot sit on a log axis and is
      // dropped.
      if (log_scale && value < kLowestBer) continue;
      // A point is placed at the time of its bucket's last sample.
      points.append(QPointF(static_cast<double>((bucket_end - 1)->utc_ms), value));
      low = std::min(low, value);
      high = std::max(high, value);
    }
    Trend& chart = trends_[trend];
    chart.line->replace(points);
    // When there are no points, the axis gets a fixed range: 1e-6 to 1e-2 for BER and 0 to 1 for
    // the others.
    if (!std::isfinite(low)) {
      low = log_scale ? 1e-6 : 0;
      high = log_scale ? 1e-2 : 1;
    }
    if (log_scale) {
      low = DecadeBelow(low);
      // Keeps at least one decade. For example, values from 2e-5 to 8e-5 give 1e-5 to 1e-4, and a
      // single value of 1e-5 gives 1e-5 to 1e-4.
      high = std::max(DecadeAbove(high), low * 10);
    } else if (high - low < 1e-9) {
      high += 1;
      low -= 1;
    }
    chart.y->setRange(low, high);
    // The axis starts at the later of the window's start and the first sample inside the window,
    // so history shorter than the span leaves no empty stretch on the left.
    chart.x->setRange(QDateTime::fromMSecsSinceEpoch(
                          std::max(start, first == history.end() ? start : first->utc_ms), Qt::UTC),
                      QDateTime::fromMSecsSinceEpoch(end, Qt::UTC));
    QList<QPointF> marks;
    // The marks sit at the bottom of the final y range.
    for (const int64_t loss : losses) marks.append(QPointF(static_cast<double>(loss), low));
    chart.losses->replace(marks);
  }
}

// JournalSince(journal_shown_) yields only the entries written after the last refresh, and the
// table appends them in order.
void TZorvMonitorForm::RefreshJournal() {
  for (const JournalEntry& entry : monitor_.JournalSince(journal_shown_)) {
    const int row = journal_->rowCount();
    journal_->insertRow(row);
    const QString cells[] = {TimeText(entry.utc_ms),
                             entry.irig_time
                                 ? QString::fromStdString(FormatTimeOfYear(*entry.irig_time))
                                 : QStringLiteral("n/a"),
                             JournalEventName(entry.event), QString::fromStdString(entry.text)};
    for (int column = 0; column < 4; ++column) {
      journal_->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    // Lock losses and raised alarms are drawn in red.
    if (entry.event == JournalEvent::kLockLost || entry.event == JournalEvent::kAlarmRaised) {
      for (int column = 0; column < 4; ++column)
        journal_->item(row, column)->setForeground(Qt::red);
    }
  }
  // Drops the oldest rows first, so the table holds no more than LinkMonitor::kJournalEntries
  // rows.
  while (journal_->rowCount() > static_cast<int>(LinkMonitor::kJournalEntries)) {
    journal_->removeRow(0);
  }
  // Resizing and scrolling happen only when new entries came in, so the operator's scroll position
  // holds between refreshes. The fourth column stretches and is not resized.
  if (monitor_.JournalWritten() != journal_shown_) {
    for (int column = 0; column < 3; ++column) journal_->resizeColumnToContents(column);
    journal_->scrollToBottom();
  }
  journal_shown_ = monitor_.JournalWritten();
}

// Names both files ZORV-card<number>-<UTC yyyyMMdd-hhmmss>, one ending .csv and one ending
// -journal.csv, in the given folder. On failure it beeps, shows the error in place of a path and
// stays unrecorded.
bool TZorvMonitorForm::StartRecording(const std::string& folder) {
  const QString stamp = QDateTime::currentDateTimeUtc().toString("yyyyMMdd-hhmmss");
  const QDir dir(QString::fromStdString(folder));
  const std::string base = QString("ZORV-card%1-%2").arg(card_ + 1).arg(stamp).toStdString();
  std::string error;
  if (!recorder_.Start(dir.filePath(QString::fromStdString(base + ".csv")).toStdString(),
                       dir.filePath(QString::fromStdString(base + "-journal.csv")).toStdString(),
                       error)) {
    ErrorBeep();
    record_file_->setText(QString::fromStdString(error));
    return false;
  }
  // From now on: what happened before the press is not part of the pass.
  last_recorded_utc_ms_ = monitor_.History().empty() ? 0 : monitor_.History().back().utc_ms;
  journal_recorded_ = monitor_.JournalWritten();
  record_->setText("Stop");
  record_file_->setText(QString::fromStdString(recorder_.SamplesPath()));
  return true;
}

// Does nothing when no recording runs, so the destructor can call it either way. Otherwise it
// refreshes first so that the last samples and journal entries reach the files before they close.
void TZorvMonitorForm::StopRecording() {
  if (!Recording()) return;
  Refresh();
  recorder_.Stop();
  record_->setText("Record");
  record_file_->setText(record_file_->text() + " (stopped)");
}

// Counts the points drawn after bucketing, not the samples in history.
qsizetype TZorvMonitorForm::TrendPoints(int trend) const {
  return trends_[static_cast<size_t>(trend)].line->count();
}

qsizetype TZorvMonitorForm::LossMarks(int trend) const {
  return trends_[static_cast<size_t>(trend)].losses->count();
}

int TZorvMonitorForm::JournalRows() const {
  return journal_->rowCount();
}
