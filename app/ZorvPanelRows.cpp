/*
 * Keeps rows of a caption label and a value label that it adds to a panel's grid, and finds a row
 * by its caption's text. Setters on an unknown caption do nothing, and getters return an empty
 * string or false.
 */
#include "app/ZorvPanelRows.h"

#include <QGridLayout>
#include <QLabel>

#include "app/ZorvQtColours.h"

// The new row goes below every row the grid already has in any column: the caption sits in the
// given column and the value just right of it. The returned value label is owned by the panel.
QLabel& ZorvPanelRows::Add(QWidget& panel, QGridLayout& grid, const QString& caption, int column) {
  auto* caption_label = new QLabel(caption, &panel);
  auto* value = new QLabel(&panel);
  // A value's text does not size its panel: the card window keeps one size whatever it shows.
  value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The value is made at least as wide as the text "waiting for the card".
  value->setMinimumWidth(value->fontMetrics().horizontalAdvance("waiting for the card"));
  const int row = grid.rowCount();
  grid.addWidget(caption_label, row, column);
  grid.addWidget(value, row, column + 1);
  captions_.append(caption_label);
  values_.append(value);
  return *value;
}

// Searches the rows in order and returns the first whose caption matches, so a row with a
// duplicate caption is never found; returns -1 when none matches.
qsizetype ZorvPanelRows::Row(const QString& caption) const {
  for (qsizetype row = 0; row < captions_.size(); ++row) {
    if (captions_[row]->text() == caption) return row;
  }
  return -1;
}

void ZorvPanelRows::SetValue(const QString& caption, const QString& text) {
  const qsizetype row = Row(caption);
  if (row >= 0) values_[row]->setText(text);
}

QString ZorvPanelRows::Value(const QString& caption) const {
  const qsizetype row = Row(caption);
  return row >= 0 ? values_[row]->text() : QString();
}

void ZorvPanelRows::SetHint(const QString& caption, const QString& hint) {
  const qsizetype row = Row(caption);
  if (row < 0) return;
  captions_[row]->setToolTip(hint);
  values_[row]->setToolTip(hint);
}

QString ZorvPanelRows::CaptionHint(const QString& caption) const {
  const qsizetype row = Row(caption);
  return row >= 0 ? captions_[row]->toolTip() : QString();
}

void ZorvPanelRows::SetVisible(const QString& caption, bool visible) {
  const qsizetype row = Row(caption);
  if (row < 0) return;
  captions_[row]->setVisible(visible);
  values_[row]->setVisible(visible);
}

bool ZorvPanelRows::Visible(const QString& caption) const {
  const qsizetype row = Row(caption);
  // Reads the caption's own hidden flag, so the answer holds even while the panel itself is not
  // shown.
  return row >= 0 && !captions_[row]->isHidden();
}

// Captions take the panel's text colour, while values get the "second" colour on the same
// background.
void ZorvPanelRows::SetColours(QWidget& panel, const ZorvColours& colours) {
  QPalette background = panel.palette();
  background.setColor(QPalette::Window, ToQColor(colours.background));
  background.setColor(QPalette::WindowText, ToQColor(colours.text));
  panel.setPalette(background);
  QPalette value = background;
  value.setColor(QPalette::WindowText, ToQColor(colours.second));
  for (QLabel* label : values_) label->setPalette(value);
}
