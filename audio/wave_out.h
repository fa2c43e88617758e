// TMMWaveOut: the sink of the chain and the component that drives it.
//
// It owns a ring of NumBuffers buffers, fills each by pulling its Input (BufferLoad), writes it
// to a wave-out device (platform/wave_out_device.h), and when the device hands a played buffer
// back it pushes that buffer to its Output (the connector) and refills it. Its public operations
// (Open, Start, Pause, Restart, Reset, Stop, Close) drive the device and, through the segment
// walks, every other component of the chain. Playback ends by itself when the source reports its
// end: the last returned buffer posts a stop request to the main thread, which runs Stop and
// fires OnStop.
//
// Threads: the public operations, property changes, Position and the stop request run on the
// main thread. The device's driver thread delivers the opened, closed and done notifications
// (WaveOutNotify). Done buffers are handled (DoneBuffer: push, refill, write) on the main thread
// (cmWindow) or on this component's worker (cmThread, the player's mode, at time-critical
// priority). The lock guards BytesPlayed, the device count's increments, PosBase, the
// Ended/Resetting marking of Stop and the handler count; it is never held across a call into
// another component or the device. Stop never waits for a running done-handler: it marks the
// stop pending and the handler posts the stop request when it returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/callback_mode.h"
#include "audio/dsp_component.h"
#include "audio/worker_thread.h"
#include "platform/dispatcher.h"
#include "platform/error.h"
#include "platform/event.h"
#include "platform/header_fifo.h"
#include "platform/wave_out_device.h"

ZUB_DECLARE_ERROR(EMMWaveOutError);

enum TMMTimeFormats { tfMillisecond = 0, tfByte = 1, tfSample = 2 };

using TMMDeviceId = int32_t;
constexpr TMMDeviceId MapperId = -1;
constexpr TMMDeviceId InvalidId = -2;

// State flags.
enum : uint32_t { wosClosed = 1, wosOpened = 2, wosPlay = 4, wosPause = 8 };

// The wave output's worker (cmThread).
using TMMWaveOutThread = TMMWorker;

class TMMWaveOut final : public TMMCustomSoundComponent, private WaveOutClient {
 public:
  using TNotifyEvent = std::function<void(TComponent* sender)>;

  static constexpr int32_t kMaxBuffers = 500;

  // `driver` defaults to the PulseAudio service.
  explicit TMMWaveOut(std::shared_ptr<WaveOutDriver> driver = nullptr);
  ~TMMWaveOut() override;

  // Fires OnError, then raises EMMWaveOutError with `message`.
  [[noreturn]] virtual void Error(const std::string& message);
  virtual void Open();
  virtual void Close();
  virtual void Reset();
  virtual void Start();
  virtual void Pause();
  virtual void Restart();
  virtual void Stop();

  // The play position in TimeFormat units (main thread). With `raise` false a device that cannot
  // answer counts as standing where it was last seen.
  int32_t Position(bool raise = true);
  uint32_t State() const { return state_.load(std::memory_order_acquire); }
  int32_t StopPosition() const { return stopPosition_; }
  int32_t QueuedCount() const { return queuedCount_; }
  int32_t InDeviceCount() const { return inDeviceCount_.load(); }
  int32_t NumDevs() const { return numDevs_; }
  // The devices there are now (NumDevs is the count taken at the last DeviceID change).
  int32_t CountDevices() const { return driver_->NumDevs(); }
  // Whether `deviceId` can play `format`.
  bool QueryFormat(TMMDeviceId deviceId, const TWaveFormatEx* format);

  // Properties (main thread).
  TMMDeviceId DeviceID() const { return deviceId_; }
  void SetDeviceID(TMMDeviceId value);
  const std::string& ProductName() const { return productName_; }
  uint32_t DriverVersion() const { return driverVersion_; }
  TMMTimeFormats TimeFormat() const { return timeFormat_; }
  void SetTimeFormat(TMMTimeFormats value) { timeFormat_ = value; }
  TMMCBMode CallBackMode() const { return callBackMode_; }
  void SetCallBackMode(TMMCBMode value);
  int32_t NumBuffers() const { return numBuffers_; }
  void SetNumBuffers(int32_t value);
  void SetBufferSize(int32_t bytes) override;
  bool Looping() const { return looping_; }
  void SetLooping(bool value);
  uint16_t LoopCount() const { return loopCount_; }
  void SetLoopCount(uint16_t value);
  bool ShowHourGlass() const { return showHourGlass_; }
  void SetShowHourGlass(bool value) { showHourGlass_ = value; }

  void SetOnError(TNotifyEvent e) { onError_ = std::move(e); }
  void SetOnOpen(TNotifyEvent e) { onOpen_ = std::move(e); }
  void SetOnStart(TNotifyEvent e) { onStart_ = std::move(e); }
  void SetOnPause(TNotifyEvent e) { onPause_ = std::move(e); }
  void SetOnRestart(TNotifyEvent e) { onRestart_ = std::move(e); }
  void SetOnStop(TNotifyEvent e) { onStop_ = std::move(e); }
  void SetOnClose(TNotifyEvent e) { onClose_ = std::move(e); }
  void SetOnLooping(TNotifyEvent e) { onLooping_ = std::move(e); }
  void SetOnBufferFilled(TMMBufferEvent e) { onBufferFilled_ = std::move(e); }

  // Chain operations.
  void DoSetWaveFormat(const TWaveFormatEx* format) override;
  void ChainOpen() override { Open(); }
  void ChainClose() override { Close(); }
  void ChainStart() override { Start(); }
  void ChainPause() override { Pause(); }
  void ChainRestart() override { Restart(); }
  void ChainStop() override { Stop(); }
  void BufferReady(PWaveHdr) override {}
  void BufferLoad(PWaveHdr header, bool& moreBuffers) override;

 private:
  // Driver thread.
  void WaveOutNotify(WaveOutMessage message, WaveHdr* header) override;

  // Raises the text of a failing device call.
  void CheckDevice(const char* prefix, int result);
  int32_t LoadBuffer(WaveHdr* header);
  void WriteBuffer(WaveHdr* header);
  void DoneBuffer();
  void ClearPlayPosition();
  void StopEnd();
  uint32_t DevicePosition(bool raise = true);
  void FireError();
  // Runners for the public operations' failure policy (defined in wave_out.cpp).
  template <typename Cleanup, typename Op>
  void RunOrCleanUp(Cleanup&& cleanup, Op&& op);
  template <typename Op>
  void RunOrClose(Op&& op);
  template <typename Op>
  void RunOrCloseAndShow(Op&& op);
  void Fire(const TNotifyEvent& e) {
    if (e) e(this);
  }
  void PostStopRequest();
  void StartWorker();
  void StopWorker();
  // Worker thread: a done-handler failed; the teardown runs on the main thread.
  void WorkerFailed(std::exception_ptr error);
  void FreeHeaders();
  void TakeDoneMessage(std::unique_lock<std::mutex>& lock);

  std::shared_ptr<WaveOutDriver> driver_;
  std::unique_ptr<WaveOutDevice> device_;
  DispatchTarget target_;  // the stop requests and window-mode done-handlers
  int32_t numDevs_ = 0;

  // Properties.
  TMMDeviceId deviceId_ = 0;
  std::string productName_;
  uint32_t driverVersion_ = 0;
  TMMTimeFormats timeFormat_ = tfByte;
  TMMCBMode callBackMode_ = cmWindow;
  int32_t numBuffers_ = 10;
  bool looping_ = false;
  uint16_t loopCount_ = 0;
  bool showHourGlass_ = true;
  TNotifyEvent onError_, onOpen_, onStart_, onPause_, onRestart_, onStop_, onClose_, onLooping_;
  TMMBufferEvent onBufferFilled_;

  std::atomic<uint32_t> state_{wosClosed};
  std::vector<WaveHdrPtr> headers_;
  int32_t queuedCount_ = 0;
  int32_t playIndex_ = 0;
  std::atomic<int32_t> inDeviceCount_{0};
  int32_t inCallbackCount_ = 0;  // lock
  int32_t unhandledCount_ = 0;   // lock: written and not yet through a done-handler
  std::atomic<bool> moreBuffers_{false};
  uint32_t loopsLeft_ = 0;
  std::atomic<bool> closing_{false};
  std::atomic<bool> resetting_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> stopPending_{false};
  bool closePending_ = false;

  // Position; written by the done-handler and the main thread, read by Position.
  uint32_t bytesPlayed_ = 0;  // lock
  std::atomic<uint32_t> posBase_{0};
  std::atomic<uint32_t> posAccum_{0};
  std::atomic<uint32_t> lastDevicePos_{0};
  std::atomic<uint32_t> wraps_{0};
  std::atomic<uint32_t> wrapValue_{0};
  int32_t stopPosition_ = 0;

  std::mutex mutex_;

  // cmWindow: done notifications posted before the last Reset carry an older generation.
  std::atomic<uint32_t> doneGeneration_{0};

  // cmThread: the worker's queue of done notifications and its flush request, both guarded by
  // the worker's lock (changed through worker_.Signal).
  HeaderFifo<WaveHdr*> queue_{kMaxQueuedHeaders};
  bool flush_ = false;
  TMMWaveOutThread worker_;
};
