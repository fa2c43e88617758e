// The MusicBrainz reply check on any reply: the first byte picks the HTTP status, the bytes up to
// the first line feed are the Retry-After header, the rest is the body, in which "@DISCID@" stands
// for the identifier of the disc asked about (three audio tracks and an enhanced disc's data
// track). A reply is either a failure with one line for the user, or releases whose every audio
// track has a name and whose data track has none: never part of an answer.
#include <cstdint>
#include <string>

#include "cddb/musicbrainz.h"

namespace {

const MbDiscToc& Disc() {
  static const MbDiscToc toc = [] {
    MbDiscToc t;
    t.first = 1;
    t.last = 3;
    t.leadout = 80000 - 11400;
    t.offsets = {150, 20000, 40000};
    t.discTracks = 4;
    return t;
  }();
  return toc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int kStatuses[] = {200, 200, 200, 200, 503, 404, 500, 0};
  const int status = kStatuses[data[0] % std::size(kStatuses)];
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t eol = rest.find('\n');
  const std::string retryAfter = eol == std::string::npos ? "" : rest.substr(0, eol);
  std::string body = eol == std::string::npos ? rest : rest.substr(eol + 1);
  static const std::string id = MusicBrainzDiscId(Disc());
  for (size_t at = 0; (at = body.find("@DISCID@", at)) != std::string::npos; at += id.size())
    body.replace(at, 8, id);

  const MbLookupResult r = InterpretMusicBrainzReply(status, body, retryAfter, Disc());
  if (r.retryAfterS < 0 || r.retryAfterS > kMaxMusicBrainzRetryAfterS) __builtin_trap();
  if (r.retryAfterS != 0 && status != 503) __builtin_trap();
  if (!r.ok) {
    if (r.error.empty() || r.error.find('\n') != std::string::npos || !r.releases.empty())
      __builtin_trap();
    return 0;
  }
  if (!r.error.empty() || r.releases.empty()) __builtin_trap();
  for (const MbRelease& release : r.releases) {
    if (release.tracks.size() != 4 || !release.tracks[3].empty()) __builtin_trap();
    for (int i = 0; i < 3; ++i)
      if (release.tracks[static_cast<size_t>(i)].empty()) __builtin_trap();
    const CddbEntry entry = MusicBrainzEntry(release);
    if (entry.tracks != release.tracks) __builtin_trap();
    MusicBrainzChoiceLine(release);
  }
  return 0;
}
