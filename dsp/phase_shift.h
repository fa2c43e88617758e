// TMMPhaseShift: the phaser, a chain stage that sweeps four all-pass stages per channel.
//
// Each channel runs through four first-order all-pass stages sharing one Q13 coefficient. The
// coefficient follows an angular frequency that moves exponentially between wmin and wmax and
// back; the all-pass output is mixed with the dry signal (gains in 1/256), and part of the last
// stage's output is fed back to the input. Processing is in place on both paths; a block that had
// to be saturated is reported through OnPcmOverflow on the main thread.
//
// Threads: the setters and the lifecycle run on the main thread; processing on the thread that
// moves buffers, which owns the filter memories and the sweep position. The mix gains are 32-bit
// atomics read once per block. A restart of the sweep (new Sweep, Depth or Rate, start,
// re-enable) is published as atomics plus a request counter and carried out by the processing
// thread at its next block, so the two threads never write the state record at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/dsp_component.h"
#include "platform/error.h"

ZUB_DECLARE_ERROR(EMMPhaseShiftError);

// Mix percentages: dry and wet in -200..200, feedback in -100..100.
using TMMEffectVolume = int16_t;
using TMMFeedBack = int8_t;

// The phaser's working state for one format.
struct TPhaserState {
  bool sixteenBit = true;
  bool stereo = true;
  int32_t rate = 0;  // fs, frames per second
  float rateFactor = 1;
  float wp = 0;  // current angular frequency
  float wmin = 0;
  float wmax = 0;
  float sweepFactor = 1;
  int32_t x[2][4] = {};  // per channel and stage: last input
  int32_t y[2][4] = {};  // per channel and stage: last output
};

// The mix gains in 1/256.
struct TPhaserGains {
  int32_t feedback = 0;
  int32_t dry = 128;
  int32_t wet = 128;
};

// Restarts the sweep at wmin going up and clears the filter memories: wmin = π·sweep/fs,
// wmax = wmin·2^depth, and a rate factor that takes fs/rate frames for one cycle.
void RestartPhaser(TPhaserState& state, float sweepHz, float depthOctaves, float rate);
// Runs the whole frames of `bytes` bytes through the phaser in place; a trailing partial frame
// stays as it is. Answers whether any sample had to be saturated.
bool ProcessPhaser(TPhaserState& state, const TPhaserGains& gains, char* data, uint32_t bytes);

class TMMPhaseShift : public TMMDSPComponent {
 public:
  using TNotifyEvent = std::function<void(TComponent* sender)>;

  TMMPhaseShift();
  ~TMMPhaseShift() override;

  // Copies every setting of `source` through the setters.
  void Assign(const TMMPhaseShift& source);

  bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }
  void SetEnabled(bool value);
  const std::string& Description() const { return description_; }
  void SetDescription(const std::string& value);
  TMMEffectVolume DryMix() const { return dryMix_; }
  void SetDryMix(int32_t value) { SetMix(0, value); }
  TMMEffectVolume WetMix() const { return wetMix_; }
  void SetWetMix(int32_t value) { SetMix(1, value); }
  TMMFeedBack FeedBack() const { return feedBack_; }
  void SetFeedBack(int32_t value);
  // Lowest frequency of the sweep in Hz, its width in octaves and its speed; never negative.
  float Sweep() const { return sweep_; }
  void SetSweep(float value) { SetSweepValue(0, value); }
  float Depth() const { return depth_; }
  void SetDepth(float value) { SetSweepValue(1, value); }
  float Rate() const { return rate_; }
  void SetRate(float value) { SetSweepValue(2, value); }

  void SetOnChange(TNotifyEvent handler) { onChange_ = std::move(handler); }
  // Runs on the main thread, once for every block that had to be saturated.
  void SetOnPcmOverflow(TNotifyEvent handler) { onPcmOverflow_ = std::move(handler); }

  bool Prepared() const { return prepared_.load(std::memory_order_relaxed); }
  // The gains the processing uses now.
  TPhaserGains Gains() const;

  void DoSetWaveFormat(const TWaveFormatEx* format) override;
  void ChainOpen() override;
  void ChainClose() override;
  void ChainStart() override;
  void BufferReady(PWaveHdr header) override;
  void BufferLoad(PWaveHdr header, bool& moreBuffers) override;

 private:
  // index 0 = DryMix, 1 = WetMix.
  void SetMix(int index, int32_t value);
  // index 0 = Sweep, 1 = Depth, 2 = Rate.
  void SetSweepValue(int index, float value);
  void Update();
  void Close();
  void Changed();
  // audio thread
  void ApplyPendingRestart();
  void Process(PWaveHdr header);

  std::atomic<bool> enabled_{true};
  std::atomic<bool> prepared_{false};
  std::string description_ = "Untitled";
  TMMEffectVolume dryMix_ = 50;
  TMMEffectVolume wetMix_ = 50;
  TMMFeedBack feedBack_ = 0;
  float sweep_ = 0;
  float depth_ = 0;
  float rate_ = 0;
  TNotifyEvent onChange_;
  TNotifyEvent onPcmOverflow_;
  // The clipping report, made once: the audio thread hands it to the main thread as it is.
  MainThreadCall overflowCall_{[this] {
    if (onPcmOverflow_) onPcmOverflow_(this);
  }};

  std::atomic<int32_t> feedbackGain_{0};
  std::atomic<int32_t> dryGain_{128};
  std::atomic<int32_t> wetGain_{128};
  std::atomic<float> pendingSweep_{0};
  std::atomic<float> pendingDepth_{0};
  std::atomic<float> pendingRate_{0};
  std::atomic<uint32_t> restartRequests_{0};

  // Owned by the thread that moves buffers while prepared.
  std::unique_ptr<TPhaserState> state_;
  uint32_t restartsDone_ = 0;
};
