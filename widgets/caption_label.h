// TMMCaptionLabel: a caption in the skin's pixel font ("Play Time:", the group captions of the
// DSP panel), on a transparent background, so it doubles cleanly with the zoom like the rest of
// the pixel art.
#pragma once

#include <QWidget>

#include "widgets/skin.h"

class TMMCaptionLabel : public skin::TMMSkinned<QWidget>, public skin::TMMAccessibleControl {
  Q_OBJECT

 public:
  explicit TMMCaptionLabel(const QString& caption = {}, QWidget* parent = nullptr);

  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  QColor FontColor() const { return color_; }
  void SetFontColor(const QColor& color);
  bool Bold() const { return bold_; }
  void SetBold(bool bold);

  QSize sizeHint() const override;

  QAccessible::Role AccessibleRole() const override { return QAccessible::StaticText; }
  QString AccessibleValue() const override { return caption_; }

 protected:
  void Render(QPainter& p) const override;

 private:
  QString caption_;
  QColor color_ = skin::kGlyph;
  bool bold_ = false;
};
