// TMMChannel: which channels of a stereo stream a stage or a display works on.
#pragma once

#include <cstdint>

enum TMMChannel : int32_t { chBoth = 0, chLeft = 1, chRight = 2 };
