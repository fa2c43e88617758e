// TMMSlider: a vertical or horizontal slider drawn by itself: a sunken groove along its middle
// and a thumb, either a ridged knob (the master volume, the equalizer bands) or a white bar (the
// balance). Around the groove nothing is painted, so the window's wallpaper shows through and
// the slider looks transparent on it.
//
// The value is limited to the range; setting a different value fires valueChanged once, the
// same value nothing. Arrow keys and the mouse wheel move one step, Page Up/Down a page, Home
// and End to the ends; the thumb can be dragged, and a click beside it moves a page towards the
// click. A vertical slider has its minimum at the bottom.
#pragma once

#include <QAbstractSlider>

#include "widgets/skin.h"

class TMMSlider : public skin::TMMSkinned<QAbstractSlider> {
  Q_OBJECT

 public:
  enum class ThumbStyle { Knob, Bar };

  explicit TMMSlider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

  ThumbStyle Thumb() const { return thumb_; }
  void SetThumb(ThumbStyle thumb);
  // The thumb's rectangle at the current position (logical pixels).
  QRect ThumbRect() const;

  QSize sizeHint() const override;

 protected:
  void Render(QPainter& p) const override;
  void sliderChange(SliderChange change) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  QSize ThumbSize() const;
  // Pixels the thumb travels, and the value at a thumb offset along it.
  int Travel() const;
  int ValueAt(int offset) const;
  int Along(QPoint p) const;

  ThumbStyle thumb_ = ThumbStyle::Knob;
  bool dragging_ = false;
  int grabOffset_ = 0;
  int wheelRemainder_ = 0;
};
