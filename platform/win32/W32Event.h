// Auto-reset and manual-reset events.
#pragma once
#include "platform/win32/W32Handle.h"

namespace w32 {

// Null with the last error set on failure. An auto-reset event releases one waiter per set.
Handle createEvent(bool manualReset, bool initialState);
bool setEvent(Handle event);
bool resetEvent(Handle event);

} // namespace w32
