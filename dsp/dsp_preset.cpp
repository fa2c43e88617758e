/*
 * Turns preset values into INI text and back, and reports every failure as EDspPresetError. The
 * reader has its file loaded by the constructor, and its getters look the text up there before
 * parsing it. The writer only gathers entries in call order; nothing reaches the disk until Commit
 * hands them over together.
 */
#include "dsp/dsp_preset.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

std::string FormatPresetDecimal(float value) {
  char text[32];
  // %g with 15 digits: the general form the files have always held; "C" numerics are the
  // default of every thread that did not call setlocale, and the separator is fixed below.
  std::snprintf(text, sizeof text, "%.15g", static_cast<double>(value));
  // At most 21 characters come out (sign, 15 digits, point, and an exponent or leading zeros), so
  // the 32-byte buffer does not cut the text.
  std::string s(text);
  for (char& c : s) {
    if (c == ',') c = '.';
  }
  return s;
}

double ParsePresetDecimal(const std::string& text) {
  std::string s = text;
  for (char& c : s) {
    if (c == ',') c = '.';
  }
  double value = 0;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  // from_chars takes a leading '-' but no '+', so one '+' is skipped here. "+-5" keeps its '+' and
  // is therefore rejected.
  if (last - first > 1 && *first == '+' && first[1] != '-') ++first;
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // The whole text must be used up: "1,234.5" has become "1.234.5" and stops at the second point.
  // The finite test is needed because from_chars also accepts "inf" and "nan".
  if (s.empty() || ec != std::errc() || end != last || !std::isfinite(value)) {
    throw EDspPresetError("'" + text + "' is not a valid floating point value");
  }
  return value;
}

PresetReader::PresetReader(const std::filesystem::path& file) : profile_(file, kMaxPresetBytes) {
  switch (profile_.FileState()) {
    case ProfileReader::State::Read:
      return;
    case ProfileReader::State::TooLarge:
      throw EDspPresetError(file.string() + " is larger than " + std::to_string(kMaxPresetBytes) +
                            " bytes: not a DSP preset");
    case ProfileReader::State::Missing:
    case ProfileReader::State::Unreadable:
      throw EDspPresetError("Cannot open file \"" + file.string() + "\"");
  }
}

// Parses the text it is given and looks nothing up; section and key only serve the message.
double PresetReader::Decimal(const std::string& section, const std::string& key,
                             const std::string& text) const {
  try {
    return ParsePresetDecimal(text);
  } catch (const EDspPresetError& e) {
    throw EDspPresetError(std::string(e.what()) + " (key \"" + key + "\" of section \"" + section +
                          "\" in " + File().string() + ")");
  }
}

std::optional<int32_t> PresetReader::Integer(const std::string& section,
                                             const std::string& key) const {
  // A missing key reads as empty text, so missing and empty both end as no value, as do "12abc"
  // (text left over) and "2147483648" (out of range).
  const std::string text = Text(section, key, "");
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (last - first > 1 && *first == '+' && first[1] != '-') ++first;
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(first, last, value);
  if (first == last || ec != std::errc() || end != last) return std::nullopt;
  return value;
}

bool PresetReader::Boolean(const std::string& section, const std::string& key, bool def) const {
  const std::optional<int32_t> value = Integer(section, key);
  // Text that is no integer, such as "yes", gives the default, not true.
  return value ? *value != 0 : def;
}

std::string PresetReader::Text(const std::string& section, const std::string& key,
                               const std::string& def) const {
  return profile_.String(section, key, def);
}

void PresetWriter::Integer(const std::string& section, const std::string& key, int32_t value) {
  entries_.push_back({section, key, std::to_string(value)});
}

void PresetWriter::Boolean(const std::string& section, const std::string& key, bool value) {
  Integer(section, key, value ? 1 : 0);
}

void PresetWriter::Decimal(const std::string& section, const std::string& key, float value) {
  entries_.push_back({section, key, FormatPresetDecimal(value)});
}

// The entries are kept, so a later Commit writes them again along with those added since.
void PresetWriter::Commit(const std::filesystem::path& file) const {
  std::string error;
  if (!WritePrivateProfileEntries(entries_, file, &error)) {
    throw EDspPresetError("Unable to write to " + error);
  }
}
