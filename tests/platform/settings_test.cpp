#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/app_error.h"
#include "platform/dispatcher.h"
#include "platform/settings.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const char kKey[] = "\\Software\\Tessel Inc.\\ZUB\\Gildmark 1.0";

class SettingsTest : public ::testing::Test {
 protected:
  TempDir dir_{"zub-settings-"};
  ScopedEnv configHome_{"XDG_CONFIG_HOME", dir_.Path()};
};

}  // namespace

TEST_F(SettingsTest, LivesUnderTheConfigHome) {
  EXPECT_EQ(SettingsFile(SettingsRoot::CurrentUser), dir_ / "zub" / "settings.conf");
  WriteSetting(SettingsRoot::CurrentUser, kKey, "OnTop", "1");
  EXPECT_TRUE(fs::exists(dir_ / "zub" / "settings.conf"));
}

TEST_F(SettingsTest, NamesAndKeysCompareWithoutCase) {
  WriteSetting(SettingsRoot::CurrentUser, kKey, "CallBack", "2");
  EXPECT_EQ(ReadSetting(SettingsRoot::CurrentUser, kKey, "Callback", "0"), "2");
  EXPECT_EQ(ReadSetting(SettingsRoot::CurrentUser, "software\\tessel inc.\\zub\\GILDMARK 1.0\\",
                        "CALLBACK", "0"),
            "2");
  // Writing under another spelling replaces the one value.
  WriteSetting(SettingsRoot::CurrentUser, kKey, "callback", "1");
  EXPECT_EQ(ReadSetting(SettingsRoot::CurrentUser, kKey, "CallBack", "0"), "1");
}

TEST_F(SettingsTest, ReadsAsTheDefaultsType) {
  WriteSetting(SettingsRoot::CurrentUser, kKey, "DspVisible", true);
  WriteSetting(SettingsRoot::CurrentUser, kKey, "Left", "120");
  WriteSetting(SettingsRoot::CurrentUser, kKey, "Count", int32_t{-7});

  EXPECT_TRUE(ReadSetting(SettingsRoot::CurrentUser, kKey, "DspVisible", false));
  EXPECT_EQ(ReadSetting(SettingsRoot::CurrentUser, kKey, "DspVisible", int32_t{5}), 1);
  EXPECT_EQ(ReadSetting(SettingsRoot::CurrentUser, kKey, "Count", int32_t{0}), -7);
  // A value of the other type reads as unreadable: the default.
  EXPECT_EQ(ReadSetting(SettingsRoot::CurrentUser, kKey, "DspVisible", "x"), "x");
  EXPECT_FALSE(ReadSetting(SettingsRoot::CurrentUser, kKey, "Left", false));
  // Missing values and keys give the default.
  EXPECT_EQ(ReadSetting(SettingsRoot::CurrentUser, kKey, "Top", "d"), "d");
  EXPECT_EQ(ReadSetting(SettingsRoot::CurrentUser, "\\Nowhere", "Left", "d"), "d");
  // The roots are separate stores.
  EXPECT_EQ(ReadSetting(SettingsRoot::LocalMachine, kKey, "Left", "none"), "none");
}

TEST_F(SettingsTest, PathsSplitAtTheLastBackslash) {
  WriteSettingPath(SettingsRoot::CurrentUser, std::string(kKey) + "\\CddbServer", "cddb.example");
  EXPECT_EQ(ReadSetting(SettingsRoot::CurrentUser, kKey, "cddbserver", ""), "cddb.example");
  // An empty value name is the key's default value.
  WriteSettingPath(SettingsRoot::CurrentUser, "\\Classes\\AudioCD\\Shell\\play\\command\\", "cmd");
  EXPECT_EQ(
      ReadSetting(SettingsRoot::CurrentUser, "\\Classes\\AudioCD\\Shell\\play\\command", "", ""),
      "cmd");
  EXPECT_EQ(ReadSettingPath(SettingsRoot::CurrentUser, std::string(kKey) + "\\Missing", "def"),
            "def");
}

TEST_F(SettingsTest, KeepsAnyTextExactly) {
  const std::string awkward = "a=b [c] %41 line\nbreak\r\ttab \xc3\xa9 ";
  WriteSetting(SettingsRoot::CurrentUser, "\\K[1]=x", "name=with\nodd%", awkward);
  EXPECT_EQ(ReadSetting(SettingsRoot::CurrentUser, "\\K[1]=x", "NAME=WITH\nODD%", ""), awkward);
  EXPECT_TRUE(DeleteSettingValue(SettingsRoot::CurrentUser, "\\K[1]=x", "name=with\nodd%"));
  EXPECT_EQ(ReadSetting(SettingsRoot::CurrentUser, "\\K[1]=x", "name=with\nodd%", "gone"), "gone");
}

TEST_F(SettingsTest, UnwritableFolderRaisesAndKeepsTheOldFile) {
  WriteSetting(SettingsRoot::CurrentUser, kKey, "OnTop", "1");
  if (geteuid() == 0) {
    // Permissions do not stop root: make the folder a file's name instead.
    fs::remove_all(dir_ / "zub");
    std::ofstream(dir_ / "zub") << "not a folder";
    EXPECT_THROW(WriteSetting(SettingsRoot::CurrentUser, kKey, "OnTop", "0"), EMMSettingsError);
    return;
  }
  fs::permissions(dir_ / "zub", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_THROW(WriteSetting(SettingsRoot::CurrentUser, kKey, "OnTop", "0"), EMMSettingsError);
  fs::permissions(dir_ / "zub", fs::perms::owner_all);
  std::ifstream file(dir_ / "zub" / "settings.conf");
  const std::string text((std::istreambuf_iterator<char>(file)), {});
  EXPECT_NE(text.find("OnTop=s:1\n"), std::string::npos) << text;
}

// A folder that cannot be written: the message names it and says why (never a missing file),
// the values live on in memory, and the first write that succeeds stores them all.
TEST_F(SettingsTest, FailedWritesStayInMemoryUntilAWriteSucceeds) {
  const fs::path folder = dir_ / "zub";
  { std::ofstream(folder) << "in the way"; }
  std::string message;
  try {
    WriteNumberSetting("SpectrumType", 4);
  } catch (const EMMSettingsError& e) {
    message = e.what();
  }
  EXPECT_NE(message.find(folder.string()), std::string::npos) << message;
  EXPECT_NE(message.find("Not a directory"), std::string::npos) << message;
  EXPECT_EQ(message.find("No such file"), std::string::npos) << message;
  EXPECT_THROW(WriteSetting(SettingsRoot::CurrentUser, kKey, "OnTop", "1"), EMMSettingsError);
  EXPECT_EQ(ReadNumberSetting("SpectrumType", 0), 4);
  EXPECT_EQ(ReadSetting(SettingsRoot::CurrentUser, kKey, "OnTop", "0"), "1");

  // Reported once for a run of failures, however many commands meet them.
  std::vector<std::string> shown;
  SetApplicationErrorHandler([&](const std::string& m) { shown.push_back(m); });
  for (int i = 0; i < 3; ++i)
    WriteSettingsOrReport([&] { WriteNumberSetting("Size", 21 + i); });
  mainloop::ProcessPending();
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_EQ(ReadNumberSetting("Size", 0), 23);

  fs::remove(folder);
  WriteNumberSetting("Left", 10);
  fs::path file = folder / "settings.conf";
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  for (const char* line : {"SpectrumType=s:4\n", "OnTop=s:1\n", "Size=s:23\n", "Left=s:10\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;

  // The next failure is reported again.
  fs::remove_all(folder);
  { std::ofstream(folder) << "in the way"; }
  WriteSettingsOrReport([] { WriteNumberSetting("Size", 190); });
  mainloop::ProcessPending();
  SetApplicationErrorHandler({});
  EXPECT_EQ(shown.size(), 2u);
}

TEST_F(SettingsTest, KilledWriterLeavesTheOldOrTheNewFileNeverATornOne) {
  // A child rewrites a large value over and over, alternating two contents; it is killed at
  // random moments. Whatever the moment, the file must read back whole as one of the two.
  const std::string a(200000, 'a');
  const std::string b(200000, 'b');
  WriteSetting(SettingsRoot::CurrentUser, kKey, "Big", a);
  std::mt19937 rng(12345);
  for (int round = 0; round < 12; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i)
        WriteSetting(SettingsRoot::CurrentUser, kKey, "Big", i % 2 ? a : b);
    }
    usleep(2000 + rng() % 30000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string value = ReadSetting(SettingsRoot::CurrentUser, kKey, "Big", "");
    ASSERT_TRUE(value == a || value == b)
        << "round " << round << ": torn value of length " << value.size();
  }
}

// A settings file over 1 MiB (here a sparse one of 112 MiB) is refused at once with a line on
// stderr: the values read as their defaults, and a write leaves the file as it is.
TEST_F(SettingsTest, AFileTooLargeIsRefusedAndKept) {
  fs::create_directories(dir_ / "zub");
  const fs::path file = SettingsFile(SettingsRoot::CurrentUser);
  std::ofstream(file, std::ios::binary) << "[Software\\Tessel Inc.\\ZUB\\Gildmark 1.0]\nTop=s:42\n";
  EXPECT_EQ(ReadNumberSetting("Top", 0), 42);
  fs::resize_file(file, uintmax_t{112} << 20);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadNumberSetting("Top", 0), 0);
  EXPECT_EQ(ReadNumberSetting("Top", 0), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "zub: " + file.string() + " is larger than 1048576 bytes: its settings are not read\n");
  EXPECT_THROW(WriteNumberSetting("Top", 7), EMMSettingsError);
  EXPECT_EQ(fs::file_size(file), uintmax_t{112} << 20);

  // Cut back to its values, it is read again; the value whose write it refused stays in memory
  // until a write stores it.
  fs::resize_file(file, 55);
  std::ofstream(file, std::ios::binary)
      << "[Software\\Tessel Inc.\\ZUB\\Gildmark 1.0]\nTop=s:43\nLeft=s:5\n";
  EXPECT_EQ(ReadNumberSetting("Left", 0), 5);
  EXPECT_EQ(ReadNumberSetting("Top", 0), 7);
}

// The file is read as it stands at every read: a change made by another program, even one of the
// same size right after a read, is seen.
TEST_F(SettingsTest, AChangeByAnotherProgramIsSeenAtTheNextRead) {
  fs::create_directories(dir_ / "zub");
  const fs::path file = SettingsFile(SettingsRoot::CurrentUser);
  for (int round = 0; round < 20; ++round) {
    const std::string value = std::to_string(10 + round);
    {
      std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
      out << "[Software\\Tessel Inc.\\ZUB\\Gildmark 1.0]\nTop=s:" << value << "\n";
    }
    EXPECT_EQ(ReadNumberSetting("Top", 0), 10 + round);
  }
}
