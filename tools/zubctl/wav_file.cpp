/*
 * Walks the chunks of a WAV file to learn the sample format and where the samples lie, then loads
 * just the requested stretch. The header must be read first, because the sample reader relies on
 * the block alignment, data offset and byte total it leaves in the WavFile.
 */
#include "tools/zubctl/wav_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>

namespace {

uint32_t Le32(const char* p) {
  uint32_t v = 0;
  // Starting at the highest byte makes the result independent of the host's byte order; the
  // uint8_t cast stops bytes above 127 from being sign-extended.
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

bool ReadWavHeader(std::istream& in, uint64_t size, const std::string& name, WavFile& wav,
                   std::string* error) {
  wav = WavFile{};
  char riff[12];
  if (size < 12 || !in.seekg(0) || !in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    return Fail(error, name + " is not a WAV file");
  }
  bool haveFormat = false, haveData = false;
  uint64_t at = 12;
  // The size test also keeps `size - body` below from wrapping around. The two chunks may come in
  // either order.
  while (at + 8 <= size && !(haveFormat && haveData)) {
    char chunk[8];
    if (!in.seekg(static_cast<std::streamoff>(at)) || !in.read(chunk, 8)) {
      return Fail(error, "cannot read " + name);
    }
    const uint64_t bodySize = Le32(chunk + 4);
    const uint64_t body = at + 8;
    const uint64_t available = size - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (bodySize < 16 || bodySize > available) return Fail(error, name + ": bad fmt chunk");
      char fmt[16];
      if (!in.read(fmt, 16)) return Fail(error, "cannot read " + name);
      std::memcpy(&wav.format, fmt, 16);
      wav.format.cbSize = 0;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // A truncated file keeps what it has; writers that stream leave the size open.
      wav.dataOffset = body;
      // A declared size of 0xFFFFFFFF with 1000 bytes left gives 1000.
      wav.totalBytes = std::min(bodySize, available);
      haveData = true;
    }
    if (bodySize > available) break;
    // Chunks start at even distances: a 5-byte body at 20 puts the next chunk at 26.
    at = body + bodySize + (bodySize & 1);
  }
  if (!haveFormat) return Fail(error, name + ": no fmt chunk");
  if (!haveData) return Fail(error, name + ": no data chunk");
  if (!IsValidPCMFormat(&wav.format) ||
      wav.format.nBlockAlign != wav.format.nChannels * wav.format.wBitsPerSample / 8 ||
      wav.format.nAvgBytesPerSec == 0) {
    return Fail(error, name + ": not 8- or 16-bit PCM with 1 or 2 channels");
  }
  // Drops a partial last frame: 1003 bytes with 4-byte frames become 1000.
  wav.totalBytes -= wav.totalBytes % wav.format.nBlockAlign;
  return true;
}

bool ReadWavSamples(std::istream& in, uint64_t from, uint64_t count, WavFile& wav) {
  const uint64_t align = wav.format.nBlockAlign;
  // With 4-byte frames, 10 becomes 8. A start past the end becomes `totalBytes`, which leaves a
  // count of 0.
  from = std::min(from - from % align, wav.totalBytes);
  // Comparing with the remainder avoids `from + count`, which would overflow for the default count
  // of UINT64_MAX.
  count = std::min(count, wav.totalBytes - from);
  count -= count % align;
  wav.firstByte = from;
  wav.data.assign(static_cast<size_t>(count), '\0');
  // Clears a fail state left by earlier reads, which would make the seek fail.
  in.clear();
  return in.seekg(static_cast<std::streamoff>(wav.dataOffset + from)) &&
         in.read(wav.data.data(), static_cast<std::streamsize>(count));
}

bool ReadWavFile(const std::filesystem::path& path, WavFile& wav, std::string* error, uint64_t from,
                 uint64_t count) {
  std::error_code ec;
  // Opening a FIFO would wait for a writer, and a device never ends: only files are read.
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (!ec && status.type() != std::filesystem::file_type::regular)
    return Fail(error, "cannot read " + path.string() + ": not a regular file");
  const uint64_t size = std::filesystem::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  if (ec || !in) return Fail(error, "cannot read " + path.string());
  if (!ReadWavHeader(in, size, path.string(), wav, error)) return false;
  if (!ReadWavSamples(in, from, count, wav)) return Fail(error, "cannot read " + path.string());
  return true;
}
