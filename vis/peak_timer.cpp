/*
 * Keeps the clients in a singly linked list under one mutex and hands out the raw records as
 * handles. Register appends a record and wakes the timer unless the client starts paused; Tick
 * walks the list, calls the clients that are due, and its answer decides whether the timer may
 * rest. The pause count and the resting flag are independent, and a client is served only with
 * both clear. The service owns the records, so a handle is valid only until Unregister or the
 * service's destruction.
 */
#include "vis/peak_timer.h"

#include <chrono>

PeakTimerService::~PeakTimerService() {
  // Stopped before the lock is taken: Tick needs the same mutex, so waiting for a running tick
  // while holding it would deadlock.
  timer_.Stop();
  std::lock_guard lock(mutex_);
  while (head_) {
    TPeakClient* next = head_->Next;
    delete head_;
    head_ = next;
  }
}

TPeakClient* PeakTimerService::Register(int32_t intervalMs, int32_t pauseCount,
                                        TPeakCallback callback, void* clientObject) {
  bool first;
  {
    std::lock_guard lock(mutex_);
    first = count_++ == 0;
  }
  if (first && !manualTicks_ &&
      !timer_.StartResting(std::chrono::milliseconds(kTickMs), [this] { return Tick(); })) {
    std::lock_guard lock(mutex_);
    count_ = 0;
    return nullptr;
  }
  auto* client = new TPeakClient{
      std::max(intervalMs, kTickMs), clientObject, std::move(callback), pauseCount, 0, nullptr};
  {
    std::lock_guard lock(mutex_);
    TPeakClient** tail = &head_;
    while (*tail)
      tail = &(*tail)->Next;
    *tail = client;
  }
  if (pauseCount == 0) timer_.Wake();
  return client;
}

void PeakTimerService::Pause(TPeakClient* client) {
  std::lock_guard lock(mutex_);
  if (!client || count_ == 0) return;
  ++client->PauseCount;
  client->Accumulated = 0;
}

void PeakTimerService::Resume(TPeakClient* client) {
  {
    std::lock_guard lock(mutex_);
    if (!client || count_ == 0 || client->PauseCount == 0) return;
    // Pauses nest: a count of 2 drops to 1 and the client stays paused. A resting client is left
    // for Wake to restart.
    if (--client->PauseCount > 0 || client->Resting) return;
  }
  timer_.Wake();
}

void PeakTimerService::Rest(TPeakClient* client) {
  // The tick that runs the callback holds the lock.
  if (!client) return;
  client->Resting = true;
  client->Accumulated = 0;
}

void PeakTimerService::Wake(TPeakClient* client) {
  {
    std::lock_guard lock(mutex_);
    // Only a record still in the list: a client on another thread may wake a record its owner
    // has just unregistered.
    TPeakClient* c = head_;
    while (c && c != client)
      c = c->Next;
    if (!c || !client->Resting) return;
    // Cleared even while the client is paused, so that the later Resume finds it ready and wakes
    // the timer itself.
    client->Resting = false;
    if (client->PauseCount > 0) return;
  }
  timer_.Wake();
}

void PeakTimerService::Unregister(TPeakClient* client) {
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    if (!client || count_ == 0) return;
    TPeakClient** link = &head_;
    while (*link && *link != client)
      link = &(*link)->Next;
    if (!*link) return;
    *link = client->Next;
    delete client;
    last = --count_ == 0;
  }
  if (last) timer_.Stop();
}

bool PeakTimerService::Tick() {
  // A tick that overlaps another leaves this true, so it never sends the timer to rest.
  bool serving = true;
  if (reentry_.fetch_add(1, std::memory_order_acq_rel) == 0) {
    std::lock_guard lock(mutex_);
    serving = false;
    for (TPeakClient* c = head_; c; c = c->Next) {
      if (c->PauseCount != 0 || c->Resting) continue;
      c->Accumulated += kTickMs;
      if (c->Accumulated >= c->Interval) {
        c->Callback(c, c->ClientObject);
        // The excess is dropped, not carried over: at an interval of 60 the call comes at 75 and
        // counting restarts from 0, not 15.
        c->Accumulated = 0;
      }
      // Tested after the callback, so a client that has just called Rest no longer keeps the timer
      // going.
      serving = serving || !c->Resting;
    }
  }
  reentry_.fetch_sub(1, std::memory_order_acq_rel);
  return serving;
}

int32_t PeakTimerService::ClientCount() const {
  std::lock_guard lock(mutex_);
  return count_;
}

PeakTimerService& PeakTimerService::Instance() {
  static PeakTimerService service;
  return service;
}

TPeakClient* RegisterPeakClient(int32_t intervalMs, int32_t pauseCount, TPeakCallback callback,
                                void* clientObject) {
  return PeakTimerService::Instance().Register(intervalMs, pauseCount, std::move(callback),
                                               clientObject);
}
void PausePeakClient(TPeakClient* client) {
  PeakTimerService::Instance().Pause(client);
}
void ResumePeakClient(TPeakClient* client) {
  PeakTimerService::Instance().Resume(client);
}
void UnregisterPeakClient(TPeakClient* client) {
  PeakTimerService::Instance().Unregister(client);
}
