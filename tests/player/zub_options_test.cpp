// The command line of zub, and loading its --disc image.
#include "player/zub_options.h"

#include <gtest/gtest.h>

#include "player/cdda_library.h"
#include "tests/support/temp_dir.h"
#include "tools/mkdisc/disc_image.h"

namespace {

TEST(ZubOptions, ParsesTheOptionsAndRefusesAnythingElse) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // nullptr: accepted
    bool reset, play, version, help;
    const char* disc;
  } cases[] = {
      {{}, nullptr, false, false, false, false, ""},
      {{"-resetwinpos", "--disc", "a.cue", "--play"}, nullptr, true, true, false, false, "a.cue"},
      // Only the exact first argument resets the positions; elsewhere it does nothing.
      {{"--play", "-resetwinpos"}, nullptr, false, true, false, false, ""},
      {{"-RESETWINPOS"}, nullptr, false, false, false, false, ""},
      {{"--version"}, nullptr, false, false, true, false, ""},
      {{"--help"}, nullptr, false, false, false, true, ""},
      {{"--disc"}, "zub: --disc needs an image file", false, false, false, false, ""},
      {{"--disc", ""}, "zub: --disc needs an image file", false, false, false, false, ""},
      {{"--plya"},
       "zub: unknown argument \"--plya\" (zub --help lists the options)",
       false,
       false,
       false,
       false,
       ""},
      {{"disc.cue"},
       "zub: unknown argument \"disc.cue\" (zub --help lists the options)",
       false,
       false,
       false,
       false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    ZubOptions o;
    std::string error;
    const bool ok = ParseZubOptions(c.args, o, error);
    EXPECT_EQ(ok, c.error == nullptr);
    if (!ok) {
      EXPECT_EQ(error, c.error);
      continue;
    }
    EXPECT_EQ(o.resetWindowPos, c.reset);
    EXPECT_EQ(o.play, c.play);
    EXPECT_EQ(o.version, c.version);
    EXPECT_EQ(o.help, c.help);
    EXPECT_EQ(o.disc, c.disc);
  }
}

TEST(ZubOptions, LoadDiscImageNamesTheBadImage) {
  const TempDir dir("zub_options_test_");
  std::string error;
  const std::string missing = (dir / "missing.cue").string();
  EXPECT_FALSE(LoadDiscImage(missing, error));
  EXPECT_EQ(error.rfind("zub: " + missing + ": ", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);

  discimage::DiscLayout layout;
  layout.tracks = {{75, false}, {75, false}};
  const std::string cue = (dir / "disc.cue").string();
  ASSERT_TRUE(discimage::WriteCueBin(cue, layout, &error)) << error;
  EXPECT_TRUE(LoadDiscImage(cue, error)) << error;
  LoadCddaLibrary()->LoadImage(nullptr);
}

}  // namespace
