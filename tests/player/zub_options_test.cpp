// The command line of zub, and loading its --disc image.
#include "player/zub_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "player/cdda_library.h"
#include "tests/support/temp_dir.h"
#include "tools/mkdisc/disc_image.h"

namespace {

// Table-driven: each row is parsed into a fresh ZubOptions, and an accepted row has its four flags
// and its disc compared.
TEST(ZubOptions, ParsesTheOptionsAndRefusesAnythingElse) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // nullptr: accepted
    // The rows fill these by position, so a flag added or moved here silently shifts the meaning
    // of each row below.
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
      // What a desktop hands over: the first of its files counts.
      {{"disc.cue", "other.cue"}, nullptr, false, false, false, false, "disc.cue"},
      {{"--play", "cdda://sr0/"}, nullptr, false, true, false, false, "cdda://sr0/"},
      {{"--play", "--pause"},
       "zub: --play and --pause exclude each other",
       false,
       false,
       false,
       false,
       ""},
      {{"--next", "--stop"},
       "zub: --stop and --next exclude each other",
       false,
       false,
       false,
       false,
       ""},
  };
  for (const Case& c : cases) {
    // front() on an empty vector is undefined, so the row without arguments gets its own label.
    // The label shows only the first argument: a failure under "--play" can belong to any of three
    // rows.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    ZubOptions o;
    std::string error;
    const bool ok = ParseZubOptions(c.args, o, error);
    EXPECT_EQ(ok, c.error == nullptr);
    if (!ok) {
      // The whole text is compared, so its word order counts: --next --stop is reported as "--stop
      // and --next".
      EXPECT_EQ(error, c.error);
      // A refused row ends here; its flags and empty disc are only fillers and are not checked.
      continue;
    }
    EXPECT_EQ(o.resetWindowPos, c.reset);
    EXPECT_EQ(o.play, c.play);
    EXPECT_EQ(o.version, c.version);
    EXPECT_EQ(o.help, c.help);
    EXPECT_EQ(o.disc, c.disc);
  }
}

// Round trip: "--pause" must parse to a command whose ZubCommandName is "pause" again, without the
// dashes.
TEST(ZubOptions, CommandsForTheRunningPlayer) {
  for (const char* name : {"pause", "play-pause", "stop", "next", "previous", "eject", "show"}) {
    ZubOptions o;
    std::string error;
    ASSERT_TRUE(ParseZubOptions({std::string("--") + name}, o, error)) << error;
    EXPECT_NE(o.command, ZubCommand::None) << name;
    EXPECT_EQ(ZubCommandName(o.command), name);
  }
  ZubOptions o;
  std::string error;
  ASSERT_TRUE(ParseZubOptions({"--play", "--disc", "a.cue"}, o, error));
  EXPECT_EQ(o.command, ZubCommand::None);  // --play may start a player
  EXPECT_TRUE(o.play);
  EXPECT_TRUE(o.discOption);
}

// Whatever a desktop hands over becomes an absolute image path or a device node; anything else
// gets a message that says what zub takes.
TEST(ZubOptions, ResolvesWhatTheDesktopHandsOver) {
  const TempDir dir("zub_resolve_test_");
  // The space and the upper-case extension are deliberate: the same file is also reached as
  // my%20disc.CUE, which needs decoding, and .CUE has to count as .cue.
  const std::filesystem::path cue = dir / "my disc.CUE";
  const std::filesystem::path toc = dir / "b.toc";
  const std::filesystem::path wav = dir / "song.wav";
  // The files must exist, since a missing one is refused, but one byte will do: resolving does not
  // require a valid image.
  for (const auto& f : {cue, toc, wav})
    std::ofstream(f) << "x";
  // Serves two rows: a step in the path sub/../b.toc, which must come out as plain b.toc, and a
  // directory that is no disc's mount point.
  std::filesystem::create_directories(dir / "sub");
  struct Case {
    std::string given;
    bool anyImage;
    // Points into cue, toc and wav above, which therefore have to outlive the table.
    const char* path;  // nullptr: refused
    bool device;
    const char* says;  // part of the message when refused
  } cases[] = {
      {cue.string(), false, cue.c_str(), false, ""},
      {"file://" + (dir / "my%20disc.CUE").string(), false, cue.c_str(), false, ""},
      {"file://localhost" + toc.string(), false, toc.c_str(), false, ""},
      {(dir / "sub" / ".." / "b.toc").string(), false, toc.c_str(), false, ""},
      {"cdda://null/", false, "/dev/null", true, ""},
      {"/dev/null", false, "/dev/null", true, ""},
      {wav.string(), false, nullptr, false, "disc images (.cue, .toc, .nrg) and audio CDs"},
      {wav.string(), true, wav.c_str(), false, ""},  // --disc takes any name
      {(dir / "missing.cue").string(), false, nullptr, false, "No such file or directory"},
      {(dir / "sub").string(), false, nullptr, false, "is not the mount point of a disc"},
      {"http://example.org/a.cue", false, nullptr, false, "cannot open http://example.org/a.cue"},
      {"cdda://..%2F..%2Fetc/", false, nullptr, false, "is not a usable address"},
      {"file:///a%zz.cue", false, nullptr, false, "is not a usable address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    TDiscSource disc;
    std::string error;
    const bool ok = ResolveDisc(c.given, c.anyImage, disc, error);
    // ASSERT rather than EXPECT: if a row meant to be refused were accepted, going on would
    // compare disc.Path with a null pointer.
    ASSERT_EQ(ok, c.path != nullptr) << error;
    if (ok) {
      EXPECT_EQ(disc.Path, c.path);
      EXPECT_EQ(disc.Device, c.device);
    } else {
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
      // rfind with position 0 can match only at the start, so this checks the prefix.
      EXPECT_EQ(error.rfind("zub: ", 0), 0u) << error;
    }
  }
}

TEST(ZubOptions, LoadDiscImageNamesTheBadImage) {
  const TempDir dir("zub_options_test_");
  std::string error;
  const std::string missing = (dir / "missing.cue").string();
  EXPECT_FALSE(LoadDiscImage(missing, error));
  // The prefix names the image in full; the reason after it is left open, except that the message
  // must stay on one line.
  EXPECT_EQ(error.rfind("zub: " + missing + ": ", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);

  discimage::DiscLayout layout;
  layout.tracks = {{75, false}, {75, false}};
  const std::string cue = (dir / "disc.cue").string();
  ASSERT_TRUE(discimage::WriteCueBin(cue, layout, &error)) << error;
  EXPECT_TRUE(LoadDiscImage(cue, error)) << error;
  // The loaded image is library state that would outlast this test, while dir and the files in it
  // go at the end of the scope.
  LoadCddaLibrary()->LoadImage(nullptr);
}

}  // namespace
