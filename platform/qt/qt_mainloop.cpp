#include "platform/qt/qt_mainloop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <mutex>

#include "platform/dispatcher.h"

// What the wake handler needs, kept alive by the handler itself: a worker may still be inside
// the handler while the binding goes away, so the receiver is only touched under the lock.
struct QtMainLoopBinding::Shared {
  std::mutex mutex;
  QObject* receiver = nullptr;  // lives on the main thread; cleared under `mutex`
  // Set while a run of the queue is scheduled, so a burst of posts schedules it once.
  std::atomic<bool> scheduled{false};
};

QtMainLoopBinding::QtMainLoopBinding() : shared_(std::make_shared<Shared>()) {
  mainloop::BindMainThread();
  shared_->receiver = new QObject();
  std::weak_ptr<Shared> weak = shared_;
  mainloop::SetWakeHandler([weak] {
    std::shared_ptr<Shared> shared = weak.lock();
    if (!shared) return;
    // acq_rel: the run that clears the flag must see every call queued before it was set.
    if (shared->scheduled.exchange(true, std::memory_order_acq_rel)) return;
    std::lock_guard lock(shared->mutex);
    if (!shared->receiver) return;
    QMetaObject::invokeMethod(
        shared->receiver,
        [weak] {
          if (std::shared_ptr<Shared> s = weak.lock()) {
            s->scheduled.store(false, std::memory_order_release);
          }
          mainloop::ProcessPending();
        },
        Qt::QueuedConnection);
  });
  // Calls posted before the binding existed run on the first turn of the loop.
  mainloop::Post([] {});
}

QtMainLoopBinding::~QtMainLoopBinding() {
  mainloop::SetWakeHandler(nullptr);
  QObject* receiver;
  {
    std::lock_guard lock(shared_->mutex);
    receiver = shared_->receiver;
    shared_->receiver = nullptr;
  }
  delete receiver;
}
