/*
 * Collects the texts of a disc and its tracks from libcdio and settles their encoding. ReadCdText
 * finds the track range and hands it to CdTextOfTracks, which sends each text it gets through
 * CdTextToUtf8. That relies on DecodeUtf8 twice: to recognise UTF-8 and to detect text that was
 * encoded two times over. A missing text or an unusable track range gives an empty CdText, not an
 * error.
 */
#include "zubdae/cd_text.h"

#include <cdio/cdtext.h>

#include <algorithm>

namespace zubdae {
namespace {

// The place in this table is also the index into an entry, so the order has to match the
// ZUBDAE_CDTEXT_ fields.
constexpr cdtext_field_t kFields[kCdTextFields] = {CDTEXT_FIELD_TITLE,      CDTEXT_FIELD_PERFORMER,
                                                   CDTEXT_FIELD_SONGWRITER, CDTEXT_FIELD_COMPOSER,
                                                   CDTEXT_FIELD_ARRANGER,   CDTEXT_FIELD_MESSAGE};

bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Decodes the UTF-8 in `text` into code points; false when it is not valid UTF-8 (overlong
// forms, surrogates and values past U+10FFFF included).
bool DecodeUtf8(std::string_view text, std::u32string* out) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t n = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    for (size_t k = 1; k <= n; ++k) {
      if (i + k >= text.size()) return false;
      const auto d = static_cast<unsigned char>(text[i + k]);
      if (!IsContinuation(d)) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Two-byte forms need no overlong test here, since the lead bytes 0xC0 and 0xC1 were refused
    // above. On failure `out` keeps what was decoded so far, so callers use it only after true.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    if (out) out->push_back(cp);
    i += n + 1;
  }
  return true;
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // The top two bits go into the lead byte and the low six into the next: 0xE9 becomes 0xC3
      // 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

bool CdText::Empty() const {
  for (const auto& entry : entries)
    for (const auto& field : entry)
      if (!field.empty()) return false;
  return true;
}

std::string CdTextToUtf8(std::string_view text) {
  std::u32string points;
  if (!DecodeUtf8(text, &points)) return Latin1ToUtf8(text);
  const bool below256 =
      std::all_of(points.begin(), points.end(), [](char32_t cp) { return cp < 0x100; });
  const bool wide = points.size() != text.size();
  if (!below256 || !wide) return std::string(text);
  // The bytes C3 83 C2 A9 decode to U+00C3 U+00A9; taken back to C3 A9 they decode to one
  // character, so those two bytes are returned. A plain C3 A9 goes back to the single byte E9,
  // which is not valid UTF-8, and stays as it was.
  std::string bytes;
  for (const char32_t cp : points)
    bytes += static_cast<char>(cp);
  std::u32string again;
  if (DecodeUtf8(bytes, &again) && again.size() != bytes.size()) return bytes;
  return std::string(text);
}

std::string_view CutUtf8(std::string_view text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  // text[end] is the first byte left out; while it continues a character, the cut moves back.
  // Cutting 61 C3 A9 to 2 bytes leaves just 61.
  while (end > 0 && IsContinuation(static_cast<unsigned char>(text[end])))
    --end;
  return text.substr(0, end);
}

CdText ReadCdText(CdIo_t* cdio) {
  const cdtext_t* text = cdio_get_cdtext(cdio);  // owned by `cdio`
  if (!text) return {};
  const track_t first = cdio_get_first_track_num(cdio);
  const track_t count = cdio_get_num_tracks(cdio);
  if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK) return {};
  return CdTextOfTracks(text, first, count);
}

CdText CdTextOfTracks(const cdtext_t* text, int first, int count) {
  CdText result;
  if (!text || first < 1 || count < 1 || first + count - 1 > 99) return result;
  result.firstTrack = first;
  result.lastTrack = first + count - 1;
  // Entries are indexed by track number, so tracks 3 and 4 need five of them, with [1] and [2]
  // left empty.
  result.entries.resize(static_cast<size_t>(result.lastTrack) + 1);
  for (int track = 0; track <= result.lastTrack; ++track) {
    if (track != 0 && track < first) continue;
    for (int f = 0; f < kCdTextFields; ++f) {
      const char* value = cdtext_get_const(text, kFields[f], static_cast<track_t>(track));
      if (value)
        result.entries[static_cast<size_t>(track)][static_cast<size_t>(f)] = CdTextToUtf8(value);
    }
  }
  return result;
}

}  // namespace zubdae
