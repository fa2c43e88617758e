// The gallery as a whole: its picture at 2× is its picture at 1× with every pixel doubled, and
// every control the keyboard reaches has a name and a role.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <set>

#include "tests/audio/scripted_mixer.h"
#include "tests/widgets/widget_test_support.h"
#include "widgets/gallery/gallery.h"
#include "widgets/led_label.h"

namespace {

std::shared_ptr<ScriptedMixer> StereoMixer() {
  auto service = std::make_shared<ScriptedMixer>();
  ScriptedCard card;
  card.volumes = {30000, 45000};
  service->cards = {card};
  return service;
}

QImage Render(QWidget& w, int zoom) {
  QImage image(w.size() * zoom, QImage::Format_RGB32);
  image.setDevicePixelRatio(zoom);
  image.fill(Qt::magenta);
  w.render(&image);
  image.setDevicePixelRatio(1);
  return image;
}

// One painter transform per window at a whole factor, nearest-neighbour: the 2× and 3× pictures
// are the 1× picture with each pixel repeated, with no gaps between controls.
TEST(Gallery, ZoomedPictureIsThePixelArtScaled) {
  TestApplication();
  PeakTimerService peaks(true);
  TMMGallery gallery(peaks, StereoMixer());
  for (int frame = 0; frame < 40; ++frame)
    gallery.Feed(frame);
  // Rendered back to back, without the event loop in between, so nothing moves.
  const QImage one = Render(gallery, 1);
  for (int zoom : {2, 3}) {
    const QImage many = Render(gallery, zoom);
    ASSERT_EQ(many.size(), one.size() * zoom);
    int mismatches = 0;
    for (int y = 0; y < many.height() && mismatches < 5; ++y) {
      for (int x = 0; x < many.width() && mismatches < 5; ++x) {
        if (many.pixel(x, y) != one.pixel(x / zoom, y / zoom)) {
          ADD_FAILURE() << zoom << "x differs at " << x << "," << y;
          ++mismatches;
        }
      }
    }
  }
  int magenta = 0;
  for (int y = 0; y < one.height(); ++y) {
    for (int x = 0; x < one.width(); ++x)
      magenta += one.pixel(x, y) == QColor(Qt::magenta).rgb();
  }
  EXPECT_EQ(magenta, 0) << "the wallpaper covers the whole window";
}

// Tab visits every enabled control that takes focus; each has an accessible name and a role.
TEST(Gallery, EveryControlIsReachableAndNamed) {
  TestApplication();
  PeakTimerService peaks(true);
  TMMGallery gallery(peaks, StereoMixer());
  ShowAndWait(gallery);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&gallery));

  std::set<QWidget*> focusable;
  for (QWidget* w : gallery.findChildren<QWidget*>()) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_TRUE(a) << w->metaObject()->className();
    if (!(w->focusPolicy() & Qt::TabFocus)) continue;
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->metaObject()->className();
    EXPECT_NE(a->role(), QAccessible::Client) << w->metaObject()->className();
    if (w->isEnabled() && w->isVisible()) focusable.insert(w);
  }
  EXPECT_GT(focusable.size(), 30u);

  std::set<QWidget*> reached;
  QWidget* first = QApplication::focusWidget();
  ASSERT_TRUE(first);
  for (size_t i = 0; i < 2 * focusable.size() && reached.size() < focusable.size(); ++i) {
    reached.insert(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  for (QWidget* w : focusable) {
    EXPECT_TRUE(reached.count(w)) << w->metaObject()->className() << " "
                                  << w->accessibleName().toStdString() << " not reached by Tab";
  }
}

// The display controls tell assistive technology what they show.
TEST(Gallery, DisplaysReportWhatTheyShow) {
  TestApplication();
  PeakTimerService peaks(true);
  TMMGallery gallery(peaks, StereoMixer());
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(gallery.ScrollingLabel());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->role(), QAccessible::StaticText);
  EXPECT_EQ(a->text(QAccessible::Value),
            QStringLiteral("THE ARTIST - A TITLE TOO LONG FOR THE DISPLAY"));
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Scrolling display"));
}

}  // namespace
