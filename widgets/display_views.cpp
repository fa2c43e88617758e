#include "widgets/display_views.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>
#include <atomic>
#include <mutex>

#include "vis/level.h"
#include "vis/spectrum.h"

// What the control's repaint request holds: the view's address while the view lives, and
// whether a repaint is already on its way.
struct TMMDisplayView::Relay {
  std::mutex lock;  // guards `view` only; held just long enough to post
  TMMDisplayView* view = nullptr;
  std::atomic<bool> pending{false};
};

TMMDisplayView::TMMDisplayView(TMMVisualControl& control, QWidget* parent)
    : TMMSkinned(parent), control_(control), relay_(std::make_shared<Relay>()) {
  relay_->view = this;
  control_.SetOnRepaint([relay = relay_] {  // any thread
    if (QThread::currentThread() == qApp->thread()) {
      // Drawn on the main thread (the player's connector refreshes there): the view is alive and
      // update() merges with the window's next paint, with nothing posted or allocated here.
      if (relay->view) relay->view->update();
      return;
    }
    if (relay->pending.exchange(true, std::memory_order_acq_rel)) return;
    std::lock_guard guard(relay->lock);
    if (!relay->view) return;
    QMetaObject::invokeMethod(
        relay->view,
        [relay] {  // main thread
          relay->pending.store(false, std::memory_order_release);
          if (relay->view) relay->view->update();
        },
        Qt::QueuedConnection);
  });
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(sizeHint());
}

TMMDisplayView::~TMMDisplayView() {
  std::lock_guard guard(relay_->lock);
  relay_->view = nullptr;
}

QSize TMMDisplayView::sizeHint() const {
  return {control_.Width(), control_.Height()};
}

const QImage& TMMDisplayView::TakePicture() const {
  const TPixel* before = frame_.Bits();
  control_.RenderControl(frame_);
  if (picture_.isNull() || frame_.Bits() != before || picture_.width() != frame_.Width() ||
      picture_.height() != frame_.Height()) {
    picture_ = QImage(reinterpret_cast<const uchar*>(frame_.Bits()), frame_.Width(),
                      frame_.Height(), frame_.Width() * 4, QImage::Format_RGB32);
  }
  return picture_;
}

void TMMDisplayView::Render(QPainter& p) const {
  p.drawImage(0, 0, TakePicture());
  if (hasFocus()) skin::DrawFocusFrame(p, rect(), skin::kAquaDim);
}

void TMMDisplayView::paintEvent(QPaintEvent*) {
  // Straight onto the screen, without the transparent picture other skinned controls go through.
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  Render(p);
}

void TMMDisplayView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  control_.SetVisible(true);
  PaintControl();
}

void TMMDisplayView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  control_.SetVisible(false);
}

TMMSpectrumView::TMMSpectrumView(TMMSpectrum& spectrum, QWidget* parent)
    : TMMDisplayView(spectrum, parent), spectrum_(spectrum) {
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("Spectrum"));
}

QString TMMSpectrumView::AccessibleValue() const {
  static const char* const kStyles[] = {"Dots", "Lines", "Vertical Lines",
                                        "Bars", "Peaks", "Time Scroll"};
  const int kind = spectrum_.Kind();
  const QString style =
      kind >= 0 && kind <= skScroll ? QString::fromLatin1(kStyles[kind]) : QStringLiteral("Off");
  return style +
         (spectrum_.LogFreq() ? QStringLiteral(", logarithmic") : QStringLiteral(", linear"));
}

void TMMSpectrumView::PaintControl() {
  spectrum_.Paint();
}

void TMMSpectrumView::mousePressEvent(QMouseEvent* event) {
  // Taken here so the release comes back to this view.
  event->setAccepted(event->button() == Qt::LeftButton);
}

void TMMSpectrumView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
    event->ignore();
    return;
  }
  spectrum_.Click();
  update();
}

void TMMSpectrumView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      spectrum_.Click();
      update();
      break;
    default:
      QWidget::keyPressEvent(event);
  }
}

TMMLevelView::TMMLevelView(TMMLevel& level, QWidget* parent)
    : TMMDisplayView(level, parent), level_(level) {
  setAccessibleName(QStringLiteral("Level"));
}

QString TMMLevelView::AccessibleValue() const {
  return QStringLiteral("%1 %").arg(level_.Value());
}

void TMMLevelView::PaintControl() {
  level_.Paint();
}
