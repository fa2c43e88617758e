// zubctl level: renders the main window's two level meters for a moment of a WAV file.
#include <iostream>

#include "tools/zubctl/command.h"
#include "tools/zubctl/display_render.h"
#include "tools/zubctl/png_file.h"

namespace {
int Usage() {
  std::cerr << "usage: zubctl level --wav FILE --at MS [--zoom N] --out FILE.png\n";
  return 2;
}

int RunLevel(const std::vector<std::string>& argsIn, const ZubctlOptions&) {
  std::vector<std::string> args = argsIn;
  const std::string wavPath = TakeOption(args, "--wav");
  const std::string at = TakeOption(args, "--at");
  const std::string zoomText = TakeOption(args, "--zoom");
  const std::string out = TakeOption(args, "--out");
  if (!args.empty()) {
    std::cerr << "zubctl level: unknown argument \"" << args.front() << "\"\n";
    return Usage();
  }
  if (wavPath.empty() || at.empty() || out.empty()) return Usage();
  long atMs = 0, zoom = 1;
  if (!ParseIntArg("--at", at, atMs)) return 2;
  if (!zoomText.empty() && !ParseIntArg("--zoom", zoomText, zoom)) return 2;
  if (atMs < 0 || zoom < 1 || zoom > 16) {
    std::cerr << "zubctl level: --at must be 0 or more and --zoom 1..16\n";
    return 2;
  }
  WavFile wav;
  std::string error;
  if (!ReadWavFile(wavPath, wav, &error)) {
    std::cerr << "zubctl level: " << error << "\n";
    return 1;
  }
  TMMCanvas picture;
  RenderLevels(wav, atMs, picture);
  if (!WritePngFile(picture, out, static_cast<int>(zoom), &error)) {
    std::cerr << "zubctl level: cannot write " << out << ": " << error << "\n";
    return 1;
  }
  return 0;
}

const ZubctlCommand kLevel{"level", "render the two level meters for a moment of a WAV file",
                           RunLevel};
}  // namespace
