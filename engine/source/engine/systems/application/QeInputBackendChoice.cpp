/*
 * Chooses between a scripted input backend and SDL, and installs the choice in three global ports:
 * pads, joysticks and window input. A script that loads takes all three and SDL is never created;
 * otherwise SDL takes them, except that an empty script may hold the pads. The ports are given
 * plain pointers to objects owned here, so stop must clear them before it frees anything. Both
 * start and the destructor go through stop.
 */
#include "engine/systems/application/QeInputBackendChoice.h"

#include "base/core/QeConfig.h"
#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "engine/systems/application/QeCommandLine.h"
#include "platform/input/ScriptInput.h"
#include "platform/input/SdlInput.h"

#include <cstring>
#include <new>

namespace qevo {

QeInputBackendChoice::~QeInputBackendChoice()
{
    stop();
}

bool QeInputBackendChoice::scriptFileName(const QeConfig* config, const QeCommandLine* commandLine, char* buffer,
                                          uint32_t size)
{
    // The bound leaves room for the file name, so a switch given as the last argument is passed
    // over and the setting may still decide. The first switch with a follower settles the answer,
    // even if its name is empty.
    if (commandLine != nullptr)
        for (uint32_t i = 0; i + 1 < commandLine->getArgumentCount(); ++i)
            if (strcmp(commandLine->getArgument(i), "-input_script") == 0)
                return qeStringCopy(buffer, commandLine->getArgument(i + 1), size) && buffer[0] != '\0';
    if (config != nullptr && config->has("Input.scriptFile"))
        return config->getString("Input.scriptFile", buffer, size, "") == QE_OK && buffer[0] != '\0';
    return false;
}

QEerrno QeInputBackendChoice::start(const QeConfig* config, const QeCommandLine* commandLine, bool displayed)
{
    // Starting again first removes and frees the backends of the previous start.
    stop();
    QEerrno err = QE_OK;
    char path[512];
    // A player at a display plays; the setting's script is for runs nobody watches.
    if (scriptFileName(displayed ? nullptr : config, commandLine, path, sizeof(path))) {
        script = new (std::nothrow) w32::ScriptInputBackend();
        uint32_t line = 0;
        const uint32_t loaded = script != nullptr ? script->loadFile(path, &line) : w32::kScriptErrorNotEnoughMemory;
        if (loaded == 0) {
            qeTrace("Input: scripted from %s\n", path);
            bool stepClocked = false;
            if (config != nullptr)
                config->getBool("Input.scriptStepClock", &stepClocked, false);
            pumps = 0;
            if (stepClocked)
                script->setClock(&QeInputBackendChoice::stepClock, this);
            w32::setXInputBackend(script);
            w32::setJoystickBackend(script);
            w32::setWindowInputBackend(script);
            return QE_OK;
        }
        // This code is kept and returned at the end, so a caller can get an error although SDL was
        // installed and is serving.
        err = loaded == w32::kScriptErrorFileNotFound   ? QE_ENOENT
              : loaded == w32::kScriptErrorInvalidData ? QE_EINVAL
                                                        : QE_ENOMEM;
        qeTrace("Input: script %s refused at line %u (error %u); SDL input instead\n", path, line, loaded);
        qeSetErrno(err);
        delete script;
        // Null again, so that the pads go to SDL below unless the scripted pads setting creates a
        // new script.
        script = nullptr;
    }
    bool scriptedPads = false;
    if (config != nullptr)
        config->getBool("Input.scriptedPads", &scriptedPads, false);
    if (scriptedPads) {
        script = new (std::nothrow) w32::ScriptInputBackend();
        if (script == nullptr)
            return qeSetErrno(QE_ENOMEM);
        qeTrace("Input: the pads are the program's own\n");
    }
    sdl = new (std::nothrow) w32::SdlInputBackend();
    if (sdl == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // A failed start is only traced; the backend is installed all the same.
    if (!sdl->start())
        qeTrace("Input: SDL's controller subsystem did not start; no pads or joysticks\n");
    w32::setXInputBackend(script != nullptr ? static_cast<w32::XInputBackend*>(script) : sdl);
    w32::setJoystickBackend(sdl);
    w32::setWindowInputBackend(sdl);
    return err;
}

double QeInputBackendChoice::stepClock(void* self)
{
    constexpr double kStepSeconds = 1.0 / 60.0;
    QeInputBackendChoice* choice = static_cast<QeInputBackendChoice*>(self);
    // The count is read before it is raised: the first call gives 0, the second 1/60 s and the
    // 61st 1 s.
    return double(choice->pumps++) * kStepSeconds;
}

void QeInputBackendChoice::stop()
{
    // With nothing owned the ports are left as they are.
    if (script == nullptr && sdl == nullptr)
        return;
    w32::setXInputBackend(nullptr);
    w32::setJoystickBackend(nullptr);
    w32::setWindowInputBackend(nullptr);
    delete script;
    delete sdl;
    script = nullptr;
    sdl = nullptr;
}

} // namespace qevo
