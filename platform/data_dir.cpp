/*
 * Derives each folder from the path of the running executable, worked out afresh on every call.
 * One probe, whether a plug-in folder lies at a known place relative to the program, decides
 * between the installed layout and files kept beside the program; only DataDir looks at the
 * environment first.
 */
#include "platform/data_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

std::filesystem::path ProgramDir() {
  std::error_code ec;
  // The kernel's link names the executable itself, whatever the working directory or argv[0]; the
  // error_code form makes a failed read an empty path, not an exception.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  return exe.parent_path();
}

namespace {

// The plug-in folder of an installed copy, seen from a program in bin/ or from a helper in
// libexec/; empty when there is none (a build tree, a portable copy).
std::filesystem::path InstalledPluginDir(const std::filesystem::path& program) {
  if (program.empty()) return {};
  for (const char* relative : {ZUB_PLUGIN_DIR_FROM_BIN, ZUB_PLUGIN_DIR_FROM_HELPER}) {
    // Folds ".." in the text alone: "../lib/x" seen from /usr/bin becomes /usr/lib/x.
    std::filesystem::path dir = (program / relative).lexically_normal();
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return dir;
  }
  return {};
}

}  // namespace

bool InstalledProgram() {
  return !InstalledPluginDir(ProgramDir()).empty();
}

std::filesystem::path PluginDir() {
  const std::filesystem::path program = ProgramDir();
  const std::filesystem::path installed = InstalledPluginDir(program);
  return installed.empty() ? program : installed;
}

std::filesystem::path HelperDir() {
  const std::filesystem::path program = ProgramDir();
  if (program.empty() || !InstalledProgram()) return program;
  return (program / ZUB_HELPER_DIR_FROM_BIN).lexically_normal();
}

std::filesystem::path TranslationDir() {
  const std::filesystem::path program = ProgramDir();
  if (program.empty()) return {};
  if (!InstalledProgram()) return program / "translations";
  return (program / ZUB_TRANSLATION_DIR_FROM_BIN).lexically_normal();
}

std::filesystem::path DataDir() {
  if (const char* dir = std::getenv("ZUB_DATA_DIR"); dir && *dir) {
    return std::filesystem::path(dir);
  }
  std::filesystem::path program = ProgramDir();
  // Creating a file in a folder takes search permission as well as write permission, hence both
  // bits.
  if (!program.empty() && !InstalledProgram() && ::access(program.c_str(), W_OK | X_OK) == 0)
    return program;

  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    // Without HOME the result is relative, so it follows the working directory.
    base = std::filesystem::path(home && *home ? home : ".") / ".local" / "share";
  }
  std::filesystem::path dir = base / "zub";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);  // a failure shows up when a file is written
  return dir;
}
