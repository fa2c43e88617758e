/* tagwell: the editor of a disc's cached CDDB entry.
 *
 * EditCDDBEntry shows the modal "Edit CDDB Entry" dialog for the disc whose identifier text is
 * `discId` (as in its cache file's name) and which has `trackCount` tracks, and returns true
 * exactly when the user saved the entry with OK. It runs on the calling program's Qt event loop
 * and main thread; a program without a Qt application gets one for the length of the call.
 *
 * EditCDDBEntryFrom does the same, but a disc without a cache file starts from the given entry
 * (its CD-Text, say) instead of "Unknown Artist" and "Track 1" .. "Track N": `title` and the
 * `nameCount` names of `trackNames` (UTF-8), missing names taken as "Track K". A null `title`
 * means no entry. */
#ifndef TAGWELL_TAGWELL_H
#define TAGWELL_TAGWELL_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((visibility("default"))) bool EditCDDBEntry(const char* discId, int32_t trackCount);
__attribute__((visibility("default"))) bool EditCDDBEntryFrom(const char* discId,
                                                              int32_t trackCount, const char* title,
                                                              const char* const* trackNames,
                                                              int32_t nameCount);

#ifdef __cplusplus
}
#endif

#endif
