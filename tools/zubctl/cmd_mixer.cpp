// zubctl mixer [--card N] [--volume V] [--pan P]: shows the wave-output line of a sound card's
// mixer (each channel's volume, 0..65535, and the pan, −32768..32767, simulated where the line has
// no pan control of its own) and sets the volume and the pan, as the DSP panel's master volume
// and balance sliders do.
#include <iostream>

#include "audio/mixer.h"
#include "tools/zubctl/command.h"

namespace {

bool TakeRanged(std::vector<std::string>& args, const std::string& flag, long low, long high,
                bool& given, long& value) {
  const std::string text = TakeOption(args, flag);
  given = !text.empty();
  if (!given) return true;
  if (!ParseIntArg(flag, text, value)) return false;
  if (value < low || value > high) {
    std::cerr << "zubctl mixer: " << flag << " must lie in " << low << ".." << high << "\n";
    return false;
  }
  return true;
}

int RunMixer(const std::vector<std::string>& arguments, const ZubctlOptions&) {
  std::vector<std::string> args = arguments;
  bool hasCard = false;
  bool hasVolume = false;
  bool hasPan = false;
  long card = 0;
  long volume = 0;
  long pan = 0;
  if (!TakeRanged(args, "--card", -1, 1 << 20, hasCard, card) ||
      !TakeRanged(args, "--volume", 0, 65535, hasVolume, volume) ||
      !TakeRanged(args, "--pan", -32768, 32767, hasPan, pan)) {
    return 2;
  }
  if (!args.empty()) {
    std::cerr << "usage: zubctl mixer [--card N] [--volume V] [--pan P]\n";
    return 2;
  }

  try {
    TMMWaveOutMixer mixer;
    mixer.MixerDevice.SetDeviceId(static_cast<int32_t>(card));
    if (!mixer.VolumeControl.IsLocated()) {
      std::cerr << "zubctl mixer: no sound card with a wave-output volume"
                << (mixer.MixerDevice.IsValid() ? "" : " (no mixer found)") << "\n";
      return 1;
    }
    // The pan first: the volume is then written with its balance, as the sliders do.
    if (hasPan) {
      if (!mixer.PanControl.IsLocated()) {
        std::cerr << "zubctl mixer: the wave-output line has no pan\n";
        return 1;
      }
      mixer.PanControl.SetValue(TMMChannel::chBoth, -1, static_cast<uint32_t>(pan));
    }
    if (hasVolume) {
      mixer.VolumeControl.SetValue(TMMChannel::chBoth, -1, static_cast<uint32_t>(volume));
    }

    TMMVolumeControl& v = mixer.VolumeControl;
    std::cout << "mixer " << mixer.MixerDevice.DeviceId() << ": " << mixer.MixerDevice.ProductName()
              << "\n";
    if (v.Channels() >= 2) {
      std::cout << "left: " << v.GetValue(TMMChannel::chLeft, -1) << "\n"
                << "right: " << v.GetValue(TMMChannel::chRight, -1) << "\n";
    } else {
      std::cout << "volume: " << v.GetValue(TMMChannel::chBoth, -1) << "\n";
    }
    if (mixer.PanControl.IsLocated()) {
      const auto position = static_cast<int32_t>(mixer.PanControl.GetValue(TMMChannel::chBoth, -1));
      std::cout << "pan: " << position << (mixer.PanControl.Simulated() ? " (simulated)" : "")
                << "\n";
    }
  } catch (const EMMError& e) {
    std::cerr << "zubctl mixer: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

const ZubctlCommand kMixer{"mixer", "show and set the wave-output volume and pan of a sound card",
                           RunMixer};

}  // namespace
