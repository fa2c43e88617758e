/*
 * Shows a window of numChars_ cells onto the caption, starting at step_. The timer only moves
 * step_ on, and each change of step_ asks for a repaint. UpdateTimer() alone starts and stops the
 * timer, from the scroll switch and the label's visibility.
 */
#include "widgets/led_label.h"

#include "widgets/led_font.h"

TMMLEDLabel::TMMLEDLabel(QWidget* parent) : TMMSkinned(parent) {
  timer_.setInterval(kScrollIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &TMMLEDLabel::AdvanceStep);
  resize(sizeHint());
}

void TMMLEDLabel::SetCaption(const QString& caption) {
  if (caption == caption_) return;
  const QString before = AccessibleValue();
  caption_ = caption;
  // Splitting by code point keeps a surrogate pair in one cell. step_ is left alone, so a new
  // caption appears from the current step.
  const QList<uint> ucs4 = caption.toUcs4();
  chars_.assign(ucs4.begin(), ucs4.end());
  update();
  skin::AnnounceChange(this, before);
}

void TMMLEDLabel::SetNumChars(int n) {
  n = qMax(1, n);
  if (n == numChars_) return;
  numChars_ = n;
  updateGeometry();
  resize(sizeHint());
  update();
}

void TMMLEDLabel::SetAutoScroll(bool on) {
  if (on == autoScroll_) return;
  autoScroll_ = on;
  step_ = 0;
  UpdateTimer();
  update();
}

void TMMLEDLabel::SetCurrentStep(int step) {
  // There is no upper limit: a step past the caption's end shows an empty label.
  step = qMax(0, step);
  if (step == step_) return;
  step_ = step;
  update();
}

void TMMLEDLabel::AdvanceStep() {
  // The cast keeps the comparison signed. An empty caption gives 1 < 0, so the step stays 0.
  const int next = step_ + 1 < static_cast<int>(chars_.size()) ? step_ + 1 : 0;
  SetCurrentStep(next);
}

QSize TMMLEDLabel::sizeHint() const {
  return {numChars_ * led::kCellWidth, led::kCellHeight};
}

void TMMLEDLabel::Render(QPainter& p) const {
  p.fillRect(rect(), skin::kBlack);
  const QColor color = isEnabled() ? skin::kAqua : skin::kAquaDim;
  for (int cell = 0; cell < numChars_; ++cell) {
    const size_t i = static_cast<size_t>(step_) + static_cast<size_t>(cell);
    if (i >= chars_.size()) break;
    led::DrawChar(p, QPoint(cell * led::kCellWidth, 0), chars_[i], color);
  }
}

void TMMLEDLabel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  UpdateTimer();
}

void TMMLEDLabel::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  UpdateTimer();
}

void TMMLEDLabel::UpdateTimer() {
  if (autoScroll_ && isVisible()) {
    // Starting a running timer would begin its interval again.
    if (!timer_.isActive()) timer_.start();
  } else {
    timer_.stop();
  }
}
