/*
 * Applies fixed settings to the level meters and the spectrum analyser the caller passes in, and
 * keeps no state of its own. The two setup functions give a control its bevel and outer size
 * first, then the signal format, scaling, decay, peak marks and colours through its setters.
 * ToggleSpectrumView later flips the analyser between its two views, working only from the
 * control's current state.
 */
#include "vis/main_window_displays.h"

void SetupMainWindowLevel(TMMLevel& level, TMMChannel channel) {
  TMMBevel bevel;
  bevel.Outer = TMMBevel::bvLowered;
  bevel.Width = 1;
  level.SetBevel(bevel);
  level.SetBounds(112, 6);
  level.SetMode(mStereo);
  level.SetBitLength(b16Bit);
  level.SetChannel(channel);
  level.SetSamples(50);
  level.SetGain(0);
  level.SetSensitivy(-25);
  level.SetLogAmp(true);
  level.SetDecayMode(dmExponential);
  level.SetDecay(3);
  level.SetNumPeaks(1);
  level.SetPeakDelay(30);
  level.SetPeakSpeed(1);
  level.SetSpotWidth(3);
  level.SetSpotSpace(1);
  level.SetPoint1(50);
  level.SetPoint2(70);
  level.SetBar1Color(clAqua);
  level.SetBar2Color(clWhite);
  level.SetBar3Color(clRed);
  level.SetInactive1Color(clTeal);
  level.SetInactive2Color(clGray);
  level.SetInactive3Color(clMaroon);
  level.SetInactiveDoted(true);
  level.SetActiveDoted(false);
  level.SetColor(clBlack);
}

void SetupMainWindowSpectrum(TMMSpectrum& spectrum) {
  TMMBevel bevel;
  bevel.Outer = TMMBevel::bvNone;
  bevel.BorderSpace = 1;
  spectrum.SetBevel(bevel);
  spectrum.SetBounds(331, 73);
  spectrum.SetEnabled(true);
  spectrum.SetMode(mStereo);
  spectrum.SetBitLength(b16Bit);
  spectrum.SetChannel(chBoth);
  spectrum.SetSampleRate(44100);
  spectrum.SetFFTLength(2048);
  spectrum.SetWindow(fwRectangular);
  spectrum.SetLogFreq(true);
  spectrum.SetLogAmp(true);
  spectrum.SetRefFreq(500);
  // sg9db is 3, and the analyser halves the gain to get its differencing order: 3 / 2 = 1, so the
  // previous sample is subtracted from each one before the transform.
  spectrum.SetGain(sg9db);
  spectrum.SetVerticalScale(100);
  spectrum.SetFrequencyScale(1);
  spectrum.SetDecayMode(dmStepUp);
  spectrum.SetDecay(6);
  spectrum.SetNumPeaks(1);
  spectrum.SetPeakDelay(20);
  spectrum.SetPeakSpeed(0);
  spectrum.SetSpace(0);
  spectrum.SetSpotSpace(0);
  spectrum.SetSpotHeight(1);
  spectrum.SetPoint1(50);
  spectrum.SetPoint2(85);
  spectrum.SetBar1Color(clAqua);
  spectrum.SetBar2Color(clWhite);
  spectrum.SetBar3Color(clRed);
  spectrum.SetInactive1Color(clTeal);
  spectrum.SetInactive2Color(clTeal);
  spectrum.SetInactive3Color(clMaroon);
  spectrum.SetDrawInactive(false);
  spectrum.SetInactiveDoted(true);
  spectrum.SetActiveDoted(false);
  spectrum.SetColor(clBlack);
}

void ToggleSpectrumView(TMMSpectrum& spectrum) {
  // LogFreq alone decides the new view and both axes take the result, so axes that had come to
  // differ fall back in step: true with LogAmp false gives false for both.
  const bool logFreq = !spectrum.LogFreq();
  spectrum.SetLogFreq(logFreq);
  spectrum.SetLogAmp(logFreq);
  spectrum.SetActiveDoted(!logFreq);
}
