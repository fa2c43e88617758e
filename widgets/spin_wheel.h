// TMMSpinWheel: a thumb wheel for a value in a range (the DSP panel's effect settings), vertical
// or horizontal. The value is limited to the range, moves by Step on the arrow keys and each
// notch of the mouse wheel, by ten steps on Page Up/Down, to the ends on Home/End, and by one
// step for every four pixels the wheel is dragged (up or right is more). valueChanged fires once
// for every real change of the value and never for the same value. The ribs of the wheel turn
// with the value.
#pragma once

#include <QAbstractSlider>

#include "widgets/skin.h"

class TMMSpinWheel : public skin::TMMSkinned<QAbstractSlider> {
  Q_OBJECT

 public:
  static constexpr int kPixelsPerStep = 4;

  explicit TMMSpinWheel(Qt::Orientation orientation = Qt::Vertical, QWidget* parent = nullptr);

  int Step() const { return singleStep(); }
  // At least 1; Page Up/Down move ten steps.
  void SetStep(int step);

  QSize sizeHint() const override;

 protected:
  void Render(QPainter& p) const override;
  void sliderChange(SliderChange change) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  int DragAxis(QPoint p) const;

  bool dragging_ = false;
  int dragStart_ = 0;
  int dragValue_ = 0;
  int wheelRemainder_ = 0;
};
