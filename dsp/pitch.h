// TMMPitch: the pitch shifter, a chain stage that plays the stream faster or slower.
//
// It resamples by whole frames with a 16.16 step (65536 = unchanged speed): each output frame is
// the most recent source frame, so frames are repeated (slower, lower) or skipped (faster,
// higher); tempo changes with pitch. Because it gives out a different number of bytes than it
// takes, it works on the pull path only: it pulls large blocks from upstream into its own
// intermediate buffer (taken at ChainOpen) and fills each requested buffer from there. Pushed
// buffers pass unchanged.
//
// Threads: the setters and the lifecycle run on the main thread; BufferLoad runs on the thread
// that pulls. The step is one 32-bit atomic read once per resampler call. The resampler state
// (intermediate buffer, read position, accumulator) belongs to the pulling thread; a reset asked
// for on the main thread (start, reset, re-enable) is handed over through a counter and carried
// out at the next pull, so the two threads never touch that state at once.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/dsp_component.h"
#include "platform/error.h"

ZUB_DECLARE_ERROR(EMMPitchError);

// One resampler run: copies whole frames of `frameBytes` bytes from `source` to `dest`, advancing
// the source by the integer part of the 16.16 accumulator after each frame. `sourceBytes` and
// `destBytes` are the bytes available on entry and what is left on return; the source count may
// end below zero when the last advance stepped past the end. Answers the bytes written.
int32_t ResampleFrames(int32_t step, uint32_t& accumulator, const char* source,
                       int32_t& sourceBytes, char* dest, int32_t& destBytes, int32_t frameBytes);

class TMMPitch : public TMMDSPComponent {
 public:
  static constexpr int32_t kUnityStep = 65536;
  static constexpr uint32_t kMinIntermediateBytes = 65536;

  TMMPitch();
  ~TMMPitch() override;

  bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }
  void SetEnabled(bool value);
  // Percent, limited to -50..50: -50 is half speed (an octave down), 50 one and a half.
  float Pitch() const { return pitch_; }
  void SetPitch(float value);
  // The resampling ratio in 16.16 fixed point.
  int32_t Step() const { return step_.load(std::memory_order_relaxed); }
  bool Prepared() const { return prepared_.load(std::memory_order_relaxed); }

  void DoSetWaveFormat(const TWaveFormatEx* format) override;
  void ChainOpen() override;
  void ChainClose() override;
  void ChainStart() override;
  void ChainReset() override;
  void BufferLoad(PWaveHdr header, bool& moreBuffers) override;

 private:
  void Close();
  void RequestReset();
  // audio thread
  void ApplyPendingReset();
  int32_t UnreadBytes() const;
  void Fill(PWaveHdr header, bool& moreBuffers);

  std::atomic<bool> enabled_{true};
  std::atomic<bool> prepared_{false};
  float pitch_ = 0;
  std::atomic<int32_t> step_{kUnityStep};
  std::atomic<uint32_t> resetRequests_{0};

  // Owned by the pulling thread while prepared.
  WaveHdrPtr intermediate_;
  int32_t frameBytes_ = 1;
  uint32_t resetsDone_ = 0;
  int32_t readPos_ = 0;
  uint32_t accumulator_ = 0;
  bool more_ = false;
  bool exhausted_ = false;
};
