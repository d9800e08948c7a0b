// The bitsync and built-in test panels on their own: a plain owner widget, the card's records,
// and a recorder for the change messages the panels send their card window.

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BitsyncLaMmiUnit.h"
#include "app/BitsyncMmiUnit.h"
#include "app/ZorvMmiUnit.h"
#include "dll/keltnametables.h"
#include "platform/clock.h"
#include "support/keserrorlog.h"
#include "tests/app/WindowTestEnvironment.h"
#include "tests/common/SpeakerProbe.h"
#include "tests/dll/library_log.h"

namespace {

// Builds the bitsync and link-analysis panels on a plain owner widget, over a CardData record, and
// records each change message they send in messages_. Tests drive the panels through named menu
// items, check boxes and refresh calls. They then read back row values, LED colours, menu texts,
// log lines and beep durations. The panels see changes the tests make to card_ and values_ after
// construction, so a test may edit the record and then refresh or choose an item. Panels are
// created with new on owner_ and never deleted by a test; cleanup resets the owner.
QStringList ItemTexts(const QMenu& menu) {
  QStringList texts;
  for (const QAction* item : menu.actions()) texts << item->text();
  return texts;
}

QMenu& Submenu(QMenu& menu, const char* name) {
  // Starts from the first child menu, so a name that matches nothing returns that menu instead of
  // failing; when a name matches, the last match wins.
  auto* submenu = menu.findChild<QMenu*>();
  for (QMenu* candidate : menu.findChildren<QMenu*>()) {
    if (candidate->menuAction()->objectName() == name) submenu = candidate;
  }
  return *submenu;
}

QAction& Item(QMenu& menu, const QString& name) {
  auto* item = menu.findChild<QAction*>(name);
  if (!item) qFatal("no menu item %s", qPrintable(name));
  return *item;
}

// The two clicks, 10 ms apart, that tell the operator the loop bandwidth was narrowed.
constexpr int64_t kNarrowedMs = 2 * zorv_test::kClickBeepMs + 10;

// LedColour results are compared exactly against these three colours.
const QColor kGreen(0, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kGrey(128, 128, 128);

// Returns the first label whose text matches exactly, or null. One layout test relies on null to
// prove a caption is absent.
QLabel* LabelWithText(QWidget& panel, const QString& text) {
  for (QLabel* label : panel.findChildren<QLabel*>()) {
    if (label->text() == text) return label;
  }
  return nullptr;
}

}  // namespace

// Each test builds its own panels from a freshly reset record and message list, so no setting
// carries from one test to the next.
class PanelsTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void bitRateIsShownInMbps();
  void aBiphaseCodeLowersTheBitRate();
  void aWideLoopBandwidthIsNarrowedWithTwoLogLines();
  void markerFileStationsChoose5_0AndCountFromOne();
  void inputSourcesFollowTheInputSourceFlag();
  void bitRatePromptClampsAndRefusesWhatDoesNotParse();
  void alternateModelsHaveTheirOwnTablesAndNoOutputCode();
  void clockCheckBoxAndFspModeChangeTheSetup();
  void disabledTestHidesItsLinesAndGreysTheCorrelator();
  void valuesHaveTheirFormats();
  void ledsShowStatusAndBuiltInTest();
  void nothingReadShowsNoValueAndGreyLeds();
  void aRebuildNeverWritesTheCheckBoxesBack();
  void rowsSitWhereTheCardWindowPutsThem();

 private:
  // Each call builds a new panel over the same card_. The input source flag defaults to on and the
  // marker-file mode to off, which is what most tests expect.
  TBitsyncMmiForm& BitsyncPanel(bool input_source_flag = true, bool marker_file = false);
  TBitsyncLaMmiForm& LinkAnalysisPanel();
  // Chooses a menu item by name, as the operator does.
  void Choose(QMenu& menu, const QString& name) { Item(menu, name).trigger(); }

  std::unique_ptr<WindowTestEnvironment> env_;
  std::unique_ptr<QWidget> owner_;
  // Every message a panel sends, in order, so tests can check both the count and the kind.
  std::vector<int> messages_;
  CardData card_;
  // What the card's session last polled, as the card window hands it to the panel.
  std::optional<BitsyncStatusData> values_ = BitsyncStatusData{};
};

void PanelsTest::init() {
  env_ = std::make_unique<WindowTestEnvironment>("zorv_panels");
  // The error log is opened per test, so the loop-bandwidth test can read its narrowing lines back
  // from ZorvApp.Log.
  OpenErrorLog(false, "3.32", "ZorvApp", "", "ZorvApp");
  owner_ = std::make_unique<QWidget>();
  messages_.clear();
  // Reset per test because the panels write their choices straight into the record.
  card_ = CardData{};
}

void PanelsTest::cleanup() {
  // The panels go with the owner before the log is closed and the environment is torn down.
  owner_.reset();
  CloseErrorLog(false);
  env_.reset();
}

TBitsyncMmiForm& PanelsTest::BitsyncPanel(bool input_source_flag, bool marker_file) {
  return *new TBitsyncMmiForm(
      *owner_, [this](int message) { messages_.push_back(message); }, card_.fsp,
      card_.quick_react_mode, input_source_flag, card_.bitsync_setup, marker_file);
}

TBitsyncLaMmiForm& PanelsTest::LinkAnalysisPanel() {
  // Takes values_ rather than a copy of its contents, which is why tests can change or empty the
  // reading and then refresh.
  return *new TBitsyncLaMmiForm(
      *owner_, [this](int message) { messages_.push_back(message); }, values_, card_.bitsync_setup);
}

void PanelsTest::bitRateIsShownInMbps() {
  const struct {
    uint32_t bit_rate;
    const char* text;
  } cases[] = {{1024000, "1.024 Mbps"}, {10000000, "10.0 Mbps"}, {25000000, "25.0 Mbps"},
               {12500000, "12.5 Mbps"}, {10, "0.00001 Mbps"},    {1, "0.000001 Mbps"}};
  // Whole megabits keep one decimal, for example 10000000 gives "10.0 Mbps". Other rates keep
  // their digits without trailing zeros: 12500000 gives "12.5", and 10 gives "0.00001".
  for (const auto& c : cases) QCOMPARE(BitRateMbpsText(c.bit_rate), std::string(c.text));
  TBitsyncMmiForm& panel = BitsyncPanel();
  // These are the default record's values, so they hold for a panel built on a fresh CardData.
  QCOMPARE(panel.Rows().Value("Bit Rate"), QString("1.024 Mbps"));
  QCOMPARE(panel.Rows().Value("Loop Width"), QString("0.5"));
  QCOMPARE(panel.Rows().Value("Filter Method"), QString("NONE"));
}

void PanelsTest::aBiphaseCodeLowersTheBitRate() {
  TBitsyncMmiForm& panel = BitsyncPanel();
  // The record is edited after the panel exists; the choice must use these values, not those read
  // at construction.
  card_.bitsync_setup.BitRate = 20000000;
  card_.bitsync_setup.LoopBandwidth = 0;
  Choose(panel.Menu(), "SubMenuInputCode3");
  QCOMPARE(kInputCodeNames[3], "BIOL");
  QCOMPARE(card_.bitsync_setup.InputCode, 3);
  // Choosing BIOL at 20 Mbps lowers the rate to 12.5 Mbps. It also raises a zero loop bandwidth to
  // at least 6, and all of it goes out as a single change message.
  QCOMPARE(card_.bitsync_setup.BitRate, 12500000u);
  QVERIFY(card_.bitsync_setup.LoopBandwidth >= 6);
  QCOMPARE(messages_, std::vector<int>{kBitsyncChangedMessage});
  QCOMPARE(panel.Rows().Value("Bit Rate"), QString("12.5 Mbps"));
  QCOMPARE(panel.Rows().Value("Input Code"), QString("BIOL"));
  QVERIFY(Item(panel.Menu(), "SubMenuInputCode3").isChecked());
}

void PanelsTest::aWideLoopBandwidthIsNarrowedWithTwoLogLines() {
  TBitsyncMmiForm& panel = BitsyncPanel();
  zorv_test::SpeakerProbe speaker(env_->clock);
  // The probe measures how long the speaker sounded during the choice. Narrowing must sound
  // exactly two clicks 10 ms apart.
  const int64_t ms = speaker.MillisecondsOf([&] { Choose(panel.Menu(), "SubMenuLoopBandwidth0"); });
  // Item 0 is wider than the limit and ends as code 2, which the Loop Width row shows as "0.5".
  // One log line for the excess and one for the new setting must appear.
  QCOMPARE(card_.bitsync_setup.LoopBandwidth, 2);
  QCOMPARE(ms, kNarrowedMs);
  const auto log = zorv_test::ReadLogEntries(env_->Path("ZorvApp.Log"));
  const auto narrowed = zorv_test::EntriesStartingWith(log, "Exceeded Maximum Loop BandWidth");
  QCOMPARE(narrowed.size(), size_t{1});
  QCOMPARE(zorv_test::EntriesStartingWith(log, " ... setting to maximum Loop BandWidth").size(),
           size_t{1});
  QCOMPARE(panel.Rows().Value("Loop Width"), QString("0.5"));
}

void PanelsTest::markerFileStationsChoose5_0AndCountFromOne() {
  // Marker-file stations get a menu starting at "5.0", and their items store their index with 0
  // stored as -1.
  TBitsyncMmiForm& panel = BitsyncPanel(true, true);
  QMenu& bandwidths = Submenu(panel.Menu(), "SubMenuLoopBandwidth");
  QCOMPARE(ItemTexts(bandwidths),
           (QStringList{"5.0", "2.0", "1.0", "0.5", "0.2", "0.1", "0.05", "0.02", "0.01"}));
  Choose(panel.Menu(), "SubMenuLoopBandwidth0");
  QCOMPARE(card_.bitsync_setup.LoopBandwidth, -1);
  QCOMPARE(panel.Rows().Value("Loop Width"), QString("5.0"));
  Choose(panel.Menu(), "SubMenuLoopBandwidth3");  // "0.5", table code 2, counted from 1
  QCOMPARE(card_.bitsync_setup.LoopBandwidth, 3);
  QCOMPARE(panel.Rows().Value("Loop Width"), QString("0.5"));
  // The limit leaves marker-file stations' bandwidth alone.
  Choose(panel.Menu(), "SubMenuLoopBandwidth1");
  QCOMPARE(card_.bitsync_setup.LoopBandwidth, 1);
}

void PanelsTest::inputSourcesFollowTheInputSourceFlag() {
  // Without the flag only the four single-ended inputs are offered. With it there are 12, and item
  // 11 shows as "DIFF_INPUT 4".
  QCOMPARE(ItemTexts(Submenu(BitsyncPanel(false).Menu(), "SubMenuInputSource")),
           (QStringList{"SE_INPUT 1", "SE_INPUT 2", "SE_INPUT 3", "SE_INPUT 4"}));
  TBitsyncMmiForm& panel = BitsyncPanel(true);
  QCOMPARE(Submenu(panel.Menu(), "SubMenuInputSource").actions().size(), 12);
  Choose(panel.Menu(), "SubMenuInputSource11");
  QCOMPARE(card_.bitsync_setup.InputSource, 11);
  QCOMPARE(panel.Rows().Value("Input Source"), QString("DIFF_INPUT 4"));
  // Quick react is offered with the extra sources only.
  QVERIFY(!Item(BitsyncPanel(false).Menu(), "QuickReactMode").isVisible());
  QVERIFY(Item(panel.Menu(), "QuickReactMode").isVisible());
  Choose(panel.Menu(), "QuickReactMode");
  QCOMPARE(card_.quick_react_mode, uint8_t{1});
  QCOMPARE(panel.Rows().Value("Quick React"), QString("ON"));
}

// The cases run in order on one panel, and each expects the rate and message count left by the one
// before. "30000000" is clamped to 25000000 with a notice beep plus the narrowing clicks. "abc"
// keeps the rate and sounds an error beep, yet still sends a message.
void PanelsTest::bitRatePromptClampsAndRefusesWhatDoesNotParse() {
  TBitsyncMmiForm& panel = BitsyncPanel();
  const struct {
    std::optional<std::string> answer;
    uint32_t bit_rate;
    int64_t signal_ms;
    size_t messages;  // change messages sent so far
  } cases[] = {
      {"1500000", 1500000, 0, 1},
      {"30000000", 25000000, zorv_test::kNoticeBeepMs + kNarrowedMs, 2},  // clamped, narrowed
      {"abc", 25000000, zorv_test::kErrorBeepMs, 3},                      // refused: the rate stays
      // Cancelled: nothing changes, nothing sounds, nothing goes to the card.
      {std::nullopt, 25000000, 0, 3},
  };
  zorv_test::SpeakerProbe speaker(env_->clock);
  for (const auto& c : cases) {
    // Answers are queued before the prompt opens; the prompt takes the next one.
    env_->dialogs.text_answers.push_back(c.answer);
    const int64_t ms = speaker.MillisecondsOf([&] { Choose(panel.Menu(), "BitRate"); });
    QCOMPARE(card_.bitsync_setup.BitRate, c.bit_rate);
    QCOMPARE(ms, c.signal_ms);
    QCOMPARE(messages_.size(), c.messages);
  }
  // The first prompt proposed the default rate, 1024000, because nothing had been changed yet.
  QCOMPARE(env_->dialogs.texts.front().caption, std::string("Input Range 10 - 25000000"));
  // The prompt carries the range too, for a window manager that cuts the caption.
  QCOMPARE(env_->dialogs.texts.front().prompt, std::string("Enter the Bit Rate (10 to 25000000)"));
  QCOMPARE(env_->dialogs.texts.front().proposed, std::string("1024000"));
}

void PanelsTest::alternateModelsHaveTheirOwnTablesAndNoOutputCode() {
  // Model 2 uses its own table: code 15 shows as "2.0", and the menu offers 17 bandwidths.
  // Detector 0 shows as "USE FILTER SAMPLE", and choosing UseFilter turns it to "NONE".
  card_.bitsync_setup.Model = 2;
  card_.bitsync_setup.LoopBandwidth = 15;
  card_.bitsync_setup.BitDecisionDetector = 0;
  TBitsyncMmiForm& panel = BitsyncPanel();
  QCOMPARE(Submenu(panel.Menu(), "SubMenuLoopBandwidth").actions().size(), 17);
  QCOMPARE(panel.Rows().Value("Loop Width"), QString("2.0"));
  QCOMPARE(panel.Rows().Value("Filter Method"), QString("USE FILTER SAMPLE"));
  QVERIFY(!panel.Rows().Visible("Output Code"));
  QVERIFY(!Submenu(panel.Menu(), "SubMenuOutputCode").menuAction()->isVisible());
  QVERIFY(!Item(panel.Menu(), "QuickReactMode").isVisible());
  Choose(panel.Menu(), "UseFilter");
  QCOMPARE(panel.Rows().Value("Filter Method"), QString("NONE"));
}

void PanelsTest::clockCheckBoxAndFspModeChangeTheSetup() {
  TBitsyncMmiForm& panel = BitsyncPanel();
  // FSP is hidden until the record says the option is present; a Refresh picks that up.
  QVERIFY(!panel.Rows().Visible("FSP Mode"));
  QVERIFY(!Item(panel.Menu(), "FspMode").isVisible());
  // An operator click writes the record and sends exactly one message. The Refresh below reloads
  // the box from the record and must not send a second one.
  panel.ClockOut90Degrees().click();
  QCOMPARE(card_.bitsync_setup.Do90DegClkOut, uint8_t{1});
  QCOMPARE(messages_.size(), size_t{1});
  // Set from the record, the box sends nothing.
  card_.bitsync_setup.Do90DegClkOut = 0;
  panel.Refresh();
  QVERIFY(!panel.ClockOut90Degrees().isChecked());
  QCOMPARE(messages_.size(), size_t{1});

  card_.fsp.option_present = 1;
  panel.Refresh();
  QVERIFY(panel.Rows().Visible("FSP Mode"));
  QCOMPARE(panel.Rows().Value("FSP Mode"), QString("OFF"));
  Choose(panel.Menu(), "FspMode");
  QCOMPARE(card_.fsp.mode_on, uint8_t{1});
  QCOMPARE(panel.Rows().Value("FSP Mode"), QString("ON"));
  QVERIFY(Item(panel.Menu(), "FspMode").isChecked());
}

// The error count and correlator flag are set before any refresh, so what the rows show comes from
// these values.
void PanelsTest::disabledTestHidesItsLinesAndGreysTheCorrelator() {
  TBitsyncLaMmiForm& panel = LinkAnalysisPanel();
  values_->error_count = 55;
  values_->link_analysis_status[0] = 0;
  const char* test_lines[] = {"PRN Pattern", "Forced Error", "Error Count", "BER"};
  Choose(panel.Menu(), "Internal");
  QCOMPARE(card_.bitsync_setup.BerTestingEnabled, uint8_t{1});
  QCOMPARE(card_.bitsync_setup.ExtBerMode, uint8_t{0});
  panel.RefreshValues();
  panel.RefreshLeds(2);
  for (const char* line : test_lines) QVERIFY(panel.Rows().Visible(line));
  QCOMPARE(panel.Rows().Value("Pattern Source"), QString("Internal"));
  QCOMPARE(panel.Rows().Value("Error Count"), QString("55"));
  QCOMPARE(panel.LedColour("PRN Correlator Locked"), kGreen);
  QVERIFY(Item(panel.Menu(), "ForcedError").isVisible());

  Choose(panel.Menu(), "External");
  QCOMPARE(card_.bitsync_setup.ExtBerMode, uint8_t{1});
  QCOMPARE(panel.Rows().Value("Pattern Source"), QString("External"));

  Choose(panel.Menu(), "Disabled");
  panel.RefreshValues();
  panel.RefreshLeds(2);
  QCOMPARE(card_.bitsync_setup.BerTestingEnabled, uint8_t{0});
  for (const char* line : test_lines) QVERIFY(!panel.Rows().Visible(line));
  // With testing disabled the count row shows 0 although the reading still holds 55.
  QCOMPARE(panel.Rows().Value("Error Count"), QString("0"));
  for (const char* led :
       {"PRN Correlator Locked", "PRN Correlator History", "Error Count Overflow"}) {
    QCOMPARE(panel.LedColour(led), kGrey);
  }
  QVERIFY(!Item(panel.Menu(), "ForcedError").isVisible());
  // Internal, External and Disabled each send one link-analysis message, three in all.
  QCOMPARE(messages_, (std::vector<int>(3, kLinkAnalysisChangedMessage)));
}

void PanelsTest::valuesHaveTheirFormats() {
  // The reading is filled before the panel is built, so construction alone fills the rows compared
  // below.
  card_.bitsync_setup.BerTestingEnabled = 1;
  BitsyncStatusData& status = *values_;
  status.programmed_bit_rate = 1024000;
  status.error_count = 1234;
  status.bit_count = 10000000;
  status.bit_error_rate = 1.234e-4;
  status.offset_frequency = -1250.0;
  status.signal_voltage = 1.46;
  status.es_no = 15.26;
  TBitsyncLaMmiForm& panel = LinkAnalysisPanel();
  const struct {
    const char* caption;
    const char* text;
  } cases[] = {{"Bit Rate", "1024000"},      {"Error Count", "1234"},
               {"Clock Count", "10000000"},  {"Offset Freq (Hz)", "-1.2500E+0003"},
               {"AGC Threshold (V)", "1.5"}, {"Es/No (dB)", "15.3"},
               {"BER", "1.2340E-0004"}};
  // Offset and BER use four decimals with a signed four-digit exponent. For example, -1250.0 gives
  // "-1.2500E+0003". Voltage and Es/No use one decimal: 1.46 gives "1.5", and 15.26 gives "15.3".
  for (const auto& c : cases) QCOMPARE(panel.Rows().Value(c.caption), QString(c.text));
  status.bit_count = 0;
  status.bit_error_rate = 0;
  panel.RefreshValues();
  // A zero BER still prints in the exponent format rather than as a bare zero.
  QCOMPARE(panel.Rows().Value("BER"), QString("0.0000E+0000"));
}

void PanelsTest::nothingReadShowsNoValueAndGreyLeds() {
  // With no reading, every value row shows "n/a" and every LED turns grey, including the built-in
  // test LEDs and the version row.
  values_.reset();
  card_.bitsync_setup.BerTestingEnabled = 1;
  TBitsyncLaMmiForm& panel = LinkAnalysisPanel();
  panel.RefreshValues();
  panel.RefreshLeds(std::nullopt);
  panel.RefreshBuiltInTest();
  for (const char* caption : {"Bit Rate", "Error Count", "Clock Count", "Offset Freq (Hz)",
                              "AGC Threshold (V)", "Es/No (dB)", "BER", "SW Version"}) {
    QCOMPARE(panel.Rows().Value(caption), QString("n/a"));
  }
  for (const char* led : {"Bitsync Status", "Input Signal Above Threshold", "PLL Lock",
                          "PRN Correlator Locked", "ShapeBit0", "ShapePw0"}) {
    QCOMPARE(panel.LedColour(led), kGrey);
  }
}

void PanelsTest::ledsShowStatusAndBuiltInTest() {
  TBitsyncLaMmiForm& panel = LinkAnalysisPanel();
  // Testing is enabled after the panel is built; the RefreshLeds call reads it.
  card_.bitsync_setup.BerTestingEnabled = 1;
  BitsyncStatusData& status = *values_;
  status.operational_status[0] = 1;
  status.operational_status[1] = 0;
  status.operational_status[2] = 1;
  status.link_analysis_status[0] = 0;
  status.link_analysis_status[1] = 1;
  const uint8_t bytes[5] = {0b1000'1001, 0b0000'0110, 0xA1, 0b0100'0010, 0b0010'0001};
  std::copy(std::begin(bytes), std::end(bytes), status.built_in_test);
  panel.RefreshLeds(3);
  panel.RefreshBuiltInTest();
  const struct {
    const char* led;
    QColor colour;
  } cases[] = {
      {"Bitsync Status", QColor(255, 255, 0)},
      {"Input Signal Above Threshold", kGreen},
      {"PLL Lock", kRed},
      {"Input Quality Above Threshold", kGreen},
      {"PRN Correlator Locked", kGreen},  // the flag at 0 is good
      {"PRN Correlator History", kRed},
      {"ShapeBit0", kGreen},
      {"ShapeBit1", kRed},
      {"ShapeBit3", kGreen},
      {"ShapeBit7", kGreen},
      {"ShapeSintf1", kGreen},
      {"ShapeSintf3", kRed},
      {"ShapeGen1", kGreen},
      {"ShapeGen2", kRed},
      {"ShapeGen6", kGreen},
      {"ShapePw0", kGreen},
      {"ShapePw4", kRed},
      {"ShapePw5", kGreen},
  };
  for (const auto& c : cases) QCOMPARE(panel.LedColour(c.led), c.colour);
  QCOMPARE(panel.Rows().Value("SW Version"), QString("00A1"));
  // Clearing this byte turns ShapeGen6 grey, not red.
  status.built_in_test[3] = 0;
  panel.RefreshBuiltInTest();
  QCOMPARE(panel.LedColour("ShapeGen6"), kGrey);
}

void PanelsTest::aRebuildNeverWritesTheCheckBoxesBack() {
  TBitsyncLaMmiForm& panel = LinkAnalysisPanel();
  // Boxes are found by their captions; both must exist before anything is checked.
  QCheckBox* unlock = panel.CheckBox("Disable PCM Outputs @ Unlock");
  QCheckBox* auto_test = panel.CheckBox("Enable Startup Auto Test");
  QVERIFY(unlock && auto_test);
  QVERIFY(auto_test->isChecked());
  // A reload changed the record: the rebuild shows it and sends nothing.
  card_.bitsync_setup.NrzlDcOutputDisabledAtSymbolUnlock = 1;
  card_.bitsync_setup.StartupAutoTestEnabled = 0;
  // A rebuild loads the boxes from the changed record, and loading must neither send a message nor
  // write the boxes back.
  panel.RebuildTexts();
  QVERIFY(unlock->isChecked());
  QVERIFY(!auto_test->isChecked());
  QVERIFY(messages_.empty());
  QCOMPARE(card_.bitsync_setup.StartupAutoTestEnabled, uint8_t{0});
  // The operator's click copies every box into the record.
  panel.CheckBox("Disable Tape Out @ EsNo < 5dB")->click();
  QCOMPARE(card_.bitsync_setup.PcmEncoderOutputDisabledAtEsNo5Db, uint8_t{1});
  QCOMPARE(card_.bitsync_setup.NrzlDcOutputDisabledAtSymbolUnlock, uint8_t{1});
  QCOMPARE(card_.bitsync_setup.StartupAutoTestEnabled, uint8_t{0});
  QCOMPARE(messages_, std::vector<int>{kLinkAnalysisChangedMessage});
}

// The clock box between the output code and quick react rows, at the captions' left edge; no
// caption on the built-in test panel's first LED row, whose LEDs name themselves; a group's
// hint on its captions as well as on its values.
void PanelsTest::rowsSitWhereTheCardWindowPutsThem() {
  TBitsyncMmiForm& bitsync = BitsyncPanel();
  // Activating the layout gives the widgets real geometry before their rectangles are compared.
  bitsync.layout()->activate();
  const QRect output = LabelWithText(bitsync, "Output Code")->geometry();
  const QRect quick_react = LabelWithText(bitsync, "Quick React")->geometry();
  // findChild returns the first check box, so the next line confirms it is the clock box.
  const QRect clock = bitsync.findChild<QCheckBox*>()->geometry();
  QCOMPARE(bitsync.findChild<QCheckBox*>()->text(), QString("90 Deg Clk Out"));
  QVERIFY(output.bottom() < clock.top());
  QVERIFY(clock.bottom() < quick_react.top());
  QCOMPARE(clock.left(), output.left());

  TBitsyncLaMmiForm& test = LinkAnalysisPanel();
  // The first LED row has no "Status" caption label, because its LEDs carry their own names.
  QVERIFY(!LabelWithText(test, "Status"));
  const struct {
    const char* caption;
    const char* hint;
  } hints[] = {
      {"Pattern Source", "Right click to change ber functions"},
      {"Forced Error", "Right click to change ber functions"},
      {"Bit Rate", "Link Analysis Data"},
      {"BER", "Link Analysis Data"},
  };
  // Each caption carries the same hint as its group's values, whether the group is the BER
  // functions or the link analysis data.
  for (const auto& row : hints) QCOMPARE(test.Rows().CaptionHint(row.caption), QString(row.hint));
}

QTEST_MAIN(PanelsTest)
#include "panels_test.moc"
