// Linked into the test programs that paint large widgets: Qt is not instrumented, and its painting
// engine hands the rows of large fills to a pool of worker threads and waits for them on futexes
// ThreadSanitizer cannot see, so the hand-over shows up as races on image memory that Qt itself
// copies, allocates and frees.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Core.so.6\n";
}
