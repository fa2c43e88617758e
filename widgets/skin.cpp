/*
 * Holds the drawing and input helpers that the controls share. They work on the painter, rectangle
 * or slider handed in and keep no state of their own; the wheel's remainder lives with the caller.
 */
#include "widgets/skin.h"

#include <QGuiApplication>
#include <QWheelEvent>
#include <QtMath>

namespace skin {

QFont PixelFont(int pixelSize, bool bold) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setStyleStrategy(QFont::NoAntialias);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

void ChooseZoom(int userZoom) {
  if (userZoom >= 1) {
    // The screen's own factor is left out, so the user's factor is the whole transform.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // Qt reads these variables while the application object is being made, so setting them later
    // has no effect.
    qputenv("QT_SCALE_FACTOR", QByteArray::number(userZoom));
  } else {
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);
  }
}

// The light lines stop one pixel short, leaving the top right and bottom left corners to the dark
// edge.
void DrawRaised(QPainter& p, QRect r) {
  p.fillRect(r.left(), r.top(), r.width() - 1, 1, kLight);
  p.fillRect(r.left(), r.top(), 1, r.height() - 1, kLight);
  p.fillRect(r.left(), r.bottom(), r.width(), 1, kDark);
  p.fillRect(r.right(), r.top(), 1, r.height(), kDark);
  p.fillRect(r.left() + 1, r.bottom() - 1, r.width() - 2, 1, kShadow);
  p.fillRect(r.right() - 1, r.top() + 1, 1, r.height() - 2, kShadow);
}

void DrawSunken(QPainter& p, QRect r) {
  p.fillRect(r.left(), r.top(), r.width() - 1, 1, kShadow);
  p.fillRect(r.left(), r.top(), 1, r.height() - 1, kShadow);
  p.fillRect(r.left(), r.bottom(), r.width(), 1, kLight);
  p.fillRect(r.right(), r.top(), 1, r.height(), kLight);
}

void DrawFocusFrame(QPainter& p, QRect r, const QColor& color) {
  // Every second pixel is painted, starting from the left and top edges.
  for (int x = r.left(); x <= r.right(); x += 2) {
    p.fillRect(x, r.top(), 1, 1, color);
    p.fillRect(x, r.bottom(), 1, 1, color);
  }
  for (int y = r.top(); y <= r.bottom(); y += 2) {
    p.fillRect(r.left(), y, 1, 1, color);
    p.fillRect(r.right(), y, 1, 1, color);
  }
}

void WheelSteps(QAbstractSlider& slider, QWheelEvent* event, int& remainder) {
  const QPoint delta = event->angleDelta();
  // Sideways movement counts only when there is no vertical one. Three events of 50 add up to 150:
  // one step, with 30 kept for the next event.
  remainder += delta.y() != 0 ? delta.y() : delta.x();
  while (remainder >= 120) {
    slider.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    remainder -= 120;
  }
  while (remainder <= -120) {
    slider.triggerAction(QAbstractSlider::SliderSingleStepSub);
    remainder += 120;
  }
  event->accept();
}

}  // namespace skin
