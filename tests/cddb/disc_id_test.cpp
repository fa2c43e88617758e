#include "cddb/disc_id.h"

#include <gtest/gtest.h>

namespace {

// Tracks at the given starts, each lasting up to the next; the last lasts `lastLength`.
CddbToc MakeToc(const std::vector<int32_t>& starts, int32_t lastLength) {
  CddbToc toc;
  for (size_t i = 0; i < starts.size(); ++i) {
    const int32_t length = i + 1 < starts.size() ? starts[i + 1] - starts[i] : lastLength;
    toc.push_back({starts[i], length});
  }
  return toc;
}

TEST(DiscId, WorkedExample) {
  const CddbToc toc = MakeToc({150, 18000}, 13500);
  EXPECT_EQ(ComputeDiscId(toc), 0x0801a202u);
  EXPECT_EQ(DiscIdText(ComputeDiscId(toc)), "801a202");
  int n = 0;
  const std::string query = DiscQueryString(toc, n);
  EXPECT_EQ(query, "801a202 2 150 18000 420");
  EXPECT_EQ(n, 2);
  EXPECT_EQ(DiscIdFromQueryString(query), "801a202");
}

TEST(DiscId, FromTheLibrarysTable) {
  CDTOC toc{};
  toc.Count = 2;
  toc.Entries[0].Start = {0, 2, 0, 0};    // 150
  toc.Entries[0].Length = {3, 58, 0, 0};  // 17850
  toc.Entries[1].Start = {4, 0, 0, 0};    // 18000
  toc.Entries[1].Length = {3, 0, 0, 0};   // 13500
  int n = 0;
  EXPECT_EQ(DiscQueryString(CddbTocFromCDTOC(toc), n), "801a202 2 150 18000 420");
  toc.Count = -1;
  EXPECT_TRUE(CddbTocFromCDTOC(toc).empty());
}

TEST(DiscId, DigitSum) {
  const struct {
    int64_t x;
    int sum;
  } cases[] = {{0, 0}, {-5, 0}, {7, 7}, {240, 6}, {4711, 13}, {99999, 45}};
  for (const auto& c : cases)
    EXPECT_EQ(DigitSum(c.x), c.sum) << c.x;
}

// The digit-sum total lands in the top byte modulo 255, as the servers compute it: 255 becomes 0,
// 300 becomes 45, and a remainder below 16 leaves fewer than eight hexadecimal digits. The
// identifier of earlier versions (modulo 256) stays available for their cache files.
TEST(DiscId, DigitSumTotalModulo255) {
  // Tracks at rising start seconds whose digit sums add up to `total`.
  const auto tocWithTotal = [](int total) {
    CddbToc toc;
    int32_t seconds = 2;  // digit sum 2
    int remaining = total - 2;
    toc.push_back({seconds * 75, 0});
    while (remaining > 0) {
      const int take = remaining >= 9 ? 9 : remaining;
      // The next start second with digit sum `take` above the previous one.
      int32_t s = seconds + 1;
      while (DigitSum(s) != take)
        ++s;
      seconds = s;
      toc.push_back({seconds * 75, 0});
      remaining -= take;
    }
    for (size_t i = 0; i + 1 < toc.size(); ++i) {
      toc[i].lengthFrames = toc[i + 1].startFrames - toc[i].startFrames;
    }
    toc.back().lengthFrames = 750;
    return toc;
  };
  const struct {
    int total;
    uint32_t topByte;
    uint32_t legacyTopByte;
  } cases[] = {{254, 254, 254}, {255, 0, 0xff}, {300, 45, 44}, {256 + 9, 10, 9}};
  for (const auto& c : cases) {
    const CddbToc toc = tocWithTotal(c.total);
    int64_t sum = 0;
    for (const CddbTrack& t : toc)
      sum += DigitSum(t.startFrames / 75);
    ASSERT_EQ(sum, c.total);
    const uint32_t id = ComputeDiscId(toc);
    EXPECT_EQ(id >> 24, c.topByte) << c.total;
    EXPECT_EQ(id & 0xff, toc.size());
    EXPECT_EQ(LegacyDiscId(toc), (id & 0xffffff) | (c.legacyTopByte << 24)) << c.total;
    const std::string text = DiscIdText(id);
    if (c.topByte != 0) {
      EXPECT_EQ(text.size(), c.topByte < 16 ? 7u : 8u) << text;
    }
    EXPECT_NE(text.front(), '0');
  }
}

// Twenty tracks of 99 seconds: a digit-sum total of 256, where the servers' identifier and the
// one of earlier versions part.
TEST(DiscId, TwentyTracksOf99Seconds) {
  std::vector<int32_t> starts;
  for (int32_t i = 0; i < 20; ++i)
    starts.push_back(150 + i * 99 * 75);
  const CddbToc toc = MakeToc(starts, 99 * 75);
  EXPECT_EQ(DiscIdText(ComputeDiscId(toc)), "4907bc14");
  EXPECT_EQ(DiscIdText(LegacyDiscId(toc)), "4807bc14");
}

// The query's last number drops the "+ 1" and divides start and length separately, so it can be
// one above or below the identifier's time plus the first start's seconds.
TEST(DiscId, QueryLastNumberRoundsPartsSeparately) {
  const struct {
    int32_t lastStart;
    int32_t lastLength;
    int last;       // the query's last number
    uint32_t time;  // the identifier's seconds
  } cases[] = {
      // 74 + 74 frames: separately 0 + 0 whole seconds, together (148 + 150 + 1) / 75 = 3 - 2.
      {150 + 74, 74, 2 + 0, 1},
      // 18000 + 13499 + 1 reaches a whole second that 13499 / 75 alone does not.
      {18000, 13499, 240 + 179, 418},
  };
  for (const auto& c : cases) {
    const CddbToc toc = {{150, c.lastStart - 150}, {c.lastStart, c.lastLength}};
    int n = 0;
    const std::string query = DiscQueryString(toc, n);
    EXPECT_EQ(query.substr(query.rfind(' ') + 1), std::to_string(c.last)) << query;
    EXPECT_EQ((ComputeDiscId(toc) >> 8) & 0xffff, c.time) << query;
  }
}

TEST(DiscId, NoTracksHasNoIdentifier) {
  int n = -1;
  EXPECT_EQ(ComputeDiscId({}), 0u);
  EXPECT_EQ(DiscIdText(0), "");
  EXPECT_EQ(DiscQueryString({}, n), "");
  EXPECT_EQ(n, 0);
}

TEST(DiscId, PackedMSF) {
  // byte 0 minutes, byte 1 seconds, byte 2 frames
  EXPECT_EQ(PackedMSFToFrames(0x00020000u), 2);
  EXPECT_EQ(PackedMSFToFrames(0x00000200u), 150);
  EXPECT_EQ(PackedMSFToFrames(0x0004'0203u), 3 * 4500 + 2 * 75 + 4);
}

}  // namespace
