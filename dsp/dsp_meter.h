// TMMDSPMeter: how much of the wall-clock time the audio path spends working.
//
// The wave output and the ring buffer mark each stretch of processing with the process-wide hooks
// DSPMeterEnter/DSPMeterLeave, and playback with DSPMeterStart/DSPMeterStop (audio/
// dsp_meter_hooks.h). The first meter created receives the hooks; every 100 ms (a PeakTimerService
// client) it turns the busy milliseconds of the period into a smoothed percentage.
//
// Threads: the hooks run on the audio threads and the main thread, the sampling on the timer
// thread, DSPLoad on the main thread. The counters are single 32-bit atomics without a lock: a
// sample may miss or double-count a section entered or left at the same moment, which puts one
// reading off by at most one period.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "audio/component.h"
#include "audio/dsp_meter_hooks.h"

class PeakTimerService;
struct TPeakClient;

class TMMDSPMeter : public TComponent, public DSPMeterHookReceiver {
 public:
  using MilliClock = std::function<uint32_t()>;

  // `service` and `clock` default to the process-wide timer service and the millisecond clock;
  // tests give their own.
  explicit TMMDSPMeter(PeakTimerService* service = nullptr, MilliClock clock = {});
  ~TMMDSPMeter() override;

  // Percent of the time spent working; 0 while no playback is marked.
  int32_t DSPLoad() const;
  bool IsCurrent() const;

  void Start() override;
  void Stop() override;
  void Enter() override;
  void Leave() override;
  // The 100 ms sample (the service calls it).
  void Sample();
  // After a sample (timer thread): rests the sampling while nothing is measured.
  void RestWhenIdle(TPeakClient* client);

 private:
  uint32_t Now() const;

  PeakTimerService* service_;
  MilliClock clock_;
  std::atomic<int32_t> activity_{0};
  std::atomic<int32_t> nesting_{0};
  std::atomic<uint32_t> sectionStart_{0};
  std::atomic<int32_t> busy_{0};
  std::atomic<float> smoothed_{0.0f};
  std::atomic<int32_t> load_{0};
  std::atomic<TPeakClient*> client_{nullptr};
  // The sampling rests (paused playback): the next Enter wakes it.
  std::atomic<bool> resting_{false};
};
