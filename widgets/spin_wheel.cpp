/*
 * Turns a drag along the wheel into whole steps and paints a shaded cylinder whose ribs shift with
 * the value. A press stores the pointer's place and the value; each move is worked out from those
 * two, not from the move before, and goes to setSliderPosition, which keeps it in range. A changed
 * value comes back through sliderChange, which repaints.
 */
#include "widgets/spin_wheel.h"

#include <QMouseEvent>

TMMSpinWheel::TMMSpinWheel(Qt::Orientation orientation, QWidget* parent) : TMMSkinned(parent) {
  setOrientation(orientation);
  setFocusPolicy(Qt::StrongFocus);
  SetStep(1);
  resize(sizeHint());
}

void TMMSpinWheel::SetStep(int step) {
  step = qMax(1, step);
  setSingleStep(step);
  setPageStep(10 * step);
}

QSize TMMSpinWheel::sizeHint() const {
  return orientation() == Qt::Vertical ? QSize(14, 40) : QSize(40, 14);
}

void TMMSpinWheel::sliderChange(SliderChange change) {
  QAbstractSlider::sliderChange(change);
  update();
}

int TMMSpinWheel::DragAxis(QPoint p) const {
  // Up and right count as more.
  return orientation() == Qt::Vertical ? -p.y() : p.x();
}

void TMMSpinWheel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) {
    event->ignore();
    return;
  }
  dragging_ = true;
  dragStart_ = DragAxis(event->position().toPoint());
  dragValue_ = value();
  setSliderDown(true);
  event->accept();
}

void TMMSpinWheel::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) {
    event->ignore();
    return;
  }
  // The division drops part steps in both directions: 11 pixels give 2 steps, -3 give 0. The
  // dropped pixels still count at the next move, because the distance is measured from the press.
  const int steps = (DragAxis(event->position().toPoint()) - dragStart_) / kPixelsPerStep;
  setSliderPosition(dragValue_ + steps * singleStep());
  event->accept();
}

void TMMSpinWheel::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_) {
    event->ignore();
    return;
  }
  dragging_ = false;
  setSliderDown(false);
  event->accept();
}

void TMMSpinWheel::wheelEvent(QWheelEvent* event) {
  skin::WheelSteps(*this, event, wheelRemainder_);
}

void TMMSpinWheel::Render(QPainter& p) const {
  const QRect r = rect();
  const bool vertical = orientation() == Qt::Vertical;
  const bool enabled = isEnabled();
  p.fillRect(r, skin::kDark);
  skin::DrawSunken(p, r);
  const QRect body = r.adjusted(1, 1, -1, -1);
  const int length = vertical ? body.height() : body.width();
  // The cylinder: light in the middle, darker towards both rims.
  for (int i = 0; i < length; ++i) {
    const int fromRim = qMin(i, length - 1 - i);
    // At a length of 38 the shade rises from 120 at a rim and reaches the cap of 255 at 17 pixels
    // in. The qMax keeps a length of 1 from dividing by zero.
    const int shade = qMin(255, 120 + fromRim * 160 / qMax(1, length / 2));
    const QColor c = enabled ? QColor(shade, shade, shade - 8)
                             : QColor(shade * 3 / 4 + 40, shade * 3 / 4 + 40, shade * 3 / 4 + 40);
    if (vertical) {
      p.fillRect(body.left(), body.top() + i, body.width(), 1, c);
    } else {
      p.fillRect(body.left() + i, body.top(), 1, body.height(), c);
    }
  }
  // Ribs every three pixels, moving by one pixel a step.
  const int phase = ((value() - minimum()) / qMax(1, singleStep())) % 3;
  const QColor rib = enabled ? skin::kDark : skin::kShadow;
  // Vertical ribs move up as the value grows, so their phase is reversed: phase 1 starts them at
  // 4, one pixel above where phase 0 has a rib at 5. Horizontal ribs move right, from 2 to 3.
  for (int i = 2 + (vertical ? (3 - phase) % 3 : phase); i < length - 2; i += 3) {
    if (vertical) {
      p.fillRect(body.left() + 2, body.top() + i, body.width() - 4, 1, rib);
    } else {
      p.fillRect(body.left() + i, body.top() + 2, 1, body.height() - 4, rib);
    }
  }
  if (hasFocus()) skin::DrawFocusFrame(p, r, skin::kAqua);
}
