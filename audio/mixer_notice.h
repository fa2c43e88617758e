// The mixer binding's change notices and the observers that carry them (see audio/mixer.h): an
// observable hands a notice to its observers, the last added first; an observer ignores notices
// while its UpdateLock is raised.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct TMMChange {
  virtual ~TMMChange() = default;
};
struct TMMDeviceChange : TMMChange {};
struct TMMLineChange : TMMChange {
  explicit TMMLineChange(int32_t lineId) : LineId(lineId) {}
  int32_t LineId;
};
struct TMMLineIdChange : TMMChange {};
struct TMMControlChange : TMMChange {
  TMMControlChange(int32_t lineId, int32_t controlId) : LineId(lineId), ControlId(controlId) {}
  int32_t LineId;
  int32_t ControlId;
};
struct TMMControlIdChange : TMMChange {};

class TMMObserver;

class TMMObservable {
 public:
  TMMObservable() = default;
  ~TMMObservable();
  TMMObservable(const TMMObservable&) = delete;
  TMMObservable& operator=(const TMMObservable&) = delete;

  // Hands `change` to every observer, the last added first.
  void NotifyObservers(const TMMChange& change);

 private:
  friend class TMMObserver;
  std::vector<TMMObserver*> observers_;
};

class TMMObserver {
 public:
  using THandler = std::function<void(const TMMChange& change)>;

  explicit TMMObserver(THandler handler = {}) : handler_(std::move(handler)) {}
  ~TMMObserver() { SetObservable(nullptr); }
  TMMObserver(const TMMObserver&) = delete;
  TMMObserver& operator=(const TMMObserver&) = delete;

  // Joins `observable`, leaving the one it belonged to.
  void SetObservable(TMMObservable* observable);
  TMMObservable* Observable() const { return observable_; }
  void SetHandler(THandler handler) { handler_ = std::move(handler); }

  void LockUpdate() { ++updateLock_; }
  void UnlockUpdate() {
    if (updateLock_ > 0) --updateLock_;
  }
  int32_t UpdateLock() const { return updateLock_; }

  void Update(const TMMChange& change);

 private:
  friend class TMMObservable;
  TMMObservable* observable_ = nullptr;
  THandler handler_;
  int32_t updateLock_ = 0;
};
