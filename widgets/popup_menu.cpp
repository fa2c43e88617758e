#include "widgets/popup_menu.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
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

QAction* TMMPopupMenu::AddNameItem(const QString& caption) {
  const QFontMetrics metrics(font());
  const QString shown =
      metrics.elidedText(caption, Qt::ElideMiddle, metrics.averageCharWidth() * kMaxItemChars);
  QAction* item = addAction(QString(shown).replace(QLatin1Char('&'), QStringLiteral("&&")));
  if (shown != caption) {
    item->setToolTip(caption);
    setToolTipsVisible(true);
  }
  return item;
}
