// What the preferences list: the sound server's sinks by their descriptions, and the CD reader's
// drives with their device nodes or disc images, from real parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/settings.h"
#include "platform/wave_out_device.h"
#include "player/cd_reader.h"
#include "prefs/config_model.h"
#include "tests/audio/test_support.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tools/mkdisc/disc_image.h"

namespace {

using Names = std::vector<std::string>;

// Three devices; the capabilities of the middle one cannot be read.
class HalfBrokenDriver : public WaveOutDriver {
 public:
  int NumDevs() override { return 3; }
  int GetDevCaps(int deviceId, WaveOutCaps& caps) override {
    if (deviceId == 1) return kWaveOutNoDriver;
    caps.productName = "Card " + std::to_string(deviceId);
    return kWaveOutOk;
  }
  int QueryFormat(int, const TWaveFormatEx&) override { return kWaveOutOk; }
  int Open(int, const TWaveFormatEx&, WaveOutClient*, std::unique_ptr<WaveOutDevice>&) override {
    return kWaveOutNoDriver;
  }
};

// Waits for the device's Opened notification.
struct OpenedClient final : WaveOutClient {
  void WaveOutNotify(WaveOutMessage message, WaveHdr*) override {
    if (message == WaveOutMessage::Opened) opened.Set();
  }
  Event opened{Event::Kind::ManualReset};
};

TEST(ConfigDevices, SinksAreListedByDescriptionInServerOrder) {
  PulseServer server;
  ASSERT_TRUE(server.Running()) << "the private sound server did not start";
  ASSERT_TRUE(server.AddNullSink("zubsecond", "Second Test Output"));
  const ScopedEnv env("PULSE_SERVER", server.Address());

  const Names cards = ListSoundCards(*MakePulseWaveOutDriver());
  EXPECT_EQ(cards, (Names{"Null Output", "Second Test Output"}));

  TConfigDevices devices;
  devices.soundCards = cards;
  const TempDir home("zub_prefs_");
  const ScopedEnv config("XDG_CONFIG_HOME", home.Path().string());
  WriteSetting(SettingsRoot::CurrentUser, kProgramKey, "SoundCard", "1");
  const TConfigModel model(devices);
  ASSERT_EQ(model.CardList.Text(), "Second Test Output");

  // The stored index, given to the wave-out service as the device, opens the sink the list named.
  OpenedClient client;
  std::unique_ptr<WaveOutDevice> device;
  const TWaveFormatEx format = MakePCMFormat(16, 2, 44100);
  ASSERT_EQ(MakePulseWaveOutDriver()->Open(model.CardList.itemIndex, format, &client, device),
            kWaveOutOk);
  ASSERT_TRUE(client.opened.WaitFor(std::chrono::milliseconds(5000)));
  EXPECT_EQ(SinkOfOnlyStream(), "zubsecond");
  device->Close();
}

TEST(ConfigDevices, UnreadableCardIsListedWithoutName) {
  HalfBrokenDriver driver;
  EXPECT_EQ(ListSoundCards(driver), (Names{"Card 0", "", "Card 2"}));
}

TEST(ConfigDevices, DrivesShowTheirNodeOrImage) {
  const TempDir dir("zub_prefs_disc_");
  const std::string cue = (dir / "disc.cue").string();
  std::string error;
  ASSERT_TRUE(discimage::WriteCueBin(cue, discimage::DiscLayout{{{300, false}}}, &error)) << error;
  const ScopedEnv config("XDG_CONFIG_HOME", dir.Path().string());
  auto library = LoadCddaLibrary();
  ASSERT_TRUE(library);

  struct Case {
    const char* image;
    std::string shown;
  };
  const Case cases[] = {{cue.c_str(), "zub virtual drive (" + cue + ")"},
                        {nullptr, "zub virtual drive"}};
  for (const Case& c : cases) {
    ASSERT_EQ(library->LoadImage(c.image), 0);
    TMMCDReader reader;
    const TConfigModel model(TConfigDevices{reader.Devices(), {}, false});
    ASSERT_EQ(model.cdlist.items.size(), reader.Devices().size());
    EXPECT_EQ(model.cdlist.items.back(), c.shown);
    // Real drives, if the machine has any, come first with their device nodes.
    for (size_t i = 0; i + 1 < reader.Devices().size(); ++i) {
      EXPECT_NE(model.cdlist.items[i].find(" (/dev/"), std::string::npos) << model.cdlist.items[i];
    }
  }
}

}  // namespace
