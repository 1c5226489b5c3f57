// The SDL message box with Win32 button sets: the IDs come back as the buttons' own IDs.
#include "platform/window/SdlMessageBox.h"

#include "platform/win32/Win32MessageBox.h"

#include <SDL.h>

namespace w32 {

namespace {

constexpr int kMaxButtons = 3;

// One row per box kind; only the first count entries of ids and labels are filled, and each label
// belongs to the ID at the same index.
struct ButtonSet {
    int count;
    int ids[kMaxButtons];
    const char* labels[kMaxButtons];
};

// By the Win32 kind in the type's low bits (win32::MB_TYPEMASK).
const ButtonSet kButtonSets[] = {
    {1, {win32::IDOK}, {"OK"}},
    {2, {win32::IDOK, win32::IDCANCEL}, {"OK", "Cancel"}},
    {3, {win32::IDABORT, win32::IDRETRY, win32::IDIGNORE}, {"Abort", "Retry", "Ignore"}},
    {3, {win32::IDYES, win32::IDNO, win32::IDCANCEL}, {"Yes", "No", "Cancel"}},
    {2, {win32::IDYES, win32::IDNO}, {"Yes", "No"}},
    {2, {win32::IDRETRY, win32::IDCANCEL}, {"Retry", "Cancel"}},
    {3, {win32::IDCANCEL, win32::IDTRYAGAIN, win32::IDCONTINUE}, {"Cancel", "Try Again", "Continue"}},
};
constexpr uint32_t kButtonSetCount = sizeof(kButtonSets) / sizeof(kButtonSets[0]);

} // namespace

int showSdlMessageBox(const char* text, const char* caption, uint32_t type)
{
    // 0 is in no button set, so the caller can tell "no box was shown" from a real answer.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return 0;
    const uint32_t kind = type & win32::MB_TYPEMASK;
    // The mask leaves 0 to 15 but the table ends at 6, so a larger kind falls back to the OK box
    // instead of reading past the end.
    const ButtonSet& set = kButtonSets[kind < kButtonSetCount ? kind : 0];
    SDL_MessageBoxButtonData buttons[kMaxButtons] = {};
    for (int i = 0; i < set.count; ++i) {
        buttons[i].buttonid = set.ids[i];
        buttons[i].text = set.labels[i];
    }
    // Return presses the first button, the same one MessageBoxA picks when it has no usable
    // answer.
    buttons[0].flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    SDL_MessageBoxData data = {};
    data.flags = SDL_MESSAGEBOX_ERROR;
    data.window = nullptr;
    data.title = caption != nullptr ? caption : "";
    data.message = text != nullptr ? text : "";
    data.numbuttons = set.count;
    data.buttons = buttons;
    int pressed = 0;
    // A negative ID names no button, so it is reported like a failure to show the box.
    if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0)
        return 0;
    return pressed;
}

} // namespace w32
