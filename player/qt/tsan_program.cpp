// Compiled into zub in ThreadSanitizer builds only. Qt and the desktop libraries below it (X,
// Wayland, GLib, D-Bus) are not instrumented: Qt's X connection reads events on a thread of its
// own and its painting engine hands rows of large fills to worker threads, and Qt D-Bus (MPRIS)
// talks to the bus on a thread of its own, all behind locks ThreadSanitizer cannot see, so the
// hand-overs show up as races on memory they pass along. Qt's Wayland platform and the Wayland
// client library below it hand their event-queue locks between each other in ways the checker
// cannot follow either, and tear them down at exit the same way; its reports there are about the
// libraries' own locks, never about memory of ours.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6XcbQpa.so.6\n"
         "called_from_lib:libxcb.so.1\n"
         "called_from_lib:libX11.so.6\n"
         "called_from_lib:libglib-2.0.so.0\n"
         "called_from_lib:libdbus-1.so.3\n"
         "called_from_lib:libQt6DBus.so.6\n"
         "mutex:libX\n"
         "race:libX\n"
         "mutex:libQt6WaylandClient.so.6\n"
         "mutex:libwayland-client.so.0\n"
         "race:libQt6WaylandClient.so.6\n"
         "race:libwayland-client.so.0\n";
}
