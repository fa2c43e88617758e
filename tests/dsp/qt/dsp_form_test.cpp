// The DSP panel's window on the offscreen display: a thin view, so these check the binding both
// ways (a control moves the panel's stage, the panel's handlers move the controls), the menus, and
// the two ways of hiding it.
#include "dsp/qt/dsp_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "platform/settings.h"
#include "tests/support/qt_dialogs.h"
#include "tests/support/temp_dir.h"
#include "widgets/bitmap_button.h"
#include "widgets/led_label.h"
#include "widgets/led_light.h"
#include "widgets/led_panel.h"
#include "widgets/popup_menu.h"
#include "widgets/slider.h"
#include "widgets/spin_wheel.h"
#include "widgets/transparent_button.h"

namespace {

// Turns a menu into one list, top to bottom, with "-" for each separator, so a test compares
// captions, order and grouping in a single check.
QStringList Captions(const QMenu& menu) {
  QStringList list;
  for (const QAction* a : menu.actions())
    list << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return list;
}

class DspFormTest : public ::testing::Test {
 protected:
  // The application has to exist before a test body builds its widgets. The members below, panel_
  // included, are already constructed when this body runs.
  DspFormTest() { TestApplication(); }

  // The order of these members matters: the folder must exist before the two variables take its
  // path, and the panel is created with both set. They are destroyed in reverse.
  TempDir dir_{"dsp_form_test_"};
  ScopedEnv config_{"XDG_CONFIG_HOME", dir_.Path().string()};
  ScopedEnv data_{"ZUB_DATA_DIR", dir_.Path().string()};
  DspPanel panel_;
};

TEST_F(DspFormTest, IsAFramelessPanelWithItsMenu) {
  TDspForm form(panel_);
  EXPECT_EQ(form.size(), QSize(450, 412));
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Digital Sound Processor"));
  EXPECT_EQ(Captions(*form.Popup()),
            (QStringList{"Reset Preamp", "Reset Pitch Shifter", "Reset Delay",
                         "Reset Frequency Shifter", "Reset EQ", "-", "Hide Controller"}));
  EXPECT_EQ(form.CloseButton()->toolTip(),
            QStringLiteral("Hides the Digital Effects Processor Window"));
  // The menus sit on the panel's grey, not on black.
  form.Popup()->adjustSize();
  const QImage menu = form.Popup()->grab().toImage();
  // One pixel stands for the background: four in from the right edge, at half the height. A grey
  // value above 128 is lighter than mid grey, so black, which gives 0, fails.
  const QRgb inside = menu.pixel(menu.width() - 4, menu.height() / 2);
  EXPECT_GT(qGray(inside), 128) << std::hex << inside;
}

TEST_F(DspFormTest, ControlsDriveTheStagesAndFollowThePanel) {
  TDspForm form(panel_);
  TMMSpinWheel* preamp = form.Wheel(DspWheel::PreampWheel);
  QTest::keyClick(preamp, Qt::Key_End);
  // End takes the wheel to 32768, twice the 16384 that the reset below brings back. The caption
  // counts from that middle: 16384 shows 0 and 32768 shows 100, padded to four characters.
  EXPECT_EQ(panel_.Preamp().Volume(), 32768);
  EXPECT_EQ(form.Display(DspWheel::PreampWheel)->Caption(), QStringLiteral(" 100"));

  form.Light(DspLight::EqCheck)->click();
  // A single click switches the stage off, so the equalizer is on in a fresh panel.
  EXPECT_FALSE(panel_.Eq().Enabled());
  EXPECT_FALSE(form.Light(DspLight::EqCheck)->Lit());

  form.EqSlider(3)->setValue(12);
  EXPECT_FLOAT_EQ(panel_.Eq().Filters()[3]->Gain(), 12.0f);
  EXPECT_EQ(form.EqGain(3)->Value(), 12);

  // Typing into an edit moves nothing until the edit is left.
  QLineEdit* sweep = form.Edit(DspEdit::edSweep);
  sweep->setFocus();
  // With the old text selected, the typed characters replace it instead of being added to it.
  sweep->selectAll();
  QTest::keyClicks(sweep, "1.5");
  // The wheel counts hundredths. It still holds its starting 50 while the edit already reads 1.5;
  // Return commits the text, and 1.5 becomes 150 on the wheel and 1.5 in the stage.
  EXPECT_EQ(form.Wheel(DspWheel::SweepWheel)->value(), 50);
  QTest::keyClick(sweep, Qt::Key_Return);
  EXPECT_EQ(form.Wheel(DspWheel::SweepWheel)->value(), 150);
  EXPECT_FLOAT_EQ(panel_.PhaseShift().Sweep(), 1.5f);

  // "Reset DSP" through the panel: the controls show the reset values.
  panel_.btnResetClick();
  EXPECT_EQ(preamp->value(), 16384);
  EXPECT_EQ(form.Display(DspWheel::PreampWheel)->Caption(), QStringLiteral("   0"));
  EXPECT_EQ(form.EqSlider(3)->value(), 0);
  // Reset does not mean the starting value here: this wheel began at 50 and goes to 0.
  EXPECT_EQ(form.Wheel(DspWheel::SweepWheel)->value(), 0);
  EXPECT_EQ(sweep->text(), QStringLiteral("0.00"));
}

TEST_F(DspFormTest, ShowsTheDefaultPresetAppliedAtCreation) {
  // A separate panel writes the preset, so panel_ is not touched by these calls.
  DspPanel saved;
  saved.SetWheel(DspWheel::PitchWheel, -7);
  saved.LightClick(DspLight::DelayCheck);
  saved.SavePreset(dir_.Path() / "default.dsp");

  // The fixture built panel_ before default.dsp existed, so it is creating the form that applies
  // the file, to the panel as well as to the controls.
  TDspForm form(panel_);
  EXPECT_EQ(form.Wheel(DspWheel::PitchWheel)->value(), -7);
  EXPECT_EQ(form.Display(DspWheel::PitchWheel)->Caption(), QStringLiteral(" -7"));
  EXPECT_FALSE(form.Light(DspLight::DelayCheck)->Lit());
  EXPECT_FALSE(panel_.Delay().Enabled());
}

TEST_F(DspFormTest, TheCloseGlyphHidesAndHideControllerAlsoStoresDspVisibleZero) {
  TDspForm form(panel_);
  // Stored as true first, so that the close button leaving it alone and the menu item changing it
  // give different results.
  StoreDspVisible(true);
  form.show();
  EXPECT_TRUE(form.Timer1()->isActive());
  form.CloseButton()->click();
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.Timer1()->isActive());
  // The fallback is false, so a missing setting fails here too.
  EXPECT_TRUE(ReadSetting(SettingsRoot::CurrentUser, kProgramKey, "DspVisible", false));

  form.show();
  // The last item is "Hide Controller".
  form.Popup()->actions().back()->trigger();
  EXPECT_FALSE(form.isVisible());
  // The fallback of -1 tells a stored 0 from a setting that is missing.
  EXPECT_EQ(ReadSetting(SettingsRoot::CurrentUser, kProgramKey, "DspVisible", int32_t{-1}), 0);
}

TEST_F(DspFormTest, ASlotRowShowsItsPlugInAndItsMenuChoosesTheModule) {
  TDspForm form(panel_);
  ASSERT_EQ(panel_.LoadSlotPlugin(2, ZUB_BIN_DIR "/dsp_stereo_tools.so"),
            DspPanel::LoadResult::Loaded);
  const DspSlotState& slot = panel_.Slot(2);
  // Loading a plug-in chooses none of its modules; the row says so until the menu is used.
  EXPECT_EQ(form.SlotModule(2)->text(), QStringLiteral("No Module"));
  QStringList expected;
  for (const std::string& module : slot.modules)
    expected << QString::fromStdString(module);
  expected << "-"
           << "Configure Plugin";
  // Modules come first in the menu, in the slot's own order, so the action at index 1 below is
  // modules.at(1). A mismatch stops the test before that index is used.
  ASSERT_EQ(Captions(*form.SlotMenu(2)), expected);

  form.SlotMenu(2)->actions().at(1)->trigger();
  EXPECT_TRUE(panel_.Dsp(2).Enabled());
  EXPECT_EQ(form.SlotModule(2)->text(), QString::fromStdString(slot.modules.at(1)));
  EXPECT_EQ(form.SlotModule(2)->toolTip(), form.SlotModule(2)->text());

  // Switched off by its light.
  form.SlotLight(2)->click();
  EXPECT_FALSE(form.SlotLight(2)->Lit());
  EXPECT_FALSE(panel_.Dsp(2).Enabled());
}

// A module that takes its time to start keeps neither window from drawing: the event loop runs
// on while the panel, busy, takes no input.
TEST_F(DspFormTest, ASlowModuleKeepsTheWindowsDrawingWhileThePanelIsBusy) {
  TDspForm form(panel_);
  form.show();
  ASSERT_EQ(panel_.LoadSlotPlugin(1, ZUB_TEST_PLUGIN_DIR "/tp_std_slow_init.so"),
            DspPanel::LoadResult::Loaded);
  int ticks = 0;
  int busyTicks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    ++ticks;
    // A tick counts as busy only when the form is disabled and also shows the busy cursor.
    if (!form.isEnabled() && form.cursor().shape() == Qt::BusyCursor) ++busyTicks;
  });
  ticker.start(10);
  // The ticker can fire only while events are processed, and nothing else here runs an event loop,
  // so ticks counted afterwards happened inside this call.
  form.SlotMenu(1)->actions().at(0)->trigger();
  EXPECT_GT(ticks, 0);
  // Equal counts mean that no tick found the panel taking input. The check above keeps this from
  // passing as 0 == 0.
  EXPECT_EQ(busyTicks, ticks);
  EXPECT_TRUE(form.isEnabled());
  EXPECT_NE(form.cursor().shape(), Qt::BusyCursor);
  EXPECT_TRUE(panel_.Dsp(1).ModuleInitialized());
  EXPECT_TRUE(panel_.Dsp(1).Enabled());
  EXPECT_EQ(form.SlotModule(1)->text(), QStringLiteral("Invert"));
}

}  // namespace
