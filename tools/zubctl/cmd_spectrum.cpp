// zubctl spectrum: renders the main window's spectrum display for a moment of a WAV file.
#include <array>
#include <iostream>

#include "tools/zubctl/command.h"
#include "tools/zubctl/display_render.h"
#include "tools/zubctl/png_file.h"

namespace {
constexpr std::array<const char*, 7> kKinds = {"dots",  "lines",  "vlines", "bars",
                                               "peaks", "scroll", "none"};

int Usage() {
  std::cerr << "usage: zubctl spectrum --wav FILE --at MS "
               "[--kind bars|dots|lines|vlines|peaks|scroll|none] [--linear] [--zoom N] "
               "--out FILE.png\n";
  return 2;
}

int RunSpectrum(const std::vector<std::string>& argsIn, const ZubctlOptions&) {
  std::vector<std::string> args = argsIn;
  const std::string wavPath = TakeOption(args, "--wav");
  const std::string at = TakeOption(args, "--at");
  const std::string kindName = TakeOption(args, "--kind");
  const std::string zoomText = TakeOption(args, "--zoom");
  const std::string out = TakeOption(args, "--out");
  const bool linear = TakeFlag(args, "--linear");
  if (!args.empty()) {
    std::cerr << "zubctl spectrum: unknown argument \"" << args.front() << "\"\n";
    return Usage();
  }
  if (wavPath.empty() || at.empty() || out.empty()) return Usage();
  long atMs = 0, zoom = 1;
  if (!ParseIntArg("--at", at, atMs)) return 2;
  if (!zoomText.empty() && !ParseIntArg("--zoom", zoomText, zoom)) return 2;
  if (atMs < 0 || zoom < 1 || zoom > 16) {
    std::cerr << "zubctl spectrum: --at must be 0 or more and --zoom 1..16\n";
    return 2;
  }
  int32_t kind = 3;  // bars
  if (!kindName.empty()) {
    kind = -1;
    for (size_t i = 0; i < kKinds.size(); ++i) {
      if (kindName == kKinds[i]) kind = static_cast<int32_t>(i);
    }
    if (kind < 0) {
      std::cerr << "zubctl spectrum: unknown --kind \"" << kindName << "\"\n";
      return Usage();
    }
  }
  WavFile wav;
  std::string error;
  if (!ReadWavFile(wavPath, wav, &error)) {
    std::cerr << "zubctl spectrum: " << error << "\n";
    return 1;
  }
  TMMCanvas picture;
  RenderSpectrum(wav, atMs, kind, linear, picture);
  if (!WritePngFile(picture, out, static_cast<int>(zoom), &error)) {
    std::cerr << "zubctl spectrum: cannot write " << out << ": " << error << "\n";
    return 1;
  }
  return 0;
}

const ZubctlCommand kSpectrum{"spectrum", "render the spectrum display for a moment of a WAV file",
                              RunSpectrum};
}  // namespace
