#include "audio/ring_buffer.h"

#include <algorithm>
#include <cstring>

#include "audio/dsp_meter_hooks.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/dispatcher.h"
#include "platform/system.h"

TMMRingBuffer::TMMRingBuffer()
    : worker_(
          this, [this] { return busy_.load(); },
          [this](std::unique_lock<std::mutex>& lock) {
            lock.unlock();
            if (queueMode_ == qmRead) {
              FillQueue();
            } else {
              FlushQueue();
            }
            lock.lock();
          },
          [this](std::exception_ptr error) { WorkerFailedWith(std::move(error)); }) {}

TMMRingBuffer::~TMMRingBuffer() {
  CloseQueue();
  // A failed worker has ended on its own; collect it.
  worker_.Stop();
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
  // Left as allocated: a record is read only after it has been written, and pages the queue
  // never reaches are never touched.
  storage_.reset(new char[static_cast<size_t>(recordSize_) * static_cast<size_t>(numBuffers_)]);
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
  inputEnded_ = false;
}

void TMMRingBuffer::CloseQueue() {
  if (!Opened()) {
    if (WorkerFailed()) worker_.Stop();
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

void TMMRingBuffer::WaitIdle(bool force) {
  if (force || busy_.load()) {
    // A worker that has failed no longer answers; its failure path pulsed done already.
    if (!WorkerFailed()) WaitOnAnyThread(done_, TMMWorker::kWaitMs);
  }
  done_.Clear();
}

void TMMRingBuffer::RequestCycle() {
  done_.Clear();
  worker_.Signal([this] { busy_ = true; });
}

void TMMRingBuffer::StartWorker() {
  workerFailed_ = false;
  busy_ = false;
  done_.Clear();
  if (!worker_.Start()) throw EMMBufferError(ThreadFailureText("RingBuffer:"));
}

void TMMRingBuffer::StopWorker() {
  if (!WorkerFailed()) WaitIdle(false);
  worker_.Stop();
}

void TMMRingBuffer::WorkerFailedWith(std::exception_ptr error) {
  // The queue closes under the puller's feet: Opened goes false under the lock, so every later
  // pull delivers nothing. The memory stays until ChainClose on the main thread, because a puller
  // may still be copying out of a record. The failure is marked first, so that whoever finds the
  // queue closed (a puller that then ends the chain) can tell the failure from an end.
  workerFailed_ = true;
  {
    std::lock_guard lock(mutex_);
    opened_.store(false, std::memory_order_release);
    ZeroCounters();
  }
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
  if (Enabled() && queueMode_ == qmRead && count_ < numBuffers_ / 2 && !busy_.load() &&
      !inputEnded_) {
    RequestCycle();
    if (!primed_ && !AwaitPrefill(lock)) {
      length = 0;
      return;
    }
  } else if (queueMode_ == qmDuplex && !primed_) {
    ReadBeforePrimed(data, length);
    return;
  }
  if (count_ == 0) {
    ReadEmpty(data, length, user, flags);
    const bool underrun = !(flags & kFlagEnd);
    lock.unlock();
    if (underrun) Fire(onEmpty_);
    return;
  }
  ReadRecord(lock, data, length, user, flags);
}

// Waits, without the lock, for the first fill cycle; false when it brought nothing in time.
bool TMMRingBuffer::AwaitPrefill(std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  const uint32_t start = MilliTime();
  bool filled = false;
  for (;;) {
    const int32_t waited = static_cast<int32_t>(MilliTime() - start);
    if (waited >= timeOutMs_) break;
    if (WaitOnAnyThread(done_, std::min(timeOutMs_ - waited, 10))) {
      filled = true;
      break;
    }
    if (WorkerFailed()) break;
  }
  lock.lock();
  if (!filled || count_ < 1 || !Opened()) return false;
  primed_ = true;
  return true;
}

// qmDuplex before enough pushes have arrived: the work header's bytes.
void TMMRingBuffer::ReadBeforePrimed(char* data, int32_t& length) {
  const int32_t n =
      std::min<int32_t>(length, static_cast<int32_t>(WaveHdrCapacity(workHeader_.get())));
  std::memcpy(data, workHeader_->lpData, static_cast<size_t>(n));
  length = n;
  if (count_ > numBuffers_ / 2) primed_ = true;
}

// The queue is empty: the end once the input has ended, else an underrun. The replayed record no
// longer counts as filled, so the worker may be about to write it: it is copied under the lock.
void TMMRingBuffer::ReadEmpty(char* data, int32_t& length, uint32_t& user, uint32_t& flags) {
  if (inputEnded_) {
    length = 0;
    flags = kFlagEnd;
    return;
  }
  const TWaveFormatEx* fmt = GetWaveFormat();
  if (loopIfEmpty_ || (fmt && fmt->wFormatTag != WAVE_FORMAT_PCM)) {
    const QueueRecord& r = records_[static_cast<size_t>(lastReadIndex_)];
    const int32_t n = std::max(std::min(r.length, length), 0);
    std::memcpy(data, r.data, static_cast<size_t>(n));
    length = n;
    user = r.user;
    flags = r.flags;
  } else {
    std::memset(data, fmt && fmt->wBitsPerSample == 8 ? 128 : 0, static_cast<size_t>(length));
  }
}

// Copies the front record out (without the lock: the writer never writes a filled record), then
// takes the bytes off the queue.
void TMMRingBuffer::ReadRecord(std::unique_lock<std::mutex>& lock, char* data, int32_t& length,
                               uint32_t& user, uint32_t& flags) {
  QueueRecord& r = records_[static_cast<size_t>(readIndex_)];
  const int32_t n = std::min(r.length, length);
  user = r.user;
  flags = r.flags;
  lock.unlock();
  std::memcpy(data, r.data, static_cast<size_t>(n));
  length = n;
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
    if (work->dwBytesRecorded < 1) {
      // Nothing more: the pulls learn the end once they have read what is queued.
      std::lock_guard lock(mutex_);
      inputEnded_ = true;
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
      // Only after the last bytes are queued, or a pull could take the end for an empty queue.
      std::lock_guard lock(mutex_);
      loop_.wrapped = 0;
      if (!more) inputEnded_ = true;
    }
    if (!more || abort_.load()) break;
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
