// PlaybackChain: the player's chain below its source, as zubctl and the benchmarks build it:
// ring buffer → preamp → pitch shifter → delay → phaser → equalizer → four plug-in slots → wave
// output, each stage with the values the player starts with (the DSP panel's initial settings), and
// the wave output with the player's (40 buffers of 8192 bytes, done buffers on its own worker).
//
// Threads: built, driven and destroyed on the main thread; the audio runs on the ring buffer's and
// the wave output's workers (see those classes).
#pragma once

#include <memory>

#include "audio/ring_buffer.h"
#include "audio/wave_out.h"
#include "dsp/delay.h"
#include "dsp/dsp_plugin.h"
#include "dsp/equalizer.h"
#include "dsp/phase_shift.h"
#include "dsp/pitch.h"
#include "dsp/volume.h"

// The effect stages of the chain, in chain order (preamp → pitch shifter → delay → phaser →
// equalizer → four plug-in slots), linked to each other and set to the values the player starts
// with. With `bypass` every stage and slot is disabled. Whoever owns them links First's input
// and Last's output into a chain.
class PlaybackStages {
 public:
  explicit PlaybackStages(bool bypass = false);
  PlaybackStages(const PlaybackStages&) = delete;
  PlaybackStages& operator=(const PlaybackStages&) = delete;

  TMMDSPComponent* First() { return &preamp_; }
  TMMDSPComponent* Last() { return &slots_[3]; }
  // The plug-in slots, 0..3 in chain order.
  TMMDSPPlugin& Slot(int index) { return slots_[index]; }
  TMMDelay& Delay() { return delay_; }

 private:
  TMMVolume preamp_;
  TMMPitch pitch_;
  TMMDelay delay_;
  TMMPhaseShift phase_;
  TMMEqualizer eq_;
  TMMDSPPlugin slots_[4];
};

class PlaybackChain {
 public:
  enum class Pace {
    RealTime,  // playing: the ring buffer queues ahead and answers an underrun with silence
    Render,    // rendering into a file faster than real time: the ring buffer's queue is off,
               // so every pull reaches the source and no underrun silence enters the file
  };

  // Links `source` (the head: the CD reader, or a test source) to the chain and plays on
  // `driver`'s device `deviceId`. With `bypass` every effect stage and slot is disabled.
  PlaybackChain(TMMDSPComponent* source, std::shared_ptr<WaveOutDriver> driver,
                TMMDeviceId deviceId = 0, bool bypass = false, Pace pace = Pace::RealTime);
  ~PlaybackChain();
  PlaybackChain(const PlaybackChain&) = delete;
  PlaybackChain& operator=(const PlaybackChain&) = delete;

  TMMRingBuffer& Ring() { return ring_; }
  TMMDelay& Delay() { return stages_.Delay(); }
  TMMWaveOut& Out() { return out_; }
  // The plug-in slots, 0..3 in chain order.
  TMMDSPPlugin& Slot(int index) { return stages_.Slot(index); }

 private:
  TMMRingBuffer ring_;
  PlaybackStages stages_;
  TMMWaveOut out_;
};
