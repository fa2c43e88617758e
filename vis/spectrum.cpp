// TMMSpectrum, construction and analysis: the connector's calls, the bin values and the bars of
// each block, and the peaks' fall on the peak timer. The rest of the class: spectrum_axes.cpp
// (frequency and amplitude axes, style geometry), spectrum_styles.cpp (drawing, one function per
// style), spectrum_properties.cpp (size, timer state and the setters).
#include "vis/spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>

namespace {
constexpr int32_t kMaxBins = TMMSpectrum::kMaxFFTLength / 2;

int32_t SaturateToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}
}  // namespace

// Counts the doublings from 1 up to the length: 2048 gives 11, the form the FFT and window table
// calls take.
int32_t TMMSpectrum::Log2Of(int32_t powerOfTwo) {
  int32_t bits = 0;
  while ((1 << bits) < powerOfTwo)
    ++bits;
  return bits;
}

TMMSpectrum::TMMSpectrum(PeakTimerService* peakTimer) : peakTimer_(peakTimer) {
  windowTable_.assign(kMaxFFTLength, 0);
  fftData_.assign(kMaxFFTLength, 0.0f);
  samples_.assign(kMaxFFTLength, 0);
  spectrum_.assign(kMaxFFTLength, 0);
  value_.assign(kMaxBins, 0);
  offset_.assign(kMaxBins, 0);
  decayValue_.assign(kMaxBins, 0.0f);
  sum_.assign(kMaxBins, 0);
  // As many history rows as memory allows; without a single one the control cannot work.
  for (int32_t row = 0; row < kHistoryRows; ++row) {
    try {
      history_.emplace_back(kMaxBins, 0);
    } catch (const std::bad_alloc&) {
      if (history_.empty()) throw;
      break;
    }
  }
  fft_ = InitRealFFT(Log2Of(fftLength_));
  FillFFTWindowTable(windowTable_.data(), window_, Log2Of(fftLength_));
  decayFactor_ = DecayFactor(decay_);
  // Capped at the rows actually obtained, because ringPos_ runs up to this length and indexes
  // history_.
  uniformLength_ = std::min<int32_t>(UniformDecayLength(decay_), history_.size());
  // The registration goes live before bars_ exists; barCount_ is still 0, so an early tick touches
  // no record. The interval of one tick makes PeakHold count in steps of 25 ms.
  if (peakTimer_) {
    peakClient_ = peakTimer_->Register(
        PeakTimerService::kTickMs, 0,
        [](TPeakClient* client, void* self) { static_cast<TMMSpectrum*>(self)->PeakTick(client); },
        this);
  }
  SetBounds(200, 100);
}

TMMSpectrum::~TMMSpectrum() {
  // Unregister takes the lock that ticks hold, so once it returns no callback can still be using
  // this object.
  if (peakTimer_ && peakClient_) peakTimer_->Unregister(peakClient_);
}

// ---- connector interface (main thread) ----

void TMMSpectrum::AssignWaveFormat(const TWaveFormatEx* format) {
  if (!IsValidPCMFormat(format)) throw EMMSpectrumError("Invalid WaveFormat");
  SetSampleRate(static_cast<int32_t>(format->nSamplesPerSec));
  SetBitLength(static_cast<TMMBits>(format->wBitsPerSample / 8 - 1));
  SetMode(static_cast<TMMMode>(format->nChannels - 1));
}

// Both enums hold the size minus one, as AssignWaveFormat stores them: 16-bit stereo at 2048
// points needs 2 * 2 * 2048 = 8192 bytes, and TakeSamples reads exactly that much.
int32_t TMMSpectrum::BytesPerBlock() const {
  return (bits_ + 1) * (mode_ + 1) * fftLength_;
}

void TMMSpectrum::ProcessPCMBlock(const void* pcm) {
  if (!enabled_ || !Visible() || !pcm || !fft_) return;
  if (TakeSamples(static_cast<const uint8_t*>(pcm)) && OnPcmOverflow) OnPcmOverflow(*this);
  WindowSamples();
  Transform();
  ComputeBinValues();
  BuildBars();
  bool quiet = true;
  for (const TMMSpectrumBar* bar = bars_.get(); quiet && bar->FirstColumn >= 0; ++bar)
    quiet = bar->Height <= 0;
  // The cap keeps the counter from growing without end in silence, yet lies high enough for the
  // larger limit that AtRest tests, h_ / 2 + 1. One lit bar starts the count again.
  quietFrames_ = quiet ? std::min(quietFrames_ + 1, h_ + 1) : 0;
  DrawFrame(true);
}

bool TMMSpectrum::AtRest() const {
  if (!enabled_ || !Visible() || !bars_ || kind_ < skDots || kind_ > skScroll) return true;
  // The time scroll moves until the last lit row has left the picture (two rows a frame).
  if (quietFrames_ < (kind_ == skScroll ? h_ / 2 + 1 : 1)) return false;
  for (const TMMSpectrumBar* bar = bars_.get(); bar->FirstColumn >= 0; ++bar)
    if (bar->Peak.load(std::memory_order_relaxed) > 0) return false;
  return true;
}

// One sample per frame into samples_: the chosen channel, or the two averaged. Answers whether a
// sample reached full scale.
bool TMMSpectrum::TakeSamples(const uint8_t* bytes) {
  const int32_t n = fftLength_;
  const bool stereo = mode_ == mStereo;
  // -1 stands for averaging the two channels; mono data has one value per frame, so the channel
  // choice is ignored there.
  const int32_t picked = !stereo ? 0 : channel_ == chRight ? 1 : channel_ == chLeft ? 0 : -1;
  bool overflow = false;
  if (bits_ == b16Bit && stereo) {
    for (int32_t i = 0; i < n; ++i) {
      int16_t s[2];
      std::memcpy(s, bytes + static_cast<size_t>(i) * 4, 4);
      const int32_t x = picked >= 0 ? s[picked] : (s[0] + s[1]) / 2;
      samples_[static_cast<size_t>(i)] = x;
      // Tested on the picked or averaged value: 32767 on one side and 0 on the other average to
      // 16383 and do not count.
      overflow |= x >= 32767;
    }
  } else if (bits_ == b16Bit) {
    for (int32_t i = 0; i < n; ++i) {
      int16_t s;
      std::memcpy(&s, bytes + static_cast<size_t>(i) * 2, 2);
      samples_[static_cast<size_t>(i)] = s;
      overflow |= s >= 32767;
    }
  } else {
    const size_t frameBytes = stereo ? 2 : 1;
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t* f = bytes + static_cast<size_t>(i) * frameBytes;
      const int32_t x = picked >= 0 ? f[picked] : (f[0] + f[1]) / 2;
      samples_[static_cast<size_t>(i)] = x;
      overflow |= x >= 255;
    }
  }
  return overflow;
}

// samples_ into fftData_: the gain's difference order, then the window; 8-bit data reaches the
// 16-bit scale.
void TMMSpectrum::WindowSamples() {
  const int32_t n = fftLength_;
  // Gains 0 and 1 leave the samples as they are, 2 and 3 take the first difference, 4 the second.
  // Each differencing step lifts high frequencies against low ones.
  const int32_t order = gain_ / 2;
  // The window weights are Q15, so 32768 keeps the 16-bit scale; 128 also multiplies 8-bit data by
  // 256, so 64 under a weight near 1 comes out near 16384.
  const int64_t divisor = bits_ == b16Bit ? 32768 : 128;
  const int32_t* x = samples_.data();
  for (int32_t i = 0; i < n; ++i) {
    int32_t v;
    if (order == 0) {
      // 8-bit samples are unsigned around 128. Only this branch removes the offset, since it
      // cancels out in both differences.
      v = bits_ == b16Bit ? x[i] : x[i] - 128;
    } else {
      // Indexes are held at the start of the block, as no earlier samples are kept; the first
      // difference is therefore 0.
      const int32_t x1 = x[std::max(i - 1, 0)];
      if (order == 1) {
        v = x[i] - x1;
      } else {
        v = x[i] - 2 * x1 + x[std::max(i - 2, 0)];
      }
    }
    // The product needs 64 bits: a second difference can reach 131070, and a Q15 weight takes that
    // past the 32-bit range.
    fftData_[static_cast<size_t>(i)] = static_cast<float>(
        static_cast<int64_t>(v) * windowTable_[static_cast<size_t>(i)] / divisor);
  }
}

// fftData_ transformed into spectrum_: 16-bit bins scaled to the sample range. Differencing gains
// can push high bins beyond 16 bits; they saturate rather than wrap to a wrong value.
void TMMSpectrum::Transform() {
  const int32_t n = fftLength_;
  DoRealFFT(fft_.get(), fftData_.data(), 1);
  const float scale = static_cast<float>(n / 2);
  for (int32_t j = 0; j < n; ++j) {
    const float q = std::trunc(fftData_[static_cast<size_t>(j)] / scale);
    spectrum_[static_cast<size_t>(j)] = static_cast<int16_t>(std::clamp(q, -32768.0f, 32767.0f));
  }
}

void TMMSpectrum::ComputeBinValues() {
  const int32_t bins = fftLength_ / 2;
  if (decayMode_ != dmNone) {
    if (++ringPos_ >= uniformLength_) ringPos_ = 0;
    // Counts up to the window length and stays there, so uniform decay divides by the frames
    // really seen: with a length of 4, by 1, 2, 3, 4, 4.
    frameCount_ = std::min(frameCount_ + 1, uniformLength_);
  }
  // Without decay the dB conversion happens here. With decay the values stay linear magnitudes,
  // and BuildBars converts them after they have been smoothed.
  const bool dbValues = decayMode_ == dmNone && logAmp_;
  const float f = decayFactor_;
  std::vector<int32_t>& history = history_[static_cast<size_t>(ringPos_)];
  for (int32_t k = 0; k < bins; ++k) {
    const int64_t re = spectrum_[static_cast<size_t>(2 * k)];
    const int64_t im = spectrum_[static_cast<size_t>(2 * k + 1)];
    // Two parts of -32768 give a power of 2^31, one more than an int32_t holds, hence the clamp.
    const auto u = static_cast<int32_t>(
        std::min<int64_t>(re * re + im * im, std::numeric_limits<int32_t>::max()));
    const auto bin = static_cast<size_t>(k);
    if (dbValues) {
      if (u < 1) {
        value_[bin] = 0;
      } else {
        // 8192 units stand for a doubling of power, about 3 dB. offset_ is subtracted in the same
        // units, and results below the floor become 0.
        const double units = 8192.0 * std::log2(static_cast<double>(u)) - offset_[bin];
        value_[bin] = std::max(0, static_cast<int32_t>(units));
      }
      continue;
    }
    // Magnitudes carry four fractional bits: re 3 and im 4 give 5 * 16 = 80. BuildBars divides the
    // 16 out again for dB heights.
    const auto m = static_cast<int32_t>(std::sqrt(static_cast<double>(u)) * 16.0);
    switch (decayMode_) {
      case dmNone:
        value_[bin] = m;
        break;
      case dmStepUp:
        // Rises at once, falls by the factor: with f at 0.9, 1000 followed by silence reads 900,
        // then 810.
        decayValue_[bin] *= f;
        if (static_cast<float>(m) >= decayValue_[bin]) {
          decayValue_[bin] = static_cast<float>(m);
          value_[bin] = m;
        } else {
          value_[bin] = static_cast<int32_t>(decayValue_[bin]);
        }
        break;
      case dmExponential:
        // Smooths both ways: with f at 0.75, 800 followed by 0 gives 600, and 0 followed by 800
        // gives 200.
        decayValue_[bin] = decayValue_[bin] * f + (1.0f - f) * static_cast<float>(m);
        value_[bin] = static_cast<int32_t>(std::floor(decayValue_[bin]));
        break;
      case dmUniform:
        // A running sum over the ring: the value leaving this row is swapped for the new one, so
        // no frame sums the whole window. It holds only while sum_ and history_ agree, which is
        // why ClearDecay zeroes them together.
        sum_[bin] += m - history[bin];
        history[bin] = m;
        value_[bin] = sum_[bin] / frameCount_;
        break;
    }
  }
}

void TMMSpectrum::BuildBars() {
  const bool dbHeights = decayMode_ != dmNone && logAmp_;
  bool overflow = false;
  int32_t count = 0;
  for (int32_t i = 0; i < w_; ++i) {
    const int32_t first = start_[static_cast<size_t>(i)];
    // A negative start bin means the column widens the bar before it. Starts at columns 0 and 3
    // with w_ at 5 give the bars 0 to 3 and 3 to 5, ends exclusive.
    if (first < 0) continue;
    if (count > 0) bars_[static_cast<size_t>(count - 1)].EndColumn = i;
    TMMSpectrumBar& bar = bars_[static_cast<size_t>(count++)];
    bar.FirstColumn = i;
    int32_t b = value_[static_cast<size_t>(first)];
    int32_t kmax = first;
    for (int32_t k = first + 1; k < end_[static_cast<size_t>(i)]; ++k) {
      if (value_[static_cast<size_t>(k)] > b) {
        b = value_[static_cast<size_t>(k)];
        // The loudest bin stands for the bar. Its index is kept because the dB offset belongs to
        // the bin, not the column.
        kmax = k;
      }
    }
    int32_t h = 0;
    if (b > 0) {
      if (dbHeights) {
        const double mag = b / 16.0;
        // Squaring the magnitude returns to the power scale of ComputeBinValues, so the same
        // offset_ fits: 80 / 16 = 5, squared 25, which is 3 * 3 + 4 * 4.
        const double units = 8192.0 * std::log2(mag * mag) - offset_[static_cast<size_t>(kmax)];
        h = SaturateToInt32(static_cast<int64_t>(units * pixelsPerUnit_));
      } else {
        // Fixed-point scaling in 64 bits, used for linear values and for those already in dB
        // units; the multiplier and shift_ together give rows per unit.
        const uint64_t scaled =
            (static_cast<uint64_t>(b) * multiplier_[static_cast<size_t>(i)]) >> shift_;
        h = SaturateToInt32(static_cast<int64_t>(std::min<uint64_t>(scaled, INT32_MAX)));
      }
    }
    // Bars below the floor stay on the bottom row.
    bar.Height = std::max(h, 0);
    overflow |= bar.Height >= h_;
  }
  if (count > 0) bars_[static_cast<size_t>(count - 1)].EndColumn = w_;
  // The end mark takes a record of its own, so a bar in every column needs w_ + 1 records.
  bars_[static_cast<size_t>(count)].FirstColumn = -1;
  barCount_.store(count, std::memory_order_relaxed);
  if (overflow && OnGainOverflow) OnGainOverflow(*this);
}

int32_t TMMSpectrum::BarCount() const {
  int32_t n = 0;
  while (n < barCapacity_ && bars_[static_cast<size_t>(n)].FirstColumn >= 0)
    ++n;
  return n;
}

void TMMSpectrum::ClearDisplay() {
  ClearValues();
  ClearDecay();
  // High enough to meet AtRest's limit in every style, so a cleared control counts as resting at
  // once.
  quietFrames_ = h_ + 1;
  // Called after the clearing and before the redraw, so bars a handler produces here are not wiped
  // and Paint shows them.
  if (OnNeedData) OnNeedData(*this);
  Paint();
}

void TMMSpectrum::ClearValues() {
  std::fill(value_.begin(), value_.end(), 0);
  ClearBars();
}

// Covers the full capacity, not just the current bars, and leaves the column ranges and the end
// mark in place.
void TMMSpectrum::ClearBars() {
  for (int32_t i = 0; i < barCapacity_; ++i) {
    TMMSpectrumBar& bar = bars_[static_cast<size_t>(i)];
    bar.Height = 0;
    bar.Peak.store(0, std::memory_order_relaxed);
    bar.PeakHold.store(0, std::memory_order_relaxed);
  }
}

void TMMSpectrum::ClearDecay() {
  ringPos_ = 0;
  frameCount_ = 0;
  std::fill(sum_.begin(), sum_.end(), 0);
  std::fill(decayValue_.begin(), decayValue_.end(), 0.0f);
  for (auto& row : history_)
    std::fill(row.begin(), row.end(), 0);
}

// peak timer thread
void TMMSpectrum::PeakTick(TPeakClient* client) {
  const int32_t bars = std::min(barCount_.load(std::memory_order_relaxed), w_);
  const int32_t speed = peakSpeed_.load(std::memory_order_relaxed);
  bool falling = false;
  for (int32_t i = 0; i < bars; ++i) {
    TMMSpectrumBar& bar = bars_[static_cast<size_t>(i)];
    const int32_t peak = bar.Peak.load(std::memory_order_relaxed);
    if (peak <= 0) continue;
    // Set before the peak is lowered, so the tick that brings the last one to 0 still counts as
    // falling and Rest follows a tick later.
    falling = true;
    const int32_t hold = bar.PeakHold.fetch_sub(1, std::memory_order_relaxed) - 1;
    if (hold > 0) continue;
    // Once the hold has run out, a peak drops one row every `speed` ticks: at 3, one row per 75
    // ms. At 0 it vanishes in one step.
    if (speed > 0) {
      bar.Peak.store(peak - 1, std::memory_order_relaxed);
      bar.PeakHold.store(speed, std::memory_order_relaxed);
    } else {
      bar.Peak.store(0, std::memory_order_relaxed);
      bar.PeakHold.store(0, std::memory_order_relaxed);
    }
  }
  // Every peak has fallen: nothing to time until a frame raises one again.
  if (!falling) peakTimer_->Rest(client);
}
