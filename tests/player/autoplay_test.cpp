// The take-over of the desktop's audio-CD handler in the user's mimeapps.list.
#include "player/autoplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/profile.h"
#include "platform/settings.h"
#include "player/app_settings.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks that zub can name itself the audio CD handler in mimeapps.list and later give the file
// back unchanged. Take keeps what it needs for the way back in the program's settings as
// SavedAutoPlay, then zub's entry answers; Restore puts the file back and drops the saved value.
// TAutoplayScope does both over its lifetime. The saved value outlives the object, which lets a
// later start undo a run that ended without Restore.
constexpr const char* kMimeApps =
    "[Default Applications]\n"
    "text/html=browser.desktop\n"
    "x-content/audio-cdda=discplayer.desktop;\n"
    "\n"
    "[Added Associations]\n"
    "x-content/audio-cdda=other.desktop;\n";

class AutoplayTest : public ::testing::Test {
 protected:
  // Runs after the members are built, so MimeAppsFile() already lies in the temporary folder.
  void SetUp() override { std::ofstream(MimeAppsFile()) << kMimeApps; }

  // The section matters, as the sample has the same key under "Added Associations"; "(missing)"
  // tells an absent entry from an empty one.
  std::string Handler() const {
    return GetPrivateProfileString("Default Applications", "x-content/audio-cdda", "(missing)",
                                   MimeAppsFile());
  }
  bool Saved() const {
    return ReadSettingValue(SettingsRoot::CurrentUser, kProgramKey, "SavedAutoPlay").has_value();
  }

  // Declared before env_, which is initialized from its path.
  TempDir config_{"autoplay_test_"};
  ScopedEnv env_{"XDG_CONFIG_HOME", config_.Path().string()};
};

TEST_F(AutoplayTest, SavedAndNamesZubAtStartRestoredAtExit) {
  EXPECT_EQ(MimeAppsFile(), config_ / "mimeapps.list");
  TAutoplayTakeover takeover;
  takeover.Take();
  EXPECT_TRUE(takeover.Holding());
  EXPECT_EQ(Handler(), "net.zubplayer.zub.desktop");
  EXPECT_TRUE(Saved());
  // Nothing else in the file changes.
  EXPECT_EQ(GetPrivateProfileString("Default Applications", "text/html", "", MimeAppsFile()),
            "browser.desktop");
  EXPECT_EQ(
      GetPrivateProfileString("Added Associations", "x-content/audio-cdda", "", MimeAppsFile()),
      "other.desktop;");

  takeover.Restore();
  EXPECT_FALSE(takeover.Holding());
  EXPECT_EQ(Slurp(MimeAppsFile()), kMimeApps);
  EXPECT_FALSE(Saved());
}

TEST_F(AutoplayTest, TheScopeHoldsTheHandlerForItsLife) {
  {
    const TAutoplayScope scope;
    EXPECT_EQ(Handler(), "net.zubplayer.zub.desktop");
  }
  EXPECT_EQ(Slurp(MimeAppsFile()), kMimeApps);
  EXPECT_FALSE(Saved());
}

TEST_F(AutoplayTest, TheNextStartAfterACrashRestoresFirst) {
  {
    TAutoplayTakeover crashed;
    crashed.Take();
    ASSERT_EQ(Handler(), "net.zubplayer.zub.desktop");
    // Ends without Restore.
  }
  TAutoplayTakeover next;
  // The file still names zub here. Saving that as the user's choice would make the Restore below
  // bring back zub's entry instead of discplayer.desktop.
  next.Take();
  EXPECT_EQ(Handler(), "net.zubplayer.zub.desktop");
  EXPECT_TRUE(Saved());
  next.Restore();
  EXPECT_EQ(Slurp(MimeAppsFile()), kMimeApps);
  EXPECT_FALSE(Saved());
}

TEST_F(AutoplayTest, AHandlerChosenMeanwhileIsKept) {
  TAutoplayTakeover takeover;
  takeover.Take();
  WritePrivateProfileString("Default Applications", "x-content/audio-cdda", "chosen.desktop;",
                            MimeAppsFile());
  takeover.Restore();
  EXPECT_EQ(Handler(), "chosen.desktop;");
  // The saved value goes even though the old handler is not put back, so no later start can bring
  // it back over the user's choice.
  EXPECT_FALSE(Saved());
}

// Whatever the file held, zub's entry answers while it runs, and the file comes back byte for
// byte: comments, blanks, other entries, an empty entry, no entry, no file, a symbolic link.
TEST_F(AutoplayTest, EveryStartingPointComesBackByteForByte) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    bool link;            // the file is a symbolic link to one elsewhere
  } cases[] = {
      {"no file", nullptr, false},
      {"no entry", "# mine\n[Default Applications]\ntext/html=browser.desktop\n\n[X]\na=b\n",
       false},
      {"empty entry", "[Default Applications]\nx-content/audio-cdda=\n", false},
      {"comments and CR LF",
       "; kept\r\n[Default Applications]\r\n# note\r\n"
       "x-content/audio-cdda=discplayer.desktop;\r\n",
       false},
      {"a link", kMimeApps, true},
  };
  const std::filesystem::path elsewhere = config_ / "dotfiles" / "mimeapps.list";
  std::filesystem::create_directories(elsewhere.parent_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes a link itself, not the file it points to, so each row starts with nothing at this
    // path.
    std::filesystem::remove(MimeAppsFile());
    const std::filesystem::path real = c.link ? elsewhere : MimeAppsFile();
    if (c.content) std::ofstream(real, std::ios::binary) << c.content;
    if (c.link) std::filesystem::create_symlink(elsewhere, MimeAppsFile());
    TAutoplayTakeover takeover;
    takeover.Take();
    EXPECT_TRUE(takeover.Holding());
    EXPECT_EQ(Handler(), "net.zubplayer.zub.desktop");
    takeover.Restore();
    // With no file at the start, the one made for the takeover must be gone again, not left behind
    // empty.
    EXPECT_EQ(std::filesystem::exists(MimeAppsFile()), c.content != nullptr);
    if (c.content) {
      EXPECT_EQ(Slurp(real), c.content);
    }
    // Replacing the path with a new file would keep the content but turn the link into a plain
    // file.
    EXPECT_EQ(std::filesystem::is_symlink(MimeAppsFile()), c.link);
    EXPECT_FALSE(Saved());
  }
}

TEST_F(AutoplayTest, AnUnreadableStoreNeverFailsStartUp) {
  // The settings folder is a file: nothing can be saved, so nothing is taken over.
  const TempDir other("autoplay_test_");
  std::ofstream(other / "zub") << "not a folder";
  // Must come before the environment changes, because MimeAppsFile() follows XDG_CONFIG_HOME at
  // each call.
  std::filesystem::copy_file(MimeAppsFile(), other / "mimeapps.list");
  const ScopedEnv env("XDG_CONFIG_HOME", other.Path().string());
  TAutoplayTakeover takeover;
  EXPECT_NO_THROW(takeover.Take());
  EXPECT_FALSE(takeover.Holding());
  EXPECT_EQ(Handler(), "discplayer.desktop;");
  // Restore may follow a Take that took nothing.
  EXPECT_NO_THROW(takeover.Restore());
}

}  // namespace
