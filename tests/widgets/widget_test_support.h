// What the widget tests share: the application, showing a widget and waiting until it is on the
// (offscreen) screen, counting its paint events, and reading its pixels.
#pragma once

#include <gtest/gtest.h>

#include <QEvent>
#include <QImage>
#include <QObject>
#include <QTest>
#include <QWidget>

#include "tests/support/qt_dialogs.h"

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++count;
    return false;
  }
};

// Shows `w` as a window and waits until it is active and has been painted once, so what the
// window system does on showing is over.
inline void ShowAndWait(QWidget& w) {
  TestApplication();
  PaintCounter counter(&w);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  ASSERT_TRUE(QTest::qWaitFor([&] { return counter.count > 0; }, 5000));
  QApplication::processEvents();
}

// The widget's picture through its own paint event, at 1×.
inline QImage Grab(QWidget& w) {
  return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QRgb Px(const QImage& image, int x, int y) {
  return image.pixel(x, y) & 0xFFFFFFu;
}
