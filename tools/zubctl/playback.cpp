#include "tools/zubctl/playback.h"

#include <chrono>
#include <cstdio>
#include <iostream>

#include "platform/app_error.h"
#include "platform/dispatcher.h"
#include "tools/zubctl/cd_access.h"

bool ParsePlaybackArgs(const char* command, std::vector<std::string>& args,
                       PlaybackRequest& request) {
  const std::string trackText = TakeOption(args, "--track");
  const std::string driveText = TakeOption(args, "--drive");
  request.bypass = TakeFlag(args, "--bypass");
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
  reader->SetPlayRange(entry.Start, entry.Length);
  return reader;
}

int RunChain(const char* command, TMMCDReader& reader, std::shared_ptr<WaveOutDriver> driver,
             TMMDeviceId device, bool bypass, PlaybackChain::Pace pace, bool showPosition,
             const std::function<void(PlaybackChain&)>& prepare) {
  mainloop::BindMainThread();
  std::string failure;
  SetApplicationErrorHandler([&](const std::string& m) {
    if (failure.empty()) failure = m;
  });
  int rc = 0;
  try {
    PlaybackChain chain(&reader, std::move(driver), device, false, pace);
    if (chain.Out().NumDevs() == 0) {
      std::cerr << "zubctl " << command << ": no sound server answers\n";
      SetApplicationErrorHandler({});
      return 3;
    }
    if (prepare) prepare(chain);
    // After a preset, which may switch stages on.
    if (bypass) chain.Panel().SwitchEffectsOff();
    bool stopped = false;
    chain.Out().SetOnStop([&](TComponent*) { stopped = true; });
    chain.Out().Start();
    auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!stopped && failure.empty()) {
      mainloop::WaitForPending(std::chrono::milliseconds(50));
      mainloop::ProcessPending();
      if (showPosition && std::chrono::steady_clock::now() >= next) {
        next += std::chrono::seconds(1);
        const int32_t ms = chain.Out().Position();
        std::printf("%02d:%02d.%03d\n", ms / 60000, ms / 1000 % 60, ms % 1000);
        std::fflush(stdout);
      }
    }
    chain.Out().Close();
    mainloop::ProcessPending();
  } catch (const EMMError& e) {
    if (failure.empty()) failure = e.what();
  }
  SetApplicationErrorHandler({});
  if (!failure.empty()) {
    // The texts carry line feed + carriage return after a call's prefix; one line here.
    std::string line;
    for (char c : failure) {
      if (c == '\n') line += ' ';
      if (c != '\n' && c != '\r') line += c;
    }
    std::cerr << "zubctl " << command << ": " << line << "\n";
    rc = 1;
  }
  return rc;
}
