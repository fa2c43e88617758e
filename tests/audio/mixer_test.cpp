/*
 * Checks the mixer classes against scripted cards, so that each write can be inspected as the
 * channel values it leaves behind. A Binding ties the parts together: a slider's move goes through
 * its control to the scripted service, while a change of device or a change notice travels the
 * other way and makes the sliders read again. The volume and pan controls work on the same two
 * channels: where a line has no pan control of its own, the balance is simulated by scaling one
 * channel down. The last two tests need no card: they check the order of observers and the
 * conversion to the sound server's volume scale.
 */
#include "audio/mixer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/audio/scripted_mixer.h"

namespace {

// The player's binding on a scripted mixer, with its two sliders.
struct Binding {
  // The cards are in place before the mixer is built on the service, so whatever it reads while it
  // is being set up is already the scripted state.
  explicit Binding(std::vector<ScriptedCard> cards) : service(std::make_shared<ScriptedMixer>()) {
    service->cards = std::move(cards);
    mixer = std::make_unique<TMMWaveOutMixer>(service);
    masterVolume.SetControl(&mixer->VolumeControl);
    panner.SetControl(&mixer->PanControl);
  }
  // A live reference into the service's card, so a later call sees later writes. The index is not
  // checked: with an empty card list this must not be called.
  std::vector<uint32_t>& Volumes(size_t card = 0) { return service->cards[card].volumes; }

  std::shared_ptr<ScriptedMixer> service;
  std::unique_ptr<TMMWaveOutMixer> mixer;
  // Declared after the mixer and so destroyed before it: the sliders go while the controls they
  // are bound to still exist.
  TMMMixerSlider masterVolume;
  TMMMixerSlider panner;
};

// The rest of the card keeps its defaults: a wave-output line, a volume control and no pan
// control, which is what lets the pan be simulated.
ScriptedCard Stereo(uint32_t left, uint32_t right) {
  ScriptedCard card;
  card.volumes = {left, right};
  return card;
}

TEST(MixerVolume, ChannelsFollowThePanFactors) {
  struct Case {
    int32_t pan;
    uint32_t left;
    uint32_t right;
  };
  // The side turned away from is scaled and cut to a whole number; the other keeps the full value.
  // Pan 16384 gives left 40000 × (32767 − 16384) / 32767 = 19999.4, so 19999. To the left the
  // divisor is 32768, so −16384 gives exactly 20000 on the right.
  const Case cases[] = {
      {16384, 19999, 40000}, {-16384, 40000, 20000}, {0, 40000, 40000},
      {32767, 0, 40000},     {-32768, 40000, 0},     {1, 39998, 40000},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.pan);
    // A new binding for each case, so neither the pan nor the channels carry over from the case
    // before.
    Binding b({Stereo(0, 0)});
    b.mixer->VolumeControl.SetPanValue(tc.pan);
    b.mixer->VolumeControl.SetValue(TMMChannel::chBoth, -1, 40000);
    EXPECT_EQ(b.Volumes(), (std::vector<uint32_t>{tc.left, tc.right}));
  }
}

TEST(MixerVolume, SingleChannelWritesIgnoreThePan) {
  Binding b({Stereo(100, 200)});
  b.mixer->VolumeControl.StorePanValue(16384);
  b.mixer->VolumeControl.SetValue(TMMChannel::chRight, -1, 30000);
  b.mixer->VolumeControl.SetValue(TMMChannel::chLeft, -1, 50000);
  EXPECT_EQ(b.Volumes(), (std::vector<uint32_t>{50000, 30000}));
  EXPECT_EQ(b.mixer->VolumeControl.GetValue(TMMChannel::chBoth, -1), 50000u);
}

TEST(MixerPan, SimulatedPositionComesFromTheChannels) {
  struct Case {
    uint32_t left;
    uint32_t right;
    int32_t position;
  };
  // The quieter channel's share of the louder one sets the distance from the centre: 20000 of
  // 40000 leaves half of 32767, 16383.5, cut to 16383. Two silent channels have no ratio and count
  // as centred. The way back is not exact: pan −16384 turns 40000 into 40000/20000, which reads as
  // −16383.
  const Case cases[] = {
      {20000, 40000, 16383}, {40000, 20000, -16383}, {30000, 30000, 0},
      {0, 40000, 32767},     {40000, 0, -32768},     {0, 0, 0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(testing::Message() << tc.left << "/" << tc.right);
    Binding b({Stereo(tc.left, tc.right)});
    const TMMPanControl& pan = b.mixer->PanControl;
    ASSERT_TRUE(pan.Simulated());
    EXPECT_EQ(pan.PanPosition(), tc.position);
    EXPECT_EQ(b.mixer->VolumeControl.PanValue(), tc.position);
    // The cast reads the value as signed: 4294950913, the unsigned form of −16383, compares as
    // −16383.
    EXPECT_EQ(static_cast<int32_t>(pan.GetValue(TMMChannel::chBoth, -1)), tc.position);
    // Taking over the balance does not touch the mixer.
    EXPECT_EQ(b.Volumes(), (std::vector<uint32_t>{tc.left, tc.right}));
    EXPECT_EQ(b.service->writes, 0);
  }
}

TEST(MixerPan, SimulatedOnlyForALineWithoutPanAndAStereoVolume) {
  struct Case {
    const char* name;
    ScriptedCard card;
    bool simulate;
    bool simulated;
  };
  ScriptedCard realPan = Stereo(1, 1);
  realPan.pan = true;
  ScriptedCard mono;
  mono.channels = 1;
  mono.volumes = {5};
  ScriptedCard uniform = Stereo(1, 1);
  // A uniform control has one value for all its channels, so the two sides cannot be set apart and
  // no balance can be made from them.
  uniform.volumeFlags = MIXERCONTROL_CONTROLF_UNIFORM;
  ScriptedCard noVolume = Stereo(1, 1);
  noVolume.volume = false;
  const Case cases[] = {
      {"stereo volume", Stereo(1, 1), true, true}, {"simulation off", Stereo(1, 1), false, false},
      {"real pan control", realPan, true, false},  {"mono", mono, true, false},
      {"uniform volume", uniform, true, false},    {"no volume", noVolume, true, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Binding b({tc.card});
    // Simulation is on unless switched off, as the other tests rely on, so only the case passing
    // false changes anything here. It takes effect on a control that is already bound.
    b.mixer->PanControl.SetSimulate(tc.simulate);
    EXPECT_EQ(b.mixer->PanControl.Simulated(), tc.simulated);
  }
}

TEST(MixerPan, RealPanControlIsWrittenDirectly) {
  ScriptedCard card = Stereo(40000, 40000);
  card.pan = true;
  Binding b({card});
  b.panner.UserChange(0);
  EXPECT_EQ(b.service->cards[0].panValue, -32768);
  EXPECT_EQ(b.Volumes(), (std::vector<uint32_t>{40000, 40000}));
  // The volume control's own pan stays centred, so later volume writes go to both channels
  // unscaled and the balance is not applied twice.
  EXPECT_EQ(b.mixer->VolumeControl.PanValue(), 0);
}

TEST(MixerSlider, PannerPositionsSpanThirtyTwoStepsAroundTheCentre) {
  Binding b({Stereo(40000, 40000)});
  TMMMixerSlider& panner = b.panner;
  ASSERT_TRUE(panner.IsEnabled());
  EXPECT_EQ(panner.Minimum(), 0);
  EXPECT_EQ(panner.Maximum(), 32);
  EXPECT_DOUBLE_EQ(panner.Step(), 65535.0 / 32);
  EXPECT_EQ(panner.Position(), 16);

  struct Case {
    int32_t position;
    int32_t pan;
    uint32_t left;
    uint32_t right;
  };
  // Position p stands for p × 65535 / 32 − 32768. The middle, 16, comes to −0.5 and must end as
  // pan 0, or a centred panner would turn one channel down.
  const Case cases[] = {
      {0, -32768, 40000, 0},
      {32, 32767, 0, 40000},
      {16, 0, 40000, 40000},
      {24, 16383, 20000, 40000},
  };
  // The moves follow one another on the same binding, so they also show that the level of 40000
  // survives: position 32 silences the left channel, and 16 brings it back in full.
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.position);
    panner.UserChange(tc.position);
    EXPECT_EQ(b.mixer->PanControl.PanPosition(), tc.pan);
    EXPECT_EQ(b.Volumes(), (std::vector<uint32_t>{tc.left, tc.right}));
  }
}

TEST(MixerSlider, VolumeSliderWritesThroughThePanAndReadsTheLeftChannel) {
  Binding b({Stereo(0, 0)});
  TMMMixerSlider& volume = b.masterVolume;
  ASSERT_TRUE(volume.IsEnabled());
  EXPECT_EQ(volume.Maximum(), 32);
  EXPECT_EQ(volume.Position(), 0);
  int changes = 0;
  volume.SetOnChange([&](TMMMixerSlider*) { ++changes; });

  b.panner.UserChange(24);  // 24 × 65535 / 32 − 32768 = 16383.25: pan 16383
  volume.UserChange(16);    // 16 × 65535 / 32 = 32767.5, to the even 32768
  // The panner moved after the handler was set and did not raise it: the one call comes from the
  // volume slider's own move.
  EXPECT_EQ(changes, 1);
  // Left: Trunc(32768 × 16384 / 32767).
  EXPECT_EQ(b.Volumes(), (std::vector<uint32_t>{16384, 32768}));

  // A change notice makes the slider read the control again: it shows the left channel, and the
  // simulated pan is derived again from the two channels.
  b.mixer->MixerDevice.ControlChanged(b.mixer->AudioLine.LineId(),
                                      b.mixer->VolumeControl.ControlId());
  // A step is 65535 / 32, about 2048, so the left channel's 16384 shows as 8, half of the 16 the
  // user chose.
  EXPECT_EQ(volume.Position(), 8);
  EXPECT_EQ(b.mixer->PanControl.PanPosition(), 16383);
}

TEST(MixerSlider, PercentStepsOfTheSoundServer) {
  ScriptedCard card = Stereo(32768, 32768);
  // The card's step count replaces the default 32. A step is then 655.35: 32768 reads as position
  // 50, and 75 steps make 49151.25, written as 49151.
  card.volumeSteps = 100;
  Binding b({card});
  EXPECT_EQ(b.masterVolume.Maximum(), 100);
  EXPECT_EQ(b.masterVolume.Position(), 50);
  b.masterVolume.UserChange(75);
  EXPECT_EQ(b.Volumes(), (std::vector<uint32_t>{49151, 49151}));
}

TEST(MixerSlider, DisabledAtTheMiddleWithoutAControl) {
  ScriptedCard noWaveLine;
  noWaveLine.waveLine = false;
  ScriptedCard noVolume;
  noVolume.volume = false;
  struct Case {
    const char* name;
    std::vector<ScriptedCard> cards;
  };
  const Case cases[] = {
      {"no mixer", {}},
      {"no wave-output line", {noWaveLine}},
      {"no volume control", {noVolume}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Binding b(tc.cards);
    for (TMMMixerSlider* s : {&b.masterVolume, &b.panner}) {
      EXPECT_FALSE(s->IsEnabled());
      EXPECT_EQ(s->Minimum(), 0);
      EXPECT_EQ(s->Maximum(), 2);
      EXPECT_EQ(s->Position(), 1);
      s->UserChange(0);  // writes nothing
    }
    // Counting writes works for each case; the channel values could not be looked up in the first,
    // which has no card.
    EXPECT_EQ(b.service->writes, 0);
  }
}

TEST(MixerSlider, SwitchedOffOrWrongItemDisables) {
  Binding b({Stereo(65535, 65535)});
  EXPECT_EQ(b.masterVolume.Position(), 32);
  b.masterVolume.SetEnabled(false);
  EXPECT_FALSE(b.masterVolume.IsEnabled());
  EXPECT_EQ(b.masterVolume.Position(), 1);
  b.masterVolume.SetEnabled(true);
  b.masterVolume.SetItem(0);  // the volume has no items: only −1 fits
  EXPECT_FALSE(b.masterVolume.IsEnabled());
  b.masterVolume.SetItem(-1);
  EXPECT_TRUE(b.masterVolume.IsEnabled());
  // Neither switching off nor a wrong item loses the binding: once the cause is gone, the slider
  // reads the control again and leaves the placeholder middle of 1 for 32.
  EXPECT_EQ(b.masterVolume.Position(), 32);
}

TEST(MixerSlider, RefusesControlsItCannotDrive) {
  class MuteControl : public TMMCustomMixerControl {
   public:
    MuteControl() : TMMCustomMixerControl(MIXERCONTROL_CONTROLTYPE_MUTE) {}
  };
  MuteControl mute;
  TMMMixerSlider slider;
  try {
    slider.SetControl(&mute);
    FAIL() << "no error";
  } catch (const EMMMixerControlsError& e) {
    EXPECT_STREQ(e.what(), "Invalid control class");
  }
  // The refused control is not kept: the slider is as unbound as before the call.
  EXPECT_EQ(slider.Control(), nullptr);
}

TEST(MixerSlider, ForgetsADestroyedControl) {
  Binding b({Stereo(1000, 1000)});
  TMMMixerSlider slider;
  {
    // A second volume control on the binding's line, destroyed at the end of this block while the
    // slider is still bound to it. The slider must have dropped its pointer by then, or the
    // UserChange below would reach a dead object.
    TMMVolumeControl volume;
    volume.SetAudioLine(&b.mixer->AudioLine);
    slider.SetControl(&volume);
    EXPECT_TRUE(slider.IsEnabled());
  }
  EXPECT_EQ(slider.Control(), nullptr);
  EXPECT_FALSE(slider.IsEnabled());
  slider.UserChange(0);
}

TEST(MixerDevice, DeviceIdChecksAndRelocates) {
  ScriptedCard second = Stereo(65535, 0);
  second.name = "second";
  Binding b({Stereo(1000, 1000), second});
  TMMMixerDevice& device = b.mixer->MixerDevice;
  int changes = 0;
  device.SetOnChange([&](TMMMixerDevice*) { ++changes; });

  device.SetDeviceId(0);  // the current value
  EXPECT_EQ(changes, 0);
  try {
    device.SetDeviceId(3);
    FAIL() << "no error";
  } catch (const EMMDeviceError& e) {
    EXPECT_STREQ(e.what(), "Device id is out of range");
  }
  // Two cards make 0 and 1 the valid numbers. A refused number leaves the device on the card it
  // had.
  EXPECT_EQ(device.DeviceId(), 0);
  EXPECT_THROW(device.SetDeviceId(-3), EMMDeviceError);

  device.SetDeviceId(1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(device.ProductName(), "second");
  EXPECT_EQ(b.masterVolume.Position(), 32);
  // The pan stays simulated, so it keeps its position and the new card keeps its channels.
  EXPECT_EQ(b.panner.Position(), 16);
  // Had the pan been derived from 65535 and 0, the panner would stand at 0; had the centred pan
  // been written out, both channels would be equal.
  EXPECT_EQ(b.Volumes(1), (std::vector<uint32_t>{65535, 0}));

  // Unlike the refused −3, this is an accepted way to have no mixer: nothing is thrown, and the
  // line and the sliders lose what they had located. Choosing a device again locates them anew.
  device.SetDeviceId(TMMMixerDevice::kInvalid);
  EXPECT_FALSE(device.IsValid());
  EXPECT_EQ(device.ProductName(), "");
  EXPECT_EQ(b.mixer->AudioLine.LineId(), -1);
  EXPECT_FALSE(b.masterVolume.IsEnabled());
  EXPECT_EQ(b.masterVolume.Position(), 1);

  device.SetDeviceId(TMMMixerDevice::kMapper);
  EXPECT_TRUE(b.masterVolume.IsEnabled());
  EXPECT_EQ(device.ProductName(), "Scripted card");
}

TEST(MixerControl, ErrorsName) {
  Binding b({Stereo(1000, 1000)});
  TMMVolumeControl& volume = b.mixer->VolumeControl;
  // Answers the text of the error a call throws, or "no error", so that a call which wrongly
  // succeeds shows up as a mismatch of texts.
  auto message = [&](auto call) -> std::string {
    try {
      call();
    } catch (const EMMError& e) {
      return e.what();
    }
    return "no error";
  };
  EXPECT_EQ(message([&] { volume.GetValue(TMMChannel::chBoth, 1); }), "Item index out of range");
  b.service->failNext = kMixerInvalValue;
  EXPECT_EQ(message([&] { volume.SetValue(TMMChannel::chBoth, -1, 5); }),
            "The value is outside the control's range.");
  // A code without a sentence of its own is reported by its number.
  b.service->failNext = 4242;
  EXPECT_EQ(message([&] { volume.GetValue(TMMChannel::chLeft, -1); }), "MMSystem error: 4242");

  // Two different failures: this control has no mixer at all, while the one below has a mixer
  // whose line offers no volume control.
  TMMVolumeControl unbound;
  EXPECT_EQ(message([&] { unbound.GetValue(TMMChannel::chBoth, -1); }),
            "Mixer required for this operation");
  ScriptedCard noVolume;
  noVolume.volume = false;
  Binding without({noVolume});
  EXPECT_EQ(message([&] { without.mixer->VolumeControl.GetValue(TMMChannel::chBoth, -1); }),
            "Control not valid");
}

TEST(MixerObservers, LastAddedHearsFirstAndLockedOnesNothing) {
  TMMObservable observable;
  std::string order;
  TMMObserver a([&](const TMMChange&) { order += "a"; });
  TMMObserver b([&](const TMMChange&) { order += "b"; });
  TMMObserver c([&](const TMMChange&) { order += "c"; });
  for (TMMObserver* o : {&a, &b, &c})
    o->SetObservable(&observable);
  observable.NotifyObservers(TMMDeviceChange());
  EXPECT_EQ(order, "cba");

  // Destroyed before b, which is still joined to it, so the end of the test also covers an
  // observable that goes before its observer.
  TMMObservable other;
  b.SetObservable(&other);  // joining another leaves the first
  c.LockUpdate();
  order.clear();
  observable.NotifyObservers(TMMDeviceChange());
  EXPECT_EQ(order, "a");
  c.UnlockUpdate();
  other.NotifyObservers(TMMDeviceChange());
  // Only b was added: the change c missed while locked is not delivered when it is unlocked.
  EXPECT_EQ(order, "ab");
}

TEST(PulseVolume, ControlValuesRoundTripAndMeetAtFullScale) {
  // Each control value must survive the trip, or reading back a volume just set could shift it.
  // The scales differ by one at the top, 65535 against 65536, so the conversion cannot simply copy
  // the number.
  for (uint32_t v = 0; v <= 65535; ++v)
    ASSERT_EQ(PulseVolumeToControlValue(ControlValueToPulseVolume(v)), v);
  EXPECT_EQ(ControlValueToPulseVolume(65535), 0x10000u);  // 100 %
  EXPECT_EQ(PulseVolumeToControlValue(0x8000), 32768u);   // 50 %
  EXPECT_EQ(PulseVolumeToControlValue(0x18000), 65535u);  // louder than 100 % reads as full
  EXPECT_EQ(ControlValueToPulseVolume(0), 0u);
}

}  // namespace
