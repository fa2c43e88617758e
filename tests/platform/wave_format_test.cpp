#include <gtest/gtest.h>

#include <cstring>

#include "platform/wave_format.h"
#include "platform/wave_hdr.h"

TEST(WaveFormat, CopiesArePrivateAndSizedByTag) {
  // A PCM record with stray extra bytes is copied as 18 bytes with cbSize 0.
  alignas(8) unsigned char pcm[18 + 22] = {};
  TWaveFormatEx f = MakePCMFormat(16, 2, 44100);
  f.cbSize = 22;
  std::memcpy(pcm, &f, sizeof f);
  auto* pcmRecord = reinterpret_cast<TWaveFormatEx*>(pcm);
  EXPECT_EQ(WaveFormatSize(pcmRecord), 18u);
  WaveFormatPtr copy = CopyWaveFormat(pcmRecord);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), pcmRecord);
  EXPECT_EQ(copy->cbSize, 0);
  EXPECT_EQ(copy->nAvgBytesPerSec, 176400u);

  // A compressed record keeps its extra bytes.
  unsigned char adpcm[20] = {};
  TWaveFormatEx g = f;
  g.wFormatTag = 2;
  g.cbSize = 2;
  std::memcpy(adpcm, &g, sizeof g);
  adpcm[18] = 0xAB;
  adpcm[19] = 0xCD;
  auto* adpcmRecord = reinterpret_cast<TWaveFormatEx*>(adpcm);
  EXPECT_EQ(WaveFormatSize(adpcmRecord), 20u);
  WaveFormatPtr copy2 = CopyWaveFormat(adpcmRecord);
  ASSERT_TRUE(copy2);
  EXPECT_EQ(copy2->cbSize, 2);
  EXPECT_EQ(std::memcmp(copy2.get(), adpcm, 20), 0);

  EXPECT_EQ(WaveFormatSize(nullptr), 0u);
  EXPECT_FALSE(CopyWaveFormat(nullptr));
}

TEST(WaveFormat, ValidPcmFormats) {
  struct Case {
    int tag, bits, channels, rate;
    bool valid;
  } cases[] = {
      {1, 16, 2, 44100, true},   {1, 8, 1, 4000, true},    {1, 16, 1, 100000, true},
      {1, 24, 2, 44100, false},  {1, 16, 3, 44100, false}, {1, 16, 2, 3999, false},
      {1, 16, 2, 100001, false}, {2, 16, 2, 44100, false}, {1, 16, 0, 44100, false},
  };
  for (const Case& c : cases) {
    TWaveFormatEx f = MakePCMFormat(c.bits, c.channels, c.rate);
    f.wFormatTag = static_cast<uint16_t>(c.tag);
    EXPECT_EQ(IsValidPCMFormat(&f), c.valid)
        << c.tag << " " << c.bits << " " << c.channels << " " << c.rate;
  }
  EXPECT_FALSE(IsValidPCMFormat(nullptr));
  TWaveFormatEx f = MakePCMFormat(8, 1, 22050);
  EXPECT_EQ(f.nBlockAlign, 1);
  EXPECT_EQ(f.nAvgBytesPerSec, 22050u);
}

TEST(WaveFormat, Conversions) {
  EXPECT_EQ(MulDivRound(10, 1, 4), 3);
  EXPECT_EQ(MulDivRound(5, 1, 4), 1);
  EXPECT_EQ(MulDivRound(6, 1, 4), 2);  // a half rounds up
  EXPECT_EQ(MulDivRound(2000000000, 3, 4), 1500000000) << "the product needs 64 bits";

  const TWaveFormatEx cd = MakePCMFormat(16, 2, 44100);
  EXPECT_EQ(MsToBytes(cd, 1), 176);
  EXPECT_EQ(BytesToMs(cd, 176400), 1000);
  EXPECT_EQ(SamplesToBytes(cd, 3), 12);
  EXPECT_EQ(BytesToSamples(cd, 176400), 44100);
  EXPECT_EQ(SamplesToMs(cd, 44100), 1000);
  EXPECT_EQ(SamplesToMs(cd, 22), 0);  // 0.4988 ms
  EXPECT_EQ(SamplesToMs(cd, 23), 1);  // 0.5215 ms

  // Rounding up to whole frames: 1 ms of 8 kHz 16-bit mono is 16 bytes; of 11025 Hz stereo
  // 16-bit it is 44.1 → 44 bytes, already whole frames; 3 ms at 11025 Hz 8-bit stereo is
  // 66.15 → 66 bytes, whole.
  EXPECT_EQ(MsToBytes(MakePCMFormat(16, 1, 8000), 1), 16);
  EXPECT_EQ(MsToBytes(MakePCMFormat(16, 2, 11025), 1), 44);
  EXPECT_EQ(MsToBytes(MakePCMFormat(16, 2, 11025), 3), 132);
  EXPECT_EQ(MsToBytes(MakePCMFormat(16, 2, 4000), 1), 16);
  // 1 ms at 11025 Hz 16-bit mono is 22.05 → 22 bytes: whole frames of 2.
  EXPECT_EQ(MsToBytes(MakePCMFormat(16, 1, 11025), 1), 22);
  // 1 ms at 22050 Hz 16-bit stereo is 88.2 → 88, and 2 ms 176.4 → 176; 5 ms at 11025 Hz
  // 16-bit stereo is 220.5 → 221 → rounded up to 224.
  EXPECT_EQ(MsToBytes(MakePCMFormat(16, 2, 11025), 5), 224);
}

TEST(WaveHdr, HeaderAndDataAreOneBlock) {
  WaveHdrPtr hdr = AllocWaveHdr(8192);
  ASSERT_TRUE(hdr);
  EXPECT_EQ(hdr->dwBufferLength, 8192u);
  EXPECT_EQ(WaveHdrCapacity(hdr.get()), 8192u);
  EXPECT_EQ(hdr->dwBytesRecorded, 0u);
  EXPECT_GT(hdr->lpData, reinterpret_cast<char*>(hdr.get()));
  EXPECT_LT(hdr->lpData, reinterpret_cast<char*>(hdr.get()) + 128);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(hdr->lpData) % 16, 0u);
  std::memset(hdr->lpData, 0x5A, 8192);  // the whole area is writable (ASan checks)
}
