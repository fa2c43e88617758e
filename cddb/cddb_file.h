// The local CDDB cache: one profile (INI) file per disc, named "<disc id text>.cddb", in the
// data directory (platform/data_dir.h) shared by the player and the entry editor.
//
//   [Title]
//   Title=Artist / Title
//   [Tracks]
//   Track0=first track
//   Track1=...
//
// Files are written in UTF-8; files written elsewhere in ISO-8859-1 read back as UTF-8 too.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cddb/disc_id.h"
#include "platform/error.h"

ZUB_DECLARE_ERROR(EMMCddbError);

// How many characters of a value each reader takes.
constexpr size_t kPlayerCddbValueChars = 1023;
constexpr size_t kEditorCddbValueChars = 2047;

// A disc identifier text names a file only when it is 1 to 8 lowercase hexadecimal digits;
// anything else (a path, a blank) is refused, so no caller can reach a file outside the cache.
bool IsDiscIdText(const std::string& idText);

// The cache file of a disc; raises EMMCddbError for a text that is not a disc identifier.
std::filesystem::path CddbFilePath(const std::string& idText);

// The identifier text of the disc with table `toc`, as cache files are named. A file that earlier
// versions stored under their identifier (LegacyDiscId) is renamed to this name first, unless a
// file of this name exists already.
std::string CddbFileIdText(const CddbToc& toc);

// Writes the title and "Track<i>" for every name, in list order; an empty name is stored as
// "Track <i + 1>", as readers leave empty values out and the later names would move up. Keys of an
// existing file that the list does not reach stay as they are. The file changes as a whole or not
// at all: on any failure EMMCddbError "Unable to write to <file>: <reason>" is raised and the old
// file is untouched.
void WriteCddbFile(const std::string& idText, const std::string& title,
                   const std::vector<std::string>& trackNames);

// Whether `name` is a temporary file of a cache-file write: the work copy WriteCddbFile makes
// (".<id>.cddb.<process>.new"), or the temporary file of an atomic write of a cache file or of
// that copy.
bool IsCddbTempName(std::string_view name);

struct CddbFileContent {
  std::string title;  // empty when missing
  // "key=value" in file order; an empty value reads as "Track <line number>", so that the later
  // names keep their tracks.
  std::vector<std::string> trackLines;
};

// Reads a cache file; a missing file gives an empty title and no lines.
CddbFileContent ReadCddbFile(const std::string& idText, size_t maxValueChars);

// The track names of the lines of a read: the text after each line's first '='.
std::vector<std::string> CddbTrackNames(const std::vector<std::string>& trackLines);

// A disc's names: the disc title ("Artist / Title") and the track names in track order.
struct CddbEntry {
  std::string title;
  std::vector<std::string> tracks;
  bool operator==(const CddbEntry&) const = default;
};

// The entry of the disc's cache file, its names as CddbTrackNames gives them; nullopt when the
// disc has no cache file.
std::optional<CddbEntry> ReadCddbEntry(const std::string& idText, size_t maxValueChars);
