// What zubctl spectrum and zubctl level share: the moment of a WAV file to show
// (--wav FILE --at MS [--zoom N] --out FILE.png) and the way from that file to the PNG.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/zubctl/wav_file.h"
#include "vis/canvas.h"

struct DisplayMomentArgs {
  // As taken from the command line; an empty zoomText means zoom 1.
  std::string wavPath;
  std::string at;
  std::string zoomText;
  std::string out;
  // Parsed by CheckDisplayMomentArgs.
  long atMs = 0;
  long zoom = 1;
};

// Checks the command line after the command took its options (`rest` must be empty) and parses
// --at and --zoom. On a fault prints it as "zubctl <command>: ...", shows `usage` where the usage
// is the answer, and returns the exit status; nullopt when the command may go on.
std::optional<int> CheckDisplayMomentArgs(const char* command, const std::vector<std::string>& rest,
                                          DisplayMomentArgs& args, int (*usage)());

// Reads the WAV file, lets `render` draw the display at the moment and writes the PNG; returns
// the exit status.
int RenderDisplayMomentToPng(
    const char* command, const DisplayMomentArgs& args,
    const std::function<void(const WavFile& wav, int64_t atMs, TMMCanvas& picture)>& render);
