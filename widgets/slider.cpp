/*
 * Turns mouse input into QAbstractSlider calls and draws the thumb where the slider position puts
 * it. The geometry rests on ThumbSize and Travel: ThumbRect goes from position to pixels and
 * ValueAt from pixels to a value, both in offsets from the minimum's end. A press on the thumb
 * sets dragging_ and grabOffset_, moves read them, and the release ends the drag.
 */
#include "widgets/slider.h"

#include <QMouseEvent>

TMMSlider::TMMSlider(Qt::Orientation orientation, QWidget* parent) : TMMSkinned(parent) {
  // sizeHint reads the orientation, so this has to come before the resize.
  setOrientation(orientation);
  setFocusPolicy(Qt::StrongFocus);
  resize(sizeHint());
}

void TMMSlider::SetThumb(ThumbStyle thumb) {
  if (thumb == thumb_) return;
  thumb_ = thumb;
  update();
}

QSize TMMSlider::sizeHint() const {
  return orientation() == Qt::Horizontal ? QSize(100, 17) : QSize(17, 100);
}

QSize TMMSlider::ThumbSize() const {
  const QSize along = thumb_ == ThumbStyle::Knob ? QSize(9, 15) : QSize(5, 11);
  return orientation() == Qt::Horizontal ? along : along.transposed();
}

int TMMSlider::Travel() const {
  const QSize t = ThumbSize();
  // A widget shorter than its thumb gets 0, not a negative travel; ValueAt tests for that 0 before
  // it divides.
  return qMax(0, orientation() == Qt::Horizontal ? width() - t.width() : height() - t.height());
}

int TMMSlider::Along(QPoint p) const {
  // Offsets run from the minimum's end: the left, or the bottom of a vertical slider.
  return orientation() == Qt::Horizontal ? p.x() : height() - 1 - p.y();
}

int TMMSlider::ValueAt(int offset) const {
  const int travel = Travel();
  if (travel == 0) return minimum();
  const qint64 span = qint64(maximum()) - minimum();
  offset = qBound(0, offset, travel);
  // Adding half the travel rounds to the nearest value: with the range 0 to 100 and a travel of
  // 91, offset 54 gives (5400 + 45) / 91 = 59. The 64-bit span keeps the product from overflowing.
  return minimum() + static_cast<int>((span * offset + travel / 2) / travel);
}

QRect TMMSlider::ThumbRect() const {
  const QSize t = ThumbSize();
  // An empty range would divide by zero; with 1 in its place the offset comes out as 0.
  const qint64 span = qMax<qint64>(1, qint64(maximum()) - minimum());
  const int offset = static_cast<int>((qint64(sliderPosition()) - minimum()) * Travel() / span);
  if (orientation() == Qt::Horizontal) {
    return QRect(QPoint(offset, (height() - t.height()) / 2), t);
  }
  return QRect(QPoint((width() - t.width()) / 2, height() - t.height() - offset), t);
}

void TMMSlider::sliderChange(SliderChange change) {
  QAbstractSlider::sliderChange(change);
  update();
}

void TMMSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) {
    event->ignore();
    return;
  }
  const QPoint pos = event->position().toPoint();
  const QRect thumb = ThumbRect();
  if (thumb.contains(pos)) {
    dragging_ = true;
    // Where along the thumb it was taken, from the thumb's minimum end.
    const int thumbStart =
        orientation() == Qt::Horizontal ? thumb.left() : height() - 1 - thumb.bottom();
    // A thumb starting at pixel 44 and taken at 47 gives 3; a move to 57 then asks for offset 54,
    // so the thumb keeps its place under the pointer.
    grabOffset_ = Along(pos) - thumbStart;
    setSliderDown(true);
  } else {
    const int thumbStart =
        orientation() == Qt::Horizontal ? thumb.left() : height() - 1 - thumb.bottom();
    // dragging_ stays false here, so the thumb does not follow the mouse after a press beside it.
    triggerAction(Along(pos) < thumbStart ? SliderPageStepSub : SliderPageStepAdd);
  }
  event->accept();
}

void TMMSlider::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) {
    event->ignore();
    return;
  }
  setSliderPosition(ValueAt(Along(event->position().toPoint()) - grabOffset_));
  event->accept();
}

void TMMSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_) {
    event->ignore();
    return;
  }
  dragging_ = false;
  // With tracking off, this call is where Qt turns the dragged position into the value.
  setSliderDown(false);
  event->accept();
}

void TMMSlider::wheelEvent(QWheelEvent* event) {
  skin::WheelSteps(*this, event, wheelRemainder_);
}

void TMMSlider::Render(QPainter& p) const {
  const bool enabled = isEnabled();
  const bool horizontal = orientation() == Qt::Horizontal;
  const QSize t = ThumbSize();
  // The groove: four pixels wide, from the thumb's centre at one end to the other.
  const QRect groove = horizontal
                           ? QRect(t.width() / 2, height() / 2 - 2, width() - t.width() + 1, 4)
                           : QRect(width() / 2 - 2, t.height() / 2, 4, height() - t.height() + 1);
  // At a width of 100 with the 9-pixel knob, the groove covers pixels 4 to 95, one more than the
  // travel of 91. It is painted first because the thumb lies over it.
  p.fillRect(groove, enabled ? skin::kBlack : skin::kShadow);
  skin::DrawSunken(p, groove);

  const QRect thumb = ThumbRect();
  if (thumb_ == ThumbStyle::Bar) {
    p.fillRect(thumb, enabled ? skin::kWhite : skin::kSilver);
    p.fillRect(horizontal ? QRect(thumb.left(), thumb.bottom(), thumb.width(), 1)
                          : QRect(thumb.right(), thumb.top(), 1, thumb.height()),
               skin::kShadow);
  } else {
    p.fillRect(thumb, enabled ? skin::kFace : skin::kSilver);
    skin::DrawRaised(p, thumb);
    // Three ridges across the knob.
    const QColor ridge = enabled ? skin::kDark : skin::kShadow;
    const QPoint c = thumb.center();
    for (int i = -2; i <= 2; i += 2) {
      if (horizontal) {
        p.fillRect(c.x() + i, thumb.top() + 3, 1, thumb.height() - 6, ridge);
      } else {
        p.fillRect(thumb.left() + 3, c.y() + i, thumb.width() - 6, 1, ridge);
      }
    }
  }
  if (hasFocus()) skin::DrawFocusFrame(p, rect(), skin::kAqua);
}
