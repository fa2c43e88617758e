/*
 * Loads the icon from whichever bundled sizes exist, falling back to the theme, and brings windows
 * forward.
 */
#include "player/qt/desktop_window.h"

#include <QFile>
#include <QWidget>

QIcon ZubIcon() {
  QIcon icon;
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    const QString file = QStringLiteral(":/zub/icons/%1.png").arg(size);
    if (QFile::exists(file)) icon.addFile(file, QSize(size, size));
  }
  return icon.isNull() ? QIcon::fromTheme(QStringLiteral("zub")) : icon;
}

void RaiseWindow(QWidget& window) {
  // show() alone would leave a minimised window minimised.
  if (window.isMinimized()) window.showNormal();
  window.show();
  window.raise();
  window.activateWindow();
}
