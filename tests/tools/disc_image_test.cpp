// The disc-image maker: its position code and its files.
#include "tools/mkdisc/disc_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "tests/support/temp_dir.h"

namespace {

// A short run of samples cut from anywhere on the disc must tell where it came from:
// FindDiscPosition has to answer with the index of the run's first stereo sample, counted from the
// start of the rendered sectors.
TEST(DiscImage, PositionCodeFindsEverySampleOffset) {
  discimage::DiscLayout layout;
  layout.tracks = {{40, false}, {30, false}};
  const auto bytes = discimage::RenderSectors(layout, 0, 70);
  const auto* pcm = reinterpret_cast<const int16_t*>(bytes.data());
  // A stereo sample is two 16-bit values, four bytes, so 70 sectors of 2352 bytes hold 41160 of
  // them.
  const size_t samples = bytes.size() / 4;
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    // At most 41143; with a length of 7 to 15 the run ends by 41158, inside the buffer. The fixed
    // seed repeats the same cuts every time.
    const size_t at = rng() % (samples - 16);
    const size_t length = 7 + rng() % 9;
    ASSERT_EQ(discimage::FindDiscPosition(pcm + 2 * at, length), static_cast<int64_t>(at));
  }
  // Too short, or altered (a gain of one half), carries no position.
  EXPECT_EQ(discimage::FindDiscPosition(pcm, 3), -1);
  // These 64 values are 32 stereo samples, longer than the runs found above, so length cannot be
  // what makes the search fail.
  std::vector<int16_t> halved(pcm + 2000, pcm + 2064);
  for (auto& s : halved)
    s = static_cast<int16_t>(s / 2);
  EXPECT_EQ(discimage::FindDiscPosition(halved.data(), 32), -1);
}

TEST(DiscImage, FilesHoldTheRenderedSectors) {
  const TempDir dir("disc_image_test_");
  discimage::DiscLayout layout;
  layout.tracks = {{75, false}, {10, true}, {33, false}};
  std::string error;
  ASSERT_TRUE(discimage::WriteCueBin((dir / "x.cue").string(), layout, &error)) << error;
  std::ifstream bin(dir / "x.bin", std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(bin)),
                            std::istreambuf_iterator<char>());
  EXPECT_TRUE(data == discimage::RenderSectors(layout, 0, 118));
  const std::string sheet = Slurp(dir / "x.cue");
  // Times are minutes:seconds:frames at 75 frames a second: track 3 begins at sector 75 + 10 = 85,
  // which is 00:01:10.
  EXPECT_EQ(sheet,
            "FILE \"x.bin\" BINARY\n"
            "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
            "  TRACK 02 MODE1/2352\n    INDEX 01 00:01:00\n"
            "  TRACK 03 AUDIO\n    INDEX 01 00:01:10\n");
  // Pregaps: INDEX 00 where the track's sectors begin, INDEX 01 after its pregap.
  layout.tracks = {{150 + 75, false, 150}, {1, false}, {20 + 30, false, 20}};
  ASSERT_TRUE(discimage::WriteCueBin((dir / "p.cue").string(), layout, &error)) << error;
  EXPECT_EQ(Slurp(dir / "p.cue"),
            "FILE \"p.bin\" BINARY\n"
            "  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n"
            "  TRACK 02 AUDIO\n    INDEX 01 00:03:00\n"
            "  TRACK 03 AUDIO\n    INDEX 00 00:03:01\n    INDEX 01 00:03:21\n");
  // A track's sector count includes its pregap: track 3 begins at 225 + 1 = 226, and its INDEX 01
  // is 20 sectors later.
  EXPECT_EQ(discimage::TrackIndex1(layout), (std::vector<int32_t>{150, 225, 246}));
  layout.tracks = {{20, false, 20}};
  // The pregap takes all 20 sectors and leaves none for INDEX 01, so the layout is refused.
  EXPECT_FALSE(discimage::WriteCueBin((dir / "z.cue").string(), layout, &error));
  discimage::DiscLayout empty;
  EXPECT_FALSE(discimage::WriteCueBin((dir / "y.cue").string(), empty, &error));
  EXPECT_FALSE(std::filesystem::exists(dir / "y.cue"));
}

}  // namespace
