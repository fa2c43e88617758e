// A mixer service whose cards the test describes: each has (or lacks) a wave-output line with a
// volume control and, optionally, a real pan control; the test reads and sets the stored values
// and can make the next call fail.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/mixer_device.h"

// One card as the test sets it up. Keep volumes at one entry per channel and not empty: a full
// read hands the vector out as it is, and a single-value read takes its largest entry.
struct ScriptedCard {
  std::string name = "Scripted card";
  bool waveLine = true;
  uint32_t channels = 2;
  bool volume = true;
  uint32_t volumeFlags = 0;
  uint32_t volumeSteps = 0;
  bool pan = false;
  std::vector<uint32_t> volumes = {0, 0};
  int32_t panValue = 0;
};

// A card's index in cards serves as its mixer id and as its wave-out id. A client goes from the
// line to a control's id and then to its values, and the bad device id check comes first on that
// path.
class ScriptedMixer : public MixerService {
 public:
  static constexpr uint32_t kWaveLine = 0x10000;
  static constexpr uint32_t kVolumeId = 7;
  static constexpr uint32_t kPanId = 8;

  std::vector<ScriptedCard> cards;
  int failNext = kMixerOk;  // answered (once) by the next value call
  int writes = 0;

  int NumDevs() override { return static_cast<int>(cards.size()); }

  int GetDevCaps(int mixerId, MixerCaps& caps) override {
    ScriptedCard* card = Card(mixerId);
    if (!card) return kMixerBadDeviceId;
    // Starting from a fresh struct clears whatever the caller's one held before.
    caps = MixerCaps{};
    caps.productName = card->name;
    caps.destinations = 1;
    return kMixerOk;
  }

  // The wave-output type is the one type answered. Going through the lookup by id applies the same
  // checks on the card and its line.
  int GetLineInfoByComponentType(int mixerId, uint32_t type, MixerLineInfo& line) override {
    if (type != MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT) return kMixerInvalLine;
    return GetLineInfoById(mixerId, kWaveLine, line);
  }

  int GetLineInfoById(int mixerId, uint32_t lineId, MixerLineInfo& line) override {
    ScriptedCard* card = Card(mixerId);
    if (!card) return kMixerBadDeviceId;
    if (!card->waveLine || lineId != kWaveLine) return kMixerInvalLine;
    line = MixerLineInfo{};
    line.lineId = kWaveLine;
    line.componentType = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
    line.channels = card->channels;
    // A card with both volume and pan reports 2 controls, one with neither reports 0.
    line.controls = (card->volume ? 1 : 0) + (card->pan ? 1 : 0);
    line.shortName = "Wave";
    line.name = "Wave output of " + card->name;
    return kMixerOk;
  }

  int GetLineControlByType(int mixerId, uint32_t lineId, uint32_t type,
                           MixerControlInfo& control) override {
    ScriptedCard* card = Card(mixerId);
    if (!card) return kMixerBadDeviceId;
    if (!card->waveLine || lineId != kWaveLine) return kMixerInvalLine;
    if (type == MIXERCONTROL_CONTROLTYPE_VOLUME && card->volume) return Volume(*card, control);
    if (type == MIXERCONTROL_CONTROLTYPE_PAN && card->pan) return Pan(control);
    return kMixerInvalControl;
  }

  int GetLineControlById(int mixerId, uint32_t id, MixerControlInfo& control) override {
    ScriptedCard* card = Card(mixerId);
    if (!card) return kMixerBadDeviceId;
    if (id == kVolumeId && card->volume) return Volume(*card, control);
    if (id == kPanId && card->pan) return Pan(control);
    return kMixerInvalControl;
  }

  // Reads a control's values. One channel asks for a single value for the whole control, which for
  // the volume is the loudest channel: {100, 300} answers 300. Asking for the card's own channel
  // count answers the values per channel, and other counts are refused.
  int GetControlDetails(int mixerId, uint32_t id, uint32_t channels, uint32_t items,
                        std::vector<uint32_t>& values) override {
    ScriptedCard* card = Card(mixerId);
    if (!card) return kMixerBadDeviceId;
    // The scripted failure is taken after the device check, so a call with a bad id does not use
    // it up.
    if (const int r = TakeFailure()) return r;
    if (items > 1) return kMixerInvalParam;
    if (id == kPanId && card->pan && channels == 1) {
      // The signed pan travels as its 32-bit pattern: -1 goes out as 4294967295, and the cast in
      // SetControlDetails turns it back.
      values = {static_cast<uint32_t>(card->panValue)};
      return kMixerOk;
    }
    if (id != kVolumeId || !card->volume) return kMixerInvalControl;
    if (channels == 1) {
      values = {*std::max_element(card->volumes.begin(), card->volumes.end())};
    } else if (channels == card->channels) {
      values = card->volumes;
    } else {
      return kMixerInvalParam;
    }
    return kMixerOk;
  }

  int SetControlDetails(int mixerId, uint32_t id, uint32_t channels, uint32_t items,
                        const std::vector<uint32_t>& values) override {
    ScriptedCard* card = Card(mixerId);
    if (!card) return kMixerBadDeviceId;
    if (const int r = TakeFailure()) return r;
    if (items > 1 || values.size() != channels) return kMixerInvalParam;
    // Counted before the control is looked up, so a well-formed write that ends in an invalid
    // control counts too, while a scripted failure does not.
    ++writes;
    if (id == kPanId && card->pan && channels == 1) {
      card->panValue = static_cast<int32_t>(values[0]);
      return kMixerOk;
    }
    if (id != kVolumeId || !card->volume) return kMixerInvalControl;
    if (channels == 1) {
      // A single value sets all channels alike: 500 on a stereo card stores {500, 500}.
      std::fill(card->volumes.begin(), card->volumes.end(), values[0]);
    } else if (channels == card->channels) {
      card->volumes = values;
    } else {
      return kMixerInvalParam;
    }
    return kMixerOk;
  }

  int GetIdOfWaveOut(int waveOutId, int& mixerId) override {
    if (!Card(waveOutId)) return kMixerBadDeviceId;
    mixerId = waveOutId;
    return kMixerOk;
  }

 private:
  // Null for an unknown id. The mapper id stands for the first card and is tested before the range
  // check. The pointer goes into the cards vector, so it holds until the test adds or removes
  // cards.
  ScriptedCard* Card(int mixerId) {
    if (mixerId == kMixerMapper && !cards.empty()) return &cards[0];
    if (mixerId < 0 || mixerId >= static_cast<int>(cards.size())) return nullptr;
    return &cards[static_cast<size_t>(mixerId)];
  }
  // Clears the failure as it answers it, so one setting of failNext affects one value call.
  int TakeFailure() {
    const int r = failNext;
    failNext = kMixerOk;
    return r;
  }
  static int Volume(const ScriptedCard& card, MixerControlInfo& control) {
    control = MixerControlInfo{};
    control.controlId = kVolumeId;
    control.controlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    control.flags = card.volumeFlags;
    control.shortName = "Volume";
    control.name = "Wave volume";
    control.minimum = 0;
    control.maximum = 65535;
    control.steps = card.volumeSteps;
    return kMixerOk;
  }
  static int Pan(MixerControlInfo& control) {
    control = MixerControlInfo{};
    control.controlId = kPanId;
    control.controlType = MIXERCONTROL_CONTROLTYPE_PAN;
    // Uniform means one value for all channels, which is why pan is read and written with a
    // channel count of 1.
    control.flags = MIXERCONTROL_CONTROLF_UNIFORM;
    control.shortName = "Pan";
    control.name = "Wave pan";
    control.minimum = -32768;
    control.maximum = 32767;
    return kMixerOk;
  }
};
