#include "platform/qt/qt_mainloop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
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

namespace {

// The one event the wake handler posts to the main thread.
const QEvent::Type kWakeEvent = QEvent::Type(QEvent::User + 1);

// Lives on the main thread and runs the dispatcher's queue when a wake event arrives.
class WakeReceiver : public QObject {
 public:
  explicit WakeReceiver(std::weak_ptr<QtMainLoopBinding::Shared> shared)
      : shared_(std::move(shared)) {}

  // main thread
  bool event(QEvent* e) override {
    std::shared_ptr<QtMainLoopBinding::Shared> shared = shared_.lock();
    // The poster made the event while holding the mutex; taking it here orders the poster's
    // writes before our reads even where Qt's own queue hands the event over unseen by the
    // thread checker.
    if (shared) {
      std::lock_guard lock(shared->mutex);
    }
    if (e->type() != kWakeEvent) return QObject::event(e);
    // Release: a post after this point schedules a new run, which sees every call queued.
    if (shared) shared->scheduled.store(false, std::memory_order_release);
    mainloop::ProcessPending();
    return true;
  }

 private:
  std::weak_ptr<QtMainLoopBinding::Shared> shared_;
};

// A QTimer of the main thread's event loop. It may be destroyed from inside its own tick (a
// handler that stops its timer), so the QTimer itself goes once the loop is back in control.
class QtLoopTimer : public LoopTimer {
 public:
  QtLoopTimer(std::chrono::milliseconds period, std::function<void()> tick) {
    timer_->setInterval(period);
    QObject::connect(timer_, &QTimer::timeout, timer_, std::move(tick));
    timer_->start();
  }
  ~QtLoopTimer() override {
    timer_->stop();
    QObject::disconnect(timer_, nullptr, nullptr, nullptr);
    timer_->deleteLater();
  }

 private:
  QTimer* timer_ = new QTimer;
};

}  // namespace

QtMainLoopBinding::QtMainLoopBinding() : shared_(std::make_shared<Shared>()) {
  mainloop::BindMainThread();
  shared_->receiver = new WakeReceiver(shared_);
  std::weak_ptr<Shared> weak = shared_;
  // any thread
  mainloop::SetWakeHandler([weak] {
    std::shared_ptr<Shared> shared = weak.lock();
    if (!shared) return;
    // acq_rel: the run that clears the flag must see every call queued before it was set.
    if (shared->scheduled.exchange(true, std::memory_order_acq_rel)) return;
    std::lock_guard lock(shared->mutex);
    if (!shared->receiver) return;
    QCoreApplication::postEvent(shared->receiver, new QEvent(kWakeEvent));
  });
  mainloop::SetLoopTimerFactory([](std::chrono::milliseconds period, std::function<void()> tick) {
    return std::make_unique<QtLoopTimer>(period, std::move(tick));
  });
  // Calls posted before the binding existed run on the first turn of the loop.
  mainloop::Post([] {});
}

QtMainLoopBinding::~QtMainLoopBinding() {
  mainloop::SetWakeHandler(nullptr);
  mainloop::SetLoopTimerFactory(nullptr);
  QObject* receiver;
  {
    std::lock_guard lock(shared_->mutex);
    receiver = shared_->receiver;
    shared_->receiver = nullptr;
  }
  delete receiver;
}
