// The command line of the program zub.
//
//   zub [-resetwinpos] [--disc FILE] [--play | COMMAND] [DISC] [--version] [--help]
//
// "-resetwinpos" counts only as the very first argument (the windows then ignore their stored
// positions once); elsewhere, or in other letters, it is accepted and does nothing. A DISC is
// what a desktop hands a player: a disc image (.cue, .toc, .nrg), a CD drive's device node, the
// mount point of an audio CD, or a file:// or cdda:// URI of these (ResolveDisc). A COMMAND
// (--pause, --play-pause, --stop, --next, --previous, --eject, --show) drives the player that
// runs already. Anything the program does not know is an error with a one-line message.
#pragma once

#include <string>
#include <vector>

enum class ZubCommand { None, Play, Pause, PlayPause, Stop, Next, Previous, Eject, Show };

struct ZubOptions {
  bool resetWindowPos = false;
  std::string disc;                       // as given: a path or a URI (ResolveDisc makes it usable)
  bool discOption = false;                // given with --disc, which takes an image of any name
  bool play = false;                      // --play: press Play once the disc is seen
  ZubCommand command = ZubCommand::None;  // a command for the running player, other than --play
  bool version = false;
  bool help = false;
};

// `args` without the program's name. False with a one-line message in `error`. Of several discs
// the first counts (a desktop may hand over more than one file).
bool ParseZubOptions(const std::vector<std::string>& args, ZubOptions& options, std::string& error);
// The text of --help.
std::string ZubUsage();
// What --version says after the version: the licence.
std::string ZubLicenceText();

// The command's name on the command line and between players ("pause", "play-pause", ...);
// "" for None. ZubCommandNamed answers None for a name it does not know.
std::string ZubCommandName(ZubCommand command);
ZubCommand ZubCommandNamed(const std::string& name);

// A disc as the player takes it: an image file or a drive's device node, as an absolute path.
struct TDiscSource {
  std::string Path;
  bool Device = false;
};

// What `given` names, as a path or a file:// or cdda:// URI: an image file (.cue, .toc, .nrg in
// any case; `anyImage` accepts any other name too, as --disc does), a device node, or the mount
// point of a drive. False with a one-line message in `error` for anything else.
bool ResolveDisc(const std::string& given, bool anyImage, TDiscSource& disc, std::string& error);

// The URI schemes and the MIME types a disc can be handed over as.
std::vector<std::string> DiscUriSchemes();
std::vector<std::string> DiscMimeTypes();

// Puts `path` into the CD library's virtual drive. False with a one-line message in `error`
// (the library is missing, or the image cannot be used).
bool LoadDiscImage(const std::string& path, std::string& error);
