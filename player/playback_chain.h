// PlaybackChain: the player's chain below its source, as zubctl and the benchmarks build it:
// ring buffer → the DSP panel's stages (preamp, pitch shifter, delay, phaser, equalizer, four
// plug-in slots) → wave output. The stages and their settings belong to a DspPanel, the chain's
// own or one given to it; the wave output has the player's settings (40 buffers of 8192 bytes,
// done buffers on its own worker).
//
// Threads: built, driven and destroyed on the main thread; the audio runs on the ring buffer's and
// the wave output's workers (see those classes).
#pragma once

#include <memory>

#include "audio/ring_buffer.h"
#include "audio/wave_out.h"
#include "dsp/dsp_panel.h"

// The effect stages of the chain for an owner that has no DSP panel of its own yet: a DspPanel
// with its start settings (with `bypass` every effect stage off; the plug-in slots start off).
// Whoever owns them links First's input and Last's output into a chain.
class PlaybackStages {
 public:
  explicit PlaybackStages(bool bypass = false) {
    if (bypass) panel_.SwitchEffectsOff();
  }

  TMMDSPComponent* First() { return &panel_.Preamp(); }
  TMMDSPComponent* Last() { return &panel_.Output(); }
  // The plug-in slots, 0..3 in chain order.
  TMMDSPPlugin& Slot(int index) { return panel_.Dsp(index); }
  TMMDelay& Delay() { return panel_.Delay(); }
  DspPanel& Panel() { return panel_; }

 private:
  DspPanel panel_;
};

class PlaybackChain {
 public:
  enum class Pace {
    RealTime,  // playing: the ring buffer queues ahead and answers an underrun with silence
    Render,    // rendering into a file faster than real time: the ring buffer's queue is off,
               // so every pull reaches the source and no underrun silence enters the file
  };

  // Links `source` (the head: the CD reader, or a test source) to the chain and plays on
  // `driver`'s device `deviceId`, through stages of its own with the panel's start settings. With
  // `bypass` every effect stage is switched off (the plug-in slots start off anyway).
  PlaybackChain(TMMDSPComponent* source, std::shared_ptr<WaveOutDriver> driver,
                TMMDeviceId deviceId = 0, bool bypass = false, Pace pace = Pace::RealTime);
  // The same through `panel`'s stages, which must outlive the chain.
  PlaybackChain(TMMDSPComponent* source, std::shared_ptr<WaveOutDriver> driver, DspPanel& panel,
                TMMDeviceId deviceId = 0, Pace pace = Pace::RealTime);
  ~PlaybackChain();
  PlaybackChain(const PlaybackChain&) = delete;
  PlaybackChain& operator=(const PlaybackChain&) = delete;

  TMMRingBuffer& Ring() { return ring_; }
  TMMDelay& Delay() { return panel_.Delay(); }
  TMMWaveOut& Out() { return out_; }
  DspPanel& Panel() { return panel_; }
  // The plug-in slots, 0..3 in chain order.
  TMMDSPPlugin& Slot(int index) { return panel_.Dsp(index); }

 private:
  void Link(TMMDSPComponent* source, TMMDeviceId deviceId, Pace pace);

  std::unique_ptr<DspPanel> ownPanel_;
  DspPanel& panel_;
  TMMRingBuffer ring_;
  TMMWaveOut out_;
};
