// Linked into the test programs that speak D-Bus through Qt: Qt and libdbus are not instrumented.
// Qt D-Bus reads and writes the bus on a thread of its own and hands messages to the main thread
// behind locks ThreadSanitizer cannot see, so the hand-over shows up as races on messages and
// objects that Qt itself allocates, passes along and frees.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6DBus.so.6\n"
         "called_from_lib:libdbus-1.so.3\n"
         "called_from_lib:libglib-2.0.so.0\n";
}
