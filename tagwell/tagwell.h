/* tagwell: the editor of a disc's cached CDDB entry.
 *
 * EditCDDBEntry shows the modal "Edit CDDB Entry" dialog for the disc whose identifier text is
 * `discId` (as in its cache file's name) and which has `trackCount` tracks, and returns true
 * exactly when the user saved the entry with OK. It runs on the calling program's Qt event loop
 * and main thread; a program without a Qt application gets one for the length of the call. */
#ifndef TAGWELL_TAGWELL_H
#define TAGWELL_TAGWELL_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((visibility("default"))) bool EditCDDBEntry(const char* discId, int32_t trackCount);

#ifdef __cplusplus
}
#endif

#endif
