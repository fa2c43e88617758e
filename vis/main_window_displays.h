// The settings the main window gives its displays: the two level meters of the title strip and
// the spectrum analyser of the display panel. The main window and zubctl both set them up here,
// so a picture rendered by zubctl is what the player shows.
#pragma once

#include "vis/level.h"
#include "vis/spectrum.h"

// 112 × 6 with a one-pixel lowered bevel (drawing area 110 × 4). `channel`: chLeft for Level1,
// chRight for Level2.
void SetupMainWindowLevel(TMMLevel& level, TMMChannel channel);

// 331 × 73 with one pixel of border space and no bevel lines (drawing area 329 × 71), 2048
// points, the logarithmic view. The style (Kind) is left alone: the window applies the stored one.
void SetupMainWindowSpectrum(TMMSpectrum& spectrum);
// A click on the spectrum: logarithmic view <-> linear view.
void ToggleSpectrumView(TMMSpectrum& spectrum);
