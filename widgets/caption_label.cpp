/*
 * Draws one line of text in the skin's pixel font and keeps the widget fitted to it: a new caption
 * or weight measures again and resizes, while a new colour just repaints.
 */
#include "widgets/caption_label.h"

#include <QFontMetrics>

TMMCaptionLabel::TMMCaptionLabel(const QString& caption, QWidget* parent) : TMMSkinned(parent) {
  SetCaption(caption);
}

void TMMCaptionLabel::SetCaption(const QString& caption) {
  if (caption == caption_) return;
  const QString before = AccessibleValue();
  caption_ = caption;
  updateGeometry();
  resize(sizeHint());
  update();
  skin::AnnounceChange(this, before);
}

void TMMCaptionLabel::SetFontColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void TMMCaptionLabel::SetBold(bool bold) {
  if (bold == bold_) return;
  bold_ = bold;
  updateGeometry();
  resize(sizeHint());
  update();
}

QSize TMMCaptionLabel::sizeHint() const {
  // Has to be the font Render uses, weight included, or bold text would be cut off.
  const QFontMetrics metrics(skin::PixelFont(9, bold_));
  return {metrics.horizontalAdvance(caption_) + 1, 11};
}

void TMMCaptionLabel::Render(QPainter& p) const {
  p.setFont(skin::PixelFont(9, bold_));
  p.setPen(isEnabled() ? color_ : skin::kDisabled);
  p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, caption_);
}
