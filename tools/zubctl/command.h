// zubctl's subcommands. Each lives in its own cmd_<name>.cpp and registers itself:
//
//   static const ZubctlCommand kToc{"toc", "print the table of contents", RunToc};
//
// A command gets the arguments after its name (global options such as --disc already taken out
// and applied) and returns the process's exit status. Errors print one line to stderr.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ZubctlOptions {
  std::string disc;  // --disc FILE: an image for the virtual drive
};

using ZubctlRun = std::function<int(const std::vector<std::string>& args, const ZubctlOptions&)>;

struct ZubctlCommand {
  ZubctlCommand(std::string name, std::string summary, ZubctlRun run);
};

struct ZubctlCommandInfo {
  std::string name;
  std::string summary;
  ZubctlRun run;
};

const std::vector<ZubctlCommandInfo>& ZubctlCommands();

// Small helpers for the commands' own options.
// The value after `flag` (e.g. "--track"), removed from args with its flag; empty when absent.
std::string TakeOption(std::vector<std::string>& args, const std::string& flag);
bool TakeFlag(std::vector<std::string>& args, const std::string& flag);
// Parses a decimal integer; false (with a message on stderr) when it is not one.
bool ParseIntArg(const std::string& flag, const std::string& text, long& value);
// The number after `flag`, removed from args with its flag; `value` stays as it is when the flag
// is absent. False (with a message on stderr) when what follows the flag is not a number.
bool TakeIntOption(std::vector<std::string>& args, const std::string& flag, long& value);
// True when nothing is left in `args` once the options are taken; otherwise false, with a message
// on stderr that zubctl `command` did not expect the first argument left.
bool NoArgumentsLeft(const std::string& command, const std::vector<std::string>& args);

// A text from outside (a plug-in, a server, a file name, an error message) made safe for one
// line of a terminal: line feeds become blanks, carriage returns go, and every other control
// character (C0, DEL, and the C1 range of UTF-8) becomes a blank, so no escape sequence from a
// plug-in or a server reaches the terminal.
std::string TerminalLine(std::string_view text);
