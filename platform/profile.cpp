/*
 * Parses a profile file into a Document of classified lines, answers look-ups from it and edits it
 * for writes. Each line keeps its text beside the parsed name and value, so Save can put back the
 * lines an edit did not touch. Reads go through ProfileReader, which loads once in its
 * constructor; the free Get functions build a temporary one per call. Writers go from LoadForWrite
 * through a change to doc.lines to Save, and stop when the load is refused.
 */
#include "platform/profile.h"

#include <cstdlib>

#include "platform/atomic_file.h"
#include "platform/text.h"

namespace {

// A profile file as lines, with where each section and entry stands.
struct Line {
  std::string text;  // without its line ending
  enum class Kind { Other, Section, Entry } kind = Kind::Other;
  std::string name;   // section name or key, trimmed
  std::string value;  // entry value, trimmed and unquoted
};

struct Document {
  std::vector<Line> lines;
  std::string eol = "\n";
  bool endsWithEol = true;
};

std::string Unquote(std::string_view v) {
  // The size check keeps a single quote character from being taken as both ends of a pair.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return std::string(v);
}

Line Classify(std::string text) {
  Line line;
  line.text = std::move(text);
  std::string_view t = Trim(line.text);
  if (!t.empty() && t.front() == '[') {
    size_t close = t.find(']');
    // Text after the first ']' does not count towards the name. Without a ']' the line goes on to
    // the '=' test, so "[x=1" is an entry named "[x".
    if (close != std::string_view::npos) {
      line.kind = Line::Kind::Section;
      line.name = std::string(Trim(t.substr(1, close - 1)));
      return line;
    }
  }
  // The first '=' splits the line: "a=b=c" gives key a and value b=c.
  size_t eq = t.find('=');
  if (eq != std::string_view::npos) {
    line.kind = Line::Kind::Entry;
    line.name = std::string(Trim(t.substr(0, eq)));
    line.value = Unquote(Trim(t.substr(eq + 1)));
  }
  return line;
}

// Line texts are stored without their endings, which Save adds again from eol. "a\nb" and "a\nb\n"
// both give two lines; endsWithEol alone tells them apart.
Document Parse(const std::string& text) {
  Document doc;
  if (text.find("\r\n") != std::string::npos) doc.eol = "\r\n";
  doc.endsWithEol = text.empty() || text.back() == '\n';
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    doc.lines.push_back(Classify(std::move(line)));
    pos = end + 1;
  }
  return doc;
}

// Reads and parses `file`; `state` says whether it was read.
Document Load(const std::filesystem::path& file, uintmax_t maxBytes, ProfileReader::State& state) {
  std::string text;
  switch (ReadFileUpTo(file, maxBytes, text)) {
    case FileRead::Ok:
      state = ProfileReader::State::Read;
      return Parse(text);
    case FileRead::Missing:
      state = ProfileReader::State::Missing;
      break;
    case FileRead::Unreadable:
      state = ProfileReader::State::Unreadable;
      break;
    case FileRead::TooLarge:
      state = ProfileReader::State::TooLarge;
      break;
  }
  return {};
}

// The file as a writer starts from: false (with the reason in `error`) for one too large to read,
// which a rewrite would cut down to the entries written.
bool LoadForWrite(const std::filesystem::path& file, Document& doc, std::string* error = nullptr) {
  ProfileReader::State state = ProfileReader::State::Missing;
  doc = Load(file, kMaxProfileBytes, state);
  // A missing file passes with an empty document, which is how a write comes to create it.
  if (state != ProfileReader::State::TooLarge) return true;
  if (error)
    *error = file.string() + ": larger than " + std::to_string(kMaxProfileBytes) + " bytes";
  return false;
}

bool Save(const Document& doc, const std::filesystem::path& file, std::string* error = nullptr) {
  std::string text;
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    text += doc.lines[i].text;
    // The last line gets an ending only if endsWithEol says so, or a file without a final line
    // break would gain one.
    if (i + 1 < doc.lines.size() || doc.endsWithEol) text += doc.eol;
  }
  return WriteFileAtomically(file, text, error);
}

// The range of lines [first, last) of the first section named `section`: `first` is the header.
struct Range {
  size_t first = 0;
  size_t last = 0;
  bool found = false;
};

Range FindSection(const Document& doc, const std::string& section) {
  Range r;
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    if (doc.lines[i].kind == Line::Kind::Section && EqualsNoCase(doc.lines[i].name, section)) {
      r.first = i;
      r.found = true;
      r.last = i + 1;
      while (r.last < doc.lines.size() && doc.lines[r.last].kind != Line::Kind::Section)
        ++r.last;
      return r;
    }
  }
  return r;
}

// The pointer refers into doc.lines, so it holds only until those lines change. Null stands for a
// missing section as well as a missing key.
const Line* FindEntry(const Document& doc, const std::string& section, const std::string& key) {
  Range r = FindSection(doc, section);
  if (!r.found) return nullptr;
  for (size_t i = r.first + 1; i < r.last; ++i) {
    const Line& l = doc.lines[i];
    if (l.kind == Line::Kind::Entry && EqualsNoCase(l.name, key)) return &l;
  }
  return nullptr;
}

}  // namespace

struct ProfileReader::Text {
  Document doc;
};

ProfileReader::ProfileReader(const std::filesystem::path& file, uintmax_t maxBytes)
    : file_(file), text_(std::make_unique<Text>()) {
  text_->doc = Load(file, maxBytes, state_);
}

// Defaulted here and not in the header, because unique_ptr needs the complete Text to destroy it.
ProfileReader::~ProfileReader() = default;
ProfileReader::ProfileReader(ProfileReader&&) noexcept = default;
ProfileReader& ProfileReader::operator=(ProfileReader&&) noexcept = default;

std::string ProfileReader::String(const std::string& section, const std::string& key,
                                  const std::string& def, size_t maxChars) const {
  const Line* entry = FindEntry(text_->doc, section, key);
  // A key present with an empty value gives an empty string, not def. The default is trimmed like
  // a value from the file, but keeps its quotes.
  std::string value = entry ? entry->value : std::string(Trim(def));
  if (value.size() > maxChars) value.resize(maxChars);
  return value;
}

// Reads an optional sign, then digits up to the first other character: "12abc" gives 12 and "abc"
// gives 0. Only a missing key gives def.
int32_t ProfileReader::Int(const std::string& section, const std::string& key, int32_t def) const {
  const Line* entry = FindEntry(text_->doc, section, key);
  if (!entry) return def;
  const std::string& v = entry->value;
  size_t i = 0;
  bool negative = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
  int64_t n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    n = n * 10 + (v[i] - '0');
    // Clamping after each digit keeps n * 10 inside int64_t however many digits follow:
    // "-5000000000" gives -2147483647.
    if (n > INT32_MAX) n = INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -n : n);
}

namespace {
// The entry lines of the first section named `section`, in file order.
std::vector<const Line*> EntriesOf(const Document& doc, const std::string& section) {
  std::vector<const Line*> entries;
  Range r = FindSection(doc, section);
  if (!r.found) return entries;
  for (size_t i = r.first + 1; i < r.last; ++i) {
    if (doc.lines[i].kind == Line::Kind::Entry) entries.push_back(&doc.lines[i]);
  }
  return entries;
}
}  // namespace

std::vector<std::string> ProfileReader::Section(const std::string& section) const {
  std::vector<std::string> out;
  for (const Line* l : EntriesOf(text_->doc, section))
    out.push_back(l->name + "=" + l->value);
  return out;
}

std::vector<std::string> ProfileReader::Keys(const std::string& section) const {
  std::vector<std::string> out;
  for (const Line* l : EntriesOf(text_->doc, section))
    out.push_back(l->name);
  return out;
}

// A name that opens two sections is listed twice, though look-ups use only the first of them.
std::vector<std::string> ProfileReader::SectionNames() const {
  std::vector<std::string> out;
  for (const Line& l : text_->doc.lines) {
    if (l.kind == Line::Kind::Section) out.push_back(l.name);
  }
  return out;
}

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& def, const std::filesystem::path& file,
                                    size_t maxChars) {
  return ProfileReader(file).String(section, key, def, maxChars);
}

int32_t GetPrivateProfileInt(const std::string& section, const std::string& key, int32_t def,
                             const std::filesystem::path& file) {
  return ProfileReader(file).Int(section, key, def);
}

std::vector<std::string> GetPrivateProfileSection(const std::string& section,
                                                  const std::filesystem::path& file) {
  return ProfileReader(file).Section(section);
}

std::vector<std::string> GetPrivateProfileKeys(const std::string& section,
                                               const std::filesystem::path& file) {
  return ProfileReader(file).Keys(section);
}

std::vector<std::string> GetPrivateProfileSectionNames(const std::filesystem::path& file) {
  return ProfileReader(file).SectionNames();
}

namespace {
// Sets (or, with no value, removes) one entry in the document; false when nothing changed.
bool SetEntry(Document& doc, const std::string& section, const std::string& key,
              const std::optional<std::string>& value) {
  Range r = FindSection(doc, section);
  if (!r.found) {
    if (!value) return false;  // nothing to remove
    // Puts a blank line before the new header, unless the file is empty or already ends with a
    // blank line.
    if (!doc.lines.empty() && !Trim(doc.lines.back().text).empty()) {
      doc.lines.push_back(Classify(""));
    }
    doc.lines.push_back(Classify("[" + section + "]"));
    doc.lines.push_back(Classify(key + "=" + *value));
    doc.endsWithEol = true;
    return true;
  }
  for (size_t i = r.first + 1; i < r.last; ++i) {
    Line& l = doc.lines[i];
    if (l.kind != Line::Kind::Entry || !EqualsNoCase(l.name, key)) continue;
    if (!value) {
      doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      // Keep the key as it stands in the file, with its indentation.
      size_t eq = l.text.find('=');
      // The old text stays up to and including the '=': "  Name = Old" set to New becomes "  Name
      // =New". Classify refreshes the parsed fields, so later entries of the same batch see the
      // line as it now is.
      l = Classify(l.text.substr(0, eq + 1) + *value);
    }
    return true;
  }
  if (!value) return false;
  // Append after the section's last non-blank line.
  size_t at = r.last;
  // Blank lines before the next section stay below the new entry. With the header at 0, entries at
  // 1 and 2, a blank at 3 and the next header at 4, the insertion point moves from 4 to 3. It
  // stops at first + 1, so the entry cannot land above its header.
  while (at > r.first + 1 && Trim(doc.lines[at - 1].text).empty())
    --at;
  doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(at),
                   Classify(key + "=" + *value));
  return true;
}
}  // namespace

bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::optional<std::string>& value,
                               const std::filesystem::path& file) {
  Document doc;
  if (!LoadForWrite(file, doc)) return false;
  // Removing a key that is not there counts as success and leaves the file untouched.
  return !SetEntry(doc, section, key, value) || Save(doc, file);
}

bool WritePrivateProfileEntries(const std::vector<ProfileEntry>& entries,
                                const std::filesystem::path& file, std::string* error) {
  Document doc;
  if (!LoadForWrite(file, doc, error)) return false;
  // The entries act one after another on the same document, so a later one for the same key wins.
  for (const ProfileEntry& e : entries)
    SetEntry(doc, e.section, e.key, e.value);
  return Save(doc, file, error);
}

bool DeletePrivateProfileSection(const std::string& section, const std::filesystem::path& file) {
  Document doc;
  if (!LoadForWrite(file, doc)) return false;
  Range r = FindSection(doc, section);
  if (!r.found) return true;
  // Comments and blank lines up to the next header go too. A second section of the same name stays
  // and is then the one found.
  doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(r.first),
                  doc.lines.begin() + static_cast<std::ptrdiff_t>(r.last));
  return Save(doc, file);
}
