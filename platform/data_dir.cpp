#include "platform/data_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

std::filesystem::path ProgramDir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  return exe.parent_path();
}

namespace {

std::filesystem::path InstalledPluginDir(const std::filesystem::path& program) {
  if (program.empty()) return {};
  return (program / ZUB_PLUGIN_DIR_FROM_BIN).lexically_normal();
}

}  // namespace

bool InstalledProgram() {
  const std::filesystem::path plugins = InstalledPluginDir(ProgramDir());
  std::error_code ec;
  return !plugins.empty() && std::filesystem::is_directory(plugins, ec);
}

std::filesystem::path PluginDir() {
  const std::filesystem::path program = ProgramDir();
  return InstalledProgram() ? InstalledPluginDir(program) : program;
}

std::filesystem::path DataDir() {
  if (const char* dir = std::getenv("ZUB_DATA_DIR"); dir && *dir) {
    return std::filesystem::path(dir);
  }
  std::filesystem::path program = ProgramDir();
  if (!program.empty() && !InstalledProgram() && ::access(program.c_str(), W_OK | X_OK) == 0)
    return program;

  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && *home ? home : ".") / ".local" / "share";
  }
  std::filesystem::path dir = base / "zub";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);  // a failure shows up when a file is written
  return dir;
}
