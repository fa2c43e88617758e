/*
 * While a flag is on, the replaced operator new compares its thread with the one that started the
 * counting and adds up the calls of the others.
 */
#include "tests/support/alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gCalls{0};
std::thread::id gCountingThread;
}  // namespace

void StartCountingOtherThreadsNew() {
  gCountingThread = std::this_thread::get_id();
  gCalls = 0;
  // Stored last with release, so a thread that sees true also sees the id and the zeroed count.
  gCounting.store(true, std::memory_order_release);
}

long StopCountingOtherThreadsNew() {
  gCounting.store(false, std::memory_order_release);
  return gCalls.load();
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t bytes) {
  if (gCounting.load(std::memory_order_acquire) && std::this_thread::get_id() != gCountingThread) {
    gCalls.fetch_add(1, std::memory_order_relaxed);
  }
  // malloc(0) may return null, which would look like exhausted memory.
  if (void* p = std::malloc(bytes ? bytes : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop
