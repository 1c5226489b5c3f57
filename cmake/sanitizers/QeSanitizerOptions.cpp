// Sanitizer options of every program of a sanitized build (tests, tools, the game): read before
// main. Mesa and LLVM keep some allocations for the life of the process, and Mesa's rasteriser
// threads are not instrumented; the files list only theirs.
//
// The leak check now and then crashed in its own tracer (signal 11 scanning a range that starts
// near address 0x1000) while it walked the dynamic TLS blocks it records from __tls_get_addr:
// with this C library a slot can hold a value that is no block address. Without that interception
// the check scans threads' stacks, static TLS and the heap as before and skips those blocks; only
// Mesa's and LLVM's modules have dynamic TLS here. A program that leaves these options out can
// meet that crash, so they go into every program, not only the ones known to run Mesa.
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" QE_SOURCE_DIR "/cmake/sanitizers/lsan_mesa.supp:print_suppressions=0:intercept_tls_get_addr=0";
}

extern "C" const char* __tsan_default_options()
{
    return "suppressions=" QE_SOURCE_DIR "/cmake/sanitizers/tsan_mesa.supp:print_suppressions=0";
}
