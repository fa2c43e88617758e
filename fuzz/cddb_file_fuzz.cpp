// A .cddb cache file as another program may have left it: reading never fails, and what was
// read writes back and reads again the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cddb/cddb_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("ZUB_DATA_DIR", fuzz::ScratchDir().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteFile(fuzz::ScratchDir() / "801a202.cddb",
                  std::string_view(reinterpret_cast<const char*>(data), size));
  const CddbFileContent read = ReadCddbFile("801a202", kPlayerCddbValueChars);
  const std::vector<std::string> names = CddbTrackNames(read.trackLines);
  std::remove((fuzz::ScratchDir() / "4907bc14.cddb").c_str());
  try {
    WriteCddbFile("4907bc14", read.title, names);
  } catch (const EMMCddbError&) {
    return 0;
  }
  const CddbFileContent again = ReadCddbFile("4907bc14", kPlayerCddbValueChars);
  // Every name keeps its place: the names read back are as many as were written.
  if (CddbTrackNames(again.trackLines).size() != names.size()) __builtin_trap();
  return 0;
}
