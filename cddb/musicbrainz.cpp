/*
 * Turns a disc's table of contents into a web service lookup, and the reply into releases to
 * choose from. The result of MusicBrainzToc feeds the identifier, the address and the reading of
 * the reply, so the request and InterpretMusicBrainzReply must be given the same table. No
 * connection is opened here: the caller fetches the address and passes back the status, body and
 * Retry-After value. A chosen release becomes a CddbEntry, whose title also heads its line in the
 * choice list. A reply that cannot be used comes back as an error text in the result.
 */
#include "cddb/musicbrainz.h"

#include <discid/discid.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <nlohmann/json.hpp>

#include "cddb/cddb_file.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace {

using nlohmann::json;

constexpr int32_t kSessionGapFrames = 11400;
// Deeper replies are not the service's: refused before they are parsed.
constexpr int kMaxJsonDepth = 64;

int32_t Frames(const PackedMSF& m) {
  return m.Minute * 4500 + m.Second * 75 + m.Frame;
}

// True when `text` nests arrays and objects no deeper than kMaxJsonDepth.
bool ShallowEnough(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Brackets inside a string are not nesting. A backslash skips the character after it, so an
    // escaped quote does not end the string.
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// A field that is missing, null or of another type reads as empty, where a plain get of the wrong
// type would throw.
std::string StringField(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The pointer refers into `object` and is good only while the parsed reply lives.
const json* ArrayField(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_array() ? &*it : nullptr;
}

// The service supplies the separators: "A" with join phrase " & " followed by "B" gives "A & B",
// so none is added here.
std::string ArtistCredit(const json& release) {
  std::string artist;
  if (const json* credits = ArrayField(release, "artist-credit")) {
    for (const json& credit : *credits) {
      if (!credit.is_object()) continue;
      artist += StringField(credit, "name") + StringField(credit, "joinphrase");
    }
  }
  return artist;
}

bool CarriesDisc(const json& medium, const std::string& discId) {
  const json* discs = ArrayField(medium, "discs");
  if (!discs) return false;
  return std::any_of(discs->begin(), discs->end(), [&](const json& disc) {
    return disc.is_object() && StringField(disc, "id") == discId;
  });
}

// The titles of a medium's tracks; false when there are not `count` of them, each titled.
bool MediumTitles(const json& medium, size_t count, std::vector<std::string>& titles) {
  const json* tracks = ArrayField(medium, "tracks");
  if (!tracks || tracks->size() != count) return false;
  // A medium tried earlier may have left some titles behind before it failed.
  titles.clear();
  for (const json& track : *tracks) {
    if (!track.is_object()) return false;
    const auto it = track.find("title");
    if (it == track.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
      return false;
    titles.push_back(it->get<std::string>());
  }
  return true;
}

// The release's titles for this disc: a medium that carries the disc's identifier first, else
// the first with as many tracks as the disc's audio part.
bool ReleaseFor(const json& release, const MbDiscToc& toc, const std::string& discId,
                MbRelease& out) {
  const json* media = ArrayField(release, "media");
  const std::string title = StringField(release, "title");
  if (!media || title.empty()) return false;
  const auto count = static_cast<size_t>(toc.last - toc.first + 1);
  std::vector<std::string> titles;
  bool found = false;
  // Pass 0 looks only at media that list the identifier, pass 1 at all of them. A medium that
  // carries the disc but has a wrong track count or an untitled track therefore does not end the
  // search.
  for (int pass = 0; pass < 2 && !found; ++pass) {
    for (const json& medium : *media) {
      if (!medium.is_object() || (pass == 0 && !CarriesDisc(medium, discId))) continue;
      if ((found = MediumTitles(medium, count, titles))) break;
    }
  }
  if (!found) return false;
  out.artist = ArtistCredit(release);
  out.title = title;
  out.date = StringField(release, "date");
  out.country = StringField(release, "country");
  // Sized for the whole disc, so that titles sit at track number minus one. Audio tracks 1 to 10
  // plus a data track give 11 names, the last one empty. The max covers numbering that starts
  // above 1: tracks 3 to 5 need 5 places though the disc has 3 tracks.
  out.tracks.assign(static_cast<size_t>(std::max(toc.discTracks, toc.last)), std::string());
  for (size_t i = 0; i < count; ++i)
    out.tracks[static_cast<size_t>(toc.first - 1) + i] = titles[i];
  return true;
}

// The whole text must be a plain number. The header's date form, a negative value or an overflow
// gives 0, which reads as no wait stated; "600" is cut to 300.
int RetryAfterSeconds(const std::string& text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return 0;
  return std::min(value, kMaxMusicBrainzRetryAfterS);
}

}  // namespace

MbDiscToc MusicBrainzToc(const CDTOC& toc) {
  MbDiscToc out;
  if (toc.Count <= 0 || toc.Count > ZUBDAE_MAX_TRACKS) return out;
  const int count = toc.Count;
  int audioEnd = count;  // one past the last track of the audio part
  // Stops at the last track of type 1, so a track of another type before it stays in the audio
  // part and keeps the numbering unbroken.
  while (audioEnd > 0 && toc.Entries[audioEnd - 1].TrackType != 1)
    --audioEnd;
  if (audioEnd == 0) return out;
  const CDTOCEntry& last = toc.Entries[count - 1];
  // The lead-out lies one frame beyond start plus length: a last track at 15150 with length 7499
  // gives 22650.
  int32_t leadout = Frames(last.Start) + Frames(last.Length) + 1;
  // With tracks dropped, the first dropped one sets the end instead: a start at frame 200000 gives
  // 188600.
  if (audioEnd < count) leadout = Frames(toc.Entries[audioEnd].Start) - kSessionGapFrames;
  std::vector<int32_t> offsets;
  for (int i = 0; i < audioEnd; ++i)
    offsets.push_back(Frames(toc.Entries[i].Start));
  // `out` is filled only after this last check, so each early return hands back last == 0.
  if (leadout <= offsets.back()) return out;
  out.first = toc.Entries[0].TrackNumber;
  out.last = out.first + audioEnd - 1;
  out.leadout = leadout;
  out.offsets = std::move(offsets);
  out.discTracks = count;
  return out;
}

std::string MusicBrainzDiscId(const MbDiscToc& toc) {
  // Keeps first + i within the 100 slots below, given one offset for each track from first to
  // last.
  if (toc.last == 0 || toc.last > 99 || toc.first < 1) return {};
  int offsets[100] = {};
  // libdiscid expects the lead-out in slot 0 and each track's offset at its own number.
  offsets[0] = toc.leadout;
  for (size_t i = 0; i < toc.offsets.size(); ++i)
    offsets[static_cast<size_t>(toc.first) + i] = toc.offsets[i];
  const std::unique_ptr<DiscId, void (*)(DiscId*)> disc(discid_new(), discid_free);
  if (!disc || !discid_put(disc.get(), toc.first, toc.last, offsets)) return {};
  // The text belongs to the DiscId object; the returned string copies it before `disc` is freed.
  return discid_get_id(disc.get());
}

std::string MusicBrainzTocText(const MbDiscToc& toc) {
  std::string text = std::to_string(toc.first) + " " + std::to_string(toc.last) + " " +
                     std::to_string(toc.leadout);
  for (const int32_t offset : toc.offsets)
    text += " " + std::to_string(offset);
  return text;
}

std::string MusicBrainzLookupUrl(const std::string& server, const MbDiscToc& toc) {
  std::string base = server;
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  std::string tocParam = MusicBrainzTocText(toc);
  // In a query string '+' stands for a blank, so the table travels as "1+2+22650+150+15150".
  std::replace(tocParam.begin(), tocParam.end(), ' ', '+');
  // The identifier's characters ('.', '_', '-', letters, digits) need no escaping.
  return base + "/ws/2/discid/" + MusicBrainzDiscId(toc) + "?toc=" + tocParam +
         "&cdstubs=no&inc=artist-credits+recordings&fmt=json";
}

// The status is judged before the body, so an error page is never parsed as JSON. After that the
// first failed check sets the error and returns with ok still false.
MbLookupResult InterpretMusicBrainzReply(int status, std::string_view body,
                                         const std::string& retryAfter, const MbDiscToc& toc) {
  MbLookupResult result;
  if (status == 404) {
    result.error = "MusicBrainz does not know this disc";
    return result;
  }
  if (status == 503) {
    result.retryAfterS = RetryAfterSeconds(retryAfter);
    result.error = "MusicBrainz is busy; try again " +
                   (result.retryAfterS > 0 ? "in " + std::to_string(result.retryAfterS) + " s"
                                           : std::string("later"));
    return result;
  }
  if (status != 200) {
    result.error = "MusicBrainz answered with HTTP status " + std::to_string(status);
    return result;
  }
  const std::string unreadable = "MusicBrainz sent a reply that cannot be read";
  // Must come before the parse, since it limits how deep a structure gets built.
  if (!ShallowEnough(body)) {
    result.error = unreadable;
    return result;
  }
  // With exceptions turned off, malformed text yields a discarded value, which the next test
  // catches.
  const json reply = json::parse(body, nullptr, false);
  if (reply.is_discarded() || !reply.is_object()) {
    result.error = unreadable;
    return result;
  }
  const json* releases = ArrayField(reply, "releases");
  if (!releases) {
    result.error = unreadable;
    return result;
  }
  const std::string discId = MusicBrainzDiscId(toc);
  // An unsuitable release is skipped without spoiling the others; only when none is left does the
  // lookup fail.
  for (const json& release : *releases) {
    MbRelease r;
    if (release.is_object() && ReleaseFor(release, toc, discId, r))
      result.releases.push_back(std::move(r));
  }
  if (result.releases.empty()) {
    result.error = "MusicBrainz lists no release with this disc's tracks";
    return result;
  }
  result.ok = true;
  return result;
}

// Starts from the entry's title, so the user sees the same name the cache file would get. A
// missing date or country leaves no stray comma, and with both missing the brackets go too.
std::string MusicBrainzChoiceLine(const MbRelease& release) {
  std::string line = MusicBrainzEntry(release).title;
  std::string details = release.date;
  if (!release.country.empty()) details += (details.empty() ? "" : ", ") + release.country;
  if (!details.empty()) line += " (" + details + ")";
  return line;
}

CddbEntry MusicBrainzEntry(const MbRelease& release) {
  return {release.artist.empty() ? release.title : release.artist + " / " + release.title,
          release.tracks};
}

void StoreMusicBrainzRelease(const std::string& cddbIdText, const MbRelease& release) {
  const CddbEntry entry = MusicBrainzEntry(release);
  WriteCddbFile(cddbIdText, entry.title, entry.tracks);
}

// Parentheses delimit the comment part of a User-Agent, so one inside the contact could end it
// early. Bytes above ASCII fail the range test whether char is signed or not.
std::string MusicBrainzUserAgent(const std::string& contact) {
  std::string kept;
  for (const char c : contact)
    if (c >= 0x20 && c < 0x7F && c != '(' && c != ')') kept += c;
  // Trimmed after the filtering, so a contact of only blanks and parentheses also falls back to
  // the default.
  const std::string_view trimmed = Trim(kept);
  if (trimmed.empty()) return kMusicBrainzUserAgent;
  return "zub/1.0 ( " + std::string(trimmed) + " )";
}

std::string MusicBrainzUserAgentFromSettings() {
  return MusicBrainzUserAgent(
      ReadSetting(SettingsRoot::CurrentUser, kProgramKey, "MusicBrainzContact", ""));
}

std::string MusicBrainzServerFromSettings() {
  const std::string server =
      ReadSetting(SettingsRoot::CurrentUser, kProgramKey, "MusicBrainzServer", "");
  // A setting of blanks alone counts as unset.
  return Trim(server).empty() ? std::string(kDefaultMusicBrainzServer) : std::string(Trim(server));
}
