// MusicBrainz disc identifiers and the reading of the service's replies.
#include "cddb/musicbrainz.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Track {
  int32_t start;  // frames, lead-in included
  bool audio;
};

PackedMSF Msf(int32_t frames) {
  PackedMSF m{};
  m.Minute = static_cast<uint8_t>(frames / 4500);
  m.Second = static_cast<uint8_t>(frames / 75 % 60);
  m.Frame = static_cast<uint8_t>(frames % 75);
  return m;
}

// The library's table of a disc whose tracks start at `tracks` and whose lead-out is `leadout`.
CDTOC Table(const std::vector<Track>& tracks, int32_t leadout) {
  CDTOC toc{};
  toc.Count = static_cast<int32_t>(tracks.size());
  for (size_t i = 0; i < tracks.size(); ++i) {
    const int32_t next = i + 1 < tracks.size() ? tracks[i + 1].start : leadout - 1;
    toc.Entries[i].TrackNumber = static_cast<uint8_t>(i + 1);
    toc.Entries[i].Start = Msf(tracks[i].start);
    toc.Entries[i].Length = Msf(next - tracks[i].start);
    toc.Entries[i].TrackType = tracks[i].audio ? 1 : 0;
  }
  return toc;
}

// The identifier as the service documents it, computed here on our own: SHA-1 over the first
// and last track number (two hexadecimal digits each) and 100 offsets (eight digits each: the
// lead-out, then tracks 1 to 99, zero where there is none), in base64 with '.', '_' and '-' for
// '+', '/' and '='.
std::string DocumentedId(int first, int last, int32_t leadout,
                         const std::vector<int32_t>& offsets) {
  std::string text;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%02X%02X", first, last);
  text += hex;
  std::vector<int32_t> all(100, 0);
  all[0] = leadout;
  for (size_t i = 0; i < offsets.size(); ++i)
    all[static_cast<size_t>(first) + i] = offsets[i];
  for (const int32_t v : all) {
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(v));
    text += hex;
  }
  QByteArray id =
      QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha1)
          .toBase64();
  id.replace('+', '.').replace('/', '_').replace('=', '-');
  return id.toStdString();
}

TEST(MusicBrainzDiscId, TableOfDiscs) {
  struct Case {
    const char* name;
    std::vector<Track> tracks;
    int32_t discLeadout;
    // What the identifier is computed from; last == 0: no identifier.
    int first, last;
    int32_t leadout;
    std::vector<int32_t> offsets;
  };
  const std::vector<Case> cases = {
      {"six audio tracks",
       {{150, true}, {15363, true}, {32314, true}, {46592, true}, {63414, true}, {80489, true}},
       95462,
       1,
       6,
       95462,
       {150, 15363, 32314, 46592, 63414, 80489}},
      {"one track", {{150, true}}, 20000, 1, 1, 20000, {150}},
      // An enhanced disc: the data session is left out, the audio ends 11400 frames before it.
      {"enhanced",
       {{150, true}, {20000, true}, {40000, true}, {80000, false}},
       90000,
       1,
       3,
       68600,
       {150, 20000, 40000}},
      {"two data tracks at the end",
       {{150, true}, {30000, true}, {60000, false}, {70000, false}},
       90000,
       1,
       2,
       48600,
       {150, 30000}},
      // A data track first (mixed mode) counts like audio.
      {"mixed mode",
       {{150, false}, {30000, true}, {45000, true}},
       60000,
       1,
       3,
       60000,
       {150, 30000, 45000}},
      {"only data", {{150, false}}, 30000, 0, 0, 0, {}},
      {"data session too close", {{150, true}, {5000, false}}, 9000, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MbDiscToc toc = MusicBrainzToc(Table(c.tracks, c.discLeadout));
    EXPECT_EQ(toc.first, c.first);
    EXPECT_EQ(toc.last, c.last);
    if (c.last == 0) {
      EXPECT_EQ(MusicBrainzDiscId(toc), "");
      continue;
    }
    EXPECT_EQ(toc.leadout, c.leadout);
    EXPECT_EQ(toc.offsets, c.offsets);
    EXPECT_EQ(toc.discTracks, static_cast<int>(c.tracks.size()));
    const std::string id = MusicBrainzDiscId(toc);
    EXPECT_EQ(id.size(), 28u);
    EXPECT_EQ(id, DocumentedId(c.first, c.last, c.leadout, c.offsets));
  }
  // The service's own worked example.
  const MbDiscToc example = MusicBrainzToc(Table(cases[0].tracks, 95462));
  EXPECT_EQ(MusicBrainzDiscId(example), "49HHV7Eb8UKF3aQiNmu1GR8vKTY-");
  EXPECT_EQ(MusicBrainzTocText(example), "1 6 95462 150 15363 32314 46592 63414 80489");
}

// A medium that carries the disc's identifier wins over one that only has as many tracks; an
// enhanced disc's data track gets an empty name.
TEST(MusicBrainzReply, MediumOfTheDiscAndDataTracks) {
  const MbDiscToc toc =
      MusicBrainzToc(Table({{150, true}, {20000, true}, {40000, true}, {80000, false}}, 90000));
  const std::string body = R"({"releases": [{"title": "Set", "artist-credit": [{"name": "A"}],
    "media": [
      {"tracks": [{"title": "x1"}, {"title": "x2"}, {"title": "x3"}]},
      {"discs": [{"id": ")" +
                           MusicBrainzDiscId(toc) + R"("}],
       "tracks": [{"title": "y1"}, {"title": "y2"}, {"title": "y3"}]}]}]})";
  const MbLookupResult r = InterpretMusicBrainzReply(200, body, "", toc);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.releases.size(), 1u);
  EXPECT_EQ(r.releases[0].tracks, (std::vector<std::string>{"y1", "y2", "y3", ""}));
  EXPECT_EQ(MusicBrainzChoiceLine(r.releases[0]), "A / Set");

  // Nesting far deeper than any reply of the service is refused before it is parsed.
  const std::string deep =
      "{\"releases\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(InterpretMusicBrainzReply(200, deep, "", toc).error,
            "MusicBrainz sent a reply that cannot be read");
  EXPECT_EQ(InterpretMusicBrainzReply(503, "", "99999", toc).retryAfterS, 300);
}

}  // namespace
