// The stand-in message box: prints, then answers from a setting instead of waiting for a user.
#include "platform/win32/Win32MessageBox.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace win32 {

// 0 stands for "nothing fixed", which works because no button ID is 0. Atomic, since one thread
// may set it while another shows a box.
static std::atomic<int> s_answer{0};

void setMessageBoxAnswer(int answer)
{
    s_answer.store(answer);
}

// Read again on each call, so a changed variable takes effect with the next box. Case is ignored;
// an unset variable and an unknown word both give 0.
static int answerFromEnvironment()
{
    static const struct { const char* word; int id; } words[] = {
        {"abort", IDABORT}, {"retry", IDRETRY}, {"ignore", IDIGNORE}, {"ok", IDOK},
        {"cancel", IDCANCEL}, {"yes", IDYES}, {"no", IDNO}, {"tryagain", IDTRYAGAIN},
        {"continue", IDCONTINUE},
    };
    const char* value = getenv("QE_MESSAGEBOX_ANSWER");
    if (value == nullptr)
        return 0;
    for (const auto& w : words) {
        if (strcasecmp(value, w.word) == 0)
            return w.id;
    }
    return 0;
}

bool isMessageBoxAnswerFixed()
{
    return s_answer.load() != 0 || answerFromEnvironment() != 0;
}

int MessageBoxA(void*, const char* text, const char* caption, uint32_t type)
{
    static const int buttons[7][3] = {
        {IDOK, 0, 0}, {IDOK, IDCANCEL, 0}, {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
        {IDYES, IDNO, 0}, {IDRETRY, IDCANCEL, 0}, {IDCANCEL, IDTRYAGAIN, IDCONTINUE},
    };
    uint32_t kind = type & MB_TYPEMASK;
    // Kinds 7 to 15 pass the mask but have no row, so they get the plain OK row.
    const int* offered = buttons[kind < 7 ? kind : 0];
    int wanted = s_answer.load();
    if (wanted == 0)
        wanted = answerFromEnvironment();
    int answer = offered[0];
    for (int i = 0; i < 3; ++i) {
        // The zero test keeps the padding of short rows from counting as a button. With MB_YESNO a
        // wanted IDCANCEL matches nothing, so the answer stays IDYES.
        if (offered[i] != 0 && offered[i] == wanted)
            answer = wanted;
    }
    fprintf(stderr, "[MessageBox] %s\n%s\n[MessageBox] answered %d\n", caption ? caption : "", text ? text : "", answer);
    fflush(stderr);
    return answer;
}

} // namespace win32
