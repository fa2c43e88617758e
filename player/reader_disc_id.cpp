/*
 * Each function refreshes the reader's table, converts it to the CDDB form and passes it to the
 * overload of the same name that takes such a table.
 */
#include "player/reader_disc_id.h"

#include "cddb/cddb_file.h"
#include "player/cd_reader.h"

uint32_t ComputeDiscId(TMMCDReader& reader) {
  reader.ReadTOC();
  return ComputeDiscId(CddbTocFromCDTOC(reader.TOC()));
}

std::string DiscQueryString(TMMCDReader& reader, int& trackCount) {
  reader.ReadTOC();
  return DiscQueryString(CddbTocFromCDTOC(reader.TOC()), trackCount);
}

std::string CddbFileIdText(TMMCDReader& reader) {
  reader.ReadTOC();
  return CddbFileIdText(CddbTocFromCDTOC(reader.TOC()));
}
