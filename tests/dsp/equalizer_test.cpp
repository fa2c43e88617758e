// The equalizer stage: its response against reference computations, its band-to-bin mapping,
// clipping reports on the main thread, channel selection, the stored band list and its errors.
#include "dsp/equalizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "tests/dsp/equalizer_fixture.h"

namespace {

using namespace eqtest;

TEST(Equalizer, FlatBandsDelayAndScaleTheInput) {
  for (int channels : {1, 2}) {
    TMMEqualizer eq;
    OpenEqualizer(eq, channels);
    const std::vector<int16_t> in = Noise(16 * 1024 * channels, 30000, 7 + channels);
    const std::vector<int16_t> out = PullThrough(eq, in, 8192);
    for (size_t frame = 0; frame < in.size() / channels; ++frame) {
      for (int c = 0; c < channels; ++c) {
        ASSERT_NEAR(out[frame * channels + c], FlatReference(in, frame, channels, c), 1)
            << "channels " << channels << " frame " << frame << " channel " << c;
      }
    }
  }
}

// Mixed gains: the designed response is a linear-phase impulse of H + 1 taps, symmetric about tap
// N/4, with the requested gains in the middle of the bands; the stage's output is its direct
// convolution with the input, across every block boundary.
TEST(Equalizer, MixedGainsMatchDirectConvolutionWithALinearPhaseImpulse) {
  TMMEqualizer eq;
  OpenEqualizer(eq, 1);
  const float gains[10] = {6, -4, 2, 9, -12, 3, -6, 0, 5, -20};
  for (int i = 0; i < 10; ++i)
    eq.Filters()[i]->SetGain(gains[i]);
  const TFFTFilter& f = *eq.Filter();
  const int n = f.N, h = f.H;

  std::vector<std::complex<double>> spectrum(n);
  for (int k = 0; k < n; ++k)
    spectrum[k] = {f.spectrum[2 * k], f.spectrum[2 * k + 1]};
  std::vector<double> impulse(n);
  for (int j = 0; j < n; ++j) {
    std::complex<double> sum = 0;
    for (int k = 0; k < n; ++k) {
      sum += spectrum[k] * std::polar(1.0, 2 * std::numbers::pi * double(k) * j / n);
    }
    impulse[j] = sum.real() / n;  // the filter divides by N when it transforms back
  }
  double peak = 0;
  for (double v : impulse)
    peak = std::max(peak, std::abs(v));
  for (int d = 1; d <= n / 4; ++d) {
    ASSERT_NEAR(impulse[n / 4 + d], impulse[n / 4 - d], 1e-5 * peak) << "tap offset " << d;
  }
  for (int j = h + 1; j < n; ++j)
    ASSERT_NEAR(impulse[j], 0.0, 1e-5 * peak) << "tap " << j;
  // Band middles: the band's gain, where 0 dB reads as about 0.9976.
  const struct {
    int bin;
    float gain;
  } middles[] = {{32, -12}, {150, -6}, {255, 0}, {465, -20}};
  for (const auto& m : middles) {
    EXPECT_NEAR(std::abs(spectrum[m.bin]) / kFlatGain, std::pow(10.0, m.gain / 20.0),
                0.03 * std::pow(10.0, m.gain / 20.0))
        << "bin " << m.bin;
  }

  const std::vector<int16_t> in = Noise(12 * 1024, 6000, 21);
  const std::vector<int16_t> out = PullThrough(eq, in, 8192);
  for (size_t i = 0; i < in.size(); ++i) {
    double y = 0;
    for (int k = 0; k <= h && size_t(k) <= i; ++k)
      y += impulse[k] * in[i - k];
    ASSERT_NEAR(out[i], std::clamp(std::trunc(y), -32768.0, 32767.0), 1) << "sample " << i;
  }
}

TEST(Equalizer, BandsMapToBinsAndLaterBandsWinSharedBins) {
  TMMEqualizer eq;
  OpenEqualizer(eq, 2);
  ASSERT_EQ(eq.Filter()->N, 1024);
  // Bin width 44100/1024 ≈ 43.07 Hz: first and last bin of each panel band.
  const int32_t bins[10][2] = {{0, 2},    {2, 5},     {5, 10},    {10, 18},   {18, 46},
                               {46, 104}, {104, 208}, {208, 301}, {301, 418}, {418, 512}};
  for (int i = 0; i < 10; ++i)
    eq.Filters()[i]->SetGain(float(i + 1));
  const std::vector<float>& m = eq.Filter()->magnitudes;
  for (int i = 0; i < 10; ++i) {
    for (int32_t k = bins[i][0]; k <= bins[i][1]; ++k) {
      // A bin shared with the next band has that band's gain.
      const int owner = (k == bins[i][1] && i < 9) ? i + 1 : i;
      ASSERT_NEAR(m[k], std::pow(10.0, (owner + 1 + 6) / 20.0), 1e-4)
          << "band " << i + 1 << " bin " << k;
    }
  }
  // Equal edges cover Trunc(1000/w)..Trunc(1001/w); reversed edges are accepted; edges below
  // 0 Hz or beyond half the rate stay inside the table.
  struct Case {
    float low, high;
    int32_t first, last;
  };
  const Case cases[] = {
      {1000, 1000, 23, 23}, {2000, 800, 18, 46}, {-500, 100, 0, 2}, {30000, 21000, 487, 511}};
  const TWaveFormatEx format = MakePCMFormat(16, 2, 44100);
  FFTFilterPtr filter = InitFFTFilter(format, 1024, 65536);
  ASSERT_NE(filter, nullptr);
  for (const Case& c : cases) {
    SetFFTFilterBand(filter.get(), 0, 22050, 0);
    SetFFTFilterBand(filter.get(), c.low, c.high, 20);
    for (int32_t k = 0; k <= 512; ++k) {
      const bool inside = k >= c.first && k <= c.last;
      ASSERT_NEAR(filter->magnitudes[k], inside ? std::pow(10.0, 1.3) : std::pow(10.0, 0.3), 1e-3)
          << c.low << ".." << c.high << " bin " << k;
    }
  }
  DoneFFTFilter(filter);
  EXPECT_EQ(filter, nullptr);
}

TEST(Equalizer, SingleChannelModeLeavesTheOtherChannelUntouched) {
  for (TMMChannel mode : {chLeft, chRight}) {
    TMMEqualizer eq;
    OpenEqualizer(eq, 2);
    eq.SetChannel(mode);
    const int filtered = mode == chLeft ? 0 : 1;
    const std::vector<int16_t> in = Noise(8 * 1024 * 2, 20000, 99);
    const std::vector<int16_t> out = PullThrough(eq, in, 8192);
    for (size_t frame = 0; frame < in.size() / 2; ++frame) {
      ASSERT_EQ(out[frame * 2 + (1 - filtered)], in[frame * 2 + (1 - filtered)])
          << "mode " << mode << " frame " << frame;
      ASSERT_NEAR(out[frame * 2 + filtered], FlatReference(in, frame, 2, filtered), 1)
          << "mode " << mode << " frame " << frame;
    }
  }
}

TEST(Equalizer, BuffersLargerThanTheFifosAreFilteredWhole) {
  TMMEqualizer eq;
  OpenEqualizer(eq, 2);
  // 75 blocks (307 200 bytes) in one pull: more than the FIFOs (2 × 65536 bytes each) hold.
  const std::vector<int16_t> in = Noise(75 * 1024 * 2, 20000, 5);
  const std::vector<int16_t> out = PullThrough(eq, in, 75 * 4096);
  for (size_t frame = 0; frame < in.size() / 2; ++frame) {
    for (int c = 0; c < 2; ++c) {
      ASSERT_NEAR(out[frame * 2 + c], FlatReference(in, frame, 2, c), 1) << frame;
    }
  }
}

TEST(Equalizer, DisabledStagePassesSoundUnchanged) {
  TMMEqualizer eq;
  OpenEqualizer(eq, 2);
  eq.Filters()[4]->SetGain(12);
  eq.SetEnabled(false);
  const std::vector<int16_t> in = Noise(4096 * 2, 20000, 11);
  EXPECT_EQ(PullThrough(eq, in, 8192), in);
  // Switched on again, it starts from empty FIFOs and a cleared overlap: silence for the filter
  // delay, then the flat-delayed input.
  eq.Filters()[4]->SetGain(0);
  eq.SetEnabled(true);
  const std::vector<int16_t> out = PullThrough(eq, in, 8192);
  for (size_t frame = 0; frame < in.size() / 2; ++frame) {
    ASSERT_NEAR(out[frame * 2], FlatReference(in, frame, 2, 0), 1) << frame;
  }
}

TEST(Equalizer, PropertiesAreLimited) {
  struct Case {
    int32_t set, stored, filterLength;
  };
  const Case cases[] = {{3000, 2048, 1024}, {5, 8, 8}, {100, 64, 64}, {1 << 20, 4096, 1024}};
  for (const Case& c : cases) {
    TMMEqualizer eq;
    OpenEqualizer(eq, 2);
    eq.SetFFTLength(c.set);
    EXPECT_EQ(eq.FFTLength(), c.stored) << c.set;
    ASSERT_NE(eq.Filter(), nullptr);
    EXPECT_EQ(eq.Filter()->N, c.filterLength) << c.set;
  }
  TMMEqualizer eq;
  EXPECT_EQ(eq.SampleRate(), 4000);
  eq.SetSampleRate(200000);
  EXPECT_EQ(eq.SampleRate(), 100000);
  eq.SetSampleRate(10);
  EXPECT_EQ(eq.SampleRate(), 4000);
}

TEST(Equalizer, RefusesFormatsOtherThan16BitPCM) {
  TMMEqualizer eq;
  for (int bits : {8, 24}) {
    const TWaveFormatEx format = MakePCMFormat(bits, 2, 44100);
    try {
      eq.SetWaveFormat(&format);
      FAIL() << bits << "-bit format accepted";
    } catch (const EMMEqualizerError& e) {
      EXPECT_STREQ(e.what(), "Invalid WaveFormat");
    }
  }
  const TWaveFormatEx mono = MakePCMFormat(16, 1, 22050);
  eq.SetWaveFormat(&mono);
  EXPECT_EQ(eq.SampleRate(), 22050);
}

// ---------------------------------------------------------------------------------------------
// The stored band list

std::vector<uint8_t> ExpectedPanelStream() {
  std::vector<uint8_t> s = {'E', 'Q', 'U', 0, 1, 8, 0, 0, 0};
  for (char ch : std::string("Untitled"))
    s.push_back(uint8_t(ch));
  for (uint8_t b : {0x00, 0x04, 0x00, 0x00, 10, 0})
    s.push_back(b);  // 1024, 10 bands
  for (const BandEdges& band : kPanelBands) {
    s.push_back(11);
    for (char ch : std::string("TMMEQFilter"))
      s.push_back(uint8_t(ch));
    s.push_back(1);
    for (float f : {band.low, band.high, 0.0f}) {
      uint8_t bytes[4];
      std::memcpy(bytes, &f, 4);
      s.insert(s.end(), bytes, bytes + 4);
    }
  }
  return s;
}

TEST(EqualizerStream, PanelListIs273BytesAndRoundTrips) {
  TMMEqualizer eq;
  eq.SetFFTLength(1024);
  AddPanelBands(eq);
  const std::vector<uint8_t> stream = eq.Filters().ObjectContainer();
  EXPECT_EQ(stream.size(), 273u);
  EXPECT_EQ(stream, ExpectedPanelStream());

  // Changed gains, a disabled band and a description travel too.
  eq.Filters()[2]->SetGain(-7.5f);
  eq.Filters()[3]->SetEnabled(false);
  eq.SetDescription("Loudness");
  TMMEqualizer copy;
  int changes = 0;
  copy.SetOnChange([&](TComponent*) { ++changes; });
  copy.Filters().SetObjectContainer(eq.Filters().ObjectContainer());
  EXPECT_EQ(changes, 1);  // one notification for the whole list
  EXPECT_EQ(copy.FFTLength(), 1024);
  EXPECT_EQ(copy.Description(), "Loudness");
  ASSERT_EQ(copy.Filters().Count(), 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(copy.Filters()[i]->LowFrequency(), kPanelBands[i].low) << i;
    EXPECT_EQ(copy.Filters()[i]->HighFrequency(), kPanelBands[i].high) << i;
    EXPECT_EQ(copy.Filters()[i]->Gain(), i == 2 ? -7.5f : 0.0f) << i;
    EXPECT_EQ(copy.Filters()[i]->Enabled(), i != 3) << i;
  }
  EXPECT_EQ(copy.Filters().ObjectContainer(), eq.Filters().ObjectContainer());
}

TEST(EqualizerStream, DamagedStreamsRaiseAndChangeNothing) {
  const std::vector<uint8_t> good = ExpectedPanelStream();
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    const char* message;
  };
  std::vector<uint8_t> badMagic = good;
  badMagic[3] = 1;
  std::vector<uint8_t> truncated(good.begin(), good.end() - 3);
  std::vector<uint8_t> hugeDescription = good;
  hugeDescription[5] = 0xFF, hugeDescription[6] = 0xFF, hugeDescription[7] = 0xFF,
  hugeDescription[8] = 0x7F;
  std::vector<uint8_t> unknownClass = good;
  unknownClass[24] = 'X';  // first band's class name
  const Case cases[] = {
      {"magic", badMagic, "Invalid Object stream"},
      {"truncated", truncated, "Stream read error"},
      {"empty", {}, "Stream read error"},
      {"description length", hugeDescription, "Stream read error"},
      {"class", unknownClass, "Class XMMEQFilter not found"},
  };
  for (const Case& c : cases) {
    TMMEqualizer eq;
    eq.Filters().Add(100, 200, 3);
    try {
      eq.Filters().SetObjectContainer(c.stream);
      FAIL() << c.what << ": accepted";
    } catch (const EStreamError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
    ASSERT_EQ(eq.Filters().Count(), 1) << c.what;
    EXPECT_EQ(eq.Filters()[0]->Gain(), 3.0f) << c.what;
    EXPECT_EQ(eq.FFTLength(), 256) << c.what;
  }
}

TEST(EqualizerStream, UnregisteredBandClassIsNotWritten) {
  class TShelfBand : public TMMEQFilter {
   public:
    std::string ClassName() const override { return "TShelfBand"; }
  };
  TMMEqualizer eq;
  eq.Filters().Add(std::make_unique<TShelfBand>());
  try {
    eq.Filters().ObjectContainer();
    FAIL() << "written";
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "Source Class <TShelfBand> not registered");
  }
}

TEST(EqualizerBands, ChangesRedesignOnlyWhenTheyDiffer) {
  TMMEqualizer eq;
  OpenEqualizer(eq, 2);
  int changes = 0;
  eq.SetOnChange([&](TComponent*) { ++changes; });
  TMMEQFilter* band5 = eq.Filters()[4];
  band5->SetGain(0);  // unchanged
  EXPECT_EQ(changes, 0);
  band5->SetValue(2, 6);
  EXPECT_EQ(changes, 1);
  EXPECT_NEAR(eq.Filter()->magnitudes[30], std::pow(10.0, 12 / 20.0), 1e-4);
  band5->SetEnabled(false);  // a disabled band counts as 0 dB
  EXPECT_EQ(changes, 2);
  EXPECT_NEAR(eq.Filter()->magnitudes[30], std::pow(10.0, 6 / 20.0), 1e-4);
  band5->SetEnabled(true);
  eq.Filters().Delete(4);  // the list change rebuilds the response from the remaining bands
  EXPECT_EQ(changes, 4);
  EXPECT_NEAR(eq.Filter()->magnitudes[30], std::pow(10.0, 6 / 20.0), 1e-4);

  // Assigning a list copies its bands and redesigns once.
  TMMEQFilterList boosted;
  boosted.Add(800, 2000, 9);
  eq.SetFilters(&boosted);
  EXPECT_EQ(changes, 5);
  ASSERT_EQ(eq.Filters().Count(), 1);
  EXPECT_NE(eq.Filters()[0], boosted[0]);
  EXPECT_NEAR(eq.Filter()->magnitudes[30], std::pow(10.0, 15 / 20.0), 1e-4);
  boosted[0]->SetGain(0);  // the copy is independent of the source
  EXPECT_EQ(changes, 5);
  eq.SetFilters(nullptr);
  EXPECT_EQ(eq.Filters().Count(), 0);
  EXPECT_NEAR(eq.Filter()->magnitudes[30], std::pow(10.0, 6 / 20.0), 1e-4);
}

}  // namespace
