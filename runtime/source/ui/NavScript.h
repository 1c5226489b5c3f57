// The navigation script that drives the front end headless ("-ui_nav FILE"): one command a line,
// read whole before the run starts. It is user text: every line is checked (command, argument
// count, names, numbers and their ranges), and the first bad line stops the read with its number
// and what is wrong. Blank lines and lines starting with '#' are skipped.
//
//   wait_screen <scene> [timeout s]     wait_signal <signal> [timeout s]
//   press <action> [pad]                hold <action> <s> [pad]
//   wait <s>                            capture <name>          quit
//
// Actions are the menu actions by their script names (left, right, up, down, select,
// select_not_start, back, button3, button4, start, pause, page_left, page_right, scroll_up,
// scroll_down, left_cursor). A capture name becomes a file name in the output folder, so it is
// letters, digits, '_' and '-' only: no path reaches outside the folder.
#pragma once
#include "architecture/high_level/ui/player_input/QeUIInput.h"
#include "base/core/QeErrno.h"

#include <cstddef>
#include <cstdint>

namespace ui {

enum class NavCommand : uint8_t { waitScreen, press, hold, wait, waitSignal, capture, quit };

struct NavStep {
    static constexpr uint32_t kNameBytes = 64; // names of at most 63 characters
    NavCommand command;
    uint32_t line;        // 1-based, for the run's messages
    char name[kNameBytes]; // scene, signal or capture name; empty for the others
    qevo::QeUIMenuAction action; // press and hold
    uint32_t pad;         // 0-3
    float seconds;        // timeout, hold or wait time
};

struct NavScriptLimits {
    static constexpr uint32_t kMaxLineBytes = 255;
    static constexpr uint32_t kMaxPads = 4;
    static constexpr float kDefaultTimeout = 30.0f; // s
    static constexpr float kMaxSeconds = 3600.0f;   // any time or timeout
};

struct NavScriptError {
    uint32_t line = 0;      // the line refused
    char message[96] = {};  // what is wrong, without the line number
};

// Reads `length` bytes of script text into at most `maxSteps` steps. 0 with *count steps; 22 for
// a bad line and 28 for more steps than room, with *error filled and *count the steps read before.
qevo::QEerrno parseNavScript(const char* text, size_t length, NavStep* steps, uint32_t maxSteps, uint32_t* count,
                             NavScriptError* error);

// The script name of a menu action; null for `count` and past it.
const char* navActionName(qevo::QeUIMenuAction action);

} // namespace ui
