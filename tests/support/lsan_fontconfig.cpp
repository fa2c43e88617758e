// Linked into the test programs that show widgets (and into zub in sanitized builds): the font
// library keeps a cache for the process's life, the D-Bus library a connection buffer that Qt
// leaves to it on a real display, and the Wayland client library the proxies Qt's Wayland platform
// does not destroy at exit; LeakSanitizer would report each as lost.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:libwayland-client.so\n";
}
