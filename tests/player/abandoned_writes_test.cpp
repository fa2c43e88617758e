// The start's removal of what killed writes left behind, on real folders: only our temporary
// names, only in our folders, only files of ours untouched for a while.
#include "player/abandoned_writes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Sets the file's (or the link's own) modification time `ago` into the past.
void Age(const fs::path& file, std::chrono::seconds ago) {
  const auto then = std::chrono::system_clock::now() - ago;
  const auto since = then.time_since_epoch();
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec =
      static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

TEST(AbandonedWrites, OnlyOurOldTemporaryFilesInOurFoldersGo) {
  const TempDir dir("abandoned_writes_test_");
  const fs::path config = dir.Path() / "config";
  const fs::path settings = config / "zub";
  const fs::path data = dir.Path() / "data";
  fs::create_directories(settings);
  fs::create_directories(data);
  const ScopedEnv configHome("XDG_CONFIG_HOME", config.string());
  const ScopedEnv dataDir("ZUB_DATA_DIR", data.string());
  const auto kOld = std::chrono::hours(1);
  const auto kFresh = std::chrono::seconds(5);

  struct Case {
    fs::path file;
    std::chrono::seconds age;
    bool removed;
  } cases[] = {
      // The settings' atomic writes.
      {settings / ".settings.conf.Ab12Cd", kOld, true},
      {settings / ".machine.conf.Zz0099", kOld, true},
      // Another instance's write under way.
      {settings / ".settings.conf.Qw34Er", kFresh, false},
      {settings / "settings.conf", kOld, false},
      {settings / ".settings.conf.Ab12C", kOld, false},  // not six characters
      {settings / ".other.conf.Ab12Cd", kOld, false},
      // The desktop's folder: only our write of mimeapps.list.
      {config / ".mimeapps.list.Xy98Zw", kOld, true},
      {config / "mimeapps.list.Xy98Zw", kOld, false},  // another program's naming
      {config / ".gtkrc.list.Xy98Zw", kOld, false},
      // The data folder: the cache files' work copies and atomic writes, the presets.
      {data / ".2000b404.cddb.1234.new", kOld, true},
      {data / "..2000b404.cddb.1234.new.Q1w2E3", kOld, true},
      {data / ".2000b404.cddb.Q1w2E3", kOld, true},
      {data / ".default.dsp.Po9Iu8", kOld, true},
      {data / ".2000b404.cddb.5678.new", kFresh, false},
      {data / ".2000b404.cddb.12a4.new", kOld, false},  // not a process number
      {data / ".zzzzzzzz.cddb.1234.new", kOld, false},  // not a disc identifier
      {data / "2000b404.cddb", kOld, false},
      {data / ".notes.txt.Q1w2E3", kOld, false},
  };
  for (const Case& c : cases) {
    std::ofstream(c.file) << "x";
    ASSERT_NO_FATAL_FAILURE(Age(c.file, c.age));
  }
  // A link with our name is never followed nor removed.
  const fs::path target = dir.Path() / "target";
  std::ofstream(target) << "kept";
  const fs::path link = settings / ".settings.conf.Ln1234";
  fs::create_symlink(target, link);
  ASSERT_NO_FATAL_FAILURE(Age(link, kOld));

  EXPECT_EQ(RemoveAbandonedWrites(), 7u);
  for (const Case& c : cases)
    EXPECT_EQ(fs::exists(c.file), !c.removed) << c.file;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(target));
  // Missing folders are no error.
  fs::remove_all(config);
  fs::remove_all(data);
  EXPECT_EQ(RemoveAbandonedWrites(), 0u);
}

}  // namespace
