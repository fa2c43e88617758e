// The FFT module against a plain double-precision DFT, on both code paths.
#include "vis/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "vis/fft_paths.h"

namespace {

using Cd = std::complex<double>;

// X[k] = Σ x[n]·e^(sign·2πi·kn/N).
std::vector<Cd> ReferenceDft(const std::vector<Cd>& x, int sign) {
  const size_t n = x.size();
  // The n roots are computed once and reused, because the exponent only matters modulo n. With n =
  // 4 and sign -1, k = j = 3 gives 9 % 4 = 1, the root -i. This avoids the rounding error of
  // taking sines of large angles.
  std::vector<Cd> roots(n);
  for (size_t m = 0; m < n; ++m) {
    const double angle = sign * 2 * std::numbers::pi * double(m) / double(n);
    roots[m] = Cd(std::cos(angle), std::sin(angle));
  }
  std::vector<Cd> out(n);
  for (size_t k = 0; k < n; ++k) {
    Cd sum = 0;
    for (size_t j = 0; j < n; ++j)
      sum += x[j] * roots[(k * j) % n];
    out[k] = sum;
  }
  return out;
}

// The fixed seed makes a run repeatable, so a failing length fails again with the same data.
std::vector<float> RandomFloats(size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(count);
  for (float& f : v)
    f = dist(rng);
  return v;
}

// std::norm gives the squared magnitude, so this is the root of the mean power per bin.
double Rms(const std::vector<Cd>& v) {
  double sum = 0;
  for (const Cd& c : v)
    sum += std::norm(c);
  return std::sqrt(sum / double(v.size()));
}

// Single-precision transforms: errors grow with log2 N relative to the spectrum's RMS.
double Tolerance(const std::vector<Cd>& expected, int bits) {
  // The floor of 1e-3 keeps the limit above zero for a spectrum that is almost silent. For 10 bits
  // and an RMS of 1 it comes to 2e-7 · 12 · 4 = 9.6e-6.
  return 2e-7 * (bits + 2) * std::max(Rms(expected), 1e-3) * 4;
}

enum class Path { Dispatched, Portable };

struct PathCase {
  Path path;
  const char* name;
};

// Runs the same tests through two entry points: Complex and Real choose the portable function or
// the general one from the test parameter. Tests must call these helpers rather than the
// transforms directly, or one path would be checked twice and the other not at all.
class FFTPaths : public ::testing::TestWithParam<PathCase> {
 protected:
  void Complex(const TComplexFFT* fft, float* data, int direction) {
    if (GetParam().path == Path::Portable) {
      DoComplexFFTPortable(fft, data, direction);
    } else {
      DoComplexFFT(fft, data, direction);
    }
  }
  void Real(const TRealFFT* fft, float* data, int direction) {
    if (GetParam().path == Path::Portable) {
      DoRealFFTPortable(fft, data, direction);
    } else {
      DoRealFFT(fft, data, direction);
    }
  }
};

TEST_P(FFTPaths, ComplexTransformMatchesReferenceForEveryLengthAndDirection) {
  struct Direction {
    int value;
    int sign;     // exponent sign of the expected sum
    bool scaled;  // divided by N
  };
  // The direction value sets both sign and scaling: 1 and 0 are the plain forward sum, -1 is the
  // inverse divided by N, and -2 is the forward sum divided by N.
  const Direction directions[] = {{1, -1, false}, {0, -1, false}, {-1, +1, true}, {-2, -1, true}};
  for (int bits = 2; bits <= 12; ++bits) {
    ComplexFFTPtr fft = InitComplexFFT(bits);
    ASSERT_NE(fft, nullptr);
    const int n = 1 << bits;
    ASSERT_EQ(fft->N, n);
    EXPECT_FLOAT_EQ(fft->inverseScale, 1.0f / float(n));
    for (const Direction& dir : directions) {
      // One float of offset, so the vector path also sees data that is not 32-byte aligned.
      for (int offset : {0, 1}) {
        const std::vector<float> input = RandomFloats(2 * n, 1000 + bits * 10 + offset);
        // One float more than the 2n needed leaves room for the shifted start at offset 1.
        std::vector<float> buffer(2 * n + 1, 0.0f);
        std::copy(input.begin(), input.end(), buffer.begin() + offset);
        Complex(fft.get(), buffer.data() + offset, dir.value);

        std::vector<Cd> x(n);
        for (int i = 0; i < n; ++i)
          x[i] = Cd(input[2 * i], input[2 * i + 1]);
        std::vector<Cd> expected = ReferenceDft(x, dir.sign);
        // The reference is scaled before the tolerance is taken from it, so the permitted error
        // shrinks by N along with the values.
        if (dir.scaled) {
          for (Cd& c : expected)
            c /= double(n);
        }
        const double tol = Tolerance(expected, bits);
        double worst = 0;
        for (int k = 0; k < n; ++k) {
          const Cd got(buffer[offset + 2 * k], buffer[offset + 2 * k + 1]);
          // Only the largest error is kept and checked once after the loop, so a bad transform
          // gives one message per case instead of one per bin.
          worst = std::max(worst, std::abs(got - expected[k]));
        }
        EXPECT_LE(worst, tol) << "N=" << n << " direction=" << dir.value << " offset=" << offset;
      }
    }
    DoneComplexFFT(fft);
    // DoneComplexFFT must also clear the caller's pointer, so a finished plan cannot be used by
    // mistake.
    EXPECT_EQ(fft, nullptr);
  }
}

TEST_P(FFTPaths, ComplexRoundTrips) {
  for (int bits : {2, 5, 10, 12}) {
    ComplexFFTPtr fft = InitComplexFFT(bits);
    const int n = 1 << bits;
    const std::vector<float> input = RandomFloats(2 * n, 77 + bits);

    std::vector<float> data = input;
    Complex(fft.get(), data.data(), 1);
    Complex(fft.get(), data.data(), -1);
    for (int i = 0; i < 2 * n; ++i)
      ASSERT_NEAR(data[i], input[i], 2e-6) << "N=" << n;

    // Forward twice, the second scaled, gives the input reversed in index.
    data = input;
    Complex(fft.get(), data.data(), 1);
    Complex(fft.get(), data.data(), -2);
    for (int i = 0; i < n; ++i) {
      // The modulo keeps index 0 in place, since n - 0 would lie past the end. For n = 4, the
      // indices 0, 1, 2, 3 read the input at 0, 3, 2, 1.
      const int j = (n - i) % n;
      ASSERT_NEAR(data[2 * i], input[2 * j], 2e-6) << "N=" << n << " i=" << i;
      ASSERT_NEAR(data[2 * i + 1], input[2 * j + 1], 2e-6) << "N=" << n << " i=" << i;
    }
    DoneComplexFFT(fft);
  }
}

TEST_P(FFTPaths, RealTransformMatchesReferenceWithItsPacking) {
  for (int bits = 2; bits <= 12; ++bits) {
    RealFFTPtr fft = InitRealFFT(bits);
    ASSERT_NE(fft, nullptr);
    const int n = 1 << bits;
    for (int offset : {0, 1}) {
      const std::vector<float> input = RandomFloats(n, 500 + bits * 10 + offset);
      std::vector<float> buffer(n + 1, 0.0f);
      std::copy(input.begin(), input.end(), buffer.begin() + offset);
      float* data = buffer.data() + offset;
      Real(fft.get(), data, 1);

      // Each real sample becomes a complex one with imaginary part 0, so the complex reference
      // also serves for the real transform.
      std::vector<Cd> x(input.begin(), input.end());
      const std::vector<Cd> expected = ReferenceDft(x, -1);
      const double tol = Tolerance(expected, bits);
      EXPECT_EQ(data[1], 0.0f) << "N=" << n;  // the Nyquist term is dropped, not packed here
      EXPECT_NEAR(data[0], expected[0].real(), tol) << "N=" << n;
      double worst = 0;
      // Bin k lies at floats 2k and 2k + 1. Bin 0 is left out because its two floats, the sum and
      // a zero, are checked on their own above.
      for (int k = 1; k < n / 2; ++k) {
        worst = std::max(worst, std::abs(Cd(data[2 * k], data[2 * k + 1]) - expected[k]));
      }
      EXPECT_LE(worst, tol) << "N=" << n << " offset=" << offset;
    }
    DoneRealFFT(fft);
    EXPECT_EQ(fft, nullptr);
  }
}

TEST_P(FFTPaths, RealTransformOfConstantAndCosine) {
  RealFFTPtr fft = InitRealFFT(3);
  // Eight ones sum to 8 in bin 0 and cancel in the others, so the remaining floats must vanish.
  std::vector<float> ones(8, 1.0f);
  Real(fft.get(), ones.data(), 1);
  EXPECT_FLOAT_EQ(ones[0], 8.0f);
  for (int i = 1; i < 8; ++i)
    EXPECT_NEAR(ones[i], 0.0f, 1e-6) << i;
  DoneRealFFT(fft);

  // A cosine at bin k: Re X[k] = N/2, every other bin near zero, the Nyquist term lost.
  const int n = 256;
  fft = InitRealFFT(8);
  // Bins 1 and 127 are the lowest and highest that the output can hold besides bin 0, as the
  // Nyquist bin of 256 points is 128. Each cosine completes whole cycles, so nothing leaks into
  // neighbouring bins.
  for (int bin : {1, 17, 127}) {
    std::vector<float> data(n);
    for (int i = 0; i < n; ++i)
      data[i] = float(std::cos(2 * std::numbers::pi * bin * i / n));
    Real(fft.get(), data.data(), 1);
    for (int k = 0; k < n / 2; ++k) {
      const float re = data[2 * k], im = data[2 * k + 1];
      EXPECT_NEAR(re, k == bin ? n / 2.0f : 0.0f, 2e-4) << "bin " << bin << " k " << k;
      EXPECT_NEAR(im, 0.0f, 2e-4) << "bin " << bin << " k " << k;
    }
  }
  // Negative directions do not transform (the inverse real transform is not provided).
  std::vector<float> data = RandomFloats(n, 5);
  const std::vector<float> before = data;
  Real(fft.get(), data.data(), -1);
  // The comparison is exact, so a negative direction must not even scale the data.
  EXPECT_EQ(data, before);
  DoneRealFFT(fft);
}

INSTANTIATE_TEST_SUITE_P(Paths, FFTPaths,
                         ::testing::Values(PathCase{Path::Dispatched, "Dispatched"},
                                           PathCase{Path::Portable, "Portable"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(FFTWindows, ValuesAtKnownPoints) {
  struct Case {
    int window, i, n;
    double expected;
  };
  // The centre of a 16-point window is index 8. Welch and Parzen divide the distance from it by
  // 8.5 rather than 8, so they stay above zero at index 0: Parzen gives 1 - 8/8.5 = 1 - 16/17.
  // Past the end the value may turn negative, as at index 24, where 1 - 16/8.5 is about -0.88.
  const Case cases[] = {
      {fwRectangular, 3, 16, 1.0},
      {7, 3, 16, 1.0},  // unknown shapes behave as rectangular
      {-1, 3, 16, 1.0},
      {fwHamming, 0, 16, 0.08},
      {fwHamming, 8, 16, 1.0},
      {fwHanning, 0, 16, 0.0},
      {fwHanning, 4, 16, 0.5},
      {fwBlackman, 8, 16, 1.0},
      {fwBlackman, 0, 16, 0.0},
      {fwGaussian, 8, 16, 1.0},
      {fwGaussian, 0, 16, std::exp(-5.0)},
      {fwWelch, 0, 16, 1.0 - (16.0 / 17.0) * (16.0 / 17.0)},
      {fwWelch, 8, 16, 1.0},
      {fwParzen, 8, 16, 1.0},
      {fwParzen, 0, 16, 1.0 - 16.0 / 17.0},
      // Beyond the length the formulas continue (the equalizer evaluates up to 2n − 1).
      {fwHanning, 20, 16, 0.5},
      {fwParzen, 24, 16, 1.0 - 32.0 / 17.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(GetFFTWindowValue(c.window, c.i, c.n), c.expected, 1e-6)
        << "window " << c.window << " i " << c.i << " n " << c.n;
  }
}

TEST(FFTWindows, TablesAreQ15RoundedHalfUp) {
  std::vector<int32_t> table(1024);
  // The last argument is the log2 of the length, so 10 fills all 1024 entries and the table must
  // be at least that long.
  FillFFTWindowTable(table.data(), fwHanning, 10);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[512], 32767);
  EXPECT_EQ(table[256], 16384);  // 0.5 · 32767 = 16383.5 rounds up
  // The window is symmetric about entry 512, so entry 1 matches 1023. Entry 0 has no partner, as
  // its mirror would be 1024, one past the end.
  for (int i = 1; i < 512; ++i)
    EXPECT_EQ(table[i], table[1024 - i]) << i;

  FillFFTWindowTable(table.data(), fwRectangular, 10);
  for (int v : table)
    ASSERT_EQ(v, 32767);

  FillFFTWindowTable(table.data(), fwHamming, 10);
  EXPECT_EQ(table[0], 2621);  // 0.08 · 32767 = 2621.36
}

TEST(FFTTables, BitReverseTable) {
  std::vector<int32_t> table(8);
  // Three bits are reversed within the index: 1 is 001 and becomes 100, which is 4, while 2 (010)
  // stays 2.
  FillBitReverseTable(table.data(), 3);
  EXPECT_EQ(table, (std::vector<int32_t>{0, 4, 2, 6, 1, 5, 3, 7}));
  std::vector<int32_t> big(1 << 11);
  FillBitReverseTable(big.data(), 11);
  EXPECT_EQ(big[1], 1 << 10);
  EXPECT_EQ(big[0b10110000000], 0b00000001101);
}

TEST(FFTTables, TwiddleAndSplitEntries) {
  // Each group of four floats holds the cosine and negated sine of one angle, then of three times
  // that angle. Groups start at one step, not zero, so the trivial factor 1 is not stored. Group 3
  // is at 4/16 of a turn: (0, -1), then (0, 1).
  ComplexFFTPtr fft = InitComplexFFT(4);
  const double theta = 2 * std::numbers::pi / 16;
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(fft->twiddles[4 * k + 0], std::cos((k + 1) * theta), 1e-7);
    EXPECT_NEAR(fft->twiddles[4 * k + 1], -std::sin((k + 1) * theta), 1e-7);
    EXPECT_NEAR(fft->twiddles[4 * k + 2], std::cos(3 * (k + 1) * theta), 1e-7);
    EXPECT_NEAR(fft->twiddles[4 * k + 3], -std::sin(3 * (k + 1) * theta), 1e-7);
  }
  DoneComplexFFT(fft);

  RealFFTPtr real = InitRealFFT(5);
  EXPECT_EQ(real->N, 32);
  // The table covers N/2 = 16 indices rather than 32, so 1 (0001) becomes 8 (1000) and not 16.
  EXPECT_EQ(real->bitReverse[1], 8);  // 16 entries over 4 bits
  const double phi = 2 * std::numbers::pi / 32;
  // The eight pairs run from one step up to a quarter turn. At k = 7 the angle is 8/32 of a turn,
  // so both values are 0.
  for (int k = 0; k < 8; ++k) {
    EXPECT_NEAR(real->splitTable[2 * k], 0.5 * std::cos((k + 1) * phi), 1e-7);
    EXPECT_NEAR(real->splitTable[2 * k + 1], 0.5 * (1 - std::sin((k + 1) * phi)), 1e-7);
  }
  DoneRealFFT(real);
}

TEST(FFTObjects, InitRefusesBadSizesAndDoIgnoresMissingArguments) {
  // Zero, negative and too large exponents must give an empty pointer instead of a plan. A size of
  // 2^32 does not fit in a 32-bit int.
  for (int bits : {0, -3, 32, 40}) {
    EXPECT_EQ(InitComplexFFT(bits), nullptr) << bits;
    EXPECT_EQ(InitRealFFT(bits), nullptr) << bits;
  }
  ComplexFFTPtr none;
  // Finishing an empty pointer must do nothing, so callers may clean up after a refused Init
  // without checking.
  DoneComplexFFT(none);
  RealFFTPtr noReal;
  DoneRealFFT(noReal);

  std::vector<float> data = RandomFloats(16, 3);
  const std::vector<float> before = data;
  // A missing plan must leave the samples alone, which the comparison at the end of the test
  // confirms. A missing data pointer must simply return.
  DoComplexFFT(nullptr, data.data(), 1);
  DoRealFFT(nullptr, data.data(), 1);
  ComplexFFTPtr fft = InitComplexFFT(3);
  DoComplexFFT(fft.get(), nullptr, 1);
  DoneComplexFFT(fft);
  EXPECT_EQ(data, before);
}

TEST(FFTArrays, ComplexMultiplyAndScale) {
  // The counts mix a multiple of four with ones that leave a remainder, so a version that works in
  // groups must also handle the elements left over.
  for (int count : {1, 3, 4, 7, 33}) {
    std::vector<float> data = RandomFloats(2 * count, count);
    const std::vector<float> factors = RandomFloats(2 * count, 100 + count);
    const std::vector<float> before = data;
    ComplexMultiply(count, data.data(), factors.data());
    for (int k = 0; k < count; ++k) {
      // The product is worked out from the saved copy, because ComplexMultiply overwrites its
      // first array.
      const std::complex<double> expected =
          std::complex<double>(before[2 * k], before[2 * k + 1]) *
          std::complex<double>(factors[2 * k], factors[2 * k + 1]);
      EXPECT_NEAR(data[2 * k], expected.real(), 1e-6) << count << ":" << k;
      EXPECT_NEAR(data[2 * k + 1], expected.imag(), 1e-6) << count << ":" << k;
    }
    std::vector<float> scaled = before;
    // The count here is in floats, not complex pairs. Passing one less than the length leaves a
    // last float that must stay untouched; with count = 1, one float is scaled and one kept.
    ScaleFloatArray(2 * count - 1, 0.25f, scaled.data());
    for (int i = 0; i < 2 * count - 1; ++i)
      EXPECT_FLOAT_EQ(scaled[i], before[i] * 0.25f);
    EXPECT_EQ(scaled.back(), before.back());  // only count floats
  }
  std::vector<float> data = RandomFloats(8, 9);
  const std::vector<float> before = data;
  // A zero or negative count and a null array are all accepted and change nothing.
  ComplexMultiply(0, data.data(), data.data());
  ComplexMultiply(4, data.data(), nullptr);
  ScaleFloatArray(-1, 2.0f, data.data());
  ScaleFloatArray(4, 2.0f, nullptr);
  EXPECT_EQ(data, before);
}

}  // namespace
