// TMMPopupMenu: a pop-up menu that rolls open (the toolkit's menu animation, switched on for the
// application when the first one is made) and may carry the window's wallpaper as its
// background, as the DSP panel's menus do.
#pragma once

#include <QMenu>

class TMMPopupMenu : public QMenu {
  Q_OBJECT

 public:
  explicit TMMPopupMenu(const QString& title = {}, QWidget* parent = nullptr);

  // Paints the menu on the wallpaper tile instead of the plain menu colour.
  void SetWallpaper(bool on);

  // Adds an item for a name from outside (a disc's, a track's): a caption wider than
  // kMaxItemChars average characters is cut in the middle with an ellipsis, so the menu stays
  // far narrower than any screen, and the whole caption becomes the item's tool tip. An '&'
  // shows as itself rather than marking a shortcut letter.
  QAction* AddNameItem(const QString& caption);
  static constexpr int kMaxItemChars = 64;
};
