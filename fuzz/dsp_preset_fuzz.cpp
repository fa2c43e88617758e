// A .dsp preset file as another program, an older version or a damaged disk may have left it,
// loaded as "Load DSP" loads it: the load succeeds or stops with EDspPresetError, and either way
// every control shows what its stage runs; a preset that loaded saves and loads back the same
// (the decimals one hundredth lower at most, as they come back truncated).
//
// One panel serves every input (it owns the equalizer's FFT, the plug-in slots and the load
// meter); its controls are set back to the same values before each input.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dsp/dsp_panel.h"
#include "dsp/dsp_preset.h"
#include "fuzz/fuzz_support.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Every control within its range, and every stage running what its control shows.
void CheckConsistent(DspPanel& p) {
  for (int i = 0; i < kDspWheelCount; ++i) {
    const auto wheel = static_cast<DspWheel>(i);
    Check(p.Wheel(wheel) >= WheelRange(wheel).min && p.Wheel(wheel) <= WheelRange(wheel).max);
  }
  Check(p.Preamp().Volume() == p.Wheel(DspWheel::PreampWheel));
  Check(p.PitchShifter().Pitch() == static_cast<float>(p.Wheel(DspWheel::PitchWheel)));
  Check(p.Delay().DelayLeft() == std::max(p.Wheel(DspWheel::dLeftWheel), 1));
  Check(p.Delay().DelayRight() == std::max(p.Wheel(DspWheel::dRightWheel), 1));
  Check(p.PhaseShift().DryMix() == p.Wheel(DspWheel::DryMixWheel));
  Check(p.PhaseShift().WetMix() == p.Wheel(DspWheel::WetMixWheel));
  Check(p.PhaseShift().FeedBack() == p.Wheel(DspWheel::FeedBackWheel));
  Check(p.PhaseShift().Sweep() == static_cast<float>(p.Wheel(DspWheel::SweepWheel) * 0.01));
  Check(p.PhaseShift().Rate() == static_cast<float>(p.Wheel(DspWheel::ModRateWheel) * 0.01));
  Check(p.PhaseShift().Depth() == static_cast<float>(p.Wheel(DspWheel::ModDepthWheel) * 0.01));
  Check(p.Light(DspLight::PreampCheckbox) == p.Preamp().Enabled());
  Check(p.Light(DspLight::PitchCheck) == p.PitchShifter().Enabled());
  Check(p.Light(DspLight::DelayCheck) == p.Delay().Enabled());
  Check(p.Light(DspLight::PhaseShifterCheck) == p.PhaseShift().Enabled());
  Check(p.Light(DspLight::EqCheck) == p.Eq().Enabled());
  for (int band = 0; band < kEqBands; ++band) {
    const float gain = p.Eq().Filters()[band]->Gain();
    Check(gain >= -20 && gain <= 20 && p.EqSlider(band) == std::lrint(gain));
  }
}

struct Snapshot {
  int32_t wheels[kDspWheelCount];
  bool lights[kDspLightCount];
  int32_t sliders[kEqBands];
};

Snapshot SnapshotOf(const DspPanel& p) {
  Snapshot s{};
  for (int i = 0; i < kDspWheelCount; ++i)
    s.wheels[i] = p.Wheel(static_cast<DspWheel>(i));
  for (int i = 0; i < kDspLightCount; ++i)
    s.lights[i] = p.Light(static_cast<DspLight>(i));
  for (int band = 0; band < kEqBands; ++band)
    s.sliders[band] = p.EqSlider(band);
  return s;
}

// Sets every control back to `s` the way the user would; the stages follow.
void Restore(DspPanel& p, const Snapshot& s) {
  for (int i = 0; i < kDspWheelCount; ++i)
    p.SetWheel(static_cast<DspWheel>(i), s.wheels[i]);
  for (int i = 0; i < kDspLightCount; ++i) {
    if (p.Light(static_cast<DspLight>(i)) != s.lights[i]) p.LightClick(static_cast<DspLight>(i));
  }
  for (int band = 0; band < kEqBands; ++band)
    p.SetEqSlider(band, s.sliders[band]);
}

struct Harness {
  DspPanel panel;
  const std::filesystem::path input = fuzz::ScratchDir() / "input.dsp";
  const std::filesystem::path saved = fuzz::ScratchDir() / "saved.dsp";
  Snapshot neutral{};
  // A fresh panel's own preset, loaded once: from then on the phaser runs what its wheels show.
  Harness() {
    panel.SavePreset(saved);
    panel.LoadPreset(saved);
    neutral = SnapshotOf(panel);
  }
};

Harness& TheHarness() {
  static Harness harness;
  return harness;
}

bool IsDecimalWheel(int wheel) {
  const auto w = static_cast<DspWheel>(wheel);
  return w == DspWheel::SweepWheel || w == DspWheel::ModRateWheel || w == DspWheel::ModDepthWheel;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = TheHarness();
  DspPanel& panel = h.panel;
  Restore(panel, h.neutral);
  fuzz::WriteFile(h.input, std::string_view(reinterpret_cast<const char*>(data), size));
  bool loaded = true;
  try {
    panel.LoadPreset(h.input);
  } catch (const EDspPresetError& e) {
    Check(*e.what() != '\0');
    loaded = false;
  }
  CheckConsistent(panel);
  if (!loaded) return 0;

  const Snapshot before = SnapshotOf(panel);
  // The saved preset holds every key, so what was there before does not matter.
  panel.SavePreset(h.saved);
  panel.LoadPreset(h.saved);
  CheckConsistent(panel);
  const Snapshot after = SnapshotOf(panel);
  for (int i = 0; i < kDspWheelCount; ++i) {
    const int32_t lost = before.wheels[i] - after.wheels[i];
    // A delay wheel at 0 is saved as the 1 ms its stage runs.
    const bool delayZero = (static_cast<DspWheel>(i) == DspWheel::dLeftWheel ||
                            static_cast<DspWheel>(i) == DspWheel::dRightWheel) &&
                           before.wheels[i] == 0 && after.wheels[i] == 1;
    Check(lost == 0 || (IsDecimalWheel(i) && lost == 1) || delayZero);
  }
  for (int i = 0; i < kDspLightCount; ++i)
    Check(before.lights[i] == after.lights[i]);
  for (int band = 0; band < kEqBands; ++band)
    Check(before.sliders[band] == after.sliders[band]);
  return 0;
}
