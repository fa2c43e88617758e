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
//  - a file larger than its limit is refused: it reads as empty (the reader says why) and is
//    never written, so its content is not lost.
// The functions read the file on every call, as another program may change it meanwhile; a
// ProfileReader reads it once for many look-ups.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The largest profile file read or written.
constexpr uintmax_t kMaxProfileBytes = 1 << 20;

// A profile file read once; its look-ups answer as the functions below.
class ProfileReader {
 public:
  enum class State { Read, Missing, Unreadable, TooLarge };

  // Reads `file`, refusing one of more than `maxBytes`.
  explicit ProfileReader(const std::filesystem::path& file, uintmax_t maxBytes = kMaxProfileBytes);
  ~ProfileReader();
  ProfileReader(ProfileReader&&) noexcept;
  ProfileReader& operator=(ProfileReader&&) noexcept;

  // Read, or why not; anything but Read reads as an empty file.
  State FileState() const { return state_; }
  const std::filesystem::path& File() const { return file_; }

  std::string String(const std::string& section, const std::string& key, const std::string& def,
                     size_t maxChars = SIZE_MAX) const;
  int32_t Int(const std::string& section, const std::string& key, int32_t def) const;
  std::vector<std::string> Section(const std::string& section) const;
  std::vector<std::string> Keys(const std::string& section) const;
  std::vector<std::string> SectionNames() const;

 private:
  struct Text;
  std::filesystem::path file_;
  State state_ = State::Missing;
  std::unique_ptr<Text> text_;
};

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
// written, or is larger than kMaxProfileBytes (the file is then unchanged).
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
