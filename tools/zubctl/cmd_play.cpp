// zubctl play --track N [--through] [--device N] [--bypass] [--preset FILE.dsp] [--drive N]:
// plays track N through the player's chain on the sound server (device N: the server's sink N;
// -1, the default, its default sink), printing the position once a second, and returns at the
// end of the track; with --through it plays on without a gap through the audio tracks after it,
// to the end of the disc or up to a data track.
// Exit status 3 means that no sound server answered.
#include <iostream>

#include "player/playback_chain.h"
#include "tools/zubctl/cd_access.h"
#include "tools/zubctl/playback.h"

namespace {

int RunPlay(std::vector<std::string> args, const ZubctlOptions& options) {
  const std::string deviceText = TakeOption(args, "--device");
  long device = -1;
  if (!deviceText.empty() && !ParseIntArg("--device", deviceText, device)) return 2;
  PlaybackRequest request;
  if (!ParsePlaybackArgs("play", args, request)) return 2;
  auto reader = OpenTrackReader("play", options, request);
  if (!reader) return 1;
  ChainRunOptions run;
  run.driver = MakePulseWaveOutDriver();
  run.device = static_cast<TMMDeviceId>(device);
  run.bypass = request.bypass;
  run.showPosition = true;
  run.prepare = [&](PlaybackChain& chain) { LoadRequestedPreset(chain, request); };
  return RunChain("play", *reader, run);
}

const ZubctlCommand kPlay{
    "play", "play a track, or the disc on from it (--through), on the sound server",
    [](const std::vector<std::string>& args, const ZubctlOptions& o) { return RunPlay(args, o); }};

}  // namespace
