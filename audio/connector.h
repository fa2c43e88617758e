// TMMConnector: keeps the displays (level meters, spectrum analysers) in step with the sound.
//
// The connector sits behind the wave output. Each buffer the device has finished is pushed to it
// (BufferReady); it copies the buffer now being heard into its capture buffer and stamps it with
// the time. When asked (Trigger), it feeds every attached display group one block of that copy,
// never ahead of real time: a block at byte offset p is due p × 10^6 / bytes-per-second µs after
// the capture. Levels and spectra are two groups with their own read position; each advances by
// one block (the largest BytesPerBlock in the group) per refresh. While paused, a pause timer
// re-stamps a silent capture, so the displays fall back to rest; once every display says it is at
// rest the pause timer stops (DisplaysResting), as more silence would change nothing.
//
// Threads: properties, display slots, the chain walks and Refresh run on the main thread.
// BufferReady/BufferLoad (and with them the capture) run on the wave output's worker; the pause
// timer ticks on its own thread. `mutex_` guards the capture, its time stamp and the groups' fresh
// flags and read positions; Refresh copies the due blocks out under it and calls the displays with
// it released, so the worker never waits for drawing. Trigger may come from any thread: off the
// main thread it posts one refresh to the shared main-thread target, and the atomic pending count
// keeps at most one such refresh queued per connector. The flags read across threads are atomics.
// Posted calls are dropped when the connector (or the last connector, with the shared target) is
// destroyed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "audio/display.h"
#include "audio/dsp_component.h"
#include "platform/dispatcher.h"
#include "platform/error.h"
#include "platform/periodic_timer.h"

ZUB_DECLARE_ERROR(EMMConnectorError);

enum class TMMTriggerMode { tmNone, tmUpFlank, tmDownFlank };

class TMMConnector final : public TMMDSPComponent {
 public:
  using TNotifyEvent = std::function<void(TMMConnector* sender)>;
  // The time source in µs; MicroTime unless a test installs its own.
  using TMMClock = std::function<int64_t()>;

  static constexpr int32_t kMinSpeed = 1;
  static constexpr int32_t kMaxSpeed = 5000;
  static constexpr int kSpectrumSlots = 4;

  TMMConnector();
  ~TMMConnector() override;

  // Requests one refresh of the displays. Any thread.
  virtual void Trigger();

  bool Enabled() const { return enabled_.load(); }
  void SetEnabled(bool value);
  bool AutoConvert() const { return autoConvert_; }
  void SetAutoConvert(bool value);
  bool AutoTrigger() const { return autoTrigger_.load(); }
  void SetAutoTrigger(bool value);
  bool Synchronize() const { return synchronize_.load(); }
  void SetSynchronize(bool value) { synchronize_ = value; }
  int32_t Speed() const { return speed_; }
  // Clamped to 1..5000.
  void SetSpeed(int32_t value);
  TMMTriggerMode TriggerMode() const { return triggerMode_; }
  void SetTriggerMode(TMMTriggerMode value) { triggerMode_ = value; }
  int32_t TriggerLevel() const { return triggerLevel_; }
  void SetTriggerLevel(int32_t value) { triggerLevel_ = value; }
  bool RefreshOnStop() const { return refreshOnStop_; }
  void SetRefreshOnStop(bool value) { refreshOnStop_ = value; }
  bool RealTime() const { return realTime_.load(); }
  // EMMConnectorError "Change to property while device was open" while open.
  void SetRealTime(bool value);
  // One setting for all connectors: the auto-trigger loop also hands the main loop a turn.
  static bool EnterIdle();
  static void SetEnterIdle(bool value);

  TMMDisplay* Level1() const { return levels_.slots[0].display; }
  void SetLevel1(TMMDisplay* display) { SetLevel(0, display); }
  TMMDisplay* Level2() const { return levels_.slots[1].display; }
  void SetLevel2(TMMDisplay* display) { SetLevel(1, display); }
  // index 0..3 stands for Spectrum1..Spectrum4.
  TMMDisplay* Spectrum(int index) const;
  void SetSpectrum(int index, TMMDisplay* display);
  TMMDisplay* Spectrum1() const { return Spectrum(0); }
  void SetSpectrum1(TMMDisplay* display) { SetSpectrum(0, display); }

  void SetOnTrigger(TNotifyEvent handler) { onTrigger_ = std::move(handler); }
  // Set before the chain starts.
  void SetClock(TMMClock clock) { clock_ = std::move(clock); }

  void DoSetWaveFormat(const TWaveFormatEx* format) override;
  void ChainStart() override;
  void ChainPause() override;
  void ChainRestart() override;
  void ChainStop() override;
  void ChainReset() override;
  void BufferReady(PWaveHdr header) override;
  void BufferLoad(PWaveHdr header, bool& moreBuffers) override;

  // Feeds every due block to its displays now (main thread, or the worker without RealTime).
  void Refresh();
  // The pause timer's thread runs (paused, in real time).
  bool PauseTimerRunning() const { return pauseTimer_.IsRunning(); }
  // Paused, and the silence has brought every display to rest: nothing moves until the sound
  // comes back, so whoever triggers the refreshes may stop.
  bool DisplaysResting() const { return resting_.load(); }

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  struct Slot {
    TMMDisplay* display = nullptr;
    TComponent* component = nullptr;  // the display as a component, for destroy notices
  };
  template <size_t N>
  struct Group {
    std::array<Slot, N> slots;
    // Guarded by mutex_:
    bool fresh = false;
    bool attached = false;  // at least one slot filled
    int32_t readPos = 0;
    std::vector<uint8_t> block;  // the block handed to the displays, copied out of the capture
  };
  using LevelGroup = Group<2>;
  using SpectrumGroup = Group<kSpectrumSlots>;

  friend struct ConnectorShared;

  void SetLevel(int index, TMMDisplay* display);
  template <size_t N>
  void StoreSlot(Group<N>& group, int index, TMMDisplay* display);
  void Unwatch(TComponent* component);
  bool IsAttached(const TComponent* component) const;
  template <typename Fn>
  void ForEachDisplay(Fn fn) const;
  void SetupDisplays();
  void ClearDisplays();
  bool CanRefresh() const;
  void CaptureBuffer(PWaveHdr header);
  void PauseTick();
  void StopPauseTimer();
  // Shared-target messages.
  void PostStart();
  void HandleStart();
  void StopRunning();
  template <size_t N>
  static int32_t LargestBlock(const Group<N>& group);
  template <size_t N>
  bool TakeBlock(Group<N>& group, int32_t block, int64_t elapsedUs);
  template <size_t N>
  static void Feed(const Group<N>& group);
  void MarkGroupsFresh();  // mutex_ held
  bool AllDisplaysAtRest() const;

  std::atomic<bool> enabled_{true};
  bool autoConvert_ = true;
  std::atomic<bool> autoTrigger_{true};
  std::atomic<bool> synchronize_{true};
  int32_t speed_ = kMaxSpeed;
  TMMTriggerMode triggerMode_ = TMMTriggerMode::tmNone;
  int32_t triggerLevel_ = 0;
  bool refreshOnStop_ = true;
  std::atomic<bool> realTime_{true};
  TNotifyEvent onTrigger_;
  TMMClock clock_;

  LevelGroup levels_;
  SpectrumGroup spectra_;

  std::atomic<bool> started_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> resting_{false};  // paused, displays at rest, pause timer stopped
  // Requested refreshes still queued; at most one.
  std::atomic<int32_t> pendingTriggers_{0};

  mutable std::mutex mutex_;
  std::vector<uint8_t> capture_;  // guarded by mutex_
  int32_t capturedBytes_ = 0;     // guarded by mutex_
  int64_t captureTime_ = 0;       // guarded by mutex_
  uint8_t silence_ = 0;           // guarded by mutex_
  WaveFormatPtr captureFormat_;   // set at ChainStart, main thread

  PeriodicTimer pauseTimer_;
  DispatchTarget alive_;
};

// The live connectors, in order of creation (main thread).
std::vector<TMMConnector*> ConnectorList();
