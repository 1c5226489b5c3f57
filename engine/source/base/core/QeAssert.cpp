// Assertion report: trace lines, then a message box whose answer decides go on, abort or debug.
#include "base/core/QeAssert.h"

#include "base/core/text/QeStringUtil.h"
#include "base/core/QeTrace.h"
#include "platform/win32/Win32MessageBox.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>

namespace qevo {

// Turns a failed check into trace lines and a modal message box, and the button pressed into the
// number the assertion macros act on: zero continues, anything else leads to qeCrash. Texts are
// formatted into fixed stack buffers, and the trace is written before the box opens, so the report
// is out while the box waits. The stack capture is independent of this path and relies on
// backtrace.
int qeAssertReport(const char* condition, const char* file, int line, const char* function,
                   bool warning, const char* format, ...)
{
    char message[1024];
    va_list args;
    va_start(args, format);
    qeStringFormatV(message, sizeof(message), format ? format : "", args);
    va_end(args);
    // Null texts become empty ones because all three are passed to %s below.
    condition = condition ? condition : "";
    file = file ? file : "";
    function = function ? function : "";

    char box[1024];
    qeStringFormat(box, sizeof(box), "%s\n\nFile: %s\nLine: %d\nFunc: %s()\nCond: %s\n\nPress Retry to debug the application",
                   message, file, line, function, condition);

    if (warning)
        qeTrace("%s", "\x1b\x1e\x1b!\n--- Qevo Warning --------------------------------------------------\n");
    else
        qeTrace("%s", "\x1b\x1e\x1b#\n--- Qevo Assert ---------------------------------------------------\n");
    qeTrace("%s(%d)\nFunction  : %s()\nCondition : %s\nMessage   : %s", file, line, function, condition, message);
    qeTrace("%s", "\n-------------------------------------------------------------------\n\n");

    const uint32_t type = win32::MB_ABORTRETRYIGNORE | win32::MB_ICONERROR;
    if (warning) {
        int answer = win32::MessageBoxA(nullptr, box, "Qevo Assertion Failed", type);
        return answer == win32::IDABORT ? 1 : answer == win32::IDRETRY ? 2 : 0;
    }
    qeTrace("%s", "\x1b\x1e\x1b/\n\n------ Application terminated due to assert\n");
    int answer = win32::MessageBoxA(nullptr, box, "Qevo Assertion Failed (Application will be terminated)", type);
    // Ignore ends the program here, whereas the warning branch above goes on with it.
    if (answer == win32::IDABORT || answer == win32::IDIGNORE)
        return 1;
    return answer == win32::IDRETRY ? 2 : 0;
}

void qeCrash()
{
    // abort need not flush stdio streams, so pending error output is pushed out first.
    fflush(stderr);
    abort();
}

QEerrno qeCaptureStackBackTrace(void** frames, uint32_t maxFrames, uint32_t framesToSkip, uint32_t* count)
{
    // Cleared first, so that each early return below reports no frames.
    if (count != nullptr)
        *count = 0;
    if (frames == nullptr || maxFrames == 0)
        return QE_OK;
    const uint32_t kMaxCapture = 512;
    void* captured[kMaxCapture];
    const uint64_t skipped = uint64_t(framesToSkip) + 1; // this function's own frame
    // Skipped frames must be captured too. Skipping 2 with room for 10 gives skipped 3 and wanted
    // 13; if 8 are found, 5 are kept, starting at captured[3]. The sum is made in 64 bits, so a
    // huge skip count cannot wrap.
    const uint64_t wanted = skipped + maxFrames < kMaxCapture ? skipped + maxFrames : kMaxCapture;
    const int found = backtrace(captured, int(wanted));
    // Also protects the unsigned subtraction below from going under zero.
    if (found <= 0 || uint64_t(found) <= skipped)
        return QE_OK;
    const uint32_t kept = uint32_t(uint64_t(found) - skipped) < maxFrames ? uint32_t(uint64_t(found) - skipped) : maxFrames;
    std::memcpy(frames, captured + skipped, sizeof(void*) * kept);
    if (count != nullptr)
        *count = kept;
    return QE_OK;
}

} // namespace qevo
