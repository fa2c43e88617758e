// Event: the auto- and manual-reset event of the audio threads, on a condition variable.
// An auto-reset event releases one waiter and clears itself; a manual-reset one stays set until
// Clear(). Safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class Event {
 public:
  enum class Kind { AutoReset, ManualReset };

  explicit Event(Kind kind = Kind::AutoReset, bool initiallySet = false)
      : manual_(kind == Kind::ManualReset), set_(initiallySet) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Clear();
  bool IsSet() const;
  // Waits until the event is set; an auto-reset event is cleared by the waiter it releases.
  void Wait();
  // As Wait, for at most `timeout`; false when it timed out.
  bool WaitFor(std::chrono::milliseconds timeout);

 private:
  const bool manual_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool set_;
};
