// zubctl cdtext on images whose cue sheets carry TITLE and PERFORMER lines.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tools/mkdisc/disc_image.h"

namespace {

// Texts written into a cue sheet must come back from zubctl as tab-separated rows in UTF-8, and a
// disc without texts must be reported as such.
TEST(ZubctlCdText, PrintsTheDiscAndTrackTexts) {
  TempDir dir{"zubctl_cdtext_test_"};
  discimage::DiscLayout layout;
  layout.text = {"Caf\xE9", "The Band"};  // ISO-8859-1
  layout.tracks = {{150, false}, {100, false}, {120, false}};
  layout.trackTexts = {{"First", ""}, {}, {"Third", "Guest"}};
  const std::string cue = (dir / "text.cue").string();
  std::string error;
  ASSERT_TRUE(discimage::WriteCueBin(cue, layout, &error)) << error;
  RunResult r = RunShell(std::string(ZUBCTL) + " --disc " + Quote(cue) + " cdtext");
  ASSERT_EQ(r.status, 0) << r.err;
  // The layout gives title then performer, the output performer then title. Byte E9 comes out as
  // C3 A9, its UTF-8 form. Empty texts keep their tabs, so track 2 still has a row.
  EXPECT_EQ(r.out,
            "disc\tThe Band\tCaf\xC3\xA9\n"
            "1\t\tFirst\n"
            "2\t\t\n"
            "3\tGuest\tThird\n");

  // The layout is used again, so both the disc's and the tracks' texts must go, or the new sheet
  // would still carry some.
  layout.text = {};
  layout.trackTexts.clear();
  layout.tracks = {{150, false}};
  const std::string plain = (dir / "plain.cue").string();
  ASSERT_TRUE(discimage::WriteCueBin(plain, layout, &error)) << error;
  r = RunShell(std::string(ZUBCTL) + " --disc " + Quote(plain) + " cdtext");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zubctl cdtext: the disc carries no CD-Text\n");
}

// The disc's texts reach the terminal without control codes: an escape sequence would retitle
// the terminal or clear it.
TEST(ZubctlCdText, ControlCodesInTheDiscTextsAreNotPrinted) {
  TempDir dir{"zubctl_cdtext_test_"};
  discimage::DiscLayout layout;
  // DEL (0x7f) lies above the printable ASCII characters, so a filter that only looked below 0x20
  // would let it through.
  layout.text = {"Esc\x1b]0;owned\x07 Title", "The Band\x7f"};
  layout.tracks = {{150, false}};
  layout.trackTexts = {{"One\x1b[2J", ""}};
  const std::string cue = (dir / "escape.cue").string();
  std::string error;
  ASSERT_TRUE(discimage::WriteCueBin(cue, layout, &error)) << error;
  const RunResult r = RunShell(std::string(ZUBCTL) + " --disc " + Quote(cue) + " cdtext");
  ASSERT_EQ(r.status, 0) << r.err;
  // Each control code becomes one space and the rest of its sequence stays as plain text. BEL was
  // followed by a space already, hence the two before "Title".
  EXPECT_EQ(r.out,
            "disc\tThe Band \tEsc ]0;owned  Title\n"
            "1\t\tOne [2J\n");
}

}  // namespace
