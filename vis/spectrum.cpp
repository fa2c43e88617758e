#include "vis/spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>

namespace {
// One dB of power in the units of the dB bin values (8192 · log2 of the squared magnitude).
const double kUnitsPerDb = 819.2 * std::log2(10.0);
constexpr int32_t kMaxBins = TMMSpectrum::kMaxFFTLength / 2;

int32_t Log2Of(int32_t powerOfTwo) {
  int32_t bits = 0;
  while ((1 << bits) < powerOfTwo)
    ++bits;
  return bits;
}

int32_t FloorPowerOfTwo(int32_t v) {
  int32_t p = 1;
  while (p * 2 <= v)
    p *= 2;
  return p;
}

int32_t SaturateToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}
}  // namespace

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
  uniformLength_ = std::min<int32_t>(UniformDecayLength(decay_), history_.size());
  if (peakTimer_) {
    peakClient_ = peakTimer_->Register(
        PeakTimerService::kTickMs, 0,
        [](TPeakClient*, void* self) { static_cast<TMMSpectrum*>(self)->PeakTick(); }, this);
  }
  SetBounds(200, 100);
}

TMMSpectrum::~TMMSpectrum() {
  if (peakTimer_ && peakClient_) peakTimer_->Unregister(peakClient_);
}

// ---- connector interface (main thread) ----

void TMMSpectrum::AssignWaveFormat(const TWaveFormatEx* format) {
  if (!IsValidPCMFormat(format)) throw EMMSpectrumError("Invalid WaveFormat");
  SetSampleRate(static_cast<int32_t>(format->nSamplesPerSec));
  SetBitLength(static_cast<TMMBits>(format->wBitsPerSample / 8 - 1));
  SetMode(static_cast<TMMMode>(format->nChannels - 1));
}

int32_t TMMSpectrum::BytesPerBlock() const {
  return (bits_ + 1) * (mode_ + 1) * fftLength_;
}

void TMMSpectrum::ProcessPCMBlock(const void* pcm) {
  if (!enabled_ || !Visible() || !pcm || !fft_) return;
  const int32_t n = fftLength_;
  const auto* bytes = static_cast<const uint8_t*>(pcm);
  const bool stereo = mode_ == mStereo;
  const int32_t picked = !stereo ? 0 : channel_ == chRight ? 1 : channel_ == chLeft ? 0 : -1;
  bool overflow = false;
  // One sample per frame: the chosen channel, or the two averaged.
  if (bits_ == b16Bit && stereo) {
    for (int32_t i = 0; i < n; ++i) {
      int16_t s[2];
      std::memcpy(s, bytes + static_cast<size_t>(i) * 4, 4);
      const int32_t x = picked >= 0 ? s[picked] : (s[0] + s[1]) / 2;
      samples_[static_cast<size_t>(i)] = x;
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
  if (overflow && OnPcmOverflow) OnPcmOverflow(*this);
  // The gain's difference order, then the window; 8-bit data reaches the 16-bit scale.
  const int32_t order = gain_ / 2;
  const int64_t divisor = bits_ == b16Bit ? 32768 : 128;
  const int32_t* x = samples_.data();
  for (int32_t i = 0; i < n; ++i) {
    int32_t v;
    if (order == 0) {
      v = bits_ == b16Bit ? x[i] : x[i] - 128;
    } else {
      const int32_t x1 = x[std::max(i - 1, 0)];
      if (order == 1) {
        v = x[i] - x1;
      } else {
        v = x[i] - 2 * x1 + x[std::max(i - 2, 0)];
      }
    }
    fftData_[static_cast<size_t>(i)] = static_cast<float>(
        static_cast<int64_t>(v) * windowTable_[static_cast<size_t>(i)] / divisor);
  }
  // Transform and keep 16-bit bins scaled to the sample range. Differencing gains can
  // push high bins beyond 16 bits; they saturate rather than wrap to a wrong value.
  DoRealFFT(fft_.get(), fftData_.data(), 1);
  const float scale = static_cast<float>(n / 2);
  for (int32_t j = 0; j < n; ++j) {
    const float q = std::trunc(fftData_[static_cast<size_t>(j)] / scale);
    spectrum_[static_cast<size_t>(j)] = static_cast<int16_t>(std::clamp(q, -32768.0f, 32767.0f));
  }
  ComputeBinValues();
  BuildBars();
  DrawFrame(true);
}

void TMMSpectrum::ComputeBinValues() {
  const int32_t bins = fftLength_ / 2;
  if (decayMode_ != dmNone) {
    if (++ringPos_ >= uniformLength_) ringPos_ = 0;
    frameCount_ = std::min(frameCount_ + 1, uniformLength_);
  }
  const bool dbValues = decayMode_ == dmNone && logAmp_;
  const float f = decayFactor_;
  std::vector<int32_t>& history = history_[static_cast<size_t>(ringPos_)];
  for (int32_t k = 0; k < bins; ++k) {
    const int64_t re = spectrum_[static_cast<size_t>(2 * k)];
    const int64_t im = spectrum_[static_cast<size_t>(2 * k + 1)];
    const auto u = static_cast<int32_t>(
        std::min<int64_t>(re * re + im * im, std::numeric_limits<int32_t>::max()));
    const auto bin = static_cast<size_t>(k);
    if (dbValues) {
      if (u < 1) {
        value_[bin] = 0;
      } else {
        const double units = 8192.0 * std::log2(static_cast<double>(u)) - offset_[bin];
        value_[bin] = std::max(0, static_cast<int32_t>(units));
      }
      continue;
    }
    const auto m = static_cast<int32_t>(std::sqrt(static_cast<double>(u)) * 16.0);
    switch (decayMode_) {
      case dmNone:
        value_[bin] = m;
        break;
      case dmStepUp:
        decayValue_[bin] *= f;
        if (static_cast<float>(m) >= decayValue_[bin]) {
          decayValue_[bin] = static_cast<float>(m);
          value_[bin] = m;
        } else {
          value_[bin] = static_cast<int32_t>(decayValue_[bin]);
        }
        break;
      case dmExponential:
        decayValue_[bin] = decayValue_[bin] * f + (1.0f - f) * static_cast<float>(m);
        value_[bin] = static_cast<int32_t>(std::floor(decayValue_[bin]));
        break;
      case dmUniform:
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
    if (first < 0) continue;
    if (count > 0) bars_[static_cast<size_t>(count - 1)].EndColumn = i;
    TMMSpectrumBar& bar = bars_[static_cast<size_t>(count++)];
    bar.FirstColumn = i;
    int32_t b = value_[static_cast<size_t>(first)];
    int32_t kmax = first;
    for (int32_t k = first + 1; k < end_[static_cast<size_t>(i)]; ++k) {
      if (value_[static_cast<size_t>(k)] > b) {
        b = value_[static_cast<size_t>(k)];
        kmax = k;
      }
    }
    int32_t h = 0;
    if (b > 0) {
      if (dbHeights) {
        const double mag = b / 16.0;
        const double units = 8192.0 * std::log2(mag * mag) - offset_[static_cast<size_t>(kmax)];
        h = SaturateToInt32(static_cast<int64_t>(units * pixelsPerUnit_));
      } else {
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
  if (OnNeedData) OnNeedData(*this);
  Paint();
}

void TMMSpectrum::ClearValues() {
  std::fill(value_.begin(), value_.end(), 0);
  ClearBars();
}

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
void TMMSpectrum::PeakTick() {
  const int32_t bars = std::min(barCount_.load(std::memory_order_relaxed), w_);
  const int32_t speed = peakSpeed_.load(std::memory_order_relaxed);
  for (int32_t i = 0; i < bars; ++i) {
    TMMSpectrumBar& bar = bars_[static_cast<size_t>(i)];
    const int32_t peak = bar.Peak.load(std::memory_order_relaxed);
    if (peak <= 0) continue;
    const int32_t hold = bar.PeakHold.fetch_sub(1, std::memory_order_relaxed) - 1;
    if (hold > 0) continue;
    if (speed > 0) {
      bar.Peak.store(peak - 1, std::memory_order_relaxed);
      bar.PeakHold.store(speed, std::memory_order_relaxed);
    } else {
      bar.Peak.store(0, std::memory_order_relaxed);
      bar.PeakHold.store(0, std::memory_order_relaxed);
    }
  }
}

// ---- axes ----

void TMMSpectrum::ComputeFrequencyAxis() {
  const double fs = sampleRate_;
  const int32_t n = fftLength_;
  const int32_t fscale = frequencyScale_;
  if (OnGetXScale) {
    OnGetXScale(*this, start_.data(), end_.data());
  } else {
    if (logFreq_) {
      const double lo = fs / n;
      const double hi = (fs / 2.0) / std::pow(n / 2.0, 1.0 / fscale);
      fmin_ = static_cast<float>(std::max(lo, std::min(static_cast<double>(fmin_), hi)));
      const double base = (n + 1) / 2.0;
      for (int32_t i = 0; i < w_; ++i) {
        start_[static_cast<size_t>(i)] =
            static_cast<int32_t>(std::floor(
                std::pow(base, (i - 0.45) / (static_cast<double>(w_) * fscale)) * n * fmin_ / fs +
                0.51)) -
            1;
      }
    } else {
      fmin_ = std::max(fmin_, 0.0f);
      const double limit = fs / 2.0 - fs / (2.0 * fscale);
      if (fmin_ > limit) fmin_ = static_cast<float>(limit);
      for (int32_t i = 0; i < w_; ++i) {
        start_[static_cast<size_t>(i)] = static_cast<int32_t>(
            std::floor(static_cast<double>(i) * n / (2.0 * w_ * fscale) + n * fmin_ / fs + 0.01));
      }
    }
    for (int32_t i = 0; i < w_; ++i) {
      start_[static_cast<size_t>(i)] = std::clamp(start_[static_cast<size_t>(i)], 0, n / 2 - 1);
    }
    for (int32_t i = 1; i < w_; ++i)
      end_[static_cast<size_t>(i - 1)] = start_[static_cast<size_t>(i)];
    end_[static_cast<size_t>(w_ - 1)] = 0;
    for (int32_t i = 0; i < w_; ++i) {
      if (start_[static_cast<size_t>(i)] + 1 >= end_[static_cast<size_t>(i)]) {
        end_[static_cast<size_t>(i)] = 0;
      }
    }
  }
  // A supplied table is checked like our own: bins outside the transform would read beyond it.
  for (int32_t i = 0; i < w_; ++i) {
    int32_t& s = start_[static_cast<size_t>(i)];
    int32_t& e = end_[static_cast<size_t>(i)];
    if (s != -1) s = std::clamp(s, 0, n / 2 - 1);
    e = std::clamp(e, 0, n / 2);
  }
  for (int32_t i = w_ - 1; i >= 1; --i) {
    if (start_[static_cast<size_t>(i)] == start_[static_cast<size_t>(i - 1)]) {
      start_[static_cast<size_t>(i)] = -1;
      end_[static_cast<size_t>(i)] = 0;
    }
  }
  ComputeAmplitudeAxis();
}

void TMMSpectrum::ComputeAmplitudeAxis() {
  const int32_t t = gain_ % 2;
  const int32_t g = gain_ / 2;
  const double fs = sampleRate_;
  const int32_t n = fftLength_;
  const double ref = refFreq_;
  const double pi = std::numbers::pi;
  if (logAmp_) {
    const double f = h_ / (60.0 * kUnitsPerDb);
    pixelsPerUnit_ = static_cast<float>(f);
    double floorUnits = 20.0 * std::log10(32768.0) - 60.0;
    if (g >= 1) floorUnits -= 20.0 * g * std::log10(fs / (2.0 * pi * ref));
    const double floorG = kUnitsPerDb * floorUnits;
    for (int32_t k = 0; k < n / 2; ++k) {
      double o = floorG + 0.5;
      if (t == 1) o -= kUnitsPerDb * 10.0 * std::log10((k + 1) * fs / n / ref);
      offset_[static_cast<size_t>(k)] = static_cast<int32_t>(std::floor(o));
    }
    int32_t s = 0;
    double m = f;
    while (m < 4096.0) {
      ++s;
      m *= 2.0;
    }
    shift_ = s;
    std::fill(multiplier_.begin(), multiplier_.end(), static_cast<uint32_t>(std::floor(m + 0.5)));
    return;
  }
  const double vs = verticalScale_ / 100.0;
  double e = h_ / (std::sqrt(ref) * vs * 32768.0);
  if (g == 1) e *= fs / (2.0 * pi * ref);
  if (g == 2) e *= fs * fs / (4.0 * pi * pi * ref * ref);
  int32_t s = 4;
  if (t == 0) {
    double m = std::sqrt(ref) * e;
    while (m < 4096.0) {
      ++s;
      m *= 2.0;
    }
    for (int32_t i = 0; i < w_; ++i) {
      multiplier_[static_cast<size_t>(i)] =
          start_[static_cast<size_t>(i)] == -1 ? 0 : static_cast<uint32_t>(std::floor(m + 0.5));
    }
  } else {
    while (std::sqrt(fs / 2.0) * e < 4096.0) {
      ++s;
      e *= 2.0;
    }
    for (int32_t i = 0; i < w_; ++i) {
      const int32_t first = start_[static_cast<size_t>(i)];
      multiplier_[static_cast<size_t>(i)] =
          first == -1
              ? 0
              : static_cast<uint32_t>(RoundHalfEven(e * std::sqrt((first + 1) * fs / n) + 0.5));
    }
  }
  shift_ = s;
}

void TMMSpectrum::ComputeStyleGeometry() {
  const int32_t sh = std::max(spotHeight_, 1);
  spots_ = std::max(1, (h_ + spotSpace_) / (sh + spotSpace_));
  bottomMargin_ = (h_ + spotSpace_ - (sh + spotSpace_) * spots_) / 2;
  auto limit = [&](int32_t point) -> int32_t {
    switch (kind_) {
      case skBars:
      case skPeaks:
        return static_cast<int32_t>(RoundHalfEven(point * spots_ / 100.0));
      case skLines:
      case skVLines:
        return static_cast<int32_t>(RoundHalfEven(point * h_ / 100.0));
      case skScroll:
        return static_cast<int32_t>(RoundHalfEven(point * h_ / 100.0 / 3.0));
      default:
        return static_cast<int32_t>(RoundHalfEven(h_ - point * h_ / 100.0));
    }
  };
  t1_ = limit(point1_);
  t2_ = limit(point2_);
}

// ---- drawing ----

void TMMSpectrum::Paint() {
  DrawFrame(false);
}

TPixel TMMSpectrum::ZonePixel(int32_t x, bool inactive) const {
  const auto& colors = inactive ? inactiveColor_ : barColor_;
  TColor c = x > t2_ ? colors[2] : x > t1_ ? colors[1] : colors[0];
  if (!inactive && !enabled_) c = inactiveColor_[0];
  return ColorToPixel(c);
}

TPixel TMMSpectrum::ActivePixel(TColor c) const {
  return ColorToPixel(enabled_ ? c : inactiveColor_[0]);
}

TRect TMMSpectrum::BarColumns(int32_t first, int32_t end, bool spaced) const {
  TRect r{first, 0, std::max(end, first + 1), h_};
  if (spaced && r.Width() > space_) {
    const int32_t width = r.Width() - space_;
    r.Left += space_ / 2;
    r.Right = r.Left + width;
  }
  return r;
}

TRect TMMSpectrum::SpotRows(int32_t spot) const {
  const int32_t sh = std::max(spotHeight_, 1);
  const int32_t bottom = h_ - 1 - bottomMargin_ - (spot - 1) * (sh + spotSpace_);
  return {0, bottom - sh + 1, 0, bottom + 1};
}

int32_t TMMSpectrum::SpotsOfHeight(int32_t h) const {
  const int32_t units = OnDrawBar ? h_ : spots_;
  const auto n = RoundHalfEven(h / (static_cast<double>(h_) / units) + 0.5);
  return static_cast<int32_t>(std::clamp<int64_t>(n, 0, units));
}

void TMMSpectrum::DrawFrame(bool afterBlock) {
  {
    std::lock_guard lock(canvasLock_);
    const TPixel background = ColorToPixel(color_);
    const TRect all{0, 0, w_, h_};
    if (kind_ == skScroll && afterBlock) {
      canvas_.ScrollDown(2, background);
    } else if (OnDrawBar || kind_ == skScroll) {
      if (OnClearBackground) {
        OnClearBackground(*this, canvas_, all);
      } else {
        canvas_.Fill(background);
      }
    } else if ((kind_ == skBars || kind_ == skPeaks) && drawInactive_) {
      canvas_.Draw(inactive_, 0, 0);
    } else {
      canvas_.Fill(background);
    }
    switch (kind_) {
      case skDots:
        DrawDots();
        break;
      case skLines:
        DrawLines(false);
        break;
      case skVLines:
        DrawVLines();
        break;
      case skBars:
        DrawBars(false);
        break;
      case skPeaks:
        DrawBars(true);
        break;
      case skScroll:
        DrawLines(true);
        break;
      default:
        break;
    }
  }
  RequestRepaint();
}

void TMMSpectrum::DrawDots() {
  for (const TMMSpectrumBar* bar = bars_.get(); bar->FirstColumn >= 0; ++bar) {
    const int32_t r = std::clamp(h_ - bar->Height - 1, 0, h_ - 1);
    const TColor c = r <= t2_ ? barColor_[2] : r > t1_ ? barColor_[0] : barColor_[1];
    const TRect cols = BarColumns(bar->FirstColumn, bar->EndColumn, false);
    canvas_.FillRect({cols.Left, r, cols.Right, r + 1}, ActivePixel(c));
  }
}

void TMMSpectrum::DrawLines(bool scroll) {
  auto rowOf = [&](int32_t h) {
    return scroll ? std::clamp(h_ / 3 - h, 0, h_ - 1) : std::clamp(h_ - h - 1, 0, h_ - 1);
  };
  auto colorOfRow = [&](int y) { return ZonePixel(scroll ? h_ / 3 - y : h_ - 1 - y); };
  auto polyline = [&](auto heightOf) {
    const TMMSpectrumBar* bar = bars_.get();
    if (bar->FirstColumn < 0) return;
    int32_t x = 0, y = rowOf(heightOf(*bar));
    for (; bar->FirstColumn >= 0; ++bar) {
      const int32_t nx = bar->FirstColumn + (bar->EndColumn - bar->FirstColumn) / 2;
      const int32_t ny = rowOf(heightOf(*bar));
      canvas_.LineBy(x, y, nx, ny, colorOfRow, scroll);
      x = nx;
      y = ny;
    }
    canvas_.LineBy(x, y, w_, y, colorOfRow, scroll);
  };
  polyline([](const TMMSpectrumBar& b) { return b.Height; });
  if (scroll || numPeaks_ < 1) return;
  for (TMMSpectrumBar* bar = bars_.get(); bar->FirstColumn >= 0; ++bar) {
    if (bar->Height >= bar->Peak.load(std::memory_order_relaxed) && bar->Height > 0) {
      bar->Peak.store(bar->Height, std::memory_order_relaxed);
      bar->PeakHold.store(2 * peakDelay_ + 1, std::memory_order_relaxed);
    }
  }
  polyline([](const TMMSpectrumBar& b) { return b.Peak.load(std::memory_order_relaxed); });
}

void TMMSpectrum::DrawVLines() {
  for (const TMMSpectrumBar* bar = bars_.get(); bar->FirstColumn >= 0; ++bar) {
    const TRect cols = BarColumns(bar->FirstColumn, bar->EndColumn, true);
    int32_t c = std::clamp(bar->Height, 0, h_ - 1);
    const int32_t a = (h_ + c) / 2;
    int32_t top = h_ - a - 1, bottom = a + 1;  // bottom exclusive
    auto fill = [&](TColor color) {
      canvas_.FillRect({cols.Left, top, cols.Right, bottom}, ColorToPixel(color));
    };
    if (!enabled_) {
      fill(inactiveColor_[0]);
      continue;
    }
    if (c > t2_) {
      fill(barColor_[2]);
      const int32_t d = (c - t2_) / 2;
      top += d;
      bottom -= d;
      c = t2_;
    }
    if (c > t1_) {
      fill(barColor_[1]);
      const int32_t d = (c - t1_) / 2;
      top += d;
      bottom -= d;
    }
    fill(barColor_[0]);
  }
}

void TMMSpectrum::DrawBars(bool peaksOnly) {
  for (TMMSpectrumBar* bar = bars_.get(); bar->FirstColumn >= 0; ++bar) {
    const int32_t n = SpotsOfHeight(bar->Height);
    if (n >= bar->Peak.load(std::memory_order_relaxed) && n > 0 && numPeaks_ > 0) {
      bar->Peak.store(n, std::memory_order_relaxed);
      bar->PeakHold.store(2 * peakDelay_ + 1, std::memory_order_relaxed);
    }
    const int32_t peak = bar->Peak.load(std::memory_order_relaxed);
    const TRect cols = BarColumns(bar->FirstColumn, bar->EndColumn, true);
    if (OnDrawBar) {
      OnDrawBar(*this, canvas_, cols, n, peak);
      continue;
    }
    auto spot = [&](int32_t s) {
      const TRect rows = SpotRows(s);
      canvas_.FillRect({cols.Left, rows.Top, cols.Right, rows.Bottom}, ZonePixel(s), activeDoted_);
    };
    if (peaksOnly) {
      if (n >= 1) spot(n);
    } else if (spotSpace_ == 0) {
      // Touching spots of one zone make one rectangle (the dotted pattern is anchored to the
      // canvas, so it comes out the same).
      for (int32_t from = 1; from <= n;) {
        const int32_t to = from <= t1_ ? std::min(n, t1_) : from <= t2_ ? std::min(n, t2_) : n;
        canvas_.FillRect({cols.Left, SpotRows(to).Top, cols.Right, SpotRows(from).Bottom},
                         ZonePixel(from), activeDoted_);
        from = to + 1;
      }
    } else {
      for (int32_t s = 1; s <= n; ++s)
        spot(s);
    }
    if (numPeaks_ > 0 && n < peak) {
      const int32_t lowest = peak - std::min(numPeaks_, peak) + 1;
      for (int32_t s = peak; s >= lowest; --s)
        spot(s);
    }
  }
}

void TMMSpectrum::BuildInactiveImage() {
  inactive_.SetSize(w_, h_);
  inactive_.Fill(ColorToPixel(color_));
  if ((kind_ != skBars && kind_ != skPeaks) || OnDrawBar) return;
  for (int32_t i = 0; i < w_;) {
    int32_t next = i + 1;
    while (next < w_ && start_[static_cast<size_t>(next)] == -1)
      ++next;
    if (start_[static_cast<size_t>(i)] != -1) {
      const TRect cols = BarColumns(i, next, true);
      for (int32_t s = 1; s <= spots_; ++s) {
        const TRect rows = SpotRows(s);
        inactive_.FillRect({cols.Left, rows.Top, cols.Right, rows.Bottom}, ZonePixel(s, true),
                           inactiveDoted_);
      }
    }
    i = next;
  }
}

// ---- size and properties (main thread) ----

void TMMSpectrum::PauseTimer() {
  if (peakTimer_ && peakClient_) peakTimer_->Pause(peakClient_);
}

void TMMSpectrum::ResumeTimer() {
  if (peakTimer_ && peakClient_) peakTimer_->Resume(peakClient_);
}

void TMMSpectrum::UpdateTimerState() {
  const bool pause = !enabled_ || numPeaks_ == 0;
  if (pause == peaksPaused_) return;
  peaksPaused_ = pause;
  pause ? PauseTimer() : ResumeTimer();
}

void TMMSpectrum::Resized() {
  // The peak timer walks the bar records up to the width; it must not run while they change.
  PauseTimer();
  const TRect r = DrawingRect();
  w_ = std::max(4, r.Width());
  h_ = std::max(4, r.Height());
  if (spotHeight_ > h_ / 3) spotHeight_ = std::max(1, h_ / 3);
  start_.assign(static_cast<size_t>(w_) + 10, 0);
  end_.assign(static_cast<size_t>(w_) + 10, 0);
  multiplier_.assign(static_cast<size_t>(w_), 0);
  bars_ = std::make_unique<TMMSpectrumBar[]>(static_cast<size_t>(w_) + 1);
  barCapacity_ = w_ + 1;
  barCount_.store(0, std::memory_order_relaxed);
  ResumeTimer();
  {
    std::lock_guard lock(canvasLock_);
    canvas_.SetSize(w_, h_);
    ComputeStyleGeometry();
    ComputeFrequencyAxis();
    BuildInactiveImage();
  }
  ClearValues();
  Paint();
}

void TMMSpectrum::AxesChanged() {
  {
    std::lock_guard lock(canvasLock_);
    ComputeFrequencyAxis();
    BuildInactiveImage();
  }
  ClearValues();
  Paint();
}

void TMMSpectrum::LookChanged(bool clearBars) {
  {
    std::lock_guard lock(canvasLock_);
    ComputeStyleGeometry();
    BuildInactiveImage();
  }
  if (clearBars) ClearBars();
  Paint();
}

void TMMSpectrum::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  if (v) {
    ClearValues();
    UpdateTimerState();
    Paint();
  } else {
    ClearDisplay();
    UpdateTimerState();
  }
}

void TMMSpectrum::SetKind(int32_t v) {
  if (v < 0 || v == kind_) return;
  kind_ = v;
  LookChanged(true);
}

void TMMSpectrum::SetSampleRate(int32_t v) {
  v = std::clamp(v, 8000, 100000);
  if (v == sampleRate_) return;
  sampleRate_ = v;
  AxesChanged();
}

void TMMSpectrum::SetFFTLength(int32_t v) {
  v = FloorPowerOfTwo(std::clamp(v, 8, kMaxFFTLength));
  if (v == fftLength_) return;
  RealFFTPtr fft = InitRealFFT(Log2Of(v));
  if (!fft) return;
  fft_ = std::move(fft);
  fftLength_ = v;
  FillFFTWindowTable(windowTable_.data(), window_, Log2Of(v));
  ClearDecay();
  AxesChanged();
}

void TMMSpectrum::SetWindow(TMMFFTWindow v) {
  if (v == window_) return;
  window_ = v;
  FillFFTWindowTable(windowTable_.data(), window_, Log2Of(fftLength_));
}

void TMMSpectrum::SetLogFreq(bool v) {
  if (v == logFreq_) return;
  logFreq_ = v;
  AxesChanged();
}

void TMMSpectrum::SetLogAmp(bool v) {
  if (v == logAmp_) return;
  logAmp_ = v;
  ComputeAmplitudeAxis();
  ClearValues();
  Paint();
}

void TMMSpectrum::SetRefFreq(int32_t v) {
  v = std::clamp(v, 1, 44100);
  if (v == refFreq_) return;
  refFreq_ = v;
  ComputeAmplitudeAxis();
  ClearBars();
}

void TMMSpectrum::SetGain(TMMSpectrumGain v) {
  if (v == gain_ || v < sgNone || v > sg12db) return;
  gain_ = v;
  ComputeAmplitudeAxis();
  ClearBars();
}

void TMMSpectrum::SetVerticalScale(int32_t v) {
  v = std::clamp(v, 1, 500);
  if (v == verticalScale_) return;
  verticalScale_ = v;
  ComputeAmplitudeAxis();
  ClearBars();
}

void TMMSpectrum::SetFrequencyScale(int32_t v) {
  v = FloorPowerOfTwo(std::clamp(v, 1, 16));
  if (v == frequencyScale_) return;
  frequencyScale_ = v;
  AxesChanged();
}

void TMMSpectrum::SetDecayMode(TMMDecayMode v) {
  if (v == decayMode_ || v < dmNone || v > dmUniform) return;
  decayMode_ = v;
  ClearDecay();
}

void TMMSpectrum::SetDecay(int32_t v) {
  v = std::clamp(v, 1, 16);
  if (v == decay_) return;
  decay_ = v;
  decayFactor_ = DecayFactor(v);
  uniformLength_ = std::min<int32_t>(UniformDecayLength(v), history_.size());
  if (decayMode_ == dmUniform) ClearDecay();
}

void TMMSpectrum::SetNumPeaks(int32_t v) {
  if (v < 0 || v > 5 || v == numPeaks_) return;
  numPeaks_ = v;
  ClearBars();
  UpdateTimerState();
}

void TMMSpectrum::SetPeakDelay(int32_t v) {
  if (v < 0 || v > 50 || v == peakDelay_) return;
  peakDelay_ = v;
  ClearBars();
}

void TMMSpectrum::SetPeakSpeed(int32_t v) {
  if (v < 0 || v > 50 || v == PeakSpeed()) return;
  peakSpeed_.store(v, std::memory_order_relaxed);
  ClearBars();
}

void TMMSpectrum::SetSpace(int32_t v) {
  if (v < 0 || v > 5 || v == space_) return;
  space_ = v;
  LookChanged(true);
}

void TMMSpectrum::SetSpotSpace(int32_t v) {
  if (v < 0 || v > 10 || v == spotSpace_) return;
  spotSpace_ = v;
  LookChanged(true);
}

void TMMSpectrum::SetSpotHeight(int32_t v) {
  if (v < 1 || v > h_ / 3 || v == spotHeight_) return;
  spotHeight_ = v;
  LookChanged(true);
}

void TMMSpectrum::SetPoint1(int32_t v) {
  if (v < 1 || v > 100 || v == point1_) return;
  point1_ = v;
  LookChanged(false);
}

void TMMSpectrum::SetPoint2(int32_t v) {
  if (v < 1 || v > 100 || v == point2_) return;
  point2_ = v;
  LookChanged(false);
}

void TMMSpectrum::SetDrawInactive(bool v) {
  if (v == drawInactive_) return;
  drawInactive_ = v;
  Paint();
}

void TMMSpectrum::SetInactiveDoted(bool v) {
  if (v == inactiveDoted_) return;
  inactiveDoted_ = v;
  LookChanged(false);
}

void TMMSpectrum::SetActiveDoted(bool v) {
  if (v == activeDoted_) return;
  activeDoted_ = v;
  Paint();
}
