// fontconfig keeps its font caches for the life of the process (the stand-in's tile pictures
// write text through it); the leak check of sanitizer builds passes over them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
