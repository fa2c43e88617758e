// What "Get CD Data" is given about the disc in the drive: how the CDDB server and the
// MusicBrainz web service know it, and the names the dialog starts from.
#pragma once

#include <optional>
#include <string>

#include "cddb/cddb_file.h"
#include "cddb/musicbrainz.h"

struct DiscLookup {
  std::string queryString;  // DiscQueryString; its first word names the cache file
  int trackCount = 0;
  MbDiscToc musicBrainzToc;  // last == 0: MusicBrainz cannot be asked
  // The entry the disc is shown with now (its cache file, else its CD-Text), if any.
  std::optional<CddbEntry> start;
};
