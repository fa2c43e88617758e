// TMMDelay: a chain stage that delays the left and the right channel independently.
//
// A pure delay: each channel's output is its input from the set number of milliseconds earlier,
// no dry signal and no feedback. The delay lines (16-bit cells, a power-of-two length sized for
// MaxDelay) are taken at ChainOpen and freed at ChainClose. Processing is in place on both
// paths. When upstream reports its end, the stage keeps answering pulls with whole buffers until
// the audio still held in the lines has come out.
//
// Threads: the setters and the lifecycle run on the main thread; processing on the thread that
// moves buffers, which owns the line. A change of the delays (which clears the lines) is
// published as two atomics plus a request counter and carried out by that thread at its next
// block, so the line is never written by two threads at once. The tail count is one atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/dsp_component.h"
#include "platform/error.h"

ZUB_DECLARE_ERROR(EMMDelayError);

// The delay line of one format: a circular array per channel and a write position shared by both.
struct TDelayLine {
  bool sixteenBit = true;
  bool stereo = true;
  int32_t rate = 0;
  uint32_t length = 0;  // cells per channel, a power of two, at least 2048
  int32_t maxDelayMs = 0;
  uint32_t write = 0;
  uint32_t readLeft = 0;
  uint32_t readRight = 0;
  std::unique_ptr<int16_t[]> left;
  std::unique_ptr<int16_t[]> right;  // stereo only
};

// A line long enough for `maxDelayMs` at the format's rate (rounded to 2048 × 2^h cells).
// Throws std::bad_alloc when the memory cannot be had.
std::unique_ptr<TDelayLine> CreateDelayLine(const TWaveFormatEx& format, int32_t maxDelayMs);
// Silences the line and places the read positions `leftMs` and `rightMs` behind the write
// position (at least one sample, at most the line).
void SetDelayLineDelays(TDelayLine& line, int32_t leftMs, int32_t rightMs);
// Delays the whole frames of `bytes` bytes in place; a trailing partial frame stays as it is.
void ProcessDelayLine(TDelayLine& line, char* data, uint32_t bytes);

class TMMDelay : public TMMDSPComponent {
 public:
  TMMDelay();
  ~TMMDelay() override;

  bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }
  void SetEnabled(bool value);
  // Longest delay in ms; sizes the line at the next ChainOpen.
  int32_t MaxDelay() const { return maxDelay_; }
  void SetMaxDelay(int32_t value) { SetValue(0, value); }
  // Delays in ms, kept in 1..MaxDelay; every change clears the lines.
  int32_t DelayLeft() const { return delayLeft_; }
  void SetDelayLeft(int32_t value) { SetValue(1, value); }
  int32_t DelayRight() const { return delayRight_; }
  void SetDelayRight(int32_t value) { SetValue(2, value); }

  bool Prepared() const { return prepared_.load(std::memory_order_relaxed); }
  // Bytes of delayed audio still to be played out once upstream has ended.
  int32_t TailBytes() const { return tail_.load(std::memory_order_relaxed); }

  void DoSetWaveFormat(const TWaveFormatEx* format) override;
  void ChainOpen() override;
  void ChainClose() override;
  void ChainStart() override;
  void BufferReady(PWaveHdr header) override;
  void BufferLoad(PWaveHdr header, bool& moreBuffers) override;

 private:
  // index 0 = MaxDelay, 1 = DelayLeft, 2 = DelayRight.
  void SetValue(int index, int32_t value);
  void Update();
  void Close();
  // audio thread
  void ApplyPendingUpdate();
  void Process(PWaveHdr header);
  void ProcessFinal(PWaveHdr header, bool& moreBuffers);

  std::atomic<bool> enabled_{true};
  std::atomic<bool> prepared_{false};
  int32_t maxDelay_ = 250;
  int32_t delayLeft_ = 1;
  int32_t delayRight_ = 1;
  std::atomic<int32_t> tail_{0};
  std::atomic<int32_t> pendingLeftMs_{1};
  std::atomic<int32_t> pendingRightMs_{1};
  std::atomic<uint32_t> updateRequests_{0};

  // Owned by the thread that moves buffers while prepared.
  std::unique_ptr<TDelayLine> line_;
  uint32_t frameBytes_ = 1;
  uint32_t updatesDone_ = 0;
};
