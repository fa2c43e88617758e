// The wave-out service: the sound devices the wave output plays on.
//
// A WaveOutDriver lists devices and opens one for a PCM format; the open WaveOutDevice takes
// buffers (WaveHdr) in order, plays them, and hands each back with a Done notification once it
// has been played, always in the order written. Pause and Restart stop and resume playback
// without losing queued buffers; Reset hands every queued buffer back at once (as Done) and
// restarts the position at 0; Close ends the device. The Opened, Closed and Done notifications
// reach the client on the driver's own thread, never on the caller's.
//
// Every call answers a result code (kWaveOutOk on success); ErrorText turns a code into the
// platform's text. Three drivers exist: PulseAudio (devices are the server's sinks, −1 the
// server's default sink), a WAV-file writer (one device; what it plays goes to a file), and a
// scripted device in the tests.
//
// Threads: a device's calls may come from any thread but not concurrently with Close; the
// client's WaveOutNotify runs on the driver thread and must not call back into the device
// except Write (the wave output's done-handler refills from its own worker, not from here).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/wave_format.h"
#include "platform/wave_hdr.h"

// Result codes, numbered after the classic multimedia results; drivers add their own above
// kWaveOutDriverError.
enum WaveOutResultCode : int {
  kWaveOutOk = 0,
  kWaveOutError = 1,
  kWaveOutBadDeviceId = 2,
  kWaveOutNotEnabled = 3,
  kWaveOutInvalidHandle = 5,
  kWaveOutNoDriver = 6,
  kWaveOutNoMem = 7,
  kWaveOutNotSupported = 8,
  kWaveOutBadFormat = 32,
  kWaveOutStillPlaying = 33,
  kWaveOutUnprepared = 34,
  kWaveOutDriverError = 1000,
};

// The mapper: the default device of the service.
constexpr int kWaveMapper = -1;

// Format bits of WaveOutCaps::dwFormats: rate band (11, 22, 44 kHz), mono/stereo, 8/16 bits.
enum : uint32_t {
  WAVE_FORMAT_1M08 = 0x0001,
  WAVE_FORMAT_1S08 = 0x0002,
  WAVE_FORMAT_1M16 = 0x0004,
  WAVE_FORMAT_1S16 = 0x0008,
  WAVE_FORMAT_2M08 = 0x0010,
  WAVE_FORMAT_2S08 = 0x0020,
  WAVE_FORMAT_2M16 = 0x0040,
  WAVE_FORMAT_2S16 = 0x0080,
  WAVE_FORMAT_4M08 = 0x0100,
  WAVE_FORMAT_4S08 = 0x0200,
  WAVE_FORMAT_4M16 = 0x0400,
  WAVE_FORMAT_4S16 = 0x0800,
};

struct WaveOutCaps {
  std::string productName;
  uint32_t driverVersion = 0;
  uint32_t formats = 0;  // WAVE_FORMAT_* bits
  uint16_t channels = 0;
};

enum class WaveOutMessage { Opened, Closed, Done };

// The unit a device answers a position in.
enum class WaveOutTimeUnit { Samples, Bytes };

class WaveOutClient {
 public:
  // Driver thread. `header` is the played buffer for Done, null otherwise.
  virtual void WaveOutNotify(WaveOutMessage message, WaveHdr* header) = 0;

 protected:
  ~WaveOutClient() = default;
};

class WaveOutDevice {
 public:
  virtual ~WaveOutDevice() = default;

  virtual int PrepareHeader(WaveHdr* header);
  virtual int UnprepareHeader(WaveHdr* header);
  // Queues `header` (dwBufferLength bytes at lpData) behind the buffers already written.
  virtual int Write(WaveHdr* header) = 0;
  // Whether each buffer goes back as soon as it has been played (what a display following the
  // sound needs; the default) or played buffers may go back together a few times a second, which
  // costs less. Devices that never hold a played buffer ignore it.
  virtual void SetPromptDone(bool prompt) { (void)prompt; }
  virtual int Pause() = 0;
  virtual int Restart() = 0;
  // Hands every queued buffer back (Done, in order) and restarts the position at 0.
  virtual int Reset() = 0;
  // The played position since open or the last Reset; `unit` says what `value` counts. The count
  // is 32-bit and wraps.
  virtual int GetPosition(WaveOutTimeUnit& unit, uint32_t& value) = 0;
  // Ends the device; the Closed notification follows on the driver thread.
  virtual int Close() = 0;
};

class WaveOutDriver {
 public:
  virtual ~WaveOutDriver() = default;
  virtual int NumDevs() = 0;
  virtual int GetDevCaps(int deviceId, WaveOutCaps& caps) = 0;
  // Whether `deviceId` can play `format` (kWaveOutOk or the reason it cannot).
  virtual int QueryFormat(int deviceId, const TWaveFormatEx& format) = 0;
  // Opens `deviceId` for `format`; the Opened notification follows on the driver thread.
  virtual int Open(int deviceId, const TWaveFormatEx& format, WaveOutClient* client,
                   std::unique_ptr<WaveOutDevice>& device) = 0;
  // The platform's text for a result code; false when the code is unknown.
  virtual bool ErrorText(int result, std::string& text);
};

// The drivers that ship with zub.
std::shared_ptr<WaveOutDriver> MakePulseWaveOutDriver();
// One device; the played data goes to `path`, written to a temporary file beside it. Plays as
// fast as it is fed (no real-time pacing). With WavFileCommit::AtClose the file is renamed over
// `path` when the device closes; with WavFileCommit::ByOwner the closed file waits for
// CommitFile, so a job that fails after the device closed leaves `path` as it was (a file not
// committed goes with the driver).
enum class WavFileCommit { AtClose, ByOwner };
class WavFileWaveOutDriver : public WaveOutDriver {
 public:
  // Puts the file of the last closed device in place; false with the reason in `error` when
  // none was closed complete or the rename failed.
  virtual bool CommitFile(std::string& error) = 0;
};
std::shared_ptr<WavFileWaveOutDriver> MakeWavFileWaveOutDriver(
    const std::string& path, WavFileCommit commit = WavFileCommit::AtClose);

// The driver a wave output uses when none is given: PulseAudio.
std::shared_ptr<WaveOutDriver> DefaultWaveOutDriver();

// The common texts of the result codes below kWaveOutDriverError.
bool CommonWaveOutErrorText(int result, std::string& text);
