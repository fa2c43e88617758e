// Compiled into zub in ThreadSanitizer builds only. Qt is not instrumented: its painting engine
// hands rows of large fills to worker threads, and its event queue hands the main-loop binding's
// queued call from the posting thread to the main thread, both behind locks ThreadSanitizer cannot
// see, so the hand-overs show up as races on memory Qt itself passes along.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Core.so.6\n"
         "race:platform/qt/qt_mainloop.cpp\n";
}
