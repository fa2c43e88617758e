// zubctl spectrum and zubctl level, run as the user runs them, on WAV files made here.
#include <png.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Decoded picture, three bytes per pixel, with rows from the top down and no padding between them.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // Packs a pixel as 0xRRGGBB, so aqua reads as 0x00FFFF. The position is not checked: x and y
  // must lie inside the picture. At width 331, pixel (1, 2) starts at byte (2 · 331 + 1) · 3 =
  // 1989.
  uint32_t At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return (uint32_t{rgb[i]} << 16) | (uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
  }
};

// Reads in libpng's two steps: the header gives the size, then the pixels are decoded into a
// buffer of that size. If the header cannot be read, `picture` keeps its old content; if decoding
// fails, its size has already changed.
bool ReadPng(const fs::path& path, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Set between the two steps: it asks for RGB whatever the file stores, and PNG_IMAGE_SIZE below
  // depends on it.
  image.format = PNG_FORMAT_RGB;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

// A 16-bit stereo WAV of `seconds` of a sine (left) and its half (right).
void WriteSineWav(const fs::path& path, double seconds, double hz, double amplitude) {
  const int rate = 44100;
  const auto frames = static_cast<uint32_t>(seconds * rate);
  std::vector<int16_t> samples(2 * frames);
  for (uint32_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate);
    samples[2 * i] = static_cast<int16_t>(std::lround(v));
    samples[2 * i + 1] = static_cast<int16_t>(std::lround(v / 2));
  }
  const uint32_t dataBytes = frames * 4;
  std::ofstream out(path, std::ios::binary);
  // Both writers copy the bytes as they lie in memory, so the host must be little-endian, as WAV
  // fields are.
  auto le32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto le16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out << "RIFF";
  // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk and 8 of the
  // data header make 36, plus the samples. One second gives 36 + 176400.
  le32(36 + dataBytes);
  out << "WAVEfmt ";
  // The format chunk has 16 bytes in a fixed order: PCM, two channels, frame rate, bytes per
  // second, bytes per frame and bits per sample.
  le32(16);
  le16(1);
  le16(2);
  le32(rate);
  le32(rate * 4);
  le16(4);
  le16(16);
  out << "data";
  le32(dataBytes);
  out.write(reinterpret_cast<const char*>(samples.data()), dataBytes);
}

RunResult RunZubctl(const std::vector<std::string>& args) {
  std::string command = ZUBCTL_PATH;
  for (const auto& a : args)
    command += " " + Quote(a);
  return RunShell(command);
}

class ZubctlDisplays : public ::testing::Test {
 protected:
  void SetUp() override { WriteSineWav(wav, 1.0, 1000.0, 20000.0); }
  // Declared before `wav`, whose initialiser uses it; both are ready when SetUp writes the file.
  TempDir dir{"zub_vis_"};
  fs::path wav = dir / "tone.wav";
};

}  // namespace

TEST_F(ZubctlDisplays, SpectrumPictureHasTheControlSizeAndShowsTheTone) {
  const fs::path png = dir / "bars.png";
  RunResult r =
      RunZubctl({"spectrum", "--wav", wav, "--at", "500", "--kind", "bars", "--out", png});
  ASSERT_EQ(r.status, 0) << r.err;
  Picture p;
  ASSERT_TRUE(ReadPng(png, p));
  // The 329 by 71 drawing area plus one pixel of border on each side.
  EXPECT_EQ(p.width, 331);
  EXPECT_EQ(p.height, 73);
  // The border space is background; a tone at 1 kHz lights a tall bar in the middle third.
  for (int x = 0; x < 331; ++x) {
    EXPECT_EQ(p.At(x, 0), 0u);
    EXPECT_EQ(p.At(x, 72), 0u);
  }
  int tallest = 0, column = -1;
  for (int x = 1; x < 330; ++x) {
    int lit = 0;
    for (int y = 1; y < 72; ++y)
      lit += p.At(x, y) != 0;
    // The strict comparison keeps the leftmost of equally tall columns.
    if (lit > tallest) {
      tallest = lit;
      column = x;
    }
  }
  EXPECT_GT(tallest, 50);
  EXPECT_GT(column, 110);
  EXPECT_LT(column, 220);
  EXPECT_EQ(p.At(column, 71), 0x00FFFFu);  // aqua at the foot

  // The empty display is background only; zoom scales the picture.
  const fs::path none = dir / "none.png";
  // The same tone at the same moment as before, so the kind alone accounts for the empty picture.
  r = RunZubctl(
      {"spectrum", "--wav", wav, "--at", "500", "--kind", "none", "--zoom", "2", "--out", none});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(ReadPng(none, p));
  EXPECT_EQ(p.width, 662);
  for (uint8_t byte : p.rgb)
    ASSERT_EQ(byte, 0);
}

TEST_F(ZubctlDisplays, LevelPictureShowsBothMetersInTheirBevels) {
  const fs::path png = dir / "level.png";
  RunResult r = RunZubctl({"level", "--wav", wav, "--at", "700", "--out", png});
  ASSERT_EQ(r.status, 0) << r.err;
  Picture p;
  ASSERT_TRUE(ReadPng(png, p));
  EXPECT_EQ(p.width, 112);
  EXPECT_EQ(p.height, 13);
  EXPECT_EQ(p.At(0, 0), 0x808080u);    // lowered bevel: shadow top left
  EXPECT_EQ(p.At(111, 5), 0xFFFFFFu);  // light bottom right
  // Left at -4.3 dB lights more spots than right at -10.3 dB.
  auto litColumns = [&](int row) {
    // Counts aqua and white only, between the bevel's outer columns 0 and 111. Row 2 crosses the
    // left meter and row 9 the right one.
    int n = 0;
    for (int x = 1; x < 111; ++x)
      n += p.At(x, row) == 0x00FFFF || p.At(x, row) == 0xFFFFFF;
    return n;
  };
  EXPECT_GT(litColumns(2), litColumns(9));
  EXPECT_GT(litColumns(9), 0);
}

TEST_F(ZubctlDisplays, BadInputGetsAClearErrorAndNoPicture) {
  const fs::path png = dir / "out.png";
  const fs::path text = dir / "not.wav";
  std::ofstream(text) << "hello";
  // Opening a FIFO for reading waits for a writer that never comes.
  const fs::path fifo = dir / "fifo.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = dir / "folder.wav";
  fs::create_directory(folder);
  // Status 2 stands for arguments that are wrong in themselves, such as an unknown kind or a
  // negative time; status 1 for a run that fails on its files or finds no full block. At 999 ms
  // the one-second file has only about 44 frames left.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"spectrum", "--wav", (dir / "missing.wav").string(), "--at", "0", "--out", png},
       1,
       "cannot read"},
      {{"spectrum", "--wav", text, "--at", "0", "--out", png}, 1, "not a WAV file"},
      {{"spectrum", "--wav", fifo, "--at", "0", "--out", png}, 1, "not a regular file"},
      {{"level", "--wav", fifo, "--at", "0", "--out", png}, 1, "not a regular file"},
      {{"level", "--wav", folder, "--at", "0", "--out", png}, 1, "not a regular file"},
      {{"spectrum", "--wav", wav, "--at", "5000", "--out", png}, 1, "has no full block"},
      {{"spectrum", "--wav", wav, "--at", "0", "--kind", "bar", "--out", png}, 2, "unknown --kind"},
      {{"spectrum", "--wav", wav, "--at", "-5", "--out", png}, 2, "--at"},
      {{"level", "--wav", wav, "--at", "soon", "--out", png}, 2, "needs a number"},
      {{"level", "--wav", wav, "--at", "999", "--out", png}, 1, "has no full block"},
      // Moments far past the end: refused before any arithmetic on them.
      {{"spectrum", "--wav", wav, "--at", "100000000000000000", "--out", png},
       1,
       "has no full block"},
      {{"level", "--wav", wav, "--at", "100000000000000000", "--out", png}, 1, "has no full block"},
      {{"level", "--wav", wav, "--at", "9223372036854775807", "--out", png},
       1,
       "has no full block"},
      {{"spectrum", "--wav", wav, "--at", "9223372036854775807", "--out", png},
       1,
       "has no full block"},
      {{"spectrum", "--wav", wav, "--at", "0", "--out", (dir / "no/such/dir.png").string()},
       1,
       "cannot write"},
  };
  // All but the last case name the same output path, so a picture written by one of them fails its
  // own check. The checks do not stop the loop, and each case gets its turn.
  for (const auto& c : cases) {
    RunResult r = RunZubctl(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.message << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(png)) << c.message;
  }
}
