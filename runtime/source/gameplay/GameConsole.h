// What the game's console commands share.
#pragma once
#include <cstdint>

namespace qevo {
struct QeConsoleArgList;
}

namespace game {

// True when the line gave `expected` arguments; otherwise prints "Epic Fail: Wrong number of
// arguments!" on the console (the command then answers 88).
bool gameConsoleArgumentsOk(const qevo::QeConsoleArgList& args, uint32_t expected);

} // namespace game
