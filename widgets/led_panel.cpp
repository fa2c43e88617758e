/*
 * Formats the value as text of exactly digits_ characters and paints one character per cell; the
 * accessible value comes from the same text, so both follow the same blanking and cutting.
 */
#include "widgets/led_panel.h"

#include "widgets/led_font.h"

TMMLEDPanel::TMMLEDPanel(QWidget* parent) : TMMSkinned(parent) {
  resize(sizeHint());
}

void TMMLEDPanel::SetValue(int value) {
  if (value == value_) return;
  // Taken before value_ changes, because the text is computed from it.
  const QString before = AccessibleValue();
  value_ = value;
  update();
  skin::AnnounceChange(this, before);
}

void TMMLEDPanel::SetDigits(int digits) {
  digits = qMax(1, digits);
  if (digits == digits_) return;
  digits_ = digits;
  updateGeometry();
  resize(sizeHint());
  update();
}

void TMMLEDPanel::SetZeroBlank(bool on) {
  if (on == zeroBlank_) return;
  zeroBlank_ = on;
  update();
}

QString TMMLEDPanel::Text() const {
  const QString number = value_ == 0 && zeroBlank_ ? QString() : QString::number(value_);
  // With 3 digits, 7 becomes two blanks and a 7, while 1234 becomes 234. A minus sign is cut off
  // like any leading digit.
  return number.size() >= digits_ ? number.right(digits_) : number.rightJustified(digits_, u' ');
}

QSize TMMLEDPanel::sizeHint() const {
  return {digits_ * led::kCellWidth, led::kCellHeight};
}

void TMMLEDPanel::Render(QPainter& p) const {
  p.fillRect(rect(), skin::kBlack);
  const QColor color = isEnabled() ? skin::kAqua : skin::kAquaDim;
  const QString text = Text();
  for (int cell = 0; cell < text.size(); ++cell) {
    led::DrawChar(p, QPoint(cell * led::kCellWidth, 0), text[cell].unicode(), color);
  }
}
