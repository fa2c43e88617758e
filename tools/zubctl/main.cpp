// zubctl: zub's command-line companion over the same core as the player.
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "tools/zubctl/command.h"

namespace {
// The vector is created on the first call. Commands register from static objects in several source
// files, whose order of construction is not fixed, so a plain global might not exist yet when the
// first of them arrives.
std::vector<ZubctlCommandInfo>& Registry() {
  static std::vector<ZubctlCommandInfo> commands;
  return commands;
}

void PrintUsage() {
  std::cout << "usage: zubctl [--disc FILE] <command> [options]\n"
               "       zubctl --version\n\ncommands:\n";
  for (const auto& c : ZubctlCommands())
    std::cout << "  " << c.name << "\t" << c.summary << "\n";
}
}  // namespace

ZubctlCommand::ZubctlCommand(std::string name, std::string summary, ZubctlRun run) {
  Registry().push_back({std::move(name), std::move(summary), std::move(run)});
}

const std::vector<ZubctlCommandInfo>& ZubctlCommands() {
  return Registry();
}

// Takes the first occurrence only. A flag that comes last has no value and is left in place, so
// the command's check for leftover arguments reports it: with {"--at", "500", "--zoom"}, asking
// for "--zoom" returns an empty text and removes nothing.
std::string TakeOption(std::vector<std::string>& args, const std::string& flag) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == flag) {
      std::string value = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      return value;
    }
  }
  return {};
}

bool TakeFlag(std::vector<std::string>& args, const std::string& flag) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == flag) {
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

bool ParseIntArg(const std::string& flag, const std::string& text, long& value) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an older error would look
  // like a failure.
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  // The whole text must be consumed: "12x" stops at the x and is refused. Empty text needs its own
  // test, since there the end pointer already stands on the terminator. On failure `value` may
  // have been overwritten.
  if (text.empty() || errno != 0 || *end != '\0') {
    std::cerr << "zubctl: " << flag << " needs a number, not \"" << text << "\"\n";
    return false;
  }
  return true;
}

bool TakeIntOption(std::vector<std::string>& args, const std::string& flag, long& value) {
  const std::string text = TakeOption(args, flag);
  return text.empty() || ParseIntArg(flag, text, value);
}

bool NoArgumentsLeft(const std::string& command, const std::vector<std::string>& args) {
  if (args.empty()) return true;
  std::cerr << "zubctl " << command << ": unexpected argument \"" << args.front() << "\"\n";
  return false;
}

std::string TerminalLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and the comparisons
    // below wrong.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r') continue;
    if (c < 0x20 || c == 0x7f) {
      line += ' ';
    } else if (c == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      line += ' ';
      // Skips the second byte of the pair, so that a C1 character becomes one blank: C2 85 turns
      // into ' ', while C2 A0 is outside the range and is copied.
      ++i;
    } else {
      line += static_cast<char>(c);
    }
  }
  return line;
}

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  ZubctlOptions options;
  if (TakeFlag(args, "--version")) {
    std::cout << "zubctl " << ZUB_VERSION << "\n";
    return 0;
  }
  if (TakeFlag(args, "--help") || TakeFlag(args, "-h") || args.empty()) {
    PrintUsage();
    return args.empty() ? 2 : 0;
  }
  // Searched by hand instead of with TakeOption, so that a missing file name is an error of its
  // own. The option may stand before or after the command name.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--disc") {
      if (i + 1 >= args.size()) {
        std::cerr << "zubctl: --disc needs a file\n";
        return 2;
      }
      options.disc = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      break;
    }
  }
  if (args.empty()) {
    PrintUsage();
    return 2;
  }
  const std::string name = args.front();
  args.erase(args.begin());
  for (const auto& c : ZubctlCommands()) {
    if (c.name != name) continue;
    // Commands may simply throw: the message becomes one line on stderr and the status 1.
    try {
      return c.run(args, options);
    } catch (const std::exception& e) {
      std::cerr << "zubctl " << name << ": " << TerminalLine(e.what()) << "\n";
      return 1;
    }
  }
  std::cerr << "zubctl: unknown command \"" << name << "\" (zubctl --help lists them)\n";
  return 2;
}
