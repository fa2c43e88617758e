// The ring buffer between a synthesised source and a test that pulls like the wave output.
#include "audio/ring_buffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/app_error.h"
#include "platform/dispatcher.h"
#include "tests/audio/test_support.h"

namespace {

constexpr int32_t kRecord = 8192;

class RingBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mainloop::BindMainThread();
    rb.SetQueueMode(qmRead);
    rb.SetNumBuffers(50);
    rb.SetBufferSize(kRecord);
    rb.SetInput(&source);
    rb.SetOnFillQueue([this](TComponent*) { ++fillCycles; });
    rb.SetOnEmpty([this](TComponent*) { ++empties; });
  }
  void TearDown() override { rb.ChainClose(); }

  void OpenAndStart() {
    rb.ChainOpen();
    rb.ChainStart();
  }

  // One pull of `bytes`, as the wave output makes it; answers the bytes delivered.
  uint32_t Pull(uint32_t bytes, bool* more = nullptr) {
    hdr->dwBufferLength = bytes;
    hdr->dwBytesRecorded = 0;
    bool m = false;
    rb.BufferLoad(hdr.get(), m);
    if (more) *more = m;
    return hdr->dwBytesRecorded;
  }

  // The pulled bytes are the stream's bytes at `offset`.
  ::testing::AssertionResult Holds(uint64_t offset, uint32_t bytes) {
    std::vector<char> want(bytes);
    Synthesize(want.data(), offset, bytes);
    if (std::memcmp(want.data(), hdr->lpData, bytes) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pulled bytes differ from stream offset " << offset;
  }

  SynthSource source;
  TMMRingBuffer rb;
  WaveHdrPtr hdr = AllocWaveHdr(65536);
  std::atomic<int> fillCycles{0};
  std::atomic<int> empties{0};
};

TEST_F(RingBufferTest, FirstPullWaitsForThePrefillAndDeliversTheStream) {
  source.SetChunkBytes(4096);  // many small reads: the prefill takes a while
  OpenAndStart();
  EXPECT_FALSE(rb.Primed());
  bool more = false;
  // 4096-byte reads make records of 4096 bytes.
  ASSERT_EQ(Pull(kRecord, &more), 4096u);
  EXPECT_TRUE(more);
  EXPECT_TRUE(rb.Primed());
  EXPECT_TRUE(Holds(0, 4096));
  // The queue was full (50 records) when the first pull was served.
  EXPECT_EQ(rb.Count(), 49);
  EXPECT_EQ(Pull(kRecord), 4096u);
  EXPECT_TRUE(Holds(4096, 4096));
}

TEST_F(RingBufferTest, PrefillThatBringsNothingInTimeDeliversNothing) {
  rb.SetTimeOut(200);
  source.CloseGate();
  OpenAndStart();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Pull(kRecord), 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(190));
  EXPECT_FALSE(rb.Primed());
  source.OpenGate();
}

TEST_F(RingBufferTest, PullsTakeShortRecordsWholeAndLeaveTheRestOfLongOnes) {
  source.SetChunkBytes(3000);
  OpenAndStart();
  // A front record of 3000 bytes answers a pull of 8192 with 3000 bytes ...
  ASSERT_EQ(Pull(kRecord), 3000u);
  EXPECT_TRUE(Holds(0, 3000));
  // ... and a pull of 1000 takes 1000 of the next, leaving 2000 at its front.
  const int32_t queued = rb.BytesQueued();
  ASSERT_EQ(Pull(1000), 1000u);
  EXPECT_TRUE(Holds(3000, 1000));
  EXPECT_EQ(rb.BytesQueued(), queued - 1000);
  ASSERT_EQ(Pull(kRecord), 2000u);
  EXPECT_TRUE(Holds(4000, 2000));
}

TEST_F(RingBufferTest, PullOfPartOfAFullRecordLeavesTheRestInIt) {
  OpenAndStart();
  ASSERT_EQ(Pull(1000), 1000u);
  const int32_t count = rb.Count();
  EXPECT_EQ(count, 50);  // the record is still counted, with 7192 bytes left
  EXPECT_EQ(rb.BytesQueued(), 50 * kRecord - 1000);
  ASSERT_EQ(Pull(kRecord), 7192u);
  EXPECT_TRUE(Holds(1000, 7192));
  EXPECT_EQ(rb.Count(), 49);
}

TEST_F(RingBufferTest, PullWakesTheWorkerBelowHalfFullOnly) {
  OpenAndStart();
  ASSERT_EQ(Pull(kRecord), 8192u);  // the prefill: one cycle
  // Hold the source so that a refill cycle cannot change the count under the test.
  source.CloseGate();
  ASSERT_EQ(fillCycles.load(), 1);
  ASSERT_TRUE(PumpUntil([&] { return !rb.Busy(); }, 5000)) << "the prefill cycle did not end";
  while (rb.Count() > 25)
    ASSERT_EQ(Pull(kRecord), 8192u);
  // This pull finds 25 records: no new cycle is asked for (the pull decides, under the lock).
  ASSERT_EQ(Pull(kRecord), 8192u);
  EXPECT_FALSE(rb.Busy());
  // This one finds 24: the worker starts a cycle and reaches the source.
  ASSERT_EQ(rb.Count(), 24);
  ASSERT_EQ(Pull(kRecord), 8192u);
  EXPECT_TRUE(rb.Busy());
  EXPECT_TRUE(PumpUntil([&] { return source.Waiting() == 1; }, 2000));
  EXPECT_EQ(fillCycles.load(), 2);
  source.OpenGate();
  EXPECT_TRUE(PumpUntil([&] { return rb.Count() == 50; }, 2000));
}

TEST_F(RingBufferTest, TheEndOfTheInputReachesThePullerWithItsLastBytes) {
  source.SetTotalBytes(2 * kRecord + 3616);
  OpenAndStart();
  bool more = true;
  EXPECT_EQ(Pull(kRecord, &more), 8192u);
  EXPECT_TRUE(more);
  EXPECT_EQ(Pull(kRecord, &more), 8192u);
  EXPECT_TRUE(more);
  EXPECT_EQ(Pull(kRecord, &more), 3616u);
  EXPECT_FALSE(more);
  EXPECT_TRUE(Holds(2 * kRecord, 3616));
}

TEST_F(RingBufferTest, TheEndMarkIsNotReportedBeforeTheLastBytesOfItsRecord) {
  source.SetTotalBytes(kRecord);
  OpenAndStart();
  bool more = false;
  EXPECT_EQ(Pull(5000, &more), 5000u);
  EXPECT_TRUE(more);
  EXPECT_EQ(Pull(5000, &more), 3192u);
  EXPECT_FALSE(more);
}

TEST_F(RingBufferTest, EmptyQueueAnswersSilenceOrTheLastRecordWithMoreToCome) {
  for (const bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "LoopIfEmpty" : "silence");
    SynthSource stalled;
    rb.SetInput(&stalled);
    rb.SetLoopIfEmpty(loop);
    rb.SetNumBuffers(2);
    stalled.SetChunkBytes(kRecord);
    OpenAndStart();
    ASSERT_EQ(Pull(kRecord), 8192u);  // the prefill filled both records
    stalled.CloseGate();              // the source stalls with more to come
    ASSERT_EQ(Pull(kRecord), 8192u);
    ASSERT_EQ(rb.Count(), 0);
    const int before = empties.load();
    std::memset(hdr->lpData, 0x55, kRecord);
    bool more = false;
    ASSERT_EQ(Pull(kRecord, &more), 8192u);
    EXPECT_TRUE(more);
    EXPECT_EQ(empties.load(), before + 1);
    if (loop) {
      EXPECT_TRUE(Holds(kRecord, kRecord));
    } else {
      const std::vector<char> zero(kRecord, 0);
      EXPECT_EQ(std::memcmp(hdr->lpData, zero.data(), kRecord), 0);
    }
    stalled.OpenGate();
    rb.ChainClose();
  }
}

TEST_F(RingBufferTest, DisabledAndEmptyPassesPullsStraightToTheInput) {
  rb.SetEnabled(false);
  OpenAndStart();
  ASSERT_EQ(Pull(kRecord), 8192u);
  EXPECT_EQ(source.LastPuller(), std::this_thread::get_id());
  EXPECT_EQ(rb.Count(), 0);
  EXPECT_EQ(fillCycles.load(), 0);
  EXPECT_TRUE(Holds(0, kRecord));
}

TEST_F(RingBufferTest, StopEmptiesTheQueueAndTheNextStartPrefillsAgain) {
  OpenAndStart();
  ASSERT_EQ(Pull(kRecord), 8192u);
  rb.ChainStop();
  EXPECT_EQ(rb.Count(), 0);
  EXPECT_EQ(rb.BytesQueued(), 0);
  EXPECT_FALSE(rb.Primed());
  rb.ChainStart();
  ASSERT_EQ(Pull(kRecord), 8192u);
  EXPECT_TRUE(rb.Primed());
  EXPECT_EQ(rb.Count(), 49);
}

TEST_F(RingBufferTest, AFailingWorkerClosesTheQueueAndReportsTheError) {
  std::string shown;
  SetApplicationErrorHandler([&](const std::string& m) { shown = m; });
  source.SetFailure(true);
  OpenAndStart();
  EXPECT_EQ(Pull(kRecord), 0u);
  EXPECT_TRUE(PumpUntil([&] { return !shown.empty(); }, 2000));
  EXPECT_EQ(shown, "Read error on the test source");
  EXPECT_TRUE(rb.WorkerFailed());
  EXPECT_FALSE(rb.Opened());
  EXPECT_EQ(Pull(kRecord), 0u);
  rb.ChainClose();
  SetApplicationErrorHandler({});
}

// A component below the ring buffer that keeps every byte pushed to it.
class CollectingSink : public TMMDSPComponent {
 public:
  void BufferReady(PWaveHdr h) override {
    std::lock_guard lock(mutex);
    bytes.insert(bytes.end(), h->lpData, h->lpData + h->dwBytesRecorded);
  }
  size_t Size() {
    std::lock_guard lock(mutex);
    return bytes.size();
  }
  std::mutex mutex;
  std::vector<char> bytes;
};

// Pushes `count` records of 1000 bytes holding the stream from offset 1000 × first.
void Push(TMMRingBuffer& rb, int first, int count) {
  WaveHdrPtr h = AllocWaveHdr(1000);
  for (int i = first; i < first + count; ++i) {
    Synthesize(h->lpData, static_cast<uint64_t>(i) * 1000, 1000);
    h->dwBytesRecorded = 1000;
    rb.BufferReady(h.get());
  }
}

TEST(RingBufferWrite, PushesAreFlushedDownstreamInOrder) {
  mainloop::BindMainThread();
  TMMRingBuffer rb;
  CollectingSink sink;
  rb.SetOutput(&sink);
  rb.SetQueueMode(qmWrite);
  rb.SetNumBuffers(8);
  rb.SetBufferSize(1024);
  rb.SetWaitIfFull(true);
  rb.ChainOpen();
  rb.ChainStart();
  Push(rb, 0, 30);
  ASSERT_TRUE(PumpUntil([&] { return sink.Size() >= 3 * 1000 * 7 || rb.BytesQueued() == 0; }));
  // Close flushes what is left.
  rb.ChainClose();
  ASSERT_EQ(sink.bytes.size(), 30u * 1000);
  std::vector<char> want(30 * 1000);
  Synthesize(want.data(), 0, 30 * 1000);
  EXPECT_EQ(sink.bytes, want);
}

TEST(RingBufferDuplex, PullsAnswerFromPushesOnceHalfFullAndAFullQueueDrops) {
  mainloop::BindMainThread();
  TMMRingBuffer rb;
  rb.SetQueueMode(qmDuplex);
  rb.SetNumBuffers(4);
  rb.SetBufferSize(1000);
  int overflows = 0;
  rb.SetOnOverlow([&](TComponent*) { ++overflows; });
  rb.ChainOpen();
  WaveHdrPtr h = AllocWaveHdr(1000);
  auto pull = [&](bool& more) {
    h->dwBufferLength = 1000;
    rb.BufferLoad(h.get(), more);
    return h->dwBytesRecorded;
  };
  bool more = false;
  // Before the queue is primed a pull answers from the idle work buffer (silence).
  Push(rb, 0, 2);
  ASSERT_EQ(pull(more), 1000u);
  EXPECT_TRUE(more);
  EXPECT_EQ(std::vector<char>(h->lpData, h->lpData + 1000), std::vector<char>(1000, 0));
  Push(rb, 2, 3);  // a fifth record does not fit: dropped
  EXPECT_EQ(overflows, 1);
  EXPECT_EQ(rb.Count(), 4);
  ASSERT_EQ(pull(more), 1000u);  // primes: more than half full
  ASSERT_EQ(pull(more), 1000u);
  std::vector<char> want(1000);
  Synthesize(want.data(), 0, 1000);
  EXPECT_EQ(std::vector<char>(h->lpData, h->lpData + 1000), want);
  EXPECT_EQ(rb.Count(), 3);
  rb.ChainClose();
}

TEST(RingBufferProperties, LimitsAndRefusalsWhileOpen) {
  TMMRingBuffer rb;
  rb.SetNumBuffers(1);
  EXPECT_EQ(rb.NumBuffers(), 20);
  rb.SetNumBuffers(0);
  EXPECT_EQ(rb.NumBuffers(), 20);
  rb.SetBufferSize(10);
  EXPECT_EQ(rb.BufferSize(), 32);
  rb.SetQueueMode(qmRead);
  rb.ChainOpen();
  for (auto change : std::vector<std::function<void()>>{[&] { rb.SetBufferSize(4096); },
                                                        [&] { rb.SetNumBuffers(30); },
                                                        [&] { rb.SetQueueMode(qmWrite); }}) {
    try {
      change();
      ADD_FAILURE() << "no error";
    } catch (const EMMBufferError& e) {
      EXPECT_STREQ(e.what(), "Change to property while device was open");
    }
  }
  EXPECT_EQ(rb.NumBuffers(), 20);
  EXPECT_EQ(rb.QueueMode(), qmRead);
  rb.ChainClose();
}

}  // namespace
