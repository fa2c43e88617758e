// Driving modal dialogs the way a user does, on the offscreen display (QT_QPA_PLATFORM=offscreen):
// the widget application, a hook on the next modal window, and a guard that ends a test whose
// dialog was left open.
#pragma once

#include <errno.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

// The program's widget application, made on first use and never destroyed (input devices made by
// the test helpers must not outlive it).
inline QApplication& TestApplication() {
  static int argc = 1;
  static char* argv[] = {program_invocation_short_name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Runs `step` on the next modal window that appears (other than `previous`).
inline void OnNextModal(std::function<void(QWidget*)> step, QWidget* previous = nullptr) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, step, previous] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == previous || !modal->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    step(modal);
  });
  timer->start();
}

// A step that fails leaves its dialog open: after `ms` the guard fails the test and closes every
// visible dialog (as rejected, past any override of reject), so the test ends. Makes the
// application first when there is none yet.
class DialogHangGuard {
 public:
  explicit DialogHangGuard(int ms) {
    TestApplication();
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [] {
      ADD_FAILURE() << "a dialog was left open";
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) {
          dialog->done(QDialog::Rejected);
        }
      }
    });
    timer_.start(ms);
  }
  ~DialogHangGuard() { timer_.stop(); }
  DialogHangGuard(const DialogHangGuard&) = delete;
  DialogHangGuard& operator=(const DialogHangGuard&) = delete;

 private:
  QTimer timer_;
};
