// The sound module's console commands. Missing arguments give 22 and change nothing.
#include "engine/systems/sound/QeSoundModule.h"

#include "architecture/high_level/sound/QeSoundLog.h"
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "base/core/values/QePropertyRegistry.h"
#include "engine/systems/debug/QePropertiesModule.h"
#include "tasks/console/QeDebugConsole.h"

#include <cstdio>
#include <cstring>

namespace qevo {

namespace {

// The speaker modes the system reports (0 to 5).
const char* const kSpeakerModeTexts[] = {
    nullptr, "Sound speaker mode is mono", "Sound speaker mode is stereo", "Sound speaker mode is headphones",
    "Sound speaker mode is 5.1", "Sound speaker mode is 7.1",
};

// The values are also the indices of kSpeakerModeTexts. Mono (1) and headphones (3) can be
// reported but have no name here, since the command that sets the mode does not offer them.
enum QeSpeakerMode : int32_t {
    QE_SPEAKER_MODE_UNKNOWN = 0,
    QE_SPEAKER_MODE_STEREO = 2,
    QE_SPEAKER_MODE_5_1 = 4,
    QE_SPEAKER_MODE_7_1 = 5,
};

// Pairs the word typed at the console with the value handed to the sound system.
struct NamedMode {
    const char* name;
    int32_t mode;
};

// The handlers reach the module through their context instead of `this`. The cast from void*
// adjusts nothing, so the commands must be registered with a pointer to the QeSoundModule itself.
QeSoundModule& moduleOf(void* context)
{
    return *static_cast<QeSoundModule*>(context);
}

} // namespace

QEerrno QeSoundModule::onVoiceReport(const QeConsoleArgList&, void*)
{
    qeSoundGetManagers().voiceScheduler->dumpVoices();
    return QE_OK;
}

QEerrno QeSoundModule::onToggleDebugRendering(const QeConsoleArgList&, void* context)
{
    QeSoundModule& module = moduleOf(context);
    module.debugRendering = !module.debugRendering;
    QeDebugConsole::printf(module.debugRendering ? "Sound debug rendering turned ON" : "Sound debug rendering turned OFF");
    return QE_OK;
}

QEerrno QeSoundModule::onSetDebugRenderingFlags(const QeConsoleArgList& args, void* context)
{
    if (args.count < 1)
        return qeSetErrno(QE_EINVAL);
    QeSoundModule& module = moduleOf(context);
    // The argument's bits are taken as they are, so a negative number works as a mask: -1 sets all
    // 32 flags and is printed as "0xffffffff -1".
    module.globalDebugFlags = uint32_t(args.args[0].i);
    qeSoundSetGlobalMode(module.globalDebugFlags);
    QeDebugConsole::printf("Sound global debug rendering flags set to 0x%08x %d", module.globalDebugFlags,
                           int32_t(module.globalDebugFlags));
    return QE_OK;
}

QEerrno QeSoundModule::onSetPropertyUpdating(const QeConsoleArgList& args, void*)
{
    if (args.count < 1)
        return qeSetErrno(QE_EINVAL);
    const bool on = (args.args[0].i & 1) != 0;
    qeSoundSetGlobalValue(on);
    QeDebugConsole::printf(args.args[0].i != 0 ? "Sound property updating for already playing sounds turned ON"
                                               : "Sound property updating for already playing sounds turned OFF");
    return QE_OK;
}

// Writes `size` bytes to the property at `path` through the "Properties" module's registry.
QEerrno QeSoundModule::setDebugProperty(const char* path, const void* bytes, uint32_t size)
{
    // Looked up on each call, so the command starts to work once the properties module is there.
    // Nothing has been acquired yet at this point, so the early return has nothing to release.
    QePropertyRegistry* registry = getPropertyRegistry();
    if (registry == nullptr) {
        QeDebugConsole::printf("Command ignored, properties module has not been loaded");
        return QE_EPERM;
    }
    QePropertyHandle handle;
    // Success is judged by the handle and not by a return code. An invalid handle is not released.
    registry->acquireByName(&handle, path, QE_PROPERTY_WRITER);
    if (!handle.isValid()) {
        QeDebugConsole::printf("Could not set property %s", path);
        return qeSetErrno(QE_EINVAL);
    }
    // The bytes are written raw, so the caller must pass the size the property has: one byte for
    // the listener's switch, four for the flags. A failure is printed here, which is why the
    // callers return the code without a message of their own.
    const QEerrno err = registry->setRaw(handle, bytes, size);
    if (err != QE_OK)
        QeDebugConsole::printf("Could not set property %s", path);
    // Released after a failed write too; the write's code is kept in err and returned afterwards.
    registry->release(&handle);
    return err;
}

QEerrno QeSoundModule::onSetListenerDebugRendering(const QeConsoleArgList& args, void* context)
{
    if (args.count < 2)
        return qeSetErrno(QE_EINVAL);
    // For the listener "main" the path is "sound_listener_main.debugRenderingEnabled". The fixed
    // parts take 37 characters and the terminator one, so names of up to 26 characters fit;
    // snprintf cuts a longer path.
    char path[64];
    snprintf(path, sizeof(path), "%s_%s.%s", "sound_listener", args.args[0].text, "debugRenderingEnabled");
    // Reduced to exactly 0 or 1 in a single byte, because setDebugProperty copies the bytes
    // without converting them. An argument of 256 would otherwise become 0 when cut to a byte.
    const uint8_t enabled = args.args[1].i != 0 ? 1 : 0;
    const QEerrno err = moduleOf(context).setDebugProperty(path, &enabled, sizeof(enabled));
    if (err != QE_OK)
        return err;
    QeDebugConsole::printf(enabled != 0 ? "Sound listener %s debug rendering turned ON"
                                        : "Sound listener %s debug rendering turned OFF",
                           args.args[0].text);
    return QE_OK;
}

QEerrno QeSoundModule::onSetObjectDebugRenderingFlags(const QeConsoleArgList& args, void* context)
{
    if (args.count < 2)
        return qeSetErrno(QE_EINVAL);
    // For the object "door" the path is "sound_object_door.debugRenderingFlags"; names of up to 30
    // characters fit.
    char path[64];
    snprintf(path, sizeof(path), "%s_%s.%s", "sound_object", args.args[0].text, "debugRenderingFlags");
    const uint32_t flags = uint32_t(args.args[1].i);
    const QEerrno err = moduleOf(context).setDebugProperty(path, &flags, sizeof(flags));
    if (err != QE_OK)
        return err;
    QeDebugConsole::printf("Sound object %s debug rendering flags set to 0x%08x %d", args.args[0].text, flags,
                           int32_t(flags));
    return QE_OK;
}

QEerrno QeSoundModule::onSetEmitterDebugRenderingFlags(const QeConsoleArgList& args, void* context)
{
    if (args.count < 2)
        return qeSetErrno(QE_EINVAL);
    // Unlike the two commands above, the name comes first and has no prefix: "door" gives
    // "door.SoundEmitter.debugRenderingFlags". Names of up to 30 characters fit here as well.
    char path[64];
    snprintf(path, sizeof(path), "%s.%s.%s", args.args[0].text, "SoundEmitter", "debugRenderingFlags");
    const uint32_t flags = uint32_t(args.args[1].i);
    const QEerrno err = moduleOf(context).setDebugProperty(path, &flags, sizeof(flags));
    if (err != QE_OK)
        return err;
    QeDebugConsole::printf("Sound emitter \"%s\" debug rendering flags set to 0x%08x %d", args.args[0].text, flags,
                           int32_t(flags));
    return QE_OK;
}

QEerrno QeSoundModule::onSetDiagnosticVerbosity(const QeConsoleArgList& args, void* context)
{
    static const char* const kLevels[] = {"detail", "warning", "error"};
    if (args.count < 1)
        return qeSetErrno(QE_EINVAL);
    // The position in kLevels is the level itself, from "detail" as 0 to "error" as 2, so the
    // order of the words matters. The comparison is exact, including case; another word changes
    // nothing, prints nothing and still gives 0.
    for (int32_t level = 0; level < 3; ++level) {
        if (strcmp(args.args[0].text, kLevels[level]) == 0) {
            // Kept in the module's settings as well as passed to the sound system, so that the two
            // agree.
            moduleOf(context).settings.verbosity = level;
            qeSoundSetVerbosity(level);
            QeDebugConsole::printf("Sound diagnostic verbosity changed to \"%s\"", args.args[0].text);
            break;
        }
    }
    return QE_OK;
}

// The word has to match a table entry exactly. A mode the system refuses and a word that is not
// known are both told on the console, while the command itself still returns 0; a missing argument
// is what gives 22.
QEerrno QeSoundModule::onSetSpeakerMode(const QeConsoleArgList& args, void*)
{
    static const NamedMode kModes[] = {
        {"stereo", QE_SPEAKER_MODE_STEREO}, {"5.1", QE_SPEAKER_MODE_5_1}, {"7.1", QE_SPEAKER_MODE_7_1}};
    if (args.count < 1)
        return qeSetErrno(QE_EINVAL);
    const char* text = args.args[0].text;
    for (const NamedMode& entry : kModes) {
        if (strcmp(text, entry.name) != 0)
            continue;
        if (qeSoundSetSpeakerMode(entry.mode))
            QeDebugConsole::printf("Sound speaker mode set to \"%s\"", text);
        else
            QeDebugConsole::printf("Failed to set sound speaker mode to \"%s\"", text);
        return QE_OK;
    }
    QeDebugConsole::printf("Failed to set sound speaker mode to \"%s\", mode not recognised", text);
    return QE_OK;
}

QEerrno QeSoundModule::onGetSpeakerMode(const QeConsoleArgList&, void*)
{
    const int32_t mode = qeSoundGetSpeakerMode();
    // Tested first because entry 0 of the text table is null and must not reach "%s". The next
    // test keeps the index within 1 to 5; a negative value or one above 5 ends in the last
    // message.
    if (mode == QE_SPEAKER_MODE_UNKNOWN)
        QeDebugConsole::printf("Sound speaker mode is \"unknown\"");
    else if (mode > 0 && mode <= QE_SPEAKER_MODE_7_1)
        QeDebugConsole::printf("%s", kSpeakerModeTexts[mode]);
    else
        QeDebugConsole::printf("Sound speaker mode is something bizzare!");
    return QE_OK;
}

} // namespace qevo
