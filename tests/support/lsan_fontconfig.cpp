// Linked into the test programs that show widgets: the font library keeps a cache for the
// process's life, which LeakSanitizer would report as lost.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
