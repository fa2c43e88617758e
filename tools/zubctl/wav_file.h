// Reading a PCM WAV file (RIFF/WAVE with a "fmt " and a "data" chunk): the header first, then
// only the stretch of samples a caller needs, so a moment hours into a file costs a seek.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>

#include "platform/wave_format.h"

struct WavFile {
  TWaveFormatEx format{};
  uint64_t dataOffset = 0;  // where the sample bytes start in the file
  uint64_t totalBytes = 0;  // sample bytes in the file, whole frames only
  uint64_t firstByte = 0;   // where `data` starts among the sample bytes
  std::string data;         // sample bytes [firstByte, firstByte + data.size()), whole frames

  // Milliseconds of sound in the file.
  int64_t LengthMs() const {
    return static_cast<int64_t>(totalBytes * 1000 / format.nAvgBytesPerSec);
  }
};

// Parses the header from `in` (a stream of `size` bytes); `data` stays empty. False (with
// `error` set to a one-line reason about `name`) when it is not a RIFF/WAVE file or holds no PCM
// format that the displays can show.
bool ReadWavHeader(std::istream& in, uint64_t size, const std::string& name, WavFile& wav,
                   std::string* error);
// Reads the sample bytes [from, from + count) into `data`, cut to the file and to whole frames
// (`from` rounded down to a frame). False when the stream fails.
bool ReadWavSamples(std::istream& in, uint64_t from, uint64_t count, WavFile& wav);

// The header of the file at `path` and its samples [from, from + count).
bool ReadWavFile(const std::filesystem::path& path, WavFile& wav, std::string* error,
                 uint64_t from = 0, uint64_t count = UINT64_MAX);
