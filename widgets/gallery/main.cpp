// zub-gallery: shows the widget gallery.
//
//   zub-gallery [--zoom N] [--still] [--shot FILE.png]
//
// --zoom 1..3 fixes the zoom (default: the screen's); --still holds every moving part (the
// displays, their peaks, the scrolling text) where it stands, so pictures taken at different
// zooms show the same moment; --shot saves the window's picture once it has been painted, and
// quits.
#include <QApplication>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstring>
#include <string>

#include "widgets/gallery/gallery.h"
#include "widgets/led_label.h"
#include "widgets/skin.h"

int main(int argc, char** argv) {
  int zoom = 0;
  QString shot;
  bool still = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--zoom") && i + 1 < argc) {
      zoom = std::atoi(argv[++i]);
      if (zoom < 1 || zoom > 3) {
        std::fprintf(stderr, "zub-gallery: --zoom takes 1, 2 or 3\n");
        return 2;
      }
    } else if (!std::strcmp(argv[i], "--still")) {
      still = true;
    } else if (!std::strcmp(argv[i], "--shot") && i + 1 < argc) {
      shot = QString::fromLocal8Bit(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: zub-gallery [--zoom N] [--still] [--shot FILE.png]\n");
      return 2;
    }
  }
  skin::ChooseZoom(zoom);
  QApplication app(argc, argv);
  // Held still, the peaks wait for ticks that never come.
  PeakTimerService stillPeaks(true);
  TMMGallery gallery(still ? stillPeaks : PeakTimerService::Instance(), nullptr);
  int frame = 0;
  // A moment into the piece, so the displays show something from the start.
  for (; frame < 60; ++frame)
    gallery.Feed(frame);
  if (still) {
    const int step = gallery.ScrollingLabel()->CurrentStep();
    gallery.ScrollingLabel()->SetAutoScroll(false);
    gallery.ScrollingLabel()->SetCurrentStep(step);
  }
  gallery.show();

  if (!shot.isEmpty()) {
    // Once the window system has asked for the first paint and it has been done.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &gallery, [&] {
      if (!gallery.windowHandle() || !gallery.windowHandle()->isExposed()) return;
      poll.stop();
      const bool saved = gallery.grab().save(shot);
      if (!saved) std::fprintf(stderr, "zub-gallery: cannot write %s\n", qPrintable(shot));
      app.exit(saved ? 0 : 1);
    });
    poll.start(20);
    return app.exec();
  }
  if (still) return app.exec();
  QTimer feed;
  QObject::connect(&feed, &QTimer::timeout, &gallery, [&] { gallery.Feed(frame++); });
  feed.start(30);
  return app.exec();
}
