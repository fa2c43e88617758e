#include "audio/ring_buffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "audio/dsp_meter_hooks.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/dispatcher.h"
#include "platform/system.h"

namespace {

constexpr int32_t kWorkerWaitMs = 5000;
constexpr char kPropertyWhileOpen[] = "Change to property while device was open";

void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// The ring buffer's worker: runs fill cycles (qmRead) or flush cycles (qmWrite) on request.
class TMMQueueThread final : public TMMDSPThread {
 public:
  explicit TMMQueueThread(TMMRingBuffer* owner) : TMMDSPThread(owner), owner_(owner) {}
  ~TMMQueueThread() override {
    Terminate();
    { std::lock_guard lock(owner_->wakeMutex_); }
    owner_->wakeCv_.notify_all();
    WaitFor();
  }

 protected:
  void Execute() override {
    RequestTimeCriticalPriority();
    TMMRingBuffer& rb = *owner_;
    rb.ready_.Set();
    for (;;) {
      {
        std::unique_lock lock(rb.wakeMutex_);
        rb.wakeCv_.wait(lock, [&] { return rb.terminate_ || Terminated() || rb.busy_.load(); });
        if (rb.terminate_ || Terminated()) break;
      }
      try {
        if (rb.queueMode_ == qmRead) {
          rb.FillQueue();
        } else {
          rb.FlushQueue();
        }
      } catch (...) {
        rb.WorkerFailedWith(std::current_exception());
        return;
      }
    }
    rb.ready_.Set();
  }

 private:
  TMMRingBuffer* owner_;
};

TMMRingBuffer::TMMRingBuffer() = default;

TMMRingBuffer::~TMMRingBuffer() {
  DetachFromChain();
  CloseQueue();
  if (worker_) {
    // A failed worker has ended on its own; collect it.
    worker_->WaitFor();
    worker_.reset();
  }
  storage_.reset();
  records_.clear();
  workHeader_.reset();
}

// ---------------------------------------------------------------------------------------------
// Properties

void TMMRingBuffer::SetBufferSize(int32_t bytes) {
  if (bytes == GetBufferSize()) return;
  if (Opened()) throw EMMBufferError(kPropertyWhileOpen);
  TMMDSPComponent::SetBufferSize(std::max(bytes, 32));
}

void TMMRingBuffer::SetNumBuffers(int32_t value) {
  if (value == numBuffers_ || value <= 1) return;
  if (Opened()) throw EMMBufferError(kPropertyWhileOpen);
  numBuffers_ = value;
}

void TMMRingBuffer::SetQueueMode(TMMQueueMode value) {
  if (value == queueMode_) return;
  if (Opened()) throw EMMBufferError(kPropertyWhileOpen);
  queueMode_ = value;
}

bool TMMRingBuffer::IsEmpty() const {
  std::lock_guard lock(mutex_);
  return count_ == 0;
}
bool TMMRingBuffer::IsFull() const {
  std::lock_guard lock(mutex_);
  return count_ == numBuffers_;
}
int32_t TMMRingBuffer::Count() const {
  std::lock_guard lock(mutex_);
  return count_;
}
int32_t TMMRingBuffer::BytesQueued() const {
  std::lock_guard lock(mutex_);
  return bytesQueued_;
}
int32_t TMMRingBuffer::FreeBytes() const {
  std::lock_guard lock(mutex_);
  return FreeBytesLocked();
}
bool TMMRingBuffer::Primed() const {
  std::lock_guard lock(mutex_);
  return primed_;
}

// ---------------------------------------------------------------------------------------------
// Chain operations (main thread)

void TMMRingBuffer::ChainOpen() {
  TMMDSPComponent::ChainOpen();
  OpenQueue();
}

void TMMRingBuffer::ChainClose() {
  CloseQueue();
  TMMDSPComponent::ChainClose();
}

void TMMRingBuffer::ChainStart() {
  abort_ = false;
  TMMDSPComponent::ChainStart();
}

void TMMRingBuffer::ChainStop() {
  {
    std::lock_guard lock(mutex_);
    primed_ = false;
    loop_.active = 0;
  }
  abort_ = true;
  ResetQueue();
  TMMDSPComponent::ChainStop();
}

void TMMRingBuffer::ChainReset() {
  {
    std::lock_guard lock(mutex_);
    primed_ = false;
    loop_.active = 0;
  }
  abort_ = true;
  ResetQueue();
  {
    std::lock_guard lock(mutex_);
    ZeroCounters();
  }
  abort_ = false;
  TMMDSPComponent::ChainReset();
}

void TMMRingBuffer::BufferReady(PWaveHdr header) {
  if (queueMode_ == qmWrite || queueMode_ == qmDuplex) {
    Write(header->lpData, static_cast<int32_t>(header->dwBytesRecorded), header->dwUser, 0);
  } else {
    TMMDSPComponent::BufferReady(header);
  }
}

void TMMRingBuffer::BufferLoad(PWaveHdr header, bool& moreBuffers) {
  if (queueMode_ != qmRead && queueMode_ != qmDuplex) {
    TMMDSPComponent::BufferLoad(header, moreBuffers);
    return;
  }
  if (!Opened()) return;
  if (!(Enabled() || BytesQueued() > 0 || queueMode_ == qmDuplex)) {
    TMMDSPComponent::BufferLoad(header, moreBuffers);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if ((header->LoopActive != 0) != (loop_.active != 0)) {
      loop_.active = header->LoopActive;
      if (loop_.active) {
        loop_.count = header->LoopCount;
        loop_.left = header->LoopsLeft;
        loop_.wrapped = 0;
      }
    }
  }
  header->dwBytesRecorded = header->dwBufferLength;
  int32_t length = static_cast<int32_t>(header->dwBytesRecorded);
  uint32_t user = 0;
  uint32_t flags = 0;
  Read(header->lpData, length, user, flags);
  header->dwBytesRecorded = static_cast<uint32_t>(std::max(length, 0));
  header->dwUser = user;
  header->LoopWrapped = (flags & kFlagLoopWrapped) ? -1 : 0;
  moreBuffers = queueMode_ == qmDuplex || !(flags & kFlagEnd);
}

// ---------------------------------------------------------------------------------------------
// Queue

void TMMRingBuffer::OpenQueue() {
  if (Opened()) return;
  if (queueMode_ == qmRead || queueMode_ == qmWrite) StartWorker();
  recordSize_ = GetBufferSize();
  fillChunk_ = std::max((65536 / recordSize_) * recordSize_, recordSize_);
  flushChunk_ = fillChunk_;
  storage_.reset(new char[static_cast<size_t>(recordSize_) * static_cast<size_t>(numBuffers_)]());
  records_.assign(static_cast<size_t>(numBuffers_), QueueRecord{});
  for (int32_t i = 0; i < numBuffers_; ++i) {
    records_[static_cast<size_t>(i)].data = storage_.get() + static_cast<size_t>(i) * recordSize_;
  }
  if (queueMode_ != qmNone) {
    workHeader_ = AllocWaveHdr(static_cast<uint32_t>(std::max(65536, recordSize_)));
  }
  {
    std::lock_guard lock(mutex_);
    ZeroCounters();
    loop_ = LoopState{};
  }
  opened_.store(true, std::memory_order_release);
  abort_ = false;
}

void TMMRingBuffer::ZeroCounters() {
  count_ = 0;
  bytesQueued_ = 0;
  writeIndex_ = 0;
  readIndex_ = 0;
  lastReadIndex_ = 0;
  primed_ = false;
}

void TMMRingBuffer::CloseQueue() {
  if (!Opened()) {
    if (worker_ && WorkerFailed()) {
      worker_->WaitFor();
      worker_.reset();
    }
    return;
  }
  abort_ = true;
  ResetQueue();
  opened_.store(false, std::memory_order_release);
  StopWorker();
  storage_.reset();
  records_.clear();
  workHeader_.reset();
  std::lock_guard lock(mutex_);
  ZeroCounters();
}

void TMMRingBuffer::ResetQueue() {
  if (!Opened()) return;
  if (queueMode_ == qmRead || queueMode_ == qmWrite) {
    WaitIdle(false);
    if (queueMode_ == qmWrite) {
      FlushQueue();
      WaitIdle(true);
    }
  }
  std::lock_guard lock(mutex_);
  ZeroCounters();
}

bool TMMRingBuffer::WaitForEvent(Event& event, int32_t timeoutMs) {
  if (mainloop::IsMainThread()) {
    return mainloop::WaitProcessing(event, std::chrono::milliseconds(timeoutMs));
  }
  return event.WaitFor(std::chrono::milliseconds(timeoutMs));
}

void TMMRingBuffer::WaitIdle(bool force) {
  if (force || busy_.load()) {
    // A worker that has failed no longer answers; its failure path pulsed done already.
    if (!WorkerFailed()) WaitForEvent(done_, kWorkerWaitMs);
  }
  done_.Clear();
}

void TMMRingBuffer::RequestCycle() {
  done_.Clear();
  {
    std::lock_guard wake(wakeMutex_);
    busy_ = true;
  }
  wakeCv_.notify_one();
}

void TMMRingBuffer::StartWorker() {
  workerFailed_ = false;
  {
    std::lock_guard wake(wakeMutex_);
    terminate_ = false;
    busy_ = false;
  }
  ready_.Clear();
  done_.Clear();
  try {
    worker_ = std::make_unique<TMMQueueThread>(this);
    worker_->Resume();
  } catch (const std::system_error&) {
    worker_.reset();
    throw EMMBufferError(PlatformCallError("RingBuffer:", "Could not create thread"));
  }
  if (!WaitForEvent(ready_, kWorkerWaitMs)) {
    StopWorker();
    throw EMMBufferError(PlatformCallError("RingBuffer:", "Could not create thread"));
  }
}

void TMMRingBuffer::StopWorker() {
  if (!worker_) return;
  if (!WorkerFailed()) {
    WaitIdle(false);
    {
      std::lock_guard wake(wakeMutex_);
      terminate_ = true;
    }
    wakeCv_.notify_one();
    WaitForEvent(ready_, kWorkerWaitMs);
  }
  worker_->WaitFor();
  worker_.reset();
}

void TMMRingBuffer::WorkerFailedWith(std::exception_ptr error) {
  // The queue closes under the puller's feet: Opened goes false under the lock, so every later
  // pull delivers nothing. The memory stays until ChainClose on the main thread, because a puller
  // may still be copying out of a record.
  {
    std::lock_guard lock(mutex_);
    opened_.store(false, std::memory_order_release);
    ZeroCounters();
  }
  workerFailed_ = true;
  ShowApplicationError(error);
}

void TMMRingBuffer::Read(char* data, int32_t& length, uint32_t& user, uint32_t& flags) {
  user = 0;
  flags = 0;
  if (!Opened() || !data || length <= 0) {
    length = 0;
    return;
  }
  std::unique_lock lock(mutex_);
  if (!Opened()) {
    length = 0;
    return;
  }
  if (Enabled() && queueMode_ == qmRead && count_ < numBuffers_ / 2 && !busy_.load()) {
    RequestCycle();
    if (!primed_) {
      lock.unlock();
      const uint32_t start = MilliTime();
      bool filled = false;
      for (;;) {
        const int32_t waited = static_cast<int32_t>(MilliTime() - start);
        if (waited >= timeOutMs_) break;
        if (WaitForEvent(done_, std::min(timeOutMs_ - waited, 10))) {
          filled = true;
          break;
        }
        if (WorkerFailed()) break;
      }
      lock.lock();
      if (!filled || count_ < 1 || !Opened()) {
        length = 0;
        return;
      }
      primed_ = true;
    }
  } else if (queueMode_ == qmDuplex && !primed_) {
    const int32_t n =
        std::min<int32_t>(length, static_cast<int32_t>(WaveHdrCapacity(workHeader_.get())));
    std::memcpy(data, workHeader_->lpData, static_cast<size_t>(n));
    length = n;
    if (count_ > numBuffers_ / 2) primed_ = true;
    return;
  }
  const bool empty = count_ == 0;
  const int32_t readIndex = readIndex_;
  const int32_t lastIndex = lastReadIndex_;
  lock.unlock();

  if (empty) {
    Fire(onEmpty_);
    const TWaveFormatEx* fmt = GetWaveFormat();
    if (loopIfEmpty_ || (fmt && fmt->wFormatTag != WAVE_FORMAT_PCM)) {
      const QueueRecord& r = records_[static_cast<size_t>(lastIndex)];
      const int32_t n = std::min(r.length, length);
      std::memcpy(data, r.data, static_cast<size_t>(std::max(n, 0)));
      length = std::max(n, 0);
      user = r.user;
      flags = r.flags;
    } else {
      std::memset(data, fmt && fmt->wBitsPerSample == 8 ? 128 : 0, static_cast<size_t>(length));
    }
    return;
  }

  QueueRecord& r = records_[static_cast<size_t>(readIndex)];
  const int32_t n = std::min(r.length, length);
  std::memcpy(data, r.data, static_cast<size_t>(n));
  length = n;
  user = r.user;
  flags = r.flags;
  lock.lock();
  if (!Opened()) return;
  if (r.length > n) {
    r.length -= n;
    std::memmove(r.data, r.data + n, static_cast<size_t>(r.length));
    // Only the record's last piece carries the end mark.
    flags &= ~kFlagEnd;
  } else {
    lastReadIndex_ = readIndex_;
    readIndex_ = (readIndex_ + 1) % numBuffers_;
    --count_;
  }
  bytesQueued_ -= n;
}

void TMMRingBuffer::Write(const char* data, int32_t length, uint32_t user, uint32_t flags) {
  if (!Opened() || !Enabled()) return;
  if (IsFull() && !waitIfFull_) {
    Fire(onOverlow_);
    return;
  }
  if (!data || length == 0) return;
  std::unique_lock lock(mutex_);
  if (!Opened()) return;
  length = std::min(length, recordSize_);
  if (queueMode_ == qmWrite) {
    if (count_ + 1 >= numBuffers_ / 2 && !busy_.load()) RequestCycle();
    lock.unlock();
    if (waitIfFull_) {
      while (IsFull() && Opened())
        SleepMs(1);
    }
    lock.lock();
    if (!Opened() || count_ == numBuffers_) return;
  }
  QueueRecord& r = records_[static_cast<size_t>(writeIndex_)];
  std::memcpy(r.data, data, static_cast<size_t>(length));
  r.length = length;
  r.user = user;
  r.flags = flags;
  writeIndex_ = (writeIndex_ + 1) % numBuffers_;
  ++count_;
  bytesQueued_ += length;
}

int32_t TMMRingBuffer::StoreChunks(const char* data, int32_t length, uint32_t flags) {
  int32_t stored = 0;
  while (length > 0 && !IsFull()) {
    const int32_t n = std::min(length, recordSize_);
    length -= n;
    Write(data, n, 0, length == 0 ? flags : 0);
    data += n;
    stored += n;
  }
  return stored;
}

// One fill or flush cycle, timed by the DSP meter. On leaving it, by return or by exception, the
// worker is idle again and whoever waits for the cycle is woken.
class TMMRingBuffer::CycleGuard {
 public:
  explicit CycleGuard(TMMRingBuffer& rb) : rb_(rb) {}
  ~CycleGuard() {
    rb_.busy_ = false;
    rb_.done_.Set();
  }
  CycleGuard(const CycleGuard&) = delete;
  CycleGuard& operator=(const CycleGuard&) = delete;

 private:
  DSPMeterSection meter_;
  TMMRingBuffer& rb_;
};

// Worker thread.
void TMMRingBuffer::FillQueue() {
  CycleGuard cycle(*this);

  if (!Opened() || FreeBytes() <= 0) return;
  Fire(onFillQueue_);
  WaveHdr* work = workHeader_.get();
  while (!abort_.load()) {
    const int32_t free = FreeBytes();
    if (free < 1) break;
    work->dwBufferLength = static_cast<uint32_t>(std::min(free, fillChunk_));
    work->dwBytesRecorded = 0;
    {
      std::lock_guard lock(mutex_);
      work->LoopActive = loop_.active;
      work->LoopCount = loop_.count;
      work->LoopsLeft = loop_.left;
      work->LoopWrapped = loop_.wrapped;
    }
    bool more = false;
    TMMDSPComponent::BufferLoad(work, more);
    SleepMs(1);
    if (work->dwBytesRecorded < 1) {
      std::lock_guard lock(mutex_);
      if (Opened()) records_[static_cast<size_t>(lastReadIndex_)].flags |= kFlagEnd;
      break;
    }
    uint32_t flags = 0;
    {
      std::lock_guard lock(mutex_);
      loop_.active = work->LoopActive;
      loop_.count = work->LoopCount;
      loop_.left = work->LoopsLeft;
      loop_.wrapped = work->LoopWrapped;
      if (!more) flags |= kFlagEnd;
      if (loop_.wrapped) flags |= kFlagLoopWrapped;
    }
    StoreChunks(work->lpData,
                static_cast<int32_t>(std::min(work->dwBytesRecorded, work->dwBufferLength)), flags);
    {
      std::lock_guard lock(mutex_);
      loop_.wrapped = 0;
    }
    if (!more || abort_.load()) break;
    SleepMs(1);
  }
  Fire(onFillQueueEnd_);
}

// Worker thread, or the caller's in ResetQueue.
void TMMRingBuffer::FlushQueue() {
  CycleGuard cycle(*this);

  if (!Opened() || BytesQueued() <= 0) return;
  Fire(onFlushQueue_);
  WaveHdr* work = workHeader_.get();
  while (BytesQueued() > 0) {
    const int32_t want = std::min(BytesQueued(), flushChunk_);
    int32_t taken = 0;
    while (taken < want && !IsEmpty()) {
      int32_t n = want - taken;
      uint32_t user = 0;
      uint32_t flags = 0;
      Read(work->lpData + taken, n, user, flags);
      if (n <= 0) break;
      taken += n;
    }
    if (taken == 0) break;
    work->dwBytesRecorded = static_cast<uint32_t>(taken);
    work->dwBufferLength = static_cast<uint32_t>(flushChunk_);
    TMMDSPComponent::BufferReady(work);
    SleepMs(1);
  }
  Fire(onFlushQueueEnd_);
}
