// TMMTransparentButton: a button that is only its caption, with nothing painted around it, so
// the window's wallpaper shows through. The caption is black, and red while the mouse is over
// the button; grey when disabled.
#pragma once

#include <QAbstractButton>

#include "widgets/skin.h"

class TMMTransparentButton : public skin::TMMSkinned<QAbstractButton> {
  Q_OBJECT

 public:
  explicit TMMTransparentButton(const QString& caption = {}, QWidget* parent = nullptr);

  // The caption's colour now.
  QColor CaptionColor() const;

  QSize sizeHint() const override { return {57, 15}; }

 protected:
  void Render(QPainter& p) const override;
};
