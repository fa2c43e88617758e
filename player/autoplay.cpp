#include "player/autoplay.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "player/app_settings.h"

namespace {

constexpr const char* kSection = "Default Applications";
constexpr const char* kMimeType = "x-content/audio-cdda";
constexpr const char* kSavedName = "SavedAutoPlay";
// 1: the entry was not there before the take-over; 2: nor was its section; 3: nor the file.
constexpr const char* kSavedAbsentName = "SavedAutoPlayAbsent";

// The entry's value; nothing when the file or the entry is missing.
std::optional<std::string> ReadHandler(const std::filesystem::path& file) {
  const auto keys = GetPrivateProfileKeys(kSection, file);
  const bool present = std::any_of(keys.begin(), keys.end(),
                                   [](const std::string& k) { return EqualsNoCase(k, kMimeType); });
  if (!present) return std::nullopt;
  return GetPrivateProfileString(kSection, kMimeType, "", file);
}

std::optional<std::string> ReadSaved() {
  const auto value = ReadSettingValue(SettingsRoot::CurrentUser, kProgramKey, kSavedName);
  if (!value) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&*value)) return *text;
  return std::nullopt;
}

void ForgetSaved() {
  try {
    DeleteSettingValue(SettingsRoot::CurrentUser, kProgramKey, kSavedName);
    DeleteSettingValue(SettingsRoot::CurrentUser, kProgramKey, kSavedAbsentName);
  } catch (const EMMError&) {
  }
}

// Whether the entry holds what a take-over wrote (zub's entry, or the empty value of earlier
// versions) rather than a choice the user made meanwhile.
bool HoldsTakeOver(const std::optional<std::string>& now) {
  return !now || now->empty() || *now == kAutoplayHandler;
}

// Writes `saved` back unless the user has chosen a handler meanwhile; forgets it once the entry
// holds it (or holds the user's choice). An entry that was not there goes again, and with it a
// section that the take-over added and that holds nothing else.
void PutBack(const std::string& saved) {
  const auto file = MimeAppsFile();
  if (!HoldsTakeOver(ReadHandler(file))) {
    ForgetSaved();
    return;
  }
  const int32_t absent = ReadSetting(SettingsRoot::CurrentUser, kProgramKey, kSavedAbsentName, 0);
  bool ok = true;
  if (absent == 0) {
    ok = WritePrivateProfileString(kSection, kMimeType, saved, file);
  } else if (ReadHandler(file)) {
    ok = WritePrivateProfileString(kSection, kMimeType, std::nullopt, file);
    if (ok && absent >= 2 && GetPrivateProfileKeys(kSection, file).empty())
      ok = DeletePrivateProfileSection(kSection, file);
    std::error_code ec;
    if (ok && absent == 3 && std::filesystem::file_size(file, ec) == 0 && !ec)
      std::filesystem::remove(file, ec);
  }
  if (ok) ForgetSaved();
}

}  // namespace

std::filesystem::path MimeAppsFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config == '/') return std::filesystem::path(config) / "mimeapps.list";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "") / ".config" / "mimeapps.list";
}

void TAutoplayTakeover::Take() {
  try {
    if (const auto left = ReadSaved()) PutBack(*left);
    if (ReadSaved()) return;  // still not written back: keep it, take nothing over
    const auto file = MimeAppsFile();
    const auto handler = ReadHandler(file);
    if (handler && *handler == kAutoplayHandler) return;  // the user's own choice already
    const auto sections = GetPrivateProfileSectionNames(file);
    const bool sectionThere =
        std::any_of(sections.begin(), sections.end(),
                    [](const std::string& s) { return EqualsNoCase(s, kSection); });
    std::error_code ec;
    const int32_t absent = handler                             ? 0
                           : sectionThere                      ? 1
                           : std::filesystem::exists(file, ec) ? 2
                                                               : 3;
    WriteSetting(SettingsRoot::CurrentUser, kProgramKey, kSavedAbsentName, absent);
    WriteSetting(SettingsRoot::CurrentUser, kProgramKey, kSavedName, handler.value_or(""));
    if (!WritePrivateProfileString(kSection, kMimeType, std::string(kAutoplayHandler), file)) {
      ForgetSaved();
      return;
    }
    holding_ = true;
  } catch (const std::exception&) {
    // The store cannot be written: the handler stays as it is, and nothing is kept to restore.
    ForgetSaved();
  }
}

void TAutoplayTakeover::Restore() {
  if (!holding_) return;
  holding_ = false;
  try {
    if (const auto saved = ReadSaved()) PutBack(*saved);
  } catch (const std::exception&) {
  }
}
