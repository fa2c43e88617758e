// zubctl toc [--device N]: the table of contents, one line per track
// "<number>\t<audio|data>\t<start frames>\t<length frames>", then "leadout\t<frames>".
#include <iostream>

#include "tools/zubctl/cd_access.h"

namespace {

int RunToc(std::vector<std::string> args, const ZubctlOptions& options) {
  // Stays -1 when --device is absent, since TakeIntOption then leaves the value alone.
  long device = -1;
  if (!TakeIntOption(args, "--device", device) || !NoArgumentsLeft("toc", args)) return 2;
  auto reader = OpenDiscReader(options, device);
  ReadDiscTOC(*reader);
  const int32_t count = reader->TrackCount();
  for (int32_t i = 0; i < count; ++i) {
    const CDTOCEntry t = reader->GetTrack(i);
    std::cout << i + 1 << "\t" << (t.TrackType == 1 ? "audio" : "data") << "\t"
              << MSFToFrames(t.Start) << "\t" << reader->TrackFrames(i) << "\n";
  }
  // The lead-out is taken to begin where the last track ends: a start of 1000 frames and a length
  // of 500 give 1500. Without tracks there is no last entry to ask for, so nothing is printed.
  if (count > 0) {
    const CDTOCEntry last = reader->GetTrack(count - 1);
    std::cout << "leadout\t" << MSFToFrames(last.Start) + reader->TrackFrames(count - 1) << "\n";
  }
  return 0;
}

// Constructing this object registers the command before main looks it up.
const ZubctlCommand kToc{"toc", "print the table of contents",
                         [](const std::vector<std::string>& args, const ZubctlOptions& options) {
                           return RunToc(args, options);
                         }};

}  // namespace
