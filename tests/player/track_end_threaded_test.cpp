// The natural end of a track in the player's real-time chain, every stage on: wherever the track's
// last bytes fall in the ring buffer's last record, and however long the delay's tail, the track
// ends (OnStop) and the next one starts, as the player plays a disc track after track.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/dispatcher.h"
#include "player/playback_chain.h"
#include "tests/audio/test_support.h"

namespace {

constexpr uint64_t kRecord = 8192;  // the wave output's buffer, imposed on the ring's records

uint64_t WholeRecords(uint64_t bytes) {
  return (bytes + kRecord - 1) / kRecord * kRecord;
}

TEST(PlaybackChainTrackEnd, EveryTrackEndsWhereverItsEndFallsAndTheNextBegins) {
  mainloop::BindMainThread();
  const TWaveFormatEx format = MakePCMFormat(16, 2, 44100);
  struct Case {
    const char* name;
    int32_t delayMs;  // 0: the start settings (the delay at its 1 ms minimum)
  };
  for (const Case& c : {Case{"start settings", 0}, Case{"250 ms delay", 250}}) {
    SCOPED_TRACE(c.name);
    // A device that plays at once keeps the test fast; the ring buffer still answers from its
    // queue (real-time pace), and the prefill takes each short track whole.
    auto driver = std::make_shared<ScriptedDriver>();
    driver->SetPlaysAtOnce(true);
    SynthSource disc(0);
    disc.SetAttenuationBits(2);  // no stage clips
    PlaybackChain chain(&disc, driver, 0, false, PlaybackChain::Pace::RealTime);
    if (c.delayMs > 0) {
      chain.Delay().SetDelayLeft(c.delayMs);
      chain.Delay().SetDelayRight(c.delayMs);
    }
    const uint64_t tail = static_cast<uint64_t>(MsToBytes(format, std::max(c.delayMs, 1)));
    std::atomic<uint64_t> played{0};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    chain.Out().SetOnBufferReady(
        [&](TMMDSPComponent*, PWaveHdr h) { played += h->dwBufferLength; });
    chain.Out().SetOnStart([&](TComponent*) { ++starts; });
    chain.Out().SetOnStop([&](TComponent*) { ++stops; });
    // Each track is one record and then some: its end falls on every 16th byte of the last record
    // (every place a track of whole CD sectors can end).
    int track = 0;
    for (uint64_t end = 16; end <= kRecord; end += 16) {
      const uint64_t bytes = kRecord + end;
      disc.SetTotalBytes(disc.Delivered() + bytes);
      played = 0;
      ++track;
      chain.Out().Start();
      ASSERT_EQ(starts.load(), track);
      ASSERT_TRUE(PumpUntil([&] { return stops.load() == track; }, 10000))
          << "the track ending at byte " << end << " of its last record never ends";
      // The delay carries its tail out behind the track, in whole buffers.
      ASSERT_EQ(played.load(), WholeRecords(bytes + tail)) << "track ending at byte " << end;
      // The device stays open between tracks (the player closes it too, which only costs time).
    }
    chain.Out().Close();
  }
}

}  // namespace
