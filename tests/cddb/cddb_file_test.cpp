#include "cddb/cddb_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cddb/cddb_text.h"
#include "tests/support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

class CddbFileTest : public ::testing::Test {
 protected:
  // A test makes the folder read-only; give it back so that it can be removed.
  void TearDown() override { chmod(dir_.Path().c_str(), 0700); }
  std::string FileText(const std::string& id) const { return Slurp(dir_ / (id + ".cddb")); }
  TempDir dir_{"zub_cddb_file_"};
  ScopedEnv dataDir_{"ZUB_DATA_DIR", dir_.Path()};
};

TEST_F(CddbFileTest, WritesProfileFileAndReadsItBack) {
  WriteCddbFile("801a202", "Test Artist / Two Tracks", {"First Song", "Zweiter Gesang ü"});
  EXPECT_EQ(FileText("801a202"),
            "[Title]\nTitle=Test Artist / Two Tracks\n\n[Tracks]\nTrack0=First Song\n"
            "Track1=Zweiter Gesang ü\n");
  const CddbFileContent read = ReadCddbFile("801a202", kPlayerCddbValueChars);
  EXPECT_EQ(read.title, "Test Artist / Two Tracks");
  EXPECT_EQ(read.trackLines, (Lines{"Track0=First Song", "Track1=Zweiter Gesang ü"}));
  EXPECT_EQ(CddbTrackNames(read.trackLines), (Lines{"First Song", "Zweiter Gesang ü"}));
}

TEST_F(CddbFileTest, MissingFileReadsEmpty) {
  const CddbFileContent read = ReadCddbFile("801a202", kPlayerCddbValueChars);
  EXPECT_EQ(read.title, "");
  EXPECT_TRUE(read.trackLines.empty());
}

// A shorter list leaves the old higher keys in place; readers see them after the new names.
TEST_F(CddbFileTest, FewerTracksKeepHigherKeys) {
  WriteCddbFile("801a202", "Old", {"a", "b", "c"});
  WriteCddbFile("801a202", "New", {"x", "y"});
  const CddbFileContent read = ReadCddbFile("801a202", kPlayerCddbValueChars);
  EXPECT_EQ(read.title, "New");
  EXPECT_EQ(CddbTrackNames(read.trackLines), (Lines{"x", "y", "c"}));
}

// Readers leave empty values out, so an empty name is stored as the default name of its track.
TEST_F(CddbFileTest, EmptyNameKeepsTheLaterNamesInPlace) {
  WriteCddbFile("801a202", "T", {"one", "", "three", " \t "});
  const CddbFileContent read = ReadCddbFile("801a202", kPlayerCddbValueChars);
  EXPECT_EQ(read.trackLines,
            (Lines{"Track0=one", "Track1=Track 2", "Track2=three", "Track3=Track 4"}));
  EXPECT_EQ(CddbTrackNames(read.trackLines), (Lines{"one", "Track 2", "three", "Track 4"}));
}

// A file written elsewhere with empty values: each reads as its track's default name, and the
// later names stay on their tracks.
TEST_F(CddbFileTest, EmptyValuesInAFileKeepTheLaterNamesInPlace) {
  const struct {
    const char* tracks;
    Lines names;
  } cases[] = {
      {"Track0=one\nTrack1=\nTrack2=three\n", {"one", "Track 2", "three"}},
      {"Track0=\nTrack1=two\n", {"Track 1", "two"}},
      {"Track0=one\nTrack1=  \nTrack2=\"\"\nTrack3=four\n", {"one", "Track 2", "Track 3", "four"}},
      {"Track0=one\r\nTrack1=\r\nTrack2=three\r\n", {"one", "Track 2", "three"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tracks);
    {
      std::ofstream out(dir_ / "801a202.cddb", std::ios::binary | std::ios::trunc);
      out << "[Title]\nTitle=T\n[Tracks]\n" << c.tracks;
    }
    const CddbFileContent read = ReadCddbFile("801a202", kPlayerCddbValueChars);
    EXPECT_EQ(CddbTrackNames(read.trackLines), c.names);
    EXPECT_EQ(ReadCddbEntry("801a202", kPlayerCddbValueChars)->tracks, c.names);
  }
}

// Names that readers would change (blanks around them, a pair of quotes, a bare pair of quotes
// that would read back empty) are stored so that they read back as they were.
TEST_F(CddbFileTest, NamesReadBackAsTheyWere) {
  const Lines names = {"\"\"", " padded ", "\"quoted\"", "'single'", "in \"the\" middle"};
  WriteCddbFile("801a202", " \"Title\" ", names);
  const CddbFileContent read = ReadCddbFile("801a202", kPlayerCddbValueChars);
  EXPECT_EQ(read.title, " \"Title\" ");
  EXPECT_EQ(CddbTrackNames(read.trackLines), names);
}

// A cache file stored under the identifier of earlier versions is found and renamed; an entry
// already stored under the new name is never replaced by it.
TEST_F(CddbFileTest, LegacyIdentifierFileIsRenamed) {
  CddbToc toc;
  for (int32_t i = 0; i < 20; ++i)
    toc.push_back({150 + i * 99 * 75, 99 * 75});
  WriteCddbFile("4807bc14", "Old Name", {"a"});
  EXPECT_EQ(CddbFileIdText(toc), "4907bc14");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "4807bc14.cddb"));
  EXPECT_EQ(ReadCddbFile("4907bc14", kPlayerCddbValueChars).title, "Old Name");

  WriteCddbFile("4807bc14", "Older Still", {"b"});
  EXPECT_EQ(CddbFileIdText(toc), "4907bc14");
  EXPECT_EQ(ReadCddbFile("4907bc14", kPlayerCddbValueChars).title, "Old Name");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "4807bc14.cddb"));
}

// A name that holds a line break cannot add keys or sections to the file.
TEST_F(CddbFileTest, LineBreaksInNamesStayInsideTheValue) {
  WriteCddbFile("801a202", "A\n[Tracks]\nTrack0=forged", {"x\r\nTrack1=forged"});
  const CddbFileContent read = ReadCddbFile("801a202", kPlayerCddbValueChars);
  EXPECT_EQ(read.title, "A [Tracks] Track0=forged");
  EXPECT_EQ(read.trackLines, (Lines{"Track0=x  Track1=forged"}));
}

TEST_F(CddbFileTest, ReadsLatin1FilesAsUtf8AndBoundsValues) {
  std::ofstream(dir_ / "801a202.cddb", std::ios::binary)
      << "[Title]\r\nTitle=Caf\xe9\r\n[Tracks]\r\nTrack0=" << std::string(1500, 'n') << "\r\n";
  const CddbFileContent player = ReadCddbFile("801a202", kPlayerCddbValueChars);
  EXPECT_EQ(player.title, "Caf\xc3\xa9");
  EXPECT_EQ(player.trackLines.at(0), "Track0=" + std::string(1023, 'n'));
  const CddbFileContent editor = ReadCddbFile("801a202", kEditorCddbValueChars);
  EXPECT_EQ(editor.trackLines.at(0), "Track0=" + std::string(1500, 'n'));
}

// Only a disc identifier names a file: a caller's text cannot reach outside the cache folder.
TEST_F(CddbFileTest, RefusesTextsThatAreNotDiscIdentifiers) {
  for (const std::string bad : {"", "../801a202", "801A202", "123456789", "80 1a", "/etc/x"}) {
    EXPECT_THROW(WriteCddbFile(bad, "t", {"x"}), EMMCddbError) << bad;
    EXPECT_TRUE(ReadCddbFile(bad, kPlayerCddbValueChars).trackLines.empty()) << bad;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// The folder cannot be written: the message names the file and the reason, and the old entry
// stays as it was.
TEST_F(CddbFileTest, UnwritableFolderRaisesAndKeepsOldFile) {
  WriteCddbFile("801a202", "Old Title", {"old one", "old two"});
  const std::string before = FileText("801a202");
  const std::string expected =
      "Unable to write to " + (dir_ / "801a202.cddb").string() + ": Permission denied";
  chmod((dir_ / "801a202.cddb").c_str(), 0644);
  chmod(dir_.Path().c_str(), 0555);

  const auto attempt = [&]() -> int {  // 0: raised with the expected message
    try {
      WriteCddbFile("801a202", "New Title", {"new"});
    } catch (const EMMCddbError& e) {
      return e.what() == expected ? 0 : 2;
    }
    return 1;
  };
  if (geteuid() == 0) {
    // Permissions do not bind root: try as an ordinary user in a child process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      _exit(attempt());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  } else {
    EXPECT_EQ(attempt(), 0);
  }
  EXPECT_EQ(FileText("801a202"), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator()),
            1);
}

// A disk that fills up half-way (here a file size limit): the reason is in the message, and the
// old entry stays whole.
TEST_F(CddbFileTest, AWriteThatRunsOutOfRoomSaysWhy) {
  WriteCddbFile("801a202", "Old Title", {"old one", "old two"});
  const std::string before = FileText("801a202");
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 64;
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  std::string error;
  try {
    WriteCddbFile("801a202", "A title long enough to pass the limit", {"one", "two", "three"});
  } catch (const EMMCddbError& e) {
    error = e.what();
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(error,
            "Unable to write to " + (dir_ / "801a202.cddb").string() + ": " + std::strerror(EFBIG));
  EXPECT_EQ(FileText("801a202"), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(CddbText, Utf8OrLatin1) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"Se\xc3\xb1or", "Se\xc3\xb1or"},              // valid UTF-8 stays
      {"Caf\xe9", "Caf\xc3\xa9"},                    // ISO-8859-1
      {"\xc0\xaf", "\xc3\x80\xc2\xaf"},              // overlong form is not UTF-8
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},  // surrogate is not UTF-8
      {"\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5"},      // four-byte character
  };
  for (const auto& c : cases)
    EXPECT_EQ(ToUtf8(c.in), c.out) << c.in;
  EXPECT_EQ(TruncateUtf8("a\xc3\xa9"
                         "b",
                         2),
            "a\xc3\xa9");
}

}  // namespace
