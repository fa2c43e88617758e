// zubctl spectrum: renders the main window's spectrum display for a moment of a WAV file.
#include <array>
#include <iostream>

#include "tools/zubctl/command.h"
#include "tools/zubctl/display_command.h"
#include "tools/zubctl/display_render.h"

namespace {
// Position is meaning here: RunSpectrum passes the index of the matching name to RenderSpectrum as
// the kind number, so "dots" is 0, "bars" 3 and "none" 6. Reordering the names would draw another
// display.
constexpr std::array<const char*, 7> kKinds = {"dots",  "lines",  "vlines", "bars",
                                               "peaks", "scroll", "none"};

int Usage() {
  std::cerr << "usage: zubctl spectrum --wav FILE --at MS "
               "[--kind bars|dots|lines|vlines|peaks|scroll|none] [--linear] [--zoom N] "
               "--out FILE.png\n";
  return 2;
}

// Works on a copy because TakeOption and TakeFlag erase what they find. Every option has to be
// taken before CheckDisplayMomentArgs runs, as it reports whatever is left as unknown.
int RunSpectrum(const std::vector<std::string>& argsIn, const ZubctlOptions&) {
  std::vector<std::string> args = argsIn;
  DisplayMomentArgs moment;
  moment.wavPath = TakeOption(args, "--wav");
  moment.at = TakeOption(args, "--at");
  const std::string kindName = TakeOption(args, "--kind");
  moment.zoomText = TakeOption(args, "--zoom");
  moment.out = TakeOption(args, "--out");
  const bool linear = TakeFlag(args, "--linear");
  if (const auto status = CheckDisplayMomentArgs("spectrum", args, moment, Usage)) return *status;
  int32_t kind = 3;  // bars
  if (!kindName.empty()) {
    // -1 marks "no match yet". The comparison is exact: "scroll" gives 5, while "Scroll" stays at
    // -1 and ends with status 2.
    kind = -1;
    for (size_t i = 0; i < kKinds.size(); ++i) {
      if (kindName == kKinds[i]) kind = static_cast<int32_t>(i);
    }
    if (kind < 0) {
      std::cerr << "zubctl spectrum: unknown --kind \"" << kindName << "\"\n";
      return Usage();
    }
  }
  // A std::runtime_error from RenderSpectrum is not caught here; it reaches main, which prints it
  // and exits with 1.
  return RenderDisplayMomentToPng("spectrum", moment,
                                  [&](const WavFile& wav, int64_t atMs, TMMCanvas& picture) {
                                    RenderSpectrum(wav, atMs, kind, linear, picture);
                                  });
}

const ZubctlCommand kSpectrum{"spectrum", "render the spectrum display for a moment of a WAV file",
                              RunSpectrum};
}  // namespace
