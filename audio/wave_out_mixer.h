// TMMWaveOutMixer: the player's binding, as its main window lays it out: a mixer device (id 0
// until the player sets it), the mixer's wave-output line, and that line's volume and pan
// controls, the pan simulated through the volume where the line has none.
//
// Threads: main thread only.
#pragma once

#include <memory>

#include "audio/audio_line.h"
#include "audio/mixer_control.h"
#include "audio/mixer_device.h"

struct TMMWaveOutMixer {
  explicit TMMWaveOutMixer(std::shared_ptr<MixerService> service = nullptr);

  TMMMixerDevice MixerDevice;
  TMMAudioLine AudioLine;
  TMMVolumeControl VolumeControl;
  TMMPanControl PanControl;
};
