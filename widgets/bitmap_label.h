// TMMBitmapLabel: a short line in our small bitmap font (digits, ":" and a few marks), for the
// time displays ("00:00") and counters of the main window. Each character takes a cell of 6 × 9
// pixels; characters outside the font show as blanks. The background is transparent.
#pragma once

#include <QWidget>

#include "widgets/skin.h"

class TMMBitmapLabel : public skin::TMMSkinned<QWidget>, public skin::TMMAccessibleControl {
  Q_OBJECT

 public:
  static constexpr int kCellWidth = 6;
  static constexpr int kCellHeight = 9;

  explicit TMMBitmapLabel(QWidget* parent = nullptr);

  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  // Cells shown (the label's width follows); at least 1.
  int NumChars() const { return numChars_; }
  void SetNumChars(int n);
  QColor FontColor() const { return color_; }
  void SetFontColor(const QColor& color);

  QSize sizeHint() const override;

  QAccessible::Role AccessibleRole() const override { return QAccessible::StaticText; }
  QString AccessibleValue() const override { return caption_; }

 protected:
  void Render(QPainter& p) const override;

 private:
  QString caption_;
  int numChars_ = 5;
  QColor color_ = skin::kAqua;
};
