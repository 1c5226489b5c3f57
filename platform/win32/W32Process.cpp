// Working folder and console control events over POSIX.
#include "platform/win32/W32Process.h"
#include "platform/win32/W32Error.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace w32 {

// Changes the working folder and turns SIGINT and SIGTERM into events the program can poll. The
// handler only sets a flag, which takeCtrlEvent later clears and reports from ordinary code.
static const uint32_t kErrorPathNotFound = 3;

bool setCurrentDirectory(const char* path)
{
    if (path == nullptr || path[0] == '\0') {
        setLastError(kErrorInvalidParameter);
        return false;
    }
    char local[4096];
    size_t length = strlen(path);
    if (length >= sizeof(local)) {
        setLastError(kErrorPathNotFound);
        return false;
    }
    // The bound includes the terminator, which fits because longer paths were refused above.
    for (size_t i = 0; i <= length; ++i)
        local[i] = path[i] == '\\' ? '/' : path[i];
    if (chdir(local) != 0) {
        setLastError(errno == EACCES ? kErrorAccessDenied : kErrorPathNotFound);
        return false;
    }
    return true;
}

// One pending flag per kind: a signal handler may only touch lock-free atomics.
static std::atomic<uint32_t> s_pendingInterrupt{0};
static std::atomic<uint32_t> s_pendingTerminate{0};

static void onSignal(int number)
{
    if (number == SIGINT)
        s_pendingInterrupt.store(1);
    else
        s_pendingTerminate.store(1);
}

void watchCtrlEvents()
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action after the first delivery, and SA_RESTART lets
    // restartable system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool ctrlEventPending()
{
    return s_pendingInterrupt.load() != 0 || s_pendingTerminate.load() != 0;
}

bool takeCtrlEvent(uint32_t* ctrlType)
{
    // Exchange reads and clears in one step, so a request is reported once. With both flags set,
    // kCtrlCEvent comes first and kCtrlCloseEvent on the next call.
    if (s_pendingInterrupt.exchange(0) != 0) {
        *ctrlType = kCtrlCEvent;
        return true;
    }
    if (s_pendingTerminate.exchange(0) != 0) {
        *ctrlType = kCtrlCloseEvent;
        return true;
    }
    return false;
}

} // namespace w32
