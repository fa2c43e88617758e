// The texts of the main window's displays: time formats and the LED display rule.
#include "player/player_texts.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

TEST(PlayerTexts, TimeFormats) {
  struct Case {
    int32_t frames;
    const char* cd;
    const char* cdWithFrames;
    const char* track;
  } cases[] = {
      {0, "0:00:00", "0:00:00.00", "00:00"},
      {272 * 75 + 3, "0:04:32", "0:04:32.03", "04:32"},
      {270000 + 61 * 75 + 74, "1:01:01", "1:01:01.74", "01:01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    EXPECT_EQ(FormatCDTime(c.frames, false), c.cd);
    EXPECT_EQ(FormatCDTime(c.frames, true), c.cdWithFrames);
    EXPECT_EQ(FormatTrackTime(c.frames), c.track);
  }
  EXPECT_EQ(ZeroPad(7, 2), "07");
  EXPECT_EQ(ZeroPad(123, 2), "123");
  EXPECT_EQ(FormatPlayTime(0), "00:00");
  EXPECT_EQ(FormatPlayTime(65999), "01:05");
  EXPECT_EQ(FormatPlayTime(61 * 60000 + 2000), "01:02");  // minutes taken mod 60
}

TEST(PlayerTexts, DiscTimeSumsMinutesAndSecondsApart) {
  const auto frames = [](int32_t m, int32_t s) { return (m * 60 + s) * 75 + 74; };
  struct Case {
    std::vector<int32_t> tracks;
    const char* expected;
  } cases[] = {
      {{}, "0:00"},
      {{frames(2, 34), frames(2, 35)}, "5:09"},
      // 12 tracks: 45 minutes and 125 seconds.
      {{frames(3, 50), frames(4, 5), frames(3, 40), frames(3, 0), frames(4, 0), frames(4, 0),
        frames(4, 0), frames(4, 0), frames(4, 0), frames(4, 0), frames(4, 10), frames(4, 20)},
       "47:05"},
      // Whole seconds of each track are taken within the hour.
      {{frames(61, 1)}, "1:01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(FormatDiscTime(c.tracks), c.expected);
  }
}

TEST(PlayerTexts, LongTitlesScrollInFromTheRight) {
  const std::string t27(27, 'a');
  const std::string t28(28, 'b');
  EXPECT_EQ(DisplayTextFor(t27, kDisplayChars), (TDisplayText{std::string(27, 'A'), false, 0}));
  EXPECT_EQ(DisplayTextFor(t28, kDisplayChars),
            (TDisplayText{std::string(27, ' ') + std::string(28, 'B'), true, 0}));
  // Characters, not bytes, count: 27 two-byte letters do not scroll.
  std::string accented;
  for (int i = 0; i < 27; ++i)
    accented += "\xC3\xA9";  // é
  EXPECT_FALSE(DisplayTextFor(accented, kDisplayChars).AutoScroll);
}

TEST(PlayerTexts, UpperCasingFollowsTheLocaleAndReadsStrayBytesAsLatin1) {
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr) << "no C.UTF-8 locale";
  int32_t chars = 0;
  EXPECT_EQ(UpperCaseText("caf\xC3\xA9 \xC3\x9F", &chars), "CAF\xC3\x89 \xC3\x9F");
  EXPECT_EQ(chars, 6);
  // A byte that is not UTF-8 is read as Latin-1: one character, in UTF-8 after.
  EXPECT_EQ(UpperCaseText("a\xE9z", &chars), "A\xC3\x89Z");
  EXPECT_EQ(chars, 3);
  std::setlocale(LC_CTYPE, previous.c_str());
}

}  // namespace
