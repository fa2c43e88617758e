/*
 * Plays the chain's sound on a driver device by cycling a fixed set of buffers. Start fills and
 * writes them; the driver reports each returned buffer to WaveOutNotify, which, depending on the
 * callback mode, has DoneBuffer run on the worker, the main loop or the driver's thread.
 * DoneBuffer hands the buffer downstream, refills it from the chain and writes it again, until the
 * source ends and a Stop is posted to the main thread. Stop and Close never tear down under a
 * running done-handler: they leave a pending mark, and the last handler out posts the Stop that
 * finishes the job.
 */
#include "audio/wave_out.h"

#include <algorithm>
#include <new>
#include <thread>
#include <utility>

#include "audio/dsp_meter_hooks.h"
#include "platform/app_error.h"
#include "platform/system.h"

namespace {

// Steps of 10 ms, so opening, closing and draining the device each wait about 5 s at most.
constexpr int kDeviceWaitSteps = 500;
constexpr int kResetWaitSteps = 100;
// Counts thread yields, not milliseconds, so the time it covers depends on the load.
constexpr int kDonePolls = 64999;
constexpr char kNoDevice[] = "No wave audio playing device found";

// The driver can set the flag from its own thread, hence the atomic access; the acquire keeps
// later accesses to the buffer behind the test.
bool IsDone(WaveHdr* h) {
  return (std::atomic_ref<uint32_t>(h->dwFlags).load(std::memory_order_acquire) & WHDR_DONE) != 0;
}

}  // namespace

// The worker sleeps until a flush is asked for or a done notification is queued. Without any
// device, SetDeviceID(0) leaves InvalidId, which makes Open fail rather than the constructor.
TMMWaveOut::TMMWaveOut(std::shared_ptr<WaveOutDriver> driver)
    : driver_(driver ? std::move(driver) : DefaultWaveOutDriver()),
      worker_(
          this, [this] { return flush_ || !queue_.Empty(); },
          [this](std::unique_lock<std::mutex>& lock) { TakeDoneMessage(lock); },
          [this](std::exception_ptr error) { WorkerFailed(std::move(error)); }) {
  numDevs_ = driver_->NumDevs();
  SetDeviceID(0);
}

TMMWaveOut::~TMMWaveOut() {
  // Set before Close so that the teardown does not fire OnStop or OnClose into an owner that is
  // going away.
  MarkDestroying();
  if (device_ || (State() & wosOpened)) Close();
  worker_.Stop();
  FreeHeaders();
}

// ---------------------------------------------------------------------------------------------
// Errors

void TMMWaveOut::Error(const std::string& message) {
  FireError();
  throw EMMWaveOutError(message);
}

void TMMWaveOut::FireError() {
  Fire(onError_);
}

// An operation that fails leaves the device in a known state: `cleanup` runs and the exception
// goes on to the caller. A failure that is not already our own error is reported through
// OnError first; ours fired it when raised.
template <typename Cleanup, typename Op>
void TMMWaveOut::RunOrCleanUp(Cleanup&& cleanup, Op&& op) {
  // The cleanup runs inside the handler: if it throws itself, its exception replaces the one being
  // handled.
  try {
    op();
  } catch (const EMMWaveOutError&) {
    cleanup();
    throw;
  } catch (...) {
    FireError();
    cleanup();
    throw;
  }
}

template <typename Op>
void TMMWaveOut::RunOrClose(Op&& op) {
  RunOrCleanUp([this] { Close(); }, std::forward<Op>(op));
}

// Main thread: work that no caller waits for; a failure closes the device and is shown.
template <typename Op>
void TMMWaveOut::RunOrCloseAndShow(Op&& op) {
  try {
    op();
  } catch (...) {
    Close();
    ShowApplicationError(std::current_exception());
  }
}

void TMMWaveOut::CheckDevice(const char* prefix, int result) {
  if (result == kWaveOutOk) return;
  std::string text;
  if (!driver_->ErrorText(result, text)) {
    text = "Specified error number is out of range (unknown error)";
  }
  Error(PlatformCallError(prefix, text));
}

// ---------------------------------------------------------------------------------------------
// Properties

void TMMWaveOut::SetDeviceID(TMMDeviceId value) {
  // Error throws, so a property refused here keeps its old value.
  if (State() & wosOpened) Error(kPropertyWhileOpen);
  // Sound cards come and go while the program runs (a sink added to the server): the count is
  // taken afresh, so a card the preferences listed can be chosen.
  numDevs_ = driver_->NumDevs();
  productName_ = kNoDevice;
  driverVersion_ = 0;
  if (numDevs_ > 0 && value >= MapperId && value < numDevs_) {
    WaveOutCaps caps;
    if (driver_->GetDevCaps(value, caps) == kWaveOutOk) {
      productName_ = caps.productName;
      driverVersion_ = caps.driverVersion;
    }
  }
  // An unusable number is not an error yet: with two devices 0, 1 and MapperId are kept, while 2
  // becomes InvalidId and is refused by Open.
  deviceId_ = (value < MapperId || value >= numDevs_) ? InvalidId : value;
}

void TMMWaveOut::SetCallBackMode(TMMCBMode value) {
  if (State() & wosOpened) Error(kPropertyWhileOpen);
  if (value == callBackMode_) return;
  // Outside Windows 95 the request only brings up the warning, and the mode in force stays.
  if (value == cmCallback && !QueryOsVersion().windows95) {
    ShowMessageBox("Warning",
                   "\"CallBacks\" are called at interrupt time !\n\rThis is currently only "
                   "supported under Windows 95");
    return;
  }
  callBackMode_ = value;
}

void TMMWaveOut::SetNumBuffers(int32_t value) {
  if (State() & wosOpened) Error(kPropertyWhileOpen);
  // Values below 2 are ignored without an error, since one buffer must play while another is
  // refilled; large ones are cut to kMaxBuffers.
  if (value == numBuffers_ || value <= 1) return;
  numBuffers_ = std::min(value, kMaxBuffers);
}

void TMMWaveOut::SetBufferSize(int32_t bytes) {
  if (State() & wosOpened) Error(kPropertyWhileOpen);
  if (bytes == GetBufferSize()) return;
  TMMCustomSoundComponent::SetBufferSize(std::max(bytes, 32));
}

void TMMWaveOut::SetLooping(bool value) {
  looping_ = value;
  // Either loop setter starts the countdown afresh, even in the middle of playing.
  loopsLeft_ = loopCount_;
}

void TMMWaveOut::SetLoopCount(uint16_t value) {
  loopCount_ = value;
  loopsLeft_ = loopCount_;
}

// The driver has to accept the format, and for PCM the device's capability bits must agree. The
// bits come in groups of four per rate band, ordered by width and then channels: 44100 Hz, 16-bit
// stereo gives band 8 plus bit 3, so mask 0x800. Rates outside 8000 to 48000 and other widths or
// channel counts rest on the driver's answer alone.
bool TMMWaveOut::QueryFormat(TMMDeviceId deviceId, const TWaveFormatEx* format) {
  if (deviceId < MapperId || deviceId >= numDevs_ || !format) return false;
  if (driver_->QueryFormat(deviceId, *format) != kWaveOutOk) return false;
  WaveOutCaps caps;
  if (driver_->GetDevCaps(deviceId, caps) != kWaveOutOk) return false;
  if (format->wFormatTag != WAVE_FORMAT_PCM) return true;
  const uint32_t rate = format->nSamplesPerSec;
  uint32_t band = 0;
  if (rate >= 8000 && rate <= 11025) {
    band = 0;
  } else if (rate >= 11026 && rate <= 22050) {
    band = 4;
  } else if (rate >= 22051 && rate <= 48000) {
    band = 8;
  } else {
    return true;
  }
  int bit = -1;
  if (format->nChannels == 1 && format->wBitsPerSample == 8) bit = 0;
  if (format->nChannels == 2 && format->wBitsPerSample == 8) bit = 1;
  if (format->nChannels == 1 && format->wBitsPerSample == 16) bit = 2;
  if (format->nChannels == 2 && format->wBitsPerSample == 16) bit = 3;
  if (bit < 0) return true;
  return (caps.formats & (1u << (band + static_cast<uint32_t>(bit)))) != 0;
}

// ---------------------------------------------------------------------------------------------
// Chain

void TMMWaveOut::DoSetWaveFormat(const TWaveFormatEx* format) {
  // The device was opened for the old format, so it is closed before the new one takes effect.
  Close();
  TMMCustomSoundComponent::DoSetWaveFormat(format);
}

// Main thread (first buffers at Start) or the done-handler's thread.
void TMMWaveOut::BufferLoad(PWaveHdr header, bool& moreBuffers) {
  DSPMeterSection meter;
  // The length first tells the chain how much it may deliver; after the pull it is cut to what
  // arrived. If 3000 bytes come for an 8192-byte buffer, only 3000 are played.
  header->dwBufferLength = static_cast<uint32_t>(GetBufferSize());
  header->dwBytesRecorded = 0;
  header->LoopActive = looping_ ? -1 : 0;
  if (looping_) {
    header->LoopCount = loopCount_;
    header->LoopsLeft = loopsLeft_;
    header->LoopWrapped = 0;
  }
  TMMDSPComponent::BufferLoad(header, moreBuffers);
  header->dwBufferLength = std::min(header->dwBytesRecorded, WaveHdrCapacity(header));
  // The chain counts the loops down in the header, so the rest is carried over to the next buffer.
  if (looping_) loopsLeft_ = header->LoopsLeft;
}

int32_t TMMWaveOut::LoadBuffer(WaveHdr* header) {
  bool more = false;
  if (!header) {
    moreBuffers_ = false;
    return 0;
  }
  BufferLoad(header, more);
  const int32_t bytes = static_cast<int32_t>(header->dwBufferLength);
  // An empty buffer ends the supply even when the chain announced more, which keeps the fill loops
  // from spinning.
  moreBuffers_ = more && bytes > 0;
  return bytes;
}

void TMMWaveOut::WriteBuffer(WaveHdr* header) {
  if (onBufferFilled_) onBufferFilled_(this, header);
  // Tested after the event, so a stop made in the meantime keeps the buffer from the device.
  if (ended_.load()) return;
  // Done must be cleared before the write: DoneBuffer and StopEnd take a set flag to mean that the
  // device has let go of the buffer.
  std::atomic_ref<uint32_t>(header->dwFlags).fetch_and(~WHDR_DONE);
  std::atomic_ref<uint32_t>(header->dwFlags).fetch_or(WHDR_PREPARED);
  // Counted before the write, so a buffer the device returns at once never finds the count at 0.
  {
    std::lock_guard lock(mutex_);
    // inDeviceCount_ drops as soon as the device returns the buffer, unhandledCount_ only when its
    // done-handler has finished. StopEnd waits on the first, the end of the source is told by the
    // second.
    inDeviceCount_.fetch_add(1);
    ++unhandledCount_;
  }
  const int result = device_->Write(header);
  if (result != kWaveOutOk) {
    {
      // A refused buffer never comes back, so both counts are taken down here; otherwise StopEnd
      // would wait for it until its timeout.
      std::lock_guard lock(mutex_);
      inDeviceCount_.fetch_sub(1);
      --unhandledCount_;
    }
    CheckDevice("WaveOutWrite:", result);
  }
  header->dwBytesRecorded = header->dwBufferLength;
}

// Driver thread.
void TMMWaveOut::WaveOutNotify(WaveOutMessage message, WaveHdr*) {
  switch (message) {
    case WaveOutMessage::Opened:
      // Open and Close poll for these two states; each store replaces all state flags, including
      // play and pause.
      state_.store(wosOpened, std::memory_order_release);
      return;
    case WaveOutMessage::Closed:
      state_.store(wosClosed, std::memory_order_release);
      return;
    case WaveOutMessage::Done:
      break;
  }
  const int32_t left = inDeviceCount_.fetch_sub(1) - 1;
  // Buffers thrown back by a reset are counted but not refilled. The last one clears the flag,
  // which is what Reset waits for.
  if (resetting_.load()) {
    if (left <= 0) resetting_ = false;
    return;
  }
  if (ended_.load()) return;
  switch (callBackMode_) {
    case cmThread:
      // The entry carries no header: DoneBuffer finds the buffer through playIndex_, so only the
      // number of entries matters.
      worker_.Signal([this] { queue_.Push(nullptr); });
      break;
    case cmWindow:
      // A Reset in between drops the notifications queued before it.
      mainloop::Post(target_, [this, generation = doneGeneration_.load()] {
        if (ended_.load() || generation != doneGeneration_.load()) return;
        RunOrCloseAndShow([this] { DoneBuffer(); });
      });
      break;
    case cmCallback:
      try {
        DoneBuffer();
      } catch (...) {
        // The exception must not run into the driver's thread, and the close belongs to the main
        // thread, so it is posted.
        mainloop::Post(target_, [this] { Close(); });
        ShowApplicationError(std::current_exception());
      }
      break;
  }
}

// No buffer is at the device and the play position counts from zero again.
void TMMWaveOut::ClearPlayPosition() {
  posAccum_ = 0;
  lastDevicePos_ = 0;
  wraps_ = 0;
  wrapValue_ = 0;
  posBase_ = 0;
  inDeviceCount_ = 0;
  playIndex_ = 0;
  std::lock_guard lock(mutex_);
  unhandledCount_ = 0;
}

// The done-handler: push the played buffer downstream, refill it and write it again.
void TMMWaveOut::DoneBuffer() {
  {
    std::lock_guard lock(mutex_);
    // Stop sets ended_ under this same lock. A handler is therefore either counted before StopEnd
    // looks, and waited for, or it sees the end and leaves without touching the device.
    if (!(State() & wosPlay) || resetting_.load() || ended_.load()) return;
    ++inCallbackCount_;
  }
  auto finish = [this] {
    bool post = false;
    {
      std::lock_guard lock(mutex_);
      --inCallbackCount_;
      --unhandledCount_;
      // The end is the source's end: no buffer refilled any more and every one back and handed
      // on. A device that plays faster than the chain refills (a file) holds no buffer between
      // two done-handlers while their notifications still wait, so an empty device says nothing.
      const bool drained = !moreBuffers_.load() && unhandledCount_ <= 0;
      // With three buffers out, a refill raises the count to 4 and this exit brings it back to 3.
      // Once the source has ended, the handlers count 2, 1, 0, and the one reaching 0 ends
      // playback. Setting ended_ under the lock turns later handlers away.
      if (inCallbackCount_ == 0 && (stopPending_.load() || drained)) {
        ended_ = true;
        post = true;
      }
    }
    if (post) {
      const int result = device_->Pause();
      // Posted before the pause result is checked, because a failed pause throws and the stop
      // request would be lost.
      PostStopRequest();
      CheckDevice("WaveOutPause:", result);
    }
  };
  RunOrCleanUp(finish, [&] {
    WaveHdr* header = headers_[static_cast<size_t>(playIndex_)].get();
    {
      std::lock_guard lock(mutex_);
      bytesPlayed_ += header->dwBufferLength;
    }
    // Relies on buffers coming back in the order they were written. With four queued the index
    // runs 0, 1, 2, 3, 0; the test avoids a modulo by zero.
    playIndex_ = queuedCount_ > 0 ? (playIndex_ + 1) % queuedCount_ : 0;
    // Lets the stages downstream reach the buffer that is due after this one.
    header->NextHeader = headers_[static_cast<size_t>(playIndex_)].get();
    {
      DSPMeterSection meter;
      TMMDSPComponent::BufferReady(header);
    }
    const uint32_t p = DevicePosition();
    const uint32_t last = lastDevicePos_.load();
    // A position below the last one seen is taken as a wrap of the device's counter. The wrap size
    // is the last position with its low 20 bits filled: 0x07FFF123 gives 0x07FFFFFF, which
    // Position adds once per wrap.
    if (p < last) {
      wrapValue_ = (last & 0xFFF00000u) | 0x000FFFFFu;
      wraps_.fetch_add(1);
    }
    lastDevicePos_ = p;
    if (moreBuffers_.load() && !stopPending_.load()) {
      // The mark was set when this buffer was loaded but counts only now that it has been played:
      // the position base moves here, so Position starts again from the loop.
      if (looping_ && header->LoopWrapped) {
        {
          std::lock_guard lock(mutex_);
          posBase_ = p;
        }
        header->LoopWrapped = 0;
        Fire(onLooping_);
      }
      // Refilling a buffer the device still holds would garble the sound, so the done flag is
      // awaited first.
      while (!IsDone(header))
        std::this_thread::yield();
      const int32_t bytes = LoadBuffer(header);
      // The chain had announced more, so getting nothing is an error, unless a stop came in during
      // the pull.
      if (bytes <= 0 && !stopPending_.load()) Error("Error filling wave buffer");
      if (!stopPending_.load()) WriteBuffer(header);
    }
  });
  // On failure RunOrCleanUp has already run finish and rethrown, so the counts drop exactly once
  // per handler.
  finish();
}

void TMMWaveOut::PostStopRequest() {
  mainloop::Post(target_, [this] { RunOrCloseAndShow([this] { Stop(); }); });
}

// ---------------------------------------------------------------------------------------------
// Operations (main thread)

void TMMWaveOut::Open() {
  if (numDevs_ <= 0) Error(kNoDevice);
  if (deviceId_ == InvalidId) Error("Invalid DeviceID");
  if (!GetWaveFormat()) Error(PlatformCallError("WaveOutOpen:", "Invalid wave format"));
  if (State() & wosOpened) Close();
  // Close may have to wait for a done-handler and leave the output open; Open then returns without
  // an error, which is why Start looks at the state again.
  if ((State() & wosOpened) || closing_.load()) return;
  // The device may be half open: Close must see it as opened to release it.
  const auto closeHalfOpen = [this] {
    state_ = wosOpened;
    Close();
    state_ = wosClosed;
  };
  RunOrCleanUp(closeHalfOpen, [&] {
    closing_ = false;
    resetting_ = false;
    ended_ = false;
    // Tested before the chain opens, so an unsupported format costs no setup upstream.
    if (!QueryFormat(deviceId_, GetWaveFormat())) {
      Error(PlatformCallError("WaveOutOpen:", "The actual device can''t play this format"));
    }
    device_.reset();
    closePending_ = false;
    TMMCustomSoundComponent::ChainOpen();
    // The worker has to run before the device can send its first notification.
    if (callBackMode_ == cmThread) StartWorker();
    std::unique_ptr<WaveOutDevice> device;
    const int result = driver_->Open(deviceId_, *GetWaveFormat(), this, device);
    // Stored before the result is checked, so that the cleanup can close whatever the driver
    // handed over.
    device_ = std::move(device);
    CheckDevice("WaveOutOpen:", result);
    // What follows the output (the connector feeding the displays) takes each played buffer as
    // the moment it is heard; with nothing there, played buffers may come back in batches.
    device_->SetPromptDone(Output() != nullptr);
    bool opened = false;
    // The opened state arrives through WaveOutNotify, possibly later than the driver's Open
    // returns.
    for (int i = 0; i < kDeviceWaitSteps && !opened; ++i) {
      opened = (State() & wosOpened) != 0;
      if (!opened) SleepMs(10);
    }
    if (!opened) Error(PlatformCallError("WaveOutOpen:", "Unable to open device"));
    Fire(onOpen_);
  });
}

void TMMWaveOut::Start() {
  if (!(State() & wosOpened)) Open();
  if (!(State() & wosOpened) || (State() & wosPlay)) return;
  // Close must see the half-started chain as playing so that it stops it too. A buffer written
  // before the failure may be in its done-handler: the close then waits for that handler's stop
  // request, which finds the output playing and finishes it.
  const auto closeHalfStarted = [this] {
    state_.fetch_or(wosPlay);
    Close();
    // While a close is pending the state must keep its play flag, or the posted Stop would return
    // at once.
    if (!closePending_) state_ = wosClosed;
  };
  RunOrCleanUp(closeHalfStarted, [&] {
    {
      std::lock_guard lock(mutex_);
      bytesPlayed_ = 0;
      inCallbackCount_ = 0;
    }
    ClearPlayPosition();
    loopsLeft_ = loopCount_;
    stopPending_ = false;
    resetting_ = false;
    ended_ = false;

    // Held still while the buffers are written, so that playing starts with the whole queue behind
    // it.
    CheckDevice("WaveOutPause:", device_->Pause());
    TMMCustomSoundComponent::ChainStart();

    moreBuffers_ = true;
    headers_.resize(static_cast<size_t>(numBuffers_));
    int32_t written = 0;
    // A short source fills fewer buffers: if the third load reports the end, three are written,
    // queuedCount_ is 3 and the remaining slots stay null.
    for (int32_t i = 0; i < numBuffers_ && moreBuffers_.load(); ++i) {
      WaveHdrPtr& slot = headers_[static_cast<size_t>(i)];
      if (!slot) {
        try {
          slot = AllocWaveHdr(static_cast<uint32_t>(GetBufferSize()));
        } catch (const std::bad_alloc&) {
          Error("Unable to allocate memory for wave header");
        }
      }
      device_->PrepareHeader(slot.get());
      if (LoadBuffer(slot.get()) < 1) break;
      WriteBuffer(slot.get());
      ++written;
    }
    queuedCount_ = written;
    // Raised after queuedCount_, which DoneBuffer needs for its modulo, and before the device
    // runs, since DoneBuffer ignores buffers returned while the flag is clear.
    state_.fetch_or(wosPlay);

    if (queuedCount_ == 0) {
      TMMCustomSoundComponent::ChainStop();
      Error(PlatformCallError("WaveOutStart:", "Unable to start device"));
    }
    // A Pause made before Start is kept: the buffers are queued, and Restart sets them going.
    if (!(State() & wosPause)) CheckDevice("WaveOutRestart:", device_->Restart());
    DSPMeterStart();
    Fire(onStart_);
  });
}

void TMMWaveOut::Pause() {
  if (!(State() & wosOpened)) Open();
  if (!(State() & wosOpened) || (State() & wosPause)) return;
  RunOrClose([&] {
    if (State() & wosPlay) {
      CheckDevice("WaveOutPause:", device_->Pause());
      state_.fetch_or(wosPause);
      if (HasSoundInput()) {
        // The device reset below drops its own position, so the point reached is saved here for
        // Position to add.
        posAccum_ = posAccum_.load() + DevicePosition();
        resetting_ = true;
        CheckDevice("WaveOutReset:", device_->Reset());
        std::lock_guard lock(mutex_);
        playIndex_ = 0;
        inDeviceCount_ = 0;
        unhandledCount_ = 0;
      }
    }
    // Also set when nothing plays yet, so that a later Start comes up paused.
    state_.fetch_or(wosPause);
    TMMCustomSoundComponent::ChainPause();
    Fire(onPause_);
  });
}

void TMMWaveOut::Restart() {
  if (!(State() & wosPlay) || !(State() & wosPause)) return;
  RunOrClose([&] {
    // From here on returned buffers are handled and refilled again.
    resetting_ = false;
    CheckDevice("WaveOutRestart:", device_->Restart());
    state_.fetch_and(~static_cast<uint32_t>(wosPause));
    TMMCustomSoundComponent::ChainRestart();
    Fire(onRestart_);
  });
}

void TMMWaveOut::Reset() {
  if (!(State() & (wosPlay | wosPause)) || resetting_.load()) return;
  RunOrClose([&] {
    // Raised before anything else so that buffers returned from now on are not refilled with sound
    // from before the reset.
    resetting_ = true;
    CheckDevice("WaveOutPause:", device_->Pause());
    // Drop the done notifications not handled yet.
    if (callBackMode_ == cmThread && worker_.Running()) {
      // The worker empties its own queue under its lock; the wait is bounded in case a handler
      // keeps it busy.
      worker_.Signal([this] { flush_ = true; });
      worker_.WaitUntil([this] { return !flush_; }, std::chrono::milliseconds(TMMWorker::kWaitMs));
    } else if (callBackMode_ == cmWindow) {
      doneGeneration_.fetch_add(1);
    }
    CheckDevice("WaveOutReset:", device_->Reset());
    // The last returned buffer clears the flag; after about 1 s the reset goes on regardless.
    for (int i = 0; i < kResetWaitSteps && resetting_.load(); ++i)
      SleepMs(10);
    CheckDevice("WaveOutRestart:", device_->Restart());
    CheckDevice("WaveOutPause:", device_->Pause());
    // Comes after the old buffers are back and before the refill, whose writes count up from zero
    // and start at buffer 0.
    ClearPlayPosition();
    resetting_ = false;
    TMMCustomSoundComponent::ChainReset();
    moreBuffers_ = true;
    int32_t written = 0;
    for (int32_t i = 0; i < numBuffers_ && moreBuffers_.load(); ++i) {
      WaveHdr* h = headers_[static_cast<size_t>(i)].get();
      // Slots that Start never needed are null and end the refill, as does a source with nothing
      // left.
      if (!h || LoadBuffer(h) <= 0) break;
      WriteBuffer(h);
      ++written;
    }
    queuedCount_ = written;
    if (!(State() & wosPause)) CheckDevice("WaveOutRestart:", device_->Restart());
    if (written == 0) Stop();
  });
}

void TMMWaveOut::Stop() {
  if (!(State() & (wosPlay | wosPause))) return;
  RunOrClose([&] {
    {
      std::lock_guard lock(mutex_);
      // Both flags change under the lock DoneBuffer enters with, so no new handler can slip in
      // after StopEnd has checked the count.
      ended_ = true;
      resetting_ = true;
    }
    // A device that can no longer tell its position (its server is gone) must not keep the
    // chain from stopping: the position then ends where it was last seen.
    stopPosition_ = Position(false);
    wraps_ = 0;
    wrapValue_ = 0;
    const int result = device_ ? device_->Reset() : kWaveOutOk;
    // Only positive codes are raised; a negative one does not keep the stop from finishing.
    if (result > 0) CheckDevice("WaveOutReset:", result);
    StopEnd();
  });
}

void TMMWaveOut::StopEnd() {
  {
    std::lock_guard lock(mutex_);
    // A handler is still using the chain and the buffers. The play flag stays set, so the Stop
    // posted by that handler's finish gets past its first test and ends up here again.
    if (inCallbackCount_ > 0) {
      stopPending_ = true;
      return;
    }
  }
  state_.fetch_and(~static_cast<uint32_t>(wosPlay | wosPause));
  DSPMeterStop();
  for (int i = 0; i < kDeviceWaitSteps && inDeviceCount_.load() > 0; ++i)
    SleepMs(10);
  // The chain stops only after the device has returned its buffers or the wait has run out.
  TMMCustomSoundComponent::ChainStop();
  for (int32_t i = 0; i < queuedCount_; ++i) {
    WaveHdr* h = headers_[static_cast<size_t>(i)].get();
    if (!h) continue;
    for (int poll = 0; poll < kDonePolls && !IsDone(h); ++poll)
      std::this_thread::yield();
    // Marked done even if the polling gave up, so the header is not unprepared as one still
    // queued.
    std::atomic_ref<uint32_t>(h->dwFlags).fetch_or(WHDR_DONE);
    if (device_) device_->UnprepareHeader(h);
  }
  FreeHeaders();
  queuedCount_ = 0;
  inDeviceCount_ = 0;
  playIndex_ = 0;
  {
    std::lock_guard lock(mutex_);
    unhandledCount_ = 0;
  }
  stopPending_ = false;
  if (!Destroying()) Fire(onStop_);
  // Completes a Close that had to wait for the handler.
  if (closePending_) Close();
}

void TMMWaveOut::Close() {
  // closing_ blocks re-entry, except for the second call of a pending close: that one returned
  // with closing_ still set, and closePending_ lets StopEnd's call through.
  if (!(State() & wosOpened) || (closing_.load() && !closePending_)) return;
  try {
    closing_ = true;
    if (State() & (wosPlay | wosPause)) Stop();
    if (stopPending_.load()) {
      closePending_ = true;
      return;
    }
    closePending_ = false;
    bool timedOut = false;
    if (device_) {
      const int result = device_->Close();
      if (result != kWaveOutOk) {
        // The device stays; a later Close tries again.
        closing_ = false;
        CheckDevice("WaveOutClose:", result);
      }
      bool closed = false;
      for (int i = 0; i < kDeviceWaitSteps && !closed; ++i) {
        closed = (State() & wosClosed) != 0;
        if (!closed) SleepMs(10);
      }
      timedOut = !closed;
      stopPosition_ = 0;
      wraps_ = 0;
      wrapValue_ = 0;
    } else {
      state_ = wosClosed;
    }
    TMMCustomSoundComponent::ChainClose();
    // The worker's done-handler uses device_, so it has to be stopped before the device is
    // released.
    if (callBackMode_ == cmThread || worker_.Running()) StopWorker();
    device_.reset();
    closing_ = false;
    if (!Destroying()) Fire(onClose_);
    if (timedOut) Error(PlatformCallError("WaveOutClose:", "Unable to close device"));
  } catch (...) {
    // Nothing leaves Close as an exception, so callers that close as a cleanup still pass on the
    // error that brought them there.
    closing_ = false;
  }
}

// ---------------------------------------------------------------------------------------------
// Position

uint32_t TMMWaveOut::DevicePosition(bool raise) {
  if (!(State() & wosOpened) || !device_) return 0;
  WaveOutTimeUnit unit = WaveOutTimeUnit::Samples;
  uint32_t value = 0;
  const int result = device_->GetPosition(unit, value);
  // Without raise the position last seen by DoneBuffer stands in, which lets Stop finish on a lost
  // device.
  if (result != kWaveOutOk && !raise) return lastDevicePos_.load();
  CheckDevice("WaveOutGetPosition:", result);
  // Samples are asked for, but the driver may change the unit and answer in bytes.
  if (unit == WaveOutTimeUnit::Bytes) {
    value = static_cast<uint32_t>(BytesToSamples(*GetWaveFormat(), static_cast<int32_t>(value)));
  }
  return value;
}

int32_t TMMWaveOut::Position(bool raise) {
  const TWaveFormatEx* fmt = GetWaveFormat();
  if (!(State() & wosOpened) || !fmt || closing_.load()) return 0;
  // Computed in double because wraps can exceed 32 bits. One wrap of 0x07FFFFFF and a device
  // position of 1000, with nothing accumulated and base 0, give 134218727 samples.
  const double x = static_cast<double>(wraps_.load()) * wrapValue_.load() +
                   (static_cast<double>(posAccum_.load()) + DevicePosition(raise)) -
                   posBase_.load();
  const auto samples = static_cast<int32_t>(static_cast<int64_t>(x));
  switch (timeFormat_) {
    case tfMillisecond:
      return static_cast<int32_t>(SamplesToMs(*fmt, samples));
    case tfByte:
      return static_cast<int32_t>(SamplesToBytes(*fmt, samples));
    case tfSample:
      return samples;
  }
  return samples;
}

// ---------------------------------------------------------------------------------------------
// Worker

// Worker thread, the worker's lock held: one done notification, or the flush of all of them.
void TMMWaveOut::TakeDoneMessage(std::unique_lock<std::mutex>& lock) {
  if (flush_) {
    while (!queue_.Empty())
      queue_.Pop();
    flush_ = false;
    return;
  }
  queue_.Pop();
  // The lock is released while the buffer is handled, so the driver can queue further
  // notifications during a slow refill. The entry is popped before that, and the caller gets the
  // lock back held.
  lock.unlock();
  if (!ended_.load()) DoneBuffer();
  lock.lock();
}

void TMMWaveOut::StartWorker() {
  // Leftovers of an earlier run are dropped before the thread starts; they would be taken for
  // buffers of the new one.
  worker_.Signal([this] {
    flush_ = false;
    while (!queue_.Empty())
      queue_.Pop();
  });
  if (!worker_.Start()) Error(ThreadFailureText("WaveOut:"));
}

void TMMWaveOut::StopWorker() {
  worker_.Stop();
}

void TMMWaveOut::WorkerFailed(std::exception_ptr error) {
  // The main thread owns the device and the chain: the teardown (Stop, which fires OnStop, and
  // Close) runs there, never beside a public operation.
  mainloop::Post(target_, [this, error] {
    // The main thread may have closed the output before this call came round.
    if (State() & wosOpened) Close();
    ShowApplicationError(error);
  });
}

// Freeing a buffer the device still reads would be fatal, so StopEnd unprepares each header before
// calling this.
void TMMWaveOut::FreeHeaders() {
  for (auto& h : headers_)
    h.reset();
  headers_.clear();
}
