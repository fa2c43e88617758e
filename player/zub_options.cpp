#include "player/zub_options.h"

#include "platform/text.h"
#include "player/cdda_library.h"

bool ParseZubOptions(const std::vector<std::string>& args, ZubOptions& options,
                     std::string& error) {
  options = ZubOptions();
  options.resetWindowPos = !args.empty() && args.front() == "-resetwinpos";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--disc") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = ZUB_TR("ZubOptions", "zub: --disc needs an image file");
        return false;
      }
      options.disc = args[++i];
    } else if (a == "--play") {
      options.play = true;
    } else if (a == "--version") {
      options.version = true;
    } else if (a == "--help" || a == "-h") {
      options.help = true;
    } else if (!EqualsNoCase(a, "-resetwinpos")) {
      error = FillIn(
          ZUB_TR("ZubOptions", "zub: unknown argument \"%1\" (zub --help lists the options)"), a);
      return false;
    }
  }
  return true;
}

std::string ZubUsage() {
  return ZUB_TR("ZubOptions",
                "Usage: zub [-resetwinpos] [--disc FILE] [--play] [--version] [--help]\n"
                "  -resetwinpos  as the first argument: ignore the stored window positions once\n"
                "  --disc FILE   load a disc image (cue/bin, toc, nrg) into the virtual drive\n"
                "  --play        press Play once the disc is seen\n"
                "  --version     print the version and end\n"
                "  --help        print this text and end\n");
}

std::string ZubLicenceText() {
  return ZUB_TR("ZubOptions",
                "Licence: GPL-3.0-or-later (GNU General Public License, version 3 or later).\n"
                "zub is free software: you may change and share it. It comes with no warranty.\n");
}

bool LoadDiscImage(const std::string& path, std::string& error) {
  const CddaLibraryPtr library = LoadCddaLibrary();
  if (!library) {
    error = FillIn(ZUB_TR("ZubOptions", "zub: unable to load %1"), kCddaLibraryFile);
    return false;
  }
  if (const int32_t rc = library->LoadImage(path.c_str()); rc != 0) {
    char text[ZUBDAE_NAME_SIZE] = {};
    library->GetErrorText(rc, text, sizeof text);
    error = "zub: " + path + ": " + text;
    return false;
  }
  return true;
}
