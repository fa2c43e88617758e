#include "player/playback_chain.h"

PlaybackStages::PlaybackStages(bool bypass) {
  preamp_.SetVolume(16384);
  pitch_.SetPitch(0);
  delay_.SetDelayLeft(0);
  delay_.SetDelayRight(0);
  // The panel's phaser wheels take effect at their first change only: until then the phase
  // shifter plays with its own values (dry 50, wet 50, no feedback, no sweep).
  // The panel's ten bands, flat.
  static constexpr float kBandEdgesHz[] = {0,    120,  250,   460,   800,  2000,
                                           4500, 9000, 13000, 18025, 22050};
  eq_.SetSampleRate(44100);
  eq_.SetFFTLength(1024);
  eq_.Filters().Clear();
  for (int i = 0; i < 10; ++i)
    eq_.Filters().Add(kBandEdgesHz[i], kBandEdgesHz[i + 1], 0);
  preamp_.SetEnabled(!bypass);
  pitch_.SetEnabled(!bypass);
  delay_.SetEnabled(!bypass);
  phase_.SetEnabled(!bypass);
  eq_.SetEnabled(!bypass);
  // The slots are created switched off and without a module.
  for (TMMDSPPlugin& slot : slots_)
    slot.SetEnabled(false);

  pitch_.SetInput(&preamp_);
  delay_.SetInput(&pitch_);
  phase_.SetInput(&delay_);
  eq_.SetInput(&phase_);
  slots_[0].SetInput(&eq_);
  for (int i = 1; i < 4; ++i)
    slots_[i].SetInput(&slots_[i - 1]);
}

PlaybackChain::PlaybackChain(TMMDSPComponent* source, std::shared_ptr<WaveOutDriver> driver,
                             TMMDeviceId deviceId, bool bypass, Pace pace)
    : stages_(bypass), out_(std::move(driver)) {
  ring_.SetBufferSize(50000);
  ring_.SetNumBuffers(50);
  ring_.SetQueueMode(qmRead);
  ring_.SetEnabled(pace == Pace::RealTime);

  out_.SetBufferSize(8192);
  out_.SetNumBuffers(40);
  out_.SetCallBackMode(cmThread);
  out_.SetTimeFormat(tfMillisecond);
  out_.SetDeviceID(deviceId);

  ring_.SetInput(source);
  stages_.First()->SetInput(&ring_);
  out_.SetInput(stages_.Last());
}

PlaybackChain::~PlaybackChain() {
  out_.Close();
}
