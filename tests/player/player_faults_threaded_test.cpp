// The player meeting read errors at random moments: the scripted CD library fails its reads from
// a call chosen at random, while transport commands and position requests arrive from other
// threads (as the desktop's media controls and the timers deliver them, through the main loop),
// and the whole chain plays on the private PulseAudio server. The seed is printed; ZUB_FAULT_SEED
// replays a run.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/app_error.h"
#include "platform/dispatcher.h"
#include "player/player_controller.h"
#include "tests/audio/test_support.h"
#include "tests/player/quiet_view.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kRounds = 20;
constexpr int kSenders = 2;
constexpr int kCommandsPerSender = 12;

unsigned Seed() {
  if (const char* given = std::getenv("ZUB_FAULT_SEED")) {
    return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
  }
  return std::random_device{}();
}

TEST(PlayerUnderFaults, ReadErrorsAtRandomMomentsMeetCommandsFromOtherThreads) {
  mainloop::BindMainThread();
  ASSERT_TRUE(PulseServer::Shared().Running()) << PulseServer::Shared().Failure();
  const TempDir dir("player_faults_test_");
  std::filesystem::create_directories(dir / "config");
  const ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
  const ScopedEnv data("ZUB_DATA_DIR", (dir / "data").string());
  std::vector<std::string> errors;
  SetApplicationErrorHandler([&](const std::string& m) { errors.push_back(m); });
  SetMessageBoxHandler([](const std::string&, const std::string&) {});

  std::string error;
  const CddaLibraryPtr library = OpenCddaLibrary(ZUB_SCRIPTED_CDDA, error);
  ASSERT_TRUE(library) << error;
  const auto control = [&](const char* name) { return dlsym(library->module, name); };
  reinterpret_cast<void (*)()>(control("scripted_Reset"))();
  const auto failReadsFrom = reinterpret_cast<void (*)(int)>(control("scripted_FailReadsFrom"));
  const auto reads = reinterpret_cast<int (*)()>(control("scripted_Reads"));

  const unsigned seed = Seed();
  std::cout << "ZUB_FAULT_SEED=" << seed << "\n";
  std::mt19937 random(seed);

  QuietView view;
  auto player = std::make_unique<TPlayerController>(view, TPlayerParts{library, {}, {}, {}});
  // A short queue: the drive is read all through a track, so reads fail while it plays.
  player->RingBuffer().SetNumBuffers(4);
  player->FormCreate();
  player->FormShow(false);
  ASSERT_EQ(player->TrackRows().size(), 2u);
  TPlayerController& p = *player;

  using Command = std::function<void()>;
  const std::vector<Command> commands = {
      [&] { p.playClick(TCommandSource::HotKey); },
      [&] { p.nextClick(TCommandSource::HotKey); },
      [&] { p.prevClick(TCommandSource::HotKey); },
      [&] { p.stopClick(TCommandSource::HotKey); },
      [&] { p.ejectClick(TCommandSource::HotKey); },
      [&] { p.pauseClick(TCommandSource::HotKey); },
      [&] { p.TrackClicked(1); },
      [&] { p.HiTimerTimer(); },
      [&] { (void)p.WaveOut().Position(false); },
  };
  std::vector<std::string> commandErrors;
  const auto run = [&](size_t which) {
    try {
      commands[which]();
    } catch (const EMMError& e) {
      // What the window shows in its error box (an output that failed as it was paused).
      commandErrors.push_back(e.what());
    }
  };

  const auto outputBusy = [&] { return (p.WaveOut().State() & (wosPlay | wosPause)) != 0; };
  // The states of the player's table: playing (or paused) with the output at it, or standing
  // with the output closed, no jump pending.
  const auto settled = [&] {
    return !p.JumpPending() && p.Playing() == outputBusy() &&
           (p.Playing() || !(p.WaveOut().State() & wosOpened));
  };

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Reads fail from a call a little ahead (or not at all this round).
    const int ahead = static_cast<int>(random() % 8);
    failReadsFrom(ahead < 6 ? reads() + ahead : -1);
    std::vector<std::thread> senders;
    std::atomic<int> sent{0};
    for (int s = 0; s < kSenders; ++s) {
      senders.emplace_back([&, plan = random()] {
        std::mt19937 r(static_cast<unsigned>(plan));
        for (int i = 0; i < kCommandsPerSender; ++i) {
          const size_t which = r() % commands.size();
          mainloop::Post([&run, which] { run(which); });
          ++sent;
          std::this_thread::sleep_for(std::chrono::milliseconds(r() % 40));
        }
      });
    }
    ASSERT_TRUE(PumpUntil([&] { return sent.load() == kSenders * kCommandsPerSender; }, 30000));
    for (auto& t : senders)
      t.join();
    failReadsFrom(-1);
    ASSERT_TRUE(PumpUntil(settled, 15000))
        << "playing " << p.Playing() << ", output state " << p.WaveOut().State() << ", jump "
        << p.JumpPending() << ", display \"" << view.display << "\"";
  }

  // Whatever the rounds left, the player plays again, once the disc is back in the drive (an
  // Eject may have left the tray open) and a tick of the disc timer has seen it.
  p.stopClick(TCommandSource::HotKey);
  ASSERT_TRUE(PumpUntil([&] { return settled() && !p.Playing(); }, 15000));
  reinterpret_cast<void (*)(int)>(control("scripted_SetReady"))(1);
  ASSERT_TRUE(PumpUntil(
      [&] {
        p.HiTimerTimer();
        return p.TrackRows().size() == 2 && p.ControlEnabled(TPlayerControl::play);
      },
      15000))
      << "display \"" << view.display << "\"";
  p.playClick(TCommandSource::HotKey);
  ASSERT_TRUE(PumpUntil(
      [&] { return p.Playing() && outputBusy() && p.WaveOut().Position(false) > 0; }, 15000))
      << "display \"" << view.display << "\"";
  player->FormClose();
  player.reset();
  mainloop::ProcessPending();
  SetApplicationErrorHandler({});
  SetMessageBoxHandler({});
  // Every failure reported is the drive's or the refill that found no data after it; nothing
  // else (a device call, a closed stream) surfaced.
  for (const std::string& e : errors)
    EXPECT_TRUE(e == "Scripted read failure" || e == "Error filling wave buffer") << e;
  for (const std::string& e : commandErrors)
    ADD_FAILURE() << "a command raised: " << e;
}

}  // namespace
