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
