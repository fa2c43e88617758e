// The DSP panel's wheels, edits, lights, sliders and resets, driven without widgets.
#include <gtest/gtest.h>

#include "dsp/dsp_panel.h"
#include "tests/audio/scripted_mixer.h"
#include "tests/dsp/panel_fixture.h"

namespace {

TEST(DspPanelControls, PreampDisplayShowsTheChangeAgainstUnityTruncated) {
  DspPanel panel;
  EXPECT_EQ(panel.PreampDisplay(), "0");
  const struct {
    int32_t wheel;
    const char* display;
  } cases[] = {
      {16547, "0"},  // one step up: 16300 / 16384 truncates to 0
      {16710, "1"},  // two steps up
      {32768, "100"}, {0, "-100"}, {16384, "0"},
  };
  for (const auto& c : cases) {
    panel.SetWheel(DspWheel::PreampWheel, c.wheel);
    EXPECT_EQ(panel.PreampDisplay(), c.display) << c.wheel;
    EXPECT_EQ(panel.Preamp().Volume(), c.wheel);
  }
  // The wheel's arrows move by its step of 163 and stop at its ends.
  panel.SpinWheel(DspWheel::PreampWheel, 1);
  EXPECT_EQ(panel.Wheel(DspWheel::PreampWheel), 16547);
  panel.SpinWheel(DspWheel::PreampWheel, 1000);
  EXPECT_EQ(panel.Wheel(DspWheel::PreampWheel), 32768);
}

TEST(DspPanelControls, WheelsLimitToTheirRangeAndDriveTheirStage) {
  ScriptedPanelView view;
  DspPanel panel(&view);
  panel.SetWheel(DspWheel::PitchWheel, 80);
  EXPECT_EQ(panel.Wheel(DspWheel::PitchWheel), 50);
  EXPECT_EQ(panel.PitchShifter().Pitch(), 50.0f);
  EXPECT_EQ(panel.PitchDisplay(), "50");
  panel.SetWheel(DspWheel::dLeftWheel, 300);
  EXPECT_EQ(panel.Delay().DelayLeft(), 250);
  EXPECT_EQ(panel.dLeft(), "250");
  // The same value again fires nothing.
  view.changes.clear();
  panel.SetWheel(DspWheel::dLeftWheel, 250);
  panel.SetWheel(DspWheel::PitchWheel, 51);
  EXPECT_TRUE(view.changes.empty());
}

TEST(DspPanelControls, ResetDspLeavesDelayWheelsAtZeroAlone) {
  ScriptedPanelView view;
  DspPanel panel(&view);
  panel.btnResetClick();
  EXPECT_EQ(view.WheelChanges(DspWheel::dLeftWheel), 0);
  EXPECT_EQ(view.WheelChanges(DspWheel::dRightWheel), 0);
  EXPECT_EQ(panel.Delay().DelayLeft(), 1);

  // Moved wheels come back to 0, and the stage to its 1 ms.
  panel.SetWheel(DspWheel::dLeftWheel, 100);
  panel.SetWheel(DspWheel::dRightWheel, 20);
  panel.SetWheel(DspWheel::PreampWheel, 0);
  panel.SetEqSlider(3, 12);
  view.changes.clear();
  panel.btnResetClick();
  EXPECT_EQ(view.WheelChanges(DspWheel::dLeftWheel), 1);
  EXPECT_EQ(view.WheelChanges(DspWheel::dRightWheel), 1);
  EXPECT_EQ(panel.Delay().DelayLeft(), 1);
  EXPECT_EQ(panel.Delay().DelayRight(), 1);
  EXPECT_EQ(panel.Preamp().Volume(), 16384);
  EXPECT_EQ(panel.Eq().Filters()[3]->Gain(), 0.0f);
  // The phaser is reset to dry 50, wet 50 and no feedback or sweep.
  EXPECT_EQ(panel.PhaseShift().FeedBack(), 0);
  EXPECT_EQ(panel.PhaseShift().Sweep(), 0.0f);
  EXPECT_EQ(panel.Wheel(DspWheel::SweepWheel), 0);
}

TEST(DspPanelControls, PhaserKeepsItsOwnValuesUntilAWheelMoves) {
  DspPanel panel;
  TMMPhaseShift& phaser = panel.PhaseShift();
  EXPECT_EQ(panel.Wheel(DspWheel::FeedBackWheel), 50);
  EXPECT_EQ(phaser.FeedBack(), 0);
  EXPECT_EQ(phaser.Sweep(), 0.0f);
  EXPECT_EQ(panel.EditText(DspEdit::edFeedBack), "0");
  EXPECT_EQ(panel.EditText(DspEdit::edSweep), "0.00");

  panel.SetWheel(DspWheel::ModRateWheel, 51);  // any one wheel applies all six
  EXPECT_EQ(phaser.DryMix(), 50);
  EXPECT_EQ(phaser.WetMix(), 50);
  EXPECT_EQ(phaser.FeedBack(), 50);
  EXPECT_EQ(phaser.Sweep(), 0.5f);
  EXPECT_EQ(phaser.Rate(), 0.51f);
  EXPECT_EQ(phaser.Depth(), 0.5f);
  EXPECT_EQ(panel.EditText(DspEdit::edFeedBack), "50");
  EXPECT_EQ(panel.EditText(DspEdit::edRate), "0.51");
}

TEST(DspPanelControls, LeavingAnEditMovesTheWheels) {
  const struct {
    DspEdit edit;
    const char* text;
    DspWheel wheel;
    int32_t wheelValue;
    const char* shown;  // the edit's text afterwards
  } cases[] = {
      {DspEdit::edSweep, "1.5", DspWheel::SweepWheel, 150, "1.50"},
      // Truncated on the decimal typed, not on its nearest binary fraction.
      {DspEdit::edSweep, "0.29", DspWheel::SweepWheel, 29, "0.29"},
      {DspEdit::edSweep, "0.57", DspWheel::SweepWheel, 57, "0.57"},
      {DspEdit::edRate, "1.15", DspWheel::ModRateWheel, 115, "1.15"},
      {DspEdit::edDepth, "2,01", DspWheel::ModDepthWheel, 201, "2.01"},
      {DspEdit::edSweep, "0.299", DspWheel::SweepWheel, 29, "0.29"},
      {DspEdit::edSweep, "5.7e-1", DspWheel::SweepWheel, 57, "0.57"},
      {DspEdit::edSweep, "1e300", DspWheel::SweepWheel, 50000, "500.00"},
      {DspEdit::edRate, "25", DspWheel::ModRateWheel, 2000, "20.00"},  // the wheel's end
      {DspEdit::edDryMix, "150", DspWheel::DryMixWheel, 100, "100"},   // the edit's end
      {DspEdit::edWetMix, "7", DspWheel::WetMixWheel, 7, "7"},
      {DspEdit::edFeedBack, "abc", DspWheel::FeedBackWheel, 50, "50"},  // not a number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DspPanel panel;
    panel.SetEditText(c.edit, c.text);
    panel.GeneralEditChange();
    EXPECT_EQ(panel.Wheel(c.wheel), c.wheelValue);
    EXPECT_EQ(panel.EditText(c.edit), c.shown);
    // The other edits were left at the phaser's values, so the other wheels take those.
    if (c.wheel != DspWheel::FeedBackWheel) {
      EXPECT_EQ(panel.Wheel(DspWheel::FeedBackWheel), 0);
    }
  }
  DspPanel panel;
  panel.SetEditText(DspEdit::edSweep, "1.5");
  panel.GeneralEditChange();
  EXPECT_EQ(panel.PhaseShift().Sweep(), 1.5f);
}

TEST(DspPanelControls, LightsSwitchTheirStages) {
  DspPanel panel;
  panel.LightClick(DspLight::DelayCheck);
  EXPECT_FALSE(panel.Light(DspLight::DelayCheck));
  EXPECT_FALSE(panel.Delay().Enabled());
  panel.LightClick(DspLight::DelayCheck);
  EXPECT_TRUE(panel.Delay().Enabled());

  panel.SwitchEffectsOff();
  EXPECT_FALSE(panel.Preamp().Enabled());
  EXPECT_FALSE(panel.PitchShifter().Enabled());
  EXPECT_FALSE(panel.Delay().Enabled());
  EXPECT_FALSE(panel.PhaseShift().Enabled());
  EXPECT_FALSE(panel.Eq().Enabled());
  for (int i = 0; i < kDspLightCount; ++i)
    EXPECT_FALSE(panel.Light(static_cast<DspLight>(i)));
}

TEST(DspPanelControls, EqSlidersSetTheirBandsWithinTwentyDecibels) {
  ScriptedPanelView view;
  DspPanel panel(&view);
  panel.SetEqSlider(0, 7);
  panel.SetEqSlider(9, -40);
  EXPECT_EQ(panel.Eq().Filters()[0]->Gain(), 7.0f);
  EXPECT_EQ(panel.EqSlider(9), -20);
  EXPECT_EQ(panel.Eq().Filters()[9]->Gain(), -20.0f);
  // The panel's ten bands over the whole range, in order.
  ASSERT_EQ(panel.Eq().Filters().Count(), 10);
  EXPECT_EQ(panel.Eq().Filters()[0]->LowFrequency(), 0.0f);
  EXPECT_EQ(panel.Eq().Filters()[9]->HighFrequency(), 22050.0f);
  EXPECT_EQ(panel.Eq().FFTLength(), 1024);
}

// The master volume and the balance act on the main window's mixer, not on the samples.
TEST(DspPanelControls, MasterVolumeAndBalanceDriveTheMixer) {
  auto service = std::make_shared<ScriptedMixer>();
  service->cards.emplace_back();
  TMMWaveOutMixer mixer(service);
  DspPanel panel;
  panel.BindMixer(mixer);
  ASSERT_TRUE(panel.MasterVolume().IsEnabled());
  ASSERT_TRUE(panel.Panner().IsEnabled());
  panel.Panner().UserChange(0);  // all to the left
  panel.MasterVolume().UserChange(32);
  EXPECT_EQ(service->cards[0].volumes, (std::vector<uint32_t>{65535, 0}));
  EXPECT_EQ(panel.Preamp().Volume(), TMMVolume::kUnityGain);
}

}  // namespace
