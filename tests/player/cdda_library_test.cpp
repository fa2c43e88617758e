// The library binding and the reader's error paths, through the scripted CDDA library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "player/cd_reader.h"
#include "player/cdda_library.h"

namespace {

// Each row pairs a library path with the exact text that OpenCddaLibrary must leave in `error`
// next to its null result. The text is compared whole, so rewording a message breaks this test.
TEST(CddaLibrary, LoadFailuresNameTheirCause) {
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
      {"/nonexistent/libzubdae.so", "Unable to load libzubdae.so"},
      {ZUB_SCRIPTED_CDDA_NOVERSION, "Cannot load CDDA Library !"},
      {ZUB_SCRIPTED_CDDA_NOISRC, "Cannot load CDDA Library !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string error;
    EXPECT_EQ(OpenCddaLibrary(c.file, error), nullptr);
    EXPECT_EQ(error, c.message);
  }
  // The reader cannot exist without its library.
  try {
    // A null library has to make the constructor throw, so reaching the next line is itself the
    // failure.
    TMMCDReader reader(nullptr);
    ADD_FAILURE() << "reader built without a library";
  } catch (const EMMCDDAError& e) {
    EXPECT_STREQ(e.what(), "Unable to load libzubdae.so");
  }
}

TEST(CddaLibrary, ProcessLibraryIsFoundBesideTheProgram) {
  auto first = LoadCddaLibrary();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Version(), ZUBDAE_VERSION);
  EXPECT_EQ(LoadCddaLibrary(), first);  // loaded once
}

class ScriptedReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    lib_ = OpenCddaLibrary(ZUB_SCRIPTED_CDDA, error);
    ASSERT_TRUE(lib_) << error;
    // The scripted settings live inside the library, not in this fixture, so a failure set up by
    // one test must be cleared before the next.
    Control<void (*)()>("scripted_Reset")();
  }

  // Looks the control function up in the same module the reader is given, so the setting reaches
  // the library under test. The cast is unchecked: `Fn` must match the exported signature exactly.
  template <typename Fn>
  Fn Control(const char* name) {
    auto fn = reinterpret_cast<Fn>(dlsym(lib_->module, name));
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }

  // A reader on list entry `device`, started on track 1 in `mode`.
  std::unique_ptr<TMMCDReader> StartedReader(TMMCDCopyMode mode) {
    auto reader = std::make_unique<TMMCDReader>(lib_);
    reader->SetDeviceID(0);
    reader->OpenDevice();
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    // The table of contents has to be read before GetTrack can supply the play range.
    EXPECT_TRUE(reader->ReadTOC());
    reader->SetCopyMode(mode);
    const CDTOCEntry track = reader->GetTrack(0);
    reader->SetPlayRange(track.Start, track.Length);
    reader->ChainOpen();
    reader->ChainStart();
    return reader;
  }

  CddaLibraryPtr lib_;
};

TEST_F(ScriptedReaderTest, SkippedDeviceKeepsTheOthersOnTheirOwnDrives) {
  // Set before the reader exists, so that it meets the failing name when it lists the drives.
  Control<void (*)(int)>("scripted_FailDeviceName")(1);
  TMMCDReader reader(lib_);
  ASSERT_EQ(reader.Devices().size(), 2u);
  EXPECT_EQ(reader.Devices()[0].DeviceName, "Scripted drive 0");
  EXPECT_EQ(reader.Devices()[1].DeviceName, "Scripted drive 2");
  EXPECT_EQ(reader.Devices()[1].DriveLetter, "/dev/scripted2");
  // Choosing the second entry selects the library's third device, the one listed.
  reader.SetDeviceID(1);
  // List entry 1 must be translated to library device 2; passing the list index straight through
  // would show 1 here.
  EXPECT_EQ(Control<int (*)()>("scripted_LastDeviceID")(), 2);
  EXPECT_EQ(reader.DeviceName(), "Scripted drive 2");
}

TEST_F(ScriptedReaderTest, ReadErrorWhileStartedIsRaised) {
  for (TMMCDCopyMode mode : {cmNormal, cmBurst, cmSync}) {
    SCOPED_TRACE(mode);
    // SetUp runs once per test, not per mode, so the read failure of the previous pass is cleared
    // here.
    Control<void (*)()>("scripted_Reset")();
    Control<void (*)(int)>("scripted_FailReadsFrom")(1);
    auto reader = StartedReader(mode);
    auto hdr = AllocWaveHdr(10 * 2352);
    // Starts false so that the check after the first load proves BufferLoad set it.
    bool more = false;
    reader->BufferLoad(hdr.get(), more);  // the first block reads
    EXPECT_TRUE(more);
    try {
      reader->BufferLoad(hdr.get(), more);
      ADD_FAILURE() << "read error swallowed";
    } catch (const EMMCDDAError& e) {
      EXPECT_STREQ(e.what(), "Scripted read failure");
    }
    reader->ChainStop();
    reader->ChainClose();
  }
}

TEST_F(ScriptedReaderTest, ReadErrorAfterStopCopyIsIgnored) {
  auto reader = StartedReader(cmBurst);
  // The chain is stopped while the puller is inside the library's read, which then fails.
  struct Ctx {
    // The hook is a plain function pointer and its lambda cannot capture, so what it needs travels
    // through the void pointer.
    TMMCDReader* reader;
    void (*failFrom)(int);
  } ctx{reader.get(), Control<void (*)(int)>("scripted_FailReadsFrom")};
  Control<void (*)(void (*)(void*), void*)>("scripted_SetReadHook")(
      [](void* p) {
        auto* c = static_cast<Ctx*>(p);
        // The stop comes before the failure is armed, so the copy is already stopped when this
        // read fails.
        c->reader->StopCopy();
        c->failFrom(0);
      },
      &ctx);
  auto hdr = AllocWaveHdr(10 * 2352);
  // A non-zero fill makes stale bytes distinguishable from silence.
  std::memset(hdr->lpData, 0x55, 10 * 2352);
  bool more = false;
  EXPECT_NO_THROW(reader->BufferLoad(hdr.get(), more));
  EXPECT_FALSE(reader->CopyStarted());
  // The failed block is silence, never what the buffer held before.
  for (uint32_t i = 0; i < hdr->dwBytesRecorded; ++i)
    ASSERT_EQ(hdr->lpData[i], 0) << i;
  // Stopped: nothing more is read.
  const int reads = Control<int (*)()>("scripted_Reads")();
  reader->BufferLoad(hdr.get(), more);
  EXPECT_EQ(hdr->dwBytesRecorded, 0u);
  EXPECT_EQ(Control<int (*)()>("scripted_Reads")(), reads);
  // The hook holds a pointer to `ctx` on this stack frame, so it is removed before the test
  // returns.
  Control<void (*)(void (*)(void*), void*)>("scripted_SetReadHook")(nullptr, nullptr);
  reader->ChainClose();
}

TEST_F(ScriptedReaderTest, TrackCountBeyondTheTableIsAFailedRead) {
  TMMCDReader reader(lib_);
  reader.SetDeviceID(0);
  ASSERT_TRUE(reader.ReadTOC());
  // Kept from the good read: the failed one must leave the track count and signature as they were,
  // while TOCValid turns false.
  const uint32_t signature = reader.DiscSignature();
  Control<void (*)(int32_t)>("scripted_SetTrackCount")(150);
  EXPECT_FALSE(reader.ReadTOC());
  EXPECT_FALSE(reader.TOCValid());
  EXPECT_EQ(reader.TrackCount(), 2);
  EXPECT_EQ(reader.DiscSignature(), signature);
}

TEST_F(ScriptedReaderTest, ZeroBlockCountStillAdvances) {
  auto reader = StartedReader(cmNormal);
  // The helper returns a started chain; it is stopped and closed so that the new block count is in
  // place before the chain opens again.
  reader->ChainStop();
  reader->ChainClose();
  reader->SetBlockCount(0);
  reader->ChainOpen();
  reader->ChainStart();
  auto hdr = AllocWaveHdr(2352 * 3);
  bool more = true;
  int loads = 0;
  uint32_t total = 0;
  // The cap turns a reader that never advances into a failed check instead of a hang. With three
  // sectors per buffer, 300 sectors take 100 full loads, or 300 loads of one sector, both well
  // below 1000.
  while (more && loads++ < 1000) {
    reader->BufferLoad(hdr.get(), more);
    total += hdr->dwBytesRecorded;
  }
  EXPECT_FALSE(more);
  EXPECT_EQ(total, 300u * 2352);
  reader->ChainStop();
  reader->ChainClose();
}

}  // namespace
