// The CDDB disc identifier and the query string of a disc, computed from its table of contents.
//
// Track times are in CD frames (75 a second); starts include the 150-frame lead-in, so the first
// track of an ordinary disc starts at frame 150. The identifier follows the published CDDB
// scheme (the digit-sum total taken modulo 255, as the servers compute it); its text is lowercase
// hexadecimal without leading zeros, and cache files are named by that text. Earlier versions took
// the total modulo 256; LegacyDiscId gives that identifier, so their cache files are still found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zubdae/zubdae.h"

// One track of the table: where it starts and how long it is, in frames.
struct CddbTrack {
  int32_t startFrames = 0;
  int32_t lengthFrames = 0;
};

using CddbToc = std::vector<CddbTrack>;

// Frames of a packed minutes/seconds/frames time (byte 0 minutes, 1 seconds, 2 frames).
int32_t PackedMSFToFrames(uint32_t packed);
int32_t PackedMSFToFrames(const PackedMSF& msf);

// The tracks of the CD library's table (a count of -1, or one out of range, gives no tracks).
CddbToc CddbTocFromCDTOC(const CDTOC& toc);

// The sum of the decimal digits of x; 0 for x <= 0.
int DigitSum(int64_t x);

// The 32-bit identifier: digit-sum total mod 255 in bits 24-31, playing time in seconds from
// bit 8, the track count in the low bits. A table without tracks has no identifier (0).
uint32_t ComputeDiscId(const CddbToc& toc);
// The identifier earlier versions named cache files by: the same with the total mod 256. It
// differs from ComputeDiscId only when the total reaches 255.
uint32_t LegacyDiscId(const CddbToc& toc);

// Lowercase hexadecimal, no leading zeros; 0 gives the empty text.
std::string DiscIdText(uint32_t id);

// "<id> <N> <start_0> ... <start_N-1> <seconds>", single blanks, no trailing blank; the last
// number is the last track's start plus its length, each divided into whole seconds on its own.
// `trackCount` receives N. A table without tracks gives the empty text and N = 0: there is no
// disc to ask a server about.
std::string DiscQueryString(const CddbToc& toc, int& trackCount);

// The disc identifier as everything else uses it: the first blank-separated word of a query
// string.
std::string DiscIdFromQueryString(const std::string& query);
