#include "dsp/dsp_plugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/plugins/plugin_fixture.h"

namespace {

constexpr int16_t kCrashMarker = 23130;  // the test plug-in's module 3 faults on this first sample
constexpr int32_t kBufferBytes = 8192;   // 2048 stereo frames

// True when the chain's output is the source inverted `times` times (the test modules invert).
bool OutputIsSource(const SlotChain& chain, int times, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes / 2; ++i) {
    int16_t expected = chain.source.samples[i];
    for (int t = 0; t < times; ++t)
      expected = static_cast<int16_t>(~expected);
    if (chain.Output()[i] != expected) return false;
  }
  return true;
}

struct LayoutCase {
  const char* plugin;
  TDSPLayout layout;
  const char* initLog;     // after SelectModule(0) + InitModule with 44100 Hz stereo, 8192 bytes
  const char* processLog;  // after ChainStart and one buffer
};

class PlugInLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(PlugInLayouts, ExportSelectsLayoutAndModulesGetWhatTheLayoutPromises) {
  const LayoutCase& c = GetParam();
  PluginProbe probe(c.plugin);
  SlotChain chain(1, 44100, 2, kBufferBytes);
  TMMDSPPlugin& slot = chain.Slot();

  ASSERT_TRUE(slot.LoadPlugin(TestPlugin(c.plugin)));
  const TPlugInDSP* plugin = slot.PlugIn();
  ASSERT_NE(nullptr, plugin);
  EXPECT_EQ("Test Plug-in", plugin->description);
  EXPECT_EQ(c.layout, plugin->layout);
  EXPECT_EQ(10, plugin->count);
  EXPECT_EQ("Crash In ModifySamples", plugin->modules[3].name);
  EXPECT_EQ("Module 9", plugin->modules[9].name);
  EXPECT_FALSE(plugin->opened);
  EXPECT_EQ(nullptr, plugin->modules[0].module);
  EXPECT_EQ(nullptr, plugin->modules[0].oldModule);

  slot.SelectModule(0);
  slot.InitModule();
  EXPECT_TRUE(slot.ModuleInitialized());
  EXPECT_EQ(c.initLog, probe.Log());
  ASSERT_TRUE(plugin->opened);
  const TDSPModule& entry = plugin->modules[0];
  if (c.layout == TDSPLayout::Older) {
    ASSERT_NE(nullptr, entry.oldModule);
    EXPECT_EQ(nullptr, entry.module);
    EXPECT_EQ(nullptr, entry.oldModule->hwndParent);
    EXPECT_EQ(plugin->handle.get(), entry.oldModule->hDllInstance);
  } else {
    ASSERT_NE(nullptr, entry.module);
    EXPECT_EQ(nullptr, entry.oldModule);
    EXPECT_EQ(nullptr, entry.module->hwndParent);
    EXPECT_EQ(plugin->handle.get(), entry.module->hDllInstance);
  }

  probe.Clear();
  chain.OpenAndStart();
  chain.SetRamp(-500);
  EXPECT_EQ(static_cast<uint32_t>(kBufferBytes), chain.Pull());
  EXPECT_TRUE(OutputIsSource(chain, 1, kBufferBytes));
  EXPECT_EQ(c.processLog, probe.Log());
}

INSTANTIATE_TEST_SUITE_P(Exports, PlugInLayouts,
                         testing::Values(LayoutCase{"tp_old_winamp", TDSPLayout::Older,
                                                    "0:init(44100,2,2048);0:restart(44100,2,2048);",
                                                    "0:restart(44100,2,2048);0:modify;"},
                                         LayoutCase{"tp_old_mm", TDSPLayout::Older,
                                                    "0:init(44100,2,2048);0:restart(44100,2,2048);",
                                                    "0:restart(44100,2,2048);0:modify;"},
                                         LayoutCase{"tp_std", TDSPLayout::Standard, "0:init;",
                                                    "0:modify(2048,16,2,44100);"}),
                         [](const testing::TestParamInfo<LayoutCase>& p) {
                           return std::string(p.param.plugin);
                         });

TEST(PlugInSlot, OlderModuleWithoutFormatIsToldMono22050) {
  PluginProbe probe("tp_old_mm");
  TMMDSPPlugin slot;
  slot.SetBufferSize(4096);
  ASSERT_TRUE(slot.LoadPlugin(TestPlugin("tp_old_mm")));
  slot.InitModule();
  EXPECT_EQ("0:init(22050,1,2048);0:restart(22050,1,2048);", probe.Log());
}

// Files that are not plug-ins: LoadPlugin answers false and the slot is empty, even when it held
// a plug-in before (which is quit and unloaded first).
TEST(PlugInSlot, FilesThatAreNotPlugInsLeaveTheSlotEmpty) {
  const std::string textFile = testing::TempDir() + "zub_not_a_library.so";
  std::ofstream(textFile) << "this is not a shared library\n";
  // A library cut off after its headers: the loader maps pages past the end of the file. The cut
  // is at the end of the first page, which holds the ELF and program headers; half the file can
  // still hold every loaded segment when the debugging information makes up the other half.
  const std::string truncated = testing::TempDir() + "zub_truncated.so";
  std::filesystem::copy_file(TestPlugin("tp_std"), truncated,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(truncated, 4096);
  const std::string cases[] = {
      TestPlugin("tp_std_v15"),
      TestPlugin("tp_old_v15"),
      TestPlugin("tp_no_exports"),
      TestPlugin("tp_std_crash_header"),
      TestPlugin("tp_constructor_crash"),
      TestPlugin("tp_constructor_hang"),
      truncated,
      textFile,
      testing::TempDir() + "zub_no_such_file.so",
  };
  PluginProbe probe("tp_std");
  for (const std::string& file : cases) {
    SCOPED_TRACE(file);
    TMMDSPPlugin slot;
    ASSERT_TRUE(slot.LoadPlugin(TestPlugin("tp_std")));
    slot.InitModule();
    probe.Clear();
    if (file == TestPlugin("tp_constructor_hang")) slot.SetLoadCheckMs(300);
    EXPECT_FALSE(slot.LoadPlugin(file));
    EXPECT_NE("", slot.LoadFailure());
    EXPECT_EQ(nullptr, slot.PlugIn());
    EXPECT_EQ("0:quit;", probe.Log());
    EXPECT_EQ("Invalid Module index", PlugInErrorOf([&] { slot.SelectModule(0); }));
  }
  std::remove(textFile.c_str());
  std::remove(truncated.c_str());
}

// Why a file is not a plug-in, in the slot's words.
TEST(PlugInSlot, LoadFailureSaysWhy) {
  const struct {
    std::string file;
    std::string failure;
  } cases[] = {
      {TestPlugin("tp_no_exports"), "it exports no DSP plug-in header function"},
      {TestPlugin("tp_std_v15"), "its header version 15 is too old"},
      {TestPlugin("tp_std_crash_header"), "its header function faulted"},
      {TestPlugin("tp_constructor_crash"), "the library crashed while loading"},
      {TestPlugin("tp_constructor_hang"), "the library did not finish loading in 300 ms"},
      // Ends the process with the status the check's child answers for a refused file.
      {TestPlugin("tp_constructor_exit10"),
       "the library ended the program while loading (exit status 10)"},
      {testing::TempDir() + "zub_no_such_file.so", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TMMDSPPlugin slot;
    // Only the library that never returns waits the whole time; the others answer at once.
    if (c.file == TestPlugin("tp_constructor_hang")) slot.SetLoadCheckMs(300);
    EXPECT_FALSE(slot.LoadPlugin(c.file));
    EXPECT_NE(std::string::npos, slot.LoadFailure().find(c.failure)) << slot.LoadFailure();
  }
  TMMDSPPlugin slot;
  EXPECT_TRUE(slot.LoadPlugin(TestPlugin("tp_std")));
  EXPECT_EQ("", slot.LoadFailure());
}

TEST(PlugInSlot, Version16IsAcceptedAndModulesAreCutTo100) {
  TMMDSPPlugin slot;
  ASSERT_TRUE(slot.LoadPlugin(TestPlugin("tp_std_v16")));
  EXPECT_EQ(10, slot.PlugIn()->count);

  ASSERT_TRUE(slot.LoadPlugin(TestPlugin("tp_std_many")));
  EXPECT_EQ(100, slot.PlugIn()->count);
  EXPECT_EQ("Module 99", slot.PlugIn()->modules[99].name);
  slot.OpenPlugin();
  EXPECT_EQ(100, slot.PlugIn()->count);
  slot.SelectModule(99);
  EXPECT_EQ("Invalid Module index", PlugInErrorOf([&] { slot.SelectModule(100); }));
}

TEST(PlugInSlot, ModuleIndexAndFormatAreChecked) {
  TMMDSPPlugin slot;
  EXPECT_EQ("Invalid Module index", PlugInErrorOf([&] { slot.SelectModule(0); }));
  ASSERT_TRUE(slot.LoadPlugin(TestPlugin("tp_std")));
  EXPECT_EQ("Invalid Module index", PlugInErrorOf([&] { slot.SelectModule(10); }));
  EXPECT_EQ("Invalid Module index", PlugInErrorOf([&] { slot.SelectModule(-1); }));
  slot.SelectModule(9);
  EXPECT_EQ(9, slot.SelectedModule());

  const TWaveFormatEx rejected[] = {MakePCMFormat(8, 2, 44100), MakePCMFormat(8, 1, 22050),
                                    MakePCMFormat(16, 3, 44100), MakePCMFormat(16, 2, 3000)};
  for (const TWaveFormatEx& f : rejected) {
    EXPECT_EQ("Invalid WaveFormat", PlugInErrorOf([&] { slot.SetWaveFormat(&f); }));
  }
  const TWaveFormatEx accepted = MakePCMFormat(16, 1, 8000);
  EXPECT_EQ("<no error>", PlugInErrorOf([&] { slot.SetWaveFormat(&accepted); }));
  EXPECT_EQ("<no error>", PlugInErrorOf([&] { slot.SetWaveFormat(nullptr); }));
}

// The byte count follows the frame count a standard module reports, within the buffer's length.
TEST(PlugInSlot, ReportedFrameCountSetsTheBytesRecorded) {
  const struct {
    int module;
    uint32_t bytes;
  } cases[] = {{0, 8192}, {1, 4096}, {8, 8192}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    SlotChain chain(1, 44100, 2, kBufferBytes);
    ASSERT_TRUE(chain.Slot().LoadPlugin(TestPlugin("tp_std")));
    chain.Slot().SelectModule(c.module);
    chain.Slot().InitModule();
    chain.OpenAndStart();
    EXPECT_EQ(c.bytes, chain.Pull());
  }
}

struct InitFailureCase {
  const char* plugin;
  int module;
  const char* error;
};

class PlugInInitFailures : public testing::TestWithParam<InitFailureCase> {};

// A module whose Init (or restart) fails or faults is reported, is not used, and leaves the slot
// working for the next module.
TEST_P(PlugInInitFailures, RaiseAndLeaveTheSlotUsable) {
  const InitFailureCase& c = GetParam();
  SlotChain chain(1, 44100, 2, kBufferBytes);
  TMMDSPPlugin& slot = chain.Slot();
  ASSERT_TRUE(slot.LoadPlugin(TestPlugin(c.plugin)));
  chain.OpenAndStart();
  slot.SelectModule(c.module);
  EXPECT_EQ(c.error, PlugInErrorOf([&] { slot.InitModule(); }));
  if (std::string(c.error) == "Unable to initialise Module") {
    EXPECT_FALSE(slot.ModuleInitialized());
    chain.SetRamp(0);
    EXPECT_EQ(0u, chain.Pull());  // an enabled slot without a ready module delivers nothing
  }
  slot.SelectModule(0);
  slot.InitModule();
  chain.SetRamp(0);
  EXPECT_EQ(static_cast<uint32_t>(kBufferBytes), chain.Pull());
  EXPECT_TRUE(OutputIsSource(chain, 1, kBufferBytes));
}

INSTANTIATE_TEST_SUITE_P(
    Modules, PlugInInitFailures,
    testing::Values(InitFailureCase{"tp_std", 2, "Unable to initialise Module"},
                    InitFailureCase{"tp_std", 4, "Unable to initialise Module"},
                    InitFailureCase{"tp_old_mm", 2, "Unable to initialise Module"},
                    InitFailureCase{"tp_old_mm", 4, "Unable to initialise Module"},
                    InitFailureCase{"tp_old_mm", 7, "Unable to restart Module"}),
    [](const testing::TestParamInfo<InitFailureCase>& p) {
      return std::string(p.param.plugin) + "_module" + std::to_string(p.param.module);
    });

class PlugInFaults : public testing::TestWithParam<const char*> {};

// A module faulting in ModifySamples silences that one buffer (at its full length, so the output
// does not take it for the end); the next buffers are processed, the slot behind it goes on
// working, and the slot counts the faults.
TEST_P(PlugInFaults, FaultInModifySamplesSilencesOnlyThatBuffer) {
  PluginProbe behind("tp_old_winamp");
  SlotChain chain(2, 44100, 2, kBufferBytes);
  ASSERT_TRUE(chain.Slot(0).LoadPlugin(TestPlugin(GetParam())));
  chain.Slot(0).SelectModule(3);
  chain.Slot(0).InitModule();
  ASSERT_TRUE(chain.Slot(1).LoadPlugin(TestPlugin("tp_old_winamp")));
  chain.Slot(1).InitModule();
  chain.OpenAndStart();
  behind.Clear();

  const int16_t firstSamples[] = {100, kCrashMarker, 200, kCrashMarker, 300};
  for (int16_t first : firstSamples) {
    SCOPED_TRACE(first);
    chain.SetRamp(first);
    if (first == kCrashMarker) {
      EXPECT_EQ(static_cast<uint32_t>(kBufferBytes), chain.Pull());
      // Silence, inverted by the slot behind.
      const int16_t* out = chain.Output();
      EXPECT_TRUE(std::all_of(out, out + kBufferBytes / 2, [](int16_t v) { return v == -1; }));
    } else {
      EXPECT_EQ(static_cast<uint32_t>(kBufferBytes), chain.Pull());
      EXPECT_TRUE(OutputIsSource(chain, 2, kBufferBytes));
    }
  }
  EXPECT_TRUE(chain.Slot(0).ModuleInitialized());
  EXPECT_TRUE(chain.Slot(1).ModuleInitialized());
  EXPECT_EQ("0:modify;0:modify;0:modify;0:modify;0:modify;", behind.Log());
  EXPECT_EQ(5u, chain.Slot(0).ProcessedBuffers());
  EXPECT_EQ(2u, chain.Slot(0).FaultedBuffers());
  EXPECT_EQ(0u, chain.Slot(1).FaultedBuffers());
}

// Faults in Config are ignored; a fault in Quit still leaves the module quit, and unloading a
// plug-in whose Quit faults empties the slot.
TEST_P(PlugInFaults, FaultsInConfigAndQuitAreSurvived) {
  PluginProbe probe(GetParam());
  SlotChain chain(1, 44100, 2, kBufferBytes);
  TMMDSPPlugin& slot = chain.Slot();
  ASSERT_TRUE(slot.LoadPlugin(TestPlugin(GetParam())));
  slot.SelectModule(5);
  slot.ConfigModule();  // not bound yet: nothing is called
  EXPECT_EQ("", probe.Log());

  slot.InitModule();
  chain.OpenAndStart();
  slot.ConfigModule();
  slot.ConfigModule();
  EXPECT_NE(std::string::npos, probe.Log().find("5:config;5:config;"));
  EXPECT_TRUE(slot.ModuleInitialized());
  chain.SetRamp(7);
  EXPECT_EQ(static_cast<uint32_t>(kBufferBytes), chain.Pull());
  EXPECT_TRUE(OutputIsSource(chain, 1, kBufferBytes));

  slot.SelectModule(6);
  slot.InitModule();
  slot.QuitModule();
  EXPECT_FALSE(slot.ModuleInitialized());
  slot.InitModule();
  probe.Clear();
  slot.UnloadPlugin();  // quits modules 5 and 6; 6 faults
  EXPECT_EQ(nullptr, slot.PlugIn());
  EXPECT_EQ("5:quit;6:quit;", probe.Log());
  chain.SetRamp(7);
  EXPECT_EQ(static_cast<uint32_t>(kBufferBytes), chain.Pull());
  EXPECT_TRUE(OutputIsSource(chain, 0, kBufferBytes));
}

INSTANTIATE_TEST_SUITE_P(Layouts, PlugInFaults, testing::Values("tp_std", "tp_old_mm"));

// The worker pulls buffers through two slots while the main thread makes the first slot's module
// fault in Config again and again: every buffer still arrives processed.
TEST(PlugInSlot, WorkerProcessesWhileConfigFaultsOnTheMainThread) {
  SlotChain chain(2, 44100, 2, kBufferBytes);
  ASSERT_TRUE(chain.Slot(0).LoadPlugin(TestPlugin("tp_std")));
  chain.Slot(0).SelectModule(5);
  chain.Slot(0).InitModule();
  ASSERT_TRUE(chain.Slot(1).LoadPlugin(TestPlugin("tp_old_mm")));
  chain.Slot(1).InitModule();
  chain.OpenAndStart();
  chain.SetRamp(-1234);

  constexpr int kBuffers = 300;
  std::atomic<bool> done{false};
  int good = 0;
  std::thread worker([&] {
    for (int i = 0; i < kBuffers; ++i) {
      if (chain.Pull() == static_cast<uint32_t>(kBufferBytes) &&
          OutputIsSource(chain, 2, kBufferBytes)) {
        ++good;
      }
    }
    done = true;
  });
  int configs = 0;
  while (!done || configs == 0) {
    chain.Slot(0).ConfigModule();
    ++configs;
  }
  worker.join();
  EXPECT_EQ(kBuffers, good);
  EXPECT_TRUE(chain.Slot(0).ModuleInitialized());
  EXPECT_TRUE(chain.Slot(1).ModuleInitialized());
}

TEST(PlugInSlot, ChainOperationsRestartAndGateProcessing) {
  PluginProbe probe("tp_old_mm");
  SlotChain chain(1, 44100, 2, kBufferBytes);
  TMMDSPPlugin& slot = chain.Slot();
  chain.SetRamp(11);

  // No record: buffers pass unchanged.
  chain.OpenAndStart();
  EXPECT_EQ(static_cast<uint32_t>(kBufferBytes), chain.Pull());
  EXPECT_TRUE(OutputIsSource(chain, 0, kBufferBytes));
  slot.ChainStop();
  slot.ChainClose();

  ASSERT_TRUE(slot.LoadPlugin(TestPlugin("tp_old_mm")));
  slot.InitModule();
  probe.Clear();
  chain.OpenAndStart();
  slot.ChainReset();
  slot.ChainStop();
  slot.ChainStart();
  EXPECT_EQ("0:restart(44100,2,2048);0:restart(44100,2,2048);0:restart(44100,2,2048);",
            probe.Log());

  slot.SetEnabled(false);
  EXPECT_EQ(static_cast<uint32_t>(kBufferBytes), chain.Pull());
  EXPECT_TRUE(OutputIsSource(chain, 0, kBufferBytes));
  slot.SetEnabled(true);
  EXPECT_EQ(static_cast<uint32_t>(kBufferBytes), chain.Pull());
  EXPECT_TRUE(OutputIsSource(chain, 1, kBufferBytes));

  // An older module always works on its whole fixed length: a shorter request is not handed to it.
  probe.Clear();
  chain.buffer->dwBufferLength = kBufferBytes / 2;
  EXPECT_EQ(0u, chain.Pull());
  EXPECT_EQ("", probe.Log());
  chain.buffer->dwBufferLength = kBufferBytes;

  // Closed: nothing is processed, the plug-in stays bound.
  slot.ChainStop();
  slot.ChainClose();
  EXPECT_TRUE(slot.PlugIn()->opened);
  EXPECT_EQ(static_cast<uint32_t>(kBufferBytes), chain.Pull());
  EXPECT_TRUE(OutputIsSource(chain, 0, kBufferBytes));

  // Open again with the module quit: an enabled slot delivers empty buffers.
  slot.QuitModule();
  chain.OpenAndStart();
  EXPECT_EQ(0u, chain.Pull());
}

}  // namespace
