// Every effect stage refuses a format it cannot process, keeps the one it had, and accepts none.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "dsp/delay.h"
#include "dsp/phase_shift.h"
#include "dsp/pitch.h"
#include "dsp/volume.h"

namespace {

template <typename Stage, typename Error>
void ExpectRejectsInvalidFormats(const char* name) {
  // Each entry breaks one rule: sample size, channel count or rate. The last is ordinary PCM until
  // its tag is changed below.
  TWaveFormatEx bad[] = {MakePCMFormat(24, 2, 44100), MakePCMFormat(16, 3, 44100),
                         MakePCMFormat(16, 2, 3999),  MakePCMFormat(8, 1, 100001),
                         MakePCMFormat(16, 0, 44100), MakePCMFormat(16, 2, 44100)};
  bad[5].wFormatTag = 3;  // IEEE float
  Stage stage;
  // The rate is one above the rejected 3999 and differs from each bad one, so finding 4000 later
  // proves that the old format was kept.
  const TWaveFormatEx good = MakePCMFormat(8, 1, 4000);
  stage.SetWaveFormat(&good);
  for (const TWaveFormatEx& f : bad) {
    // Only the stage's own error type is caught; another exception fails the test.
    try {
      stage.SetWaveFormat(&f);
      ADD_FAILURE() << name << " accepted " << f.wBitsPerSample << "/" << f.nChannels << "/"
                    << f.nSamplesPerSec << " tag " << f.wFormatTag;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "Invalid WaveFormat") << name;
    }
    // A failed ASSERT leaves just this helper, so the remaining stages are still checked.
    ASSERT_NE(stage.WaveFormat(), nullptr) << name;
    EXPECT_EQ(stage.WaveFormat()->nSamplesPerSec, 4000u) << name;
  }
  // Null is no error: it clears the format, and opening the chain then leaves the stage unprepared
  // without throwing.
  stage.SetWaveFormat(nullptr);
  EXPECT_EQ(stage.WaveFormat(), nullptr) << name;
  stage.ChainOpen();
  EXPECT_FALSE(stage.Prepared()) << name << " prepared without a format";
  stage.ChainClose();
}

TEST(EffectStages, RejectInvalidWaveFormat) {
  ExpectRejectsInvalidFormats<TMMVolume, EMMVolumeError>("volume");
  ExpectRejectsInvalidFormats<TMMPitch, EMMPitchError>("pitch");
  ExpectRejectsInvalidFormats<TMMDelay, EMMDelayError>("delay");
  ExpectRejectsInvalidFormats<TMMPhaseShift, EMMPhaseShiftError>("phase shift");
}

}  // namespace
