// Type records, pools and flags of the front end's manager.
#include "ui/UIManager.h"

#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUICameraDirector.h"
#include "architecture/high_level/ui/QeUIMarshals.h"
#include "architecture/high_level/ui/QeUIStringTable.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "audio/AudioAssetGroupManager.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "engine/systems/services/QeUIModule.h"
#include "gameplay/GameModule.h"
#include "gameplay/GameRenderModule.h"
#include "gameplay/cameras/CameraSystemModule.h"
#include "gameplay/players/PlayerSystems.h"
#include "game_event_structure/Player.h"
#include "osd/HudSystems.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeApplicationServices.h"
#include "ui/controls/CareerControls.h"
#include "ui/controls/DriverSelectMarshals.h"
#include "ui/controls/FrontEndSupport.h"
#include "ui/controls/HelpTextControls.h"
#include "ui/controls/LeaderboardMarshals.h"
#include "ui/controls/OptionsControls.h"
#include "ui/controls/PlayerListMarshals.h"
#include "ui/controls/PlayerMarshals.h"
#include "ui/controls/PopupTextMarshal.h"
#include "ui/controls/SignInControls.h"
#include "ui/controls/TeamSelectControls.h"

#include <cstdio>
#include <cstring>

namespace ui {

using game::GameSubsystemPool;

// Joins the game to the UI system: it registers control and marshal classes, binds game values by
// name, answers flow signals and runs the popups, the flow actions and the menus' scene camera.
// The systems it needs may start later or be replaced, so initialise() makes a first attempt at
// most of these links and update() repeats the ones still open. A flag or the remembered UI
// system's address tells whether a link is made. Values are bound by address out of `data`, which
// the popups also use, so shutdown() takes the links down in a fixed order.
const qevo::QeObjectTypeInfo Manager::typeInfo("Manager", "ui::Manager", &game::GameSubsystem::typeInfo);
const GameSubsystemPools Manager::pools = {nullptr, 0};

static ControlTable frontEndControls()
{
    uint32_t count = 0;
    const ControlRow* rows = frontEndControlRows(&count);
    return ControlTable(rows, count);
}

Manager::Manager() : controls(frontEndControls())
{
    // Keeps the manager updating while the game is paused, so popups and flow actions go on being
    // served.
    runWhilePaused = 1;
}

const qevo::QeObjectTypeInfo* Manager::getType() const
{
    return &typeInfo;
}

// The links below may find their system absent and then do nothing; update() tries them again.
// Only the console commands are registered here once, so without a console at this point they stay
// out.
qevo::QEerrno Manager::initialise()
{
    attachSceneCamera();
    attachFlowSignals();
    registerControls();
    makePopups();
    bindValues();
    makeFlowActions();
    if (const qevo::QeGfxDX11* device = findDevice())
        fillResolutions(device);
    if (qevo::QeDebugConsole::isInitialised()) {
        qevo::QeDebugConsole::registerCommand(kRegistryCommand, "", "List the front end's control classes and refused layout nodes",
                                              &Manager::onRegistryCommand, this);
        qevo::QeDebugConsole::registerCommand(kHoldingPenDebugCommand, "Holding Pen Debug ", "",
                                              &Manager::onHoldingPenDebugCommand, this);
    }
    active = 1;
    return GameSubsystem::initialise();
}

// The order matters. makePopups() comes before bindValues(), which binds the popup table only if
// it exists by then, and before startInterrupts(), which needs the popup manager. The input
// devices are read before the popups are dispatched, and flow actions are made before they are
// advanced.
qevo::QEerrno Manager::update(float timeStep)
{
    // The camera system may start after the manager: the camera joins on the first frame both run.
    if (!cameraAttached)
        attachSceneCamera();
    if (!flowSignalsAttached)
        attachFlowSignals();
    registerControls();
    makePopups();
    bindValues();
    startInterrupts();
    if (!controllerHandlers)
        registerControllerHandlers();
    readInputDevices();
    if (popups != nullptr)
        popups->dispatchInterrupts();
    makeFlowActions();
    flowActions.update(timeStep);
    // The graphics device may appear some frames after the start; the list is read once, on the
    // first frame that has it.
    if (!resolutionsFilled) {
        if (const qevo::QeGfxDX11* device = findDevice())
            fillResolutions(device);
    }
    return GameSubsystem::update(timeStep);
}

// Null as long as the game, its UI module or the module's system is absent, which callers take as
// "not yet". A non-null answer therefore also proves that the owner and its UI module exist.
static qevo::QeUISystem* uiSystem(game::GameModule* game)
{
    qevo::QeModule* module = game != nullptr ? game->getUIModule() : nullptr;
    return module != nullptr ? static_cast<qevo::QeUIModule*>(module)->getUISystem() : nullptr;
}

static qevo::QeUICameraDirector* cameraDirector(game::GameModule* game)
{
    qevo::QeUISystem* system = uiSystem(game);
    return system != nullptr ? system->getCameraDirector() : nullptr;
}

// Attaching and detaching walk this one table, so that a callback is removed with the same name
// and function it was added with.
const Manager::FlowSlot* Manager::flowSlots(uint32_t* count)
{
    static const FlowSlot kSlots[] = {
        {kLoadingMusicStart, &Manager::onLoadingMusicStartSignal},
        {kLoadingMusicStop, &Manager::onLoadingMusicStopSignal},
        {kSetExclusiveInputIndex, &Manager::onSetExclusiveInputIndexSignal},
        {kQuitGame, &Manager::onQuitGameSignal},
        {kResetInputModeSlot, &Manager::onResetInputModeSignal},
        {kSetExclusiveInputModeSlot, &Manager::onSetExclusiveInputModeSignal},
        {kSetLeadInputModeSlot, &Manager::onSetLeadInputModeSignal},
        {kStopVibrations, &Manager::onStopVibrationsSignal},
    };
    *count = sizeof kSlots / sizeof kSlots[0];
    return kSlots;
}

void Manager::attachFlowSignals()
{
    qevo::QeUISystem* system = uiSystem(owner);
    if (system == nullptr)
        return;
    uint32_t count = 0;
    const FlowSlot* slots = flowSlots(&count);
    for (uint32_t i = 0; i < count; ++i) {
        if (system->addFlowCallback(slots[i].name, slots[i].function, this) != qevo::QE_OK) {
            // All or none: a later frame tries the whole set again.
            while (i-- > 0)
                system->removeFlowCallback(slots[i].name, slots[i].function, this);
            return;
        }
    }
    flowSignalsAttached = true;
}

// Runs every frame but acts once per UI system: the address in `controlsSystem` tells a replaced
// system from the one already served. It waits until the system has its control factories.
void Manager::registerControls()
{
    game::GameModule* game = owner;
    qevo::QeModule* module = game != nullptr ? game->getUIModule() : nullptr;
    qevo::QeUISystem* system = uiSystem(game);
    if (system == nullptr || system->getControlFactories() == nullptr || system == controlsSystem)
        return;
    controls.registerAll(*static_cast<qevo::QeUIModule*>(module));
    registerMarshals(*static_cast<qevo::QeUIModule*>(module));
    // Set last, because releaseMarshals(), called on the way, compares it with the current system
    // to tell whether the old registry still exists.
    controlsSystem = system;
}

void Manager::registerMarshals(qevo::QeUIModule& module)
{
    // Must come before the pool is replaced on the next line, since the old factories go back to
    // the pool they were made from.
    releaseMarshals(); // a new UI system: the old one's registry went with it
    marshalPool = module.getPool();
    // One slot per class: releaseMarshals() finds the factories by walking this array, so a class
    // added here needs an index of its own and room in the array.
    SignInContextMarshal::registerClass(module, &marshals[0]);
    HelpTextMarshal::registerClass(module, &marshals[1]);
    OptionsTogglesMarshal::registerClass(module, &marshals[2]);
    ResolutionToggleMarshal::registerClass(module, &marshals[3]);
    ControlPicMarshal::registerClass(module, &marshals[4]);
    PlayerMarshal::registerClass(module, &marshals[5]);
    PlayerIndexMarshal::registerClass(module, &marshals[6]);
    PopupTextMarshal::registerClass(module, &marshals[7]);
    PlayerViewportIndexMarshal::registerClass(module, &marshals[8]);
    PlayerListRowMarshal::registerClass(module, &marshals[9]);
    EmptyPlayerListMarshal::registerClass(module, &marshals[10]);
    UIMarshalTeamSelectGrid::registerClass(module, &marshals[11]);
    MarshalItemInfo::registerClass(module, &marshals[12]);
    UIMarshalLeaderboardResults::registerClass(module, &marshals[13]);
    UIMarshalLeaderboardCCClassSelect::registerClass(module, &marshals[14]);
    UIMarshalLeaderboardFriendViewToggle::registerClass(module, &marshals[15]);
    TrophyTallyMarshal::registerClass(module, &marshals[16]);
    CareerTeamLabelMarshal::registerClass(module, &marshals[17]);
    ChampionshiMedalMarshal::registerClass(module, &marshals[18]);
    CareerTitleLabelMarshal::registerClass(module, &marshals[19]);
    registerScreenMarshals(module, screenMarshals);
}

// Serves two cases. At shutdown the system is still the one registered with, so a factory leaves
// the registry before it is deleted. After a change of system the registry pointer is null and the
// factories are just deleted.
void Manager::releaseMarshals()
{
    qevo::QeUISystem* system = uiSystem(owner);
    qevo::QeUIMarshalRegistry* registry = system == controlsSystem && system != nullptr ? system->getMarshals() : nullptr;
    auto release = [&](qevo::QeUIMarshalFactory*& factory) {
        if (factory == nullptr)
            return;
        if (registry != nullptr)
            registry->remove(factory);
        // Nulls the slot as well, so a second call finds nothing to release.
        qevo::qeDeleteFromPoolAndNull(marshalPool, factory);
    };
    for (qevo::QeUIMarshalFactory*& factory : marshals)
        release(factory);
    for (qevo::QeUIMarshalFactory*& factory : screenMarshals)
        release(factory);
}

void Manager::describeControls(ControlTableLine line, void* context) const
{
    qevo::QeUISystem* system = uiSystem(owner);
    controls.describe(system != nullptr ? system->getControlFactories() : nullptr, line, context);
}

static void printConsoleLine(void*, const char* line)
{
    // The line is passed as an argument, so a percent sign in it is printed and not read as a
    // format.
    qevo::QeDebugConsole::printf("%s\n", line);
}

// `self` is the manager given as context when the command was registered; shutdown() unregisters
// the commands by that same pointer.
qevo::QEerrno Manager::onRegistryCommand(const qevo::QeConsoleArgList&, void* self)
{
    static_cast<Manager*>(self)->describeControls(&printConsoleLine, nullptr);
    return qevo::QE_OK;
}

qevo::QEerrno Manager::onHoldingPenDebugCommand(const qevo::QeConsoleArgList&, void* self)
{
    static_cast<Manager*>(self)->toggleHoldingPenDebug();
    return qevo::QE_OK;
}

void Manager::toggleHoldingPenDebug()
{
    data.holdingPenDebug = !data.holdingPenDebug;
    qevo::QeDebugConsole::printf("Holding Pen Debug: %s", data.holdingPenDebug ? "ON" : "OFF");
}

// Null until the render module, its renderer and the device are all there.
const qevo::QeGfxDX11* Manager::findDevice() const
{
    const game::GameRenderModule* render = owner != nullptr ? owner->getGameRenderModule() : nullptr;
    const qevo::QeRendererModule* renderer = render != nullptr ? render->getRendererModule() : nullptr;
    return renderer != nullptr ? renderer->getDevice() : nullptr;
}

void Manager::fillResolutions(const qevo::QeGfxDX11* device)
{
    data.resolutions.fillFromDevice(device);
    data.defaultResolution = data.resolutions.defaultIndex();
    // A null device leaves the flag down, so update() asks again.
    resolutionsFilled = device != nullptr;
}

void Manager::onQuitGameSignal(void* self)
{
    static_cast<Manager*>(self)->quitGame();
}

void Manager::quitGame()
{
    // The race is ended before the exit is posted, while its owner is still at hand.
    if (owner != nullptr)
        owner->uninitialiseRace(); // only a race that is set up is ended
    qevo::qePostExitNow();
}

void Manager::onResetInputModeSignal(void* self)
{
    static_cast<Manager*>(self)->resetInputMode();
}

// Flow callbacks carry no argument of their own; the device mask is read from the UI system's flow
// call data, and counts as 0 without a system.
void Manager::onSetExclusiveInputModeSignal(void* self)
{
    Manager* manager = static_cast<Manager*>(self);
    qevo::QeUISystem* system = uiSystem(manager->owner);
    manager->setExclusiveInputMode(system != nullptr ? system->getFlowCallData() : 0u);
}

void Manager::onSetLeadInputModeSignal(void* self)
{
    static_cast<Manager*>(self)->setLeadInputMode();
}

void Manager::onStopVibrationsSignal(void*) {}

// Makes a local player the one whose input counts. Null and remote players are ignored and leave
// the present choice standing.
void Manager::setExclusivePlayer(game::Player* player)
{
    if (player == nullptr || player->getKind() == game::Player::eTypeRemote)
        return;
    exclusivePlayer = player;
    // A player without a device (negative index) becomes exclusive but keeps the device chosen
    // before.
    if (player->deviceIndex >= 0)
        exclusiveDevice = player->deviceIndex;
}

void Manager::resetInputMode()
{
    exclusivePlayer = nullptr;
    exclusiveDevice = -1;
}

// Picks the player to be exclusive from a mask of devices. The player on the mask's lowest device
// is looked for first; if nobody holds it, the player on the device that is already exclusive is
// taken. If neither is found, nothing changes.
void Manager::setExclusiveInputMode(uint32_t deviceMask)
{
    // The lowest set bit is the device index: mask 12 (binary 1100) gives 2. The zero test is
    // needed because __builtin_ctz(0) is undefined.
    const int32_t bit = deviceMask != 0 ? __builtin_ctz(deviceMask) : -1;
    if (bit < 0 && exclusiveDevice < 0)
        return;
    game::PlayerSystem* players = owner != nullptr ? owner->getPlayerSystem() : nullptr;
    if (players == nullptr)
        return;
    for (int32_t local = 0; local < int32_t(ManagerData::kLocalPlayers); ++local) {
        game::Player* player = players->findPlayerByLocalIndex(local);
        if (player != nullptr && player->deviceIndex == bit) {
            setExclusivePlayer(player);
            return;
        }
    }
    // The condition on `exclusiveDevice` skips this second search when no device has been chosen
    // yet.
    for (int32_t local = 0; exclusiveDevice >= 0 && local < int32_t(ManagerData::kLocalPlayers); ++local) {
        game::Player* player = players->findPlayerByLocalIndex(local);
        if (player != nullptr && player->deviceIndex == exclusiveDevice) {
            setExclusivePlayer(player);
            return;
        }
    }
}

// Changes the player alone: `exclusiveDevice` stays as it was, unlike in setExclusivePlayer().
// Without a lead player the earlier choice stands.
void Manager::setLeadInputMode()
{
    game::PlayerSystem* players = owner != nullptr ? owner->getPlayerSystem() : nullptr;
    if (game::Player* lead = players != nullptr ? players->getLeadPlayer() : nullptr)
        exclusivePlayer = lead;
}

void Manager::onSetExclusiveInputIndexSignal(void* self)
{
    Manager* manager = static_cast<Manager*>(self);
    qevo::QeUISystem* system = uiSystem(manager->owner);
    manager->setExclusiveInputIndex(system != nullptr ? system->getFlowCallData() : 0u);
}

// The counterpart of setLeadInputMode(): it changes the device and leaves `exclusivePlayer` alone.
// A mask that yields no index changes nothing.
void Manager::setExclusiveInputIndex(uint32_t deviceMask)
{
    uint32_t index = 0;
    if (exclusiveInputIndex(deviceMask, &index))
        exclusiveDevice = int32_t(index);
}

void Manager::detachFlowSignals()
{
    if (!flowSignalsAttached)
        return;
    // Without a UI system there is nothing to remove from, and lowering the flag is enough.
    if (qevo::QeUISystem* system = uiSystem(owner)) {
        uint32_t count = 0;
        const FlowSlot* slots = flowSlots(&count);
        for (uint32_t i = 0; i < count; ++i)
            system->removeFlowCallback(slots[i].name, slots[i].function, this);
    }
    flowSignalsAttached = false;
}

void Manager::onLoadingMusicStartSignal(void* self)
{
    static_cast<Manager*>(self)->onLoadingMusicStart();
}

void Manager::onLoadingMusicStopSignal(void* self)
{
    static_cast<Manager*>(self)->onLoadingMusicStop();
}

void Manager::onLoadingMusicStart()
{
    setLoadingMusic(true);
}

void Manager::onLoadingMusicStop()
{
    setLoadingMusic(false);
}

// Does nothing while the audio system or its music state is missing, so a signal that comes too
// early is dropped and not kept for later.
void Manager::setLoadingMusic(bool active)
{
    game::HudAudioSystem* audio = owner != nullptr ? owner->findSystem<game::HudAudioSystem>() : nullptr;
    game::AudioMusicState* music = audio != nullptr ? audio->getMusic() : nullptr;
    if (music == nullptr)
        return;
    music->loadingMusicActive = active;
    // Reset on stopping, so that the next start counts from 0; a repeated start leaves the running
    // time alone.
    if (!active)
        music->loadingMusicElapsed = 0.0f;
}

void Manager::attachSceneCamera()
{
    game::CameraSystemModule* cameras = owner != nullptr ? owner->getCameraSystem() : nullptr;
    // QE_EFAULT is the one answer that means "try again next frame"; other codes let the
    // attachment go on.
    if (cameras == nullptr || cameras->setCameraUpdated(&sceneCamera, true) == qevo::QE_EFAULT)
        return; // not initialised yet
    cameras->storeViewportCamera(&sceneCamera, 0);
    if (qevo::QeUICameraDirector* director = cameraDirector(owner))
        director->setController(&sceneCamera);
    cameraAttached = true;
}

// Puts the scene camera back into viewport 0 after another camera has been shown there. Before the
// camera is attached this does nothing.
void Manager::useSceneCamera()
{
    if (game::CameraSystemModule* cameras = cameraAttached && owner != nullptr ? owner->getCameraSystem() : nullptr)
        cameras->storeViewportCamera(&sceneCamera, 0);
}

namespace {

// The race set-up's selections as layouts bind them.
struct DefinitionSelection {
    const char* name;
    // A pointer to member, so the table can be constant and is applied to `data.eventDefinition`
    // when binding and unbinding.
    game::EventTextOption game::EventDefinitionOptions::*option;
};
const DefinitionSelection kDefinitionSelections[] = {
    {"damage_options_collection", &game::EventDefinitionOptions::damage},
    {"powerup_options_collection", &game::EventDefinitionOptions::powerups},
    {"grid_order_options_collection", &game::EventDefinitionOptions::grid},
    {"race_modifiers_options_collection", &game::EventDefinitionOptions::modifiers},
    {"laps_or_points_to_win_collection", &game::EventDefinitionOptions::numbers},
};

} // namespace

// Works the set-up's options out again for the present lead player; without one, refreshAll() is
// given null.
void Manager::onGameValuesChanged()
{
    const game::PlayerSystem* players = owner != nullptr ? owner->getPlayerSystem() : nullptr;
    data.eventDefinition.refreshAll(players != nullptr ? players->getLeadPlayer() : nullptr);
}

void Manager::bindValues()
{
    // Bound again when the UI system was made anew: its bound data starts empty.
    const qevo::QeUISystem* system = uiSystem(owner);
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // The registry is shared by the whole process and separate from the UI system, so both must be
    // up. The remembered system keeps this from binding again every frame.
    if (system == nullptr || !registry.isInitialised() || (valuesBound && system == valuesSystem))
        return;
    BoundValue values[kManagerBoundValues];
    managerBoundValues(data, values);
    for (const BoundValue& value : values) {
        // A refused value is traced and the rest still go out. As the set counts as bound
        // afterwards, the trace is not repeated each frame.
        if (registry.add(value.name, value.address, value.size) != qevo::QE_OK)
            qevo::qeTraceChannel("UI", "The front end's value \"%s\" is not bound\n", value.name);
    }
    if (data.popupTable != nullptr &&
        registry.add(kPopupTableName, data.popupTable, uint32_t(sizeof(qevo::QeUIStringTable))) != qevo::QE_OK)
        qevo::qeTraceChannel("UI", "The front end's value \"%s\" is not bound\n", kPopupTableName);
    for (const DefinitionSelection& bound : kDefinitionSelections) {
        if (registry.addBuffer(bound.name, &(data.eventDefinition.*bound.option).selection) != qevo::QE_OK)
            qevo::qeTraceChannel("UI", "The front end's value \"%s\" is not bound\n", bound.name);
    }
    valuesBound = true;
    valuesSystem = system;
}

void Manager::unbindValues()
{
    if (!valuesBound)
        return;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // Built anew just for the names, which keeps the list in managerBoundValues() the single
    // source for binding and unbinding.
    BoundValue values[kManagerBoundValues];
    managerBoundValues(data, values);
    for (const BoundValue& value : values)
        registry.remove(value.name);
    // Looks at the table pointer to decide, so shutdown() must call this before it deletes the
    // table.
    if (data.popupTable != nullptr)
        registry.remove(kPopupTableName);
    for (const DefinitionSelection& bound : kDefinitionSelections)
        registry.removeSelection(&(data.eventDefinition.*bound.option).selection);
    valuesBound = false;
    valuesSystem = nullptr;
}

void Manager::makeFlowActions()
{
    qevo::QeUISystem* system = uiSystem(owner);
    if (system == nullptr || system == flowActionsSystem)
        return;
    // Passing false tells the old actions not to remove their callbacks from a system that no
    // longer exists.
    flowActions.destroy(false); // a new UI system: the old one's callbacks went with it
    FlowActionLinks links;
    links.game = owner;
    links.ui = system;
    links.manager = this;
    // `owner` and its UI module need no test here, because uiSystem() found a system through them.
    qevo::QeIAllocPool* pool = static_cast<qevo::QeUIModule*>(owner->getUIModule())->getPool();
    if (pool == nullptr)
        return;
    flowActions.create(*pool, links);
    // Remembered only after the actions are made; a return for want of a pool is therefore tried
    // again next frame.
    flowActionsSystem = system;
}

void Manager::readInputDevices()
{
    qevo::QeModule* input = owner != nullptr ? owner->getInputModule() : nullptr;
    if (input == nullptr)
        return;
    InputModuleMenuSource source(*static_cast<qevo::QeInputSystemModule*>(input));
    inputDevices.update(source);
    // Filled only while empty, so a device source set earlier keeps its place.
    if (menuDevices == nullptr)
        menuDevices = &inputDevices;
}

// Tried each frame until the popup manager exists. The pool is kept in a member because shutdown()
// must give both popup objects back to the one they came from.
void Manager::makePopups()
{
    if (popups != nullptr)
        return;
    qevo::QeModule* module = owner != nullptr ? owner->getUIModule() : nullptr;
    popupPool = module != nullptr ? static_cast<qevo::QeUIModule*>(module)->getPool() : nullptr;
    if (popupPool != nullptr)
        popups = qevo::qeNewFromPool<PopupManager>(popupPool, *popupPool);
    if (popups != nullptr)
        popups->setPendingTexts(&data.popupPendingValues);
    // If the table was made but the popup manager was not, a later frame comes through here again;
    // the test keeps it from making a second table.
    if (popupPool != nullptr && data.popupTable == nullptr)
        makePopupTable();
}

// The popups' markup reads the values in place: the shown texts, the user and the prompt's size.
void Manager::makePopupTable()
{
    data.popupTable = qevo::qeNewFromPool<qevo::QeUIStringTable>(popupPool, *popupPool);
    if (data.popupTable == nullptr) {
        qevo::qeTraceChannel("UI", "Manager: no room for the \"%s\" table\n", kPopupTableName);
        return;
    }
    qevo::QEerrno err = qevo::QE_OK;
    // The keys run "value_0", "value_1" and so on. The table gets the address of each shown text,
    // so those strings must stay where they are as long as it exists. The first failure ends the
    // filling, but the table is kept with what it has.
    for (uint32_t i = 0; i < PopupTexts::kCount && err == qevo::QE_OK; ++i) {
        char key[16];
        snprintf(key, sizeof(key), "value_%u", unsigned(i));
        err = data.popupTable->addText(key, &data.popupShownValues.at(i), "%s");
    }
    if (err == qevo::QE_OK)
        err = data.popupTable->addText("username", &data.userName, "%s");
    if (err == qevo::QE_OK)
        err = data.popupTable->addText("size", &data.savePromptSize, "%s");
    if (err != qevo::QE_OK)
        qevo::qeTraceChannel("UI", "Manager: the \"%s\" table is incomplete (%d)\n", kPopupTableName, int(err));
}

// Only from the update, which dispatches it: a queue nobody dispatches would leave a save thread
// waiting for good on its prompt (without the queue the save thread answers itself).
void Manager::startInterrupts()
{
    if (popups == nullptr || popups->areInterruptsStarted() || interruptsTried)
        return;
    // Raised before the pools are looked up, so there is one attempt between start and shutdown,
    // even if a pool is missing.
    interruptsTried = true;
    qevo::QeApplicationServices* application = owner != nullptr ? owner->getApplication() : nullptr;
    qevo::QeIAllocPool* messages = application != nullptr ? application->getPool("UPDATE", "IXO_UPDATE_MESSAGE_QUEUE") : nullptr;
    qevo::QeIAllocPool* handlers = application != nullptr ? application->getPool("UPDATE", "IXO_UPDATE_MESSAGE_HANDLERMAP") : nullptr;
    if (messages == nullptr || handlers == nullptr)
        return;
    if (const qevo::QEerrno err = popups->startInterrupts(*messages, *handlers); err != qevo::QE_OK)
        qevo::qeTraceChannel("UI", "Manager: the \"interrupt_handler\" queue could not start (%d)\n", int(err));
}

// Takes the links down in an order that keeps pointers valid: users of a value go before the
// value, and names leave the registry before the objects behind them are deleted.
qevo::QEerrno Manager::shutdown()
{
    unregisterControllerHandlers();
    interruptsTried = false;
    // The popup manager holds the address of `data.popupPendingValues`, so it goes before those
    // texts are cleared.
    if (popups != nullptr)
        qevo::qeDeleteFromPoolAndNull(popupPool, popups);
    releaseMarshals();
    // True only if the actions belong to the system that is still running; then their callbacks
    // are removed from it too.
    flowActions.destroy(uiSystem(owner) == flowActionsSystem && flowActionsSystem != nullptr);
    flowActionsSystem = nullptr;
    data.popupPendingValues.clear();
    data.popupShownValues.clear();
    data.savePromptOwner = nullptr;
    data.savePromptSize.release();
    data.userName.release();
    resetInputMode();
    // Before the popup table is deleted below, as the registry still holds its address.
    unbindValues();
    if (data.popupTable != nullptr)
        qevo::qeDeleteFromPoolAndNull(popupPool, data.popupTable);
    detachFlowSignals();
    if (qevo::QeDebugConsole::isInitialised())
        qevo::QeDebugConsole::unregisterCommands(this);
    if (cameraAttached) {
        // The director may have been given another controller since; only our own camera is taken
        // out.
        if (qevo::QeUICameraDirector* director = cameraDirector(owner); director != nullptr && director->getController() == &sceneCamera)
            director->setController(nullptr);
        if (game::CameraSystemModule* cameras = owner != nullptr ? owner->getCameraSystem() : nullptr)
            cameras->removeCamera(&sceneCamera);
        cameraAttached = false;
    }
    return GameSubsystem::shutdown();
}

// Copies the text into the fixed buffer, cutting it to kNewsTickerBytes - 1 bytes so that the
// closing zero fits. Null clears the ticker.
void Manager::setNewsTicker(const char* text)
{
    if (text == nullptr)
        text = "";
    // strnlen stops at the limit, so a long text is not read past what will be copied.
    const size_t n = strnlen(text, kNewsTickerBytes - 1);
    memcpy(newsTicker, text, n);
    newsTicker[n] = '\0';
}

} // namespace ui
