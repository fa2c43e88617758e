// TMMLEDPanel: a number in LED digits, right-aligned in `Digits` cells of 11 × 13 pixels, aqua on
// black (the DSP panel's value read-outs). Unused cells are blank, and with ZeroBlank (on by
// default) a value of 0 shows no digit at all. A number too long for the cells shows its last
// digits.
#pragma once

#include <QWidget>

#include "widgets/skin.h"

class TMMLEDPanel : public skin::TMMSkinned<QWidget>, public skin::TMMAccessibleControl {
  Q_OBJECT

 public:
  explicit TMMLEDPanel(QWidget* parent = nullptr);

  int Value() const { return value_; }
  void SetValue(int value);
  int Digits() const { return digits_; }
  // At least 1; the panel's width follows.
  void SetDigits(int digits);
  bool ZeroBlank() const { return zeroBlank_; }
  void SetZeroBlank(bool on);
  // What the cells show, blanks included.
  QString Text() const;

  QSize sizeHint() const override;

  QAccessible::Role AccessibleRole() const override { return QAccessible::StaticText; }
  QString AccessibleValue() const override { return Text().trimmed(); }

 protected:
  void Render(QPainter& p) const override;

 private:
  int value_ = 0;
  int digits_ = 3;
  bool zeroBlank_ = true;
};
