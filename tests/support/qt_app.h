// The Qt application object the Qt tests need, made once per test program and never destroyed:
// Qt tears down its own globals at exit, and objects made by the test helpers must not outlive
// it.
#pragma once

#include <errno.h>

#include <QCoreApplication>

// The program's application object; an event loop without a display.
inline QCoreApplication& TestCoreApplication() {
  static int argc = 1;
  static char* argv[] = {program_invocation_short_name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  return *QCoreApplication::instance();
}
