// The program's settings as the player reads them, and the main window's own behaviour: heights,
// staying on top, the stored position, "-resetwinpos" and dragging.
#include "player/app_settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks how stored text turns into values the program can use, and how the main window frame acts
// on them. Each fixture test points XDG_CONFIG_HOME at its own temporary folder, so what Store
// writes is what the readers and the frame find. The frame is driven in a window's order:
// FormCreate takes up the stored state, PositionOnShow gives the place, and toggles and mouse
// steps write new values back. A height or on-top value stored later counts only after another
// FormCreate. The placement table needs no settings and calls KeepGripReachable directly.
class AppSettingsTest : public ::testing::Test {
 protected:
  // An empty optional deletes the value, so a table row can ask for a missing setting as easily as
  // for a stored one.
  void Store(const std::string& name, const std::optional<SettingValue>& value) {
    if (value) {
      WriteSettingValue(SettingsRoot::CurrentUser, kProgramKey, name, *value);
    } else {
      DeleteSettingValue(SettingsRoot::CurrentUser, kProgramKey, name);
    }
  }

  // Must stay declared before env_, whose initializer reads its path.
  TempDir config_{"app_settings_test_"};
  ScopedEnv env_{"XDG_CONFIG_HOME", config_.Path().string()};
};

// Left, top, width and height, not right and bottom: the second screen {1280, 0, 1920, 1080}
// further down ends at 1280 + 1920 = 3200.
const std::vector<TScreenArea> kScreens{{0, 0, 1280, 1024}};

TEST_F(AppSettingsTest, ValuesTakeTheirDefaultsWhenMissingOrBad) {
  const std::optional<SettingValue> missing;
  struct Case {
    const char* name;
    std::optional<SettingValue> stored;
    int32_t expected;
    // A plain function pointer lets one table hold every reader; the lambdas capture nothing and
    // only widen an enum or bool result to int32_t.
    int32_t (*read)();
  } cases[] = {
      {"Size", missing, 190, StoredHeight},
      {"Size", std::string("500"), 190, StoredHeight},
      {"Size", std::string("21"), 21, StoredHeight},
      {"Size", std::string("21px"), 190, StoredHeight},
      {"Size", int32_t{21}, 190, StoredHeight},  // a number that is not a string is unreadable
      {"DriveType", std::string("20"), dtSONY, [] { return int32_t{StoredDriveType()}; }},
      {"DriveType", std::string("23"), dtYAMAHA, [] { return int32_t{StoredDriveType()}; }},
      {"DriveType", std::string("24"), dtAUTO, [] { return int32_t{StoredDriveType()}; }},
      {"DriveType", std::string("-1"), dtAUTO, [] { return int32_t{StoredDriveType()}; }},
      {"CopyMode", missing, cmBurst, [] { return int32_t{StoredCopyMode()}; }},
      {"CopyMode", std::string("1"), cmSync, [] { return int32_t{StoredCopyMode()}; }},
      {"CopyMode", std::string("2"), cmNormal, [] { return int32_t{StoredCopyMode()}; }},
      {"CopyMode", std::string("3"), cmBurst, [] { return int32_t{StoredCopyMode()}; }},
      {"Callback", missing, cmThread, [] { return int32_t{StoredCallbackMode()}; }},
      {"CallBack", std::string("1"), cmWindow, [] { return int32_t{StoredCallbackMode()}; }},
      {"Callback", std::string("2"), cmCallback, [] { return int32_t{StoredCallbackMode()}; }},
      {"Callback", std::string("9"), cmThread, [] { return int32_t{StoredCallbackMode()}; }},
      {"SpectrumType", std::string("6"), 6, StoredSpectrumType},
      {"SpectrumType", std::string("7"), 0, StoredSpectrumType},
      {"SpectrumType", std::string(" 4 "), 4, StoredSpectrumType},
      {"DriveIndex", std::string("3"), 3, StoredDriveIndex},
      {"DriveIndex", std::string("x3"), 0, StoredDriveIndex},
      {"SoundCard", std::string("2"), 2, StoredSoundCard},
      {"OnTop", std::string("1"), 1, [] { return int32_t{StoredOnTop()}; }},
      {"OnTop", std::string("2"), 0, [] { return int32_t{StoredOnTop()}; }},
      {"DspVisible", int32_t{1}, 1, [] { return int32_t{StoredDspVisible()}; }},
      {"DspVisible", missing, 0, [] { return int32_t{StoredDspVisible()}; }},
      {"MultiMon", std::string("0"), 1, [] { return int32_t{KeepOnPrimaryScreen()}; }},
      {"MultiMon", std::string("1"), 0, [] { return int32_t{KeepOnPrimaryScreen()}; }},
      {"MultiMon", missing, 0, [] { return int32_t{KeepOnPrimaryScreen()}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " +
                 (!c.stored ? "(missing)"
                  : std::holds_alternative<std::string>(*c.stored)
                      ? std::get<std::string>(*c.stored)
                      : "integer"));
    Store(c.name, c.stored);
    EXPECT_EQ(c.read(), c.expected);
    // The rows share one store, so each value goes before the next row, which may expect the
    // default. It is deleted under the row's own spelling, as one row writes "CallBack" and the
    // others "Callback".
    Store(c.name, missing);
  }
}

TEST_F(AppSettingsTest, ResetWindowPosOnlyAsTheExactFirstArgument) {
  Store("Left", std::string("40"));
  Store("Top", std::string("50"));
  struct Case {
    std::vector<std::string> args;
    bool reset;
  } cases[] = {
      {{"-resetwinpos"}, true},
      {{"-resetwinpos", "--play"}, true},
      {{"--play", "-resetwinpos"}, false},
      {{"-RESETWINPOS"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    TMainWindowFrame frame;
    frame.FormCreate(c.args);
    EXPECT_EQ(frame.ResetWindowPos(), c.reset);
    // Only the first show ignores the stored position.
    if (c.reset) {
      EXPECT_EQ(frame.PositionOnShow({1280, 1024}, kScreens), std::nullopt);
    }
    // In a reset row this is the second show, since the first one used up the request; in the
    // other rows it is the first.
    EXPECT_EQ(frame.PositionOnShow({1280, 1024}, kScreens), (TPoint{40, 50}));
  }
}

TEST_F(AppSettingsTest, MissingOrBadPositionCentresEachAxisAlone) {
  TMainWindowFrame frame;
  frame.FormCreate({});
  // With nothing stored this is (466, 417), from the full window of 348 by 190.
  EXPECT_EQ(frame.PositionOnShow({1280, 1024}, kScreens),
            (TPoint{(1280 - 348) / 2, (1024 - 190) / 2}));
  Store("Left", std::string("-30"));
  Store("Top", std::string("top"));
  // -30 is a number and leaves 318 columns on the screen, so it stands; "top" is not a number, so
  // only that axis is centred.
  EXPECT_EQ(frame.PositionOnShow({1280, 1024}, kScreens), (TPoint{-30, (1024 - 190) / 2}));
  // The title strip alone centres by its own height.
  Store("Size", std::string("21"));
  frame.FormCreate({});
  // The division drops the half: 1003 / 2 gives 501.
  EXPECT_EQ(frame.PositionOnShow({1280, 1024}, kScreens), (TPoint{-30, (1024 - 21) / 2}));
}

// A window whose title strip no screen shows comes back onto the nearest screen, whole where it
// fits; one that can still be dragged stays where it is.
TEST(WindowPlacement, AWindowOutOfReachComesBackOntoTheNearestScreen) {
  const std::vector<TScreenArea> two{{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}};
  const TSize main{348, 190};
  // The limits show in pairs of rows. With a strip of 21 rows, a top of -15 leaves 6 visible and
  // the window moves, while -10 leaves 11 and it stays. Sideways, 28 visible columns (348 - 320)
  // are too few and 40 (1280 - 1240) are enough. At a top of 1020 only 4 rows of the strip show,
  // so the window is brought back.
  struct Case {
    const char* name;
    std::vector<TScreenArea> screens;
    TPoint at;
    TPoint expected;
  } cases[] = {
      {"far off, up and left", kScreens, {-32767, -32767}, {0, 0}},
      {"far off, down and right", kScreens, {32767, 32767}, {1280 - 348, 1024 - 190}},
      {"the 32-bit ends", kScreens, {INT32_MIN, INT32_MAX}, {0, 1024 - 190}},
      {"strip above the top", kScreens, {500, -15}, {500, 0}},
      {"half the strip shown", kScreens, {500, -10}, {500, -10}},
      {"a sliver on the left", kScreens, {-320, 300}, {0, 300}},
      {"enough of the strip on the right", kScreens, {1240, 300}, {1240, 300}},
      {"below the bottom, body only", kScreens, {100, 1020}, {100, 1024 - 190}},
      {"on the second screen", two, {2000, 500}, {2000, 500}},
      {"past the second screen", two, {9000, 500}, {3200 - 348, 500}},
      {"under the shorter screen", two, {100, 1500}, {100, 1024 - 190}},
      {"across both screens", two, {1100, 100}, {1100, 100}},
      {"no screen known", {}, {-32767, -32767}, {-32767, -32767}},
      {"a screen smaller than the window", {{0, 0, 200, 100}}, {900, 900}, {0, 0}},
  };
  for (const Case& c : cases) {
    // A window larger than its screen lands on the screen's top left corner, not at a negative
    // position, and with no screens the position comes back unchanged. The INT32_MAX row would
    // overflow 32 bits if the window's size were added to it directly.
    EXPECT_EQ(KeepGripReachable(c.at, main, kTitleStripHeight, c.screens), c.expected) << c.name;
  }
}

TEST_F(AppSettingsTest, AStoredPositionOffEveryScreenOpensOnOneWhateverMultiMonSays) {
  for (const char* multiMon : {"0", "1", ""}) {
    Store("MultiMon", std::string(multiMon));
    Store("Left", std::string("-32767"));
    Store("Top", std::string("-32767"));
    TMainWindowFrame frame;
    frame.FormCreate({});
    EXPECT_EQ(frame.PositionOnShow({1280, 1024}, kScreens), (TPoint{0, 0})) << multiMon;
  }
}

TEST_F(AppSettingsTest, DragMovesByTheCursorAndKeepsOnScreenOnlyWithMultiMonZero) {
  // Smaller than kScreens, so the furthest kept position is (1024 - 348, 768 - 190) = (676, 578).
  const TSize screen{1024, 768};
  struct Case {
    std::optional<SettingValue> multiMon;
    TPoint window;    // before the step
    TPoint cursorTo;  // the cursor moves there from (500, 500)
    // With "MultiMon" 0, a window at (-50, -20) is first brought to (0, 0), then moved by the
    // cursor's (-10, -20), which gives (-10, -20). Without it the same step gives (-60, -40).
    TPoint expected;
  } cases[] = {
      // Free: the window follows the cursor anywhere.
      {std::nullopt, {100, 100}, {490, 480}, {90, 80}},
      {std::nullopt, {-50, -20}, {490, 480}, {-60, -40}},
      {std::string("1"), {900, 700}, {520, 530}, {920, 730}},
      // Kept on the primary screen: the position before the step is corrected first, so one
      // step may still leave the screen.
      {std::string("0"), {-50, -20}, {490, 480}, {-10, -20}},
      {std::string("0"), {0, 0}, {510, 505}, {10, 5}},
      {std::string("0"), {900, 700}, {520, 530}, {1024 - 348 + 20, 768 - 190 + 30}},
      {std::string("0"), {676, 578}, {499, 499}, {675, 577}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "window " << c.window.X << "," << c.window.Y << " to "
                                    << c.cursorTo.X << "," << c.cursorTo.Y);
    Store("MultiMon", c.multiMon);
    TMainWindowFrame frame;
    frame.FormCreate({});
    EXPECT_EQ(frame.MouseMove(c.cursorTo, c.window, screen), std::nullopt);  // not dragging
    frame.MouseDown({500, 500});
    const auto moved = frame.MouseMove(c.cursorTo, c.window, screen);
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, c.expected);
    // Read before MouseUp: the position is stored by the move itself, not at the end of the drag.
    EXPECT_EQ(ReadNumberSetting("Left"), c.expected.X);
    EXPECT_EQ(ReadNumberSetting("Top"), c.expected.Y);
    // The next step counts from where the cursor now is.
    if (!KeepOnPrimaryScreen()) {
      // In the first row the window goes from (90, 80) to (93, 84); counting from the press at
      // (500, 500) again would add the first step twice. Rows kept on the primary screen are left
      // out because a window that has just left it is corrected first: (-10, -20) would go to (3,
      // 4), not (-7, -16).
      const auto again = frame.MouseMove({c.cursorTo.X + 3, c.cursorTo.Y + 4}, *moved, screen);
      EXPECT_EQ(again, (TPoint{moved->X + 3, moved->Y + 4}));
    }
    frame.MouseUp();
    EXPECT_EQ(frame.MouseMove({0, 0}, *moved, screen), std::nullopt);
  }
}

TEST_F(AppSettingsTest, HeightToggleAndOnTopAreStored) {
  TMainWindowFrame frame;
  frame.FormCreate({});
  EXPECT_EQ(frame.Height(), kFullHeight);
  EXPECT_EQ(frame.ToggleHeight(), kTitleStripHeight);
  // Each toggle stores the new height at once, so the next FormCreate can start with it.
  EXPECT_EQ(ReadNumberSetting("Size"), kTitleStripHeight);
  EXPECT_EQ(frame.ToggleHeight(), kFullHeight);
  EXPECT_EQ(ReadNumberSetting("Size"), kFullHeight);

  EXPECT_FALSE(frame.OnTop());
  EXPECT_FALSE(frame.TakeSkipShowRebuild());
  EXPECT_TRUE(frame.ToggleOnTop());
  EXPECT_EQ(ReadSetting(SettingsRoot::CurrentUser, kProgramKey, "OnTop", ""), "1");
  // The show that follows the toggle keeps the track list; later ones rebuild it.
  EXPECT_TRUE(frame.TakeSkipShowRebuild());
  // Taking the flag clears it, so one toggle spares just one rebuild.
  EXPECT_FALSE(frame.TakeSkipShowRebuild());

  // A stored 2 marks the menu item but leaves the window normal; the toggle then unmarks it.
  Store("OnTop", std::string("2"));
  frame.FormCreate({});
  EXPECT_FALSE(frame.OnTop());
  EXPECT_TRUE(frame.OnTopChecked());
  // The toggle flips the menu mark, not the window's state. Flipping OnTop(), which is false here,
  // would have stored "1".
  EXPECT_FALSE(frame.ToggleOnTop());
  EXPECT_EQ(ReadSetting(SettingsRoot::CurrentUser, kProgramKey, "OnTop", ""), "0");
}

}  // namespace
