// zubctl render --track N --out FILE.wav [--bypass] [--drive N]: plays track N through the
// player's chain (reader, ring buffer, effect stages with the player's start settings, wave
// output) into a WAV file instead of the sound server. The file appears only when complete.
#include <filesystem>
#include <iostream>

#include "audio/playback_chain.h"
#include "tools/zubctl/cd_access.h"
#include "tools/zubctl/playback.h"

namespace {

int RunRender(std::vector<std::string> args, const ZubctlOptions& options) {
  const std::string out = TakeOption(args, "--out");
  PlaybackRequest request;
  if (!ParsePlaybackArgs("render", args, request)) return 2;
  if (out.empty()) {
    std::cerr << "zubctl render: needs --track N and --out FILE.wav\n";
    return 2;
  }
  auto reader = OpenTrackReader("render", options, request);
  if (!reader) return 1;
  std::error_code ec;
  const bool existed = std::filesystem::exists(out, ec);
  const auto before = existed ? std::filesystem::last_write_time(out, ec)
                              : decltype(std::filesystem::last_write_time(out, ec)){};
  const int rc = RunChain("render", *reader, MakeWavFileWaveOutDriver(out), 0, request.bypass,
                          PlaybackChain::Pace::Render, false);
  if (rc != 0) return rc;
  if (!std::filesystem::exists(out, ec) ||
      (existed && std::filesystem::last_write_time(out, ec) == before)) {
    std::cerr << "zubctl render: " << out << " could not be written\n";
    return 1;
  }
  return 0;
}

const ZubctlCommand kRender{"render", "render a track through the whole chain into a WAV file",
                            [](const std::vector<std::string>& args, const ZubctlOptions& o) {
                              return RunRender(args, o);
                            }};

}  // namespace
