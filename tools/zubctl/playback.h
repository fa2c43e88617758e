// What zubctl's render and play share: their options, opening the reader on the chosen track,
// and running the player's chain until the track ends.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/cd_reader.h"
#include "player/playback_chain.h"
#include "tools/zubctl/command.h"

struct PlaybackRequest {
  long track = 0;   // 1-based
  long drive = -1;  // the reader's device index (-1: the --disc image, else the first drive)
  bool bypass = false;
  bool through = false;  // --through: on from the track to the end of the disc, as the player
                         // plays it (up to a data track)
  std::string preset;    // --preset FILE.dsp: a preset the stages take, as the DSP panel loads it
};

// Takes --track, --drive, --bypass, --through and --preset out of `args`; false (after a message)
// on bad options.
bool ParsePlaybackArgs(const char* command, std::vector<std::string>& args,
                       PlaybackRequest& request);
// Applies the request's preset to the chain's stages; raises EDspPresetError.
void LoadRequestedPreset(PlaybackChain& chain, const PlaybackRequest& request);
// The reader with the track's range set (with `through`, on to the end of the audio tracks that
// follow it), in the player's read mode (burst, 26 sectors per read); null (after a message)
// when the track is missing or holds data.
std::unique_ptr<TMMCDReader> OpenTrackReader(const char* command, const ZubctlOptions& options,
                                             const PlaybackRequest& request);
// How RunChain plays the reader's range.
struct ChainRunOptions {
  std::shared_ptr<WaveOutDriver> driver;
  TMMDeviceId device = 0;
  bool bypass =
      false;  // every effect stage off after `prepare` (the plug-in slots stay as they are)
  PlaybackChain::Pace pace = PlaybackChain::Pace::RealTime;
  bool showPosition = false;  // prints the position every second
  // Sets the chain up before it starts; an EMMError it raises ends the run as an error.
  std::function<void(PlaybackChain&)> prepare;
  // Looks at the chain once it has played to the end (or failed): a text explains a failure
  // the chain did not report itself (it is printed and the run fails), or adds the cause to one
  // it did report. Empty: nothing to add.
  std::function<std::string(PlaybackChain&)> explain;
};

// Plays the reader's range through the chain. Answers the exit status: 0, 1 on an error, 3 when
// there is no sound device.
int RunChain(const char* command, TMMCDReader& reader, const ChainRunOptions& options);
