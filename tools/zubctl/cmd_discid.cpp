// zubctl discid [--device N]: the disc's CDDB identifier text, then its query string.
#include <iostream>

#include "cddb/cddb_file.h"
#include "player/reader_disc_id.h"
#include "tools/zubctl/cd_access.h"

namespace {

int RunDiscId(std::vector<std::string> args, const ZubctlOptions& options) {
  long device = -1;
  if (!TakeIntOption(args, "--device", device) || !NoArgumentsLeft("discid", args)) return 2;
  auto reader = OpenDiscReader(options, device);
  ReadDiscTOC(*reader);
  int tracks = 0;
  const std::string query = DiscQueryString(*reader, tracks);
  if (tracks <= 0) {
    std::cerr << "zubctl discid: the disc has no tracks\n";
    return 1;
  }
  CddbFileIdText(*reader);  // a cache file of an earlier version moves to the disc's name
  std::cout << DiscIdFromQueryString(query) << "\n" << query << "\n";
  return 0;
}

const ZubctlCommand kDiscId{"discid", "print the CDDB disc identifier and query string",
                            [](const std::vector<std::string>& args, const ZubctlOptions& options) {
                              return RunDiscId(args, options);
                            }};

}  // namespace
