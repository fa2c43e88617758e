/*
 * Checks reading and editing of INI-style profile files, down to the exact bytes. The fixture
 * gives each test a fresh folder and a file path at which nothing exists yet; Write puts raw text
 * there and Read fetches it back, so edits are compared with the whole expected file. Lookups
 * ignore case and settle on the first match, while edits touch only the line or section they name.
 * The last tests force failures and check that the existing file survives them.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/atomic_file.h"
#include "platform/profile.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class ProfileTest : public ::testing::Test {
 protected:
  // Binary mode keeps the line ends as given. The stream is a temporary, so the file is flushed
  // and closed when the statement ends, before any profile call opens it.
  void Write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  std::string Read() {
    std::string text;
    ReadWholeFile(file_, text);
    return text;
  }

  TempDir dir_{"zub-profile-"};
  // Built from dir_, which must therefore stay declared above it.
  fs::path file_ = dir_ / "disc.cddb";
};

}  // namespace

TEST_F(ProfileTest, ReadsLikeTheDesktopsProfileFiles) {
  Write(
      "; a comment\n"
      "[Title]\n"
      "Title=Artist / Album\n"
      "  [ Tracks ]  \n"
      "  Track0 =  First  \n"
      "track1=\"  Quoted  \"\n"
      "Track2=\n"
      "Track0=Second definition\n"
      "[tracks]\n"
      "Track9=in a second section of the same name\n");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Title", "Title", "Artist / Album"},
      {"TITLE", "title", "Artist / Album"},  // without case
      {"Tracks", "TRACK0", "First"},         // blanks trimmed, first definition wins
      {"Tracks", "Track1", "  Quoted  "},    // matching quotes removed
      {"Tracks", "Track2", ""},              // present but empty
      {"Tracks", "Track3", "default"},       // missing key
      {"Tracks", "Track9", "default"},       // only the first section counts
      {"Nowhere", "Title", "default"},       // missing section
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "default", file_), c.expected)
        << c.section << "/" << c.key;
  }
  // The last argument caps the length of the result: "Artist / Album" is cut to its first six
  // characters.
  EXPECT_EQ(GetPrivateProfileString("Title", "Title", "", file_, 6), "Artist");
  EXPECT_EQ(GetPrivateProfileString("Title", "Title", "d", dir_ / "missing.cddb"), "d");
  // The listing keeps file order, each key's own spelling and both definitions of Track0, with
  // blanks and quotes already stripped. Track9 is absent because it belongs to the second section.
  EXPECT_EQ(GetPrivateProfileSection("Tracks", file_),
            (std::vector<std::string>{"Track0=First", "track1=  Quoted  ",
                                      "Track2=", "Track0=Second definition"}));
  EXPECT_EQ(GetPrivateProfileKeys("TRACKS", file_),
            (std::vector<std::string>{"Track0", "track1", "Track2", "Track0"}));
  // Unlike the lookups, the list of names does not merge sections that differ only in case.
  EXPECT_EQ(GetPrivateProfileSectionNames(file_),
            (std::vector<std::string>{"Title", "Tracks", "tracks"}));
}

TEST_F(ProfileTest, ReadsIntegers) {
  Write("[S]\na=42\nb=-17x\nc=abc\nd= 7 \n");
  EXPECT_EQ(GetPrivateProfileInt("S", "a", 5, file_), 42);
  // Digits count up to the first other character, so "-17x" gives -17. Text without a leading
  // number gives 0, not the default; the default of 5 is for a missing key.
  EXPECT_EQ(GetPrivateProfileInt("S", "b", 5, file_), -17);
  EXPECT_EQ(GetPrivateProfileInt("S", "c", 5, file_), 0);
  EXPECT_EQ(GetPrivateProfileInt("S", "d", 5, file_), 7);
  EXPECT_EQ(GetPrivateProfileInt("S", "missing", 5, file_), 5);
}

TEST_F(ProfileTest, WriteReplacesInPlaceAndKeepsEveryOtherLine) {
  Write(
      "; keep me\r\n"
      "[Title]\r\n"
      "Title=Old\r\n"
      "\r\n"
      "[Tracks]\r\n"
      "  TRACK0=one\r\n"
      "Track1=two\r\n"
      "odd line without equals\r\n"
      "\r\n"
      "[Other]\r\n"
      "x=1\r\n");
  // The value changes but the file's own spelling stays: the line becomes "Title=New", not
  // "TITLE=New".
  ASSERT_TRUE(WritePrivateProfileString("title", "TITLE", "New", file_));
  ASSERT_TRUE(WritePrivateProfileString("Tracks", "Track0", "uno", file_));
  // A new key goes after the section's last non-empty line, ahead of the blank line that separates
  // it from [Other].
  ASSERT_TRUE(WritePrivateProfileString("Tracks", "Track2", "three", file_));
  // Passing nullopt removes the key's line, whereas an empty string would be a value.
  ASSERT_TRUE(WritePrivateProfileString("Tracks", "Track1", std::nullopt, file_));
  // A missing section is added at the end after a blank line, with the CRLF line ends the file
  // already uses.
  ASSERT_TRUE(WritePrivateProfileString("New", "k", "v", file_));
  EXPECT_EQ(Read(),
            "; keep me\r\n"
            "[Title]\r\n"
            "Title=New\r\n"
            "\r\n"
            "[Tracks]\r\n"
            "  TRACK0=uno\r\n"
            "odd line without equals\r\n"
            "Track2=three\r\n"
            "\r\n"
            "[Other]\r\n"
            "x=1\r\n"
            "\r\n"
            "[New]\r\n"
            "k=v\r\n");
  ASSERT_TRUE(DeletePrivateProfileSection("tracks", file_));
  EXPECT_EQ(GetPrivateProfileSectionNames(file_),
            (std::vector<std::string>{"Title", "Other", "New"}));
}

TEST_F(ProfileTest, CreatesAMissingFile) {
  ASSERT_TRUE(WritePrivateProfileString("Title", "Title", "A / B", file_));
  ASSERT_TRUE(WritePrivateProfileString("Tracks", "Track0", "x", file_));
  // With no existing line ends to follow, a new file gets plain LF.
  EXPECT_EQ(Read(), "[Title]\nTitle=A / B\n\n[Tracks]\nTrack0=x\n");
}

TEST_F(ProfileTest, FailedWriteLeavesTheFileAsItWas) {
  // A file-size limit makes the write fail half-way, for root too.
  Write("[S]\nk=old\n");
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  // The new content needs 107 bytes: 6 for "[S]" with its line end and "k=", 100 for the value and
  // 1 for the last line end. Only the soft limit is lowered, so it can be raised again without
  // privileges.
  small.rlim_cur = 16;
  // By default SIGXFSZ ends the process; when it is ignored, the write past the limit returns an
  // error instead.
  auto previous = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  const bool written = WritePrivateProfileString("S", "k", std::string(100, 'n'), file_);
  // Restored before the checks, so that the limit cannot disturb other output of the test program.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
  EXPECT_EQ(Read(), "[S]\nk=old\n");
  int leftovers = 0;
  // Adds 1 for every entry other than the profile itself.
  for (const auto& entry : fs::directory_iterator(dir_))
    leftovers += entry.path() != file_;
  EXPECT_EQ(leftovers, 0) << "the temporary file is removed";
}

// A file over the limit, a sparse one of 4 GiB and a FIFO are refused at once: they read as
// empty, and a write leaves them as they are instead of cutting them down to what it writes.
TEST_F(ProfileTest, FilesThatCannotBeAProfileAreRefused) {
  const std::string entry = "[S]\nk=v\n";
  const fs::path fifo = dir_ / "fifo.cddb";
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here, so
  // a reader that did not refuse it could hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* what;
    fs::path file;
    uintmax_t bytes;  // the entry and a comment line; then made sparse up to `size`
    uintmax_t size;
    ProfileReader::State state;
  } cases[] = {
      {"at the limit", dir_ / "limit.cddb", kMaxProfileBytes, 0, ProfileReader::State::Read},
      {"one byte over", dir_ / "over.cddb", kMaxProfileBytes + 1, 0,
       ProfileReader::State::TooLarge},
      {"sparse 4 GiB", dir_ / "sparse.cddb", 64, uintmax_t{4} << 30,
       ProfileReader::State::TooLarge},
      {"FIFO", fifo, 0, 0, ProfileReader::State::Unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.bytes != 0) {
      // The padding makes the size exact: 8 bytes of entry, bytes - 9 semicolons and a line end.
      // For 64 that is 8 + 55 + 1. The filler is one comment line, so the entry still reads as "v"
      // at the limit.
      std::ofstream(c.file, std::ios::binary)
          << entry << std::string(c.bytes - entry.size() - 1, ';') << "\n";
      // Growing the file this way writes no data, so the 4 GiB take up almost no disk space where
      // sparse files are supported.
      if (c.size != 0) fs::resize_file(c.file, c.size);
    }
    const ProfileReader reader(c.file);
    EXPECT_EQ(reader.FileState(), c.state);
    const bool read = c.state == ProfileReader::State::Read;
    EXPECT_EQ(reader.String("S", "k", "none"), read ? "v" : "none");
    EXPECT_EQ(GetPrivateProfileString("S", "k", "none", c.file), read ? "v" : "none");
    // The write checks below run for the two oversized files only.
    if (c.state != ProfileReader::State::TooLarge) continue;
    const uintmax_t before = fs::file_size(c.file);
    std::string error;
    EXPECT_FALSE(WritePrivateProfileEntries({{"S", "k", "new"}}, c.file, &error));
    EXPECT_EQ(error, c.file.string() + ": larger than 1048576 bytes");
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "new", c.file));
    EXPECT_EQ(fs::file_size(c.file), before);
  }
}

TEST_F(ProfileTest, FailedWriteIntoAMissingFolderReportsFailure) {
  // The missing parent folders are not created; the write just returns false.
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", dir_ / "no" / "such" / "f.cddb"));
}
