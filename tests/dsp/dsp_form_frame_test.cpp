// The DSP panel's window behaviour without widgets: where it opens (the stored "dLeft"/"dTop",
// "-resetwinpos", beside the main window), dragging it, and "DspVisible".
#include "dsp/dsp_form_frame.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "tests/support/temp_dir.h"

namespace {

class DspFormFrameTest : public ::testing::Test {
 protected:
  static void Store(const std::string& name, const std::optional<std::string>& text) {
    if (text) {
      WriteSetting(SettingsRoot::CurrentUser, kProgramKey, name, *text);
    } else {
      DeleteSettingValue(SettingsRoot::CurrentUser, kProgramKey, name);
    }
  }

  TempDir config_{"dsp_form_frame_test_"};
  ScopedEnv env_{"XDG_CONFIG_HOME", config_.Path().string()};
};

constexpr TSize kScreen{1280, 1024};
constexpr TSize kMainSize{348, 190};
const std::vector<TScreenArea> kScreens{{0, 0, 1280, 1024}};

TEST_F(DspFormFrameTest, OpensAtTheStoredPositionCompletedByThePlaceBesideTheMainWindow) {
  const std::optional<std::string> missing;
  // Beside a main window at 100,200: to its right, top edges level.
  constexpr TPoint kBeside{100 + 348 + 4, 200};
  struct Case {
    std::optional<std::string> left, top;
    bool reset;
    TPoint expected;
  } cases[] = {
      {"700", "50", false, {700, 50}},
      {"-20", " 30 ", false, {-20, 30}},       // another screen to the left
      {"700", "5O", false, {700, kBeside.Y}},  // a bad top keeps the left that was read
      {"700", missing, false, {700, kBeside.Y}},
      {"7OO", "50", false, kBeside},  // a bad left ends the reading before the top
      {missing, "50", false, kBeside},
      {"700", "50", true, kBeside},  // -resetwinpos
      // A title strip no screen shows comes back onto it.
      {"-32767", "-32767", false, {0, 0}},
      {"5000", "700", false, {1280 - 450, 1024 - 412}},
  };
  for (const Case& c : cases) {
    Store("dLeft", c.left);
    Store("dTop", c.top);
    TDspFormFrame frame;
    frame.FormCreate(c.reset);
    EXPECT_EQ(frame.OpeningPosition({100, 200}, kMainSize, kScreen, kScreens), c.expected)
        << c.left.value_or("(none)") << ", " << c.top.value_or("(none)") << ", reset " << c.reset;
  }
}

TEST_F(DspFormFrameTest, ThePlaceBesideTheMainWindowStaysOnTheScreen) {
  TDspFormFrame frame;
  frame.FormCreate(true);
  struct Case {
    TPoint main;
    TPoint expected;
  } cases[] = {
      {{100, 200}, {452, 200}},         // room on the right
      {{800, 200}, {346, 200}},         // none on the right: on the left
      {{300, 900}, {652, 1024 - 412}},  // the bottom kept on the screen
      {{-50, -10}, {302, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame.OpeningPosition(c.main, kMainSize, kScreen, kScreens), c.expected)
        << c.main.X << "," << c.main.Y;
  }
}

TEST_F(DspFormFrameTest, DraggingStoresThePositionAndKeepsOnScreenWithMultiMonZero) {
  TDspFormFrame frame;
  EXPECT_FALSE(frame.MouseMove({10, 10}, {0, 0}, kScreen)) << "moves only while dragging";

  frame.MouseDown({500, 500});
  // Without "MultiMon" the panel goes past the left edge and stays there.
  EXPECT_EQ(frame.MouseMove({490, 505}, {5, 100}, kScreen), (TPoint{-5, 105}));
  EXPECT_EQ(ReadNumberSetting("dLeft"), -5);
  EXPECT_EQ(ReadNumberSetting("dTop"), 105);

  // With "MultiMon" 0 the next move first puts it back to left 0, then applies the move.
  Store("MultiMon", "0");
  EXPECT_EQ(frame.MouseMove({488, 505}, {-5, 105}, kScreen), (TPoint{-2, 105}));
  // The right and bottom edges hold the panel's own size.
  EXPECT_EQ(frame.MouseMove({489, 506}, {1000, 700}, kScreen),
            (TPoint{1280 - 450 + 1, 1024 - 412 + 1}));
  EXPECT_EQ(ReadNumberSetting("dLeft"), 831);

  frame.MouseUp();
  EXPECT_FALSE(frame.MouseMove({600, 600}, {0, 0}, kScreen));
}

TEST_F(DspFormFrameTest, DspVisibleIsStoredAsAnInteger) {
  StoreDspVisible(true);
  EXPECT_EQ(ReadSetting(SettingsRoot::CurrentUser, kProgramKey, "DspVisible", int32_t{-1}), 1);
  StoreDspVisible(false);
  EXPECT_EQ(ReadSetting(SettingsRoot::CurrentUser, kProgramKey, "DspVisible", int32_t{-1}), 0);
}

}  // namespace
