// The mixer binding on a real PulseAudio server: the private test server with its null sink
// "zubtest", checked through pactl, the server's own command-line client.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include "audio/mixer.h"
#include "platform/dispatcher.h"
#include "tests/audio/test_support.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs a shell command line (fixed text and our own paths only); answers its standard output.
std::string Capture(const std::string& command) {
  return RunShell(command).out;
}

// The sink's channels as pactl reports them: the volume and its percent.
struct SinkChannel {
  uint32_t volume;
  int percent;
};

std::vector<SinkChannel> SinkChannels() {
  const std::string report = Capture("pactl get-sink-volume zubtest");
  std::vector<SinkChannel> channels;
  static const std::regex channel(R"((front-left|front-right): (\d+) /\s*(\d+)%)");
  for (std::sregex_iterator it(report.begin(), report.end(), channel), end; it != end; ++it)
    channels.push_back({static_cast<uint32_t>(std::stoul((*it)[2])), std::stoi((*it)[3])});
  return channels;
}

// The sink's channel volumes as control values.
std::vector<uint32_t> SinkVolumes() {
  std::vector<uint32_t> values;
  for (const SinkChannel& c : SinkChannels())
    values.push_back(PulseVolumeToControlValue(c.volume));
  return values;
}

std::vector<int> SinkPercents() {
  std::vector<int> values;
  for (const SinkChannel& c : SinkChannels())
    values.push_back(c.percent);
  return values;
}

class MixerOnPulse : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PulseServer::Shared().Running()) << "the private sound server did not start";
  }
  void TearDown() override { Capture("pactl set-sink-volume zubtest 100%"); }
};

TEST_F(MixerOnPulse, SlidersSetTheSinkChannelVolumes) {
  TMMWaveOutMixer mixer;
  TMMMixerSlider masterVolume;
  TMMMixerSlider panner;
  masterVolume.SetControl(&mixer.VolumeControl);
  panner.SetControl(&mixer.PanControl);
  ASSERT_TRUE(masterVolume.IsEnabled());
  ASSERT_TRUE(mixer.PanControl.Simulated());
  EXPECT_EQ(masterVolume.Maximum(), 100);  // one step per percent
  EXPECT_EQ(panner.Maximum(), 32);

  panner.UserChange(24);        // pan 16383
  masterVolume.UserChange(60);  // 60 % = 39321
  EXPECT_EQ(SinkVolumes(), (std::vector<uint32_t>{39321 * 16384 / 32767, 39321}));
  EXPECT_EQ(SinkPercents().at(1), 60);

  panner.UserChange(0);  // all the way left: the right channel goes silent
  EXPECT_EQ(SinkVolumes(), (std::vector<uint32_t>{39321, 0}));
}

TEST_F(MixerOnPulse, BindingReadsWhatTheDesktopSet) {
  Capture("pactl set-sink-volume zubtest 25% 50%");
  TMMWaveOutMixer mixer;
  TMMMixerSlider masterVolume;
  TMMMixerSlider panner;
  masterVolume.SetControl(&mixer.VolumeControl);
  panner.SetControl(&mixer.PanControl);
  EXPECT_EQ(mixer.VolumeControl.GetValue(TMMChannel::chLeft, -1), 16384u);
  EXPECT_EQ(mixer.VolumeControl.GetValue(TMMChannel::chRight, -1), 32768u);
  EXPECT_EQ(mixer.PanControl.PanPosition(), 16383);
  EXPECT_EQ(masterVolume.Position(), 25);  // the left channel, in percent
  EXPECT_EQ(panner.Position(), 24);
  EXPECT_EQ(mixer.MixerDevice.ProductName().empty(), false);
}

// The desktop changes the sink while zub runs: the sliders follow the server's notices, so the
// next step starts from what the sink has now, not from what zub last set.
TEST_F(MixerOnPulse, SlidersFollowWhatTheDesktopSetsWhileTheyRun) {
  TMMWaveOutMixer mixer;
  TMMMixerSlider masterVolume;
  TMMMixerSlider panner;
  masterVolume.SetControl(&mixer.VolumeControl);
  panner.SetControl(&mixer.PanControl);
  int updates = 0;
  masterVolume.SetOnUpdate([&](TMMMixerSlider*) { ++updates; });
  masterVolume.UserChange(85);
  panner.UserChange(16);
  const auto follows = [&](int master, int pan) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (masterVolume.Position() != master || panner.Position() != pan) {
      if (std::chrono::steady_clock::now() > end) return false;
      mainloop::WaitForPending(std::chrono::milliseconds(100));
      mainloop::ProcessPending();
    }
    return true;
  };

  Capture("pactl set-sink-volume zubtest 30%");
  EXPECT_TRUE(follows(30, 16)) << masterVolume.Position() << " " << panner.Position();
  EXPECT_GT(updates, 0);  // the widget showing the slider is told
  // One step down from there: 29 %, not 84 %.
  masterVolume.UserChange(masterVolume.Position() - 1);
  EXPECT_EQ(SinkPercents(), (std::vector<int>{29, 29}));

  // The balance follows too.
  Capture("pactl set-sink-volume zubtest 25% 50%");
  EXPECT_TRUE(follows(25, 24)) << masterVolume.Position() << " " << panner.Position();
}

TEST_F(MixerOnPulse, MissingCardIsOutOfRange) {
  TMMWaveOutMixer mixer;
  try {
    mixer.MixerDevice.SetDeviceId(5);
    FAIL() << "no error";
  } catch (const EMMDeviceError& e) {
    EXPECT_STREQ(e.what(), "Device id is out of range");
  }
  EXPECT_TRUE(mixer.VolumeControl.IsLocated());  // still on mixer 0
}

TEST_F(MixerOnPulse, ZubctlSetsAndShowsTheLine) {
  const auto zubctl = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "zubctl";
  ASSERT_TRUE(std::filesystem::exists(zubctl)) << zubctl;
  const std::string out = Capture(zubctl.string() + " mixer --volume 40000 --pan 16384");
  EXPECT_NE(out.find("left: 19999\nright: 40000\npan: 16384 (simulated)\n"), std::string::npos)
      << out;
  EXPECT_EQ(SinkVolumes(), (std::vector<uint32_t>{19999, 40000}));
  EXPECT_NE(Capture(zubctl.string() + " mixer --card 7 2>&1").find("Device id is out of range"),
            std::string::npos);
}

// Without a sound server there is no mixer: the sliders stay disabled at their middle.
TEST(MixerWithoutServer, SlidersDisabledAtTheMiddle) {
  {
    const ScopedEnv noServer("PULSE_SERVER", "unix:/nonexistent/zub-no-server");
    TMMWaveOutMixer mixer;
    TMMMixerSlider masterVolume;
    TMMMixerSlider panner;
    masterVolume.SetControl(&mixer.VolumeControl);
    panner.SetControl(&mixer.PanControl);
    EXPECT_FALSE(mixer.MixerDevice.IsValid());
    for (const TMMMixerSlider* s : {&masterVolume, &panner}) {
      EXPECT_FALSE(s->IsEnabled());
      EXPECT_EQ(s->Position(), (s->Minimum() + s->Maximum()) / 2);
      EXPECT_EQ(s->Position(), 1);
    }
    EXPECT_THROW(mixer.MixerDevice.SetDeviceId(1), EMMDeviceError);
  }
}

// The server gone while the sliders are bound: moving one says that no server answers, not that
// the mixer's number is wrong. Not in the thread-sanitizer build: there the change-notice
// connection's thread was once seen spinning inside libpulse's teardown of the dead connection,
// holding its loop's lock, so the test never ended.
#if !defined(__SANITIZE_THREAD__)
TEST(MixerWithoutServer, AServerGoneIsSaidWhenASliderMoves) {
  PulseServer own;
  ASSERT_TRUE(own.Running()) << own.Failure();
  const ScopedEnv server("PULSE_SERVER", own.Address());
  TMMWaveOutMixer mixer;
  TMMMixerSlider masterVolume;
  masterVolume.SetControl(&mixer.VolumeControl);
  ASSERT_TRUE(masterVolume.IsEnabled());
  own.Kill();
  try {
    masterVolume.UserChange(40);
    FAIL() << "no error";
  } catch (const EMMError& e) {
    EXPECT_STREQ(e.what(), "No sound server is available.");
  }
}
#endif

}  // namespace
