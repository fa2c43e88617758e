// Writing a pixel canvas as a PNG picture (8-bit RGB), atomically.
#pragma once

#include <filesystem>
#include <string>

#include "vis/canvas.h"

// Each canvas pixel becomes a zoom × zoom square. False (with `error` set) when the picture
// cannot be encoded or the file cannot be written; the target is then untouched.
bool WritePngFile(const TMMCanvas& canvas, const std::filesystem::path& path, int zoom,
                  std::string* error);
