// Sanitizer options of the programs that run Mesa (GL and window tests): linked into those programs
// only. Mesa and LLVM keep some allocations for the life of the process, and Mesa's rasteriser
// threads are not instrumented; the files list only theirs.
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" QE_SOURCE_DIR "/tests/support/lsan_mesa.supp:print_suppressions=0";
}

extern "C" const char* __tsan_default_options()
{
    return "suppressions=" QE_SOURCE_DIR "/tests/support/tsan_mesa.supp:print_suppressions=0";
}
