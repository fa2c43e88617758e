// zub-gallery: shows the widget gallery.
//
//   zub-gallery [--zoom N] [--shot FILE.png]
//
// --zoom 1..3 fixes the zoom (default: the screen's); --shot saves the window's picture once it
// is on the screen, and quits.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "widgets/gallery/gallery.h"
#include "widgets/skin.h"

int main(int argc, char** argv) {
  int zoom = 0;
  QString shot;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--zoom") && i + 1 < argc) {
      zoom = std::atoi(argv[++i]);
      if (zoom < 1 || zoom > 3) {
        std::fprintf(stderr, "zub-gallery: --zoom takes 1, 2 or 3\n");
        return 2;
      }
    } else if (!std::strcmp(argv[i], "--shot") && i + 1 < argc) {
      shot = QString::fromLocal8Bit(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: zub-gallery [--zoom N] [--shot FILE.png]\n");
      return 2;
    }
  }
  skin::ChooseZoom(zoom);
  QApplication app(argc, argv);
  TMMGallery gallery(PeakTimerService::Instance(), nullptr);
  int frame = 0;
  // A moment into the piece, so the displays show something from the start.
  for (; frame < 60; ++frame) gallery.Feed(frame);
  gallery.show();

  if (!shot.isEmpty()) {
    QTimer::singleShot(300, &gallery, [&] {
      const bool saved = gallery.grab().save(shot);
      if (!saved) std::fprintf(stderr, "zub-gallery: cannot write %s\n", qPrintable(shot));
      app.exit(saved ? 0 : 1);
    });
    return app.exec();
  }
  QTimer feed;
  QObject::connect(&feed, &QTimer::timeout, &gallery, [&] { gallery.Feed(frame++); });
  feed.start(30);
  return app.exec();
}
