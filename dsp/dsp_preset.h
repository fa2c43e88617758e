// The .dsp preset files of the DSP panel: INI text files read and written through the profile
// functions. This file holds the value forms of the format; the panel (dsp/dsp_panel.h) decides
// which keys it reads and writes and in what order.
//
// Integers are decimal, Booleans 1 or 0 (any non-zero integer reads as true), and the phaser's
// sweep, rate and depth are the shortest text of up to 15 significant digits of the
// single-precision value ("0.5", "12.3400001525879"). A key whose text is not a whole decimal
// integer counts as missing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/profile.h"

ZUB_DECLARE_ERROR(EDspPresetError);

// The text a decimal value is saved as: the single-precision value printed with up to 15
// significant digits, with a '.' whatever the locale.
std::string FormatPresetDecimal(float value);
// A decimal text as written by FormatPresetDecimal (a ',' is taken as the decimal separator too,
// for files written where it is the user's one). Raises EDspPresetError "'<text>' is not a valid
// floating point value" for anything else, an empty text and infinities included.
double ParsePresetDecimal(const std::string& text);

// The largest preset file read: a preset holds a few dozen short keys.
constexpr uintmax_t kMaxPresetBytes = 64 * 1024;

// Reads the keys of one preset file, which is read once, as it stands when this is made.
class PresetReader {
 public:
  // Raises EDspPresetError "Cannot open file "<file>"" for a file that is missing or cannot be
  // read, and "<file> is larger than <n> bytes: not a DSP preset" for one larger than
  // kMaxPresetBytes.
  explicit PresetReader(const std::filesystem::path& file);

  const std::filesystem::path& File() const { return profile_.File(); }
  // The key's integer; none when the key is missing or its text is not an integer in 32 bits.
  std::optional<int32_t> Integer(const std::string& section, const std::string& key) const;
  // The key's Boolean (non-zero integer), or `def` when the key counts as missing.
  bool Boolean(const std::string& section, const std::string& key, bool def) const;
  // The key's text, or `def` when the key is missing.
  std::string Text(const std::string& section, const std::string& key,
                   const std::string& def) const;
  // The decimal of ParsePresetDecimal(text), read for `key` of `section`; the error names both
  // and the file.
  double Decimal(const std::string& section, const std::string& key, const std::string& text) const;

 private:
  ProfileReader profile_;
};

// Collects the keys of a preset and writes them in one atomic rewrite of the file.
class PresetWriter {
 public:
  void Integer(const std::string& section, const std::string& key, int32_t value);
  void Boolean(const std::string& section, const std::string& key, bool value);
  void Decimal(const std::string& section, const std::string& key, float value);
  // Raises EDspPresetError "Unable to write to <file>: <reason>"; the file is then unchanged.
  // Other lines of an existing file (comments, unknown sections) are kept.
  void Commit(const std::filesystem::path& file) const;

 private:
  std::vector<ProfileEntry> entries_;
};
