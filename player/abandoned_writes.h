// The temporary files that writes of ours leave behind when they never finish (the program killed
// or crashed half-way): the settings files, the audio-CD handler's mimeapps.list, the .cddb cache
// files and the .dsp presets of the data folder. The program removes them as it starts.
//
// Only our own names, only in the folders we write, only regular files of this user, and only
// those left untouched for kAbandonedTempAge (platform/atomic_file.h): a write that another
// running instance has under way keeps its file.
//
// Threads: any; touches only the file system.
#pragma once

#include <chrono>
#include <cstddef>

#include "platform/atomic_file.h"

// Answers how many files went.
size_t RemoveAbandonedWrites(std::chrono::seconds age = kAbandonedTempAge);
