// CD-Text as libzubdae hands it out: the disc's and each track's texts, in UTF-8.
//
// libcdio reads CD-Text from a drive (the lead-in's text packs, whose blocks name their
// character set) and from an image's cue sheet (TITLE, PERFORMER and the like, which it takes as
// ISO-8859-1). Cue sheets are written in UTF-8 just as often, and some discs carry UTF-8 in
// blocks marked ISO-8859-1, so every text is looked at once more here: see CdTextToUtf8.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <cdio/cdio.h>

namespace zubdae {

constexpr int kCdTextFields = 6;  // the ZUBDAE_CDTEXT_ fields

struct CdText {
  int firstTrack = 0;
  int lastTrack = 0;
  // [0] the disc, [n] track n; each holds the ZUBDAE_CDTEXT_ fields in order.
  std::vector<std::array<std::string, kCdTextFields>> entries;

  bool Empty() const;
};

// The text of the disc in `cdio` (its first language block); an empty CdText when it has none.
CdText ReadCdText(CdIo_t* cdio);
// The same from decoded CD-Text for tracks first..first + count - 1 (at most track 99).
CdText CdTextOfTracks(const cdtext_t* text, int first, int count);

// A text as libcdio gives it, in UTF-8:
// - bytes that are not valid UTF-8 are ISO-8859-1 (a libcdio built without a converter hands
//   them on unchanged) and are converted;
// - valid UTF-8 whose characters all lie below U+0100 and whose bytes, taken back to
//   ISO-8859-1, are valid UTF-8 with at least one multi-byte character, was UTF-8 read as
//   ISO-8859-1: those bytes are the text. ("Ã©" for "é" is what this undoes; genuine
//   ISO-8859-1 practically never spells valid multi-byte UTF-8.)
std::string CdTextToUtf8(std::string_view text);

// The longest prefix of `text` of at most `bytes` bytes that ends on a character boundary.
std::string_view CutUtf8(std::string_view text, size_t bytes);

}  // namespace zubdae
