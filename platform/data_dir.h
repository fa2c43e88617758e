// Where zub keeps the files that live "beside the program": the .cddb cache files and
// default.dsp. The player and the entry editor library both ask DataDir, so they agree on the
// folder whichever of them writes.
//
// The rule, first match wins:
//  1. $ZUB_DATA_DIR when it is set and not empty (tests and portable setups use it);
//  2. the folder of the running program when it can be written (a build tree, a portable copy)
//     and is not an installed copy's (InstalledProgram); inside a shared library this is the
//     program that loaded it, not the library's own folder;
//  3. $XDG_DATA_HOME/zub, or ~/.local/share/zub when XDG_DATA_HOME is unset or not absolute.
// The folder of rule 3 is created when missing; the others are used as they are.
#pragma once

#include <filesystem>

std::filesystem::path DataDir();

// The folder of the running program's executable; empty when it cannot be found.
std::filesystem::path ProgramDir();

// Whether the running program is an installed copy (`cmake --install`, the Debian package): its
// plug-in folder lies where the install puts it, relative to the program (in bin/, or a helper
// in libexec/). An installed program keeps its files in the data folder even where it could write
// to its own (as root, or in a prefix of the user's), so they never mix with the installed files.
bool InstalledProgram();

// The folder of the DSP plug-ins that come with zub: the installed plug-in folder
// (<prefix>/lib/<arch>/zub/plugins) for an installed copy, else the program's own folder, where
// the build puts them.
std::filesystem::path PluginDir();

// The folder of the helper programs users never run themselves (zubctl-net), for a program in
// bin/: the installed helper folder (<prefix>/libexec/zub) for an installed copy, else the
// program's own folder, where the build puts them.
std::filesystem::path HelperDir();

// The folder of zub's translations (zub_<language>.qm): the installed one
// (<prefix>/share/zub/translations) for an installed copy, else translations/ in the program's
// own folder, where the build puts them.
std::filesystem::path TranslationDir();
