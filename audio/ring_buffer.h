// TMMRingBuffer: a queue of fixed-size records between a bursty source and a steady consumer.
//
// In qmRead (the player's mode) a worker thread of the ring buffer pulls its Input (the CD
// reader) into the queue in chunks of up to 64 KiB, and every pull from downstream is answered
// from the queue. The first pull after open, stop or reset waits (up to TimeOut ms) until the
// worker has filled the queue; later pulls never wait: an empty queue answers with silence, or
// with the record read last when LoopIfEmpty is set. A pull that finds fewer than half the records
// filled starts the next fill cycle, which runs until the queue is full or the input ends. Once
// the input has ended and its last record has been read, every pull answers 0 bytes and the end
// (a stage with a tail of its own, such as the delay, pulls again after the end).
// qmWrite queues pushes (BufferReady) and has the worker flush them downstream; qmDuplex queues
// pushes and answers pulls from the queue; qmNone passes everything through.
//
// Threads: lifecycle and properties on the main thread; Read on the puller's thread (the main
// thread for the wave output's first buffers, then the wave output's worker); fill and flush
// cycles on the ring buffer's worker. One lock guards the counters, the indices, Primed, the end
// of input, the loop state and record contents while they are written or replayed; Read copies
// the record at the read index out without it, which is safe because the writer only ever writes
// a record that is not counted as filled. The busy flag is both the request for a cycle and the
// marker that one runs: the reading side starts a cycle only when it is clear, the worker clears
// it when the cycle ends. The lock is never held across a call into another component. All memory
// is taken at open; nothing is allocated per pull.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/dsp_component.h"
#include "audio/worker_thread.h"
#include "platform/error.h"
#include "platform/event.h"

ZUB_DECLARE_ERROR(EMMBufferError);

enum TMMQueueMode { qmNone = 0, qmRead = 1, qmWrite = 2, qmDuplex = 3 };

// The ring buffer's worker.
using TMMQueueThread = TMMWorker;

class TMMRingBuffer : public TMMDSPComponent {
 public:
  using TNotifyEvent = std::function<void(TComponent* sender)>;

  // Record flags.
  static constexpr uint32_t kFlagEnd = 1;
  static constexpr uint32_t kFlagLoopWrapped = 2;

  TMMRingBuffer();
  ~TMMRingBuffer() override;

  // Properties (main thread).
  void SetBufferSize(int32_t bytes) override;
  int32_t NumBuffers() const { return numBuffers_; }
  void SetNumBuffers(int32_t value);
  TMMQueueMode QueueMode() const { return queueMode_; }
  void SetQueueMode(TMMQueueMode value);
  bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }
  void SetEnabled(bool value) { enabled_.store(value, std::memory_order_relaxed); }
  bool WaitIfFull() const { return waitIfFull_; }
  void SetWaitIfFull(bool value) { waitIfFull_ = value; }
  bool LoopIfEmpty() const { return loopIfEmpty_; }
  void SetLoopIfEmpty(bool value) { loopIfEmpty_ = value; }
  // Milliseconds the first pull waits for the prefill.
  int32_t TimeOut() const { return timeOutMs_; }
  void SetTimeOut(int32_t ms) { timeOutMs_ = ms; }

  void SetOnOverlow(TNotifyEvent e) { onOverlow_ = std::move(e); }
  void SetOnEmpty(TNotifyEvent e) { onEmpty_ = std::move(e); }
  void SetOnFillQueue(TNotifyEvent e) { onFillQueue_ = std::move(e); }
  void SetOnFillQueueEnd(TNotifyEvent e) { onFillQueueEnd_ = std::move(e); }
  void SetOnFlushQueue(TNotifyEvent e) { onFlushQueue_ = std::move(e); }
  void SetOnFlushQueueEnd(TNotifyEvent e) { onFlushQueueEnd_ = std::move(e); }

  // Status, each read under the lock.
  bool IsEmpty() const;
  bool IsFull() const;
  int32_t Count() const;
  int32_t BytesQueued() const;
  int32_t FreeBytes() const;
  bool Primed() const;
  bool Opened() const { return opened_.load(std::memory_order_acquire); }
  // A fill or flush cycle has been asked of the worker and has not finished.
  bool Busy() const { return busy_.load(); }
  // The worker ended on an exception (the queue is closed; pulls get nothing).
  bool WorkerFailed() const { return workerFailed_.load(std::memory_order_acquire); }

  void ChainOpen() override;
  void ChainClose() override;
  void ChainStart() override;
  void ChainStop() override;
  void ChainReset() override;
  void BufferReady(PWaveHdr header) override;
  void BufferLoad(PWaveHdr header, bool& moreBuffers) override;

  // The reading side: copies up to `length` bytes out; `length` becomes the count delivered.
  void Read(char* data, int32_t& length, uint32_t& user, uint32_t& flags);
  // The writing side: queues one record of up to BufferSize bytes.
  void Write(const char* data, int32_t length, uint32_t user, uint32_t flags);

 private:
  class CycleGuard;

  struct QueueRecord {
    char* data = nullptr;
    int32_t length = 0;
    uint32_t user = 0;
    uint32_t flags = 0;
  };

  struct LoopState {
    int32_t active = 0;
    uint32_t count = 0;
    uint32_t left = 0;
    int32_t wrapped = 0;
  };

  void OpenQueue();
  void CloseQueue();
  void ResetQueue();
  void WaitIdle(bool force);
  int32_t StoreChunks(const char* data, int32_t length, uint32_t flags);
  void FillQueue();
  void FlushQueue();
  void StartWorker();
  void StopWorker();
  // Worker thread: the cycle ended on an exception.
  void WorkerFailedWith(std::exception_ptr error);
  void RequestCycle();  // lock held
  void ZeroCounters();  // lock held
  int32_t FreeBytesLocked() const { return recordSize_ * (numBuffers_ - count_); }
  // The seams of Read, each entered with the lock held. AwaitPrefill releases it while it waits
  // and answers whether the queue was filled; ReadRecord releases it for the copy.
  bool AwaitPrefill(std::unique_lock<std::mutex>& lock);
  void ReadBeforePrimed(char* data, int32_t& length);
  void ReadEmpty(char* data, int32_t& length, uint32_t& user, uint32_t& flags);
  void ReadRecord(std::unique_lock<std::mutex>& lock, char* data, int32_t& length, uint32_t& user,
                  uint32_t& flags);
  void Fire(const TNotifyEvent& e) {
    if (e) e(this);
  }

  // Properties.
  int32_t numBuffers_ = 20;
  TMMQueueMode queueMode_ = qmNone;
  std::atomic<bool> enabled_{true};
  bool waitIfFull_ = false;
  bool loopIfEmpty_ = false;
  int32_t timeOutMs_ = 10000;
  TNotifyEvent onOverlow_, onEmpty_, onFillQueue_, onFillQueueEnd_, onFlushQueue_, onFlushQueueEnd_;

  // Queue, sized at open.
  mutable std::mutex mutex_;
  std::unique_ptr<char[]> storage_;
  std::vector<QueueRecord> records_;
  WaveHdrPtr workHeader_;
  int32_t recordSize_ = 0;
  int32_t count_ = 0;
  int32_t bytesQueued_ = 0;
  int32_t writeIndex_ = 0;
  int32_t readIndex_ = 0;
  int32_t lastReadIndex_ = 0;
  bool primed_ = false;
  // The input has ended and its last bytes are queued (or there were none).
  bool inputEnded_ = false;
  LoopState loop_;
  int32_t fillChunk_ = 0;
  int32_t flushChunk_ = 0;
  std::atomic<bool> opened_{false};
  std::atomic<bool> abort_{false};

  // The worker: a cycle is wanted while busy_ is set (set through the worker's Signal, cleared
  // by the cycle's end; lock order: mutex_, then the worker's lock). done_ pulses at every
  // cycle's end.
  std::atomic<bool> busy_{false};
  Event done_{Event::Kind::AutoReset};
  std::atomic<bool> workerFailed_{false};
  TMMQueueThread worker_;
};
