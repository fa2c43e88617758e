#include "player/autoplay.h"

#include <algorithm>
#include <cstdlib>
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
  } catch (const EMMError&) {
  }
}

// Writes `saved` back unless the user has chosen a handler meanwhile; forgets it once the entry
// holds it (or holds the user's choice).
void PutBack(const std::string& saved) {
  const auto file = MimeAppsFile();
  const auto now = ReadHandler(file);
  if (now && !now->empty()) {
    ForgetSaved();
    return;
  }
  if (WritePrivateProfileString(kSection, kMimeType, saved, file)) ForgetSaved();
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
    if (!handler || handler->empty()) return;  // nothing to take over
    WriteSetting(SettingsRoot::CurrentUser, kProgramKey, kSavedName, *handler);
    if (!WritePrivateProfileString(kSection, kMimeType, std::string(), file)) {
      ForgetSaved();
      return;
    }
    holding_ = true;
  } catch (const std::exception&) {
    // The store cannot be written: the handler stays as it is.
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
