// The disc identifier and query string of the disc in a CD reader: the table of contents is read
// afresh first; when the drive is not ready the reader's stored table is used.
#pragma once

#include <cstdint>
#include <string>

#include "cddb/disc_id.h"

class TMMCDReader;

uint32_t ComputeDiscId(TMMCDReader& reader);
// `trackCount` receives the number of tracks.
std::string DiscQueryString(TMMCDReader& reader, int& trackCount);
// The identifier text the disc's cache file is named by, after moving a file stored under an
// earlier version's identifier into place (see CddbFileIdText in cddb_file.h).
std::string CddbFileIdText(TMMCDReader& reader);
