// The WAV-file wave-out driver: one device that "plays" by appending the buffers to a WAV file.
//
// Threads: Write/Pause/Restart/Reset/GetPosition come from the caller's threads; a driver thread
// takes the written buffers in order, appends each to the file while not paused, and hands it
// back with Done. One mutex guards the queue and the state; it is never held while the client
// is notified or the file is written. The file is written beside the target under a temporary
// name and renamed over it at Close (or, when the owner commits, handed to the driver complete),
// so a reader never sees half a file.
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/header_fifo.h"
#include "platform/wave_out_device.h"

namespace {

// Driver-specific codes: kWaveOutDriverError + errno, and one past every errno for a target that
// is not a regular file (a device, a FIFO, a folder), which the file is never written over.
int ErrnoResult(int err) {
  return kWaveOutDriverError + err;
}
constexpr int kNotRegularFileResult = kWaveOutDriverError + 10000;

void PutLE16(char* p, uint32_t v) {
  p[0] = static_cast<char>(v & 0xff);
  p[1] = static_cast<char>((v >> 8) & 0xff);
}
void PutLE32(char* p, uint32_t v) {
  PutLE16(p, v & 0xffff);
  PutLE16(p + 2, v >> 16);
}

// Where a closed device leaves its complete file when the owner commits: the driver's slot.
struct FinishedFile {
  std::mutex mutex;
  std::unique_ptr<AtomicFileWriter> file;
};

class WavFileDevice final : public WaveOutDevice {
 public:
  // `finished` null: the file is committed at Close.
  WavFileDevice(std::string path, const TWaveFormatEx& format, WaveOutClient* client,
                std::shared_ptr<FinishedFile> finished)
      : path_(std::move(path)), format_(format), client_(client), finished_(std::move(finished)) {}

  ~WavFileDevice() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    file_.reset();  // an unfinished file is removed
  }

  // Caller's thread: creates the temporary file and starts the driver thread.
  int Open() {
    file_ = std::make_unique<AtomicFileWriter>(path_);
    char header[44] = {};
    if (!file_->Write(header, sizeof header)) {
      const int result =
          file_->TargetNotRegular() ? kNotRegularFileResult : ErrnoResult(file_->ErrorNumber());
      file_.reset();
      return result;
    }
    thread_ = std::thread([this] { Run(); });
    return kWaveOutOk;
  }

  int Write(WaveHdr* header) override {
    if (!header) return kWaveOutInvalidHandle;
    std::lock_guard lock(mutex_);
    if (closed_) return kWaveOutInvalidHandle;
    if (failure_) return failure_;
    if (!queue_.Push(header)) return kWaveOutNoMem;
    std::atomic_ref<uint32_t>(header->dwFlags).fetch_and(~WHDR_DONE);
    wake_.notify_all();
    return kWaveOutOk;
  }

  int Pause() override {
    std::lock_guard lock(mutex_);
    paused_ = true;
    return kWaveOutOk;
  }

  int Restart() override {
    std::lock_guard lock(mutex_);
    paused_ = false;
    wake_.notify_all();
    return kWaveOutOk;
  }

  int Reset() override {
    std::unique_lock lock(mutex_);
    resetRequested_ = true;
    wake_.notify_all();
    // The driver thread returns the queue; wait until it has, so the position restarts cleanly.
    drained_.wait(lock, [&] { return !resetRequested_ || quit_; });
    return kWaveOutOk;
  }

  int GetPosition(WaveOutTimeUnit& unit, uint32_t& value) override {
    std::lock_guard lock(mutex_);
    unit = WaveOutTimeUnit::Samples;
    value = static_cast<uint32_t>(playedFrames_);
    return kWaveOutOk;
  }

  int Close() override {
    std::unique_lock lock(mutex_);
    if (closed_) return kWaveOutInvalidHandle;
    if (!queue_.Empty()) return kWaveOutStillPlaying;
    closed_ = true;
    closeRequested_ = true;
    wake_.notify_all();
    return kWaveOutOk;
  }

 private:
  // Driver thread.
  void Run() {
    client_->WaveOutNotify(WaveOutMessage::Opened, nullptr);
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] {
        return quit_ || resetRequested_ || closeRequested_ || (!paused_ && !queue_.Empty());
      });
      if (quit_) return;
      if (resetRequested_) {
        while (!queue_.Empty()) {
          WaveHdr* h = queue_.Pop();
          std::atomic_ref<uint32_t>(h->dwFlags).fetch_or(WHDR_DONE);
          lock.unlock();
          client_->WaveOutNotify(WaveOutMessage::Done, h);
          lock.lock();
        }
        playedFrames_ = 0;
        resetRequested_ = false;
        drained_.notify_all();
        continue;
      }
      if (closeRequested_) {
        closeRequested_ = false;
        lock.unlock();
        Finish();
        client_->WaveOutNotify(WaveOutMessage::Closed, nullptr);
        lock.lock();
        continue;
      }
      WaveHdr* h = queue_.Front();
      lock.unlock();
      int result = kWaveOutOk;
      if (!failure_ && h->dwBufferLength > 0 && !file_->Write(h->lpData, h->dwBufferLength)) {
        result = ErrnoResult(file_->ErrorNumber());
      }
      lock.lock();
      if (result) failure_ = result;
      dataBytes_ += h->dwBufferLength;
      if (format_.nBlockAlign) playedFrames_ += h->dwBufferLength / format_.nBlockAlign;
      // A reset may have taken the queue meanwhile; only pop what is still ours.
      if (!queue_.Empty() && queue_.Front() == h) {
        queue_.Pop();
        std::atomic_ref<uint32_t>(h->dwFlags).fetch_or(WHDR_DONE);
        lock.unlock();
        client_->WaveOutNotify(WaveOutMessage::Done, h);
        lock.lock();
      }
    }
  }

  // Driver thread: completes the header and puts the file in place.
  void Finish() {
    if (!file_) return;
    char header[44];
    const uint32_t data = static_cast<uint32_t>(dataBytes_);
    std::memcpy(header, "RIFF", 4);
    PutLE32(header + 4, 36 + data);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLE32(header + 16, 16);
    PutLE16(header + 20, format_.wFormatTag);
    PutLE16(header + 22, format_.nChannels);
    PutLE32(header + 24, format_.nSamplesPerSec);
    PutLE32(header + 28, format_.nAvgBytesPerSec);
    PutLE16(header + 32, format_.nBlockAlign);
    PutLE16(header + 34, format_.wBitsPerSample);
    std::memcpy(header + 36, "data", 4);
    PutLE32(header + 40, data);
    // Without the commit (a failed write) the temporary file goes and the target stays as it was.
    if (!failure_ && file_->WriteAt(0, header, sizeof header)) {
      if (!finished_) {
        file_->Commit();
      } else {
        std::lock_guard lock(finished_->mutex);
        finished_->file = std::move(file_);
      }
    }
    file_.reset();
  }

  const std::string path_;
  const TWaveFormatEx format_;
  WaveOutClient* const client_;
  const std::shared_ptr<FinishedFile> finished_;
  std::unique_ptr<AtomicFileWriter> file_;  // driver thread once it runs
  uint64_t dataBytes_ = 0;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  HeaderFifo<WaveHdr*> queue_{kMaxQueuedHeaders};
  uint64_t playedFrames_ = 0;
  int failure_ = kWaveOutOk;
  bool paused_ = false;
  bool resetRequested_ = false;
  bool closeRequested_ = false;
  bool closed_ = false;
  bool quit_ = false;
  std::thread thread_;
};

class WavFileDriver final : public WavFileWaveOutDriver {
 public:
  WavFileDriver(std::string path, WavFileCommit commit)
      : path_(std::move(path)),
        finished_(commit == WavFileCommit::ByOwner ? std::make_shared<FinishedFile>() : nullptr) {}

  bool CommitFile(std::string& error) override {
    std::unique_ptr<AtomicFileWriter> file;
    if (finished_) {
      std::lock_guard lock(finished_->mutex);
      file = std::move(finished_->file);
    }
    if (!file) {
      error = path_ + ": the output was not completed";
      return false;
    }
    if (!file->Commit()) {
      error = file->Error();
      return false;
    }
    return true;
  }

  int NumDevs() override { return 1; }

  int GetDevCaps(int deviceId, WaveOutCaps& caps) override {
    if (deviceId < kWaveMapper || deviceId >= 1) return kWaveOutBadDeviceId;
    caps.productName = "WAV file";
    caps.driverVersion = 0x0100;
    caps.formats = 0x0fff;
    caps.channels = 2;
    return kWaveOutOk;
  }

  int QueryFormat(int deviceId, const TWaveFormatEx& format) override {
    if (deviceId < kWaveMapper || deviceId >= 1) return kWaveOutBadDeviceId;
    return IsValidPCMFormat(&format) ? kWaveOutOk : kWaveOutBadFormat;
  }

  int Open(int deviceId, const TWaveFormatEx& format, WaveOutClient* client,
           std::unique_ptr<WaveOutDevice>& device) override {
    if (const int r = QueryFormat(deviceId, format)) return r;
    if (!client) return kWaveOutInvalidHandle;
    if (finished_) {
      std::lock_guard lock(finished_->mutex);
      finished_->file.reset();  // only the last device's file can be committed
    }
    auto d = std::make_unique<WavFileDevice>(path_, format, client, finished_);
    if (const int r = d->Open()) return r;
    device = std::move(d);
    return kWaveOutOk;
  }

  bool ErrorText(int result, std::string& text) override {
    if (result == kNotRegularFileResult) {
      text = path_ + " is not a regular file";
      return true;
    }
    if (result > kWaveOutDriverError) {
      text = std::strerror(result - kWaveOutDriverError);
      return true;
    }
    return CommonWaveOutErrorText(result, text);
  }

 private:
  std::string path_;
  std::shared_ptr<FinishedFile> finished_;
};

}  // namespace

std::shared_ptr<WavFileWaveOutDriver> MakeWavFileWaveOutDriver(const std::string& path,
                                                               WavFileCommit commit) {
  return std::make_shared<WavFileDriver>(path, commit);
}
