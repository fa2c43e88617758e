// The preferences dialog: what it shows for the stored values, what OK stores and what Cancel
// leaves alone, through the logic and through the dialog on the offscreen display.
#include "prefs/config_model.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_error.h"
#include "platform/dispatcher.h"
#include "platform/settings.h"
#include "prefs/qt/config_form.h"
#include "tests/support/qt_dialogs.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Two drives and two sound cards, as the main window would hand them over.
TConfigDevices TwoOfEach() {
  // Each drive is given as its name, its device node or image path, a type and an index. The
  // dialog shows the first two as "TEST DRIVE A (/dev/sr0)". windows98 is left as TConfigDevices
  // sets it.
  TConfigDevices d;
  d.cdDevices = {{"TEST DRIVE A", "/dev/sr0", dtAUTO, 0},
                 {"zub virtual drive", "/tmp/disc.cue", dtAUTO, 1}};
  d.soundCards = {"Null Output", "Second Output"};
  return d;
}

// Every test gets its own temporary settings folder through XDG_CONFIG_HOME, so a test starts with
// no stored values.
class ConfigTest : public ::testing::Test {
 protected:
  // Qt needs an application object before the first widget is built, and SetUp runs ahead of each
  // test body.
  void SetUp() override { TestApplication(); }

  static void Store(const std::string& name, const SettingValue& value) {
    WriteSettingValue(SettingsRoot::CurrentUser, kProgramKey, name, value);
  }
  // The stored string; nothing when the value is missing or not a string.
  static std::optional<std::string> Stored(const std::string& name) {
    auto v = ReadSettingValue(SettingsRoot::CurrentUser, kProgramKey, name);
    // The type is checked first because std::get would throw on a value that holds an int32_t.
    if (!v || !std::holds_alternative<std::string>(*v)) return std::nullopt;
    return std::get<std::string>(*v);
  }
  // fs::remove does not fail when the file is missing, so a loop may call this before anything has
  // been stored.
  static void Forget() { fs::remove(SettingsFile(SettingsRoot::CurrentUser)); }
  static std::string FileBytes() { return Slurp(SettingsFile(SettingsRoot::CurrentUser)); }

  static QComboBox* List(QWidget* form, const char* name) {
    // findChild matches both the widget type and the object name, so the names used in these tests
    // must equal the object names the form sets.
    auto* combo = form->findChild<QComboBox*>(name);
    EXPECT_TRUE(combo) << name;
    return combo;
  }

  // home_ must be declared before config_, whose initializer uses its path; members are built in
  // this order and destroyed in reverse.
  TempDir home_{"zub_prefs_"};
  ScopedEnv config_{"XDG_CONFIG_HOME", home_.Path().string()};
};

TEST_F(ConfigTest, FirstRunShowsFirstItemsAndOkStoresThem) {
  TConfigForm form(nullptr, TwoOfEach());
  EXPECT_EQ(form.windowTitle(), "Zubrano Config");
  const std::vector<std::pair<const char*, const char*>> shown = {
      {"cdlist", "TEST DRIVE A (/dev/sr0)"},
      {"cdtype", "AUTO (Recommended)"},
      {"ripmode", "Burst Copy"},
      {"cddblist", "gnudb.gnudb.org"},
      {"CardList", "Null Output"},
      {"cbtype", "Thread"}};
  for (const auto& [name, text] : shown) {
    EXPECT_EQ(List(&form, name)->currentIndex(), 0) << name;
    EXPECT_EQ(List(&form, name)->currentText(), text) << name;
  }
  // With 24 types the valid indexes are 0 to 23, the limit that StoredValueSelectsItem probes with
  // "23" and "24".
  EXPECT_EQ(List(&form, "cdtype")->count(), 24);
  EXPECT_EQ(List(&form, "cddblist")->count(), 11);
  auto* multiMon = form.findChild<QCheckBox*>("MultiMon");
  ASSERT_TRUE(multiMon);
  EXPECT_FALSE(multiMon->isChecked());
  EXPECT_FALSE(multiMon->isEnabled());

  form.show();
  form.findChild<QPushButton*>("MMBitmapButton1")->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_FALSE(form.isVisible());
  // The lists store their index as a string, except CddbServer, which stores the server's text.
  const std::vector<std::pair<const char*, const char*>> stored = {
      {"DriveIndex", "0"}, {"DriveType", "0"}, {"CopyMode", "0"}, {"CddbServer", "gnudb.gnudb.org"},
      {"SoundCard", "0"},  {"Callback", "0"}};
  // Written in this order, so they stand in the fresh file in this order.
  const std::string file = FileBytes();
  // The comparison below is strict, so even the first name has to stand after offset 0 in the
  // file.
  size_t previous = 0;
  for (const auto& [name, value] : stored) {
    EXPECT_EQ(Stored(name), value) << name;
    // The "=s:" is how a string value is marked in the file; including it keeps the search from
    // matching the name alone.
    const size_t at = file.find(std::string(name) + "=s:");
    EXPECT_NE(at, std::string::npos) << name;
    EXPECT_GT(at, previous) << name << " out of order in\n" << file;
    previous = at;
  }
  // The box is disabled, so OK must leave no MultiMon value of any type, not even "0".
  EXPECT_FALSE(ReadSettingValue(SettingsRoot::CurrentUser, kProgramKey, "MultiMon"));
}

TEST_F(ConfigTest, StoredValueSelectsItem) {
  struct Case {
    const char* name;
    SettingValue stored;
    // A pointer to member lets one table check different lists of the model.
    TConfigList TConfigModel::*list;
    int32_t itemIndex;
  };
  // Text that is not wholly a number, or too large for 32 bits, falls back to item 0, while a
  // readable number outside the list selects nothing (-1). So "9x" gives 0, but "-1" gives -1.
  // Server names are matched without case.
  const Case cases[] = {
      {"DriveType", "23", &TConfigModel::cdtype, 23},
      {"DriveType", "9", &TConfigModel::cdtype, 9},
      {"DriveType", "abc", &TConfigModel::cdtype, 0},
      {"DriveType", "", &TConfigModel::cdtype, 0},
      {"DriveType", "9x", &TConfigModel::cdtype, 0},
      {"DriveType", "99999999999", &TConfigModel::cdtype, 0},
      {"DriveType", int32_t{9}, &TConfigModel::cdtype, 0},  // not a string value
      {"DriveType", "24", &TConfigModel::cdtype, -1},       // beyond the list: no selection
      {"DriveType", "-1", &TConfigModel::cdtype, -1},
      {"DriveIndex", "1", &TConfigModel::cdlist, 1},
      {"DriveIndex", "2", &TConfigModel::cdlist, -1},
      {"CopyMode", "2", &TConfigModel::ripmode, 2},
      {"SoundCard", "1", &TConfigModel::CardList, 1},
      {"callback", "1", &TConfigModel::cbtype, 1},  // names compare without case
      {"CddbServer", "FREEDB.freedb.ORG", &TConfigModel::cddblist, 2},
      {"CddbServer", "", &TConfigModel::cddblist, 0},
      {"CddbServer", int32_t{3}, &TConfigModel::cddblist, 0},
  };
  for (const Case& c : cases) {
    Forget();
    Store(c.name, c.stored);
    // The model reads the settings in its constructor, so the value has to be stored before this
    // line.
    const TConfigModel model(TwoOfEach());
    // Several cases share a name, so the message adds the position in the table; that works only
    // because c is a reference into cases.
    EXPECT_EQ((model.*c.list).itemIndex, c.itemIndex) << c.name << " case #" << (&c - cases);
  }
}

TEST_F(ConfigTest, ChosenItemStoresItsIndex) {
  struct Case {
    const char* list;
    const char* item;
    const char* name;
    const char* stored;
  };
  const Case cases[] = {
      {"cdtype", "YAMAHA", "DriveType", "23"},
      {"cdtype", "KODAK", "DriveType", "9"},
      {"ripmode", "Sector Synchronization", "CopyMode", "1"},
      {"cbtype", "Callback", "Callback", "2"},
      {"cddblist", "localhost", "CddbServer", "localhost"},
      {"CardList", "Second Output", "SoundCard", "1"},
      {"cdlist", "zub virtual drive (/tmp/disc.cue)", "DriveIndex", "1"},
  };
  for (const Case& c : cases) {
    Forget();
    TConfigForm form(nullptr, TwoOfEach());
    form.show();
    QComboBox* combo = List(&form, c.list);
    const int index = combo->findText(c.item);
    // findText answers -1 for a missing item, and setting that index would clear the selection
    // instead of choosing one.
    ASSERT_GE(index, 0) << c.item;
    combo->setCurrentIndex(index);
    form.findChild<QPushButton*>("MMBitmapButton1")->click();
    EXPECT_EQ(Stored(c.name), c.stored) << c.item;
  }
}

TEST_F(ConfigTest, HandEnteredServerIsKeptAsExtraItem) {
  Store("CddbServer", "cddb.example.org:8880");
  TConfigForm form(nullptr, TwoOfEach());
  QComboBox* servers = List(&form, "cddblist");
  // The 11 built-in servers take indexes 0 to 10, so the stored one is appended as item 11 and
  // selected.
  EXPECT_EQ(servers->count(), 12);
  EXPECT_EQ(servers->currentIndex(), 11);
  EXPECT_EQ(servers->currentText(), "cddb.example.org:8880");
  form.show();
  form.findChild<QPushButton*>("MMBitmapButton1")->click();
  EXPECT_EQ(Stored("CddbServer"), "cddb.example.org:8880");
}

TEST_F(ConfigTest, NoDevicesStoreMinusOne) {
  // Index 0 would be valid with a device present; with empty lists it selects nothing, and OK
  // replaces it with "-1".
  Store("DriveIndex", "0");
  Store("SoundCard", "0");
  TConfigForm form(nullptr, TConfigDevices{});
  EXPECT_EQ(List(&form, "cdlist")->count(), 0);
  EXPECT_EQ(List(&form, "cdlist")->currentIndex(), -1);
  EXPECT_EQ(List(&form, "CardList")->currentIndex(), -1);
  form.show();
  form.findChild<QPushButton*>("MMBitmapButton1")->click();
  EXPECT_EQ(Stored("DriveIndex"), "-1");
  EXPECT_EQ(Stored("SoundCard"), "-1");
  EXPECT_EQ(Stored("DriveType"), "0");
}

TEST_F(ConfigTest, CancelAfterChangingEveryListStoresNothing) {
  struct Way {
    const char* what;
    std::function<void(QWidget*)> end;
  };
  const Way ways[] = {
      {"Cancel button", [](QWidget* d) { d->findChild<QPushButton*>("MMBitmapButton2")->click(); }},
      {"Escape key", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }},
      {"window closed", [](QWidget* d) { d->close(); }},
  };
  // Stored once for all three ways: each way must leave the file as it was, so the next one starts
  // from the same values.
  Store("DriveIndex", "1");
  Store("DriveType", "23");
  Store("CopyMode", "2");
  Store("CddbServer", "cddb.example.org");
  Store("SoundCard", "1");
  Store("Callback", "1");
  Store("MultiMon", "1");
  const std::string before = FileBytes();
  for (const Way& way : ways) {
    DialogHangGuard guard(10000);
    // Registered before Run, which does not return until the dialog has ended. Capturing way by
    // reference is fine because Run returns within the same pass.
    OnNextModal([&way](QWidget* dialog) {
      // Stepping with wraparound changes every list that has at least two items: type 23 of 24
      // becomes 24 % 24 = 0, and drive 1 of 2 becomes 0.
      for (auto* combo : dialog->findChildren<QComboBox*>())
        combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
      way.end(dialog);
    });
    EXPECT_FALSE(TConfigForm::Run(nullptr, TwoOfEach())) << way.what;
    EXPECT_EQ(FileBytes(), before) << way.what;
  }
}

TEST_F(ConfigTest, MultiMonOnlyOnWindows98) {
  struct Case {
    bool windows98;
    // nullopt means that no value is stored before the model is built.
    std::optional<const char*> stored;
    bool shownChecked;
    bool check;  // what the user sets, where the box is enabled
    const char* after;
  };
  const Case cases[] = {
      {false, "1", false, false, "1"},  // disabled: OK leaves the stored value alone
      {true, "1", true, false, "0"},
      {true, "0", false, true, "1"},
      {true, std::nullopt, false, true, "1"},
  };
  for (const Case& c : cases) {
    Forget();
    if (c.stored) Store("MultiMon", *c.stored);
    TConfigDevices devices = TwoOfEach();
    devices.windows98 = c.windows98;
    TConfigModel model(devices);
    EXPECT_EQ(model.multiMonEnabled, c.windows98);
    EXPECT_EQ(model.multiMonChecked, c.shownChecked) << "case #" << (&c - cases);
    // A disabled box cannot be changed by the user, so the first case saves with the box shown
    // unchecked and still expects the stored "1" to survive.
    if (model.multiMonEnabled) model.multiMonChecked = c.check;
    model.Save();
    EXPECT_EQ(Stored("MultiMon"), c.after) << "case #" << (&c - cases);
  }
}

TEST_F(ConfigTest, FailedWriteIsReportedAndDialogStaysOpen) {
  // The settings folder is taken by a file, so nothing can be written.
  fs::create_directories(home_.Path());
  { std::ofstream(home_ / "zub") << "in the way"; }
  std::vector<std::string> shown;
  // The handler refers to the local vector, so it is taken out again below before the vector goes
  // away.
  SetApplicationErrorHandler([&](const std::string& m) { shown.push_back(m); });
  TConfigForm form(nullptr, TwoOfEach());
  form.show();
  form.findChild<QPushButton*>("MMBitmapButton1")->click();
  // Pending main loop work runs while the handler is still set, so a report queued there is also
  // collected.
  mainloop::ProcessPending();
  SetApplicationErrorHandler({});
  EXPECT_TRUE(form.isVisible());
  EXPECT_NE(form.result(), QDialog::Accepted);
  ASSERT_EQ(shown.size(), 1u);
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // rest of the message free.
  EXPECT_EQ(shown[0].rfind("Unable to write settings", 0), 0u) << shown[0];
}

}  // namespace
