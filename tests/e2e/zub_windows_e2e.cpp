// zub's windows in one process, as the program makes them, on the offscreen display and the
// private sound server: the "DSP" button shows and hides the panel and stores it, the panel
// comes with the main window when stored so; the player plays through the DSP panel's stages, and
// a plug-in whose module faults as its light is switched on while the disc plays stops the
// player, the fault is shown in its box, and the program goes on (with the slot switched off, Play
// plays again).
// First: the X11 headers that Qt brings in declare names of their own (Display).
#include "player/qt/zub_windows.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QMessageBox>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/app_error.h"
#include "platform/qt/qt_mainloop.h"
#include "platform/settings.h"
#include "player/cdda_library.h"
#include "tests/audio/test_support.h"
#include "tests/player/virtual_drive.h"
#include "tests/support/qt_dialogs.h"
#include "tests/support/temp_dir.h"
#include "tools/mkdisc/disc_image.h"
#include "widgets/bitmap_button.h"
#include "widgets/led_gauge.h"
#include "widgets/led_label.h"
#include "widgets/led_light.h"
#include "widgets/popup_menu.h"

namespace {

constexpr int kCrashInInit = 4;  // the test plug-in's module that faults in its Init

// Answers the next message box with OK and keeps its text.
void AnswerNextBox(QString& text) {
  OnNextModal([&text](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) text = box->text();
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->accept();
  });
}

TEST(ZubWindows, TheDspButtonShowsAndHidesThePanelAndTheStoredStateComesBackWithTheWindow) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const DialogHangGuard guard(60000);
  const QtMainLoopBinding mainLoop;
  const TempDir dir("zub_windows_");
  const ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
  const ScopedEnv data("ZUB_DATA_DIR", dir.Path().string());
  const auto stored = [] {
    return ReadSetting(SettingsRoot::CurrentUser, kProgramKey, "DspVisible", int32_t{-1});
  };
  {
    TZubWindows windows({});
    TMainWindow& main = windows.Main();
    TMMBitmapButton* dspButton = nullptr;
    for (auto* b : main.findChildren<TMMBitmapButton*>())
      if (b->accessibleName() == QStringLiteral("DSP")) dspButton = b;
    ASSERT_NE(dspButton, nullptr);
    main.show();
    EXPECT_FALSE(windows.DspForm().isVisible()) << "nothing stored: the panel stays hidden";
    ASSERT_TRUE(dspButton->isEnabled());
    dspButton->click();
    EXPECT_TRUE(windows.DspForm().isVisible());
    EXPECT_TRUE(main.DspPanelVisible());
    EXPECT_EQ(stored(), 1);
    dspButton->click();
    EXPECT_FALSE(windows.DspForm().isVisible());
    EXPECT_EQ(stored(), 0);
    dspButton->click();
  }
  // The next start: the panel comes with the main window.
  TZubWindows windows({});
  windows.Main().show();
  EXPECT_TRUE(windows.DspForm().isVisible());
}

// While the disc plays, a screen reader reads the LED display's text through the text interface
// and the processor gauge's number through the value interface. (The change events they send
// reach only an active accessibility bridge, which the offscreen display does not have.)
TEST(ZubWindows, AScreenReaderReadsTheDisplayAndTheGaugesWhileTheDiscPlays) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const DialogHangGuard guard(60000);
  const QtMainLoopBinding mainLoop;
  ASSERT_TRUE(PulseServer::Shared().Running()) << PulseServer::Shared().Failure();
  const TempDir dir("zub_accessible_");
  const ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
  const ScopedEnv data("ZUB_DATA_DIR", dir.Path().string());
  discimage::DiscLayout layout;
  layout.tracks = {{75 * 60, false}, {75 * 60, false}};
  ASSERT_TRUE(InsertDiscImage((dir / "disc.cue").string(), layout));
  {
    TZubWindows windows({{}, /*VirtualDrive=*/true, /*PlayWhenSeen=*/true});
    TPlayerController& player = windows.Main().Controller();
    windows.Main().show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return (player.WaveOut().State() & wosPlay) != 0; }, 30000))
        << "the disc does not play";
    windows.DspForm().show();

    TMMLEDLabel* display = windows.Main().Display();
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(display);
    ASSERT_NE(shown, nullptr);
    QAccessibleTextInterface* text = shown->textInterface();
    ASSERT_NE(text, nullptr);
    const auto read = [text] { return text->text(0, text->characterCount()); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return read() == QStringLiteral("PLAYING TRACK 1"); }, 30000))
        << read().toStdString();
    EXPECT_EQ(shown->role(), QAccessible::StaticText);
    EXPECT_EQ(shown->text(QAccessible::Name), QStringLiteral("Display"));

    // The processor gauge: its number as the gauge shows it, within 0..100.
    TMMLEDGauge* cpu = windows.DspForm().CpuGauge();
    QAccessibleInterface* gauge = QAccessible::queryAccessibleInterface(cpu);
    ASSERT_NE(gauge, nullptr);
    QAccessibleValueInterface* value = gauge->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toDouble(), cpu->Position());
    EXPECT_EQ(value->minimumValue().toDouble(), 0.0);
    EXPECT_EQ(value->maximumValue().toDouble(), 100.0);
    EXPECT_EQ(gauge->text(QAccessible::Name), QStringLiteral("CPU"));
    EXPECT_EQ(gauge->textInterface()->text(0, gauge->textInterface()->characterCount()),
              QStringLiteral("%1 %").arg(cpu->Position()));
    player.FormClose();
  }
  LoadCddaLibrary()->LoadImage(nullptr);
}

TEST(ZubWindows, AModuleFaultingAsItIsSwitchedOnStopsThePlayerAndTheProgramGoesOn) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const DialogHangGuard guard(60000);
  const QtMainLoopBinding mainLoop;
  ASSERT_TRUE(PulseServer::Shared().Running()) << PulseServer::Shared().Failure();
  const TempDir dir("zub_plugin_fault_");
  const ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
  const ScopedEnv data("ZUB_DATA_DIR", dir.Path().string());
  std::vector<std::string> errors;
  SetApplicationErrorHandler([&](const std::string& m) { errors.push_back(m); });

  discimage::DiscLayout layout;
  layout.tracks = {{75 * 60, false}, {75 * 60, false}};
  ASSERT_TRUE(InsertDiscImage((dir / "disc.cue").string(), layout));

  {
    TZubWindows windows({{}, /*VirtualDrive=*/true, /*PlayWhenSeen=*/true});
    TPlayerController& player = windows.Main().Controller();
    DspPanel& dsp = windows.Dsp();
    TDspForm& form = windows.DspForm();
    // One set of stages: the player's output is fed by the panel's last slot, its ring buffer
    // feeds the panel's preamp...
    EXPECT_EQ(player.WaveOut().Input(), &dsp.Output());
    EXPECT_EQ(dsp.Preamp().Input(), &player.RingBuffer());
    // ... and one load meter, the panel's, which the audio path reports to.
    EXPECT_TRUE(dsp.DspMeter().IsCurrent());

    windows.Main().show();
    const auto playing = [&] { return (player.WaveOut().State() & wosPlay) != 0; };
    ASSERT_TRUE(QTest::qWaitFor(playing, 30000)) << "the disc does not play";

    ASSERT_EQ(dsp.LoadSlotPlugin(0, ZUB_TEST_PLUGIN_DIR "/tp_std.so"),
              DspPanel::LoadResult::Loaded);
    // Chosen from the module menu, the module fails to start: the light goes out, play goes on.
    QString shown;
    AnswerNextBox(shown);
    form.SlotMenu(0)->actions().at(kCrashInInit)->trigger();
    EXPECT_EQ(shown.toStdString(), DspPanel::kInitFailed);
    EXPECT_FALSE(form.SlotLight(0)->Lit());
    EXPECT_TRUE(playing());

    // Switched on by its light while the disc plays: the player stops and the fault is shown.
    shown.clear();
    AnswerNextBox(shown);
    form.SlotLight(0)->click();
    EXPECT_EQ(shown.toStdString(), DspPanel::kPluginFault);
    EXPECT_TRUE(player.StopRequested());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !playing() && !player.Playing(); }, 20000));
    EXPECT_TRUE(form.SlotLight(0)->Lit());

    // The program goes on: with the faulty slot switched off, Play plays again.
    form.SlotLight(0)->click();
    EXPECT_FALSE(dsp.Dsp(0).Enabled());
    player.playClick();
    EXPECT_TRUE(QTest::qWaitFor(playing, 30000));
    EXPECT_TRUE(windows.Main().isVisible());
    player.FormClose();
  }
  LoadCddaLibrary()->LoadImage(nullptr);
  SetApplicationErrorHandler({});
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
