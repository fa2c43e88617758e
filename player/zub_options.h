// The command line of the program zub.
//
//   zub [-resetwinpos] [--disc FILE] [--play] [--version] [--help]
//
// "-resetwinpos" counts only as the very first argument (the windows then ignore their stored
// positions once); elsewhere, or in other letters, it is accepted and does nothing. Anything
// the program does not know is an error with a one-line message.
#pragma once

#include <string>
#include <vector>

struct ZubOptions {
  bool resetWindowPos = false;
  std::string disc;   // an image for the virtual drive
  bool play = false;  // press Play once the disc is seen
  bool version = false;
  bool help = false;
};

// `args` without the program's name. False with a one-line message in `error`.
bool ParseZubOptions(const std::vector<std::string>& args, ZubOptions& options, std::string& error);
// The text of --help.
std::string ZubUsage();
// What --version says after the version: the licence.
std::string ZubLicenceText();

// Puts `path` into the CD library's virtual drive. False with a one-line message in `error`
// (the library is missing, or the image cannot be used).
bool LoadDiscImage(const std::string& path, std::string& error);
