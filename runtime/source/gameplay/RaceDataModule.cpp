// The race-data debug module and its console commands.
#include "gameplay/RaceDataModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "gameplay/GameModule.h"
#include "gameplay/players/PlayerSystems.h"
#include "kart/module/KartModule.h"
#include "tasks/console/QeDebugConsole.h"

namespace game {

using namespace qevo;

const QeObjectTypeInfo RaceDataModule::typeInfo("RaceDataModule", "RaceDataModule", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_raceDataModulePools[] = {{"UPDATE", "RACE_DATA"}};
const GameSubsystemPools RaceDataModule::pools = {s_raceDataModulePools, 1};

namespace {

// Valid only for handlers registered by initialise, which passes the module itself as context.
RaceDataModule& moduleOf(void* context)
{
    return *static_cast<RaceDataModule*>(context);
}

QEerrno setFlag(uint8_t* flag, uint8_t value)
{
    *flag = value;
    return QE_OK;
}

// A player slot from the one argument: 88 for another count; a slot outside 0 to 11 changes
// nothing.
QEerrno setPlayer(const QeConsoleArgList& args, int32_t* slot)
{
    // The count is checked before args[0] is read.
    if (args.count != 1) {
        QeDebugConsole::printf("Epic Fail: Wrong number of arguments!");
        return QE_EDOOFUS;
    }
    const int32_t player = args.args[0].i;
    // Slot 11 is stored; 12 or -1 leaves the old slot and still returns QE_OK. As -1 cannot be
    // entered here, switching a text off needs its own command.
    if (player >= 0 && player < kRaceDataPlayerSlots)
        *slot = player;
    return QE_OK;
}

QEerrno onProgressEnable(const QeConsoleArgList&, void* c) { return setFlag(&moduleOf(c).showProgress, 1); }
QEerrno onProgressDisable(const QeConsoleArgList&, void* c) { return setFlag(&moduleOf(c).showProgress, 0); }
QEerrno onWidthsEnable(const QeConsoleArgList&, void* c) { return setFlag(&moduleOf(c).showWidths, 1); }
QEerrno onWidthsDisable(const QeConsoleArgList&, void* c) { return setFlag(&moduleOf(c).showWidths, 0); }
QEerrno onVolumeEnable(const QeConsoleArgList& args, void* c) { return setPlayer(args, &moduleOf(c).volumeTextPlayer); }

QEerrno onVolumeDisable(const QeConsoleArgList&, void* c)
{
    moduleOf(c).volumeTextPlayer = -1;
    return QE_OK;
}

QEerrno onRenderingEnable(const QeConsoleArgList& args, void* c) { return setPlayer(args, &moduleOf(c).renderingTextPlayer); }

QEerrno onRenderingDisable(const QeConsoleArgList&, void* c)
{
    moduleOf(c).renderingTextPlayer = -1;
    return QE_OK;
}

QEerrno onToggleResults(const QeConsoleArgList&, void* c)
{
    RaceDataModule& module = moduleOf(c);
    module.showResults = module.showResults != 0 ? 0 : 1;
    return QE_OK;
}

struct Command {
    const char* name;
    const char* help;
    const char* arguments;
    QeConsoleCommandHandler handler;
};

// The handler of each entry receives the module as context. The two entries that go through
// setPlayer declare one %d argument, which it reads as an integer.
const Command s_commands[] = {
    {"dbprogresstextenable", "Enable progress text!", "", &onProgressEnable},
    {"dbprogresstextdisable", "Disable progress text!", "", &onProgressDisable},
    {"dbwidthstextenable", "Enable widths text!", "", &onWidthsEnable},
    {"dbwidthstextdisable", "Disable widths text!", "", &onWidthsDisable},
    {"dbvolumetextenable", "Enable volume text!", "%d<Player Id(0 - 11)>", &onVolumeEnable},
    {"dbvolumetextdisable", "Disable volume text!", "", &onVolumeDisable},
    {"dbrenderingtextenable", "Enable rendering text!", "%d<Player Id(0 - 11)>", &onRenderingEnable},
    {"dbrenderingtextdisable", "Disable rendering text!", "", &onRenderingDisable},
    {"dbtoggleraceresults", "Toggle results screen!", "", &onToggleResults},
};

} // namespace

RaceDataModule::RaceDataModule()
{
    active = 1;
}

RaceDataModule::~RaceDataModule()
{
    // The console may not be running when the module goes, for instance if initialise never got as
    // far as starting it. Otherwise the commands must go now, because they hold this object's
    // address.
    if (QeDebugConsole::isInitialised())
        QeDebugConsole::unregisterCommands(this);
}

const QeObjectTypeInfo* RaceDataModule::getType() const
{
    return &typeInfo;
}

QEerrno RaceDataModule::initialise()
{
    // The pool comes first so that a failure returns before the console is touched.
    const QEerrno err = takePools(pools, &pool);
    if (err != QE_OK)
        return err;
    // Starts the console if nothing else has, since the registrations below need it.
    if (!QeDebugConsole::isInitialised())
        QeDebugConsole::initialise();
    // The results are not looked at, so a command that fails to register does not fail initialise.
    for (const Command& command : s_commands)
        QeDebugConsole::registerCommand(command.name, command.help, command.arguments, command.handler, this);
    return QE_OK;
}

// Searches the owner's systems anew on each call and caches nothing, so systems added or removed
// between updates are picked up. Without an owner both pointers stay null.
RaceDataSources RaceDataModule::sources() const
{
    if (sourcesSet)
        return testSources;
    RaceDataSources found = {nullptr, nullptr, 0};
    for (uint32_t i = 0; owner != nullptr && i < owner->getSystemCount(); ++i) {
        GameSubsystem* system = owner->getSystemAt(i);
        if (system == nullptr)
            continue;
        // Compares type addresses exactly: a derived class with its own typeInfo would not match.
        // If two systems share a type, the later one wins.
        if (system->getType() == &PlayerSystem::typeInfo)
            found.players = static_cast<PlayerSystem*>(system);
        else if (system->getType() == &KartModule::typeInfo)
            found.karts = static_cast<KartModule*>(system);
    }
    return found;
}

// The first setting that is on decides, and the others keep their values. With showWidths 1 and
// volumeTextPlayer 4 the result is Widths with *player -1; once widths are disabled it becomes
// Volume with *player 4. *player is written on every path, and stays -1 for the views that have no
// player.
RaceDataView RaceDataModule::chosenView(int32_t* player) const
{
    *player = -1;
    if (showProgress != 0)
        return RaceDataView::Progress;
    if (showWidths != 0)
        return RaceDataView::Widths;
    if (volumeTextPlayer != -1) {
        *player = volumeTextPlayer;
        return RaceDataView::Volume;
    }
    if (renderingTextPlayer != -1) {
        *player = renderingTextPlayer;
        return RaceDataView::Rendering;
    }
    return RaceDataView::None;
}

QEerrno RaceDataModule::update(float)
{
    int32_t player = -1;
    const RaceDataView view = chosenView(&player);
    // The sources are looked up only when there is a view to draw.
    if (view != RaceDataView::None)
        drawRaceDataDebugView(view, player, sources());
    return QE_OK;
}

} // namespace game
