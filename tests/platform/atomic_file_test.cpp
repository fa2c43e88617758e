/*
 * Checks that a file replaced through AtomicFileWriter shows its new content only at Commit and
 * that a failed or abandoned write leaves the target as it was. Each test works in its own
 * temporary folder, writes through the class or the one-call WriteFileAtomically, and reads the
 * target back. Two of them also count the folder's entries, which exposes a temporary file left
 * behind. The writer is used in a fixed order: construct, write, then Commit before it goes out of
 * scope.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/atomic_file.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {
int EntriesIn(const fs::path& dir) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
    ++n;
  return n;
}
}  // namespace

TEST(AtomicFileWriter, TargetChangesOnlyAtCommit) {
  TempDir dir("zub-atomic-");
  const fs::path target = dir / "track.wav";
  ASSERT_TRUE(WriteFileAtomically(target, "old content"));
  chmod(target.c_str(), 0600);
  {
    AtomicFileWriter writer(target);
    ASSERT_TRUE(writer.Ok());
    ASSERT_TRUE(writer.Write("HEADER..", 8));
    ASSERT_TRUE(writer.Write("data", 4));
    // Overwrites bytes 0 to 3 of "HEADER..data" and keeps the rest, so the result is
    // "RIFFER..data", still 12 bytes long.
    ASSERT_TRUE(writer.WriteAt(0, "RIFF", 4));  // a header completed at the end
    EXPECT_EQ(Slurp(target), "old content") << "nothing shows before the commit";
    // The two entries are the target and the temporary file, which sits in the same folder.
    EXPECT_EQ(EntriesIn(dir), 2);
    ASSERT_TRUE(writer.Commit());
  }
  EXPECT_EQ(Slurp(target), "RIFFER..data");
  EXPECT_EQ(EntriesIn(dir), 1) << "no temporary file is left";
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the replaced file's permissions are kept";

  {
    AtomicFileWriter abandoned(target);
    ASSERT_TRUE(abandoned.Write("half", 4));
  }  // no commit: an error or an exception on the way
  EXPECT_EQ(Slurp(target), "RIFFER..data");
  EXPECT_EQ(EntriesIn(dir), 1);
}

TEST(AtomicFileWriter, AMissingFolderFailsWithItsReason) {
  TempDir dir("zub-atomic-");
  AtomicFileWriter writer(dir / "no" / "such" / "file");
  EXPECT_FALSE(writer.Ok());
  EXPECT_FALSE(writer.Write("x", 1));
  EXPECT_FALSE(writer.Commit());
  // The constructor does not throw; the reason it recorded must survive the failed Write and
  // Commit.
  EXPECT_EQ(writer.ErrorNumber(), ENOENT);
  EXPECT_NE(writer.Error().find("No such file"), std::string::npos) << writer.Error();
}

// A symbolic link stays a link and its file gets the content; a FIFO or a folder is refused and
// stays what it was.
TEST(AtomicFileWriter, LinksAreFollowedAndSpecialFilesRefused) {
  TempDir dir("zub-atomic-");
  ASSERT_TRUE(WriteFileAtomically(dir / "real.wav", "old"));
  // The link's text is relative, so it resolves against the link's own folder, not the working
  // directory.
  fs::create_symlink("real.wav", dir / "link.wav");
  fs::create_symlink("missing.wav", dir / "dangling.wav");
  ASSERT_TRUE(WriteFileAtomically(dir / "link.wav", "new"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
  EXPECT_EQ(Slurp(dir / "real.wav"), "new");
  ASSERT_TRUE(WriteFileAtomically(dir / "dangling.wav", "made"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.wav"));
  EXPECT_EQ(Slurp(dir / "missing.wav"), "made");

  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  fs::create_symlink("fifo", dir / "fifo-link");
  for (const char* name : {"fifo", "folder", "fifo-link"}) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(dir / name, "x", &error));
    // The message names the path the caller gave, so for "fifo-link" the link and not the FIFO
    // behind it.
    EXPECT_EQ(error, (dir / name).string() + ": Not a regular file");
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_TRUE(fs::is_symlink(dir / "fifo-link"));
  // Seven are the test's own: real.wav, link.wav, dangling.wav, missing.wav, fifo, folder and
  // fifo-link.
  EXPECT_EQ(EntriesIn(dir), 7) << "no temporary file is left";
}

// Names up to the system's limit work, though the temporary name adds a few characters.
TEST(AtomicFileWriter, NamesUpToTheLimit) {
  TempDir dir("zub-atomic-");
  // A suffix of eight characters would just fit a limit of 255 at length 247 and exceed it at 248.
  for (size_t length : {247u, 248u, 255u}) {
    const fs::path target = dir / std::string(length, 'n');
    std::string error;
    EXPECT_TRUE(WriteFileAtomically(target, "x", &error)) << length << ": " << error;
    EXPECT_EQ(Slurp(target), "x");
  }
}
