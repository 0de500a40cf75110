// The application's screens draw text through fontconfig, which keeps its font caches for the
// life of the process; leak checks of sanitizer builds pass over them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
