// Every test program and benchmark that starts servers links this file: before anything else in
// the program runs, it trades the caller's desktop session for a private one, so that what the
// tests start (a sound server, an X display, a compositor, a session bus) and what they write
// (settings, the name cache, mimeapps.list) stay out of the user's session, and the tests behave
// the same inside a desktop session as on a bare machine.
//
// The private session is a fresh folder under the temporary folder: HOME and the XDG base folders
// inside it, a runtime folder of mode 0700, and a session-bus address in it where no bus listens
// (so nothing forks a bus launcher). No display, compositor or sound server is named: a test
// names the one it starts. Every other XDG_ variable of the caller's session (its desktop, its
// data and config search paths) is dropped. The folder is removed when the program that made it
// ends; a child started from a test inherits it, and a test program started inside it (a death
// test's re-run of its own program) stays in it rather than making another.
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Plain data: the program's own static objects are made after the session is entered, and a
// std::string here would be made (empty) again then.
char g_sessionFolder[4096];
pid_t g_sessionOwner = -1;

void RemoveSessionFolder() {
  if (getpid() != g_sessionOwner) return;  // a forked child leaves it to its parent
  std::error_code ignored;
  fs::remove_all(g_sessionFolder, ignored);
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "tests: no private session: %s: %s\n", what.c_str(), std::strerror(errno));
  std::_Exit(2);
}

void MakeFolder(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) Fail("mkdir " + path.string());
}

// Runs before the program's own static objects (constructor priority 101, the first one free for
// programs), so no test, fixture or library reads the caller's values first.
__attribute__((constructor(101))) void EnterPrivateSession() {
  std::error_code ec;
  if (const char* inherited = getenv("ZUB_TEST_SESSION");
      inherited && getenv("HOME") && fs::path(getenv("HOME")) == fs::path(inherited) / "home" &&
      fs::is_directory(inherited, ec))
    return;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  std::string pattern = (tmp / "zubsession.XXXXXX").string();
  if (pattern.size() >= sizeof g_sessionFolder || !mkdtemp(pattern.data()))
    Fail("mkdtemp " + pattern);
  std::strcpy(g_sessionFolder, pattern.c_str());
  g_sessionOwner = getpid();
  std::atexit(RemoveSessionFolder);

  const fs::path root = g_sessionFolder;
  const fs::path home = root / "home";
  const fs::path runtime = root / "run";
  const std::vector<std::pair<const char*, fs::path>> folders = {
      {"HOME", home},
      {"XDG_CONFIG_HOME", home / ".config"},
      {"XDG_DATA_HOME", home / ".local/share"},
      {"XDG_STATE_HOME", home / ".local/state"},
      {"XDG_CACHE_HOME", home / ".cache"},
      {"XDG_RUNTIME_DIR", runtime}};
  for (const auto& [name, path] : folders)
    MakeFolder(path);
  fs::permissions(runtime, fs::perms::owner_all, ec);

  // The caller's session: its display, compositor, sound server, bus and XDG values.
  std::vector<std::string> drop = {"DISPLAY",      "WAYLAND_DISPLAY", "WAYLAND_SOCKET",
                                   "PULSE_SERVER", "PULSE_COOKIE",    "PULSE_RUNTIME_PATH",
                                   "ZUB_DATA_DIR"};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "XDG_", 4) == 0) drop.emplace_back(*e, std::strchr(*e, '=') - *e);
  for (const std::string& name : drop)
    unsetenv(name.c_str());

  for (const auto& [name, path] : folders)
    setenv(name, path.c_str(), 1);
  const std::string bus = "unix:path=" + (runtime / "bus").string();
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  setenv("ZUB_TEST_SESSION", g_sessionFolder, 1);
}

}  // namespace
