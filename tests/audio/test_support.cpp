/*
 * Runs private sound servers and recorders as child processes, and provides a synthetic source and
 * a scripted output device that work without them. The stream is a pure function of the byte
 * offset, so a test can compute the bytes it expects and compare them with what came through. The
 * source's settings are atomics, while its gate is kept under a mutex. The scripted device keeps
 * written buffers in one queue and work for its own thread in another, and notifications to the
 * client go through the second, in the order posted.
 */
#include "tests/audio/test_support.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/dispatcher.h"
#include "platform/event.h"
#include "tests/support/run.h"

namespace {

// Output to `out`, errors discarded.
ChildOptions Quiet(std::vector<std::string> env, std::string out) {
  return {.env = std::move(env), .out = std::move(out), .err = "/dev/null"};
}

}  // namespace

// ---------------------------------------------------------------------------------------------

PulseServer::PulseServer() {
  // mkdtemp writes the chosen name into the pattern, hence the local array. If it fails, folder_
  // stays empty, which Failure reports and the destructor takes as nothing to remove.
  char pattern[] = "/tmp/zubpulse.XXXXXX";
  if (!mkdtemp(pattern)) return;
  folder_ = pattern;
  address_ = "unix:" + folder_ + "/native";
  Launch();
}

bool PulseServer::Restart() {
  server_.Stop(SIGKILL);
  std::error_code ec;
  // A killed server leaves its socket file behind. Without the removal, the existence test in
  // Launch would be met by the old file.
  std::filesystem::remove(folder_ + "/native", ec);
  Launch();
  return Running();
}

// With -n the server reads no default script, so it starts with just the two modules given here.
// The idle time of -1 keeps it alive while no client is connected.
void PulseServer::Launch() {
  server_ =
      ChildProcess({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                    "-L", "module-null-sink sink_name=zubtest rate=44100 channels=2", "-L",
                    "module-native-protocol-unix socket=" + folder_ + "/native auth-anonymous=1"},
                   {.env = {"HOME=" + folder_, "XDG_RUNTIME_DIR=" + folder_,
                            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder_ + "/no-bus"},
                    .unset = {"DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER"},
                    .out = folder_ + "/log",
                    .err = folder_ + "/log"});
  // Ready once the socket exists and pactl gets an answer.
  for (int i = 0; i < 200 && server_.Running(); ++i) {
    // Up to 200 tries with 25 ms between them give the server about 5 s, plus the time pactl
    // takes. The cheap file test comes first, so pactl is not started before there is a socket.
    if (std::filesystem::exists(folder_ + "/native") && Pactl({"info"})) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  server_.Stop(SIGKILL);
}

PulseServer::~PulseServer() {
  server_.Stop(SIGTERM);
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

std::string PulseServer::Failure() const {
  if (folder_.empty()) return "no folder for the private sound server";
  return "the private sound server did not start; it said: " + Slurp(folder_ + "/log");
}

void PulseServer::Kill() {
  server_.Stop(SIGKILL);
}

// The inner quotes are for the server's own argument parser: they keep a description with spaces
// together as one value.
bool PulseServer::AddNullSink(const std::string& name, const std::string& description) {
  return Running() &&
         Pactl({"load-module", "module-null-sink", "sink_name=" + name, "rate=44100", "channels=2",
                "sink_properties='device.description=\"" + description + "\"'"});
}

bool PulseServer::Pactl(std::vector<std::string> args) const {
  args.insert(args.begin(), "pactl");
  ChildProcess pactl(args, Quiet({"PULSE_SERVER=" + address_}, "/dev/null"));
  pactl.Wait();
  return pactl.Succeeded();
}

PulseServer& PulseServer::Shared() {
  static PulseServer server;
  // Set on each call, so a test that pointed the variable at another server does not affect the
  // next user of the shared one.
  setenv("PULSE_SERVER", server.Address().c_str(), 1);
  return server;
}

// Takes two lookups, because the stream list gives the sink's index and not its name: a stream
// line "5 1 ..." leads to sink 1, whose line "1 zubtest ..." gives the name.
std::string SinkOfOnlyStream() {
  // Lines of "index<TAB>sink ..." and "index<TAB>name ...".
  const std::string inputs = RunShell("pactl list short sink-inputs").out;
  if (std::count(inputs.begin(), inputs.end(), '\n') != 1) return "";
  std::string input, sink;
  std::istringstream(inputs) >> input >> sink;
  std::istringstream sinks(RunShell("pactl list short sinks").out);
  std::string line;
  while (std::getline(sinks, line)) {
    std::string index, name;
    std::istringstream(line) >> index >> name;
    if (index == sink) return name;
  }
  return "";
}

MonitorRecorder::MonitorRecorder(const std::string& server) {
  char pattern[] = "/tmp/zubrec.XXXXXX";
  const int fd = mkstemp(pattern);
  // mkstemp has created the file; the recorder writes to it by path, so the descriptor is not
  // needed.
  if (fd >= 0) close(fd);
  path_ = pattern;
  parec_ = ChildProcess({"parec", "--latency-msec=20", "--device=zubtest.monitor", "--format=s16le",
                         "--rate=44100", "--channels=2", "--raw"},
                        Quiet({"PULSE_SERVER=" + server}, path_));
  // Recording once the idle sink's silence reaches the file: from then on the file holds
  // everything the sink plays. A loaded machine may take seconds to get there.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::error_code ec;
  while (parec_.Running() && std::chrono::steady_clock::now() < deadline) {
    const auto size = std::filesystem::file_size(path_, ec);
    if (!ec && size > 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

MonitorRecorder::~MonitorRecorder() {
  parec_.Stop(SIGTERM);
  std::remove(path_.c_str());
}

std::vector<char> MonitorRecorder::FinishAfterTheSound(std::chrono::milliseconds silence) {
  // Silence in bytes at 4 bytes a frame: 100 ms is 4410 frames, or 17640 bytes.
  const uint64_t quietBytes = static_cast<uint64_t>(silence.count()) * 44100 / 1000 * 4;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::ifstream in(path_, std::ios::binary);
  uint64_t read = 0, soundEnd = 0;
  bool heard = false;
  char frame[4];
  while (std::chrono::steady_clock::now() < deadline) {
    // Reading up to the present end of the file sets the stream's fail state, which must be
    // cleared before more can be read. The seek goes back to the last whole frame, so a frame that
    // was half written is read again in full.
    in.clear();
    in.seekg(static_cast<std::streamoff>(read));
    while (in.read(frame, sizeof frame)) {
      read += sizeof frame;
      if (std::memcmp(frame, "\0\0\0\0", 4) != 0) {
        heard = true;
        soundEnd = read;
      }
    }
    // Silence counts only after some sound, since the recording begins with the idle sink's
    // silence. At the deadline the loop ends as well, and the caller gets what was recorded so
    // far.
    if (heard && read - soundEnd >= quietBytes) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return Finish();
}

std::vector<char> MonitorRecorder::Finish() {
  // The recorder is stopped before the file is read, so that it adds nothing during the read.
  parec_.Stop(SIGTERM);
  std::ifstream in(path_, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// ---------------------------------------------------------------------------------------------

int16_t SynthLeft(uint64_t frame) {
  // Runs from 1000 to 30999 and then starts again. It fits 16 bits and is never zero, so an
  // unaltered frame cannot pass for silence in FinishAfterTheSound.
  return static_cast<int16_t>(1000 + frame % 30000);
}

int16_t SynthRight(uint64_t frame) {
  uint64_t x = frame * 0x9E3779B97F4A7C15ull;
  x ^= x >> 29;
  return static_cast<int16_t>(x & 0xffff);
}

// Works byte by byte, low byte first, so a stretch may start inside a frame. Offset 5 is the
// second byte of frame 1: the left sample is 1001, or 0x03E9, and the byte is 0x03.
void Synthesize(char* out, uint64_t offset, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) {
    const uint64_t pos = offset + i;
    const uint64_t frame = pos / 4;
    const int16_t v = (pos % 4) < 2 ? SynthLeft(frame) : SynthRight(frame);
    const auto u = static_cast<uint16_t>(v);
    out[i] = static_cast<char>((pos % 2) == 0 ? (u & 0xff) : (u >> 8));
  }
}

SynthSource::SynthSource(uint64_t totalBytes) : totalBytes_(totalBytes) {
  const TWaveFormatEx f = MakePCMFormat(16, 2, 44100);
  SetWaveFormat(&f);
}

SynthSource::~SynthSource() {
  OpenGate();
}

void SynthSource::CloseGate() {
  std::lock_guard lock(mutex_);
  gateOpen_ = false;
}

void SynthSource::OpenGate() {
  {
    std::lock_guard lock(mutex_);
    // Changed under the lock, so a pull that has just found the gate closed cannot miss the
    // notification.
    gateOpen_ = true;
  }
  gateCv_.notify_all();
}

std::thread::id SynthSource::LastPuller() const {
  std::lock_guard lock(mutex_);
  return lastPuller_;
}

// Waits at the gate, then reads the failure flag, the limits and the attenuation, so a test can
// change them while a pull is held. A held pull shows in Waiting but not yet in Pulls.
void SynthSource::BufferLoad(PWaveHdr header, bool& moreBuffers) {
  {
    std::unique_lock lock(mutex_);
    lastPuller_ = std::this_thread::get_id();
    ++waiting_;
    gateCv_.wait(lock, [&] { return gateOpen_; });
    --waiting_;
  }
  ++pulls_;
  if (fail_.load()) throw EMMError("Read error on the test source");
  const uint64_t done = delivered_.load();
  // Guards the unsigned subtraction when the total is set below what has already gone.
  const uint64_t left = totalBytes_.load() > done ? totalBytes_.load() - done : 0;
  uint32_t n = header->dwBufferLength;
  n = std::min<uint32_t>(n, chunkBytes_.load());
  if (left < n) n = static_cast<uint32_t>(left);
  // Rounds down to whole frames, 3001 to 3000, so the next pull starts on a frame boundary.
  n -= n % 4;
  Synthesize(header->lpData, done, n);
  if (const int bits = attenuation_.load()) {
    auto* samples = reinterpret_cast<int16_t*>(header->lpData);
    for (uint32_t i = 0; i < n / 2; ++i)
      samples[i] = static_cast<int16_t>(samples[i] >> bits);
  }
  delivered_ += n;
  header->dwBytesRecorded = n;
  // With a total of 20000, pulls of 8192 bring 8192, 8192 and 3616 bytes, and the third answers
  // false.
  moreBuffers = delivered_.load() < totalBytes_.load();
}

// ---------------------------------------------------------------------------------------------

int ScriptedDriver::GetDevCaps(int deviceId, WaveOutCaps& caps) {
  // Both -1 and 0 name the one device.
  if (deviceId < -1 || deviceId >= 1) return kWaveOutBadDeviceId;
  caps.productName = "Scripted device";
  caps.driverVersion = 1;
  caps.formats = 0x0fff;
  caps.channels = 2;
  return kWaveOutOk;
}

int ScriptedDriver::QueryFormat(int deviceId, const TWaveFormatEx& format) {
  if (deviceId < -1 || deviceId >= 1) return kWaveOutBadDeviceId;
  return IsValidPCMFormat(&format) ? kWaveOutOk : kWaveOutBadFormat;
}

int ScriptedDriver::Open(int deviceId, const TWaveFormatEx& format, WaveOutClient* client,
                         std::unique_ptr<WaveOutDevice>& device) {
  if (const int r = QueryFormat(deviceId, format)) return r;
  auto d = std::make_unique<ScriptedDevice>(this, client);
  // The caller owns the device; this plain pointer lets the test reach it. The device's thread is
  // already running here, so Opened may reach the client before Open returns.
  device_ = d.get();
  ++opens_;
  device = std::move(d);
  return kWaveOutOk;
}

ScriptedDevice::ScriptedDevice(ScriptedDriver* driver, WaveOutClient* client)
    : driver_(driver), client_(client), playsAtOnce_(driver->playsAtOnce_.load()) {
  thread_ = std::thread([this] { Run(); });
  Post([this] { client_->WaveOutNotify(WaveOutMessage::Opened, nullptr); });
}

// Run empties its calls before it ends, so notifications already posted still reach the client,
// which must live until the join. Destroy the device from another thread than its own, which
// cannot join itself.
ScriptedDevice::~ScriptedDevice() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  cv_.notify_all();
  thread_.join();
  ScriptedDevice* self = this;
  // Clears the driver's pointer only if it still names this device, so a device opened since stays
  // reachable.
  driver_->device_.compare_exchange_strong(self, nullptr);
}

void ScriptedDevice::Post(std::function<void()> call) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  cv_.notify_all();
}

void ScriptedDevice::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [&] { return quit_ || !calls_.empty(); });
    if (calls_.empty()) return;
    auto call = std::move(calls_.front());
    calls_.pop_front();
    // Calls run without the lock, because they may take it themselves, as the one from Complete
    // does, or post further calls.
    lock.unlock();
    call();
    lock.lock();
  }
}

int ScriptedDevice::Write(WaveHdr* header) {
  int queued = 0;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(header);
    ++written_;
    queued = static_cast<int>(queue_.size());
  }
  // The lock is released by now, since the call posted by Complete needs it. The count includes
  // buffers left from before: with two already queued, this write hands back three.
  if (playsAtOnce_ && !paused_.load()) Complete(queued);
  return kWaveOutOk;
}

int ScriptedDevice::Pause() {
  paused_ = true;
  return kWaveOutOk;
}

int ScriptedDevice::Restart() {
  paused_ = false;
  if (playsAtOnce_) Complete(Queued());
  return kWaveOutOk;
}

// Takes the whole queue at once and returns without waiting for the notifications, so the posted
// call holds its own copy of the list.
int ScriptedDevice::Reset() {
  std::deque<WaveHdr*> back;
  {
    std::lock_guard lock(mutex_);
    back.swap(queue_);
  }
  Post([this, back] {
    for (WaveHdr* h : back) {
      // The done flag is set before the client is told, and atomically, so the other flag bits are
      // kept if another thread changes them meanwhile.
      std::atomic_ref<uint32_t>(h->dwFlags).fetch_or(WHDR_DONE);
      client_->WaveOutNotify(WaveOutMessage::Done, h);
    }
  });
  return kWaveOutOk;
}

int ScriptedDevice::GetPosition(WaveOutTimeUnit& unit, uint32_t& value) {
  unit = WaveOutTimeUnit::Samples;
  value = position_.load();
  return kWaveOutOk;
}

int ScriptedDevice::Close() {
  ++driver_->closes_;
  // Posted behind earlier notifications, so buffers handed back by a Reset before this arrive
  // ahead of Closed.
  Post([this] { client_->WaveOutNotify(WaveOutMessage::Closed, nullptr); });
  return kWaveOutOk;
}

// The event lives on this stack frame and the posted call refers to it, so the wait also keeps it
// alive. Do not call this on the driver thread: it would wait for a call that it has to run
// itself.
void ScriptedDevice::Complete(int count) {
  Event delivered(Event::Kind::ManualReset);
  Post([this, count, &delivered] {
    for (int i = 0; i < count; ++i) {
      WaveHdr* h = nullptr;
      {
        std::lock_guard lock(mutex_);
        // A count above the queue's length ends here, and the event is still set.
        if (queue_.empty()) break;
        h = queue_.front();
        queue_.pop_front();
      }
      std::atomic_ref<uint32_t>(h->dwFlags).fetch_or(WHDR_DONE);
      client_->WaveOutNotify(WaveOutMessage::Done, h);
    }
    delivered.Set();
  });
  delivered.Wait();
}

int ScriptedDevice::Queued() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(queue_.size());
}

// Pending work runs before each test of the condition, and the condition is tested at least once,
// even with a timeout of 0. The short wait lets it notice changes made by other threads that post
// nothing to the main loop.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    mainloop::ProcessPending();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    mainloop::WaitForPending(std::chrono::milliseconds(5));
  }
}
