// mkdisc: writes a synthesized audio-CD image (cue sheet and bin; a Nero image for OUT.nrg).
//
//   mkdisc OUT.cue LENGTH...     a track per LENGTH: seconds ("45"), frames ("3375f"), a
//                                "data:" prefix for a data track ("data:20"), and a pregap
//                                (INDEX 00 to INDEX 01) before a "+" ("2+45": two seconds of
//                                pregap, then 45 seconds; a pregap on track 1 is a hidden track)
//   mkdisc --demo OUT.cue        the demo disc
#include <cstdlib>
#include <iostream>
#include <string>

#include "tools/mkdisc/disc_image.h"

namespace {
bool ParseFrames(std::string text, int32_t& sectors) {
  bool frames = !text.empty() && text.back() == 'f';
  if (frames) text.pop_back();
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || v <= 0 || v > 100L * 60 * 75) return false;
  sectors = static_cast<int32_t>(frames ? v : v * discimage::kFramesPerSecond);
  return true;
}

bool ParseLength(std::string text, discimage::TrackSpec& track) {
  track.data = text.rfind("data:", 0) == 0;
  if (track.data) text = text.substr(5);
  const size_t plus = text.find('+');
  track.pregap = 0;
  if (plus != std::string::npos && !ParseFrames(text.substr(0, plus), track.pregap)) return false;
  if (!ParseFrames(plus == std::string::npos ? text : text.substr(plus + 1), track.sectors))
    return false;
  track.sectors += track.pregap;
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: mkdisc OUT.cue LENGTH... | mkdisc --demo OUT.cue\n";
    return 2;
  }
  discimage::DiscLayout layout;
  std::string cue;
  if (std::string(argv[1]) == "--demo") {
    layout = discimage::DemoDisc();
    cue = argv[2];
  } else {
    cue = argv[1];
    for (int i = 2; i < argc; ++i) {
      discimage::TrackSpec t;
      if (!ParseLength(argv[i], t)) {
        std::cerr << "mkdisc: bad track length \"" << argv[i] << "\"\n";
        return 2;
      }
      layout.tracks.push_back(t);
    }
  }
  std::string error;
  // OUT.nrg makes a Nero image instead.
  const bool nrg = cue.size() > 4 && cue.compare(cue.size() - 4, 4, ".nrg") == 0;
  if (!(nrg ? discimage::WriteNrg(cue, layout, &error)
            : discimage::WriteCueBin(cue, layout, &error))) {
    std::cerr << "mkdisc: " << cue << ": " << error << "\n";
    return 1;
  }
  return 0;
}
