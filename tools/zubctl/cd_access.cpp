/*
 * Takes a command from its options to a drive that is ready to read. The CDDA library is loaded
 * first and given the disc image, if one was named; a reader is then built on it and opened on one
 * device. The table of contents is read last, since it needs the opened reader.
 */
#include "tools/zubctl/cd_access.h"

#include <string>

CddaLibraryPtr LoadDiscLibrary(const ZubctlOptions& options) {
  // zubctl reports every failure itself, on one line.
  SetCddaErrorBox(nullptr);
  CddaLibraryPtr library = LoadCddaLibrary();
  if (!library) throw EMMCDDAError(std::string("Unable to load ") + kCddaLibraryFile);
  if (!options.disc.empty()) {
    if (const int32_t rc = library->LoadImage(options.disc.c_str()); rc != 0) {
      char text[ZUBDAE_NAME_SIZE] = {};
      library->GetErrorText(rc, text, sizeof text);
      throw EMMCDDAError(options.disc + ": " + text);
    }
  }
  return library;
}

std::unique_ptr<TMMCDReader> OpenDiscReader(const ZubctlOptions& options, long device) {
  CddaLibraryPtr library = LoadDiscLibrary(options);
  auto reader = std::make_unique<TMMCDReader>(library);
  const long count = static_cast<long>(reader->Devices().size());
  // With --disc and three devices, -1 becomes 2, the last in the list; without --disc it becomes
  // 0, which an empty list rejects below.
  if (device < 0) device = options.disc.empty() ? 0 : count - 1;
  if (device >= count)
    throw EMMCDDAError("no device " + std::to_string(device) + " (zubctl devices lists them)");
  reader->SetDeviceID(static_cast<int32_t>(device));
  reader->OpenDevice();
  return reader;
}

void ReadDiscTOC(TMMCDReader& reader) {
  if (!reader.ReadTOC())
    throw EMMCDDAError("Cannot read TOC: no disc ready in " + reader.DeviceName());
}
