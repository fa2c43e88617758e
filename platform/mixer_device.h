// The mixer service: the sound cards' mixers, their lines and their controls.
//
// Mixers are numbered 0 .. NumDevs() − 1; −1 addresses the service's default mixer. A mixer has
// destination lines (what it plays into) and source lines (what it mixes, such as the wave output),
// each with a line identifier, a component type and a number of channels; a line has controls
// (volume, pan, ...), each with an identifier, a type, flags and a value range. A control's value
// is one 32-bit number per channel and item, item-major: values[item × channels + channel]. Signed
// controls (a negative minimum) carry their values as the bits of an int32_t.
//
// Asking for one channel of a control that has several reads the control as a whole (the largest
// channel value) and writes every channel with the one value; that is how a caller takes a
// line's overall volume without losing its balance.
//
// Every call answers a result code (kMixerOk on success); ErrorText turns a code into the
// service's text. Two services exist: PulseAudio (mixer i is the server's sink i, listed in the
// server's order; −1 is the default sink; the wave-output line's volume is the sink's volume, with
// control values 0..65535 proportional to 0..100 %) and a scripted one in the tests.
//
// A service may tell of changes made outside the program (another program sets a sink's volume):
// the handler given to SetOnControlChange then runs on the main thread, posted through the
// dispatcher, with the line and the control whose values may have changed. PulseAudio's service
// subscribes to the server's sink events for this on a connection and thread of its own.
//
// Threads: a service is used from one thread at a time (the main thread in the player).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum MixerResultCode : int {
  kMixerOk = 0,
  kMixerError = 1,
  kMixerBadDeviceId = 2,
  kMixerNoDriver = 6,
  kMixerNoMem = 7,
  kMixerInvalParam = 11,
  kMixerInvalLine = 1024,
  kMixerInvalControl = 1025,
  kMixerInvalValue = 1026,
  // Service-specific codes start here.
  kMixerDriverError = 2000,
};

// The service's default mixer.
constexpr int kMixerMapper = -1;

// Line component types.
enum : uint32_t {
  MIXERLINE_COMPONENTTYPE_DST_UNDEFINED = 0,
  MIXERLINE_COMPONENTTYPE_DST_DIGITAL = 1,
  MIXERLINE_COMPONENTTYPE_DST_LINE = 2,
  MIXERLINE_COMPONENTTYPE_DST_MONITOR = 3,
  MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4,
  MIXERLINE_COMPONENTTYPE_DST_HEADPHONES = 5,
  MIXERLINE_COMPONENTTYPE_DST_TELEPHONE = 6,
  MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7,
  MIXERLINE_COMPONENTTYPE_DST_VOICEIN = 8,
  MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED = 0x1000,
  MIXERLINE_COMPONENTTYPE_SRC_DIGITAL = 0x1001,
  MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002,
  MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003,
  MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER = 0x1004,
  MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC = 0x1005,
  MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE = 0x1006,
  MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER = 0x1007,
  MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008,
  MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY = 0x1009,
  MIXERLINE_COMPONENTTYPE_SRC_ANALOG = 0x100A,
};

// Line flags.
enum : uint32_t {
  MIXERLINE_LINEF_ACTIVE = 0x00000001,
  MIXERLINE_LINEF_DISCONNECTED = 0x00008000,
  MIXERLINE_LINEF_SOURCE = 0x80000000,
};

// Control types used by zub, and the class bits of a type.
enum : uint32_t {
  MIXERCONTROL_CT_CLASS_MASK = 0xF0000000,
  MIXERCONTROL_CT_CLASS_CUSTOM = 0x00000000,
  MIXERCONTROL_CT_CLASS_METER = 0x10000000,
  MIXERCONTROL_CT_CLASS_SWITCH = 0x20000000,
  MIXERCONTROL_CT_CLASS_NUMBER = 0x30000000,
  MIXERCONTROL_CT_CLASS_SLIDER = 0x40000000,
  MIXERCONTROL_CT_CLASS_FADER = 0x50000000,
  MIXERCONTROL_CT_CLASS_TIME = 0x60000000,
  MIXERCONTROL_CT_CLASS_LIST = 0x70000000,
  MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002,
  MIXERCONTROL_CONTROLTYPE_PAN = 0x40020001,
  MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001,
};

// Control flags.
enum : uint32_t {
  MIXERCONTROL_CONTROLF_UNIFORM = 0x00000001,
  MIXERCONTROL_CONTROLF_MULTIPLE = 0x00000002,
  MIXERCONTROL_CONTROLF_DISABLED = 0x80000000,
};

// Target types of a line.
enum : uint32_t {
  MIXERLINE_TARGETTYPE_UNDEFINED = 0,
  MIXERLINE_TARGETTYPE_WAVEOUT = 1,
};

struct MixerCaps {
  uint16_t manufacturerId = 0;
  uint16_t productId = 0;
  uint32_t driverVersion = 0;
  std::string productName;
  uint32_t destinations = 0;
};

struct MixerLineTarget {
  uint32_t type = MIXERLINE_TARGETTYPE_UNDEFINED;
  uint32_t deviceId = 0;
  uint16_t manufacturerId = 0;
  uint16_t productId = 0;
  uint32_t driverVersion = 0;
  std::string productName;
};

struct MixerLineInfo {
  uint32_t destination = 0;
  uint32_t source = 0;
  uint32_t lineId = 0;
  uint32_t flags = 0;
  uint32_t componentType = 0;
  uint32_t channels = 0;
  uint32_t connections = 0;
  uint32_t controls = 0;
  std::string shortName;
  std::string name;
  MixerLineTarget target;
};

struct MixerControlInfo {
  uint32_t controlId = 0;
  uint32_t controlType = 0;
  uint32_t flags = 0;
  uint32_t multipleItems = 0;
  std::string shortName;
  std::string name;
  int64_t minimum = 0;
  int64_t maximum = 0;
  uint32_t steps = 0;
};

class MixerService {
 public:
  virtual ~MixerService() = default;

  virtual int NumDevs() = 0;
  virtual int GetDevCaps(int mixerId, MixerCaps& caps) = 0;
  virtual int GetLineInfoByComponentType(int mixerId, uint32_t componentType,
                                         MixerLineInfo& line) = 0;
  virtual int GetLineInfoById(int mixerId, uint32_t lineId, MixerLineInfo& line) = 0;
  // The line's control of `controlType`; kMixerInvalControl when it has none.
  virtual int GetLineControlByType(int mixerId, uint32_t lineId, uint32_t controlType,
                                   MixerControlInfo& control) = 0;
  virtual int GetLineControlById(int mixerId, uint32_t controlId, MixerControlInfo& control) = 0;
  // `values` receives channels × max(items, 1) values.
  virtual int GetControlDetails(int mixerId, uint32_t controlId, uint32_t channels, uint32_t items,
                                std::vector<uint32_t>& values) = 0;
  // `values` holds channels × max(items, 1) values.
  virtual int SetControlDetails(int mixerId, uint32_t controlId, uint32_t channels, uint32_t items,
                                const std::vector<uint32_t>& values) = 0;
  // The mixer that serves wave-out device `waveOutId` (−1: the default device).
  virtual int GetIdOfWaveOut(int waveOutId, int& mixerId) = 0;
  // The service's text for a result code; false when it has none.
  virtual bool ErrorText(int result, std::string& text);

  using ControlChangeHandler = std::function<void(uint32_t lineId, uint32_t controlId)>;
  // Main thread. An empty handler ends the notices; a service without notices ignores it.
  virtual void SetOnControlChange(ControlChangeHandler handler) { (void)handler; }
};

// The PulseAudio service, on the server the environment names (PULSE_SERVER) or the user's
// default server. It never starts a server; without one it has no mixers.
std::shared_ptr<MixerService> MakePulseMixerService();
// The service a mixer device uses when none is given: PulseAudio.
std::shared_ptr<MixerService> DefaultMixerService();

// The common texts of the result codes below kMixerDriverError.
bool CommonMixerErrorText(int result, std::string& text);

// PulseAudio volumes against control values: 0..65535 is 0..100 % (PA_VOLUME_NORM); louder sink
// volumes read as 65535.
uint32_t PulseVolumeToControlValue(uint32_t paVolume);
uint32_t ControlValueToPulseVolume(uint32_t value);
