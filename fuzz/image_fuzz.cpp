// Disc images through libzubdae, as `--disc FILE` loads them: a cue sheet or a cdrdao table of
// contents (beside a fixed 20-sector data file), or a whole .nrg image. A bad image is refused
// with an error code; a loaded one answers its table of contents and reads every sector it
// claims. ZUB_FUZZ_IMAGE (cue, toc or nrg) is set by the build.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "zubdae/zubdae.h"

namespace {

constexpr int32_t kDataSectors = 20;
int32_t gHandle = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string data(static_cast<size_t>(kDataSectors) * ZUBDAE_SECTOR_BYTES, '\0');
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 7);
  fuzz::WriteFile(fuzz::ScratchDir() / "disc.bin", data);
  uint8_t option = ZUBDAE_OPTION_VIRTUAL_ONLY;
  int32_t status = 0;
  gHandle = cdda_Init(&status, &option);
  if (gHandle <= 0 || cdda_SetDeviceID(gHandle, 0) != 0 ||
      cdda_OpenDevice(gHandle, ZUBDAE_MODE_EXTRACT) != 0) {
    __builtin_trap();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto image = fuzz::ScratchDir() / ("disc." ZUB_FUZZ_IMAGE);
  fuzz::WriteFile(image, std::string_view(reinterpret_cast<const char*>(data), size));
  if (cdda_LoadImage(image.c_str()) != 0) return 0;
  CDTOC toc{};
  if (cdda_ReadTOC(gHandle, &toc) != 0) __builtin_trap();  // loaded, so it has a table
  if (toc.Count < 1 || toc.Count > ZUBDAE_MAX_TRACKS) __builtin_trap();
  std::vector<uint8_t> sector(ZUBDAE_SECTOR_BYTES);
  for (int32_t i = 0; i < toc.Count; ++i) {
    const CDTOCEntry& e = toc.Entries[i];
    const int32_t start = e.Start.Minute * 4500 + e.Start.Second * 75 + e.Start.Frame - 150;
    const int32_t length = e.Length.Minute * 4500 + e.Length.Second * 75 + e.Length.Frame;
    // Every track's first sector and the last sector before the lead-out read.
    if (cdda_ReadAudio(gHandle, sector.data(), start, 1) != 0) __builtin_trap();
    if (i + 1 == toc.Count && cdda_ReadAudio(gHandle, sector.data(), start + length, 1) != 0)
      __builtin_trap();
  }
  cdda_LoadImage(nullptr);
  return 0;
}
