#include "platform/settings.h"

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <vector>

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

std::mutex& StoreMutex() {
  static std::mutex mutex;
  return mutex;
}

// Keys are compared without their outer backslashes: "\Software\X" and "software\x\" are one key.
std::string NormalKey(std::string_view key) {
  while (!key.empty() && key.front() == '\\')
    key.remove_prefix(1);
  while (!key.empty() && key.back() == '\\')
    key.remove_suffix(1);
  return std::string(key);
}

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
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || end != s.c_str() + s.size() || v < INT32_MIN || v > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<int32_t>(v);
}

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
        current = nullptr;
        continue;
      }
      store.push_back({Unescape(line.substr(1, line.size() - 2)), {}});
      current = &store.back();
      continue;
    }
    size_t eq = line.find('=');
    if (!current || eq == std::string_view::npos || line.size() < eq + 3 || line[eq + 2] != ':') {
      continue;
    }
    std::string name = Unescape(line.substr(0, eq));
    char type = line[eq + 1];
    std::string_view data = line.substr(eq + 3);
    if (type == 's') {
      current->values.push_back({name, Unescape(data)});
    } else if (type == 'd') {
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

// StoreMutex held. `tooLarge`, when given, tells a file refused for its size.
Store Load(SettingsRoot root, bool* tooLarge = nullptr) {
  const std::filesystem::path file = SettingsFile(root);
  ParsedFile& last = LastParse(root);
  std::string text;
  const FileRead read = ReadFileUpTo(file, kMaxSettingsBytes, text);
  if (tooLarge) *tooLarge = read == FileRead::TooLarge;
  if (read == FileRead::TooLarge) {
    if (!last.tooLarge || last.path != file) {
      std::cerr << "zub: " << file.string() << " is larger than " << kMaxSettingsBytes
                << " bytes: its settings are not read\n";
    }
    last = {file, {}, true, {}};
    return {};
  }
  if (last.path != file || last.tooLarge || last.text != text) {
    Store store = Parse(text);
    last = {file, std::move(text), false, std::move(store)};
  }
  return last.store;
}

// The store a write starts from; a file refused for its size is not replaced by one made of the
// values written.
Store LoadForWrite(SettingsRoot root) {
  bool tooLarge = false;
  Store store = Load(root, &tooLarge);
  if (tooLarge) {
    throw EMMSettingsError("Unable to write settings:\n\r" + SettingsFile(root).string() +
                           ": larger than " + std::to_string(kMaxSettingsBytes) +
                           " bytes, left as it is");
  }
  return store;
}

void Save(SettingsRoot root, const Store& store) {
  std::error_code ec;
  std::filesystem::create_directories(SettingsDir(), ec);
  std::string error;
  if (!WriteFileAtomically(SettingsFile(root), Format(store), &error)) {
    throw EMMSettingsError("Unable to write settings:\n\r" + error);
  }
}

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

}  // namespace

std::filesystem::path SettingsDir() {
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
  Store store = LoadForWrite(root);
  Key* k = FindKey(store, key);
  if (!k) {
    store.push_back({NormalKey(key), {}});
    k = &store.back();
  }
  if (Value* v = FindValue(*k, name)) {
    v->value = value;
  } else {
    k->values.push_back({name, value});
  }
  Save(root, store);
}

bool DeleteSettingValue(SettingsRoot root, const std::string& key, const std::string& name) {
  std::lock_guard lock(StoreMutex());
  Store store = LoadForWrite(root);
  Key* k = FindKey(store, key);
  if (!k) return false;
  for (auto it = k->values.begin(); it != k->values.end(); ++it) {
    if (EqualsNoCase(it->name, name)) {
      k->values.erase(it);
      Save(root, store);
      return true;
    }
  }
  return false;
}

std::string ReadSetting(SettingsRoot root, const std::string& key, const std::string& name,
                        const std::string& def) {
  auto v = ReadSettingValue(root, key, name);
  if (v) {
    if (const auto* s = std::get_if<std::string>(&*v)) return *s;
  }
  return def;
}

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
  WriteSettingValue(root, key, name, static_cast<int32_t>(value ? 1 : 0));
}

namespace {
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
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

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
