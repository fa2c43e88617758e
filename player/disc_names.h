// The names a disc is shown with when no cache file holds them: its CD-Text, formed as a cache
// entry would give it.
#pragma once

#include <optional>

#include "cddb/cddb_file.h"
#include "player/cd_reader.h"

// The disc title is "Performer / Title" (either alone when the other is missing); a track's name
// is its title, "Performer / Title" when its performer differs from the disc's, and "Track N"
// when the text gives it no title, as the cache file stores an empty name. nullopt when the text
// names neither the disc nor any track.
std::optional<CddbEntry> CddbEntryFromCDText(const TMMCDText& text);
