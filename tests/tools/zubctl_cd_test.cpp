// zubctl's CD commands, run as a user runs them, on synthesized images.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tools/mkdisc/disc_image.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh folder with a three-track image, an audio, a data and an audio track, and
// runs zubctl on it through the shell. The tests compare exit status, output and written files
// with values worked out from the same layout that made the image.
class ZubctlCdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tracks begin at sectors 0, 300 and 420 of the image and end at 631; the numbers expected
    // in the tests follow from these.
    spec_.tracks = {{300, false}, {120, true}, {211, false}};
    cue_ = (dir_ / "disc.cue").string();
    std::string error;
    // A fatal failure in SetUp keeps the test body from running, so no test works on an image that
    // was not written.
    ASSERT_TRUE(discimage::WriteCueBin(cue_, spec_, &error)) << error;
  }

  // The arguments reach the shell as they stand, so callers must pass each path through Quote.
  RunResult Zubctl(const std::string& args) { return RunShell(std::string(ZUBCTL) + " " + args); }

  TempDir dir_{"zubctl_cd_test_"};
  discimage::DiscLayout spec_;
  std::string cue_;
};

TEST_F(ZubctlCdTest, DevicesAndTableOfContents) {
  RunResult devices = Zubctl("--disc " + Quote(cue_) + " devices");
  ASSERT_EQ(devices.status, 0) << devices.err;
  // Only this part of the output is looked for, so the text before the first tab and any lines for
  // other drives do not matter.
  EXPECT_NE(devices.out.find("\tzub virtual drive\t" + cue_ + "\n"), std::string::npos)
      << devices.out;

  RunResult toc = Zubctl("--disc " + Quote(cue_) + " toc");
  ASSERT_EQ(toc.status, 0) << toc.err;
  // The columns are track, kind, start and length in sectors. Starts count from 150, not 0: track
  // 2 is at 150 + 300 = 450, and the lead-out at 150 + 631 = 781.
  EXPECT_EQ(toc.out,
            "1\taudio\t150\t300\n"
            "2\tdata\t450\t120\n"
            "3\taudio\t570\t211\n"
            "leadout\t781\n");
  EXPECT_EQ(toc.err, "");

  // What the disc commands do not take is refused with usage status, by name.
  const std::pair<std::string, std::string> refusals[] = {
      {"toc --device two", "zubctl: --device needs a number, not \"two\""},
      {"discid extra", "zubctl discid: unexpected argument \"extra\""},
      {"devices --device 0", "zubctl devices: unexpected argument \"--device\""},
  };
  // The image is a good one, so the refusal comes from the arguments alone. The whole error stream
  // is compared, which rules out a second line.
  for (const auto& [args, message] : refusals) {
    const RunResult bad = Zubctl("--disc " + Quote(cue_) + " " + args);
    EXPECT_EQ(bad.status, 2) << args;
    EXPECT_EQ(bad.err, message + "\n") << args;
  }
}

TEST_F(ZubctlCdTest, ReadWritesTheTrackAsRawPcm) {
  const std::string out = (dir_ / "track3.raw").string();
  RunResult r = Zubctl("--disc " + Quote(cue_) + " read --track 3 --mode sync --out " + Quote(out));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string got = Slurp(out);
  // Every sector of the last track, up to the lead-out.
  const auto expected = discimage::RenderSectors(spec_, 420, 211);
  // This must stop the test on a mismatch: std::equal below takes no end for the expected bytes
  // and would read past them if the output were longer.
  ASSERT_EQ(got.size(), expected.size());
  // Where char is signed, byte 0x80 reads as -128 and would not equal 128, hence the cast.
  EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin(),
                         [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));

  // Never replaced by a regular file: a FIFO (a device node is refused the same way).
  const std::string fifo = (dir_ / "fifo").string();
  // Opening a FIFO for writing normally waits for a reader, and there is none here, so a command
  // that just opened it would hang the test.
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {"read --track 9 --out " + Quote(out), "no track 9 (the disc has 3)"},
      {"read --track 2 --out " + Quote(out), "track 2 is a data track"},
      {"read --track 1 --out " + Quote((dir_ / "no" / "such.raw").string()), "No such file"},
      {"read --track 1", "needs --track N and --out FILE"},
      {"read --track 1 --out " + Quote(fifo), fifo + ": Not a regular file"},
  };
  // The first two cases name the file written by the good read above, so that the check after the
  // loop can tell whether a failed read touched it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    RunResult bad = Zubctl("--disc " + Quote(cue_) + " " + c.args);
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
  }
  // Failed reads leave the earlier file as it was.
  EXPECT_EQ(Slurp(out).size(), expected.size());
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(ZubctlCdTest, BadImagesGiveOneClearLine) {
  const fs::path bin = dir_ / "disc.bin";
  // The temporary stream is closed at the end of its statement, so the content is in the file
  // before the path is returned.
  auto write = [&](const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return (dir_ / name).string();
  };
  fs::copy_file(bin, dir_ / "cut.bin");
  // The image has 631 sectors of 2352 bytes, 1484112 in all; a third plus 11 is 494715, which ends
  // 795 bytes into sector 210, in the middle of track 1.
  fs::resize_file(dir_ / "cut.bin", fs::file_size(bin) / 3 + 11);
  std::string sheet = Slurp(cue_);
  sheet.replace(sheet.find("disc.bin"), 8, "cut.bin");
  const std::string truncated = write("cut.cue", sheet);
  // The sheet already names cut.bin by now, so that is the name to search for; searching for
  // disc.bin again would find nothing and make replace throw. No gone.bin is ever made.
  sheet.replace(sheet.find("cut.bin"), 7, "gone.bin");
  const std::string missingBin = write("gone.cue", sheet);
  // A fixed pattern, starting 7, 138, 13; as 131 is odd, every 256 bytes in a row hold each byte
  // value once, zero and line breaks included.
  std::string garbage(5000, '\0');
  for (size_t i = 0; i < garbage.size(); ++i)
    garbage[i] = static_cast<char>(i * 131 + 7);
  fs::create_directories(dir_ / "folder.cue");
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {missingBin, "A data file named by the disc image cannot be opened"},
      {truncated, "Disc image data is truncated"},
      {write("garbage.cue", garbage), "Cue sheet is not valid"},
      {(dir_ / "folder.cue").string(), "Disc image is not a regular file"},
      {write("empty.cue", ""), "Disc image is empty"},
      {(dir_ / "absent.cue").string(), "Disc image not found"},
  };
  // Each command has to report a bad image in the same words, with status 1 where refused
  // arguments give 2.
  for (const std::string command : {"toc", "devices", "read --track 1 --out x.raw"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(command + " " + c.path);
      RunResult r = Zubctl("--disc " + Quote(c.path) + " " + command);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      // The message starts with the command's first word: "read --track 1 --out x.raw" gives
      // "read". For "toc" find returns npos, and substr then keeps the whole word.
      EXPECT_EQ(r.err, "zubctl " + command.substr(0, command.find(' ')) + ": " + c.path + ": " +
                           c.message + "\n");
    }
  }
}

}  // namespace
