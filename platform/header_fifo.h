// HeaderFifo: a first-in first-out queue of fixed capacity, allocated once, for the wave-out
// drivers' queues of written buffers. Push and Pop never allocate. Not thread-safe: the owner
// guards it with its own lock.
#pragma once

#include <cstddef>
#include <vector>

// More buffers than a wave output ever keeps in a device (its ring holds at most 500).
constexpr size_t kMaxQueuedHeaders = 1024;

template <typename T>
class HeaderFifo {
 public:
  explicit HeaderFifo(size_t capacity) : items_(capacity) {}

  bool Empty() const { return count_ == 0; }
  size_t Size() const { return count_; }
  // False when full.
  bool Push(const T& item) {
    if (count_ == items_.size()) return false;
    items_[(head_ + count_) % items_.size()] = item;
    ++count_;
    return true;
  }
  T& Front() { return items_[head_]; }
  // The item `i` places behind the front (i < Size()).
  const T& At(size_t i) const { return items_[(head_ + i) % items_.size()]; }
  T Pop() {
    T item = items_[head_];
    head_ = (head_ + 1) % items_.size();
    --count_;
    return item;
  }

 private:
  std::vector<T> items_;
  size_t head_ = 0;
  size_t count_ = 0;
};
