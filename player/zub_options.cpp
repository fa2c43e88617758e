/*
 * Turns the command line into options and a given disc into a device or image path.
 * ParseZubOptions only sorts the arguments and does not look at the disc; ResolveDisc takes a path
 * or address, reduces it to a path and lets the file's type decide what it is. LoadDiscImage
 * passes an image to the CDDA library. Failures return false with a message in `error`, and one
 * command table serves both directions between names and values.
 */
#include "player/zub_options.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/text.h"
#include "player/cdda_library.h"

namespace {

namespace fs = std::filesystem;

// The names serve as command line options after "--" and as the words Forward sends to the running
// player, so a changed name changes both. None is left out on purpose of the lookups: it maps to
// "" and an unknown name maps to None.
constexpr std::array<std::pair<ZubCommand, const char*>, 8> kCommands = {{
    {ZubCommand::Play, "play"},
    {ZubCommand::Pause, "pause"},
    {ZubCommand::PlayPause, "play-pause"},
    {ZubCommand::Stop, "stop"},
    {ZubCommand::Next, "next"},
    {ZubCommand::Previous, "previous"},
    {ZubCommand::Eject, "eject"},
    {ZubCommand::Show, "show"},
}};

constexpr const char* kWhatZubTakes =
    "zub plays disc images (.cue, .toc, .nrg) and audio CDs (a drive, its mount point or a "
    "cdda:// address)";

// Returns 0 to 15, or -1 for a character that is no hex digit; 'f' gives 5 + 10 = 15.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes of a URI's path decoded; false for a broken escape.
bool DecodePercent(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%4" has size 2, and 0 + 2 >= 2 refuses it.
    if (i + 2 >= text.size()) return false;
    const int hi = HexValue(text[i + 1]);
    const int lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    // "%20" gives 2 * 16 + 0 = 32, a blank. The loop then skips the two digits, so a decoded '%'
    // is not decoded again.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// The device mounted at `dir`, from the system's table of mounts; "" when nothing is.
std::string DeviceMountedAt(const fs::path& dir) {
  // If the table cannot be opened, the loop does not run and the result is "", the same as for a
  // directory where nothing is mounted.
  std::ifstream mounts("/proc/self/mounts");
  std::string line;
  std::string device;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string source, target;
    fields >> source >> target;
    // The table writes blanks in paths as octal escapes.
    std::string decoded;
    for (size_t i = 0; i < target.size(); ++i) {
      if (target[i] == '\\' && i + 3 < target.size()) {
        // "\040" is read as octal 40, which is 32, a blank: "/media/My\040CD" becomes "/media/My
        // CD". Without this a mount point with a blank in its name would never equal `dir`.
        decoded += static_cast<char>(std::stoi(target.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        decoded += target[i];
      }
    }
    // Sources outside /dev/, such as tmpfs, are passed over because the result has to name a
    // device.
    if (decoded == dir.string() && source.rfind("/dev/", 0) == 0) device = source;  // last wins
  }
  return device;
}

bool HasImageExtension(const fs::path& path) {
  const std::string ext = path.extension().string();
  return EqualsNoCase(ext, ".cue") || EqualsNoCase(ext, ".toc") || EqualsNoCase(ext, ".nrg");
}

}  // namespace

bool ParseZubOptions(const std::vector<std::string>& args, ZubOptions& options,
                     std::string& error) {
  // Starts from defaults, so nothing the caller had in `options` survives. After a failure it
  // holds whatever was read up to the bad argument.
  options = ZubOptions();
  options.resetWindowPos = !args.empty() && args.front() == "-resetwinpos";
  bool discGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--disc") {
      // The next argument is taken as the file whatever it looks like, so "--disc --next" names a
      // file called "--next".
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = ZUB_TR("ZubOptions", "zub: --disc needs an image file");
        return false;
      }
      options.disc = args[++i];
      options.discOption = true;
      discGiven = true;
    } else if (a == "--play") {
      // "play" is also in kCommands, so this test has to come before the general command branch;
      // there it would set a command instead of this flag.
      options.play = true;
    } else if (a == "--version") {
      options.version = true;
    } else if (a == "--help" || a == "-h") {
      options.help = true;
    } else if (a.rfind("--", 0) == 0 && ZubCommandNamed(a.substr(2)) != ZubCommand::None) {
      // substr(2) drops the dashes, so "--next" is looked up as "next". Repeating the same command
      // is accepted; two different ones are an error.
      const ZubCommand command = ZubCommandNamed(a.substr(2));
      if (options.command != ZubCommand::None && options.command != command) {
        error = "zub: " + a + " and --" + ZubCommandName(options.command) + " exclude each other";
        return false;
      }
      options.command = command;
    } else if (EqualsNoCase(a, "-resetwinpos")) {
    } else if (!a.empty() && a.front() != '-') {
      // The first plain argument wins and later ones are dropped: "a.cue b.cue" gives a.cue. A
      // --disc beats a plain argument on either side of it, since its branch assigns without
      // looking at discGiven.
      if (!discGiven) options.disc = a;
      discGiven = true;
    } else {
      // An empty argument ends up here too, as the branch before asks for a non-empty one.
      error = FillIn(
          ZUB_TR("ZubOptions", "zub: unknown argument \"%1\" (zub --help lists the options)"), a);
      return false;
    }
  }
  if (options.command == ZubCommand::Play) options.command = ZubCommand::None;
  if (options.command != ZubCommand::None && options.play) {
    error = "zub: --play and --" + ZubCommandName(options.command) + " exclude each other";
    return false;
  }
  return true;
}

std::string ZubUsage() {
  // The English text is also the key for the translation lookup, so an edit here needs the same
  // edit in the translations, or the text appears in English.
  return ZUB_TR("ZubOptions",
                "Usage: zub [-resetwinpos] [--disc FILE] [--play] [DISC] [--version] [--help]\n"
                "       zub --pause | --play-pause | --stop | --next | --previous | --eject | --show\n"
                "  -resetwinpos  as the first argument: ignore the stored window positions once\n"
                "  --disc FILE   load a disc image (cue/bin, toc, nrg) into the virtual drive\n"
                "  DISC          a disc image, a CD drive (/dev/sr0), the mount point of an audio CD,\n"
                "                or a file:// or cdda:// address of these\n"
                "  --play        press Play once the disc is seen\n"
                "  --pause, --play-pause, --stop, --next, --previous, --eject\n"
                "                press that button of the player that runs, and end\n"
                "  --show        bring the player that runs to the front, and end\n"
                "  --version     print the version and end\n"
                "  --help        print this text and end\n"
                "A player that runs already in the session takes the disc and --play from a second\n"
                "zub, which then ends.\n");
}

std::string ZubLicenceText() {
  return ZUB_TR("ZubOptions",
                "Licence: GPL-3.0-or-later (GNU General Public License, version 3 or later).\n"
                "zub is free software: you may change and share it. It comes with no warranty.\n");
}

std::string ZubCommandName(ZubCommand command) {
  for (const auto& [c, name] : kCommands)
    if (c == command) return name;
  return "";
}

ZubCommand ZubCommandNamed(const std::string& name) {
  // Names must match exactly, including case: "Next" gives None.
  for (const auto& [c, n] : kCommands)
    if (name == n) return c;
  return ZubCommand::None;
}

// `disc` is assigned only on success. With `anyImage` a regular file is taken whatever its
// extension; otherwise it must end in .cue, .toc or .nrg.
bool ResolveDisc(const std::string& given, bool anyImage, TDiscSource& disc, std::string& error) {
  std::string path = given;
  const size_t scheme = given.find("://");
  if (scheme != std::string::npos && given.find('/') > scheme) {
    const std::string name = given.substr(0, scheme);
    const std::string rest = given.substr(scheme + 3);
    const size_t slash = rest.find('/');
    const std::string host = rest.substr(0, slash);
    std::string rawPath = slash == std::string::npos ? "" : rest.substr(slash);
    // The query and fragment are cut off before decoding, so an escaped "%23" or "%3F" remains
    // part of the file name.
    rawPath = rawPath.substr(0, rawPath.find_first_of("?#"));
    if (EqualsNoCase(name, "file") && (host.empty() || EqualsNoCase(host, "localhost"))) {
      if (!DecodePercent(rawPath, path) || path.empty()) {
        error = "zub: " + given + " is not a usable address";
        return false;
      }
    } else if (EqualsNoCase(name, "cdda") && !host.empty()) {
      // The desktop's address of an audio CD: cdda://sr0/ for the drive /dev/sr0.
      std::string drive;
      // Checked after decoding, since "%2F" turns into a slash only then. The drive must be a
      // single name directly under /dev.
      if (!DecodePercent(host, drive) || drive.find('/') != std::string::npos || drive == "." ||
          drive == "..") {
        error = "zub: " + given + " is not a usable address";
        return false;
      }
      path = "/dev/" + drive;
    } else if (EqualsNoCase(name, "cdda") && host.empty() && !rawPath.empty()) {
      if (!DecodePercent(rawPath, path)) {
        error = "zub: " + given + " is not a usable address";
        return false;
      }
    } else {
      error = "zub: cannot open " + given + ": " + kWhatZubTakes;
      return false;
    }
  }
  std::error_code ec;
  fs::path at = fs::absolute(path, ec);
  if (ec) at = path;
  // DeviceMountedAt compares text, so "/media/./cd" has to become "/media/cd" first.
  at = at.lexically_normal();
  struct stat st {};
  // stat follows links: a link to a drive counts as a device, while the path handed on is still
  // the link's.
  if (::stat(at.c_str(), &st) != 0) {
    error = "zub: " + at.string() + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    // A directory stands for the disc mounted there, so the device behind it is handed on, not the
    // directory.
    std::string device = DeviceMountedAt(at);
    if (device.empty()) {
      error = "zub: " + at.string() + " is not the mount point of a disc; " + kWhatZubTakes;
      return false;
    }
    disc = {device, true};
    return true;
  }
  if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode)) {
    disc = {at.string(), true};
    return true;
  }
  if (S_ISREG(st.st_mode) && (anyImage || HasImageExtension(at))) {
    disc = {at.string(), false};
    return true;
  }
  error = "zub: cannot open " + at.string() + ": " + kWhatZubTakes;
  return false;
}

std::vector<std::string> DiscUriSchemes() {
  // These are the schemes ResolveDisc accepts; keep the two in step.
  return {"file", "cdda"};
}

std::vector<std::string> DiscMimeTypes() {
  // .nrg images have no type of their own on the desktop.
  return {"application/x-cue", "application/x-cdrdao-toc", "x-content/audio-cdda"};
}

bool LoadDiscImage(const std::string& path, std::string& error) {
  const CddaLibraryPtr library = LoadCddaLibrary();
  if (!library) {
    error = FillIn(ZUB_TR("ZubOptions", "zub: unable to load %1"), kCddaLibraryFile);
    return false;
  }
  if (const int32_t rc = library->LoadImage(path.c_str()); rc != 0) {
    // The buffer starts zeroed, so it is a valid empty string even if the library writes no text
    // for `rc`.
    char text[ZUBDAE_NAME_SIZE] = {};
    library->GetErrorText(rc, text, sizeof text);
    error = "zub: " + path + ": " + text;
    return false;
  }
  return true;
}
