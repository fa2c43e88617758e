// zub's windows on the desktop: the icon they carry, and bringing one to the front.
//
// Threads: main thread.
#pragma once

#include <QIcon>

class QWidget;

// zub's icon, for every window (X11 takes it from the program as _NET_WM_ICON): the program's own
// bitmaps, else the desktop theme's "zub".
QIcon ZubIcon();
// Brings `window` to the front: out of the tray or the task bar, raised and active.
void RaiseWindow(QWidget& window);
