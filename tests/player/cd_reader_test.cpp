// TMMCDReader through the real libzubdae.so, on synthesized images in the virtual drive.
#include "player/cd_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/player/virtual_drive.h"
#include "tests/support/temp_dir.h"
#include "tools/mkdisc/disc_image.h"

namespace {

namespace fs = std::filesystem;

// An image in a fresh folder, loaded into the virtual drive, and a reader on that drive with
// the table of contents read.
class CDReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(UseDisc({{300, false}, {213, false}, {97, false}}));
  }

  void TearDown() override {
    reader_.reset();
    if (auto lib = LoadCddaLibrary()) lib->LoadImage(nullptr);
    dir_.reset();
  }

  void UseDisc(std::vector<discimage::TrackSpec> tracks) {
    reader_.reset();
    dir_.emplace("cd_reader_test_");
    spec_.tracks = std::move(tracks);
    const std::string cue = (*dir_ / "disc.cue").string();
    ASSERT_TRUE(InsertDiscImage(cue, spec_));
    reader_ = std::make_unique<TMMCDReader>();
    ASSERT_FALSE(reader_->Devices().empty());
    const int32_t virtualDrive = static_cast<int32_t>(reader_->Devices().size()) - 1;
    EXPECT_EQ(reader_->Devices().back().DriveLetter, cue);
    reader_->SetDeviceID(virtualDrive);
    reader_->OpenDevice();
    ASSERT_TRUE(reader_->ReadTOC());
  }

  // Plays `track` through BufferLoad with requests of the given sizes, in turn, until the reader
  // says no more; the bytes delivered.
  std::vector<uint8_t> Pull(int track, const std::vector<uint32_t>& sizes) {
    const CDTOCEntry entry = reader_->GetTrack(track);
    reader_->SetPlayRange(entry.Start, entry.Length);
    reader_->ChainOpen();
    reader_->ChainStart();
    auto hdr = AllocWaveHdr(*std::max_element(sizes.begin(), sizes.end()));
    std::vector<uint8_t> out;
    bool more = true;
    for (size_t i = 0; more; ++i) {
      hdr->dwBufferLength = sizes[i % sizes.size()];
      hdr->dwBytesRecorded = 0xFFFFFFFF;
      reader_->BufferLoad(hdr.get(), more);
      EXPECT_LE(hdr->dwBytesRecorded, hdr->dwBufferLength);
      // Only the last request may come back short.
      if (more) {
        EXPECT_EQ(hdr->dwBytesRecorded, hdr->dwBufferLength);
      }
      out.insert(out.end(), hdr->lpData, hdr->lpData + hdr->dwBytesRecorded);
      if (i > 100000) break;
    }
    reader_->ChainStop();
    reader_->ChainClose();
    return out;
  }

  std::vector<uint8_t> TrackBytes(int track) const {
    const CDTOCEntry entry = reader_->GetTrack(track);
    return discimage::RenderSectors(spec_, MSFToFrames(entry.Start) - 150,
                                    MSFToFrames(entry.Length));
  }

  std::optional<TempDir> dir_;  // a fresh one for each disc
  discimage::DiscLayout spec_;
  std::unique_ptr<TMMCDReader> reader_;
};

TEST_F(CDReaderTest, ReadsWholeTracksInEveryModeWithOddRequests) {
  // Smaller than a block, a block and a bit, several blocks: staging is crossed both ways.
  const std::vector<uint32_t> sizes = {4099, 26 * 2352 + 7, 1, 9000, 3 * 26 * 2352 + 5, 2352};
  reader_->SetBlockCount(26);
  for (TMMCDCopyMode mode : {cmNormal, cmBurst, cmSync}) {
    reader_->SetCopyMode(mode);
    for (int track = 0; track < reader_->TrackCount(); ++track) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " track " + std::to_string(track));
      const auto expected = TrackBytes(track);
      const auto got = Pull(track, sizes);
      ASSERT_EQ(got.size(), expected.size());
      EXPECT_TRUE(got == expected);
    }
  }
  // The last track ends one frame before the lead-out, as the table says.
  EXPECT_EQ(MSFToFrames(reader_->GetTrack(2).Length), 96);
}

TEST_F(CDReaderTest, RequestBeyondTheRangeDeliversTheRest) {
  reader_->SetCopyMode(cmBurst);
  reader_->SetBlockCount(26);
  const CDTOCEntry entry = reader_->GetTrack(2);
  const auto got = Pull(2, {200 * 2352});
  EXPECT_EQ(got.size(), static_cast<size_t>(MSFToFrames(entry.Length)) * 2352);
  // Position code: the first sample is the track's first.
  EXPECT_EQ(discimage::FindDiscPosition(reinterpret_cast<const int16_t*>(got.data()), 64),
            static_cast<int64_t>(MSFToFrames(entry.Start) - 150) * 588);
}

TEST_F(CDReaderTest, RunsOfAudioTracksPregapsAndTheHiddenTrack) {
  struct Case {
    const char* name;
    std::vector<discimage::TrackSpec> tracks;
    int32_t hidden;                  // HiddenTrackFrames
    std::vector<int32_t> starts;     // TrackStartSector of each track (INDEX 01)
    std::vector<int32_t> runLast;    // RunLastTrack of each track
    std::vector<int32_t> runFrames;  // RunFrames of each track
  } cases[] = {
      // 200 frames before track 1's INDEX 01, a one-frame track, a pregap of 20 frames that the
      // table counts to the track before, a data track that ends the run, and the last track
      // with the disc's last frame.
      {"hidden, one frame, pregap, data",
       {{200 + 100, false, 200}, {1, false}, {20 + 50, false, 20}, {30, true}, {40, false}},
       200,
       {200, 300, 321, 371, 401},
       {2, 2, 2, 4, 4},
       {171, 71, 50, 70, 40}},
      // Two seconds or less before INDEX 01 is no track of its own.
      {"short offset", {{150 + 30, false, 150}, {30, false}}, 0, {150, 180}, {1, 1}, {60, 30}},
      {"data first", {{200 + 30, true, 200}, {30, false}}, 0, {200, 230}, {1, 1}, {60, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(UseDisc(c.tracks));
    EXPECT_EQ(reader_->HiddenTrackFrames(), c.hidden);
    for (int32_t i = 0; i < reader_->TrackCount(); ++i) {
      SCOPED_TRACE("track " + std::to_string(i + 1));
      EXPECT_EQ(reader_->TrackStartSector(i), c.starts[static_cast<size_t>(i)]);
      EXPECT_EQ(reader_->RunLastTrack(i), c.runLast[static_cast<size_t>(i)]);
      EXPECT_EQ(reader_->RunFrames(i), c.runFrames[static_cast<size_t>(i)]);
    }
  }
  // A run reads on across its boundaries, every sector of it exactly once.
  reader_->SetCopyMode(cmBurst);
  reader_->SetBlockCount(26);
  ASSERT_NO_FATAL_FAILURE(UseDisc(cases[0].tracks));
  reader_->SetPlayRange(FramesToMSF(150), FramesToMSF(200 + reader_->RunFrames(0)));
  reader_->ChainOpen();
  reader_->ChainStart();
  auto hdr = AllocWaveHdr(9000);
  std::vector<uint8_t> got;
  for (bool more = true; more && got.size() < 1000 * 2352;) {
    hdr->dwBufferLength = 9000;
    reader_->BufferLoad(hdr.get(), more);
    got.insert(got.end(), hdr->lpData, hdr->lpData + hdr->dwBytesRecorded);
  }
  reader_->ChainStop();
  reader_->ChainClose();
  EXPECT_TRUE(got == discimage::RenderSectors(spec_, 0, 371));
}

TEST_F(CDReaderTest, CopyVolumeScalesAndSaturates) {
  struct Case {
    int32_t set;
    int32_t stored;
  } cases[] = {{8192, 8192}, {32768, 32768}, {20000, 20000}, {-5, 0}, {40000, 32768}};
  const auto original = TrackBytes(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    reader_->SetCopyVolume(c.set);
    EXPECT_EQ(reader_->CopyVolume(), c.stored);
    const auto got = Pull(1, {30000});
    ASSERT_EQ(got.size(), original.size());
    bool saturated = false;
    for (size_t i = 0; i < got.size(); i += 2) {
      int16_t in, out;
      std::memcpy(&in, &original[i], 2);
      std::memcpy(&out, &got[i], 2);
      // Reference: s × volume / 16384, clamped to 16 bits.
      const int64_t ideal = (static_cast<int64_t>(in) * c.stored) >> 14;
      const int64_t want = std::clamp<int64_t>(ideal, -32768, 32767);
      saturated |= ideal != want;
      ASSERT_EQ(out, want) << "at byte " << i;
    }
    // Doubling this disc's loudest passages must clip, and must clip without wrapping.
    if (c.stored == 32768) {
      EXPECT_TRUE(saturated);
    }
  }
}

TEST_F(CDReaderTest, DiscSignatureCoversTheEndOnlyForShortDiscs) {
  auto signature = [](const CDTOC& toc) {
    uint32_t sum = 0;
    for (int i = 0; i < toc.Count; ++i)
      sum += toc.Entries[i].Start.Minute * 65536u + toc.Entries[i].Start.Second * 256u +
             toc.Entries[i].Start.Frame;
    return sum;
  };
  // Three tracks: equal starts, different last lengths give different signatures.
  const uint32_t three = reader_->DiscSignature();
  const CDTOC& toc = reader_->TOC();
  EXPECT_EQ(three, signature(toc) + 150 + 300 + 213 + 97);
  ASSERT_NO_FATAL_FAILURE(UseDisc({{300, false}, {213, false}, {140, false}}));
  EXPECT_NE(reader_->DiscSignature(), three);

  // Four tracks: only the starts count.
  ASSERT_NO_FATAL_FAILURE(UseDisc({{300, false}, {213, false}, {97, false}, {80, false}}));
  const uint32_t four = reader_->DiscSignature();
  EXPECT_EQ(four, signature(reader_->TOC()));
  ASSERT_NO_FATAL_FAILURE(UseDisc({{300, false}, {213, false}, {97, false}, {400, true}}));
  EXPECT_EQ(reader_->DiscSignature(), four);
  EXPECT_EQ(reader_->GetTrack(3).TrackType, 0);
}

TEST_F(CDReaderTest, ChangesAreRefusedWhileOpen) {
  const CDTOCEntry entry = reader_->GetTrack(0);
  reader_->SetPlayRange(entry.Start, entry.Length);
  reader_->ChainOpen();
  const std::string refused = "Change to property while device was open";
  auto expectRefused = [&](const std::function<void()>& change, const char* what) {
    try {
      change();
      ADD_FAILURE() << what << " was accepted";
    } catch (const EMMCDDAError& e) {
      EXPECT_EQ(e.what(), refused) << what;
    }
  };
  expectRefused([&] { reader_->SetCopyMode(reader_->CopyMode()); }, "unchanged CopyMode");
  expectRefused([&] { reader_->SetCopyMode(cmSync); }, "CopyMode");
  expectRefused([&] { reader_->SetDeviceID(0); }, "DeviceID");
  expectRefused([&] { reader_->SetIgnoreSpeed(true); }, "IgnoreSpeed");
  expectRefused([&] { reader_->SetSpeed(8); }, "speed");
  expectRefused([&] { reader_->SetPlayRange(entry.Start, entry.Start); }, "play range");
  reader_->SetIgnoreSpeed(false);  // unchanged: no effect, no refusal

  const TWaveFormatEx mono = MakePCMFormat(16, 1, 44100);
  try {
    reader_->SetWaveFormat(&mono);
    ADD_FAILURE() << "format change accepted";
  } catch (const EMMCDDAError& e) {
    EXPECT_STREQ(e.what(), "It's not allowed to change the WaveFormat");
  }
  const TWaveFormatEx same = MakePCMFormat(16, 2, 44100);
  EXPECT_NO_THROW(reader_->SetWaveFormat(&same));

  reader_->ChainClose();
  EXPECT_NO_THROW(reader_->SetCopyMode(cmSync));
  EXPECT_EQ(reader_->CopyMode(), cmSync);
  EXPECT_TRUE(reader_->DeviceOpened());
  EXPECT_TRUE(reader_->IsReady());  // back in control mode
}

TEST_F(CDReaderTest, VirtualTrayThroughTheReader) {
  EXPECT_TRUE(reader_->IsReady());
  EXPECT_EQ(reader_->GetStatus(), 1);
  const uint32_t signature = reader_->DiscSignature();

  reader_->LoadMedia(false);
  EXPECT_FALSE(reader_->IsReady());
  EXPECT_EQ(reader_->GetStatus(), 5);
  EXPECT_FALSE(reader_->ReadTOC());
  EXPECT_EQ(reader_->DiscSignature(), signature);  // the stored table stays
  EXPECT_EQ(reader_->TrackCount(), 3);

  reader_->LoadMedia(true);
  EXPECT_TRUE(reader_->IsReady());
  EXPECT_EQ(reader_->GetStatus(), 1);
  EXPECT_TRUE(reader_->ReadTOC());

  // The tray stays locked while a track is copied.
  const CDTOCEntry entry = reader_->GetTrack(0);
  reader_->SetPlayRange(entry.Start, entry.Length);
  reader_->ChainOpen();
  reader_->ChainStart();
  try {
    reader_->LoadMedia(false);
    ADD_FAILURE() << "ejected while copying";
  } catch (const EMMCDDAError& e) {
    EXPECT_STREQ(e.what(), "The tray is locked");
  }
  reader_->ChainStop();
  reader_->ChainClose();
  EXPECT_NO_THROW(reader_->LoadMedia(false));
  reader_->LoadMedia(true);
}

TEST_F(CDReaderTest, DeviceListAndItsIndex) {
  TMMCDReader fresh;
  EXPECT_EQ(fresh.DeviceID(), -1);
  EXPECT_EQ(fresh.DeviceName(), "Invalid DeviceID");
  EXPECT_EQ(fresh.DriveLetter(), "Invalid DeviceID");
  EXPECT_EQ(fresh.DeviceType(), dtAUTO);
  EXPECT_EQ(fresh.Devices().back().DeviceName, "zub virtual drive");
  EXPECT_THROW(fresh.SetDeviceID(static_cast<int32_t>(fresh.Devices().size())), std::out_of_range);
  EXPECT_EQ(fresh.DeviceID(), -1);
  fresh.SetDeviceID(static_cast<int32_t>(fresh.Devices().size()) - 1);
  fresh.SetDeviceType(dtPLEXTOR);
  EXPECT_EQ(fresh.DeviceType(), dtPLEXTOR);
  ASSERT_EQ(fresh.SpeedList().size(), 1u);
  EXPECT_EQ(fresh.SpeedList()[0].name, "Default");
  EXPECT_EQ(fresh.SpeedList()[0].value, 65535);
  EXPECT_THROW(fresh.GetTrack(0), EMMCDDAError);  // no table yet
}

}  // namespace
