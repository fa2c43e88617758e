/*
 * Keeps typed values under backslash-separated keys in one text file per root, and reads that file
 * again at each access. ReadSettingValue, WriteSettingValue and DeleteSettingValue take StoreMutex
 * and go through Load; the other readers and writers are built on them. Load reuses the last parse
 * when the text is the same and applies the pending changes, and Save writes the whole Store back.
 * When a write fails the change stays pending and EMMSettingsError is thrown, so reads give the
 * new value although the file does not have it.
 */
#include "platform/settings.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/app_error.h"
#include "platform/atomic_file.h"
#include "platform/text.h"

namespace {

struct Value {
  std::string name;
  SettingValue value;
};

struct Key {
  std::string path;
  std::vector<Value> values;
};

using Store = std::vector<Key>;

// A change the file could not take: applied over the file at every read, and written with the
// next write that succeeds. No value: the value was deleted.
struct Pending {
  std::string key;
  std::string name;
  std::optional<SettingValue> value;
};

// What the store keeps beyond its files, under StoreMutex.
struct Unsaved {
  std::vector<Pending> changes[2];  // by root
  std::filesystem::path files[2];   // the files they are meant for
  bool reported = false;            // the failure has been shown since the last good write
};

// Not recursive: code that holds this mutex must not call ReadSettingValue or another function
// here that locks it.
std::mutex& StoreMutex() {
  static std::mutex mutex;
  return mutex;
}

Unsaved& UnsavedChanges() {
  static Unsaved unsaved;
  return unsaved;
}

// StoreMutex held. Changes meant for a file the environment no longer names are dropped.
std::vector<Pending>& PendingOf(SettingsRoot root) {
  Unsaved& unsaved = UnsavedChanges();
  const size_t i = root == SettingsRoot::CurrentUser ? 0 : 1;
  if (const std::filesystem::path file = SettingsFile(root); unsaved.files[i] != file) {
    unsaved.files[i] = file;
    unsaved.changes[i].clear();
  }
  return unsaved.changes[i];
}

// Keys are compared without their outer backslashes: "\Software\X" and "software\x\" are one key.
std::string NormalKey(std::string_view key) {
  while (!key.empty() && key.front() == '\\')
    key.remove_prefix(1);
  while (!key.empty() && key.back() == '\\')
    key.remove_suffix(1);
  return std::string(key);
}

// Control characters could break a line, '%' starts an escape, '=' ends a name and brackets frame
// a key. The unsigned parameter keeps UTF-8 bytes from 0x80 up from counting as less than 0x20.
bool NeedsEscape(unsigned char c) {
  return c < 0x20 || c == 0x7f || c == '%' || c == '=' || c == '[' || c == ']';
}

std::string Escape(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (NeedsEscape(c)) {
      out += '%';
      out += kHex[c >> 4];
      // '=' is 0x3D, so the two halves give '3' and 'D', and "a=b" becomes "a%3Db".
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A '%' without two hex digits after it is kept as it stands: "50%" comes back unchanged, while
// "a%3Db" gives "a=b".
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = HexDigit(s[i + 1]);
      int lo = HexDigit(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::optional<int32_t> ParseInt32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string s(text);
  char* end = nullptr;
  // strtoll reports overflow through errno but does not reset it on success, so an older error
  // would look like a failure here.
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || end != s.c_str() + s.size() || v < INT32_MIN || v > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<int32_t>(v);
}

// Reads what Format writes: "[key]" headers, then "name=s:text" or "name=d:number" lines. Lines
// that do not fit are skipped without an error. Format builds its text from the Store alone, so
// skipped lines and '#' comments are gone after the next successful write.
Store Parse(const std::string& text) {
  Store store;
  Key* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') {
        // Values under a broken header are skipped, not added to the key before it.
        current = nullptr;
        continue;
      }
      store.push_back({Unescape(line.substr(1, line.size() - 2)), {}});
      current = &store.back();
      continue;
    }
    size_t eq = line.find('=');
    // For "Vol=d:75" the '=' is at 3, the type at 4, the ':' at 5, and the data starts at 6. A
    // size of eq + 3 is enough, as "Name=s:" holds an empty string.
    if (!current || eq == std::string_view::npos || line.size() < eq + 3 || line[eq + 2] != ':') {
      continue;
    }
    std::string name = Unescape(line.substr(0, eq));
    char type = line[eq + 1];
    std::string_view data = line.substr(eq + 3);
    if (type == 's') {
      current->values.push_back({name, Unescape(data)});
    } else if (type == 'd') {
      // A number that does not parse or fit is dropped, so the value reads as missing.
      if (auto v = ParseInt32(data)) current->values.push_back({name, *v});
    }
  }
  return store;
}

std::string Format(const Store& store) {
  std::string out = "# zub settings: written by zub, edited at your own risk\n";
  for (const Key& key : store) {
    out += "\n[" + Escape(key.path) + "]\n";
    for (const Value& v : key.values) {
      out += Escape(v.name);
      if (const auto* s = std::get_if<std::string>(&v.value)) {
        out += "=s:" + Escape(*s) + "\n";
      } else {
        out += "=d:" + std::to_string(std::get<int32_t>(v.value)) + "\n";
      }
    }
  }
  return out;
}

// The largest settings file read; a larger one is refused with a line on stderr, and left as it
// is by writes.
constexpr uintmax_t kMaxSettingsBytes = 1 << 20;

// The last parse of a root's file. Values are read from the file as it stands, but a text that
// has not changed since is not parsed again (a start reads dozens of values).
struct ParsedFile {
  std::filesystem::path path;
  std::string text;
  bool tooLarge = false;
  Store store;
};

ParsedFile& LastParse(SettingsRoot root) {
  static ParsedFile parsed[2];  // guarded by StoreMutex()
  return parsed[root == SettingsRoot::CurrentUser ? 0 : 1];
}

void Apply(Store& store, const Pending& change);

// StoreMutex held: the file with the changes it could not take. `tooLarge`, when given, tells a
// file refused for its size.
Store Load(SettingsRoot root, bool* tooLarge = nullptr) {
  const std::filesystem::path file = SettingsFile(root);
  ParsedFile& last = LastParse(root);
  std::string text;
  const FileRead read = ReadFileUpTo(file, kMaxSettingsBytes, text);
  if (tooLarge) *tooLarge = read == FileRead::TooLarge;
  if (read == FileRead::TooLarge) {
    // Reported once while the same file stays too large, not at every read.
    if (!last.tooLarge || last.path != file) {
      std::cerr << "zub: " << file.string() << " is larger than " << kMaxSettingsBytes
                << " bytes: its settings are not read\n";
    }
    last = {file, {}, true, {}};
  } else if (last.path != file || last.tooLarge || last.text != text) {
    Store parsed = Parse(text);
    last = {file, std::move(text), false, std::move(parsed)};
  }
  // A copy, so that the cached store keeps matching the cached text and pending changes do not get
  // mixed into it.
  Store store = last.store;
  for (const Pending& change : PendingOf(root))
    Apply(store, change);
  return store;
}

// StoreMutex held. Writes `store` with `change` applied; on failure the change is kept in memory
// and EMMSettingsError says which folder and why. A file refused for its size (`tooLarge`) is not
// replaced by one made of the values written.
void Save(SettingsRoot root, Store& store, Pending change, bool tooLarge) {
  // The store comes from Load and already holds the earlier pending changes, so a successful write
  // saves them too and the list can be cleared.
  Apply(store, change);
  const std::filesystem::path dir = SettingsDir();
  std::string error;
  std::error_code ec;
  if (tooLarge) {
    error = "Unable to write settings:\n\r" + SettingsFile(root).string() + ": larger than " +
            std::to_string(kMaxSettingsBytes) + " bytes, left as it is";
  } else if (std::filesystem::create_directories(dir, ec); ec) {
    error = "Unable to write settings: the folder " + dir.string() + " cannot be created:\n\r" +
            ec.message();
  } else {
    AtomicFileWriter file(SettingsFile(root));
    const std::string text = Format(store);
    if (!file.Write(text.data(), text.size()) || !file.Commit()) {
      error = "Unable to write settings in the folder " + dir.string() + ":\n\r" +
              std::strerror(file.ErrorNumber());
    }
  }
  if (error.empty()) {
    PendingOf(root).clear();
    // One flag serves both roots: a good write to either lets the next failure be shown.
    UnsavedChanges().reported = false;
    return;
  }
  std::vector<Pending>& pending = PendingOf(root);
  // An older pending change to the same value is replaced, so the list does not grow when the same
  // write keeps failing.
  std::erase_if(pending, [&](const Pending& p) {
    return EqualsNoCase(NormalKey(p.key), NormalKey(change.key)) &&
           EqualsNoCase(p.name, change.name);
  });
  pending.push_back(std::move(change));
  throw EMMSettingsError(error);
}

// Gives the first match, so a key that appears twice in a file is answered from its first section.
// The pointer refers into the store, and adding a key may invalidate it.
Key* FindKey(Store& store, const std::string& key) {
  const std::string want = NormalKey(key);
  for (Key& k : store) {
    if (EqualsNoCase(NormalKey(k.path), want)) return &k;
  }
  return nullptr;
}

Value* FindValue(Key& key, const std::string& name) {
  for (Value& v : key.values) {
    if (EqualsNoCase(v.name, name)) return &v;
  }
  return nullptr;
}

void Apply(Store& store, const Pending& change) {
  Key* k = FindKey(store, change.key);
  if (!k) {
    if (!change.value) return;
    store.push_back({NormalKey(change.key), {}});
    k = &store.back();
  }
  if (!change.value) {
    // Removes every match, or a duplicate further down would show through once the first is gone.
    // The key itself stays, even with no values left.
    std::erase_if(k->values, [&](const Value& v) { return EqualsNoCase(v.name, change.name); });
  } else if (Value* v = FindValue(*k, change.name)) {
    v->value = *change.value;
  } else {
    k->values.push_back({change.name, *change.value});
  }
}

}  // namespace

std::filesystem::path SettingsDir() {
  // A relative XDG_CONFIG_HOME is ignored, as the XDG specification asks. The environment is read
  // at each call, so a change to it moves the files at the next access.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    return std::filesystem::path(xdg) / "zub";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : ".") / ".config" / "zub";
}

std::filesystem::path SettingsFile(SettingsRoot root) {
  return SettingsDir() / (root == SettingsRoot::CurrentUser ? "settings.conf" : "machine.conf");
}

std::optional<SettingValue> ReadSettingValue(SettingsRoot root, const std::string& key,
                                             const std::string& name) {
  std::lock_guard lock(StoreMutex());
  Store store = Load(root);
  Key* k = FindKey(store, key);
  if (!k) return std::nullopt;
  Value* v = FindValue(*k, name);
  if (!v) return std::nullopt;
  return v->value;
}

void WriteSettingValue(SettingsRoot root, const std::string& key, const std::string& name,
                       const SettingValue& value) {
  std::lock_guard lock(StoreMutex());
  bool tooLarge = false;
  // Load and Save stay under one lock, or two threads could each write a store that lacks the
  // other's change.
  Store store = Load(root, &tooLarge);
  Save(root, store, {key, name, value}, tooLarge);
}

bool DeleteSettingValue(SettingsRoot root, const std::string& key, const std::string& name) {
  std::lock_guard lock(StoreMutex());
  bool tooLarge = false;
  Store store = Load(root, &tooLarge);
  Key* k = FindKey(store, key);
  if (!k) return false;
  // Returning here spares a rewrite of the file when there is nothing to delete.
  if (!FindValue(*k, name)) return false;
  Save(root, store, {key, name, std::nullopt}, tooLarge);
  return true;
}

// A value of the other type counts as missing: a number stored under this name gives def, not its
// digits.
std::string ReadSetting(SettingsRoot root, const std::string& key, const std::string& name,
                        const std::string& def) {
  auto v = ReadSettingValue(root, key, name);
  if (v) {
    if (const auto* s = std::get_if<std::string>(&*v)) return *s;
  }
  return def;
}

// A string literal converts to bool in preference to std::string, so without this overload a
// literal default would pick the bool version.
std::string ReadSetting(SettingsRoot root, const std::string& key, const std::string& name,
                        const char* def) {
  return ReadSetting(root, key, name, std::string(def));
}

bool ReadSetting(SettingsRoot root, const std::string& key, const std::string& name, bool def) {
  auto v = ReadSettingValue(root, key, name);
  if (v) {
    if (const auto* i = std::get_if<int32_t>(&*v)) return *i != 0;
  }
  return def;
}

int32_t ReadSetting(SettingsRoot root, const std::string& key, const std::string& name,
                    int32_t def) {
  auto v = ReadSettingValue(root, key, name);
  if (v) {
    if (const auto* i = std::get_if<int32_t>(&*v)) return *i;
  }
  return def;
}

void WriteSetting(SettingsRoot root, const std::string& key, const std::string& name,
                  const std::string& value) {
  WriteSettingValue(root, key, name, value);
}

void WriteSetting(SettingsRoot root, const std::string& key, const std::string& name,
                  const char* value) {
  WriteSettingValue(root, key, name, std::string(value));
}

void WriteSetting(SettingsRoot root, const std::string& key, const std::string& name,
                  int32_t value) {
  WriteSettingValue(root, key, name, value);
}

void WriteSetting(SettingsRoot root, const std::string& key, const std::string& name, bool value) {
  // Stored as a number, so the int32_t reader sees 1 or 0; the bool reader takes anything but 0 as
  // true.
  WriteSettingValue(root, key, name, static_cast<int32_t>(value ? 1 : 0));
}

namespace {
// Splits at the last backslash: "Software\X\Name" gives key "Software\X" and name "Name". Without
// a backslash the key is empty and the whole path is the name.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  size_t slash = path.rfind('\\');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}
}  // namespace

void WriteSettingPath(SettingsRoot root, const std::string& path, const std::string& value) {
  auto [key, name] = SplitPath(path);
  WriteSettingValue(root, key, name, value);
}

std::string ReadSettingPath(SettingsRoot root, const std::string& path, const std::string& def) {
  auto [key, name] = SplitPath(path);
  return ReadSetting(root, key, name, def);
}

namespace {

// A decimal number filling the whole text, blanks around it allowed.
std::optional<int32_t> ParseNumber(std::string_view text) {
  text = Trim(text);
  // std::from_chars accepts a '-' but not a '+', so " +42 " needs this step to give 42.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Expects the number as text, the way WriteNumberSetting stores it. A value stored as an int32_t
// gives nothing here, and neither does text such as "42x" or a number out of range.
std::optional<int32_t> ReadNumberSetting(const std::string& name) {
  const auto value = ReadSettingValue(SettingsRoot::CurrentUser, kProgramKey, name);
  if (!value) return std::nullopt;
  const auto* text = std::get_if<std::string>(&*value);
  if (!text) return std::nullopt;
  return ParseNumber(*text);
}

int32_t ReadNumberSetting(const std::string& name, int32_t def) {
  return ReadNumberSetting(name).value_or(def);
}

void WriteNumberSetting(const std::string& name, int32_t value) {
  WriteSetting(SettingsRoot::CurrentUser, kProgramKey, name, std::to_string(value));
}

// Catches EMMSettingsError alone; other exceptions go on to the caller. If `write` makes several
// changes, the first one that throws ends it and the rest are not tried.
void WriteSettingsOrReport(const std::function<void()>& write) {
  try {
    write();
  } catch (const EMMSettingsError&) {
    {
      // The writer's own lock was released as the exception left it, so taking the mutex again
      // does not deadlock. This lock ends before the error is shown, leaving the settings usable
      // meanwhile.
      std::lock_guard lock(StoreMutex());
      // Tests and sets the flag in one step: the first failure is shown, later ones stay silent
      // until a write succeeds.
      if (std::exchange(UnsavedChanges().reported, true)) return;
    }
    ShowApplicationError(std::current_exception());
  }
}
