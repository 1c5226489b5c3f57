// Message boxes without a display: the box is written to stderr and answered at once, from
// setMessageBoxAnswer or else the environment variable QE_MESSAGEBOX_ANSWER ("abort", "retry",
// "ignore", "ok", "cancel", "yes", "no", "tryagain", "continue"). Never blocks.
#pragma once
#include <cstdint>

namespace win32 {

enum : uint32_t {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_CANCELTRYCONTINUE = 0x6,
    MB_TYPEMASK = 0xF,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};

enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
    IDTRYAGAIN = 10,
    IDCONTINUE = 11,
};

// Shows (prints) the box and returns the chosen button's ID. An answer that is not one of the
// box's buttons, or no answer at all, picks the box's first button.
int MessageBoxA(void* window, const char* text, const char* caption, uint32_t type);
// Fixes the answer (an ID) for the following boxes of any thread; 0 goes back to the environment.
void setMessageBoxAnswer(int answer);
// Whether boxes are answered by setMessageBoxAnswer or QE_MESSAGEBOX_ANSWER, so no user is asked.
bool isMessageBoxAnswerFixed();

} // namespace win32
