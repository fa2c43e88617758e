// The Qt views of the spectrum analyser and the level meters. A view shows its control's own
// pixel picture (bevel and drawing area) at the control's size, and knows nothing of the
// analysis: the control draws on whatever thread feeds it and then calls its repaint request;
// the view answers by scheduling one repaint on the main thread and, when it paints, copies the
// picture under the control's canvas lock.
//
// Threads: the repaint request may come from any thread. It takes no lock that is held while
// another thread waits: it flags the view dirty (an atomic) and posts one event to the main
// thread, under a small lock that only guards the view's address against the view's
// destruction; on the main thread itself it asks for the repaint at once. Everything else runs
// on the main thread.
//
// A hidden view tells its control it is not visible, so the control stops drawing (the connector
// keeps feeding it, at no drawing cost); shown again, the control draws its present state.
//
// Painting: the view covers its whole rectangle, so nothing beneath it is painted again when it
// changes; the control's picture is copied at 1× into an image the view keeps (made again only
// when the size changes) and reaches the screen through the painter's zoom, scaled once.
#pragma once

#include <QWidget>
#include <memory>

#include "vis/canvas.h"
#include "widgets/skin.h"

class TMMVisualControl;
class TMMSpectrum;
class TMMLevel;

class TMMDisplayView : public skin::TMMSkinned<QWidget>, public skin::TMMAccessibleControl {
  Q_OBJECT

 public:
  ~TMMDisplayView() override;

  QSize sizeHint() const override;

 protected:
  TMMDisplayView(TMMVisualControl& control, QWidget* parent);
  void Render(QPainter& p) const override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // Draws the control's present state into its canvas.
  virtual void PaintControl() = 0;

 private:
  struct Relay;

  TMMVisualControl& control_;
  std::shared_ptr<Relay> relay_;
  // The control's picture copied into frame_, which `picture_` shows without a copy of its own.
  const QImage& TakePicture() const;

  mutable TMMCanvas frame_;  // the copy being shown
  mutable QImage picture_;   // over frame_'s pixels
};

// The spectrum analyser's view: a click (or Space/Enter) is the control's click, which the
// window binds to toggling between the logarithmic and the linear view.
class TMMSpectrumView : public TMMDisplayView {
  Q_OBJECT

 public:
  explicit TMMSpectrumView(TMMSpectrum& spectrum, QWidget* parent = nullptr);

  QAccessible::Role AccessibleRole() const override { return QAccessible::Chart; }
  QString AccessibleValue() const override;

 protected:
  void PaintControl() override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TMMSpectrum& spectrum_;
};

// A level meter's view. The meter does not react to the mouse; its mouse events go on to
// whatever the window installed (dragging, the track menu).
class TMMLevelView : public TMMDisplayView {
  Q_OBJECT

 public:
  explicit TMMLevelView(TMMLevel& level, QWidget* parent = nullptr);

  QAccessible::Role AccessibleRole() const override { return QAccessible::ProgressBar; }
  QString AccessibleValue() const override;

 protected:
  void PaintControl() override;

 private:
  TMMLevel& level_;
};
