// Entry of every test program: fixes the environment the engine reads, so tests never wait on a
// message box, a display or a sound card, then runs GoogleTest.
#include <cstdlib>
#include <gtest/gtest.h>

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
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
