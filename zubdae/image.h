// The virtual drive's disc: checking an image file and opening it with libcdio.
//
// A cue sheet is parsed here first, because libcdio takes the data file's name from the cue
// sheet's own name rather than from its FILE line, and reports little about what is wrong. A
// checked cue sheet is given to libcdio as a private copy in a temporary folder, beside a link
// named to match that points at the real data file. A cdrdao table of contents gets a private
// copy too, with its data files named by absolute paths. The folder goes away with the
// DiscImage. A Nero image's chunks are checked before libcdio sees them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cdio/cdio.h>

namespace zubdae {

class DiscImage {
 public:
  ~DiscImage();
  DiscImage(const DiscImage&) = delete;
  DiscImage& operator=(const DiscImage&) = delete;

  // Checks `path` and prepares it for reading; nullptr with a ZUBDAE_E_IMAGE_ code in `error`.
  static std::shared_ptr<const DiscImage> Load(const std::string& path, int32_t& error);

  // The file the user named.
  const std::string& Path() const { return path_; }
  // A new libcdio handle on the image, or nullptr.
  CdIo_t* Open() const;

 private:
  enum class Kind { Cue, Toc, Nrg };
  DiscImage() = default;

  std::string path_;
  Kind kind_ = Kind::Cue;
  std::string openPath_;              // what libcdio opens
  std::filesystem::path privateDir_;  // the cue sheet's private copy, if any
};

// What the cue check reads in a sheet it accepts, as libcdio is to read it: the tracks, and the
// CD-Text fields the sheet sets (TITLE, PERFORMER, SONGWRITER), as their raw bytes, the last of
// each field winning.
struct CueContents {
  struct Track {
    int number = 0;
    bool audio = true;
    int32_t start = 0;  // INDEX 01, in sectors from the start of the data file
    bool operator==(const Track&) const = default;
  };
  struct Text {
    int track = 0;  // 0 for the disc
    std::string field;
    std::string value;
    bool operator==(const Text&) const = default;
  };
  std::vector<Track> tracks;
  std::vector<Text> texts;
};

// The cue check on a sheet's text; nothing when the sheet is refused.
std::optional<CueContents> CheckCueSheet(const std::string& text);

// Checks the table of contents libcdio reads from `cdio`: tracks in order, inside the disc,
// and the disc's last sector readable. 0 or a ZUBDAE_E_IMAGE_ code.
int32_t CheckImageContents(CdIo_t* cdio);

}  // namespace zubdae
