#include "widgets/popup_menu.h"

#include <QApplication>

#include "widgets/wallpaper.h"

TMMPopupMenu::TMMPopupMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {
  QApplication::setEffectEnabled(Qt::UI_General, true);
  QApplication::setEffectEnabled(Qt::UI_AnimateMenu, true);
}

void TMMPopupMenu::SetWallpaper(bool on) {
  QPalette pal = QApplication::palette(this);
  if (on) {
    const QBrush tile(TMMWallpaper::Tile());
    pal.setBrush(QPalette::Window, tile);
    pal.setBrush(QPalette::Base, tile);
  }
  setPalette(pal);
}
