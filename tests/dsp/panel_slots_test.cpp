// The DSP panel's plug-in slots with real plug-ins: the browse button, the module menu and the
// slot's light, with the messages they show.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "dsp/dsp_panel.h"
#include "platform/dispatcher.h"
#include "platform/wave_out_device.h"
#include "player/playback_chain.h"
#include "tests/dsp/panel_fixture.h"
#include "tests/plugins/plugin_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kVocal = ExamplePlugin("dsp_vocal_remover");
const std::string kStereo = ExamplePlugin("dsp_stereo_tools");

constexpr int kInvert = 0;
constexpr int kFailingInit = 2;
constexpr int kCrashInInit = 4;

// An endless source of silence: the chain plays until it is stopped.
class EndlessSilence : public TMMDSPComponent {
 public:
  bool HasInput() const override { return false; }
  void BufferLoad(PWaveHdr header, bool& moreBuffers) override {
    std::memset(header->lpData, 0, header->dwBufferLength);
    header->dwBytesRecorded = header->dwBufferLength;
    moreBuffers = true;
  }
};

class DspPanelSlots : public testing::Test {
 protected:
  ScriptedPanelView view_;
  DspPanel panel_{&view_};
};

TEST_F(DspPanelSlots, SlotsStartEmptyAndOff) {
  for (int k = 0; k < kDspSlots; ++k) {
    EXPECT_EQ(panel_.Slot(k).name, "NONE");
    EXPECT_EQ(panel_.Slot(k).module, "No Module");
    EXPECT_TRUE(panel_.Slot(k).light);
    EXPECT_FALSE(panel_.Dsp(k).Enabled());
    EXPECT_EQ(panel_.Dsp(k).PlugIn(), nullptr);
  }
}

TEST_F(DspPanelSlots, BrowsingLoadsThePlugInAndChoosingAModuleSwitchesItOn) {
  view_.files = {kStereo};
  panel_.DspBrowseClick(1);
  const TMMDSPPlugin& dsp = panel_.Dsp(1);
  ASSERT_NE(dsp.PlugIn(), nullptr);
  EXPECT_EQ(panel_.Slot(1).name, dsp.PlugIn()->description);
  EXPECT_EQ(panel_.Slot(1).module, "No Module");
  ASSERT_EQ(static_cast<int>(panel_.Slot(1).modules.size()), dsp.PlugIn()->count);
  EXPECT_FALSE(dsp.Enabled());  // until a module is chosen

  ASSERT_TRUE(panel_.DspModuleClick(1, 2));
  EXPECT_TRUE(dsp.Enabled());
  EXPECT_TRUE(dsp.ModuleInitialized());
  EXPECT_EQ(panel_.Slot(1).module, panel_.Slot(1).modules[2]);
  EXPECT_TRUE(view_.questions.empty());
  EXPECT_TRUE(view_.errors.empty());
  EXPECT_TRUE(view_.messages.empty());
}

TEST_F(DspPanelSlots, FreeingATakenSlotAsksFirst) {
  ASSERT_EQ(panel_.LoadSlotPlugin(0, kVocal), DspPanel::LoadResult::Loaded);
  ASSERT_TRUE(panel_.DspModuleClick(0, 0));
  const DspSlotState before = panel_.Slot(0);

  // No: nothing changes, and no file is asked for.
  view_.files = {kStereo};
  panel_.DspBrowseClick(0);
  EXPECT_EQ(view_.questions, std::vector<std::string>{DspPanel::kSlotTaken});
  EXPECT_EQ(view_.files.size(), 1u);
  EXPECT_NE(panel_.Dsp(0).PlugIn(), nullptr);
  EXPECT_TRUE(panel_.Dsp(0).Enabled());

  // Yes, then the dialog is cancelled: the slot is empty and off, and its row says so.
  view_.answerYes = true;
  view_.files = {std::nullopt};
  panel_.DspBrowseClick(0);
  EXPECT_EQ(panel_.Dsp(0).PlugIn(), nullptr);
  EXPECT_FALSE(panel_.Dsp(0).Enabled());
  EXPECT_NE(before.name, "NONE");
  EXPECT_EQ(panel_.Slot(0).name, "NONE");
  EXPECT_EQ(panel_.Slot(0).module, "No Module");
  EXPECT_FALSE(panel_.Slot(0).light);
  EXPECT_TRUE(panel_.Slot(0).modules.empty());

  // An empty slot is not asked about.
  view_.files = {kStereo};
  panel_.DspBrowseClick(0);
  EXPECT_EQ(view_.questions.size(), 2u);
  ASSERT_NE(panel_.Dsp(0).PlugIn(), nullptr);
  EXPECT_EQ(panel_.Dsp(0).PlugIn()->fileName, kStereo);
  EXPECT_EQ(panel_.Slot(0).module, "No Module");
}

TEST_F(DspPanelSlots, FilesThatAreNoPlugInsLeaveTheSlotEmpty) {
  const TempDir dir("zub_slot_");
  std::ofstream(dir / "notes.so") << "not a library";
  const std::string notes = (dir / "notes.so").string();
  const std::string noExports = TestPlugin("tp_no_exports");
  const std::string hangs = TestPlugin("tp_constructor_hang");
  // The error box says why a file the user chose is refused.
  const struct {
    std::string file;
    DspPanel::LoadResult result;
    std::string error;  // how the one error shown begins; empty: none
  } cases[] = {
      {notes, DspPanel::LoadResult::NotAPlugin, notes + " is not a DSP plug-in (" + notes},
      {noExports, DspPanel::LoadResult::NotAPlugin,
       noExports + " is not a DSP plug-in (it exports no DSP plug-in header function)"},
      {hangs, DspPanel::LoadResult::NotAPlugin,
       hangs + " is not a DSP plug-in (the library did not finish loading in 300 ms)"},
      {TestPlugin("tp_std_none"), DspPanel::LoadResult::NoModules, DspPanel::kNotAPlugin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    view_.errors.clear();
    view_.files = {c.file};
    // Only the library that never returns waits the whole time; the others answer at once.
    panel_.Dsp(2).SetLoadCheckMs(c.file == hangs ? 300 : TMMDSPPlugin::kLoadCheckMs);
    panel_.DspBrowseClick(2);
    EXPECT_EQ(panel_.Dsp(2).PlugIn(), nullptr);
    EXPECT_EQ(panel_.Slot(2).name, "NONE");
    EXPECT_EQ(panel_.Slot(2).module, "No Module");
    ASSERT_EQ(view_.errors.size(), 1u);
    EXPECT_EQ(view_.errors[0].rfind(c.error, 0), 0u) << view_.errors[0];
    EXPECT_TRUE(view_.messages.empty());
    EXPECT_EQ(panel_.LoadSlotPlugin(2, c.file), c.result);
  }
}

TEST_F(DspPanelSlots, AModuleThatFailsToInitialiseSwitchesTheLightOff) {
  PluginProbe probe("tp_std");
  ASSERT_EQ(panel_.LoadSlotPlugin(3, TestPlugin("tp_std")), DspPanel::LoadResult::Loaded);
  for (int module : {kFailingInit, kCrashInInit}) {
    SCOPED_TRACE(module);
    view_.messages.clear();
    EXPECT_FALSE(panel_.DspModuleClick(3, module));
    EXPECT_EQ(view_.messages, std::vector<std::string>{DspPanel::kInitFailed});
    EXPECT_FALSE(panel_.Slot(3).light);
    EXPECT_EQ(panel_.Slot(3).module, "No Module");
    EXPECT_FALSE(panel_.Dsp(3).Enabled());
  }
  EXPECT_TRUE(view_.errors.empty());
}

TEST_F(DspPanelSlots, TheLightSwitchesTheSlotAndReportsAFaultingModule) {
  PluginProbe probe("tp_std");
  int faults = 0;
  panel_.SetOnPluginFault([&] { ++faults; });
  ASSERT_EQ(panel_.LoadSlotPlugin(0, TestPlugin("tp_std")), DspPanel::LoadResult::Loaded);
  ASSERT_TRUE(panel_.DspModuleClick(0, kInvert));

  panel_.DspCheckClick(0);  // off: the module quits
  EXPECT_FALSE(panel_.Slot(0).light);
  EXPECT_FALSE(panel_.Dsp(0).Enabled());
  EXPECT_FALSE(panel_.Dsp(0).ModuleInitialized());
  panel_.DspCheckClick(0);  // on: initialised again
  EXPECT_TRUE(panel_.Dsp(0).Enabled());
  EXPECT_TRUE(panel_.Dsp(0).ModuleInitialized());
  EXPECT_EQ(faults, 0);

  // A module whose Init faults: the light goes out when it is chosen; switched on again, the
  // player is stopped and the fault is shown, and the light and the slot stay on.
  EXPECT_FALSE(panel_.DspModuleClick(0, kCrashInInit));
  panel_.DspCheckClick(0);
  EXPECT_EQ(faults, 1);
  EXPECT_EQ(view_.errors, std::vector<std::string>{DspPanel::kPluginFault});
  EXPECT_TRUE(panel_.Slot(0).light);
  EXPECT_TRUE(panel_.Dsp(0).Enabled());
}

// The player's side of a fault: switched on while the chain plays, the faulting module stops the
// wave output through the panel's fault handler, and everything goes on working.
TEST_F(DspPanelSlots, AModuleFaultingWhilePlayingStopsThePlayer) {
  mainloop::BindMainThread();
  PluginProbe probe("tp_std");
  const TempDir dir("zub_slot_fault_");
  EndlessSilence source;
  const TWaveFormatEx format = MakePCMFormat(16, 2, 44100);
  source.SetWaveFormat(&format);
  PlaybackChain chain(&source, MakeWavFileWaveOutDriver((dir / "out.wav").string()), panel_, 0,
                      PlaybackChain::Pace::Render);
  panel_.SetOnPluginFault([&] { chain.Out().Stop(); });
  ASSERT_EQ(panel_.LoadSlotPlugin(0, TestPlugin("tp_std")), DspPanel::LoadResult::Loaded);
  ASSERT_FALSE(panel_.DspModuleClick(0, kCrashInInit));
  bool stopped = false;
  chain.Out().SetOnStop([&](TComponent*) { stopped = true; });
  chain.Out().Start();

  panel_.DspCheckClick(0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!stopped && std::chrono::steady_clock::now() < deadline) {
    mainloop::WaitForPending(std::chrono::milliseconds(20));
    mainloop::ProcessPending();
  }
  EXPECT_TRUE(stopped);
  EXPECT_EQ(view_.errors, std::vector<std::string>{DspPanel::kPluginFault});
  chain.Out().Close();

  // The slot still works with a module that does.
  EXPECT_TRUE(panel_.DspModuleClick(0, kInvert));
  EXPECT_TRUE(panel_.Dsp(0).ModuleInitialized());
}

}  // namespace
