// PeakTimerService: one 25 ms timer shared by many small clients (the peak fall-back of the
// spectrum and the level meters, the DSP load meter's sampling).
//
// A client registers with an interval (raised to 25 ms) and a callback; on every tick each
// client that is not paused adds 25 ms to its accumulated time and is called once that reaches
// its interval. So an interval of 60 is served every third tick (75 ms).
//
// Threads: ticks run on the platform timer's thread with the service's lock held; callbacks must
// be short and must not register or unregister. Register, pause, resume and unregister run on the
// main thread and take the same lock. A tick that arrives while the previous one still runs does
// nothing. The process-wide service (the free functions) starts its timer with the first client
// and stops it with the last; a service built with manual ticks is driven by Tick() (tests).
//
// A client with nothing left to time (its peaks have fallen to rest) says so from its callback
// with Rest, and Wake brings it back once it has something again. While no client is served (all
// resting or paused) the timer's thread sleeps without a deadline; a Wake or a Resume sets it
// going again, its first tick one whole period later.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/periodic_timer.h"

struct TPeakClient;
using TPeakCallback = std::function<void(TPeakClient* client, void* clientObject)>;

struct TPeakClient {
  int32_t Interval;  // milliseconds, never below 25
  void* ClientObject;
  TPeakCallback Callback;
  int32_t PauseCount;   // served only while 0
  int32_t Accumulated;  // milliseconds since the last call
  TPeakClient* Next;
  bool Resting = false;  // nothing to time until the client's next Wake
};

class PeakTimerService {
 public:
  static constexpr int32_t kTickMs = 25;

  // `manualTicks`: no platform timer; the owner calls Tick().
  explicit PeakTimerService(bool manualTicks = false) : manualTicks_(manualTicks) {}
  ~PeakTimerService();
  PeakTimerService(const PeakTimerService&) = delete;
  PeakTimerService& operator=(const PeakTimerService&) = delete;

  // Nothing when the platform timer cannot be started.
  TPeakClient* Register(int32_t intervalMs, int32_t pauseCount, TPeakCallback callback,
                        void* clientObject);
  void Pause(TPeakClient* client);
  void Resume(TPeakClient* client);
  void Unregister(TPeakClient* client);
  // Only from inside the client's own callback: not served again until Wake.
  void Rest(TPeakClient* client);
  // Any thread but the timer's: a resting client is served again from the next tick on. A record
  // no longer registered is left alone.
  void Wake(TPeakClient* client);

  // One 25 ms tick; answers whether any client is left to serve (the timer rests otherwise).
  bool Tick();
  int32_t ClientCount() const;
  bool TimerRunning() const { return timer_.IsRunning(); }
  // The timer runs and has not gone to rest.
  bool TimerTicking() const { return timer_.IsTicking(); }

  // The process-wide service.
  static PeakTimerService& Instance();

 private:
  const bool manualTicks_;
  mutable std::mutex mutex_;
  int32_t count_ = 0;
  TPeakClient* head_ = nullptr;
  std::atomic<int32_t> reentry_{0};
  PeriodicTimer timer_;
};

TPeakClient* RegisterPeakClient(int32_t intervalMs, int32_t pauseCount, TPeakCallback callback,
                                void* clientObject);
void PausePeakClient(TPeakClient* client);
void ResumePeakClient(TPeakClient* client);
void UnregisterPeakClient(TPeakClient* client);
