#include "cddb/cddb_file.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "cddb/cddb_text.h"
#include "platform/atomic_file.h"
#include "platform/data_dir.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace {

const char kTitleSection[] = "Title";
const char kTitleKey[] = "Title";
const char kTracksSection[] = "Tracks";

// A value as the file must hold it to read back the same: readers drop the blanks around a
// value and one pair of matching quotes, so a value they would change goes in double quotes.
std::string StoredValue(const std::string& text) {
  const std::string value = OneLine(text);
  const std::string_view trimmed = Trim(value);
  const bool quoted = trimmed.size() >= 2 && (trimmed.front() == '"' || trimmed.front() == '\'') &&
                      trimmed.back() == trimmed.front();
  return trimmed.size() != value.size() || quoted ? "\"" + value + "\"" : value;
}

// `what`: the file's name, and after it the system's reason where there is one.
[[noreturn]] void RaiseUnableToWrite(const std::string& what) {
  throw EMMCddbError("Unable to write to " + what);
}

}  // namespace

bool IsDiscIdText(const std::string& idText) {
  if (idText.empty() || idText.size() > 8) return false;
  for (char c : idText) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::filesystem::path CddbFilePath(const std::string& idText) {
  if (!IsDiscIdText(idText)) {
    throw EMMCddbError("Not a disc identifier: \"" + OneLine(idText) + "\"");
  }
  return DataDir() / (idText + ".cddb");
}

std::string CddbFileIdText(const CddbToc& toc) {
  const std::string idText = DiscIdText(ComputeDiscId(toc));
  const std::string legacyText = DiscIdText(LegacyDiscId(toc));
  if (idText.empty() || legacyText == idText) return idText;
  const std::filesystem::path file = CddbFilePath(idText);
  const std::filesystem::path legacy = CddbFilePath(legacyText);
  std::error_code ec;
  // Another program may create the new name meanwhile: link() never replaces it, unlike rename.
  if (!std::filesystem::exists(file, ec) && std::filesystem::is_regular_file(legacy, ec) &&
      ::link(legacy.c_str(), file.c_str()) == 0) {
    ::unlink(legacy.c_str());
  }
  return idText;
}

namespace {

// ".<id>.cddb.<process>.new": the work copy of WriteCddbFile.
bool IsCddbWorkName(std::string_view name) {
  constexpr std::string_view kNew = ".new";
  if (name.size() < 1 + kNew.size() || name[0] != '.' || !name.ends_with(kNew)) return false;
  name = name.substr(1, name.size() - 1 - kNew.size());  // <id>.cddb.<process>
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return false;
  const std::string_view process = name.substr(dot + 1);
  if (!std::all_of(process.begin(), process.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const std::string_view file = name.substr(0, dot);  // <id>.cddb
  return file.ends_with(".cddb") && IsDiscIdText(std::string(file.substr(0, file.size() - 5)));
}

}  // namespace

bool IsCddbTempName(std::string_view name) {
  if (IsCddbWorkName(name)) return true;
  // An atomic write's temporary file: "." + the target + "." + six characters.
  if (name.size() < 8 || name[0] != '.') return false;
  const std::string_view target = name.substr(1, name.size() - 8);
  if (!IsAtomicTempName(name, target)) return false;
  if (IsCddbWorkName(target)) return true;
  return target.ends_with(".cddb") &&
         IsDiscIdText(std::string(target.substr(0, target.size() - 5)));
}

void WriteCddbFile(const std::string& idText, const std::string& title,
                   const std::vector<std::string>& trackNames) {
  if (!IsDiscIdText(idText)) RaiseUnableToWrite(OneLine(idText) + ".cddb");
  const std::filesystem::path file = CddbFilePath(idText);
  // All keys go into one rewrite of the file, which replaces it in one rename: a failure half-way
  // leaves the old entry whole instead of a mixture of two.
  std::vector<ProfileEntry> entries;
  entries.reserve(trackNames.size() + 1);
  entries.push_back({kTitleSection, kTitleKey, StoredValue(title)});
  for (size_t i = 0; i < trackNames.size(); ++i) {
    // A name of blanks reads back empty, so it counts as empty.
    const std::string name = Trim(OneLine(trackNames[i])).empty() ? "Track " + std::to_string(i + 1)
                                                                  : StoredValue(trackNames[i]);
    entries.push_back({kTracksSection, "Track" + std::to_string(i), name});
  }
  std::string error;
  if (!WritePrivateProfileEntries(entries, file, &error)) RaiseUnableToWrite(error);
}

CddbFileContent ReadCddbFile(const std::string& idText, size_t maxValueChars) {
  CddbFileContent content;
  if (!IsDiscIdText(idText)) return content;
  // One read of the file for all its keys; a file too large to be an entry reads as none.
  const ProfileReader profile(CddbFilePath(idText));
  content.title = TruncateUtf8(ToUtf8(profile.String(kTitleSection, kTitleKey, "")), maxValueChars);
  for (const std::string& entry : profile.Section(kTracksSection)) {
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    // An empty value reads as its track's default name, as the writer stores one: leaving the
    // line out would move every later name up one track.
    const std::string name = eq + 1 == entry.size()
                                 ? "Track " + std::to_string(content.trackLines.size() + 1)
                                 : TruncateUtf8(ToUtf8(entry.substr(eq + 1)), maxValueChars);
    content.trackLines.push_back(entry.substr(0, eq + 1) + name);
  }
  return content;
}

std::vector<std::string> CddbTrackNames(const std::vector<std::string>& trackLines) {
  std::vector<std::string> names;
  names.reserve(trackLines.size());
  for (const std::string& line : trackLines) {
    const size_t eq = line.find('=');
    names.push_back(eq == std::string::npos ? std::string() : line.substr(eq + 1));
  }
  return names;
}

std::optional<CddbEntry> ReadCddbEntry(const std::string& idText, size_t maxValueChars) {
  std::error_code ec;
  if (!IsDiscIdText(idText) || !std::filesystem::is_regular_file(CddbFilePath(idText), ec))
    return std::nullopt;
  CddbFileContent content = ReadCddbFile(idText, maxValueChars);
  return CddbEntry{std::move(content.title), CddbTrackNames(content.trackLines)};
}
