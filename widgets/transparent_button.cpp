/*
 * Draws a caption as the whole button, taking its colour and position from the widget's state at
 * each paint.
 */
#include "widgets/transparent_button.h"

TMMTransparentButton::TMMTransparentButton(const QString& caption, QWidget* parent)
    : TMMSkinned(parent) {
  setText(caption);
  // Makes Qt repaint when the mouse enters or leaves; the colour chosen from underMouse would
  // otherwise stay as last painted.
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  resize(sizeHint());
}

QColor TMMTransparentButton::CaptionColor() const {
  if (!isEnabled()) return skin::kDisabled;
  return underMouse() ? skin::kRed : skin::kBlack;
}

void TMMTransparentButton::Render(QPainter& p) const {
  p.setFont(skin::PixelFont(9, true));
  p.setPen(CaptionColor());
  const QPoint shift = isDown() ? QPoint(1, 1) : QPoint();
  p.drawText(rect().translated(shift), Qt::AlignCenter | Qt::TextShowMnemonic, text());
  if (hasFocus()) skin::DrawFocusFrame(p, rect(), skin::kDark);
}
