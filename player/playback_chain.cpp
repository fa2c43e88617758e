/*
 * Wires source, ring buffer, effect panel and wave output into one chain; both constructors settle
 * whose panel is used, then share Link.
 */
#include "player/playback_chain.h"

// panel_ refers to *ownPanel_, so ownPanel_ must stay declared before it.
PlaybackChain::PlaybackChain(TMMDSPComponent* source, std::shared_ptr<WaveOutDriver> driver,
                             TMMDeviceId deviceId, bool bypass, Pace pace)
    : ownPanel_(std::make_unique<DspPanel>()), panel_(*ownPanel_), out_(std::move(driver)) {
  if (bypass) panel_.SwitchEffectsOff();
  Link(source, deviceId, pace);
}

PlaybackChain::PlaybackChain(TMMDSPComponent* source, std::shared_ptr<WaveOutDriver> driver,
                             DspPanel& panel, TMMDeviceId deviceId, Pace pace)
    : panel_(panel), out_(std::move(driver)) {
  Link(source, deviceId, pace);
}

PlaybackChain::~PlaybackChain() {
  // The output closes first, while its inputs are still linked; unlinking comes after.
  out_.Close();
  // A panel given to the chain outlives it: unlink its ends.
  panel_.SetInput(nullptr);
  out_.SetInput(nullptr);
}

void PlaybackChain::Link(TMMDSPComponent* source, TMMDeviceId deviceId, Pace pace) {
  ring_.SetBufferSize(50000);
  ring_.SetNumBuffers(50);
  ring_.SetQueueMode(qmRead);
  // Rendering turns the queue off, so the sizes above matter only in real time.
  ring_.SetEnabled(pace == Pace::RealTime);

  out_.SetBufferSize(8192);
  out_.SetNumBuffers(40);
  out_.SetCallBackMode(cmThread);
  out_.SetTimeFormat(tfMillisecond);
  out_.SetDeviceID(deviceId);

  ring_.SetInput(source);
  panel_.SetInput(&ring_);
  out_.SetInput(&panel_.Output());
}
