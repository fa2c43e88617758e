/*
 * Runs a phaser over PCM buffers in place. Setters store a limited setting and, while prepared,
 * publish it through atomics; sweep changes also raise a request counter. For each block, Process
 * carries out a pending restart, takes one set of gains and lets PhaseFrames run the frames
 * through PhaseChannel while moving the sweep on. No lock guards the working state, so it may be
 * created or freed only when no buffer is being processed.
 */
#include "dsp/phase_shift.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr int32_t kQ13One = 8192;

// One channel of one frame: the sample as a 16-bit value in, the saturated output out.
inline int32_t PhaseChannel(int32_t v, int32_t c, int32_t (&x)[4], int32_t (&y)[4],
                            const TPhaserGains& gains, bool& clipped) {
  // Products in 64 bits: with strong feedback the memories can grow past what a 32-bit product
  // of them holds.
  const int64_t in = int64_t{v} + ((int64_t{y[3]} * gains.feedback) >> 8);
  int64_t u = in;
  for (int k = 0; k < 4; ++k) {
    // Uses the stage's previous input and output before the next two lines replace them, so the
    // order matters. With c at 8192 and cleared memories, a sample of 1000 leaves all four stages
    // as 1000.
    const int64_t out = (((u + y[k]) * c) >> 13) - x[k];
    x[k] = static_cast<int32_t>(u);
    y[k] = static_cast<int32_t>(out);
    u = y[k];
  }
  // The dry part is the input with the feedback already added. With both gains at 128, two values
  // of 1000 give 500 + 500.
  const int64_t mixed = ((int64_t{y[3]} * gains.wet) >> 8) + ((in * gains.dry) >> 8);
  if (mixed > 32767) {
    clipped = true;
    return 32767;
  }
  if (mixed < -32768) {
    clipped = true;
    return -32768;
  }
  return static_cast<int32_t>(mixed);
}

// Maps wp to the all-pass coefficient: 0 gives 8192, 0.5 gives 2730 and 1 gives 0; above 1 it
// turns negative.
inline int32_t Coefficient(float wp) {
  return static_cast<int32_t>((1.0 - wp) * kQ13One / (1.0 + wp));
}

template <typename Sample, bool kStereo>
bool PhaseFrames(TPhaserState& s, const TPhaserGains& gains, Sample* p, uint32_t frames) {
  constexpr bool kSixteen = sizeof(Sample) == 2;
  constexpr int kChannels = kStereo ? 2 : 1;
  // The block works on local copies of the memories and the sweep, so they stay in registers.
  int32_t x[2][4];
  int32_t y[2][4];
  std::memcpy(x, s.x, sizeof x);
  std::memcpy(y, s.y, sizeof y);
  float wp = s.wp;
  float sweepFactor = s.sweepFactor;
  const float wmin = s.wmin;
  const float wmax = s.wmax;
  const float up = s.rateFactor;
  const float down = 1.0f / s.rateFactor;
  bool clipped = false;
  for (uint32_t i = 0; i < frames; ++i) {
    const int32_t c = Coefficient(wp);
    for (int ch = 0; ch < kChannels; ++ch) {
      Sample& sample = p[ch];
      // An 8-bit sample is centred and scaled up, and the store below undoes it: 200 becomes 18432
      // and returns as 200. Saturated output shifted by 8 lies in -128..127, so the byte cannot
      // wrap.
      const int32_t v = kSixteen ? int32_t{sample} : (int32_t{sample} - 128) * 256;
      const int32_t out = PhaseChannel(v, c, x[ch], y[ch], gains, clipped);
      sample = kSixteen ? static_cast<Sample>(out) : static_cast<Sample>((out >> 8) + 128);
    }
    p += kChannels;
    wp *= sweepFactor;
    // The direction turns only after wp has passed a limit. A wp of 0 stays 0, so with Sweep at 0
    // nothing moves.
    if (wp > wmax) {
      sweepFactor = down;
    } else if (wp < wmin) {
      sweepFactor = up;
    }
  }
  std::memcpy(s.x, x, sizeof x);
  std::memcpy(s.y, y, sizeof y);
  s.wp = wp;
  s.sweepFactor = sweepFactor;
  return clipped;
}

}  // namespace

void RestartPhaser(TPhaserState& state, float sweepHz, float depthOctaves, float rate) {
  const double fs = state.rate;
  const float range = static_cast<float>(std::pow(2.0, depthOctaves));
  state.wmax = static_cast<float>(std::numbers::pi * sweepHz * range / fs);
  state.wmin = static_cast<float>(std::numbers::pi * sweepHz / fs);
  state.wp = state.wmin;
  // Takes wp through the whole range in half a cycle: at 44100 frames per second with depth 2 and
  // rate 1, 22050 steps multiply it by 4.
  state.rateFactor = static_cast<float>(std::pow(double{range}, rate / (fs * 0.5)));
  state.sweepFactor = state.rateFactor;
  for (int ch = 0; ch < 2; ++ch) {
    std::fill(std::begin(state.x[ch]), std::end(state.x[ch]), 0);
    std::fill(std::begin(state.y[ch]), std::end(state.y[ch]), 0);
  }
}

bool ProcessPhaser(TPhaserState& state, const TPhaserGains& gains, char* data, uint32_t bytes) {
  if (state.sixteenBit) {
    auto* p = reinterpret_cast<int16_t*>(data);
    return state.stereo ? PhaseFrames<int16_t, true>(state, gains, p, bytes / 4)
                        : PhaseFrames<int16_t, false>(state, gains, p, bytes / 2);
  }
  auto* p = reinterpret_cast<uint8_t*>(data);
  return state.stereo ? PhaseFrames<uint8_t, true>(state, gains, p, bytes / 2)
                      : PhaseFrames<uint8_t, false>(state, gains, p, bytes);
}

TMMPhaseShift::TMMPhaseShift() = default;

TMMPhaseShift::~TMMPhaseShift() {
  Close();
}

void TMMPhaseShift::Assign(const TMMPhaseShift& source) {
  SetEnabled(source.Enabled());
  SetDescription(source.Description());
  SetDryMix(source.DryMix());
  SetWetMix(source.WetMix());
  SetFeedBack(source.FeedBack());
  SetSweep(source.Sweep());
  SetDepth(source.Depth());
  SetRate(source.Rate());
}

void TMMPhaseShift::Changed() {
  if (onChange_) onChange_(this);
}

// main thread
void TMMPhaseShift::SetEnabled(bool value) {
  if (value == Enabled()) return;
  enabled_.store(value, std::memory_order_relaxed);
  // While disabled the filter memories stand still, so switching on asks for a restart instead of
  // resuming with old samples. No change event is raised.
  if (value) Update();
}

// main thread
void TMMPhaseShift::SetDescription(const std::string& value) {
  if (value == description_) return;
  description_ = value;
  Changed();
}

// main thread
void TMMPhaseShift::SetMix(int index, int32_t value) {
  const auto limited = static_cast<TMMEffectVolume>(std::clamp(value, -200, 200));
  TMMEffectVolume& field = index == 0 ? dryMix_ : wetMix_;
  if (limited == field) return;
  field = limited;
  // A gain needs no restart: the next block picks it up and the sweep runs on.
  if (Prepared()) {
    (index == 0 ? dryGain_ : wetGain_)
        .store(MulDivRound(limited, 256, 100), std::memory_order_relaxed);
  }
  Changed();
}

// main thread
void TMMPhaseShift::SetFeedBack(int32_t value) {
  const auto limited = static_cast<TMMFeedBack>(std::clamp(value, -100, 100));
  if (limited == feedBack_) return;
  feedBack_ = limited;
  if (Prepared()) feedbackGain_.store(MulDivRound(limited, 256, 100), std::memory_order_relaxed);
  Changed();
}

// main thread
void TMMPhaseShift::SetSweepValue(int index, float value) {
  float& field = index == 0 ? sweep_ : index == 1 ? depth_ : rate_;
  if (value == field) return;
  // Negative values, and a NaN, which would poison the sweep, are stored as 0.
  field = value > 0.0f ? value : 0.0f;
  Update();
  Changed();
}

TPhaserGains TMMPhaseShift::Gains() const {
  TPhaserGains g;
  g.feedback = feedbackGain_.load(std::memory_order_relaxed);
  g.dry = dryGain_.load(std::memory_order_relaxed);
  g.wet = wetGain_.load(std::memory_order_relaxed);
  return g;
}

// main thread
void TMMPhaseShift::Update() {
  if (!Prepared()) return;
  // Truncating division here, where the mix setters round.
  feedbackGain_.store(feedBack_ * 256 / 100, std::memory_order_relaxed);
  // For 35 % this gives 8960 / 100 = 89, while rounding in SetMix gives 90.
  dryGain_.store(dryMix_ * 256 / 100, std::memory_order_relaxed);
  wetGain_.store(wetMix_ * 256 / 100, std::memory_order_relaxed);
  pendingSweep_.store(sweep_, std::memory_order_relaxed);
  pendingDepth_.store(depth_, std::memory_order_relaxed);
  pendingRate_.store(rate_, std::memory_order_relaxed);
  // Raised last, with release order: a thread that sees the new count also sees the three values
  // stored above.
  restartRequests_.fetch_add(1, std::memory_order_release);
}

void TMMPhaseShift::DoSetWaveFormat(const TWaveFormatEx* format) {
  if (format && !IsValidPCMFormat(format)) throw EMMPhaseShiftError("Invalid WaveFormat");
  TMMDSPComponent::DoSetWaveFormat(format);
}

void TMMPhaseShift::ChainOpen() {
  const TWaveFormatEx* format = GetWaveFormat();
  if (!Prepared() && IsValidPCMFormat(format)) {
    state_ = std::make_unique<TPhaserState>();
    state_->sixteenBit = format->wBitsPerSample == 16;
    state_->stereo = format->nChannels == 2;
    state_->rate = static_cast<int32_t>(format->nSamplesPerSec);
    // Skips requests made before this state existed. Update below adds a fresh one, but does
    // nothing until prepared_ is true, so this order gives the first processed block its restart.
    restartsDone_ = restartRequests_.load(std::memory_order_acquire);
    prepared_.store(true, std::memory_order_release);
    Update();
  }
  TMMDSPComponent::ChainOpen();
}

// Runs from both ChainClose and the destructor; a second call finds Prepared false and returns.
void TMMPhaseShift::Close() {
  if (!Prepared()) return;
  prepared_.store(false, std::memory_order_release);
  state_.reset();
}

void TMMPhaseShift::ChainClose() {
  Close();
  TMMDSPComponent::ChainClose();
}

void TMMPhaseShift::ChainStart() {
  Update();
  TMMDSPComponent::ChainStart();
}

void TMMPhaseShift::ApplyPendingRestart() {
  const uint32_t requests = restartRequests_.load(std::memory_order_acquire);
  // Several requests since the last block collapse into one restart with the newest values; one
  // that arrives after the load is noticed at the next block.
  if (requests == restartsDone_) return;
  restartsDone_ = requests;
  RestartPhaser(*state_, pendingSweep_.load(std::memory_order_relaxed),
                pendingDepth_.load(std::memory_order_relaxed),
                pendingRate_.load(std::memory_order_relaxed));
}

void TMMPhaseShift::Process(PWaveHdr header) {
  if (!Enabled() || !Prepared()) return;
  ApplyPendingRestart();
  if (ProcessPhaser(*state_, Gains(), header->lpData, header->dwBytesRecorded)) {
    CallInMainThread(overflowCall_);
  }
}

void TMMPhaseShift::BufferReady(PWaveHdr header) {
  Process(header);
  TMMDSPComponent::BufferReady(header);
}

void TMMPhaseShift::BufferLoad(PWaveHdr header, bool& moreBuffers) {
  // The base call comes first here, the reverse of BufferReady, so that the phaser works on what
  // that call left in the buffer.
  TMMDSPComponent::BufferLoad(header, moreBuffers);
  Process(header);
}
