// Disc names from the MusicBrainz web service, without any widget or socket.
//
// A disc is known there by its MusicBrainz disc identifier, computed by libdiscid from the audio
// part of the table of contents. The lookup asks for
//   <server>/ws/2/discid/<identifier>?toc=<table>&cdstubs=no&inc=artist-credits+recordings&fmt=json
// (the table lets the service fall back on discs of the same layout when it does not know the
// identifier); the reply lists releases, and each release's media list their tracks. The
// chosen release goes into the disc's CDDB cache file (cddb/cddb_file.h) as "Artist / Title"
// and the track titles, so the rest of the player need not know where a name came from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cddb/cddb_file.h"
#include "zubdae/zubdae.h"

constexpr char kDefaultMusicBrainzServer[] = "https://musicbrainz.org";
// The service asks every client to name itself, with a way to reach whoever runs it, and to send
// at most one request a second. The program has no address of its own to give: the user may set
// one ("MusicBrainzContact", an e-mail address or a web page).
constexpr char kMusicBrainzUserAgent[] = "zub/1.0 ( zub audio CD player )";
constexpr int kMusicBrainzRequestGapMs = 1000;
// Replies are read up to this size; a longer one is broken off and fails the lookup.
constexpr int64_t kMaxMusicBrainzReplyBytes = 2 * 1024 * 1024;
constexpr int kMusicBrainzTimeOutMs = 15000;
// A Retry-After longer than this is taken as this.
constexpr int kMaxMusicBrainzRetryAfterS = 300;

// The audio part of a disc as the service identifies it. Offsets count the 150-frame lead-in.
struct MbDiscToc {
  int first = 0;                 // the first and last track of the audio part
  int last = 0;                  // 0: no audio part, no identifier
  int32_t leadout = 0;           // where the audio part ends
  std::vector<int32_t> offsets;  // of tracks first..last
  int discTracks = 0;            // every track of the disc, data tracks included
};

// The service's rule: data tracks at the end of the disc (an enhanced disc's second session)
// are left out, and the audio part ends 11400 frames (the lead-out and lead-in between the
// sessions) before the first of them starts. A data track elsewhere counts like audio. A table
// with no audio track left, or one the rule leaves without room, gives last == 0.
MbDiscToc MusicBrainzToc(const CDTOC& toc);

// The identifier (28 characters) of the table, from libdiscid; empty when it has no audio part.
std::string MusicBrainzDiscId(const MbDiscToc& toc);

// "<first> <last> <leadout> <offset>...", single blanks: the `toc` parameter, blanks as '+'.
std::string MusicBrainzTocText(const MbDiscToc& toc);

// The User-Agent naming `contact` ("zub/1.0 ( contact )"): printable ASCII only, parentheses
// dropped; kMusicBrainzUserAgent when nothing is left.
std::string MusicBrainzUserAgent(const std::string& contact);
// The same for the "MusicBrainzContact" preference.
std::string MusicBrainzUserAgentFromSettings();
// The "MusicBrainzServer" preference, else kDefaultMusicBrainzServer.
std::string MusicBrainzServerFromSettings();

// The lookup's address; `server` is the scheme, host and optional port ("https://host:port"),
// with or without a trailing '/'.
std::string MusicBrainzLookupUrl(const std::string& server, const MbDiscToc& toc);

struct MbRelease {
  std::string artist;  // the artist credit as the service spells it
  std::string title;
  std::string date;                 // as given ("2001-05-14", "1999"), may be empty
  std::string country;              // may be empty
  std::vector<std::string> tracks;  // one per track of the disc: data tracks left out by the
                                    // identifier get an empty name
};

// The outcome of one reply.
struct MbLookupResult {
  bool ok = false;
  std::vector<MbRelease> releases;  // when ok: at least one
  std::string error;                // when not ok: one line for the user
  int retryAfterS = 0;              // the wait the service asked for (503), 0 if none
};

// What an HTTP reply means: `status` the HTTP status (0 when none arrived), `body` the whole
// body, `retryAfter` the Retry-After header's value ("" if none). A release counts only when
// a medium of it carries this disc (by identifier, else by the audio part's track count) and
// every one of its tracks has a title; a reply that is not the service's JSON, or lists no
// such release, is a failure, so no cache file is ever written from part of an answer.
MbLookupResult InterpretMusicBrainzReply(int status, std::string_view body,
                                         const std::string& retryAfter, const MbDiscToc& toc);

// The line a release shows in the choice list: "Artist / Title (date, country)".
std::string MusicBrainzChoiceLine(const MbRelease& release);

// The entry a release gives a cache file: "Artist / Title" (the title alone without an artist)
// and its track names.
CddbEntry MusicBrainzEntry(const MbRelease& release);

// Writes `release` into the cache file of the disc whose CDDB identifier text is `cddbIdText`.
// Raises EMMCddbError as WriteCddbFile does.
void StoreMusicBrainzRelease(const std::string& cddbIdText, const MbRelease& release);
