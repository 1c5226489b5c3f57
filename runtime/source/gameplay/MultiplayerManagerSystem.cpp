/*
 * Keeps the local player mode and the screen layout derived from it in step. initialise finds the
 * viewport manager through the owner and registers the console commands with this object as their
 * context. Each command handler ends in setPlayerMode, the same entry that game code uses, which
 * stores both values and passes the layout on. shutdown removes the commands by the same context
 * pointer.
 */
#include "gameplay/MultiplayerManagerSystem.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "engine/systems/camera/QeViewportManagerModule.h"
#include "gameplay/GameModule.h"
#include "tasks/console/QeDebugConsole.h"

namespace game {

using namespace qevo;

const QeObjectTypeInfo MultiplayerManagerSystem::typeInfo("MultiplayerMngr", "MultiplayerManagerSystem", &GameSubsystem::typeInfo);
const GameSubsystemPools MultiplayerManagerSystem::pools = {nullptr, 0};

const QeObjectTypeInfo* MultiplayerManagerSystem::getType() const
{
    return &typeInfo;
}

namespace {

struct ModeCommand {
    const char* name;
    const char* help;
    QeConsoleCommandHandler handler;
};

// The handler signature has no room for a mode, so each mode gets its own instantiation. The
// context is the pointer initialise registered.
template <uint32_t Mode>
QEerrno onModeCommand(const QeConsoleArgList&, void* context)
{
    return static_cast<MultiplayerManagerSystem*>(context)->setPlayerMode(Mode);
}

const ModeCommand kCommands[] = {
    {"oneplayer", "Set the player mode to single player.", &onModeCommand<1>},
    {"twoplayer", "Set the player mode to two player.", &onModeCommand<2>},
    {"threeplayer", "Set the player mode to three player.", &onModeCommand<3>},
    {"fourplayer", "Set the player mode to four player.", &onModeCommand<4>},
};

} // namespace

QEerrno MultiplayerManagerSystem::initialise()
{
    // A manager set beforehand wins over the owner's.
    if (viewportManager == nullptr && owner != nullptr)
        viewportManager = static_cast<QeViewportManagerModule*>(owner->getViewportManager());
    // The commands are a debugging aid: a game without a console still counts its players.
    for (const ModeCommand& c : kCommands) {
        const QEerrno err = QeDebugConsole::registerCommand(c.name, c.help, "", c.handler, this);
        if (err != QE_OK)
            qeTrace("MultiplayerManagerSystem: console command %s not registered (%d)\n", c.name, int(err));
    }
    active = 1;
    return QE_OK;
}

QEerrno MultiplayerManagerSystem::shutdown()
{
    QeDebugConsole::unregisterCommands(this);
    return QE_OK;
}

QEerrno MultiplayerManagerSystem::setPlayerMode(uint32_t mode)
{
    switch (mode) {
    case eModeOnePlayer:
        layout = 0;
        break;
    case eModeTwoPlayers:
        layout = 1;
        break;
    case eModeNone:
    case eModeThreePlayers:
    case eModeFourPlayers:
        layout = 3;
        break;
    // Mode 7, for example, is stored as 0, so playerMode stays within 0 to 4.
    default:
        mode = eModeNone;
        layout = 3;
        break;
    }
    playerMode = mode;
    // A manager set later learns the layout only at the next setPlayerMode call.
    if (viewportManager != nullptr)
        viewportManager->setLayout(layout);
    return QE_OK;
}

} // namespace game
