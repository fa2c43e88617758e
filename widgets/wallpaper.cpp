#include "widgets/wallpaper.h"

#include <cstdint>

TMMWallpaper::TMMWallpaper(QWidget* parent) : TMMSkinned(parent) {}

const QImage& TMMWallpaper::Tile() {
  static const QImage tile = [] {
    QImage image(32, 32, QImage::Format_RGB32);
    // Brushed metal: a horizontal grain from a fixed pseudo-random sequence, wrapping at the
    // tile's edges so the seams do not show.
    uint32_t seed = 0x2545F491u;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return (seed >> 24) & 0xFFu;
    };
    int grain[32];
    for (int& g : grain)
      g = static_cast<int>(next() % 9) - 4;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const int v =
            184 + grain[y] + static_cast<int>(next() % 5) - 2 + (grain[(y + x / 8) % 32] / 2);
        image.setPixel(x, y, qRgb(v, v, v + 2));
      }
    }
    return image;
  }();
  return tile;
}

void TMMWallpaper::Render(QPainter& p) const {
  p.drawTiledPixmap(rect(), QPixmap::fromImage(Tile()));
}
