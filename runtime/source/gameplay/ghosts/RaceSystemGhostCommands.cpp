// The ghost system's console commands for testers. Each acts only in a time trial and only for
// player 0, the one player with a ghost store; a wrong number of arguments is refused with 88.
#include "gameplay/ghosts/RaceSystemGhost.h"

#include "gameplay/ghosts/GhostStore.h"
#include "tasks/console/QeDebugConsole.h"

namespace game {

using namespace qevo;

namespace {

// Camera ids run from 0 to 3, the same range the help text of ghost_attachtodebugcamera gives.
constexpr int32_t kCameras = 4;

// The context is the this pointer that registerCommands hands to the console, so the cast is right
// only while every registration passes a RaceSystemGhost.
RaceSystemGhost& systemOf(void* context)
{
    return *static_cast<RaceSystemGhost*>(context);
}

// The store the command acts on, or null when it must do nothing; *result is what it returns.
GhostStore* commandStore(const QeConsoleArgList& args, void* context, uint32_t expected, QEerrno* result)
{
    RaceSystemGhost& system = systemOf(context);
    *result = QE_OK;
    // The mode is tested before the argument count, so outside a time trial even a badly typed
    // command returns QE_OK and prints nothing.
    if (system.getRaceMode() != RaceSystemGhost::kTimeTrialMode)
        return nullptr;
    if (args.count != expected) {
        QeDebugConsole::printf("Epic Fail: Wrong number of arguments!");
        *result = QE_EDOOFUS;
        return nullptr;
    }
    // Reading args[0] relies on the count check above and on every caller expecting at least one
    // argument. Ids 1 to 3 fit the help text but end here, with a null store and QE_OK.
    if (args.args[0].i != 0)
        return nullptr;
    return system.getGhostStore(0);
}

QEerrno onStartRecord(const QeConsoleArgList& args, void* context)
{
    QEerrno result;
    // commandStore writes result before anything else, so it is set on every path although it is
    // declared without a value.
    if (GhostStore* store = commandStore(args, context, 1, &result)) {
        // The clock belongs to the system and the recording to the store, so a fresh recording
        // needs both restarted.
        systemOf(context).restartRecordClock();
        store->restartRecording();
    }
    return result;
}

QEerrno onCopyBuffer(const QeConsoleArgList& args, void* context)
{
    QEerrno result;
    if (GhostStore* store = commandStore(args, context, 1, &result))
        store->copyRecordingToPlay();
    return result;
}

QEerrno onStartPlay(const QeConsoleArgList& args, void* context)
{
    QEerrno result;
    if (GhostStore* store = commandStore(args, context, 2, &result)) {
        // The expected count of 2 guarantees that args[1] exists. This does what ghost_setplaytime
        // does and then has the store rebuild its play index as well.
        systemOf(context).setPlayTime(args.args[1].f);
        store->rebuildPlayIndex();
    }
    return result;
}

QEerrno onSetPlayTime(const QeConsoleArgList& args, void* context)
{
    QEerrno result;
    if (commandStore(args, context, 2, &result) != nullptr)
        systemOf(context).setPlayTime(args.args[1].f);
    return result;
}

QEerrno onSetPlaySpeed(const QeConsoleArgList& args, void* context)
{
    QEerrno result;
    if (commandStore(args, context, 2, &result) != nullptr)
        systemOf(context).setPlaySpeed(args.args[1].f);
    return result;
}

QEerrno onPrintPlayBuffer(const QeConsoleArgList& args, void* context)
{
    QEerrno result;
    if (const GhostStore* store = commandStore(args, context, 1, &result))
        store->inspectPlayBuffer();
    return result;
}

// The debug cameras take their targets from the debug-camera system; the commands only check
// their arguments here.
QEerrno onAttachToDebugCamera(const QeConsoleArgList& args, void* context)
{
    QEerrno result;
    // The id is read only once commandStore has accepted two arguments. Ids 0 to 3 pass silently;
    // -1 or 4 prints the message, and result stays QE_OK.
    if (commandStore(args, context, 2, &result) != nullptr && (args.args[1].i < 0 || args.args[1].i >= kCameras))
        QeDebugConsole::printf("Invalid camera id!");
    return result;
}

QEerrno onDetachFromDebugCamera(const QeConsoleArgList& args, void* context)
{
    // commandStore is not used here because the single argument is a camera id, which its test for
    // player 0 would misread. The order is the same: mode first, then count.
    RaceSystemGhost& system = systemOf(context);
    if (system.getRaceMode() != RaceSystemGhost::kTimeTrialMode)
        return QE_OK;
    if (args.count != 1) {
        QeDebugConsole::printf("Epic Fail: Wrong number of arguments!");
        return QE_EDOOFUS;
    }
    return QE_OK;
}

} // namespace

void RaceSystemGhost::registerCommands()
{
    if (!QeDebugConsole::isInitialised())
        return;
    // Whatever this object registered earlier goes first, so a second call does not leave the
    // commands registered twice.
    QeDebugConsole::unregisterCommands(this);
    struct Command {
        const char* name;
        const char* help;
        const char* arguments;
        QeConsoleCommandHandler handler;
    };
    // The number of % fields in an argument string equals the count its handler demands: one for
    // ghost_startrecord, two for ghost_startplay. Change both together.
    static const Command commands[] = {
        {"ghost_startrecord", "Ghost - Start Record!", "%d<player id(0 - 3)>", &onStartRecord},
        {"ghost_copybuffer", "Ghost - Copy Buffer!", "%d<player id(0 - 3)>", &onCopyBuffer},
        {"ghost_startplay", "Ghost - Start Play!", "%d<player id(0 - 3)> %f<play back time>", &onStartPlay},
        {"ghost_setplaytime", "Ghost - Set Play Time!", "%d<player id(0 - 3)> %f<play back time>", &onSetPlayTime},
        {"ghost_setplayspeed", "Ghost - Set Play Speed!", "%d<player id(0 - 3)> %f<play back speed 0.0f - 1.0f>",
         &onSetPlaySpeed},
        {"ghost_printplaybuffer", "Ghost - Print Play Buffer!", "%d<player id(0 - 3)>", &onPrintPlayBuffer},
        {"ghost_attachtodebugcamera", "Ghost - Attach to Debug Camera!", "%d<player id(0 - 3)> %d<camera id(0 - 3)>",
         &onAttachToDebugCamera},
        {"ghost_detachfromdebugcamera", "Ghost - Detach from Debug Camera!", "%d<camera id(0 - 3)>",
         &onDetachFromDebugCamera},
    };
    // Passing this as the context is what lets systemOf find the system again, and it is also the
    // key by which unregisterCommands removes the entries.
    for (const Command& command : commands)
        QeDebugConsole::registerCommand(command.name, command.help, command.arguments, command.handler, this);
    commandsRegistered = true;
}

void RaceSystemGhost::unregisterCommands()
{
    // The console may already be down when the system goes, so it is asked first. The flag is
    // cleared either way, which makes a second call do nothing.
    if (commandsRegistered && QeDebugConsole::isInitialised())
        QeDebugConsole::unregisterCommands(this);
    commandsRegistered = false;
}

} // namespace game
