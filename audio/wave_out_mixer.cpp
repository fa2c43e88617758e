#include "audio/wave_out_mixer.h"

TMMWaveOutMixer::TMMWaveOutMixer(std::shared_ptr<MixerService> service)
    : MixerDevice(std::move(service)) {
  // As a loaded layout: links first, then the line and the controls locate themselves in turn.
  AudioLine.BeginLoad();
  VolumeControl.BeginLoad();
  PanControl.BeginLoad();
  AudioLine.SetMixer(&MixerDevice);
  AudioLine.SetComponentType(TMMComponentType::ctSrcWaveOut);
  VolumeControl.SetAudioLine(&AudioLine);
  PanControl.SetAudioLine(&AudioLine);
  PanControl.SetVolumeControl(&VolumeControl);
  AudioLine.EndLoad();
  VolumeControl.EndLoad();
  PanControl.EndLoad();
}
