// Opens a headless window for input tests; the console signal handlers the open installs are
// put back, so a test's Ctrl-C still ends the test program.
#pragma once
#include "renderer/device/window/QeWindow.h"

#include <csignal>
#include <cstring>

namespace qetest {

inline void openTestWindow(qevo::QeWindow& window)
{
    qevo::QeWindowDesc desc;
    memset(&desc, 0, sizeof(desc));
    window.open(desc);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

} // namespace qetest
