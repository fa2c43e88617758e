/*
 * Takes a display command from its raw option texts to a finished PNG. CheckDisplayMomentArgs must
 * succeed first, because it fills in the numeric moment and zoom that RenderDisplayMomentToPng
 * uses. The latter reads the samples, hands them to the caller's drawing function and writes the
 * canvas. Bad options give status 2, failed reading or writing 1.
 */
#include "tools/zubctl/display_command.h"

#include <iostream>

#include "tools/zubctl/command.h"
#include "tools/zubctl/display_render.h"
#include "tools/zubctl/png_file.h"

std::optional<int> CheckDisplayMomentArgs(const char* command, const std::vector<std::string>& rest,
                                          DisplayMomentArgs& args, int (*usage)()) {
  if (!rest.empty()) {
    std::cerr << "zubctl " << command << ": unknown argument \"" << rest.front() << "\"\n";
    return usage();
  }
  if (args.wavPath.empty() || args.at.empty() || args.out.empty()) return usage();
  args.atMs = 0;
  args.zoom = 1;
  if (!ParseIntArg("--at", args.at, args.atMs)) return 2;
  if (!args.zoomText.empty() && !ParseIntArg("--zoom", args.zoomText, args.zoom)) return 2;
  // Also keeps the zoom small enough for the later cast to int.
  if (args.atMs < 0 || args.zoom < 1 || args.zoom > 16) {
    std::cerr << "zubctl " << command << ": --at must be 0 or more and --zoom 1..16\n";
    return 2;
  }
  return std::nullopt;
}

int RenderDisplayMomentToPng(
    const char* command, const DisplayMomentArgs& args,
    const std::function<void(const WavFile& wav, int64_t atMs, TMMCanvas& picture)>& render) {
  // Filled twice: the window functions need the format and length from the header read, and ||
  // evaluates them only once that read has succeeded.
  WavFile wav;
  std::string error;
  // The header first, then only the samples around the moment.
  if (!ReadWavFile(args.wavPath, wav, &error, 0, 0) ||
      !ReadWavFile(args.wavPath, wav, &error, DisplayWindowStart(wav, args.atMs),
                   DisplayWindowBytes(wav, args.atMs))) {
    std::cerr << "zubctl " << command << ": " << TerminalLine(error) << "\n";
    return 1;
  }
  TMMCanvas picture;
  render(wav, args.atMs, picture);
  if (!WritePngFile(picture, args.out, static_cast<int>(args.zoom), &error)) {
    std::cerr << "zubctl " << command << ": cannot write " << args.out << ": " << error << "\n";
    return 1;
  }
  return 0;
}
