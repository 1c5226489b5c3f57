// Which input backend answers the platform's pad, joystick and window input calls: a script named
// by the switch "-input_script <file>" or, without it and without a display, the setting
// "Input.scriptFile"; otherwise SDL. With the setting "Input.scriptedPads" (a run whose players
// the program drives) and no script, an empty script answers the pads for the program's feeds
// and SDL the rest. Started with the window and stopped with it, on the main thread.
#pragma once
#include "base/core/QeErrno.h"

namespace w32 {
class ScriptInputBackend;
class SdlInputBackend;
} // namespace w32

namespace qevo {

class QeCommandLine;
class QeConfig;

class QeInputBackendChoice {
public:
    QeInputBackendChoice() = default;
    ~QeInputBackendChoice(); // stop
    QeInputBackendChoice(const QeInputBackendChoice&) = delete;
    QeInputBackendChoice& operator=(const QeInputBackendChoice&) = delete;

    // Installs the chosen backend. A script that cannot be read or is malformed is traced with its
    // line and error, and SDL serves instead: 2 (unreadable), 22 (malformed), 12; otherwise 0.
    // With `displayed` (a window the user sees) only the switch names a script. With
    // "Input.scriptStepClock" true the script's time is the count of window pumps at 1/60 s each
    // (a fixed-step run's frames), so a press held for some script time spans frames however
    // slowly they run.
    QEerrno start(const QeConfig* config, const QeCommandLine* commandLine, bool displayed = false);
    void stop(); // removes the backend from the ports and frees it
    bool isScripted() const { return script != nullptr; }
    // The script backend when one answers the pads, else null; it lives until stop.
    w32::ScriptInputBackend* getScript() const { return script; }

    // The script file the switch or the setting names, copied into buffer; false when none.
    static bool scriptFileName(const QeConfig* config, const QeCommandLine* commandLine, char* buffer,
                               uint32_t size);

private:
    static double stepClock(void* self);
    w32::ScriptInputBackend* script = nullptr; // owned
    uint64_t pumps = 0;                        // with the step clock
    w32::SdlInputBackend* sdl = nullptr;       // owned
};

} // namespace qevo
