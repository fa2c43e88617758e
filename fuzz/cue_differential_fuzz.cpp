// Our cue check and libcdio on the same sheet. A sheet the check accepts and the virtual drive
// loads must give libcdio exactly the tracks (number, kind, start) and the CD-Text (TITLE,
// PERFORMER, SONGWRITER of the disc and of each track) the check read: what the player shows and
// plays is libcdio's reading, and only the check's reading was checked. Any difference stops the
// run with both readings on stderr.
#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "zubdae/cd_text.h"
#include "zubdae/image.h"
#include "zubdae/zubdae.h"

namespace {

constexpr int32_t kDataSectors = 600;

// libcdio takes a sheet's texts as ISO-8859-1.
std::string Latin1ToUtf8(const std::string& s) {
  std::string out;
  for (const unsigned char c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

[[noreturn]] void Disagree(const char* what, const std::string& check, const std::string& lib) {
  std::fprintf(stderr, "cue check and libcdio disagree on %s: check \"%s\", libcdio \"%s\"\n", what,
               check.c_str(), lib.c_str());
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // As libzubdae does: libcdio's own handler ends the process on an error message.
  cdio_log_set_handler([](cdio_log_level_t, const char*) {});
  std::string data(static_cast<size_t>(kDataSectors) * ZUBDAE_SECTOR_BYTES, '\0');
  fuzz::WriteFile(fuzz::ScratchDir() / "disc.bin", data);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto checked = zubdae::CheckCueSheet(text);
  if (!checked) return 0;
  const auto sheet = fuzz::ScratchDir() / "disc.cue";
  fuzz::WriteFile(sheet, text);
  int32_t error = 0;
  const auto image = zubdae::DiscImage::Load(sheet.string(), error);
  if (!image) return 0;  // refused for its data file or its contents: nothing is played
  CdIo_t* cdio = image->Open();
  if (!cdio) __builtin_trap();  // it opened a moment ago

  const track_t first = cdio_get_first_track_num(cdio);
  const track_t count = cdio_get_num_tracks(cdio);
  if (count != checked->tracks.size())
    Disagree("the track count", std::to_string(checked->tracks.size()), std::to_string(count));
  for (track_t i = 0; i < count; ++i) {
    const zubdae::CueContents::Track& t = checked->tracks[i];
    const track_t number = static_cast<track_t>(first + i);
    if (number != t.number)
      Disagree("a track number", std::to_string(t.number), std::to_string(number));
    const lsn_t start = cdio_get_track_lsn(cdio, number);
    if (start != t.start) Disagree("a track start", std::to_string(t.start), std::to_string(start));
    const bool audio = cdio_get_track_format(cdio, number) == TRACK_FORMAT_AUDIO;
    if (audio != t.audio)
      Disagree("a track's kind", t.audio ? "audio" : "data", audio ? "audio" : "data");
  }

  static const std::pair<const char*, cdtext_field_t> kFields[] = {
      {"TITLE", CDTEXT_FIELD_TITLE},
      {"PERFORMER", CDTEXT_FIELD_PERFORMER},
      {"SONGWRITER", CDTEXT_FIELD_SONGWRITER}};
  const cdtext_t* cdtext = cdio_get_cdtext(cdio);
  for (int track = 0; track <= static_cast<int>(count); ++track) {
    for (const auto& [name, field] : kFields) {
      std::string expected;
      for (const zubdae::CueContents::Text& t : checked->texts)
        if (t.track == track && t.field == name) expected = t.value;
      const char* got =
          cdtext ? cdtext_get_const(cdtext, field, static_cast<track_t>(track)) : nullptr;
      // What the player shows: libcdio's text through our conversion, against the check's bytes
      // read as libcdio reads them.
      const std::string shown = got ? zubdae::CdTextToUtf8(got) : "";
      const std::string predicted =
          expected.empty() ? "" : zubdae::CdTextToUtf8(Latin1ToUtf8(expected));
      if (shown != predicted)
        Disagree((std::string(name) + " of track " + std::to_string(track)).c_str(), predicted,
                 shown);
    }
  }
  cdio_destroy(cdio);
  return 0;
}
