// A blocking desktop message box through SDL, for when a user is there to answer it. Any thread.
#pragma once
#include <cstdint>

namespace w32 {

// Shows the box (the buttons of `type`'s Win32 kind, an error icon) on top of everything and waits
// for a button: its Win32 ID, or 0 when SDL's video is not running or the box cannot be shown.
int showSdlMessageBox(const char* text, const char* caption, uint32_t type);

} // namespace w32
