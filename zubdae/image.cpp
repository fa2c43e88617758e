// Checking and opening disc images for the virtual drive.
#include "zubdae/image.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <system_error>
#include <vector>

#include "zubdae/zubdae.h"

namespace zubdae {
namespace {

namespace fs = std::filesystem;

constexpr uintmax_t kMaxCueBytes = 1 << 20;
// libcdio reads a cue sheet in pieces of at most this many bytes and takes the rest of a longer
// line for a line of its own, which would read differently from what was checked here.
constexpr size_t kMaxCueLineBytes = 4095;
constexpr int32_t kMaxDiscSectors = 100 * 60 * 75;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// "mm:ss:ff" in frames, -1 when malformed.
int32_t ParseMsf(const std::string& text) {
  int m = 0, s = 0, f = 0;
  char c1 = 0, c2 = 0, extra = 0;
  std::istringstream in(text);
  if (!(in >> m >> c1 >> s >> c2 >> f) || c1 != ':' || c2 != ':' || (in >> extra)) return -1;
  if (m < 0 || m > 99 || s < 0 || s > 59 || f < 0 || f > 74) return -1;
  return m * 4500 + s * 75 + f;
}

struct CueSheet {
  bool longLine = false;       // refused for a line longer than kMaxCueLineBytes
  std::string text;            // as libcdio reads it (see ParseCue)
  size_t fileLine = 0;         // index of the FILE line
  std::string dataName;        // as the FILE line names it
  int32_t lastTrackStart = 0;  // INDEX 01 of the last track, in sectors
  CueContents contents;
};

// A CD-Text line's value as libcdio takes it from the rest of the line after the keyword and the
// one blank that ends it: the first run of characters that are neither quotes, tabs nor line
// breaks; nothing when there is none.
constexpr char kCueTextEnds[] = "\"\t\r\n";

std::optional<std::string> CueTextValue(std::string_view args) {
  if (args.empty()) return std::nullopt;
  args.remove_prefix(1);
  const size_t begin = args.find_first_not_of(kCueTextEnds);
  if (begin == std::string_view::npos) return std::nullopt;
  const size_t end = args.find_first_of(kCueTextEnds, begin);
  return std::string(args.substr(begin, end == std::string_view::npos ? end : end - begin));
}

void SetCueText(CueContents& contents, int track, const std::string& field, std::string value) {
  for (CueContents::Text& t : contents.texts) {
    if (t.track == track && t.field == field) {
      t.value = std::move(value);
      return;
    }
  }
  contents.texts.push_back({track, field, std::move(value)});
}

// Parses the cue sheets this drive can play: one BINARY data file, tracks of 2352-byte sectors.
// Ripping programs write keywords in either case and add lines libcdio refuses, so the text
// libcdio gets is the sheet normalised: keywords and track modes in capitals, CDTEXTFILE (disc
// titles come from the CDDB cache) and POSTGAP (silence the data file does not hold, which this
// drive does not add; nor does it add a PREGAP's) left out. A track starts at its INDEX 01.
// A line longer than libcdio reads whole is refused (`cue.longLine`), so that both read the same
// lines.
bool ParseCue(const std::string& text, CueSheet& cue) {
  if (text.find('\0') != std::string::npos) return false;
  static const char* const kKnown[] = {"REM",        "CATALOG", "CDTEXTFILE", "FILE",    "FLAGS",
                                       "INDEX",      "ISRC",    "PERFORMER",  "POSTGAP", "PREGAP",
                                       "SONGWRITER", "TITLE",   "TRACK"};
  std::istringstream lines(text);
  std::string line;
  size_t lineNo = 0;
  int files = 0;
  int lastTrack = 0;
  bool trackHasIndex1 = true;
  int32_t lastStart = -1;
  std::string normalised;
  for (; std::getline(lines, line); ++lineNo, normalised += '\n') {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxCueLineBytes) {
      cue.longLine = true;
      return false;
    }
    if (lineNo == 0 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword)) continue;
    keyword = Upper(keyword);
    if (std::find_if(std::begin(kKnown), std::end(kKnown),
                     [&](const char* k) { return keyword == k; }) == std::end(kKnown))
      return false;
    if (keyword == "CDTEXTFILE" || keyword == "POSTGAP") continue;
    std::string args;
    std::getline(words, args);
    if (keyword != "TRACK") normalised += keyword + args;
    words.clear();
    words.str(args);
    if (keyword == "FILE") {
      if (++files > 1 || lastTrack != 0) return false;
      std::string rest;
      std::getline(words >> std::ws, rest);
      std::string name, type;
      if (!rest.empty() && rest.front() == '"') {
        const size_t close = rest.find('"', 1);
        if (close == std::string::npos) return false;
        name = rest.substr(1, close - 1);
        std::istringstream(rest.substr(close + 1)) >> type;
      } else {
        std::istringstream(rest) >> name >> type;
      }
      if (name.empty() || Upper(type) != "BINARY") return false;
      cue.dataName = name;
      cue.fileLine = lineNo;
    } else if (keyword == "TRACK") {
      int number = 0;
      std::string mode;
      if (files != 1 || !(words >> number >> mode) || number != lastTrack + 1 || number > 99)
        return false;
      mode = Upper(mode);
      if (mode != "AUDIO" && mode != "MODE1/2352" && mode != "MODE2/2352") return false;
      normalised += "TRACK " + std::to_string(number) + " " + mode;
      cue.contents.tracks.push_back({number, mode == "AUDIO", 0});
      if (!trackHasIndex1) return false;
      trackHasIndex1 = false;
      lastTrack = number;
    } else if (keyword == "INDEX") {
      int number = -1;
      std::string at;
      if (lastTrack == 0 || !(words >> number >> at) || number < 0 || number > 99) return false;
      const int32_t frames = ParseMsf(at);
      if (frames < 0) return false;
      if (number == 1) {
        // A second INDEX 01 in a track: libcdio starts the track at the first, so the sheet
        // would not say one thing.
        if (trackHasIndex1 || frames <= lastStart) return false;
        lastStart = frames;
        trackHasIndex1 = true;
        cue.contents.tracks.back().start = frames;
      }
    } else if (keyword == "TITLE" || keyword == "PERFORMER" || keyword == "SONGWRITER") {
      if (auto value = CueTextValue(args)) SetCueText(cue.contents, lastTrack, keyword, *value);
    }
  }
  if (lastTrack == 0 || !trackHasIndex1) return false;
  cue.lastTrackStart = lastStart;
  cue.text = normalised;
  return true;
}

// The cue sheet with its FILE line naming `name`.
std::string WithDataName(const CueSheet& cue, const std::string& name) {
  std::istringstream lines(cue.text);
  std::string out, line;
  for (size_t i = 0; std::getline(lines, line); ++i)
    out += (i == cue.fileLine ? "FILE \"" + name + "\" BINARY" : line) + "\n";
  return out;
}

// A cdrdao table of contents with every data file named by an absolute path: libcdio looks the
// names up from the process's working folder, not from the table's. False when a named file
// cannot be read.
bool AbsoluteTocFiles(const std::string& text, const fs::path& folder, std::string& out) {
  static const std::regex kFile(R"re(\b(FILE|AUDIOFILE|DATAFILE)(\s+)"([^"]*)")re");
  out.clear();
  auto begin = std::sregex_iterator(text.begin(), text.end(), kFile);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    fs::path name = m[3].str();
    if (name.is_relative()) name = folder / name;
    std::error_code ec;
    if (!fs::is_regular_file(name, ec) || access(name.c_str(), R_OK) != 0) return false;
    out.append(text, last, static_cast<size_t>(m.position(0)) - last);
    out += m[1].str() + m[2].str() + "\"" + name.string() + "\"";
    last = static_cast<size_t>(m.position(0) + m.length(0));
  }
  out.append(text, last, std::string::npos);
  return true;
}

// Every TRACK statement of a cdrdao table names its mode on its own line: libcdio reads the table
// line by line and takes a TRACK without one (at the end of the line, or before a comment) as a
// track of sectors of no size, which it then divides by.
bool TocTracksHaveModes(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The words of the line outside strings, up to a comment; a string counts as one word.
    std::vector<std::string> words(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (quoted) {
        if (c == '\\') {
          ++i;
        } else if (c == '"') {
          quoted = false;
        }
      } else if (c == '"') {
        quoted = true;
        words.back() += c;
      } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
        break;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        if (!words.back().empty()) words.emplace_back();
      } else {
        words.back() += c;
      }
    }
    if (words.back().empty()) words.pop_back();
    for (size_t i = 0; i < words.size(); ++i) {
      if (words[i] == "TRACK" && i + 1 == words.size()) return false;
    }
  }
  return true;
}

// A Nero image's chunks, checked before libcdio reads them: libcdio trusts every length and
// offset in them, and one pointing past the end crashes or stalls it. The footer ("NER5" and a
// 64-bit offset, or "NERO" and a 32-bit one) names the first chunk; chunks follow one another up
// to "END!", each inside the file, and the ones that describe the disc hold whole records whose
// offsets lie inside the data before the chunks.
uint64_t BigEndian(const unsigned char* p, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value = (value << 8) | p[i];
  return value;
}

uint16_t CdTextCrc(const unsigned char* p, size_t bytes) {
  uint16_t crc = 0;
  for (size_t i = 0; i < bytes; ++i) {
    crc ^= static_cast<uint16_t>(p[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return static_cast<uint16_t>(~crc);
}

// CD-Text packs as a disc's lead-in holds them: libcdio frees its text twice when it cannot make
// sense of them (an empty chunk, a bad checksum, numbering out of step, a block whose size
// information does not count its packs), so only well-formed text reaches it. Packs of 18 bytes:
// type 0x80..0x8F, track, sequence number (counting from 0), position, 12 bytes of text and a
// CRC; each block ends with three size packs (type 0x8F) whose bytes 4..19 count the block's
// packs of each type.
bool CheckCdTextPacks(const unsigned char* body, uint64_t length) {
  constexpr uint64_t kPack = 18;
  if (length == 0 || length % kPack != 0) return false;
  std::array<unsigned, 16> counts{};
  unsigned char size[36];
  unsigned sizePacks = 0;
  for (uint64_t n = 0; n < length / kPack; ++n) {
    const unsigned char* pack = body + n * kPack;
    if (pack[0] < 0x80 || pack[0] > 0x8F || pack[2] != (n & 0xFF) ||
        CdTextCrc(pack, 16) != BigEndian(pack + 16, 2)) {
      return false;
    }
    ++counts[pack[0] - 0x80U];
    if (pack[0] != 0x8F) {
      if (sizePacks != 0) return false;
      continue;
    }
    if (pack[1] != sizePacks) return false;
    std::memcpy(size + 12 * sizePacks, pack + 4, 12);
    if (++sizePacks < 3) continue;
    for (size_t type = 0; type < counts.size(); ++type) {
      if (size[4 + type] != counts[type]) return false;
    }
    counts.fill(0);
    sizePacks = 0;
  }
  return sizePacks == 0 && counts == std::array<unsigned, 16>{};
}

bool CheckNrgChunk(const std::string& id, const unsigned char* body, uint64_t length,
                   uint64_t dataEnd) {
  const bool v2 = id == "CUEX" || id == "DAOX" || id == "ETN2";
  const int offsetBytes = v2 ? 8 : 4;
  if (id == "CUEX" || id == "CUES") return length >= 16 && length % 8 == 0;
  if (id == "SINF" || id == "MTYP") return length == 4;
  if (id == "CDTX") return CheckCdTextPacks(body, length);
  if (id == "DAOX" || id == "DAOI") {
    // Its size again, catalogue number, disc type, first and last track; then per track the
    // ISRC, sector size, mode and three offsets (index 0, index 1, end).
    constexpr uint64_t kHeader = 22;
    const uint64_t record = 18 + 3 * static_cast<uint64_t>(offsetBytes);
    if (length < kHeader || (length - kHeader) % record != 0) return false;
    const uint64_t tracks = (length - kHeader) / record;
    const unsigned first = body[20], last = body[21];
    if (tracks == 0 || first < 1 || last > 99 || last < first || last - first + 1 != tracks)
      return false;
    for (uint64_t t = 0; t < tracks; ++t) {
      const unsigned char* r = body + kHeader + t * record;
      const uint64_t sectorBytes = BigEndian(r + 12, 2);
      const uint64_t index0 = BigEndian(r + 18, offsetBytes);
      const uint64_t index1 = BigEndian(r + 18 + offsetBytes, offsetBytes);
      const uint64_t end = BigEndian(r + 18 + 2 * offsetBytes, offsetBytes);
      if (sectorBytes == 0 || sectorBytes > ZUBDAE_SECTOR_BYTES + 96 || index0 > index1 ||
          index1 >= end || end > dataEnd || (end - index1) % sectorBytes != 0) {
        return false;
      }
    }
    return true;
  }
  if (id == "ETNF" || id == "ETN2") {
    // Per track: offset, length, mode, start sector, a reserved word.
    const uint64_t record = 2 * static_cast<uint64_t>(offsetBytes) + 12;
    if (length == 0 || length % record != 0) return false;
    for (uint64_t at = 0; at < length; at += record) {
      const uint64_t offset = BigEndian(body + at, offsetBytes);
      const uint64_t bytes = BigEndian(body + at + offsetBytes, offsetBytes);
      if (offset > dataEnd || bytes > dataEnd - offset) return false;
    }
    return true;
  }
  return true;  // a chunk libcdio skips
}

bool CheckNrg(const std::string& path, uint64_t size) {
  constexpr uint64_t kMaxChunks = 1024;
  std::ifstream in(path, std::ios::binary);
  unsigned char footer[12];
  if (size < 12 || !in.seekg(static_cast<std::streamoff>(size - 12)) ||
      !in.read(reinterpret_cast<char*>(footer), 12)) {
    return false;
  }
  uint64_t first = 0, end = 0;
  if (std::memcmp(footer, "NER5", 4) == 0) {
    first = BigEndian(footer + 4, 8);
    end = size - 12;
  } else if (std::memcmp(footer + 4, "NERO", 4) == 0) {
    first = BigEndian(footer + 8, 4);
    end = size - 8;
  } else {
    return false;
  }
  if (first >= end || end - first > kMaxCueBytes) return false;
  std::string chunks(static_cast<size_t>(end - first), '\0');
  if (!in.seekg(static_cast<std::streamoff>(first)) || !in.read(chunks.data(), chunks.size()))
    return false;
  const auto* p = reinterpret_cast<const unsigned char*>(chunks.data());
  bool hasCue = false, hasDao = false;
  uint64_t at = 0;
  for (uint64_t n = 0; n < kMaxChunks && at + 8 <= chunks.size(); ++n) {
    const std::string id(chunks, static_cast<size_t>(at), 4);
    const uint64_t length = BigEndian(p + at + 4, 4);
    if (id == "END!") return hasCue && hasDao;
    if (length > chunks.size() - at - 8 || !CheckNrgChunk(id, p + at + 8, length, first))
      return false;
    hasCue = hasCue || id == "CUEX" || id == "CUES";
    hasDao = hasDao || id == "DAOX" || id == "DAOI";
    at += 8 + length;
  }
  return false;
}

bool ReadSmallFile(const std::string& path, uintmax_t size, std::string& text) {
  if (size > kMaxCueBytes) return false;
  std::ifstream in(path, std::ios::binary);
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad() && text.size() == size;
}

fs::path TempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
}

// A private folder for the copy of a cue sheet or table of contents that libcdio opens.
bool MakePrivateDir(fs::path& dir) {
  std::string name = (TempRoot() / "zubdae-XXXXXX").string();
  if (!mkdtemp(name.data())) return false;
  dir = name;
  return true;
}

bool WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

std::optional<CueContents> CheckCueSheet(const std::string& text) {
  CueSheet cue;
  if (!ParseCue(text, cue)) return std::nullopt;
  return std::move(cue.contents);
}

DiscImage::~DiscImage() {
  if (!privateDir_.empty()) {
    std::error_code ec;
    fs::remove_all(privateDir_, ec);
  }
}

std::shared_ptr<const DiscImage> DiscImage::Load(const std::string& path, int32_t& error) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    error = ZUBDAE_E_IMAGE_MISSING;
    return nullptr;
  }
  if (!fs::is_regular_file(status)) {
    error = ZUBDAE_E_IMAGE_NOT_FILE;
    return nullptr;
  }
  const uintmax_t size = fs::file_size(path, ec);
  if (ec || size == 0) {
    error = ZUBDAE_E_IMAGE_EMPTY;
    return nullptr;
  }
  std::shared_ptr<DiscImage> image(new DiscImage);
  image->path_ = path;
  const std::string ext = Lower(fs::path(path).extension().string());
  if (ext == ".toc") {
    image->kind_ = Kind::Toc;
    std::string text, rewritten;
    if (!ReadSmallFile(path, size, text) || text.find('\0') != std::string::npos ||
        !TocTracksHaveModes(text)) {
      error = ZUBDAE_E_IMAGE_TOC;
      return nullptr;
    }
    if (!AbsoluteTocFiles(text, fs::absolute(path, ec).parent_path(), rewritten)) {
      error = ZUBDAE_E_IMAGE_DATA;
      return nullptr;
    }
    if (!MakePrivateDir(image->privateDir_) ||
        !WriteText(image->privateDir_ / "disc.toc", rewritten)) {
      error = ZUBDAE_E_IMAGE_SETUP;
      return nullptr;
    }
    image->openPath_ = (image->privateDir_ / "disc.toc").string();
  } else if (ext == ".nrg") {
    image->kind_ = Kind::Nrg;
    if (!CheckNrg(path, size)) {
      error = ZUBDAE_E_IMAGE_TOC;
      return nullptr;
    }
    image->openPath_ = path;
  } else if (ext == ".cue") {
    image->kind_ = Kind::Cue;
    std::string text;
    CueSheet cue;
    if (!ReadSmallFile(path, size, text) || !ParseCue(text, cue)) {
      error = cue.longLine ? ZUBDAE_E_IMAGE_CUE_LINE : ZUBDAE_E_IMAGE_CUE;
      return nullptr;
    }
    fs::path data = cue.dataName;
    if (data.is_relative()) data = fs::absolute(path, ec).parent_path() / data;
    const fs::file_status dataStatus = fs::status(data, ec);
    if (ec || !fs::is_regular_file(dataStatus) || access(data.c_str(), R_OK) != 0) {
      error = ZUBDAE_E_IMAGE_DATA;
      return nullptr;
    }
    const uintmax_t dataSize = fs::file_size(data, ec);
    if (ec || dataSize % ZUBDAE_SECTOR_BYTES != 0 ||
        dataSize / ZUBDAE_SECTOR_BYTES <= static_cast<uintmax_t>(cue.lastTrackStart)) {
      error = ZUBDAE_E_IMAGE_TRUNCATED;
      return nullptr;
    }
    if (!MakePrivateDir(image->privateDir_)) {
      error = ZUBDAE_E_IMAGE_SETUP;
      return nullptr;
    }
    const fs::path copy = image->privateDir_ / "disc.cue";
    const bool written = WriteText(copy, WithDataName(cue, "disc.bin"));
    fs::create_symlink(fs::absolute(data, ec), image->privateDir_ / "disc.bin", ec);
    if (!written || ec) {
      error = ZUBDAE_E_IMAGE_SETUP;
      return nullptr;
    }
    image->openPath_ = copy.string();
  } else {
    error = ZUBDAE_E_IMAGE_FORMAT;
    return nullptr;
  }
  CdIo_t* cdio = image->Open();
  if (!cdio) {
    error = image->kind_ == Kind::Cue ? ZUBDAE_E_IMAGE_SETUP : ZUBDAE_E_IMAGE_TOC;
    return nullptr;
  }
  error = CheckImageContents(cdio);
  cdio_destroy(cdio);
  return error == 0 ? image : nullptr;
}

CdIo_t* DiscImage::Open() const {
  switch (kind_) {
    case Kind::Cue:
      return cdio_open_cue(openPath_.c_str());
    case Kind::Toc:
      return cdio_open_cdrdao(openPath_.c_str());
    case Kind::Nrg:
      return cdio_open_nrg(openPath_.c_str());
  }
  return nullptr;
}

int32_t CheckImageContents(CdIo_t* cdio) {
  const track_t first = cdio_get_first_track_num(cdio);
  const track_t count = cdio_get_num_tracks(cdio);
  if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0 ||
      first + count - 1 > 99)
    return ZUBDAE_E_IMAGE_TOC;
  const lsn_t leadout = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
  if (leadout == CDIO_INVALID_LSN || leadout <= 0 || leadout > kMaxDiscSectors)
    return ZUBDAE_E_IMAGE_TOC;
  lsn_t previous = -1;
  for (track_t t = first; t < first + count; ++t) {
    const lsn_t lsn = cdio_get_track_lsn(cdio, t);
    if (lsn == CDIO_INVALID_LSN || lsn <= previous) return ZUBDAE_E_IMAGE_TOC;
    if (lsn >= leadout) return ZUBDAE_E_IMAGE_TRUNCATED;
    previous = lsn;
  }
  std::vector<uint8_t> sector(ZUBDAE_SECTOR_BYTES);
  if (cdio_read_audio_sectors(cdio, sector.data(), leadout - 1, 1) != DRIVER_OP_SUCCESS)
    return ZUBDAE_E_IMAGE_TRUNCATED;
  return 0;
}

}  // namespace zubdae
