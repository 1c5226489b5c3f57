// The scripted input backend: timed events read from a text script drive the pad, joystick and
// window ports without a display, so a run repeats exactly. One event a line,
// "<seconds since the first window pump, or of the clock the program gives> <verb> <args>":
//   pad_connect <slot 0-3> [wheel]     pad_disconnect <slot>
//   pad_button <slot> <SDL button name> <0|1>
//   pad_axis <slot> <SDL axis name> <SDL value: sticks -32768..32767, triggers 0..32767>
//   joy_connect <joystick 0-7> [wheel]   joy_disconnect <joystick>
//   joy_button <joystick> <0-127> <0|1>
//   joy_axis <joystick> <0-7> <-32768..32767>
//   joy_hat <joystick> <0-3> <hundredths of a degree 0-35999, or -1 centred>
//   key_down <SDL scancode name, '_' for a space>   key_up <name>
//   text <UTF-8 text without spaces>
//   mouse_move <x> <y>                 (client coordinates of a 1280 x 720 client area at 0, 0)
//   mouse_button <left|middle|right> <0|1>
//   mouse_wheel <notches, away from the user positive>
//   focus <0|1>
//   quit                               (closes the window as a user would)
//   wait <mark> [<at most seconds>]    (holds the script until the program reaches the mark)
// Blank lines and lines starting with '#' are skipped; times never go back. A wait that holds
// delays every later event by as long as it held, so a slow machine that takes longer to reach
// a mark (a loaded race) still sees the events after it at their intended distance from it.
#pragma once
#include "platform/input/DirectInputPort.h"
#include "platform/input/WindowInputPort.h"
#include "platform/input/XInputPort.h"

#include <cstddef>
#include <cstdint>

namespace w32 {

enum : uint32_t {
    kScriptErrorNotEnoughMemory = 8, // ERROR_NOT_ENOUGH_MEMORY
    kScriptErrorInvalidData = 13,    // ERROR_INVALID_DATA
    kScriptMaxLine = 255,            // characters, without the line end
    kScriptMaxEvents = 65536,
    kScriptJoysticks = 8,
    kScriptClientWidth = 1280,
    kScriptClientHeight = 720,
    kScriptErrorFileNotFound = 2, // ERROR_FILE_NOT_FOUND
    kScriptMaxFileBytes = 16u << 20,
    kScriptMaxMarkName = 31, // characters
    kScriptMaxMarks = 16,    // marks remembered before any wait asks for them
};

// Seconds since start-up; the backend's clock for pumpWindow.
typedef double (*ScriptClock)(void* data);
// A program's own driver for a pad: fills the pad's state each time the pad is read.
typedef void (*ScriptPadFeed)(void* data, uint32_t user, XInputGamepad* pad);

class ScriptInputBackend final : public XInputBackend, public WindowInputBackend, public JoystickBackend {
public:
    ScriptInputBackend();
    ~ScriptInputBackend() override;

    // Reads a whole script. 0; kScriptErrorInvalidData with *outLine the first bad line (from 1);
    // kScriptErrorNotEnoughMemory. A failed load keeps the events loaded before.
    uint32_t load(const char* text, size_t size, uint32_t* outLine);
    // load of a whole file: also kScriptErrorFileNotFound when it cannot be read, and
    // kScriptErrorInvalidData (line 0) past kScriptMaxFileBytes.
    uint32_t loadFile(const char* path, uint32_t* outLine);
    // Applies every event due by `seconds` since start-up; window events wait for pumpWindow.
    void advance(double seconds);
    // The clock pumpWindow advances by; null gives seconds since the first pumpWindow, so a slow
    // start-up never folds a script's early events into one frame.
    void setClock(ScriptClock clock, void* data);
    // The program has reached `mark` (a name of [A-Za-z0-9_.-]); a wait for it, now or later, goes
    // on. Any thread. Names beyond kScriptMaxMarks distinct ones are not remembered.
    void reachMark(const char* mark);
    // Waits that ran out of time before their mark was reached.
    uint32_t getMissedMarks() const;
    // The last speeds set for the slot ({0, 0} before any).
    XInputVibration lastRumble(uint32_t user) const;
    // Hands pad slot `user` to a feed (null gives it back to the script): while it is set, the
    // XInput calls read the slot as a connected gamepad holding what the feed gives at each
    // read, its packet number moving when that changes. The feed runs on the reading thread
    // without the backend's lock; set and remove it where no pad is being read. The script's
    // events for the slot still apply underneath.
    void setPadFeed(uint32_t user, ScriptPadFeed feed, void* data);
    // The feed slot `user` is handed to (null feed and data when none).
    void getPadFeed(uint32_t user, ScriptPadFeed* feed, void** data) const;

    uint32_t getState(uint32_t user, XInputState* state) override;
    uint32_t getCapabilities(uint32_t user, uint32_t flags, XInputCapabilities* capabilities) override;
    uint32_t setState(uint32_t user, const XInputVibration* vibration) override;

    // Advances to the clock, then delivers the key, text, mouse and focus events applied since
    // the last pump, in script order.
    void pumpWindow(WindowMessageSink& sink) override;
    bool getCursor(Point* screen, Point* clientOrigin, Point* clientSize) override;
    bool quitRequested() override;

    uint32_t listJoysticks(JoystickDevice* out, uint32_t max) override;
    bool readJoystick(const Guid& instance, DiJoyState2* state) override;
    bool hasForeground() override;

    ScriptInputBackend(const ScriptInputBackend&) = delete;
    ScriptInputBackend& operator=(const ScriptInputBackend&) = delete;

private:
    struct Impl;
    Impl* impl;
};

} // namespace w32
