// TMMCBMode: where a component delivers what its device or timer reports. Shared by the wave
// output (done buffers) and the high-resolution timer (ticks).
#pragma once

enum TMMCBMode {
  cmWindow = 0,    // posted to the main thread
  cmCallback = 1,  // at once on the reporting thread (refused on this system)
  cmThread = 2,    // on the component's own thread
};
