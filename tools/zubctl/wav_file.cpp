#include "tools/zubctl/wav_file.h"

#include <cstring>

#include "platform/atomic_file.h"

namespace {
uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}
}  // namespace

bool ReadWavFile(const std::filesystem::path& path, WavFile& wav, std::string* error) {
  std::string file;
  if (!ReadWholeFile(path, file)) return Fail(error, "cannot read " + path.string());
  if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WAVE") != 0) {
    return Fail(error, path.string() + " is not a WAV file");
  }
  bool haveFormat = false, haveData = false;
  size_t at = 12;
  while (at + 8 <= file.size() && !(haveFormat && haveData)) {
    const std::string id = file.substr(at, 4);
    const uint64_t size = Le32(file, at + 4);
    const size_t body = at + 8;
    const size_t available = file.size() - body;
    if (id == "fmt ") {
      if (size < 16 || size > available) return Fail(error, path.string() + ": bad fmt chunk");
      std::memcpy(&wav.format, file.data() + body, 16);
      wav.format.cbSize = 0;
      haveFormat = true;
    } else if (id == "data") {
      // A truncated file keeps what it has; writers that stream leave the size open.
      wav.data = file.substr(body, static_cast<size_t>(std::min<uint64_t>(size, available)));
      haveData = true;
    }
    if (size > available) break;
    at = body + static_cast<size_t>(size) + (size & 1);
  }
  if (!haveFormat) return Fail(error, path.string() + ": no fmt chunk");
  if (!haveData) return Fail(error, path.string() + ": no data chunk");
  if (!IsValidPCMFormat(&wav.format) ||
      wav.format.nBlockAlign != wav.format.nChannels * wav.format.wBitsPerSample / 8) {
    return Fail(error, path.string() + ": not 8- or 16-bit PCM with 1 or 2 channels");
  }
  wav.data.resize(wav.data.size() - wav.data.size() % wav.format.nBlockAlign);
  return true;
}
