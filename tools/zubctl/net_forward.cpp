// zubctl's side of the network commands: each is listed here and run by zubctl-net, which takes
// over the process (same arguments, streams and exit status).
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/data_dir.h"
#include "tools/zubctl/command.h"
#include "tools/zubctl/net_commands.h"

namespace {

// Returns only on failure: a successful execv replaces this process, so the message and status 1
// below are reached only when the program could not be started.
int Forward(const char* name, const std::vector<std::string>& args, const ZubctlOptions& options) {
  const std::string program = (HelperDir() / kZubctlNetProgram).string();
  std::vector<std::string> line{program};
  // main has already taken --disc out of the arguments, so it is put back here, ahead of the
  // command name.
  if (!options.disc.empty()) line.insert(line.end(), {"--disc", options.disc});
  line.emplace_back(name);
  line.insert(line.end(), args.begin(), args.end());
  // Holds pointers into the strings of `line`, which must therefore not change from here on. execv
  // needs the closing null pointer.
  std::vector<char*> argv;
  for (std::string& a : line)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  // Output still buffered would be lost when the process image is replaced.
  std::cout.flush();
  execv(program.c_str(), argv.data());
  std::cerr << "zubctl " << name << ": cannot run " << TerminalLine(program) << ": "
            << std::strerror(errno) << "\n";
  return 1;
}

const ZubctlCommand kCddb{kNetCddb.name, kNetCddb.summary,
                          [](const std::vector<std::string>& args, const ZubctlOptions& o) {
                            return Forward(kNetCddb.name, args, o);
                          }};
const ZubctlCommand kMusicBrainz{kNetMusicBrainz.name, kNetMusicBrainz.summary,
                                 [](const std::vector<std::string>& args, const ZubctlOptions& o) {
                                   return Forward(kNetMusicBrainz.name, args, o);
                                 }};

}  // namespace
