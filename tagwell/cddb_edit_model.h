// The logic of the "Edit CDDB Entry" dialog without its widgets: what the dialog shows when it
// opens or is cleared, and what OK stores.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cddb/cddb_file.h"

class TCddbEditModel {
 public:
  static constexpr char kUnknownArtist[] = "Unknown Artist";

  void SetDiscId(std::string discId) { discId_ = std::move(discId); }
  const std::string& DiscId() const { return discId_; }
  // A disc has 0 to 99 tracks; other counts are limited to that.
  void SetTrackCount(int32_t count);
  int32_t TrackCount() const { return trackCount_; }

  // The entry to show when the disc has no cache file (its CD-Text, say); none by default.
  void SetStart(std::optional<CddbEntry> start) { start_ = std::move(start); }

  // FormShow: the cached entry when the disc's cache file can be read (the track count becomes
  // the number of names in it), else the start entry (its names cut or filled up with "Track K"
  // to the track count, its title when it has one), else "Unknown Artist" and "Track 1" ..
  // "Track N".
  void Load();
  // "&Clear": the defaults for the current track count.
  void Clear();
  // OK asks first when the title is empty.
  bool NeedsConfirmation() const { return title.empty(); }
  // Writes the cache file; raises EMMCddbError "Unable to write to <file>".
  void Save() const;

  std::string title;
  std::vector<std::string> names;

 private:
  std::string discId_;
  int32_t trackCount_ = 0;
  std::optional<CddbEntry> start_;
};
