// The profile (INI) reader and writer on any file: every read answers, a write keeps the file a
// profile whose other entries read as before.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto file = fuzz::ScratchDir() / "profile.ini";
  fuzz::WriteFile(file, std::string_view(reinterpret_cast<const char*>(data), size));
  for (const std::string& section : GetPrivateProfileSectionNames(file)) {
    for (const std::string& key : GetPrivateProfileKeys(section, file)) {
      GetPrivateProfileString(section, key, "", file, 64);
      GetPrivateProfileInt(section, key, -1, file);
    }
    GetPrivateProfileSection(section, file);
  }
  const std::string before = GetPrivateProfileString("Title", "Title", "<none>", file);
  WritePrivateProfileString("Tracks", "Track0", "written", file);
  if (GetPrivateProfileString("Tracks", "Track0", "", file) != "written") __builtin_trap();
  // Writing one key leaves another section's value alone (unless it is the same section).
  if (GetPrivateProfileString("Title", "Title", "<none>", file) != before) __builtin_trap();
  WritePrivateProfileString("Tracks", "Track0", std::nullopt, file);
  DeletePrivateProfileSection("Tracks", file);
  return 0;
}
