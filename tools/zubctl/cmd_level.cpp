// zubctl level: renders the main window's two level meters for a moment of a WAV file.
#include <iostream>

#include "tools/zubctl/command.h"
#include "tools/zubctl/display_command.h"
#include "tools/zubctl/display_render.h"

namespace {
// Handed to the argument check as a callback; 2 is the exit status for bad arguments.
int Usage() {
  std::cerr << "usage: zubctl level --wav FILE --at MS [--zoom N] --out FILE.png\n";
  return 2;
}

int RunLevel(const std::vector<std::string>& argsIn, const ZubctlOptions&) {
  // TakeOption removes what it finds, so it needs a copy. Whatever the four calls leave in args
  // belongs to no option, and the check can see it.
  std::vector<std::string> args = argsIn;
  DisplayMomentArgs moment;
  moment.wavPath = TakeOption(args, "--wav");
  moment.at = TakeOption(args, "--at");
  moment.zoomText = TakeOption(args, "--zoom");
  moment.out = TakeOption(args, "--out");
  if (const auto status = CheckDisplayMomentArgs("level", args, moment, Usage)) return *status;
  // The callback receives the WAV already loaded and the time already a number, so only the
  // drawing is particular to this command.
  return RenderDisplayMomentToPng("level", moment,
                                  [](const WavFile& wav, int64_t atMs, TMMCanvas& picture) {
                                    RenderLevels(wav, atMs, picture);
                                  });
}

const ZubctlCommand kLevel{"level", "render the two level meters for a moment of a WAV file",
                           RunLevel};
}  // namespace
