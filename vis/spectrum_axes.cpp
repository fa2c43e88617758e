// TMMSpectrum's axes: which FFT bins each column shows (linear or logarithmic frequency), how a
// bin value becomes a height (linear or dB amplitude), and the geometry the styles draw with.
#include "vis/spectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// One dB of power in the units of the dB bin values (8192 · log2 of the squared magnitude).
const double kUnitsPerDb = 819.2 * std::log2(10.0);
}  // namespace

// Each column gets its first bin in start_ and the bin after its last in end_; an end of 0 means
// it has no range of two or more bins.
void TMMSpectrum::ComputeFrequencyAxis() {
  const double fs = sampleRate_;
  const int32_t n = fftLength_;
  const int32_t fscale = frequencyScale_;
  if (OnGetXScale) {
    OnGetXScale(*this, start_.data(), end_.data());
  } else {
    if (logFreq_) {
      const double lo = fs / n;
      // Above this the top column would pass fs / 2. At 44100 Hz with 512 points, a scale of 1
      // pins fmin_ to one bin (86.1 Hz), while a scale of 2 allows up to 22050 / 16 = 1378 Hz.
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
      // The view covers 1 / fscale of the range, so a scale of 4 at 44100 Hz can start no higher
      // than 16537.5 Hz.
      const double limit = fs / 2.0 - fs / (2.0 * fscale);
      if (fmin_ > limit) fmin_ = static_cast<float>(limit);
      for (int32_t i = 0; i < w_; ++i) {
        // The 0.01 keeps a quotient that should be whole from falling to the bin below. With 512
        // points, 100 columns, scale 1 and fmin_ 0, columns 1 and 2 start at bins 2 and 5.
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
  // Right to left, so each start is compared with a neighbour not yet marked: 0, 0, 0, 1 becomes
  // 0, -1, -1, 1. The other way round, the third 0 would meet a -1 and stay.
  for (int32_t i = w_ - 1; i >= 1; --i) {
    if (start_[static_cast<size_t>(i)] == start_[static_cast<size_t>(i - 1)]) {
      start_[static_cast<size_t>(i)] = -1;
      end_[static_cast<size_t>(i)] = 0;
    }
  }
  // Must come last: the linear multipliers depend on the starts and on the -1 marks.
  ComputeAmplitudeAxis();
}

void TMMSpectrum::ComputeAmplitudeAxis() {
  // An odd gain adds a slope that varies with the bin's frequency; the other part, g, only changes
  // the scale by one constant for all bins.
  const int32_t t = gain_ % 2;
  const int32_t g = gain_ / 2;
  const double fs = sampleRate_;
  const int32_t n = fftLength_;
  const double ref = refFreq_;
  const double pi = std::numbers::pi;
  if (logAmp_) {
    // The full height spans 60 dB, so a height of 60 gives one pixel per dB.
    const double f = h_ / (60.0 * kUnitsPerDb);
    pixelsPerUnit_ = static_cast<float>(f);
    double floorUnits = 20.0 * std::log10(32768.0) - 60.0;
    if (g >= 1) floorUnits -= 20.0 * g * std::log10(fs / (2.0 * pi * ref));
    const double floorG = kUnitsPerDb * floorUnits;
    for (int32_t k = 0; k < n / 2; ++k) {
      double o = floorG + 0.5;
      // k + 1 keeps the logarithm off zero at the first bin. The offset drops by 10 dB for each
      // tenfold frequency and equals the plain floor at refFreq_.
      if (t == 1) o -= kUnitsPerDb * 10.0 * std::log10((k + 1) * fs / n / ref);
      offset_[static_cast<size_t>(k)] = static_cast<int32_t>(std::floor(o));
    }
    int32_t s = 0;
    double m = f;
    // Turns the factor into an integer multiplier of at least 4096 and a shift. A height of 60
    // gives 1 / 2721.3, which 24 doublings bring to 6165. The height must be above 0, or the loop
    // would never end.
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
    // The root cancels the one in e, so without a slope the reference frequency matters only
    // through g.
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
    // All columns share one shift, so it is chosen for the highest frequency, where the multiplier
    // is largest; lower columns get smaller multipliers.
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
  // The last spot needs no gap after it, hence the added spotSpace_. Height 52 with spots of 4 and
  // gaps of 1 gives 53 / 5 = 10 spots; they take 49 rows, and 1 of the 3 left goes below.
  spots_ = std::max(1, (h_ + spotSpace_) / (sh + spotSpace_));
  bottomMargin_ = (h_ + spotSpace_ - (sh + spotSpace_) * spots_) / 2;
  // Turns a percentage into the unit the style compares with: spots, pixels of height, pixels
  // within a third of the height, or, for dots, a row counted from the top. At height 100, 60
  // percent is 60 for lines, 20 for the scroll and row 40 for dots.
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
