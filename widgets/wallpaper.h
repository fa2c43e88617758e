// TMMWallpaper: a window's background of one small tile repeated from the top-left corner (the
// DSP panel's grey). Controls are placed on it as its children; the transparent parts of their
// pictures show the wallpaper. The tile is ours, made in code.
#pragma once

#include <QImage>
#include <QWidget>

#include "widgets/skin.h"

class TMMWallpaper : public skin::TMMSkinned<QWidget> {
  Q_OBJECT

 public:
  explicit TMMWallpaper(QWidget* parent = nullptr);

  // The tile: 32 × 32 pixels of brushed grey, the same in every run.
  static const QImage& Tile();

 protected:
  void Render(QPainter& p) const override;
};
