// The benchmarks draw text through fontconfig, which keeps its font caches for the life of the
// process, as the tests' programs do; the leak check of sanitizer builds passes over them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
