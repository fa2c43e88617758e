#include "tools/zubctl/playback.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>

#include "audio/dsp_meter_hooks.h"
#include "platform/app_error.h"
#include "platform/dispatcher.h"
#include "tools/zubctl/cd_access.h"

bool ParsePlaybackArgs(const char* command, std::vector<std::string>& args,
                       PlaybackRequest& request) {
  const std::string trackText = TakeOption(args, "--track");
  const std::string driveText = TakeOption(args, "--drive");
  request.bypass = TakeFlag(args, "--bypass");
  request.through = TakeFlag(args, "--through");
  request.preset = TakeOption(args, "--preset");
  if (trackText.empty()) {
    std::cerr << "zubctl " << command << ": needs --track N\n";
    return false;
  }
  if (!ParseIntArg("--track", trackText, request.track)) return false;
  if (!driveText.empty() && !ParseIntArg("--drive", driveText, request.drive)) return false;
  if (!args.empty()) {
    std::cerr << "zubctl " << command << ": unexpected argument \"" << args.front() << "\"\n";
    return false;
  }
  return true;
}

void LoadRequestedPreset(PlaybackChain& chain, const PlaybackRequest& request) {
  if (!request.preset.empty()) chain.Panel().LoadPreset(request.preset);
}

std::unique_ptr<TMMCDReader> OpenTrackReader(const char* command, const ZubctlOptions& options,
                                             const PlaybackRequest& request) {
  auto reader = OpenDiscReader(options, request.drive);
  ReadDiscTOC(*reader);
  if (request.track < 1 || request.track > reader->TrackCount()) {
    std::cerr << "zubctl " << command << ": no track " << request.track << " (the disc has "
              << reader->TrackCount() << ")\n";
    return nullptr;
  }
  const CDTOCEntry entry = reader->GetTrack(static_cast<int32_t>(request.track - 1));
  if (entry.TrackType != 1) {
    std::cerr << "zubctl " << command << ": track " << request.track << " is a data track\n";
    return nullptr;
  }
  reader->SetCopyMode(cmBurst);
  reader->SetBlockCount(26);
  const auto index = static_cast<int32_t>(request.track - 1);
  reader->SetPlayRange(entry.Start, FramesToMSF(request.through ? reader->RunFrames(index)
                                                                : reader->TrackFrames(index)));
  return reader;
}

namespace {

// Starts the chain and pumps the main loop until the output stops or an error is reported.
void PlayToTheEnd(PlaybackChain& chain, bool showPosition, const std::string& failure) {
  bool stopped = false;
  chain.Out().SetOnStop([&](TComponent*) { stopped = true; });
  chain.Out().Start();
  auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!stopped && failure.empty()) {
    // Posted calls (the stop request) wake the wait; otherwise it lasts until the next line
    // (rounded up, so that it does not end just short of it and wake again at once).
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
    mainloop::WaitForPending(
        std::clamp(wait, std::chrono::milliseconds(1), std::chrono::milliseconds(1000)));
    mainloop::ProcessPending();
    if (showPosition && !stopped && std::chrono::steady_clock::now() >= next) {
      next += std::chrono::seconds(1);
      const int32_t ms = chain.Out().Position();
      std::printf("%02d:%02d.%03d\n", ms / 60000, ms / 1000 % 60, ms % 1000);
      std::fflush(stdout);
    }
  }
  chain.Out().Close();
  mainloop::ProcessPending();
}

}  // namespace

int RunChain(const char* command, TMMCDReader& reader, const ChainRunOptions& options) {
  mainloop::BindMainThread();
  std::string failure;
  SetApplicationErrorHandler([&](const std::string& m) {
    if (failure.empty()) failure = m;
  });
  std::string cause;
  try {
    PlaybackChain chain(&reader, options.driver, options.device, false, options.pace);
    if (chain.Out().NumDevs() == 0) {
      std::cerr << "zubctl " << command << ": no sound server answers\n";
      SetApplicationErrorHandler({});
      return 3;
    }
    // zubctl shows no load: the panel's meter stays deaf to the audio path's hooks, so no
    // sampling timer wakes beside the audio.
    ReleaseDSPMeterHooks(&chain.Panel().DspMeter());
    // Nor does anything follow the sound as it is heard: the output queues twice the player's
    // audio ahead (under 4 seconds), so that the sound server hands played buffers back in
    // batches of up to half of that and still holds plenty when a batch comes back.
    chain.Out().SetNumBuffers(2 * chain.Out().NumBuffers());
    try {
      if (options.prepare) options.prepare(chain);
      // After a preset, which may switch stages on.
      if (options.bypass) chain.Panel().SwitchEffectsOff();
      PlayToTheEnd(chain, options.showPosition, failure);
    } catch (const EMMError& e) {
      if (failure.empty()) failure = e.what();
    }
    if (options.explain) cause = options.explain(chain);
  } catch (const EMMError& e) {
    if (failure.empty()) failure = e.what();
  }
  SetApplicationErrorHandler({});
  if (failure.empty() && cause.empty()) return 0;
  std::string line = TerminalLine(failure);
  if (!cause.empty())
    line = line.empty() ? TerminalLine(cause) : line + " (" + TerminalLine(cause) + ")";
  std::cerr << "zubctl " << command << ": " << line << "\n";
  return 1;
}
