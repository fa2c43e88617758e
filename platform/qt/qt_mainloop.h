// Binds the main-loop dispatcher (platform/dispatcher.h) to Qt's event loop: calls posted from
// any thread run on the Qt main thread as soon as its event loop gets to them.
//
// The application (or a test, or tagwell when it brings its own application object) keeps one
// QtMainLoopBinding alive while its QCoreApplication exists; the binding's thread becomes the
// dispatcher's main thread. Destroying the binding detaches the wake handler, after which
// posted calls wait for an explicit ProcessPending again.
#pragma once

#include <memory>

class QtMainLoopBinding {
 public:
  // Main thread, with a QCoreApplication in existence.
  QtMainLoopBinding();
  ~QtMainLoopBinding();
  QtMainLoopBinding(const QtMainLoopBinding&) = delete;
  QtMainLoopBinding& operator=(const QtMainLoopBinding&) = delete;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};
