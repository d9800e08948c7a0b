/*
 * Builds the built-in test panel as a grid of captioned value rows, rows of ZorvLed circles and
 * setup check boxes, and keeps them in step with a borrowed setup record and an optional status
 * record. Operator input, from check box clicks or the right-click menu's pattern source, PRN
 * pattern and forced error items, writes the setup record in place. NotifyChange then sends the
 * change message, and RebuildTexts redraws the controls from the record. The owner calls
 * RefreshValues, RefreshLeds and RefreshBuiltInTest to show the status record, which give grey
 * LEDs or "n/a" while it is empty. LEDs are found by object name through a linear scan of leds_.
 */
#include "app/BitsyncLaMmiUnit.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>

#include "app/KesBorMenusUnit.h"
#include "app/ZorvMmiUnit.h"
#include "app/ZorvQtColours.h"
#include "support/KesBorGenUnit.h"

namespace {

constexpr int kWidth = 212;
// LED colours as packed values handed to ToQColor; kGrey marks a value not read yet or a function
// not active.
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kGrey = 0x808080;

// Used as both this LED's object name and its hint, so SetLed and LedColour find it by the same
// string.
constexpr const char* kStatusLed = "Bitsync Status";
// A value not read yet.
constexpr const char* kNotRead = "n/a";
// Indexed in step with status_->operational_status: entry N shows element N.
constexpr const char* kSignalLeds[] = {"Input Signal Above Threshold", "PLL Lock",
                                       "Input Quality Above Threshold"};
// The lines shown only while a bit error test runs.
constexpr const char* kTestLines[] = {"PRN Pattern", "Forced Error", "Error Count", "BER"};
// Indexed in step with status_->link_analysis_status, and shown only while BerTestingEnabled is
// set in the setup record.
constexpr const char* kCorrelatorLeds[] = {"PRN Correlator Locked", "PRN Correlator History",
                                           "Error Count Overflow"};

// Maps one bit to an LED colour: a set bit gives green and a clear bit gives red, so a built-in
// test flag reads green when its bit is 1.
uint32_t GreenWhenSet(uint32_t byte, int bit) {
  return IsBitSet(byte, bit) ? kGreen : kRed;
}

}  // namespace

// A built-in test or status flag as a small filled circle; its hint says what it is.
class ZorvLed final : public QWidget {
 public:
  // The object name is the key SetLed and RefreshBuiltInTest match on; the hint becomes the
  // tooltip, which LedColour may also match.
  ZorvLed(QWidget& parent, const char* name, const char* hint) : QWidget(&parent) {
    setObjectName(name);
    setToolTip(hint);
    // Two pixels more than the circle, so the one-pixel inset and the antialiased outline fit: 11
    // + 2 gives a 13-pixel square.
    setFixedSize(kDiameter + 2, kDiameter + 2);
  }
  // The colour is kept until the next call, and update() schedules the repaint that shows it.
  void SetColour(uint32_t bgr) {
    colour_ = ToQColor(bgr);
    update();
  }
  QColor Colour() const { return colour_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::black);
    painter.setBrush(colour_);
    // Inset by one pixel and drawn kDiameter - 1 wide, giving a 10-pixel circle inside the
    // 13-pixel widget.
    painter.drawEllipse(1, 1, kDiameter - 1, kDiameter - 1);
  }

 private:
  static constexpr int kDiameter = 11;
  // Every LED starts grey until a refresh sets it.
  QColor colour_ = ToQColor(kGrey);
};

// Holds references to the caller's status optional and setup record, so both must outlive the
// form. Widgets go into the grid top to bottom in the order of the calls below, because each
// helper appends at the grid's current row count.
TBitsyncLaMmiForm::TBitsyncLaMmiForm(QWidget& card_window, std::function<void(int)> notify,
                                     const std::optional<BitsyncStatusData>& status,
                                     BitsyncSetup& setup)
    : QWidget(&card_window), notify_(std::move(notify)), status_(status), setup_(setup) {
  setMinimumWidth(kWidth);
  setAutoFillBackground(true);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(6, 4, 6, 4);
  grid->setVerticalSpacing(1);
  grid->setHorizontalSpacing(6);
  grid->setColumnStretch(1, 1);

  // The LED row has no caption: each LED's hint names it.
  AddLeds(*grid, "",
          {{kStatusLed, kStatusLed},
           {kSignalLeds[0], kSignalLeds[0]},
           {kSignalLeds[1], kSignalLeds[1]},
           {kSignalLeds[2], kSignalLeds[2]},
           {kCorrelatorLeds[0], kCorrelatorLeds[0]},
           {kCorrelatorLeds[1], kCorrelatorLeds[1]},
           {kCorrelatorLeds[2], kCorrelatorLeds[2]}});
  // These rows show the BER settings and point to the context menu that changes them; RebuildTexts
  // hides the last two while testing is off.
  for (const char* caption : {"Pattern Source", "PRN Pattern", "Forced Error"}) {
    rows_.Add(*this, *grid, caption);
    rows_.SetHint(caption, "Right click to change ber functions");
  }
  // Each name ends in the bit RefreshBuiltInTest reads from built_in_test[0]; for example,
  // ShapeBit7 follows bit 7 of byte 0.
  AddLeds(*grid, "BIT",
          {{"ShapeBit0", "Overall Health Flag"},
           {"ShapeBit7", "Synchronization Flag"},
           {"ShapeBit5", "Power Source Error"},
           {"ShapeBit4", "Serial Error"},
           {"ShapeBit3", "Hardware Error"},
           {"ShapeBit1", "Power-Up BIT Error"}});
  // ShapeSintf1 to ShapeSintf4 follow bits 1 to 4 of built_in_test[1].
  AddLeds(*grid, "Communications",
          {{"ShapeSintf4", "Overflow"},
           {"ShapeSintf3", "Semantic Error"},
           {"ShapeSintf2", "Syntax Error"},
           {"ShapeSintf1", "Protocol Error"}});
  // Filled from built_in_test[2] by RefreshBuiltInTest.
  rows_.Add(*this, *grid, "SW Version");
  // ShapeGen1 to ShapeGen4 follow bits 1 to 4 of built_in_test[3], and ShapeGen6 follows bit 6 of
  // the same byte.
  AddLeds(*grid, "PCM GEN",
          {{"ShapeGen6", "Link Analysis Active"},
           {"ShapeGen4", "Signal Within Range"},
           {"ShapeGen3", "Es/No Within Range"},
           {"ShapeGen2", "Offset Frequency"},
           {"ShapeGen1", "Symbol Tracker"}});
  // ShapePw0 to ShapePw5 follow bits 0 to 5 of built_in_test[4].
  AddLeds(*grid, "Power Mon",
          {{"ShapePw5", "+3.3 VDC"},
           {"ShapePw4", "-5VDC (Analog Ref)"},
           {"ShapePw3", "+5VDC (Analog Ref)"},
           {"ShapePw2", "- 12 VDC"},
           {"ShapePw1", "+ 12 VDC"},
           {"ShapePw0", "VCC (5 VDC)"}});
  // Each box is bound to one byte of the setup record through a member pointer, which RebuildTexts
  // reads and CheckBoxClicked writes.
  AddCheckBox(*grid, "Disable PCM Outputs @ Unlock",
              &BitsyncSetup::NrzlDcOutputDisabledAtSymbolUnlock);
  AddCheckBox(*grid, "Disable PCM Outputs @ EsNo < 5dB",
              &BitsyncSetup::NrzlDcOutputDisabledAtEsNo5Db);
  AddCheckBox(*grid, "Disable Tape Out @ Unlock",
              &BitsyncSetup::PcmEncoderOutputDisabledAtSymbolUnlock);
  AddCheckBox(*grid, "Disable Tape Out @ EsNo < 5dB",
              &BitsyncSetup::PcmEncoderOutputDisabledAtEsNo5Db);
  // Filled by RefreshValues from the status record.
  for (const char* caption : {"Bit Rate", "Error Count", "Clock Count", "Offset Freq (Hz)",
                              "AGC Threshold (V)", "Es/No (dB)", "BER"}) {
    rows_.Add(*this, *grid, caption);
    rows_.SetHint(caption, "Link Analysis Data");
  }
  AddCheckBox(*grid, "Enable Startup Auto Test", &BitsyncSetup::StartupAutoTestEnabled);
  // An empty stretching row below the last one keeps the rows packed at the top when the panel is
  // taller than it needs to be.
  grid->setRowStretch(grid->rowCount(), 1);
  // The menu must exist before RebuildTexts runs, because it checks the menu items and indexes
  // source_items_ and pattern_items_.
  BuildMenu();
  RebuildTexts();
  RefreshValues();
}

void TBitsyncLaMmiForm::AddLeds(QGridLayout& grid, const char* caption,
                                std::initializer_list<LedDescription> leds) {
  // Each call adds one new grid row below the existing ones, with the caption in column 0 and the
  // LEDs side by side in column 1.
  const int row = grid.rowCount();
  // An empty caption leaves column 0 of that row blank.
  if (caption[0] != '\0') grid.addWidget(new QLabel(caption, this), row, 0);
  auto* line = new QHBoxLayout;
  line->setSpacing(3);
  for (const LedDescription& led_info : leds) {
    auto* led = new ZorvLed(*this, led_info.name, led_info.hint);
    line->addWidget(led);
    // Kept in creation order; SetLed and LedColour search this list.
    leds_.append(led);
  }
  // A trailing stretch packs the LEDs to the left instead of spreading them over the column.
  line->addStretch(1);
  grid.addLayout(line, row, 1);
}

QCheckBox* TBitsyncLaMmiForm::AddCheckBox(QGridLayout& grid, const char* text,
                                          uint8_t BitsyncSetup::*field) {
  auto* box = new QCheckBox(text, this);
  box->setLayoutDirection(Qt::RightToLeft);  // the text left of the box
  // Spans both columns on a row of its own.
  grid.addWidget(box, grid.rowCount(), 0, 1, 2, Qt::AlignLeft);
  // Only the operator's clicks count: a rebuild from the record sends nothing back.
  connect(box, &QCheckBox::clicked, this, &TBitsyncLaMmiForm::CheckBoxClicked);
  // This pair lets CheckBoxClicked and RebuildTexts copy values between each box and its setup
  // field.
  check_boxes_.append({box, field});
  return box;
}

void TBitsyncLaMmiForm::BuildMenu() {
  menu_ = new QMenu(this);
  QMenu* source = AddSubMenu(*menu_, *menu_, "PatternSource", 0, "Pattern Source");
  const MenuClickHandler choose_source = [this](QAction& item) {
    ChoosePatternSource(MenuItemTag(item));
  };
  // Tags 0, 1 and 2 are the source codes RebuildTexts derives and also the indexes into
  // source_items_, so this order must match; 2 means testing disabled.
  source_items_ = {AddMenuItem(*menu_, *source, "Internal", choose_source, 0, "Internal"),
                   AddMenuItem(*menu_, *source, "External", choose_source, 1, "External"),
                   AddMenuItem(*menu_, *source, "Disabled", choose_source, 2, "Disabled")};
  pattern_menu_ = AddSubMenu(*menu_, *menu_, "PrnPattern", 0, "PRN Pattern");
  const MenuClickHandler choose_pattern = [this](QAction& item) {
    ChoosePattern(MenuItemTag(item));
  };
  // Tag 0 is the 11-bit pattern and tag 1 the 15-bit one. The tag is the value stored in
  // Pattern15Bit and the index into pattern_items_.
  pattern_items_ = {AddMenuItem(*menu_, *pattern_menu_, "Bit11", choose_pattern, 0, "11 Bit"),
                    AddMenuItem(*menu_, *pattern_menu_, "Bit15", choose_pattern, 1, "15 Bit")};
  forced_error_item_ = AddMenuItem(
      *menu_, *menu_, "ForcedError", [this](QAction&) { ToggleForcedError(); }, 0, "Forced Error");
  // Made checkable after creation so that RebuildTexts can mark the current choice.
  for (QAction* item : source_items_ + pattern_items_ + QList<QAction*>{forced_error_item_}) {
    item->setCheckable(true);
  }
}

void TBitsyncLaMmiForm::contextMenuEvent(QContextMenuEvent* event) {
  menu_->popup(event->globalPos());
}

void TBitsyncLaMmiForm::CheckBoxClicked() {
  // Copies every box into its field as 1 or 0, not only the box that was clicked; the other boxes
  // already match the record after the last RebuildTexts.
  for (const auto& [box, field] : check_boxes_) setup_.*field = box->isChecked() ? 1 : 0;
  NotifyChange();
}

void TBitsyncLaMmiForm::ChoosePatternSource(int source) {
  // Source 2 (Disabled) only clears BerTestingEnabled and leaves ExtBerMode as it was. Sources 0
  // and 1 turn testing on and store the source; choosing External sets BerTestingEnabled = 1 and
  // ExtBerMode = 1, which RebuildTexts reads back as source 1.
  if (source == 2) {
    setup_.BerTestingEnabled = 0;
  } else {
    setup_.BerTestingEnabled = 1;
    setup_.ExtBerMode = static_cast<uint8_t>(source);
  }
  NotifyChange();
}

void TBitsyncLaMmiForm::ChoosePattern(int pattern_15_bit) {
  setup_.Pattern15Bit = static_cast<uint8_t>(pattern_15_bit);
  NotifyChange();
}

void TBitsyncLaMmiForm::ToggleForcedError() {
  // Flips between 0 and 1; any nonzero value counts as on and becomes 0.
  setup_.KnownErrorMode = setup_.KnownErrorMode ? 0 : 1;
  NotifyChange();
}

void TBitsyncLaMmiForm::NotifyChange() {
  // The window hears of the change before the controls are redrawn from the record.
  notify_(kLinkAnalysisChangedMessage);
  RebuildTexts();
}

void TBitsyncLaMmiForm::RebuildTexts() {
  for (const auto& [box, field] : check_boxes_) box->setChecked(setup_.*field != 0);
  // Maps the record to a source index. Testing off gives 2, whatever ExtBerMode holds; otherwise a
  // nonzero ExtBerMode gives 1 and zero gives 0.
  const int source = !setup_.BerTestingEnabled ? 2 : setup_.ExtBerMode ? 1 : 0;
  for (QAction* item : source_items_) item->setChecked(MenuItemTag(*item) == source);
  // The row takes the text of the chosen menu item, so the row and the menu agree.
  rows_.SetValue("Pattern Source", source_items_[source]->text());
  // Any nonzero Pattern15Bit shows as the 15-bit item.
  const int pattern = setup_.Pattern15Bit ? 1 : 0;
  for (QAction* item : pattern_items_) item->setChecked(MenuItemTag(*item) == pattern);
  rows_.SetValue("PRN Pattern", pattern_items_[pattern]->text());
  forced_error_item_->setChecked(setup_.KnownErrorMode != 0);
  rows_.SetValue("Forced Error", setup_.KnownErrorMode ? "On" : "Off");
  // While testing is off, the test lines, the PRN pattern submenu and the forced error item are
  // all hidden, so those settings can only be changed while testing is on.
  const bool testing = setup_.BerTestingEnabled != 0;
  for (const char* caption : kTestLines) {
    rows_.SetVisible(caption, testing);
  }
  pattern_menu_->menuAction()->setVisible(testing);
  forced_error_item_->setVisible(testing);
}

int TBitsyncLaMmiForm::TallestHeight() {
  // Records each test line's visibility so it can be restored after measuring.
  QList<QPair<const char*, bool>> shown;
  for (const char* caption : kTestLines) {
    shown.append({caption, rows_.Visible(caption)});
    rows_.SetVisible(caption, true);
  }
  // Invalidated so that sizeHint is recomputed with the lines shown, and again after restoring so
  // that later layouts use the real state.
  layout()->invalidate();
  const int height = sizeHint().height();
  for (const auto& [caption, visible] : shown) rows_.SetVisible(caption, visible);
  layout()->invalidate();
  return height;
}

void TBitsyncLaMmiForm::RefreshValues() {
  const auto text = [](const std::string& value) { return QString::fromStdString(value); };
  // With no status record yet, every link analysis row shows n/a and nothing else is touched.
  if (!status_) {
    for (const char* row : {"Bit Rate", "Error Count", "Clock Count", "Offset Freq (Hz)",
                            "AGC Threshold (V)", "Es/No (dB)", "BER"}) {
      rows_.SetValue(row, kNotRead);
    }
    return;
  }
  const BitsyncStatusData& status = *status_;
  // The bit rate belongs to the second polling group, so it stays n/a until
  // SetSecondGroupRead(true), even when the record exists.
  rows_.SetValue("Bit Rate", second_group_read_
                                 ? text(FormatFixed(9, 0, status.programmed_bit_rate))
                                 : QString(kNotRead));
  // With BER testing off, the error count shows 0 rather than the record's count.
  rows_.SetValue("Error Count", setup_.BerTestingEnabled
                                    ? text(FormatFixed(12, 0, status.error_count))
                                    : QString("0"));
  rows_.SetValue("Clock Count", text(FormatFixed(12, 0, status.bit_count)));
  rows_.SetValue("Offset Freq (Hz)", text(FormatExponent(5, 4, status.offset_frequency)));
  rows_.SetValue("AGC Threshold (V)", text(FormatFixed(12, 1, status.signal_voltage)));
  rows_.SetValue("Es/No (dB)", text(FormatFixed(12, 1, status.es_no)));
  rows_.SetValue("BER", text(FormatExponent(5, 4, status.bit_error_rate)));
}

void TBitsyncLaMmiForm::RefreshLeds(std::optional<int32_t> status_code) {
  // Grey when there is no status code; otherwise the colour LockStatusColour picks for that code.
  SetLed(kStatusLed, status_code ? LockStatusColour(*status_code) : kGrey);
  for (size_t flag = 0; flag < std::size(kSignalLeds); ++flag) {
    // Grey when there is no status record; a nonzero flag shows green and zero shows red.
    SetLed(kSignalLeds[flag], !status_ ? kGrey : status_->operational_status[flag] ? kGreen : kRed);
  }
  for (size_t flag = 0; flag < std::size(kCorrelatorLeds); ++flag) {
    // Correlator flags read the other way round: 0 is green and nonzero is red. All three are grey
    // while testing is off or no record exists.
    const uint32_t colour = !setup_.BerTestingEnabled || !status_      ? kGrey
                            : status_->link_analysis_status[flag] == 0 ? kGreen
                                                                       : kRed;
    SetLed(kCorrelatorLeds[flag], colour);
  }
}

void TBitsyncLaMmiForm::RefreshBuiltInTest() {
  if (!status_ || !second_group_read_) {
    // The built-in test's LEDs are the shapes.
    for (ZorvLed* led : leds_) {
      if (led->objectName().startsWith("Shape")) led->SetColour(kGrey);
    }
    rows_.SetValue("SW Version", kNotRead);
    return;
  }
  // Byte 0 holds the BIT flags, byte 1 the communications flags, byte 2 the software version, byte
  // 3 the PCM generator flags and byte 4 the power monitor flags.
  const uint8_t* bytes = status_->built_in_test;
  // Only these six bits have LEDs; bits 2 and 6 of byte 0 are not shown.
  for (const int bit : {0, 1, 3, 4, 5, 7}) {
    SetLed(QString("ShapeBit%1").arg(bit), GreenWhenSet(bytes[0], bit));
  }
  // One loop serves two bytes because both use bits 1 to 4.
  for (int bit = 1; bit <= 4; ++bit) {
    SetLed(QString("ShapeSintf%1").arg(bit), GreenWhenSet(bytes[1], bit));
    SetLed(QString("ShapeGen%1").arg(bit), GreenWhenSet(bytes[3], bit));
  }
  rows_.SetValue("SW Version", QString::fromStdString(FormatHex(bytes[2], 4, false)).toUpper());
  // A clear bit gives grey here, not red as for the other flags.
  SetLed("ShapeGen6", IsBitSet(bytes[3], 6) ? kGreen : kGrey);
  for (int bit = 0; bit <= 5; ++bit) {
    SetLed(QString("ShapePw%1").arg(bit), GreenWhenSet(bytes[4], bit));
  }
}

void TBitsyncLaMmiForm::SetLed(const QString& name, uint32_t colour) {
  // Sets every LED with this object name; an unknown name changes nothing.
  for (ZorvLed* led : leds_) {
    if (led->objectName() == name) led->SetColour(colour);
  }
}

QColor TBitsyncLaMmiForm::LedColour(const QString& hint) const {
  for (const ZorvLed* led : leds_) {
    // Returns the first LED whose tooltip or object name equals the argument.
    if (led->toolTip() == hint || led->objectName() == hint) return led->Colour();
  }
  // An invalid QColor when no LED matches.
  return QColor();
}

QCheckBox* TBitsyncLaMmiForm::CheckBox(const QString& text) const {
  for (const auto& [box, field] : check_boxes_) {
    if (box->text() == text) return box;
  }
  // nullptr when no box has exactly this text.
  return nullptr;
}

void TBitsyncLaMmiForm::SetColours(const ZorvColours& colours) {
  rows_.SetColours(*this, colours);
}
