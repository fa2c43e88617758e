// Reading a PCM WAV file whole (RIFF/WAVE with a "fmt " and a "data" chunk).
#pragma once

#include <filesystem>
#include <string>

#include "platform/wave_format.h"

struct WavFile {
  TWaveFormatEx format{};
  std::string data;  // the sample bytes, whole frames only
};

// False (with `error` set to a one-line reason) when the file cannot be read, is not a RIFF/WAVE
// file, or holds no PCM format that the displays can show.
bool ReadWavFile(const std::filesystem::path& path, WavFile& wav, std::string* error);
