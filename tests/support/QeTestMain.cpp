// Entry of every test program: fixes the environment the engine reads, so tests never wait on a
// message box, a display or a sound card, then runs GoogleTest.
#include <cstdlib>
#include <gtest/gtest.h>

#include "support/QeTestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv)
{
    setenv("QE_MESSAGEBOX_ANSWER", "ignore", 0);
    setenv("QE_HEADLESS", "1", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    // OpenGL without a display or GPU: Mesa's software rasteriser on EGL's surfaceless platform,
    // with a fixed thread count.
    setenv("EGL_PLATFORM", "surfaceless", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("LP_NUM_THREADS", "2", 0);
    // The platform stand-in names its user after the login otherwise, which pictures show.
    setenv("QE_STEAM_NAME", "Tester", 0);
    testing::InitGoogleTest(&argc, argv);
    qetest::removeScratchAfterTests();
    const int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
    // Leaks are looked for here, while every thread is parked, and not at exit: the exit-time
    // check can race the GL driver's threads winding down and bring the tracer down with them.
    __lsan_do_leak_check();
#endif
    return result;
}
