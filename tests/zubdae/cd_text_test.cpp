// CD-Text of disc images: the cue sheet's TITLE and PERFORMER lines, in UTF-8 whatever the sheet
// was written in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/mkdisc/disc_image.h"
#include "zubdae/zubdae.h"

namespace {

namespace fs = std::filesystem;
using discimage::DiscLayout;

// Each test describes a disc as a DiscLayout, and the fixture writes it as a cue sheet and bin
// file and loads that into the virtual drive. The first load also opens a handle, which stays open
// while later loads change the disc under it. A test then fills a CDTextInfo record with
// cdda_ReadCDText, looks up strings by track and field, with track 0 standing for the disc, and
// gives the record back with cdda_FreeCDText. The record's Id is nonzero between those two calls
// and zero after a failed read or a free.
class CdTextTest : public ::testing::Test {
 protected:
  // The handle is closed before the disc is taken out. cdda_LoadImage takes no handle, so the
  // loaded image is not tied to one and has to be cleared separately. A handle of 0 means Load
  // never got as far as cdda_Init.
  void TearDown() override {
    if (handle_ > 0) {
      EXPECT_EQ(cdda_Done(&handle_), 0);
    }
    cdda_LoadImage(nullptr);
  }

  // A failed ASSERT only leaves this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
  // to stop the test as well. The counter gives each disc its own file name, beginning with
  // disc1.cue.
  void Load(const DiscLayout& layout) {
    const std::string cue = (dir_ / ("disc" + std::to_string(++discs_) + ".cue")).string();
    std::string error;
    ASSERT_TRUE(discimage::WriteCueBin(cue, layout, &error)) << error;
    ASSERT_EQ(cdda_LoadImage(cue.c_str()), 0);
    if (handle_ == 0) {
      uint8_t option = ZUBDAE_OPTION_VIRTUAL_ONLY;
      int32_t status = -1;
      handle_ = cdda_Init(&status, &option);
      ASSERT_GT(handle_, 0);
      ASSERT_EQ(cdda_SetDeviceID(handle_, 0), 0);
      ASSERT_EQ(cdda_OpenDevice(handle_, ZUBDAE_MODE_CONTROL), 0);
    }
  }

  // The buffer is filled with 'x' rather than zeros, so the returned string ends only where the
  // library wrote a terminator.
  std::string Text(const CDTextInfo& info, int32_t track, int32_t field, int32_t size = 512) {
    std::vector<char> buffer(static_cast<size_t>(size), 'x');
    EXPECT_EQ(cdda_GetCDText(handle_, &info, track, field, buffer.data(), size), 0);
    return buffer.data();
  }

  TempDir dir_{"cd_text_test_"};
  int discs_ = 0;
  int32_t handle_ = 0;
};

TEST_F(CdTextTest, TitlesAndPerformersComeOutInUtf8) {
  struct Case {
    const char* name;
    std::string discTitle, discPerformer, track1, track3;  // as written in the sheet
    std::string wantDisc, wantPerformer, want1, want3;     // UTF-8
  };
  // The literal "Fa\xE7" "ade" is split because a, d and e are hex digits and would be taken into
  // the escape. In the Latin-1 row the single byte E9 must come out as the pair C3 A9, while the
  // UTF-8 row must pass through without being encoded twice.
  const std::vector<Case> cases = {
      {"ascii", "Plain", "Band", "One", "Three", "Plain", "Band", "One", "Three"},
      {"latin-1", "Caf\xE9 M\xFCsik", "Bj\xF6rk", "\xC0 la \xE9t\xE9",
       "Fa\xE7"
       "ade",
       "Caf\xC3\xA9 M\xC3\xBCsik", "Bj\xC3\xB6rk", "\xC3\x80 la \xC3\xA9t\xC3\xA9",
       "Fa\xC3\xA7"
       "ade"},
      {"utf-8", "Caf\xC3\xA9", "\xE5\xA4\xA9\xE4\xBD\xBF", "\xC3\x80 la", "\xF0\x9F\x8E\xB5",
       "Caf\xC3\xA9", "\xE5\xA4\xA9\xE4\xBD\xBF", "\xC3\x80 la", "\xF0\x9F\x8E\xB5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiscLayout layout;
    layout.text = {c.discTitle, c.discPerformer};
    // Titles for tracks 1 and 3 only; track 2 is a data track without text.
    layout.tracks = {{150, false}, {75, true}, {100, false}};
    // Track 1 repeats the disc's performer, and track 3 has a title but an empty performer. The
    // lookup for track 3 must then give an empty string and not fall back to the disc's performer.
    layout.trackTexts = {{c.track1, c.discPerformer}, {}, {c.track3, ""}};
    ASSERT_NO_FATAL_FAILURE(Load(layout));
    CDTextInfo info{};
    ASSERT_EQ(cdda_ReadCDText(handle_, &info), 0);
    EXPECT_NE(info.Id, 0);
    // The track range covers the whole disc, including data track 2, which has no text.
    EXPECT_EQ(info.FirstTrack, 1);
    EXPECT_EQ(info.LastTrack, 3);
    EXPECT_EQ(Text(info, 0, ZUBDAE_CDTEXT_TITLE), c.wantDisc);
    EXPECT_EQ(Text(info, 0, ZUBDAE_CDTEXT_PERFORMER), c.wantPerformer);
    EXPECT_EQ(Text(info, 1, ZUBDAE_CDTEXT_TITLE), c.want1);
    EXPECT_EQ(Text(info, 1, ZUBDAE_CDTEXT_PERFORMER), c.wantPerformer);
    EXPECT_EQ(Text(info, 2, ZUBDAE_CDTEXT_TITLE), "");
    EXPECT_EQ(Text(info, 3, ZUBDAE_CDTEXT_TITLE), c.want3);
    EXPECT_EQ(Text(info, 3, ZUBDAE_CDTEXT_PERFORMER), "");
    EXPECT_EQ(Text(info, 3, ZUBDAE_CDTEXT_COMPOSER), "");
    EXPECT_EQ(Text(info, 42, ZUBDAE_CDTEXT_TITLE), "");  // past the disc: nothing
    EXPECT_EQ(cdda_FreeCDText(handle_, &info), 0);
    EXPECT_EQ(info.Id, 0);
  }
}

// libcdio reads at most 4095 bytes of a line and takes the rest for a line of its own: a longer
// line is refused, so that a REM's tail can never be read as a TITLE; a line of 4095 bytes is read
// whole.
TEST_F(CdTextTest, CueLinesLongerThanTheLibraryReadsAreRefused) {
  DiscLayout layout;
  layout.text = {"Real", "Band"};
  layout.tracks = {{150, false}};
  layout.trackTexts = {{"One", ""}};
  ASSERT_NO_FATAL_FAILURE(Load(layout));
  // disc1.cue is the name Load gave the first disc of this test.
  const std::string sheet = Slurp(dir_ / "disc1.cue");
  const std::string tail = "TITLE \"injected\"";
  // Builds a REM line of exactly `bytes` bytes without its line end. "REM " takes 4 and the tail
  // 16, so 4095 bytes need 4075 filler characters.
  const auto remOf = [&](size_t bytes) {
    return "REM " + std::string(bytes - 4 - tail.size(), 'x') + tail;
  };
  // A trailing CR does not count towards the limit. In "tail past the split" the first 4095 bytes
  // are "REM " and filler, so the TITLE text begins exactly where a second read would begin.
  const struct {
    const char* what;
    std::string line;
    int32_t code;
  } cases[] = {
      {"4095 bytes", remOf(4095), 0},
      {"4095 bytes and CR", remOf(4095) + "\r", 0},
      {"4096 bytes", remOf(4096), ZUBDAE_E_IMAGE_CUE_LINE},
      {"tail past the split", "REM " + std::string(4091, 'x') + tail, ZUBDAE_E_IMAGE_CUE_LINE},
      {"10 KB title", "TITLE \"" + std::string(10240, 'T') + "\"", ZUBDAE_E_IMAGE_CUE_LINE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = sheet;
    const size_t track = text.find("TRACK");
    ASSERT_NE(track, std::string::npos);
    // The line goes in just above the first TRACK line, in the disc's own section. A tail taken
    // for a command there would replace the disc title, which is why the accepted cases check for
    // "Real".
    text.insert(text.rfind('\n', track) + 1, c.line + "\n");
    const std::string cue = (dir_ / "long.cue").string();
    // The temporary stream closes at the end of this statement, so the sheet is on disk before it
    // is loaded. Binary mode keeps the byte counts exact.
    std::ofstream(cue, std::ios::binary | std::ios::trunc) << text;
    ASSERT_EQ(cdda_LoadImage(cue.c_str()), c.code);
    if (c.code != 0) continue;
    CDTextInfo info{};
    ASSERT_EQ(cdda_ReadCDText(handle_, &info), 0);
    EXPECT_EQ(Text(info, 0, ZUBDAE_CDTEXT_TITLE), "Real");
    EXPECT_EQ(cdda_FreeCDText(handle_, &info), 0);
  }
  char text[ZUBDAE_NAME_SIZE];
  EXPECT_EQ(cdda_GetErrorText(ZUBDAE_E_IMAGE_CUE_LINE, text, sizeof text), 0);
  EXPECT_STREQ(text, "Cue sheet has a line longer than 4095 bytes");
}

TEST_F(CdTextTest, DiscWithoutTextAndMisuse) {
  DiscLayout layout;
  layout.tracks = {{150, false}, {100, false}};
  ASSERT_NO_FATAL_FAILURE(Load(layout));
  CDTextInfo info{};
  // A leftover Id shows that a failed read clears the record.
  info.Id = 77;
  EXPECT_EQ(cdda_ReadCDText(handle_, &info), ZUBDAE_E_NO_CDTEXT);
  EXPECT_EQ(info.Id, 0);
  // The player frees its all-zero record at teardown.
  EXPECT_EQ(cdda_FreeCDText(handle_, &info), 0);
  char buffer[16];
  EXPECT_EQ(cdda_GetCDText(handle_, &info, 1, ZUBDAE_CDTEXT_TITLE, buffer, sizeof buffer),
            ZUBDAE_E_ARGUMENT);

  layout.text.title = "\xC3\xA9\xC3\xA9\xC3\xA9";  // three two-byte characters
  ASSERT_NO_FATAL_FAILURE(Load(layout));
  ASSERT_EQ(cdda_ReadCDText(handle_, &info), 0);
  // Six bytes leave five for text beside the terminator. Two characters use four, and the third
  // would need two more, so it is dropped whole.
  EXPECT_EQ(Text(info, 0, ZUBDAE_CDTEXT_TITLE, 6), "\xC3\xA9\xC3\xA9");  // cut before a character
  // Track 100 is an error, although track 42 on a three-track disc merely gives an empty string: a
  // CD can number its tracks up to 99.
  EXPECT_EQ(cdda_GetCDText(handle_, &info, 100, ZUBDAE_CDTEXT_TITLE, buffer, sizeof buffer),
            ZUBDAE_E_ARGUMENT);
  EXPECT_EQ(cdda_GetCDText(handle_, &info, 0, 6, buffer, sizeof buffer), ZUBDAE_E_ARGUMENT);
  // Freeing clears the Id only in the record passed in. The copy still holds the old Id, and the
  // library must recognise that it no longer names anything.
  CDTextInfo copy = info;
  EXPECT_EQ(cdda_FreeCDText(handle_, &info), 0);
  EXPECT_EQ(cdda_FreeCDText(handle_, &copy), ZUBDAE_E_ARGUMENT);  // already freed
  EXPECT_EQ(cdda_GetCDText(handle_, &copy, 0, ZUBDAE_CDTEXT_TITLE, buffer, sizeof buffer),
            ZUBDAE_E_ARGUMENT);
}

}  // namespace
