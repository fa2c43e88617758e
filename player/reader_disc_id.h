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
