// Test parts shared by the audio tests: a private PulseAudio server with a null sink, a source
// component that synthesises a known byte stream, and a scripted wave-out device with a wave
// output on it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/dsp_component.h"
#include "audio/wave_out.h"
#include "platform/dispatcher.h"
#include "platform/wave_out_device.h"
#include "tests/support/child_process.h"

// A PulseAudio server on its own socket in a fresh temporary folder, with the null sink
// "zubtest" (44 100 Hz stereo, described as "Null Output"). Stopped (and its folder removed) on
// destruction. It depends on nothing of the caller's session: its home and runtime folder are its
// own, it sees no display, and its session bus is an address where none listens (on the user's
// bus, the second of two servers would find its name taken and end).
class PulseServer {
 public:
  PulseServer();
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool Running() const { return server_.Started(); }
  // Why it is not running: what the server said (its log), for a test's failure message.
  std::string Failure() const;
  // "unix:<folder>/native", for PULSE_SERVER.
  const std::string& Address() const { return address_; }
  // Ends the server abruptly (SIGKILL).
  void Kill();
  // Ends the server if it runs and starts a new one on the same socket; true once it answers.
  bool Restart();
  // Adds a null sink `name` (44 100 Hz stereo) described as `description` (no quotes in it);
  // true once the server has it. It follows the sinks already there in the server's list.
  bool AddNullSink(const std::string& name, const std::string& description);

  // The server shared by the tests of this process, started on first use; PULSE_SERVER is set
  // to it. A test that needs it fails when it is not running (ASSERT_TRUE(Running()) <<
  // Failure()): the project's setup installs the server, so a missing one is a fault.
  static PulseServer& Shared();

 private:
  // Starts the server in folder_ and waits until it answers.
  void Launch();
  // Runs pactl with `args` against this server; true when it succeeds.
  bool Pactl(std::vector<std::string> args) const;

  ChildProcess server_;
  std::string folder_;
  std::string address_;
};

// The name of the sink the server's one playback stream plays on (PULSE_SERVER names the server);
// empty when there is not exactly one stream.
std::string SinkOfOnlyStream();

// Records the null sink's monitor (s16le stereo 44 100 Hz) into a file until Finish.
class MonitorRecorder {
 public:
  explicit MonitorRecorder(const std::string& server);
  ~MonitorRecorder();
  // Stops recording and answers the recorded bytes.
  std::vector<char> Finish();
  // Waits until the sink has played some sound and then `silence` of silence after it (at most
  // 30 s), then finishes: the whole of a sound that has ended is in the recording.
  std::vector<char> FinishAfterTheSound(
      std::chrono::milliseconds silence = std::chrono::milliseconds(100));

 private:
  ChildProcess parec_;
  std::string path_;
};

// The synthesised stream: frame i of 16-bit stereo holds a counter on the left and a hash of i on
// the right, so any stretch of it can be located and checked.
int16_t SynthLeft(uint64_t frame);
int16_t SynthRight(uint64_t frame);
// Fills `bytes` bytes (whole frames) starting at byte offset `offset` of the stream.
void Synthesize(char* out, uint64_t offset, uint32_t bytes);

// A source at the head of a chain: answers each pull with the next bytes of the synthesised
// stream, at most `ChunkBytes` per pull, until `TotalBytes` have gone; MoreBuffers turns false with
// the last bytes. Tests can hold pulls at a gate, make them throw, or watch the pulling thread.
class SynthSource : public TMMDSPComponent {
 public:
  explicit SynthSource(uint64_t totalBytes = UINT64_MAX);
  ~SynthSource() override;
  bool HasInput() const override { return false; }

  void BufferLoad(PWaveHdr header, bool& moreBuffers) override;

  void SetChunkBytes(uint32_t bytes) { chunkBytes_ = bytes; }
  void SetTotalBytes(uint64_t bytes) { totalBytes_ = bytes; }
  void SetFailure(bool fail) { fail_ = fail; }
  // Every sample shifted right by `bits` (a quieter stream that no effect stage clips).
  void SetAttenuationBits(int bits) { attenuation_ = bits; }
  // While closed, pulls wait at the gate (they still return once it opens).
  void CloseGate();
  void OpenGate();
  // Pulls currently waiting at the gate.
  int Waiting() const { return waiting_.load(); }
  uint64_t Delivered() const { return delivered_.load(); }
  std::thread::id LastPuller() const;
  int Pulls() const { return pulls_.load(); }

 private:
  std::atomic<uint64_t> totalBytes_;
  std::atomic<uint32_t> chunkBytes_{UINT32_MAX};
  std::atomic<bool> fail_{false};
  std::atomic<int> attenuation_{0};
  std::atomic<uint64_t> delivered_{0};
  std::atomic<int> pulls_{0};
  std::atomic<int> waiting_{0};
  mutable std::mutex mutex_;
  std::condition_variable gateCv_;
  bool gateOpen_ = true;
  std::thread::id lastPuller_;
};

// A wave-out driver whose one device plays nothing by itself: the test hands buffers back
// (Complete), sets the position, and can make calls fail. Notifications come from the device's
// own driver thread, as from a real device.
class ScriptedDevice;
class ScriptedDriver : public WaveOutDriver {
 public:
  int NumDevs() override { return 1; }
  int GetDevCaps(int deviceId, WaveOutCaps& caps) override;
  int QueryFormat(int deviceId, const TWaveFormatEx& format) override;
  int Open(int deviceId, const TWaveFormatEx& format, WaveOutClient* client,
           std::unique_ptr<WaveOutDevice>& device) override;

  // Devices opened from now on play every buffer the moment it is written (a file): Write
  // returns once the buffer is back (Done delivered), unless the device is paused.
  void SetPlaysAtOnce(bool value) { playsAtOnce_ = value; }
  // The device now open (null when none).
  ScriptedDevice* Device() const { return device_.load(); }
  int Opens() const { return opens_.load(); }
  int Closes() const { return closes_.load(); }

 private:
  friend class ScriptedDevice;
  std::atomic<ScriptedDevice*> device_{nullptr};
  std::atomic<bool> playsAtOnce_{false};
  std::atomic<int> opens_{0};
  std::atomic<int> closes_{0};
};

class ScriptedDevice : public WaveOutDevice {
 public:
  ScriptedDevice(ScriptedDriver* driver, WaveOutClient* client);
  ~ScriptedDevice() override;

  int Write(WaveHdr* header) override;
  int Pause() override;
  int Restart() override;
  int Reset() override;
  int GetPosition(WaveOutTimeUnit& unit, uint32_t& value) override;
  int Close() override;

  // Hands the oldest `count` written buffers back (Done), on the driver thread; waits until the
  // notifications have been delivered.
  void Complete(int count = 1);
  void SetPosition(uint32_t samples) { position_ = samples; }
  int Queued() const;
  int Written() const { return written_.load(); }
  bool Paused() const { return paused_.load(); }
  void SetPromptDone(bool prompt) override { prompt_ = prompt; }
  bool PromptDone() const { return prompt_.load(); }

 private:
  void Post(std::function<void()> call);
  void Run();

  ScriptedDriver* driver_;
  WaveOutClient* client_;
  const bool playsAtOnce_;
  std::atomic<bool> prompt_{true};
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<WaveHdr*> queue_;
  std::deque<std::function<void()>> calls_;
  bool quit_ = false;
  std::atomic<uint32_t> position_{0};
  std::atomic<int> written_{0};
  std::atomic<bool> paused_{false};
  std::thread thread_;
};

// Runs the main loop's queue until `done` holds or `timeoutMs` passes; answers `done()`.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// A wave output on a scripted driver, fed by a synthesised source: 40 buffers of kBuffer bytes,
// notifications on the driver's thread, the position in samples. The calling thread becomes the
// main thread. A fixture whose members the output's handlers use calls Close in its TearDown,
// before those members are gone.
struct ScriptedPlayback {
  static constexpr uint32_t kBuffer = 8192;

  ScriptedPlayback() {
    mainloop::BindMainThread();
    out = std::make_unique<TMMWaveOut>(driver);
    out->SetNumBuffers(40);
    out->SetBufferSize(kBuffer);
    out->SetCallBackMode(cmThread);
    out->SetTimeFormat(tfSample);
    out->SetInput(&source);
  }
  ~ScriptedPlayback() { Close(); }

  // Lets pulls held at the source's gate go, ends the output and runs what it posted.
  void Close() {
    source.OpenGate();
    out.reset();
    mainloop::ProcessPending();
  }

  std::shared_ptr<ScriptedDriver> driver = std::make_shared<ScriptedDriver>();
  SynthSource source;
  std::unique_ptr<TMMWaveOut> out;
};
