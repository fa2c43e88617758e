// zubctl's WAV reader on any file: the header parses or is refused, and reading any stretch of
// the samples stays inside the data.
#include <cstdint>
#include <sstream>
#include <string>

#include "tools/zubctl/wav_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  WavFile wav;
  std::string error;
  if (!ReadWavHeader(in, size, "fuzz.wav", wav, &error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (wav.dataOffset + wav.totalBytes > size || wav.totalBytes % wav.format.nBlockAlign != 0)
    __builtin_trap();
  wav.LengthMs();
  const uint64_t from = size > 0 ? data[size - 1] * 7u : 0;
  if (!ReadWavSamples(in, from, 1000, wav)) __builtin_trap();
  if (wav.firstByte + wav.data.size() > wav.totalBytes) __builtin_trap();
  return 0;
}
