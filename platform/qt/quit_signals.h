// Ending a Qt program cleanly on SIGTERM, SIGINT and SIGHUP (the desktop session ending, Ctrl+C in
// a terminal, the terminal closing): the signal only wakes the event loop, which then runs the
// program's own way out, so everything that closing its window does still happens.
//
// Threads: created, used and destroyed on the main thread; the signal handler itself only writes
// one byte to a pipe.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

class QuitOnSignals : public QObject {
 public:
  // `quit` runs on the main thread, once per signal received while this object lives.
  explicit QuitOnSignals(std::function<void()> quit);
  ~QuitOnSignals() override;
  QuitOnSignals(const QuitOnSignals&) = delete;
  QuitOnSignals& operator=(const QuitOnSignals&) = delete;

 private:
  std::function<void()> quit_;
  QSocketNotifier* notifier_ = nullptr;
};
