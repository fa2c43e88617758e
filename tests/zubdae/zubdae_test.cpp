// libzubdae over libcdio, on synthesized disc images in the virtual drive.
#include "zubdae/zubdae.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/mkdisc/disc_image.h"

namespace {

namespace fs = std::filesystem;
using discimage::DiscLayout;

// A four-track disc is synthesized from a DiscLayout, loaded into the virtual drive and read back
// through the C interface, and the results are compared with sectors rendered from the same
// layout. Sector numbers in read calls count from 0, while table of contents addresses lie 150
// frames higher and are turned into frames here, at 75 a second and 4500 a minute. Many tests load
// another image while the fixture's handle stays open, so the handle follows whichever disc is in
// the drive. Later helpers build Nero chunks and CD-Text packs byte by byte, so that single fields
// can be damaged.
int32_t Frames(const PackedMSF& m) {
  return m.Minute * 4500 + m.Second * 75 + m.Frame;
}

// Gives each test an open drive holding the same disc. Its tracks start at sectors 0, 225, 375 and
// 450, and the lead-out is at 607; the numbers in the tests follow from these.
class ZubdaeTest : public ::testing::Test {
 protected:
  // The image goes in before the library is initialised, and a device must be selected before it
  // is opened. With the virtual-only option exactly one device is expected, so device 0 is the
  // virtual drive.
  void SetUp() override {
    // 3 s, 2 s, a 1 s data track, 2 s and 7 frames.
    spec_.tracks = {{225, false}, {150, false}, {75, true}, {157, false}};
    cue_ = (dir_ / "disc.cue").string();
    std::string error;
    ASSERT_TRUE(discimage::WriteCueBin(cue_, spec_, &error)) << error;
    ASSERT_EQ(cdda_LoadImage(cue_.c_str()), 0);
    uint8_t option = ZUBDAE_OPTION_VIRTUAL_ONLY;
    int32_t status = -1;
    handle_ = cdda_Init(&status, &option);
    ASSERT_EQ(status, 0);
    ASSERT_GT(handle_, 0);
    ASSERT_EQ(cdda_GetNumDevices(handle_), 1);
    ASSERT_EQ(cdda_SetDeviceID(handle_, 0), 0);
    ASSERT_EQ(cdda_OpenDevice(handle_, ZUBDAE_MODE_EXTRACT), 0);
  }
  // cdda_Done sets the handle to 0 through the pointer. The check also holds when SetUp stopped
  // before opening one.
  void TearDown() override {
    if (handle_ > 0) {
      EXPECT_EQ(cdda_Done(&handle_), 0);
    }
    EXPECT_EQ(handle_, 0);
    cdda_LoadImage(nullptr);
  }

  // The bytes come from the layout and not from the bin file, so a mistake in reading cannot hide
  // in the expected data.
  std::vector<uint8_t> Expected(int32_t first, int32_t count) const {
    return discimage::RenderSectors(spec_, first, count);
  }

  TempDir dir_{"zubdae_test_"};
  DiscLayout spec_;
  std::string cue_;
  int32_t handle_ = 0;
};

TEST_F(ZubdaeTest, TableOfContentsFollowsTheImage) {
  CDTOC toc;
  // The fill makes any field the library leaves unwritten visible, such as the Zero byte or the
  // entry after the last track.
  std::memset(&toc, 0xAB, sizeof toc);
  ASSERT_EQ(cdda_ReadTOC(handle_, &toc), 0);
  ASSERT_EQ(toc.Count, 4);
  // Holds one element more than there are tracks: the last is the lead-out, which the loop reads
  // as starts[i + 1] for the fourth track.
  const auto starts = discimage::TrackStarts(spec_);
  for (int i = 0; i < 4; ++i) {
    const CDTOCEntry& e = toc.Entries[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(e.TrackNumber, i + 1);
    EXPECT_EQ(Frames(e.Start), starts[i] + 150);
    EXPECT_EQ(e.Start.Zero, 0);
    // The table marks audio with 1 and data with 0.
    EXPECT_EQ(e.TrackType, spec_.tracks[i].data ? 0 : 1);
    // Each length reaches the next start; the last stops one frame short of the lead-out.
    const int32_t next = starts[i + 1] + 150;
    // Track 1 gives 150 + 225 = 375, the start of track 2. Track 4 gives 600 + 156, and the extra
    // 1 brings it to 757, which is the lead-out at 607 + 150.
    EXPECT_EQ(Frames(e.Start) + Frames(e.Length) + (i == 3 ? 1 : 0), next);
  }
  EXPECT_EQ(Frames(toc.Entries[3].Start), 450 + 150);
  EXPECT_EQ(Frames(toc.Entries[3].Length), 156);
  EXPECT_EQ(toc.Entries[4].TrackNumber, 0);
}

TEST_F(ZubdaeTest, AllReadingModesDeliverTheImageBytes) {
  // Tracks 1 and 2, ending in a short block. (Jitter correction reads data sectors as silence.)
  constexpr int32_t kFirst = 100, kCount = 275;
  // Sectors 100 to 374 cross from track 1 into track 2 and stop just before the data track at 375.
  const auto expected = Expected(kFirst, kCount);
  std::vector<uint8_t> got(expected.size());
  ASSERT_EQ(cdda_ReadAudio(handle_, got.data(), kFirst, kCount), 0);
  EXPECT_TRUE(got == expected) << "single read";

  for (bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "sync" : "burst");
    // Cleared so that bytes left by the previous pass cannot satisfy the comparison.
    std::fill(got.begin(), got.end(), 0);
    constexpr int32_t kPerRead = 26;
    ASSERT_EQ((sync ? cdda_InitSyncCopy : cdda_InitBurstCopy)(handle_, kPerRead, kFirst, kCount),
              0);
    // The loop makes eleven reads: ten of 26 sectors and a last one of 15. The buffer has room for
    // exactly 275 sectors, so the library must shorten the last read itself.
    for (int32_t done = 0; done < kCount; done += kPerRead)
      ASSERT_EQ((sync ? cdda_ReadAudioSync : cdda_ReadAudioBurst)(
                    handle_, got.data() + static_cast<size_t>(done) * ZUBDAE_SECTOR_BYTES),
                0);
    // A twelfth read has nothing left to deliver. It gets a buffer of a full block, separate from
    // the data still to be compared.
    std::vector<uint8_t> spare(kPerRead * ZUBDAE_SECTOR_BYTES);
    EXPECT_EQ((sync ? cdda_ReadAudioSync : cdda_ReadAudioBurst)(handle_, spare.data()),
              ZUBDAE_E_RANGE);
    // Ending the other kind of copy is refused and leaves the running one in place, so the
    // matching call after it still succeeds.
    EXPECT_EQ((sync ? cdda_DoneBurstCopy : cdda_DoneSyncCopy)(handle_), ZUBDAE_E_NO_COPY);
    EXPECT_EQ((sync ? cdda_DoneSyncCopy : cdda_DoneBurstCopy)(handle_), 0);
    EXPECT_TRUE(got == expected);
  }
}

TEST_F(ZubdaeTest, ReadsOutsideTheDiscAreRefused) {
  std::vector<uint8_t> buf(4 * ZUBDAE_SECTOR_BYTES);
  EXPECT_EQ(cdda_ReadAudio(handle_, buf.data(), 606, 1), 0);  // the disc's last sector
  // The start is valid but the range runs to sector 607, the lead-out. The whole request is
  // refused rather than shortened.
  EXPECT_EQ(cdda_ReadAudio(handle_, buf.data(), 606, 2), ZUBDAE_E_RANGE);
  EXPECT_EQ(cdda_ReadAudio(handle_, buf.data(), -1, 1), ZUBDAE_E_RANGE);
  // 600 + 8 ends one sector past the disc. A refused start must leave no copy behind, which the
  // next read confirms.
  EXPECT_EQ(cdda_InitBurstCopy(handle_, 4, 600, 8), ZUBDAE_E_RANGE);
  EXPECT_EQ(cdda_ReadAudioBurst(handle_, buf.data()), ZUBDAE_E_NO_COPY);
  EXPECT_EQ(cdda_ReadAudio(0x7fff, buf.data(), 0, 1), ZUBDAE_E_HANDLE);
}

TEST_F(ZubdaeTest, VirtualTrayEjectsAndLoads) {
  EXPECT_EQ(cdda_GetDeviceReady(handle_), 0);
  EXPECT_EQ(cdda_GetDeviceStatus(handle_), ZUBDAE_STATUS_STOPPED);
  char letter[ZUBDAE_NAME_SIZE];
  ASSERT_EQ(cdda_GetDriveLetter(handle_, 0, letter), 0);
  // The virtual drive has no letter and reports the path of its image instead.
  EXPECT_EQ(std::string(letter), cue_);

  // A locked tray stays shut.
  ASSERT_EQ(cdda_LockMedia(handle_, 1), 0);
  // The second argument 0 opens the tray and 1 closes it.
  EXPECT_EQ(cdda_LoadMedia(handle_, 0), ZUBDAE_E_LOCKED);
  ASSERT_EQ(cdda_LockMedia(handle_, 0), 0);

  ASSERT_EQ(cdda_LoadMedia(handle_, 0), 0);
  EXPECT_NE(cdda_GetDeviceReady(handle_), 0);
  EXPECT_EQ(cdda_GetDeviceStatus(handle_), ZUBDAE_STATUS_DOOR_OPEN);
  CDTOC toc{};
  EXPECT_EQ(cdda_ReadTOC(handle_, &toc), ZUBDAE_E_NOT_READY);
  std::vector<uint8_t> buf(ZUBDAE_SECTOR_BYTES);
  EXPECT_EQ(cdda_ReadAudio(handle_, buf.data(), 0, 1), ZUBDAE_E_NOT_READY);

  // Closing the tray brings back the same disc without loading the image again.
  ASSERT_EQ(cdda_LoadMedia(handle_, 1), 0);
  EXPECT_EQ(cdda_GetDeviceReady(handle_), 0);
  EXPECT_EQ(cdda_GetDeviceStatus(handle_), ZUBDAE_STATUS_STOPPED);
  EXPECT_EQ(cdda_ReadTOC(handle_, &toc), 0);

  // Taking the disc out leaves an empty, closed drive.
  ASSERT_EQ(cdda_LoadImage(""), 0);
  EXPECT_EQ(cdda_GetDeviceReady(handle_), ZUBDAE_E_NOT_READY);
  // Reading fails with the same code whether the tray is open or the drive is empty; only the
  // status tells the two apart.
  EXPECT_EQ(cdda_GetDeviceStatus(handle_), ZUBDAE_STATUS_NOT_READY);
}

TEST_F(ZubdaeTest, DataFileMayBeNamedFreely) {
  // The cue sheet names its data file; it need not share the sheet's name.
  fs::rename(dir_ / "disc.bin", dir_ / "Other Name.bin");
  std::ifstream in(cue_);
  std::string sheet((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The 8 is the length of "disc.bin". The new name contains a space, so the quotes round it in
  // the sheet matter.
  sheet.replace(sheet.find("disc.bin"), 8, "Other Name.bin");
  const std::string cue = (dir_ / "renamed.cue").string();
  std::ofstream(cue) << sheet;
  ASSERT_EQ(cdda_LoadImage(cue.c_str()), 0);
  std::vector<uint8_t> got(10 * ZUBDAE_SECTOR_BYTES);
  ASSERT_EQ(cdda_ReadAudio(handle_, got.data(), 500, 10), 0);
  EXPECT_TRUE(got == Expected(500, 10));
}

// Cue sheets as ripping programs write them: keywords in any case, CD-Text files, gaps. A track
// starts at its INDEX 01.
TEST_F(ZubdaeTest, CueSheetsFromRippingProgramsLoad) {
  // Both sheets put track 2 at 00:03:00, sector 225. The first also has an INDEX 00 one second
  // earlier, which must not become the start. The second has PREGAP and POSTGAP lines, which must
  // not shift the addresses, and names a CD-Text file that the test never creates.
  const std::string sheets[] = {
      "file \"disc.bin\" binary\ntrack 01 audio\nindex 01 00:00:00\n"
      "Track 02 Audio\n  Index 00 00:02:00\n  Index 01 00:03:00\n",
      "CDTEXTFILE \"disc.cdt\"\nREM GENRE Rock\nFILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n"
      "    FLAGS DCP\n    INDEX 01 00:00:00\n    POSTGAP 00:02:00\n  TRACK 02 AUDIO\n"
      "    PREGAP 00:01:00\n    INDEX 01 00:03:00\n",
  };
  for (const std::string& sheet : sheets) {
    SCOPED_TRACE(sheet);
    const std::string cue = (dir_ / "ripped.cue").string();
    std::ofstream(cue) << sheet;
    ASSERT_EQ(cdda_LoadImage(cue.c_str()), 0);
    CDTOC table{};
    ASSERT_EQ(cdda_ReadTOC(handle_, &table), 0);
    ASSERT_EQ(table.Count, 2);
    EXPECT_EQ(Frames(table.Entries[0].Start), 150);
    EXPECT_EQ(Frames(table.Entries[1].Start), 225 + 150);
    std::vector<uint8_t> got(20 * ZUBDAE_SECTOR_BYTES);
    // Sectors 215 to 234 straddle the track boundary at 225, so a wrong offset on either side
    // shows.
    ASSERT_EQ(cdda_ReadAudio(handle_, got.data(), 215, 20), 0);
    EXPECT_TRUE(got == Expected(215, 20));
  }
}

TEST_F(ZubdaeTest, NeroImagesRead) {
  const std::string nrg = (dir_ / "disc.nrg").string();
  std::string error;
  ASSERT_TRUE(discimage::WriteNrg(nrg, spec_, &error)) << error;
  ASSERT_EQ(cdda_LoadImage(nrg.c_str()), 0);
  CDTOC table{};
  ASSERT_EQ(cdda_ReadTOC(handle_, &table), 0);
  ASSERT_EQ(table.Count, 4);
  EXPECT_EQ(Frames(table.Entries[3].Start), 450 + 150);
  std::vector<uint8_t> got(20 * ZUBDAE_SECTOR_BYTES);
  // These are the last 20 sectors of the disc, 587 to 606.
  ASSERT_EQ(cdda_ReadAudio(handle_, got.data(), 587, 20), 0);
  EXPECT_TRUE(got == Expected(587, 20));
}

// One CD-Text pack: type, track, sequence number, position, 12 bytes of text, CRC.
std::string CdTextPack(int type, int track, int sequence, const std::string& text = "") {
  // A pack is 18 bytes: this 4-byte header, 12 bytes of text and a 2-byte checksum.
  std::string pack{static_cast<char>(type), static_cast<char>(track), static_cast<char>(sequence),
                   '\0'};
  // Short text is padded with zero bytes and longer text is cut, so the length is 12 either way.
  pack += (text + std::string(12, '\0')).substr(0, 12);
  // A CRC-16 with polynomial 0x1021, starting from 0 and taken over the first 16 bytes, high bit
  // first. It is stored inverted, with the high byte in front.
  uint16_t crc = 0;
  for (const char c : pack) {
    crc ^= static_cast<uint16_t>(static_cast<uint8_t>(c) << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  crc = static_cast<uint16_t>(~crc);
  return pack + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
}

// A disc title and the block's three size packs (ISO-8859-1, tracks 1..4, one title pack and
// three size packs, English), numbered from `first`.
std::string CdText(int first = 0) {
  // The explicit lengths keep the zero bytes inside the literals, where a plain C string would end
  // at the first. The pieces add up to 5 + 14 + 1 + 16 = 36 bytes, three packs of 12.
  std::string size = std::string("\0\x01\x04\0\x01", 5) + std::string(14, '\0') + "\x03";
  size += std::string("\x03\0\0\0\0\0\0\0", 8) + std::string("\x09\0\0\0\0\0\0\0", 8);
  std::string text = CdTextPack(0x80, 0, first, std::string("Disc\0", 5));
  // The loop index serves as the pack's track byte and picks its 12-byte slice, while the sequence
  // number carries on from the title pack. With `first` at 0 the packs are numbered 0 to 3.
  for (int k = 0; k < 3; ++k)
    text += CdTextPack(0x8F, k, first + 1 + k, size.substr(12 * static_cast<size_t>(k), 12));
  return text;
}

std::string BrokenChecksum(std::string text) {
  // Byte 17 is the last of the first pack, the low half of its checksum. Flipping one bit there
  // leaves the text intact and the sum wrong.
  text[17] = static_cast<char>(text[17] ^ 1);
  return text;
}

// `image` with a chunk added before its "END!" chunk (the footer's offset names the first
// chunk, which stays where it is).
std::string WithChunk(std::string image, const std::string& id, const std::string& body) {
  // A chunk is a 4-byte id, a 4-byte length with the high byte first, and the body. One CD-Text
  // pack of 18 bytes gives the length 00 00 00 12.
  const uint32_t length = static_cast<uint32_t>(body.size());
  std::string chunk = id;
  for (int shift = 24; shift >= 0; shift -= 8)
    chunk += static_cast<char>((length >> shift) & 0xFF);
  // The image ends with the 8-byte end chunk and a 12-byte footer, so the new chunk goes in 20
  // bytes before the end.
  image.insert(image.size() - 12 - 8, chunk + body);
  return image;
}

// Nero images whose chunks point past the end or hold broken records are refused before libcdio
// reads them (it trusts every length and offset), and so is any mutation of the chunks that
// libcdio could not read: none crashes or stalls the loader.
TEST_F(ZubdaeTest, BrokenNeroImagesAreRefused) {
  const std::string good = (dir_ / "good.nrg").string();
  std::string error;
  ASSERT_TRUE(discimage::WriteNrg(good, spec_, &error)) << error;
  std::string image;
  {
    std::ifstream in(good, std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The footer: "NER5" and the offset of the first chunk.
  size_t chunks = 0;
  // The offset is stored in the last 8 bytes, high byte first.
  for (size_t i = image.size() - 8; i < image.size(); ++i)
    chunks = chunks << 8 | static_cast<uint8_t>(image[i]);
  // The positions below are counted from this chunk, so they mean nothing if the writer puts
  // another one first.
  ASSERT_EQ(image.compare(chunks, 4, "CUEX"), 0);
  // Overwrites bytes in a copy without changing its length, so the other offsets in the image stay
  // valid.
  const auto withBytes = [&](size_t at, std::string bytes) {
    std::string copy = image;
    copy.replace(at, bytes.size(), bytes);
    return copy;
  };
  // Steps over the first chunk, an 8-byte header and ten entries of 8 bytes, to reach the next
  // one.
  const size_t daox = chunks + 8 + 8 * 10;
  // Past its 8-byte header, the second chunk has 22 bytes ahead of its 42-byte track records.
  // Skipping three records and 34 bytes reaches the last field of the fourth track, its end, and
  // byte 21 holds the last track number, raised here from 4 to 9. "No end chunk" removes only
  // those 8 bytes and keeps the footer, while "cut short" loses the footer too.
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"chunk length past the end", withBytes(chunks + 4, std::string("\x7f\xff\xff\xf0", 4))},
      {"footer offset past the end",
       withBytes(image.size() - 8, std::string("\0\0\0\x01\0\0\0\0", 8))},
      {"track end past the data",
       withBytes(daox + 8 + 22 + 42 * 3 + 34, std::string("\0\0\x7f\0\0\0\0\0", 8))},
      {"track count beyond the records", withBytes(daox + 8 + 21, "\x09")},
      {"no end chunk", image.substr(0, image.size() - 12 - 8) + image.substr(image.size() - 12)},
      {"cut short", image.substr(0, image.size() - 40)},
      // libcdio frees CD-Text it cannot read twice.
      {"empty CD-Text", WithChunk(image, "CDTX", "")},
      {"CD-Text packs without size information", WithChunk(image, "CDTX", CdTextPack(0x80, 0, 0))},
      {"CD-Text with a bad checksum", WithChunk(image, "CDTX", BrokenChecksum(CdText()))},
      {"CD-Text numbered out of step", WithChunk(image, "CDTX", CdText(1))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir_ / "broken.nrg").string();
    std::ofstream(path, std::ios::binary) << c.content;
    EXPECT_EQ(cdda_LoadImage(path.c_str()), ZUBDAE_E_IMAGE_TOC);
  }
  // Well-formed CD-Text loads.
  const std::string withText = (dir_ / "text.nrg").string();
  std::ofstream(withText, std::ios::binary) << WithChunk(image, "CDTX", CdText());
  // Shows that the refusals above come from the damage and not from a CD-Text chunk being present
  // at all.
  EXPECT_EQ(cdda_LoadImage(withText.c_str()), 0);
  // Seeded mutations of the chunk area: each loads whole or is refused.
  std::mt19937 random(14);
  for (int i = 0; i < 400; ++i) {
    std::string copy = image;
    // Changes one to four bytes, depending on the index.
    for (int k = 0; k < 1 + i % 4; ++k) {
      // The range runs from the first chunk to the end of the file, so the footer can be hit too,
      // but the sector data is left alone.
      const size_t at = chunks + random() % (copy.size() - chunks);
      copy[at] = static_cast<char>(random());
    }
    const std::string path = (dir_ / "mutated.nrg").string();
    std::ofstream(path, std::ios::binary) << copy;
    // Refusal is a valid outcome. After one the drive would still hold an earlier disc, so the
    // table is read only when this image loaded.
    if (cdda_LoadImage(path.c_str()) != 0) continue;
    CDTOC table{};
    EXPECT_EQ(cdda_ReadTOC(handle_, &table), 0) << i;
  }
}

TEST_F(ZubdaeTest, CdrdaoTocImagesRead) {
  // The first two tracks of the same bin, described by a cdrdao table of contents.
  const std::string toc = (dir_ / "disc.toc").string();
  // The first time on a FILE line is where the track begins in the bin and the second is its
  // length. The second track thus starts at sector 225 and has 150 sectors.
  std::ofstream(toc) << "CD_DA\n"
                        "TRACK AUDIO\nFILE \"disc.bin\" 0 00:03:00\n"
                        "TRACK AUDIO\nFILE \"disc.bin\" 00:03:00 00:02:00\n";
  ASSERT_EQ(cdda_LoadImage(toc.c_str()), 0);
  CDTOC table{};
  ASSERT_EQ(cdda_ReadTOC(handle_, &table), 0);
  ASSERT_EQ(table.Count, 2);
  EXPECT_EQ(Frames(table.Entries[1].Start), 225 + 150);
  // One less than the track's 150 sectors, because the last track's length stops a frame short of
  // the lead-out.
  EXPECT_EQ(Frames(table.Entries[1].Length), 149);
  std::vector<uint8_t> got(20 * ZUBDAE_SECTOR_BYTES);
  ASSERT_EQ(cdda_ReadAudio(handle_, got.data(), 215, 20), 0);
  EXPECT_TRUE(got == Expected(215, 20));
}

TEST_F(ZubdaeTest, BadImagesAreRejectedAndTheDriveKeepsItsDisc) {
  const fs::path bin = dir_ / "disc.bin";
  const auto binSize = fs::file_size(bin);
  auto write = [&](const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return (dir_ / name).string();
  };
  // Writes a shortened bin under a new name with a sheet that points to it. The original bin must
  // stay whole, as it belongs to the disc still in the drive.
  auto truncatedCopy = [&](const std::string& stem, uintmax_t size) {
    fs::copy_file(bin, dir_ / (stem + ".bin"));
    fs::resize_file(dir_ / (stem + ".bin"), size);
    std::ifstream in(cue_);
    std::string sheet((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    sheet.replace(sheet.find("disc.bin"), 8, stem + ".bin");
    return write(stem + ".cue", sheet);
  };
  // A folder with a valid extension, so that it is refused for being a folder and not for its
  // name.
  fs::create_directories(dir_ / "folder.cue");
  const std::string garbage(3000, '\x9c');
  // The files are created while this table is being initialised. "odd" loses 1000 bytes, which is
  // less than one sector and leaves a partial one at the end. "short" keeps 440 whole sectors, but
  // the last track only begins at 450.
  struct Case {
    std::string path;
    int32_t code;
  } cases[] = {
      {(dir_ / "absent.cue").string(), ZUBDAE_E_IMAGE_MISSING},
      {(dir_ / "folder.cue").string(), ZUBDAE_E_IMAGE_NOT_FILE},
      {write("empty.cue", ""), ZUBDAE_E_IMAGE_EMPTY},
      {write("disc.iso", "data"), ZUBDAE_E_IMAGE_FORMAT},
      {write("garbage.cue", garbage), ZUBDAE_E_IMAGE_CUE},
      {write("words.cue", "hello world\n"), ZUBDAE_E_IMAGE_CUE},
      {write("nobin.cue", "FILE \"gone.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"),
       ZUBDAE_E_IMAGE_DATA},
      // libcdio starts a track at its first INDEX 01, the check at its last.
      {write("twice.cue",
             "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
             "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n    INDEX 01 00:01:10\n"),
       ZUBDAE_E_IMAGE_CUE},
      {truncatedCopy("odd", binSize - 1000), ZUBDAE_E_IMAGE_TRUNCATED},
      {truncatedCopy("short", 440 * ZUBDAE_SECTOR_BYTES), ZUBDAE_E_IMAGE_TRUNCATED},
      // libcdio takes a track without its mode for one of 0-byte sectors, and divides by that.
      {write("nomode.toc", "CD_DA\nTRACK\nFILE \"disc.bin\" 0\n"), ZUBDAE_E_IMAGE_TOC},
      {write("comment.toc", "CD_DA\nTRACK // AUDIO\nFILE \"disc.bin\" 0\n"), ZUBDAE_E_IMAGE_TOC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(cdda_LoadImage(c.path.c_str()), c.code);
    char text[ZUBDAE_NAME_SIZE];
    EXPECT_EQ(cdda_GetErrorText(c.code, text, sizeof text), 0);
    // Every code in the table must come with a real message, not an empty one.
    EXPECT_GT(std::strlen(text), 10u);
  }
  // After all these refusals the handle still sees the four-track disc from SetUp: a failed load
  // must not replace or eject it.
  EXPECT_EQ(cdda_GetDeviceReady(handle_), 0);
  CDTOC toc{};
  ASSERT_EQ(cdda_ReadTOC(handle_, &toc), 0);
  EXPECT_EQ(toc.Count, 4);
}

TEST_F(ZubdaeTest, ErrorTextsForKnownCodesOnly) {
  char text[ZUBDAE_NAME_SIZE];
  EXPECT_EQ(cdda_GetErrorText(ZUBDAE_E_NOT_READY, text, sizeof text), 0);
  EXPECT_STREQ(text, "No disc in the drive, or the tray is open");
  // An unknown code is an error, and the buffer is emptied so that the previous message does not
  // linger.
  EXPECT_EQ(cdda_GetErrorText(4242, text, sizeof text), ZUBDAE_E_ARGUMENT);
  EXPECT_STREQ(text, "");
  // Eight bytes hold seven characters and the terminator, just enough for "No disc". Cutting a
  // message to fit counts as success.
  char small[8];
  EXPECT_EQ(cdda_GetErrorText(ZUBDAE_E_NOT_READY, small, sizeof small), 0);
  EXPECT_STREQ(small, "No disc");
}

}  // namespace
