/*
 * Chooses the entry the dialog starts from, keeps the track count in step with it, and writes the
 * result back under the same disc id.
 */
#include "tagwell/cddb_edit_model.h"

#include <fstream>

namespace {
constexpr int32_t kMaxTracks = 99;
}

void TCddbEditModel::SetTrackCount(int32_t count) {
  trackCount_ = count < 0 ? 0 : (count > kMaxTracks ? kMaxTracks : count);
}

void TCddbEditModel::Load() {
  if (IsDiscIdText(discId_) && std::ifstream(CddbFilePath(discId_)).is_open()) {
    const CddbFileContent content = ReadCddbFile(discId_, kEditorCddbValueChars);
    title = content.title;
    names = CddbTrackNames(content.trackLines);
    // A later Clear then produces as many default names as the file had.
    trackCount_ = static_cast<int32_t>(names.size());
    return;
  }
  // Defaults come first so that gaps stay filled: with 3 tracks and start names "A" and "", the
  // result is "A", "Track 2", "Track 3".
  Clear();
  if (start_) {
    if (!start_->title.empty()) title = start_->title;  // else the default, not a blank
    for (size_t i = 0; i < names.size() && i < start_->tracks.size(); ++i)
      if (!start_->tracks[i].empty()) names[i] = start_->tracks[i];
  }
}

void TCddbEditModel::Clear() {
  title = kUnknownArtist;
  names.clear();
  for (int32_t k = 1; k <= trackCount_; ++k)
    names.push_back("Track " + std::to_string(k));
}

void TCddbEditModel::Save() const {
  WriteCddbFile(discId_, title, names);
}
