// The PulseAudio wave-out driver: devices are the server's sinks (−1 the default sink).
//
// The driver keeps one connection to the server (a threaded main loop with its context), made
// when it first lists the sinks and made again when the server has dropped it; the devices it
// opens play their streams on that same connection, so listing the sinks and playing cost one
// connection, not one each. The loop's thread is the driver thread and delivers every
// notification. A written buffer is remembered with the stream offset at which it
// ends and copied into the stream; the loop hands back (Done, in write order) each buffer whose
// end the server has played. Written buffers reach the stream in batches and played ones go back
// in batches: the loop wakes when a batch of played buffers is due or when the server's store runs
// low, and not at all while nothing is queued or the stream is corked. The position runs on with
// the local clock from the server's last timing answer, never past what the stream holds; a
// wake-up asks for a fresh answer (one round trip, not a poll) when that one is 4 seconds old. Pause
// and Restart cork and uncork the stream; Reset flushes it and hands every queued buffer back.
//
// The stream is opened corked, with no prebuffering (the wave output decides when to play by
// uncorking), so an underrun just waits for the next buffer.
//
// Threads: the main loop's lock (pa_threaded_mainloop_lock) guards the stream and the queue;
// callers take it around each call, the loop holds it while it runs callbacks. The client's
// WaveOutNotify runs inside those callbacks and must not wait for another thread. The two calls a
// playing client makes for every buffer, Write and GetPosition, do without that lock as long as
// the loop's next wake-up is early enough to take the written buffer: they would otherwise wait
// for the loop while it hands a batch of played buffers back (libpulse's lock spins while it
// waits). A written buffer goes to an inbox that the loop empties whenever it wakes, and the
// position is reckoned from a copy of the stream's clock, each under a plain mutex of its own
// that either side holds only for a few instructions.
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/event.h"
#include "platform/header_fifo.h"
#include "platform/wave_out_device.h"

namespace {

// Added to the predicted end of a buffer, so that one wake-up usually finds it played.
constexpr pa_usec_t kDoneSlackUsec = 500;
// Unless the client wants each buffer back promptly, played buffers go back together, up to this
// much audio at a time, so the loop and the client's threads wake every second or two rather than
// once per buffer; never more than half of what is still queued, so a short queue is not starved
// (with zubctl's queue of under 4 seconds a batch is a little less than 2 seconds).
constexpr pa_usec_t kDoneBatchUsec = 2000 * PA_USEC_PER_MSEC;
// Written buffers reach the server in batches too, each while it still holds at least this much
// to play (the wave output keeps far more queued).
constexpr pa_usec_t kSendAheadUsec = 300 * PA_USEC_PER_MSEC;
// A wake-up asks the server for the stream's timing (and waits for the answer) only when the last
// answer is older than this; otherwise the local clock run on from it says what has been played.
// Each answer wakes the loop once more; the two clocks drift apart by far less than a
// millisecond in this time.
constexpr pa_usec_t kTimingRefreshUsec = 4000 * PA_USEC_PER_MSEC;

// ThreadSanitizer cannot see the loop's lock: libpulse, which takes and gives it, is not
// instrumented. Every place where our code comes to hold it (Lock, the end of a wait, a callback
// of the loop's thread) and stops holding it says so, so that what it guards is checked as
// guarded instead of reported as raced.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
void LockHeld(pa_threaded_mainloop* loop) {
  __tsan_acquire(loop);
}
void LockLeft(pa_threaded_mainloop* loop) {
  __tsan_release(loop);
}
#else
void LockHeld(pa_threaded_mainloop*) {}
void LockLeft(pa_threaded_mainloop*) {}
#endif

// Lock held: gives it up until the loop signals, then holds it again.
void WaitLocked(pa_threaded_mainloop* loop) {
  LockLeft(loop);
  pa_threaded_mainloop_wait(loop);
  LockHeld(loop);
}

// The span of a callback on the loop's thread, which libpulse runs with the lock held.
struct InCallback {
  explicit InCallback(pa_threaded_mainloop* l) : loop(l) { LockHeld(loop); }
  ~InCallback() { LockLeft(loop); }
  InCallback(const InCallback&) = delete;
  InCallback& operator=(const InCallback&) = delete;
  pa_threaded_mainloop* loop;
};

int PulseResult(int paError) {
  return kWaveOutDriverError + (paError > 0 ? paError : PA_ERR_UNKNOWN);
}

// A threaded main loop with a connected context. Shared by the driver, which lists the sinks on
// it, and the devices it opened, which play their streams on it; it ends with its last user.
class PulseLoop {
 public:
  PulseLoop() = default;
  PulseLoop(const PulseLoop&) = delete;
  PulseLoop& operator=(const PulseLoop&) = delete;
  ~PulseLoop() { Shutdown(); }

  // Caller's thread. kWaveOutOk once the context is ready.
  int Connect() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return kWaveOutNoMem;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "zub");
    if (!context_) return kWaveOutNoMem;
    pa_context_set_state_callback(context_, &PulseLoop::OnContextState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return PulseResult(pa_context_errno(context_));
    }
    if (pa_threaded_mainloop_start(loop_) < 0) return kWaveOutError;
    Lock lock(loop_);
    for (;;) {
      const pa_context_state_t s = pa_context_get_state(context_);
      if (s == PA_CONTEXT_READY) return kWaveOutOk;
      if (!PA_CONTEXT_IS_GOOD(s)) return PulseResult(pa_context_errno(context_));
      WaitLocked(loop_);
    }
  }

  // Any thread but the loop's: whether the context is still connected.
  bool Connected() {
    if (!loop_ || !context_) return false;
    Lock lock(loop_);
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
  }

  // Caller's thread, not the loop's.
  void Shutdown() {
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (context_) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
    if (loop_) {
      pa_threaded_mainloop_free(loop_);
      loop_ = nullptr;
    }
  }

  // Waits (the loop's lock held) until `op` has finished.
  void WaitFor(pa_operation* op) {
    if (!op) return;
    pa_operation_set_state_callback(
        op, [](pa_operation*, void* self) { static_cast<PulseLoop*>(self)->Signal(); }, this);
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
      WaitLocked(loop_);
    pa_operation_unref(op);
  }

  struct Lock {
    explicit Lock(pa_threaded_mainloop* l) : loop(l) {
      pa_threaded_mainloop_lock(loop);
      LockHeld(loop);
    }
    ~Lock() {
      LockLeft(loop);
      pa_threaded_mainloop_unlock(loop);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    pa_threaded_mainloop* loop;
  };

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }
  void Signal() { pa_threaded_mainloop_signal(loop_, 0); }

 private:
  static void OnContextState(pa_context*, void* self) { static_cast<PulseLoop*>(self)->Signal(); }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

struct SinkInfo {
  std::string name;
  std::string description;
  uint32_t channels = 2;
};

class PulseDevice final : public WaveOutDevice {
 public:
  PulseDevice(std::shared_ptr<PulseLoop> loop, const TWaveFormatEx& format, WaveOutClient* client)
      : format_(format),
        client_(client),
        loop_(std::move(loop)),
        inbox_(kMaxQueuedHeaders),
        pending_(kMaxQueuedHeaders),
        returning_(kMaxQueuedHeaders),
        unsent_(kMaxQueuedHeaders) {}

  // The loop runs on for the driver and other devices: the stream goes, and the calls posted to
  // the loop for this device run before it does.
  ~PulseDevice() override {
    PulseLoop::Lock lock(loop_->loop());
    DropStream();
    while (postedCalls_ > 0)
      WaitLocked(loop_->loop());
  }

  // Caller's thread: opens a corked stream on `sink` (null: the default sink).
  int Open(const char* sink) {
    PulseLoop::Lock lock(loop_->loop());
    sampleSpec_.format = format_.wBitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    sampleSpec_.rate = format_.nSamplesPerSec;
    sampleSpec_.channels = static_cast<uint8_t>(format_.nChannels);
    stream_ = pa_stream_new(loop_->context(), "zub playback", &sampleSpec_, nullptr);
    if (!stream_) return PulseResult(pa_context_errno(loop_->context()));
    pa_stream_set_state_callback(stream_, &PulseDevice::OnStreamState, this);
    pa_stream_set_suspended_callback(stream_, &PulseDevice::OnSuspended, this);
    pa_stream_set_moved_callback(stream_, &PulseDevice::OnSuspended, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = 0;
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED);
    if (pa_stream_connect_playback(stream_, sink, &attr, flags, nullptr, nullptr) < 0) {
      return PulseResult(pa_context_errno(loop_->context()));
    }
    for (;;) {
      const pa_stream_state_t s = pa_stream_get_state(stream_);
      if (s == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(s)) return PulseResult(pa_context_errno(loop_->context()));
      WaitLocked(loop_->loop());
    }
    timer_ = pa_context_rttime_new(loop_->context(), PA_USEC_INVALID, &PulseDevice::OnTimer, this);
    if (!timer_) return kWaveOutNoMem;
    return kWaveOutOk;
  }

  int Write(WaveHdr* header) override {
    if (!header) return kWaveOutInvalidHandle;
    bool watched = false;
    {
      std::lock_guard lock(inboxMutex_);
      if (const int failure = failure_.load()) return failure;
      if (dropped_) return kWaveOutInvalidHandle;
      if (queuedHeaders_ == kMaxQueuedHeaders) return kWaveOutNoMem;
      std::atomic_ref<uint32_t>(header->dwFlags).fetch_and(~WHDR_DONE);
      inbox_.Push(header);
      ++queuedHeaders_;
      watched = inboxWatched_;
    }
    // Otherwise the buffer may be the only one queued, or needed by the server before the loop
    // would wake: the loop's schedule is made again now.
    if (!watched) {
      PulseLoop::Lock lock(loop_->loop());
      ScheduleDone();
    }
    return kWaveOutOk;
  }

  void SetPromptDone(bool prompt) override {
    PulseLoop::Lock lock(loop_->loop());
    promptDone_ = prompt;
  }

  int Pause() override { return Cork(true); }
  int Restart() override { return Cork(false); }

  int Reset() override {
    PulseLoop::Lock lock(loop_->loop());
    if (!stream_) return kWaveOutInvalidHandle;
    ReturnPending();
    if (!failure_) {
      loop_->WaitFor(pa_stream_flush(stream_, &PulseDevice::OnSuccess, this));
      loop_->WaitFor(pa_stream_update_timing_info(stream_, &PulseDevice::OnSuccess, this));
      TakeTiming();
      std::lock_guard clock(clockMutex_);
      // After a flush the next byte written is played at the server's read index.
      if (haveTiming_ && timing_.read_index > 0) {
        writeOffset_ = static_cast<uint64_t>(timing_.read_index);
      }
      queuedOffset_ = writeOffset_;
      positionBaseBytes_ = writeOffset_;
      heardBytes_ = writeOffset_;
    }
    // Nothing is queued now: the next write, if the stream plays, makes the schedule.
    ScheduleDone();
    return kWaveOutOk;
  }

  int GetPosition(WaveOutTimeUnit& unit, uint32_t& value) override {
    if (const int failure = failure_.load()) return failure;
    if (dropped_.load()) return kWaveOutInvalidHandle;
    uint64_t bytes = 0;
    {
      std::lock_guard clock(clockMutex_);
      const uint64_t heard = HeardBytes();
      bytes = heard > positionBaseBytes_ ? heard - positionBaseBytes_ : 0;
    }
    unit = WaveOutTimeUnit::Samples;
    value = static_cast<uint32_t>(bytes / format_.nBlockAlign);
    return kWaveOutOk;
  }

  int Close() override {
    {
      PulseLoop::Lock lock(loop_->loop());
      if (closing_) return kWaveOutInvalidHandle;
      closing_ = true;
      {
        // No more writes: what the inbox holds now goes back with the rest.
        std::lock_guard inbox(inboxMutex_);
        dropped_ = true;
      }
      ReturnPending();
      DropStream();
      Post(&PulseDevice::OnClosed);
    }
    closedDelivered_.WaitFor(std::chrono::milliseconds(2000));
    return kWaveOutOk;
  }

 private:
  struct Pending {
    WaveHdr* header = nullptr;
    uint64_t endOffset = 0;  // stream offset (bytes) just after the buffer's last byte
  };

  int Cork(bool cork) {
    PulseLoop::Lock lock(loop_->loop());
    if (const int failure = failure_.load()) return failure;
    // A closed device plays nothing, so a pause holds (a done-handler may pause at the end of the
    // sound while a stop closes the device).
    if (!stream_) return cork ? kWaveOutOk : kWaveOutInvalidHandle;
    // What was queued while corked is on the server before the stream plays.
    if (!cork) {
      TakeInbox();
      SendUnsent();
    }
    pa_operation* op = pa_stream_cork(stream_, cork ? 1 : 0, nullptr, nullptr);
    if (!op) return PulseResult(pa_context_errno(loop_->context()));
    pa_operation_unref(op);
    {
      std::lock_guard clock(clockMutex_);
      corked_ = cork;
      // The last answer is from before the change: no running on with it until a fresh one.
      timingAt_ = 0;
    }
    RequestTiming(true);
    ScheduleDone();
    return kWaveOutOk;
  }

  // Loop lock held: asks the server for the stream's timing; TimingArrived takes the answer. One
  // request at a time: while one is unanswered its answer will do, unless `fresh` asks for one
  // from after a change (a cork), which cancels it. The request is kept so that DropStream can
  // cancel it: an answer must never reach a device whose stream has gone.
  void RequestTiming(bool fresh = false) {
    if (timingRequest_ && !fresh) return;
    CancelTimingRequest();
    if (!stream_ || failure_) return;
    timingRequest_ = pa_stream_update_timing_info(stream_, &PulseDevice::OnTimingInfo, this);
  }

  // Loop lock held: the timing request in flight, if any, will not call back.
  void CancelTimingRequest() {
    if (!timingRequest_) return;
    pa_operation_cancel(timingRequest_);
    pa_operation_unref(timingRequest_);
    timingRequest_ = nullptr;
  }

  // Loop lock held: the next wake-up, when the oldest queued buffers are due to have been played
  // (a batch, see kDoneBatchUsec); none while nothing is queued or the stream is corked (its
  // clock stands still).
  void ScheduleDone() {
    TakeInbox();
    if (!timer_) return;
    if (!stream_ || failure_ || corked_) {
      // While corked, writes wait for Restart, which takes them.
      SetWake(PA_USEC_INVALID, corked_);
      return;
    }
    const pa_sample_spec* sampleSpec = &sampleSpec_;
    const uint64_t played = PlayedBytes();
    const uint64_t margin = pa_usec_to_bytes(kSendAheadUsec, sampleSpec);
    if (!unsent_.Empty() && writeOffset_ < played + margin) SendUnsent();
    if (failure_ || pending_.Empty()) {
      SetWake(PA_USEC_INVALID, false);
      return;
    }
    const uint64_t limit =
        promptDone_ ? pending_.Front().endOffset
                    : std::min<uint64_t>(
                          pending_.Front().endOffset + pa_usec_to_bytes(kDoneBatchUsec, sampleSpec),
                          played + (queuedOffset_ - played) / 2);
    uint64_t end = pending_.Front().endOffset;
    for (size_t i = 1; i < pending_.Size() && pending_.At(i).endOffset <= limit; ++i)
      end = pending_.At(i).endOffset;
    pa_usec_t wait = end > played ? pa_bytes_to_usec(end - played, sampleSpec) : 0;
    // Buffers still waiting go out before the server's store falls below the margin.
    if (!unsent_.Empty()) {
      wait = std::min(wait, pa_bytes_to_usec(writeOffset_ - played - margin, sampleSpec));
    }
    const pa_usec_t now = pa_rtclock_now();
    pa_usec_t at = now + wait + kDoneSlackUsec;
    // A wake-up already set for no later stands (it schedules the next one itself): moving the
    // timer from the client's thread would wake the loop just to hear of it.
    if (wakeAt_ != PA_USEC_INVALID && wakeAt_ > now && wakeAt_ <= at) at = wakeAt_;
    // A buffer written from now on can wait in the inbox for that wake-up if the server still
    // holds more than the margin then.
    const uint64_t store = writeOffset_ - std::min(played, writeOffset_);
    const bool watched =
        store > margin && at <= now + pa_bytes_to_usec(store - margin, sampleSpec);
    SetWake(at, watched);
  }

  // Loop lock held: the loop's next wake-up at `at` (PA_USEC_INVALID: none); `watched` tells
  // writers whether it takes what they write in time (else they make the schedule again).
  void SetWake(pa_usec_t at, bool watched) {
    {
      std::lock_guard lock(inboxMutex_);
      inboxWatched_ = watched;
    }
    if (at == wakeAt_) return;
    wakeAt_ = at;
    pa_context_rttime_restart(loop_->context(), timer_, at);
  }

  // Loop lock held: the buffers written since the loop last looked join the queue, in order.
  void TakeInbox() {
    std::lock_guard lock(inboxMutex_);
    while (!inbox_.Empty()) {
      WaveHdr* header = inbox_.Pop();
      queuedOffset_ += header->dwBufferLength;
      // Neither can be full: together with the inbox they hold at most kMaxQueuedHeaders.
      pending_.Push({header, queuedOffset_});
      unsent_.Push(header);
    }
  }

  // Loop lock held: hands every buffer still waiting to the stream, in order. The buffers go
  // together, as many as one block of the server's memory holds, so the server hears of a batch
  // once rather than once per buffer.
  void SendUnsent() {
    while (!unsent_.Empty() && !failure_) {
      void* block = nullptr;
      size_t room = static_cast<size_t>(-1);
      if (pa_stream_begin_write(stream_, &block, &room) < 0 || !block) {
        Fail();
        return;
      }
      size_t used = 0;
      while (!unsent_.Empty() && used + unsent_.Front()->dwBufferLength <= room) {
        const WaveHdr* h = unsent_.Pop();
        std::memcpy(static_cast<char*>(block) + used, h->lpData, h->dwBufferLength);
        used += h->dwBufferLength;
      }
      if (used == 0) {
        pa_stream_cancel_write(stream_);
        // Only empty buffers were waiting.
        if (unsent_.Empty()) return;
        // A buffer larger than a block goes on its own (the stream splits it).
        const WaveHdr* h = unsent_.Pop();
        block = h->lpData;
        used = h->dwBufferLength;
      }
      if (pa_stream_write(stream_, block, used, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        Fail();
        return;
      }
      std::lock_guard clock(clockMutex_);
      writeOffset_ += used;
    }
  }

  // Loop lock held: the stream can take nothing more; every queued buffer goes back.
  void Fail() {
    failure_ = PulseResult(pa_context_errno(loop_->context()));
    ReturnPending();
  }

  // Loop thread, lock held: the server's answer to a timing request.
  void TimingArrived() {
    TakeTiming();
    DeliverDone();
  }

  // Loop lock held: keeps the stream's timing as the server's last answer gave it (none when the
  // answer failed). Only answers to our requests change it, so the hot paths read this copy
  // rather than ask the library each time.
  void TakeTiming() {
    const pa_timing_info* t = stream_ ? pa_stream_get_timing_info(stream_) : nullptr;
    std::lock_guard clock(clockMutex_);
    timingAt_ = pa_rtclock_now();
    haveTiming_ = t != nullptr;
    if (t) timing_ = *t;
  }

  // The loop's thread under its lock, any thread under clockMutex_.
  const pa_timing_info* Timing() const { return haveTiming_ ? &timing_ : nullptr; }

  // Any thread. Bytes the server has played (heard, past the sink's own latency) on this
  // stream: its last answer, run on with the local clock while the server said it was playing,
  // never past what was written and never back. Right after a start the answer's read position
  // is still inside the sink's latency: nothing is heard until the clock has run through that.
  uint64_t PlayedBytes() {
    std::lock_guard clock(clockMutex_);
    return HeardBytes();
  }

  // clockMutex_ held: PlayedBytes.
  uint64_t HeardBytes() {
    const pa_timing_info* t = Timing();
    if (!t) return heardBytes_;
    const pa_sample_spec* sampleSpec = &sampleSpec_;
    auto usec = static_cast<int64_t>(
        t->read_index > 0 ? pa_bytes_to_usec(static_cast<uint64_t>(t->read_index), sampleSpec) : 0);
    if (!corked_ && !suspended_) {
      usec += static_cast<int64_t>(t->transport_usec) - static_cast<int64_t>(t->sink_usec);
      if (timingAt_ != 0 && t->playing) usec += static_cast<int64_t>(pa_rtclock_now() - timingAt_);
    }
    const uint64_t bytes =
        usec > 0 ? pa_usec_to_bytes(static_cast<pa_usec_t>(usec), sampleSpec) : 0;
    heardBytes_ = std::max(heardBytes_, std::min(bytes, writeOffset_));
    return heardBytes_;
  }

  // Loop lock held: every queued buffer goes back (on the loop's thread).
  void ReturnPending() {
    TakeInbox();
    while (!unsent_.Empty())
      unsent_.Pop();
    while (!pending_.Empty())
      returning_.Push(pending_.Pop());
    if (!returning_.Empty()) Post(&PulseDevice::OnDeliver);
  }

  // Loop thread, lock held.
  void DeliverDone() {
    TakeInbox();
    uint64_t played = 0;
    if (stream_) {
      played = PlayedBytes();
      while (!pending_.Empty() && pending_.Front().endOffset <= played)
        returning_.Push(pending_.Pop());
    }
    if (!returning_.Empty()) {
      {
        std::lock_guard lock(inboxMutex_);
        queuedHeaders_ -= returning_.Size();
      }
      while (!returning_.Empty())
        Done(returning_.Pop().header);
    }
    if (!stream_) return;
    // Buffers waiting go out now if the server's store would fall below the margin before the
    // next batch is due, so that sending rides on this wake-up instead of needing its own.
    if (!promptDone_ && !unsent_.Empty() &&
        writeOffset_ < played + pa_usec_to_bytes(kSendAheadUsec + kDoneBatchUsec, &sampleSpec_)) {
      SendUnsent();
    }
    ScheduleDone();
  }

  void Done(WaveHdr* header) {
    std::atomic_ref<uint32_t>(header->dwFlags).fetch_or(WHDR_DONE);
    client_->WaveOutNotify(WaveOutMessage::Done, header);
  }

  // Loop lock held: `call` runs on the loop's thread; the destructor waits for it.
  void Post(void (*call)(pa_mainloop_api*, void*)) {
    ++postedCalls_;
    pa_mainloop_api_once(pa_threaded_mainloop_get_api(loop_->loop()), call, this);
  }

  // Loop thread, lock held: the end of a posted call.
  void PostedCallDone() {
    --postedCalls_;
    loop_->Signal();
  }

  // Loop lock held: after this no callback of the library reaches this device (the stream's are
  // cleared, its timer freed, its timing request cancelled); only the calls it posted still run.
  void DropStream() {
    CancelTimingRequest();
    if (timer_) {
      pa_threaded_mainloop_get_api(loop_->loop())->time_free(timer_);
      timer_ = nullptr;
      wakeAt_ = PA_USEC_INVALID;
    }
    if (stream_) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_suspended_callback(stream_, nullptr, nullptr);
      pa_stream_set_moved_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
  }

  static void OnStreamState(pa_stream* s, void* data) {
    auto* self = static_cast<PulseDevice*>(data);
    const InCallback held(self->loop_->loop());
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_READY) {
      self->SetSuspended(pa_stream_is_suspended(s) == 1);
      self->client_->WaveOutNotify(WaveOutMessage::Opened, nullptr);
    } else if (!PA_STREAM_IS_GOOD(state) && !self->failure_) {
      // The server went away or dropped the stream: nothing queued will ever play, so hand the
      // buffers back; the next call reports the failure.
      self->failure_ = PulseResult(pa_context_errno(pa_stream_get_context(s)));
      self->ReturnPending();
    }
    self->loop_->Signal();
  }

  // The sink was suspended or resumed, or the stream moved to another sink.
  static void OnSuspended(pa_stream* s, void* data) {
    auto* self = static_cast<PulseDevice*>(data);
    const InCallback held(self->loop_->loop());
    self->SetSuspended(pa_stream_is_suspended(s) == 1);
  }

  // Loop lock held.
  void SetSuspended(bool suspended) {
    std::lock_guard clock(clockMutex_);
    suspended_ = suspended;
  }

  static void OnTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
    auto* self = static_cast<PulseDevice*>(data);
    const InCallback held(self->loop_->loop());
    self->wakeAt_ = PA_USEC_INVALID;
    if (!self->stream_ || self->failure_) return;
    // With a recent answer from a playing stream the local clock tells what has been played; an
    // old one, none since the last cork, or one from before the sound began is refreshed first,
    // and the answer delivers.
    const pa_timing_info* t = self->Timing();
    if (self->timingAt_ == 0 || !t || !t->playing ||
        pa_rtclock_now() - self->timingAt_ > kTimingRefreshUsec) {
      self->RequestTiming();
    } else {
      self->DeliverDone();
    }
  }

  static void OnTimingInfo(pa_stream*, int, void* data) {
    auto* self = static_cast<PulseDevice*>(data);
    const InCallback held(self->loop_->loop());
    // Only the request in flight answers (an earlier one was cancelled, and DropStream cancels
    // this one): the stream is still there.
    if (self->timingRequest_) {
      pa_operation_unref(self->timingRequest_);
      self->timingRequest_ = nullptr;
    }
    if (self->stream_) self->TimingArrived();
  }

  static void OnDeliver(pa_mainloop_api*, void* data) {
    auto* self = static_cast<PulseDevice*>(data);
    const InCallback held(self->loop_->loop());
    self->DeliverDone();
    self->PostedCallDone();
  }

  static void OnClosed(pa_mainloop_api*, void* data) {
    auto* self = static_cast<PulseDevice*>(data);
    const InCallback held(self->loop_->loop());
    self->DeliverDone();
    self->client_->WaveOutNotify(WaveOutMessage::Closed, nullptr);
    self->closedDelivered_.Set();
    self->PostedCallDone();
  }

  static void OnSuccess(pa_stream*, int, void* data) {
    auto* self = static_cast<PulseDevice*>(data);
    const InCallback held(self->loop_->loop());
    self->loop_->Signal();
  }

  const TWaveFormatEx format_;
  WaveOutClient* const client_;
  const std::shared_ptr<PulseLoop> loop_;
  int postedCalls_ = 0;  // loop lock: calls posted to the loop that have not run yet
  pa_stream* stream_ = nullptr;
  pa_time_event* timer_ = nullptr;
  pa_operation* timingRequest_ = nullptr;  // loop lock: the timing request in flight

  // The client's side (see Write): inboxMutex_ guards the inbox, the count and the flag.
  std::mutex inboxMutex_;
  HeaderFifo<WaveHdr*> inbox_;  // written, not yet taken by the loop
  size_t queuedHeaders_ = 0;    // in the inbox or queued by the loop: never above the fifos' size
  bool inboxWatched_ = false;   // the loop's next wake-up takes a written buffer in time
  std::atomic<bool> dropped_{false};  // closed: no more writes (set under inboxMutex_)
  std::atomic<int> failure_{kWaveOutOk};

  HeaderFifo<Pending> pending_;
  HeaderFifo<Pending> returning_;
  HeaderFifo<WaveHdr*> unsent_;  // written by the client, not yet handed to the stream
  uint64_t queuedOffset_ = 0;    // writeOffset_ plus the buffers still waiting
  bool promptDone_ = true;  // each buffer back once played, not in batches (kDoneBatchUsec)
  pa_sample_spec sampleSpec_{};

  // The stream's clock, which PlayedBytes reads on any thread: the loop's thread writes it with
  // clockMutex_ held (and reads it under its own lock); heardBytes_ only under clockMutex_.
  std::mutex clockMutex_;
  uint64_t writeOffset_ = 0;  // the stream's end: bytes handed to it
  uint64_t positionBaseBytes_ = 0;
  uint64_t heardBytes_ = 0;  // PlayedBytes' last answer (it never goes back)
  bool corked_ = true;       // opened corked
  bool suspended_ = false;   // the stream's sink is suspended
  pa_timing_info timing_{};  // the server's last timing answer (see TakeTiming)
  bool haveTiming_ = false;
  pa_usec_t timingAt_ = 0;  // local time of the server's last timing answer (0: none yet)

  pa_usec_t wakeAt_ = PA_USEC_INVALID;  // when the timer is set to fire
  bool closing_ = false;
  Event closedDelivered_{Event::Kind::ManualReset};
};

class PulseDriver final : public WaveOutDriver {
 public:
  int NumDevs() override {
    std::lock_guard lock(mutex_);
    Refresh();
    return static_cast<int>(sinks_.size());
  }

  int GetDevCaps(int deviceId, WaveOutCaps& caps) override {
    std::lock_guard lock(mutex_);
    if (sinks_.empty()) Refresh();
    if (deviceId < kWaveMapper || deviceId >= static_cast<int>(sinks_.size())) {
      return kWaveOutBadDeviceId;
    }
    const SinkInfo& s =
        deviceId == kWaveMapper ? defaultSink_ : sinks_[static_cast<size_t>(deviceId)];
    caps.productName = s.description.empty() ? s.name : s.description;
    caps.driverVersion = PA_API_VERSION;
    caps.formats = 0x0fff;  // the server converts any rate, channel count and width
    caps.channels = static_cast<uint16_t>(s.channels);
    return kWaveOutOk;
  }

  int QueryFormat(int deviceId, const TWaveFormatEx& format) override {
    {
      std::lock_guard lock(mutex_);
      if (sinks_.empty()) Refresh();
      if (deviceId < kWaveMapper || deviceId >= static_cast<int>(sinks_.size())) {
        return kWaveOutBadDeviceId;
      }
    }
    if (format.wFormatTag != WAVE_FORMAT_PCM) return kWaveOutBadFormat;
    if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) return kWaveOutBadFormat;
    if (format.nChannels < 1 || format.nChannels > PA_CHANNELS_MAX) return kWaveOutBadFormat;
    if (format.nSamplesPerSec < 1 || format.nSamplesPerSec > PA_RATE_MAX) return kWaveOutBadFormat;
    if (format.nBlockAlign != format.nChannels * format.wBitsPerSample / 8)
      return kWaveOutBadFormat;
    return kWaveOutOk;
  }

  int Open(int deviceId, const TWaveFormatEx& format, WaveOutClient* client,
           std::unique_ptr<WaveOutDevice>& device) override {
    if (const int r = QueryFormat(deviceId, format)) return r;
    if (!client) return kWaveOutInvalidHandle;
    std::string sink;
    std::shared_ptr<PulseLoop> connection;
    {
      std::lock_guard lock(mutex_);
      if (deviceId >= 0) sink = sinks_[static_cast<size_t>(deviceId)].name;
      if (const int r = Connection(connection)) return r;
    }
    auto d = std::make_unique<PulseDevice>(std::move(connection), format, client);
    if (const int r = d->Open(sink.empty() ? nullptr : sink.c_str())) return r;
    device = std::move(d);
    return kWaveOutOk;
  }

  bool ErrorText(int result, std::string& text) override {
    if (result > kWaveOutDriverError) {
      text = pa_strerror(result - kWaveOutDriverError);
      return true;
    }
    return CommonWaveOutErrorText(result, text);
  }

 private:
  // mutex_ held: the connection, made afresh when there is none or the server dropped it.
  int Connection(std::shared_ptr<PulseLoop>& connection) {
    if (!connection_ || !connection_->Connected()) {
      connection_.reset();
      auto loop = std::make_shared<PulseLoop>();
      if (const int r = loop->Connect()) return r;
      connection_ = std::move(loop);
    }
    connection = connection_;
    return kWaveOutOk;
  }

  // mutex_ held: asks the server for its sinks (none when no server answers). A connection that
  // the server dropped before the loop noticed answers nothing: a new one is tried once.
  void Refresh() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      sinks_.clear();
      defaultSink_ = {};
      std::shared_ptr<PulseLoop> connection;
      if (Connection(connection)) return;
      ListSinks(*connection);
      if (connection->Connected()) return;
      connection_.reset();
    }
  }

  // mutex_ held.
  void ListSinks(PulseLoop& loop) {
    PulseLoop::Lock lock(loop.loop());
    loop.WaitFor(pa_context_get_sink_info_list(loop.context(), &PulseDriver::OnSink, this));
    std::string defaultName;
    loop.WaitFor(pa_context_get_server_info(
        loop.context(),
        [](pa_context*, const pa_server_info* info, void* data) {
          if (info && info->default_sink_name) {
            *static_cast<std::string*>(data) = info->default_sink_name;
          }
        },
        &defaultName));
    for (const SinkInfo& s : sinks_) {
      if (s.name == defaultName) defaultSink_ = s;
    }
    if (defaultSink_.name.empty() && !sinks_.empty()) defaultSink_ = sinks_.front();
  }

  static void OnSink(pa_context* c, const pa_sink_info* info, int eol, void* data) {
    auto* self = static_cast<PulseDriver*>(data);
    if (eol == 0 && info) {
      self->sinks_.push_back({info->name ? info->name : "",
                              info->description ? info->description : "",
                              info->channel_map.channels});
    }
    (void)c;
  }

  std::mutex mutex_;
  std::shared_ptr<PulseLoop> connection_;
  std::vector<SinkInfo> sinks_;
  SinkInfo defaultSink_;
};

}  // namespace

std::shared_ptr<WaveOutDriver> MakePulseWaveOutDriver() {
  return std::make_shared<PulseDriver>();
}
