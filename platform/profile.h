// Private-profile (INI) files, with the behaviour desktop users' existing .cddb and .dsp files
// were written for:
//  - "[section]" lines open sections; "key=value" lines inside them hold values;
//  - sections and keys compare without regard to case; the first occurrence wins;
//  - blanks around keys and values are ignored, and a value in matching quotes loses them;
//  - reading a missing file, section or key gives the default;
//  - a write replaces the value in place and keeps every other line (comments, unknown lines,
//    other sections, the file's line endings); a new key goes after the last entry of its
//    section, a new section at the end of the file; a missing file is created;
//  - every write rewrites the file atomically.
// Files are read on every call: they are small, and another program may change them meanwhile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The value of `key` in `section`, at most `maxChars` characters; `def` when there is none.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& def, const std::filesystem::path& file,
                                    size_t maxChars = SIZE_MAX);
// The leading integer of the value (0 when it has none); `def` when the key is missing.
int32_t GetPrivateProfileInt(const std::string& section, const std::string& key, int32_t def,
                             const std::filesystem::path& file);
// The entries of a section as "key=value" texts in file order (blanks around the '=' removed).
std::vector<std::string> GetPrivateProfileSection(const std::string& section,
                                                  const std::filesystem::path& file);
// The key names of a section, in file order.
std::vector<std::string> GetPrivateProfileKeys(const std::string& section,
                                               const std::filesystem::path& file);
std::vector<std::string> GetPrivateProfileSectionNames(const std::filesystem::path& file);

// Writes `value` for `key`; with no value the key is removed. False when the file cannot be
// written (the file is then unchanged).
bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::optional<std::string>& value,
                               const std::filesystem::path& file);
// One entry of a batch write: with no value the key is removed.
struct ProfileEntry {
  std::string section;
  std::string key;
  std::optional<std::string> value;
};
// Writes all `entries` in order in one atomic rewrite of the file: a reader sees the file before
// or after all of them. False when the file cannot be written (the file is then unchanged, and
// `error`, when given, receives the system's text).
bool WritePrivateProfileEntries(const std::vector<ProfileEntry>& entries,
                                const std::filesystem::path& file, std::string* error = nullptr);
// Removes a whole section with its entries.
bool DeletePrivateProfileSection(const std::string& section, const std::filesystem::path& file);
