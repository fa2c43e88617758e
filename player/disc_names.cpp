/*
 * Builds a cache-style entry from CD-Text: every text is cleaned, then performer and title are
 * joined, and an entry that names nothing is dropped.
 */
#include "player/disc_names.h"

#include "cddb/cddb_text.h"
#include "platform/text.h"

namespace {

// A text as a cache file would read back: one line, blanks around it dropped.
std::string Clean(const std::string& text) {
  return std::string(Trim(OneLine(TruncateUtf8(text, kPlayerCddbValueChars))));
}

std::string Joined(const std::string& performer, const std::string& title) {
  if (performer.empty()) return title;
  if (title.empty()) return performer;
  return performer + " / " + title;
}

}  // namespace

std::optional<CddbEntry> CddbEntryFromCDText(const TMMCDText& text) {
  CddbEntry entry;
  const std::string discPerformer = Clean(text.Disc.Performer);
  entry.title = Joined(discPerformer, Clean(text.Disc.Title));
  bool named = !entry.title.empty();
  for (size_t i = 0; i < text.Tracks.size(); ++i) {
    const std::string title = Clean(text.Tracks[i].Title);
    const std::string performer = Clean(text.Tracks[i].Performer);
    // A performer without a title is ignored. The placeholder leaves named unset, so a disc of
    // placeholders alone yields nullopt.
    if (title.empty()) {
      entry.tracks.push_back("Track " + std::to_string(i + 1));
      continue;
    }
    named = true;
    // Blanking a performer equal to the disc's makes Joined return the bare title.
    entry.tracks.push_back(Joined(performer == discPerformer ? std::string() : performer, title));
  }
  if (!named) return std::nullopt;
  return entry;
}
