/*
 * Runs MessageBoxA through a table of setter values, environment answers and button sets, and
 * checks both the returned button id and that title and body reach stderr. The setter's answer and
 * the environment variable are process-wide, so each case sets both before the call and the test
 * puts them back at the end.
 */
#include "platform/win32/Win32MessageBox.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

using namespace win32;

TEST(Win32MessageBox, AnswersFromSetterThenEnvironmentThenFirstButton)
{
    struct Case { const char* env; int setter; uint32_t type; int answer; };
    static const Case cases[] = {
        {"ignore", 0, MB_ABORTRETRYIGNORE | MB_ICONERROR, IDIGNORE},
        {"RETRY", 0, MB_ABORTRETRYIGNORE, IDRETRY},
        {"abort", 0, MB_ABORTRETRYIGNORE, IDABORT},
        {"ignore", IDRETRY, MB_ABORTRETRYIGNORE, IDRETRY},  // the setter wins
        {"ignore", 0, MB_OK, IDOK},                         // not offered: first button
        {"no", 0, MB_YESNO, IDNO},
        {"cancel", 0, MB_OKCANCEL, IDCANCEL},
        {"bogus", 0, MB_ABORTRETRYIGNORE, IDABORT},
        {nullptr, 0, MB_YESNOCANCEL, IDYES},
        {nullptr, IDCONTINUE, MB_CANCELTRYCONTINUE, IDCONTINUE},
    };
    const char* saved = getenv("QE_MESSAGEBOX_ANSWER");
    // setenv and unsetenv may invalidate the pointer getenv returned, so the text is copied here.
    // Afterwards saved serves only to tell "was set" from "was not set".
    std::string savedValue = saved ? saved : "";
    for (const Case& c : cases) {
        if (c.env)
            setenv("QE_MESSAGEBOX_ANSWER", c.env, 1);
        else
            unsetenv("QE_MESSAGEBOX_ANSWER");
        setMessageBoxAnswer(c.setter);
        testing::internal::CaptureStderr();
        EXPECT_EQ(MessageBoxA(nullptr, "body text", "Title", c.type), c.answer) << (c.env ? c.env : "none");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Title"), std::string::npos);
        EXPECT_NE(err.find("body text"), std::string::npos);
    }
    setMessageBoxAnswer(0);
    if (saved)
        setenv("QE_MESSAGEBOX_ANSWER", savedValue.c_str(), 1);
    else
        unsetenv("QE_MESSAGEBOX_ANSWER");
}
