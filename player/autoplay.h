// The desktop's default handler of audio CDs (x-content/audio-cdda in the user's mimeapps.list),
// taken over while the player's window is up, so that a disc put in reaches this player (a
// second launch hands it over, see player/qt/single_instance.h) and no other program.
//
// At start the handler is saved and the entry names zub's desktop entry; at exit the saved value
// is written back (an entry that was not there goes again, with a section the take-over added).
// The saved handler is also kept in the settings store ("SavedAutoPlay" under the program's key)
// until it has been written back, so a run that ends without its exit (a crash, a kill) loses
// nothing: the next start puts it back before taking over again. A handler the user set while
// the player ran is never overwritten. The rest of the file stays as it is (the profile writer
// keeps every other line; a symbolic link stays a link). Nothing here fails the program: files
// that cannot be read or written leave the handler as it is.
//
// Threads: main thread.
#pragma once

#include <filesystem>

// What the entry names while the player holds it: its desktop entry (kDesktopEntryId, in
// player/desktop_entry.h, with ".desktop").
inline constexpr char kAutoplayHandler[] = "net.zubplayer.zub.desktop";

// $XDG_CONFIG_HOME/mimeapps.list, or ~/.config/mimeapps.list.
std::filesystem::path MimeAppsFile();

class TAutoplayTakeover {
 public:
  // Restores what a run that did not end cleanly left, then saves the handler and names zub.
  void Take();
  // Writes the saved handler back (when the entry is still the cleared one) and forgets it.
  void Restore();
  // Whether this run holds a saved handler.
  bool Holding() const { return holding_; }

 private:
  bool holding_ = false;
};

// The take-over for the life of the program: taken when made, restored when it goes, however
// the program ends its main function.
class TAutoplayScope {
 public:
  TAutoplayScope() { takeover_.Take(); }
  ~TAutoplayScope() { takeover_.Restore(); }
  TAutoplayScope(const TAutoplayScope&) = delete;
  TAutoplayScope& operator=(const TAutoplayScope&) = delete;

 private:
  TAutoplayTakeover takeover_;
};
