// How a component delivers its events: posted to the main loop (cmWindow), on the platform's
// thread (cmCallback) or on a thread of the component's own (cmThread). The wave output and the
// high-resolution timer share the one type, so a window that owns both can name either.
#pragma once

enum TMMCBMode { cmWindow = 0, cmCallback = 1, cmThread = 2 };
