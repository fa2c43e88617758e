// The settings store: zub's replacement for the registry.
//
// Values live under keys (paths such as "Software\Tessel Inc.\ZUB\Gildmark 1.0") and have a name
// and a type: a string or a 32-bit integer. Keys and value names compare without regard to case;
// an empty value name is the key's default value. Each root is one text file under
// $XDG_CONFIG_HOME/zub/ (default ~/.config/zub/), read when a value is needed and rewritten
// atomically on every change, so settings survive a crash at any moment.
//
// The file holds one "[key]" line per key followed by its values as `name=s:text` or
// `name=d:number`; bytes that would break a line (control characters, '%', '=', '[', ']') are
// written as %XX. Lines the parser does not understand are skipped. A file is parsed again only
// when it has changed; one larger than 1 MiB is refused (a line on stderr): it reads as empty, and
// writes raise EMMSettingsError instead of replacing it.
//
// A write the file cannot take (a folder that cannot be created, a read-only or full disk) raises
// EMMSettingsError naming the folder and the reason, and the value stays in memory: reads see
// it, and the next write that succeeds stores it with its own.
//
// Threads: every function may be called from any thread; one process-wide lock orders them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/error.h"

ZUB_DECLARE_ERROR(EMMSettingsError);

enum class SettingsRoot { CurrentUser, LocalMachine };

using SettingValue = std::variant<std::string, int32_t>;

// The key the program's own settings live under, in the CurrentUser root.
inline constexpr char kProgramKey[] = "\\Software\\Tessel Inc.\\ZUB\\Gildmark 1.0";

// The folder of the settings files: $XDG_CONFIG_HOME/zub or ~/.config/zub.
std::filesystem::path SettingsDir();
std::filesystem::path SettingsFile(SettingsRoot root);

// The raw store. Read gives nothing for a missing key, name or unreadable file.
std::optional<SettingValue> ReadSettingValue(SettingsRoot root, const std::string& key,
                                             const std::string& name);
// Creates the key when needed. Raises EMMSettingsError when the file cannot be written (the value
// is then kept in memory).
void WriteSettingValue(SettingsRoot root, const std::string& key, const std::string& name,
                       const SettingValue& value);
// Removes a value; true when it existed.
bool DeleteSettingValue(SettingsRoot root, const std::string& key, const std::string& name);

// Typed reads: the stored value when it exists and has the default's type (a boolean is read from
// an integer, non-zero meaning true), else the default.
std::string ReadSetting(SettingsRoot root, const std::string& key, const std::string& name,
                        const std::string& def);
std::string ReadSetting(SettingsRoot root, const std::string& key, const std::string& name,
                        const char* def);
bool ReadSetting(SettingsRoot root, const std::string& key, const std::string& name, bool def);
int32_t ReadSetting(SettingsRoot root, const std::string& key, const std::string& name,
                    int32_t def);

void WriteSetting(SettingsRoot root, const std::string& key, const std::string& name,
                  const std::string& value);
void WriteSetting(SettingsRoot root, const std::string& key, const std::string& name,
                  const char* value);
void WriteSetting(SettingsRoot root, const std::string& key, const std::string& name,
                  int32_t value);
// A boolean is written as the integer 0 or 1.
void WriteSetting(SettingsRoot root, const std::string& key, const std::string& name, bool value);

// The key and the value name as one path, split at its last backslash; strings only.
void WriteSettingPath(SettingsRoot root, const std::string& path, const std::string& value);
std::string ReadSettingPath(SettingsRoot root, const std::string& path, const std::string& def);

// The program's own values that hold a number as decimal text (positions, sizes, indexes): the
// number, or nothing when the value is missing, not a string or not a whole decimal number.
std::optional<int32_t> ReadNumberSetting(const std::string& name);
int32_t ReadNumberSetting(const std::string& name, int32_t def);
// Writes `value` as decimal text.
void WriteNumberSetting(const std::string& name, int32_t value);

// Runs `write` (writes of the store) for a window's command: a failure does not end the command
// but goes to the application's error display, once until a write succeeds again.
void WriteSettingsOrReport(const std::function<void()>& write);
