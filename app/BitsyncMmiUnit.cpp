/*
 * Builds the bit synchronizer panel: a column of captioned value rows, a 90-degree clock check
 * box, and a right-click menu whose items edit the borrowed setup record, FSP settings and quick
 * react byte in place. Each handler writes its field, then NotifyChange sends
 * kBitsyncChangedMessage, and Refresh redraws every row, menu check and visibility from those
 * records. Code submenus are kept in code_menus_ in creation order, which Refresh pairs by index
 * with its list of chosen codes. Whether the model is the alternate one is fixed at construction
 * from setup.Model.
 */
#include "app/BitsyncMmiUnit.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QMenu>
#include <string_view>

#include "app/KesBorMenusUnit.h"
#include "app/ZorvMmiUnit.h"
#include "dll/keltnametables.h"
#include "operator/BitsyncLimits.h"
#include "support/KesBorGenUnit.h"
#include "support/KesBorPromptsUnit.h"
#include "support/KesWinSpeakerUnit.h"

namespace {

constexpr int kWidth = 212;
constexpr int kHighestCommonSource = 3;  // without the input-source flag: SE_INPUT 1 to 4
constexpr const char* kRows[] = {"Bit Rate",      "Input Source", "Input Code",  "Loop Width",
                                 "Filter Method", "Output Code",  "Quick React", "FSP Mode"};

}  // namespace

// Converts to megabits with nine decimals, turns a comma decimal separator into a point, drops
// trailing zeros from the fraction and keeps at least one fraction digit; 500 becomes 0.0005 Mbps.
std::string BitRateMbpsText(uint32_t bit_rate) {
  std::string text = FormatFixed(9, 9, bit_rate * 0.000001);
  ReplaceChar(text, ',', '.', false);
  const size_t point = text.find('.');
  // Without a point, the fraction is empty and the whole text is kept as the integer part, so the
  // result still ends in ".0".
  std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
  TrimTrailingChar(fraction, '0');
  return text.substr(0, point) + "." + (fraction.empty() ? std::string("0") : fraction) + " Mbps";
}

TBitsyncMmiForm::TBitsyncMmiForm(QWidget& card_window, std::function<void(int)> notify,
                                 FspSettings& fsp, uint8_t& quick_react_mode,
                                 bool input_source_flag, BitsyncSetup& setup, bool marker_file)
    : QWidget(&card_window),
      notify_(std::move(notify)),
      fsp_(fsp),
      quick_react_mode_(quick_react_mode),
      input_source_flag_(input_source_flag),
      setup_(setup),
      marker_file_(marker_file),
      alternate_model_(IsAlternateBitsyncModel(setup.Model)) {
  setMinimumWidth(kWidth);
  setAutoFillBackground(true);
  setToolTip("Right click to set up the bitsync");
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 4, 8, 4);
  grid->setVerticalSpacing(1);
  grid->setColumnStretch(1, 1);
  clock_90_ = new QCheckBox("90 Deg Clk Out", this);
  clock_90_->setLayoutDirection(Qt::RightToLeft);  // the text left of the box
  for (const char* caption : kRows) {
    rows_.Add(*this, *grid, caption);
    // Between the output code and quick react, at the captions' left edge.
    if (std::string_view(caption) == "Output Code") {
      grid->addWidget(clock_90_, grid->rowCount(), 0, 1, 2, Qt::AlignLeft | Qt::AlignAbsolute);
    }
  }
  grid->setRowStretch(grid->rowCount(), 1);
  // Only the operator's clicks count: setting the box from the record sends nothing.
  connect(clock_90_, &QCheckBox::clicked, this, &TBitsyncMmiForm::ClockOut90DegreesClicked);
  BuildMenu();
  // Quick react is offered only on the standard model with the input-source flag set.
  quick_react_item_->setVisible(!alternate_model_ && input_source_flag_);
  // Fills the rows and menu checks from the records before the panel is first shown.
  Refresh();
}

QMenu* TBitsyncMmiForm::AddCodeMenu(const char* name, const char* caption, int first_code,
                                    const char* const* names, int count, bool with_5_0,
                                    void (TBitsyncMmiForm::*choose)(int code)) {
  QMenu* submenu = AddSubMenu(*menu_, *menu_, name, 0, caption);
  ClearMenuItems(*submenu);
  // Each item's tag is passed to the given member function, so one handler serves the whole list.
  const MenuClickHandler handler = [this, choose](QAction& item) {
    (this->*choose)(MenuItemTag(item));
  };
  // Item names continue from the submenu's item count, for example SubMenuInputCode0 then
  // SubMenuInputCode1.
  int number = static_cast<int>(submenu->actions().size());
  if (with_5_0) {
    // The "5.0" item carries tag -1, which LoopBandwidthText shows as "5.0".
    AddMenuItem(*menu_, *submenu, QString("%1%2").arg(name).arg(number++), handler, -1, "5.0");
  }
  for (int index = 0; index < count; ++index) {
    // Tags run on from first_code: with first_code 1 and three names, the tags are 1, 2 and 3.
    AddMenuItem(*menu_, *submenu, QString("%1%2").arg(name).arg(number++), handler,
                first_code + index, names[index]);
  }
  // Appended in creation order. Refresh matches code_menus_[i] with its i-th chosen code, so
  // adding or reordering code menus must keep that list in step.
  code_menus_.append(submenu);
  return submenu;
}

void TBitsyncMmiForm::BuildMenu() {
  menu_ = new QMenu(this);
  AddMenuItem(
      *menu_, *menu_, "BitRate", [this](QAction&) { AskBitRate(); }, 0, "Bit Rate ");
  // Without the input-source flag, only codes 0 to 3 are listed (four sources); with it, the whole
  // table is listed.
  const int sources =
      input_source_flag_ ? static_cast<int>(kInputSourceCount) : kHighestCommonSource + 1;
  AddCodeMenu("SubMenuInputSource", "Input Source", 0, kInputSourcePlainNames, sources, false,
              &TBitsyncMmiForm::ChooseInputSource);
  AddCodeMenu("SubMenuInputCode", "Input Code", 0, kInputCodeNames,
              static_cast<int>(kInputCodeCount), false, &TBitsyncMmiForm::ChooseInputCode);
  // Marker-file stations count their codes from 1, with "5.0" below them.
  const int bandwidth_offset = marker_file_ ? 1 : 0;
  // The alternate model has its own bandwidth table. Marker-file stations start the tags at 1 and
  // add the "5.0" item, on either table.
  if (alternate_model_) {
    AddCodeMenu("SubMenuLoopBandwidth", "Loop Bandwidth", bandwidth_offset, kLoopBandwidth17Names,
                static_cast<int>(kLoopBandwidth17Count), marker_file_,
                &TBitsyncMmiForm::ChooseLoopBandwidth);
  } else {
    AddCodeMenu("SubMenuLoopBandwidth", "Loop Bandwidth", bandwidth_offset, kLoopBandwidthNames,
                static_cast<int>(kLoopBandwidthCount), marker_file_,
                &TBitsyncMmiForm::ChooseLoopBandwidth);
  }
  filter_item_ = AddMenuItem(
      *menu_, *menu_, "UseFilter", [this](QAction&) { ToggleFilter(); }, 0, "Use Filter");
  // Its check means the filter is in use, which Refresh derives from BitDecisionDetector being
  // zero.
  filter_item_->setCheckable(true);
  output_code_menu_ =
      AddCodeMenu("SubMenuOutputCode", "Output Code", 0, kOutputCodeNames,
                  static_cast<int>(kOutputCodeCount), false, &TBitsyncMmiForm::ChooseOutputCode);
  menu_->addSeparator();
  quick_react_item_ = AddMenuItem(
      *menu_, *menu_, "QuickReactMode", [this](QAction&) { ToggleQuickReact(); }, 0,
      "Quick React Mode");
  quick_react_item_->setCheckable(true);
  menu_->addSeparator();
  fsp_item_ = AddMenuItem(
      *menu_, *menu_, "FspMode", [this](QAction&) { ToggleFspMode(); }, 0, "FSP Mode");
  fsp_item_->setCheckable(true);
  // Every code item is checkable so that Refresh can mark the current code.
  for (QMenu* submenu : code_menus_) {
    for (QAction* item : submenu->actions()) item->setCheckable(true);
  }
}

void TBitsyncMmiForm::contextMenuEvent(QContextMenuEvent* event) {
  menu_->popup(event->globalPos());
}

void TBitsyncMmiForm::AskBitRate() {
  auto value = static_cast<int32_t>(setup_.BitRate);
  // The upper limit depends on the model and the current input code, and the prompt starts from
  // the current rate.
  const auto maximum = static_cast<int32_t>(MaximumBitRate(setup_.Model, setup_.InputCode));
  // The range is in the prompt as well: a window manager may cut the caption that holds it.
  const std::string prompt = "Enter the Bit Rate (" + std::to_string(kMinimumBitRate) + " to " +
                             std::to_string(maximum) + ")";
  bool cancelled = false;
  if (!PromptForInteger(prompt, value, maximum, 10, static_cast<int32_t>(kMinimumBitRate),
                        &cancelled)) {
    // A cancelled prompt changes nothing, silently.
    if (cancelled) return;
    ErrorBeep();
  }
  setup_.BitRate = static_cast<uint32_t>(value);
  // The record passes through ApplyBandwidthLimit after the rate changes, before the window is
  // told.
  ApplyBandwidthLimit(setup_, marker_file_);
  NotifyChange();
}

void TBitsyncMmiForm::ChooseInputSource(int code) {
  setup_.InputSource = code;
  NotifyChange();
}

void TBitsyncMmiForm::ChooseInputCode(int code) {
  ::ChooseInputCode(setup_, code, marker_file_);
  NotifyChange();
}

void TBitsyncMmiForm::ChooseLoopBandwidth(int code) {
  setup_.LoopBandwidth = code;
  // As with the bit rate, the new bandwidth passes through ApplyBandwidthLimit before the window
  // is told.
  ApplyBandwidthLimit(setup_, marker_file_);
  NotifyChange();
}

void TBitsyncMmiForm::ChooseOutputCode(int code) {
  setup_.OutputCode = code;
  NotifyChange();
}

void TBitsyncMmiForm::ToggleFilter() {
  // Flips between 0 and 1; the filter counts as in use while this field is 0.
  setup_.BitDecisionDetector = setup_.BitDecisionDetector ? 0 : 1;
  NotifyChange();
}

void TBitsyncMmiForm::ToggleQuickReact() {
  quick_react_mode_ = quick_react_mode_ ? 0 : 1;
  NotifyChange();
}

void TBitsyncMmiForm::ToggleFspMode() {
  // Does nothing, and sends no message, when the FSP option is absent; Refresh hides the item then
  // as well.
  if (!fsp_.option_present) return;
  fsp_.mode_on = fsp_.mode_on ? 0 : 1;
  NotifyChange();
}

void TBitsyncMmiForm::ClockOut90DegreesClicked(bool checked) {
  setup_.Do90DegClkOut = checked ? 1 : 0;
  NotifyChange();
}

void TBitsyncMmiForm::NotifyChange() {
  // The window is told first, then the rows and checks are redrawn from the changed records.
  notify_(kBitsyncChangedMessage);
  Refresh();
}

QString TBitsyncMmiForm::LoopBandwidthText() const {
  // Picks the table by model. The alternate model indexes its table by the code directly.
  // Marker-file stations show "5.0" for a negative code and otherwise index one lower, so code 1
  // shows the first name. Other stations index by the code.
  const int32_t code = setup_.LoopBandwidth;
  if (alternate_model_) return TableName(kLoopBandwidth17Names, code);
  if (marker_file_) return code < 0 ? "5.0" : TableName(kLoopBandwidthNames, code - 1);
  return TableName(kLoopBandwidthNames, code);
}

void TBitsyncMmiForm::Refresh() {
  // The output code row and submenu are hidden on the alternate model.
  rows_.SetVisible("Output Code", !alternate_model_);
  output_code_menu_->menuAction()->setVisible(!alternate_model_);
  rows_.SetValue("Bit Rate", QString::fromStdString(BitRateMbpsText(setup_.BitRate)));
  rows_.SetValue("Input Source", TableName(kInputSourcePlainNames, setup_.InputSource));
  rows_.SetValue("Input Code", TableName(kInputCodeNames, setup_.InputCode));
  rows_.SetValue("Loop Width", LoopBandwidthText());
  // The filter is in use when BitDecisionDetector is zero. Its row then names the filter by model,
  // and shows NONE when the filter is off.
  const bool filter = !setup_.BitDecisionDetector;
  rows_.SetValue("Filter Method", !filter            ? "NONE"
                                  : alternate_model_ ? "USE FILTER SAMPLE"
                                                     : "USE RRC FILTER");
  filter_item_->setChecked(filter);
  rows_.SetValue("Quick React", quick_react_mode_ ? "ON" : "OFF");
  quick_react_item_->setChecked(quick_react_mode_ != 0);
  rows_.SetValue("Output Code", TableName(kOutputCodeNames, setup_.OutputCode));
  clock_90_->setChecked(setup_.Do90DegClkOut != 0);
  // The FSP row and menu item appear only when the option is present.
  rows_.SetVisible("FSP Mode", fsp_.option_present != 0);
  fsp_item_->setVisible(fsp_.option_present != 0);
  fsp_item_->setChecked(fsp_.mode_on != 0);
  rows_.SetValue("FSP Mode", fsp_.mode_on ? "ON" : "OFF");
  // The current choice of each list is checked.
  const int32_t chosen[] = {setup_.InputSource, setup_.InputCode, setup_.LoopBandwidth,
                            setup_.OutputCode};
  // Relies on code_menus_ holding input source, input code, loop bandwidth and output code in that
  // order, as BuildMenu creates them. An item is checked when its tag equals the code, so the
  // "5.0" item matches a LoopBandwidth of -1.
  for (qsizetype menu = 0; menu < code_menus_.size(); ++menu) {
    for (QAction* item : code_menus_[menu]->actions()) {
      item->setChecked(MenuItemTag(*item) == chosen[menu]);
    }
  }
  // Reapplies the last colours given after the values change; before any SetColours call these are
  // a default-constructed ZorvColours.
  SetColours(colours_);
}

void TBitsyncMmiForm::SetColours(const ZorvColours& colours) {
  // Stored so that Refresh can reapply them.
  colours_ = colours;
  rows_.SetColours(*this, colours);
}
