/*
 * Turns a disc's table of contents into the numbers a CDDB server is asked with. Times become
 * frames first, DiscIdModulo then folds the table into one 32-bit value, and DiscQueryString puts
 * that value's text in front of the track starts. The two identifiers share all their arithmetic
 * except the modulus.
 */
#include "cddb/disc_id.h"

int32_t PackedMSFToFrames(uint32_t packed) {
  const int32_t minutes = static_cast<int32_t>(packed & 0xFF);
  const int32_t seconds = static_cast<int32_t>((packed >> 8) & 0xFF);
  const int32_t frames = static_cast<int32_t>((packed >> 16) & 0xFF);
  return minutes * 4500 + seconds * 75 + frames;
}

int32_t PackedMSFToFrames(const PackedMSF& msf) {
  return msf.Minute * 4500 + msf.Second * 75 + msf.Frame;
}

CddbToc CddbTocFromCDTOC(const CDTOC& toc) {
  CddbToc tracks;
  // Bounds the index into Entries below.
  if (toc.Count <= 0 || toc.Count > ZUBDAE_MAX_TRACKS) return tracks;
  for (int32_t i = 0; i < toc.Count; ++i) {
    tracks.push_back(
        {PackedMSFToFrames(toc.Entries[i].Start), PackedMSFToFrames(toc.Entries[i].Length)});
  }
  return tracks;
}

int DigitSum(int64_t x) {
  int sum = 0;
  while (x > 0) {
    sum += static_cast<int>(x % 10);
    x /= 10;
  }
  return sum;
}

namespace {

// Starts 150 and 15150 with lengths 15000 and 7500 give digit sums 2 + 4 = 6, (22651 / 75) - 2 =
// 300 seconds and 2 tracks: 0x06012C02.
uint32_t DiscIdModulo(const CddbToc& toc, int64_t modulus) {
  if (toc.empty()) return 0;
  int64_t n = 0;
  for (const CddbTrack& track : toc)
    n += DigitSum(track.startFrames / 75);
  const CddbTrack& last = toc.back();
  // Widened first, because the sum of two 32-bit values could overflow.
  const int64_t end = int64_t{last.startFrames} + last.lengthFrames;
  const int64_t seconds = (end + 1) / 75 - toc.front().startFrames / 75;
  // The time and the count are ORed in without masking, as the scheme does; only a broken table
  // (more than 255 tracks, or over 18 hours) lets them spill into the higher fields.
  return (static_cast<uint32_t>(n % modulus) << 24) | (static_cast<uint32_t>(seconds) << 8) |
         static_cast<uint32_t>(toc.size());
}

}  // namespace

uint32_t ComputeDiscId(const CddbToc& toc) {
  return DiscIdModulo(toc, 255);
}

uint32_t LegacyDiscId(const CddbToc& toc) {
  return DiscIdModulo(toc, 256);
}

std::string DiscIdText(uint32_t id) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  while (id != 0) {
    text.insert(text.begin(), kDigits[id & 0xF]);
    id >>= 4;
  }
  return text;
}

// The disc with identifier 0x06012C02 gives "6012c02 2 150 15150 302". The last number is 302, not
// the identifier's 300, because it counts from frame 0 and not from the first track.
std::string DiscQueryString(const CddbToc& toc, int& trackCount) {
  trackCount = static_cast<int>(toc.size());
  if (toc.empty()) return {};
  std::string query = DiscIdText(ComputeDiscId(toc));
  query += ' ';
  query += std::to_string(toc.size());
  query += ' ';
  for (const CddbTrack& track : toc) {
    query += std::to_string(track.startFrames);
    query += ' ';
  }
  const CddbTrack& last = toc.back();
  query += std::to_string(last.lengthFrames / 75 + last.startFrames / 75);
  return query;
}

// Without a blank, find gives npos and the whole text comes back.
std::string DiscIdFromQueryString(const std::string& query) {
  return query.substr(0, query.find(' '));
}
