#include "widgets/popup_menu.h"

#include <QApplication>
#include <QPixmap>

#include "widgets/wallpaper.h"

TMMPopupMenu::TMMPopupMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {
  QApplication::setEffectEnabled(Qt::UI_General, true);
  QApplication::setEffectEnabled(Qt::UI_AnimateMenu, true);
}

void TMMPopupMenu::SetWallpaper(bool on) {
  QPalette pal = QApplication::palette(this);
  if (on) {
    // Styles that fill the menu with the brush's colour (Fusion) take the face grey; a tile
    // brush alone has black as its colour.
    const QBrush tile(skin::kFace, QPixmap::fromImage(TMMWallpaper::Tile()));
    pal.setBrush(QPalette::Window, tile);
    pal.setBrush(QPalette::Base, tile);
  }
  setPalette(pal);
}
