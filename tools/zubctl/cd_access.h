// The CD reader as zubctl's commands use it: the CDDA library loaded, the --disc image in the
// virtual drive, one drive chosen and opened in control mode.
#pragma once

#include <memory>

#include "player/cd_reader.h"
#include "tools/zubctl/command.h"

// The CDDA library, with the --disc image (if any) in its virtual drive. Throws an EMMError with
// a one-line message on failure.
CddaLibraryPtr LoadDiscLibrary(const ZubctlOptions& options);

// `device` is an index in the reader's device list; -1 chooses the virtual drive when --disc
// was given, else the first device. Throws an EMMError with a one-line message on failure.
std::unique_ptr<TMMCDReader> OpenDiscReader(const ZubctlOptions& options, long device = -1);

// Reads the table of contents; throws when no disc is ready.
void ReadDiscTOC(TMMCDReader& reader);
