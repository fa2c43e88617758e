// Writing a file so that a reader (or a crash) sees either the old content or the new, never a
// mixture: the content goes to a temporary file in the same folder, is flushed to disk, and the
// temporary file is renamed over the target.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Writes `content` to `path` atomically. On failure the target is untouched, the temporary file
// is removed, and `error` (when given) receives the system's text. The folder must exist.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                         std::string* error = nullptr);

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::filesystem::path& path, std::string& content);
