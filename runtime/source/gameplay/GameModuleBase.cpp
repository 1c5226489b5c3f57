// The shared part of the game modules: look-ups, systems, per-frame update, clock and pump.
#include "gameplay/GameModuleBase.h"

#include "engine/systems/debug/QeDebugOSDModule.h"
#include "engine/systems/debug/QePropertiesModule.h"
#include "engine/systems/event_system/QeEventModule.h"
#include "base/core/QeFrameProfile.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTime.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/threads/QeThread.h"
#include "engine/systems/camera/QeViewportManagerModule.h"
#include "engine/systems/morpheme/QeAnimMorphemeModule.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "engine/systems/sound/QeSoundModule.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetworkSystems.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "engine/systems/physics/QePhysicsSystemModule.h"
#include "renderer/core_renderer/QeCoreRendererModule.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"

namespace game {

using namespace qevo;

// Runs the life cycle the game's engine modules share: resolveDependencies finds the engine
// modules, initialise takes the pool and has the subclass's createSystems fill the list of
// systems, update steps them, and shutdown destroys them in reverse. The order matters, since the
// pool comes from the application found in the first step and the later steps walk the list.
// Lookups by type go through a lock-free table of remembered list indexes, which is emptied when
// the code here changes the list. A change of game values reported from another thread waits in an
// atomic flag until the next update.
const QeObjectTypeInfo GameModuleBase::typeInfo("GameModuleBase", "GameModuleBase", &QeModule::typeInfo);

namespace {

// The cut to 32 bits wraps after about 49.7 days; update subtracts two readings as unsigned
// numbers, so the wrap does not upset the pump interval.
uint32_t performanceMilliseconds()
{
    return uint32_t(qeTimeMilliseconds());
}

} // namespace

QEerrno qeGameModuleMissing(const char* name)
{
    qeTraceChannel("GAME", "The module \"%s\" is missing or of another type\n", name);
    return qeSetErrno(QE_EINVAL);
}

GameModuleBase::GameModuleBase() : clock(&performanceMilliseconds) {}

GameModuleBase::~GameModuleBase() = default;

const QeObjectTypeInfo* GameModuleBase::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno GameModuleBase::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    if (application == nullptr)
        return qeGameModuleMissing("Application");
    // Row i fills fields[i] below, so both lists must keep the same order. The static_assert
    // compares their lengths alone: two swapped entries would still compile and put a module
    // behind the wrong pointer, which the static_casts in the getters below rely on.
    static const struct {
        const char* name;
        const QeObjectTypeInfo* type;
        bool required;
    } lookups[] = {
        {"ScriptSystem", &QeScriptSystemModule::typeInfo, true},
        {"InputSystem", &QeInputSystemModule::typeInfo, true},
        {"GameObjectBuilder", &QeGameObjectBuilderModule::typeInfo, true},
        {"WorldObjects", &QeWorldObjectModule::typeInfo, true},
        {"ViewportManager", &QeViewportManagerModule::typeInfo, true},
        {"DebugOSD", &QeDebugOSDModule::typeInfo, false},
        {"Properties", &QePropertiesModule::typeInfo, false},
        {"CoreRenderer", &QeCoreRendererModule::typeInfo, true},
        {"RendererModule", &QeRendererModule::typeInfo, true},
        {"EventSystem", &QeEventModule::typeInfo, true},
        {"PhysicsSystem", &QePhysicsSystemModule::typeInfo, true},
        {"Morpheme", &QeAnimMorphemeModule::typeInfo, true},
        {"SoundModule", &QeSoundModule::typeInfo, true},
    };
    QeModule** fields[] = {&scriptSystem, &inputSystem, &gameObjectBuilder, &worldObjects, &viewportManager,
                           &debugOsd,     &properties,  &coreRenderer,      &rendererModule, &eventSystem,
                           &physicsSystem, &morpheme,   &soundModule};
    static_assert(sizeof(fields) / sizeof(fields[0]) == sizeof(lookups) / sizeof(lookups[0]));
    for (uint32_t i = 0; i < sizeof(fields) / sizeof(fields[0]); ++i) {
        *fields[i] = qeFindModuleOfType(&system, lookups[i].name, *lookups[i].type);
        if (*fields[i] == nullptr && lookups[i].required)
            return qeGameModuleMissing(lookups[i].name);
    }
    return QE_OK;
}

QEerrno GameModuleBase::acquireModulePool()
{
    // Before resolveDependencies the application is null, and the call then fails with the same
    // QE_EFAULT as a missing pool.
    pool = application != nullptr ? application->getPool("UPDATE", "UPDATE_TASK") : nullptr;
    return pool != nullptr ? QE_OK : qeSetErrno(QE_EFAULT);
}

QEerrno GameModuleBase::initialise()
{
    QEerrno err = acquireModulePool();
    if (err != QE_OK)
        return err;
    err = registerTypes();
    forgetFoundSystems();
    systems = qeNewFromPool<QeArray<GameSubsystem*>>(pool, *pool);
    if (systems == nullptr)
        return qeSetErrno(QE_ENOMEM);
    const QEerrno created = createSystems();
    if (created != QE_OK)
        err = created;
    // A system that fails to start stays in the list: the game runs without it rather than
    // not at all.
    for (GameSubsystem* system : *systems) {
        // The whole list is built before the first system starts, so a system can already look up
        // the others here, but those after it in the list have not been initialised yet.
        system->initialise();
        err = system->registerComponentTypes();
    }
    initialisingThread = qeGetCurrentThreadId();
    return err;
}

QEerrno GameModuleBase::addSystem(GameSubsystem* system)
{
    if (system == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // A lookup made before this system existed may have been remembered as kNoSuchSystem; without
    // the reset that answer would keep hiding the new system.
    forgetFoundSystems();
    system->setMemoryContexts(application != nullptr ? application->getMemoryContexts() : nullptr);
    if (systems->pushBack(system) != QE_OK) {
        // Ownership passes with the call: a system the list refuses is destroyed here, so the
        // caller must not touch its pointer after a failure.
        qeDeleteFromPool(pool, system);
        return qeSetErrno(QE_ENOMEM);
    }
    return QE_OK;
}

uint32_t GameModuleBase::getSystemCount() const
{
    return systems != nullptr ? systems->size() : 0;
}

QeComponentFactoryList* GameModuleBase::getComponentFactories() const
{
    // resolveDependencies checked the type.
    QeGameObjectDefinitions* definitions =
        gameObjectBuilder != nullptr ? static_cast<QeGameObjectBuilderModule*>(gameObjectBuilder)->getDefinitions() : nullptr;
    return definitions != nullptr ? &definitions->factories : nullptr;
}

QeEventNodeFactoryRegistry* GameModuleBase::getEventNodeRegistry() const
{
    return eventSystem != nullptr ? static_cast<QeEventModule*>(eventSystem)->getNodeRegistry() : nullptr;
}

GameSubsystem* GameModuleBase::getSystemAt(uint32_t index) const
{
    return index < getSystemCount() ? (*systems)[index] : nullptr;
}

GameSubsystem* GameModuleBase::scanForSystem(const qevo::QeObjectTypeInfo* type, uint32_t* index) const
{
    for (uint32_t i = 0; i < getSystemCount(); ++i) {
        GameSubsystem* system = (*systems)[i];
        // isA also accepts derived types, so asking for a base type gives the earliest created
        // system that derives from it.
        if (system != nullptr && system->getType()->isA(type)) {
            if (index != nullptr)
                *index = i;
            return system;
        }
    }
    return nullptr;
}

namespace {

// Mixes two shifted copies of the type's address into a start slot; the mask works as a remainder
// because the slot count is a power of two. With 256 slots, address 0x12340 gives 0x1234 ^ 0x12 =
// 0x1226, masked to 0x26, slot 38.
uint32_t foundSystemSlot(const qevo::QeObjectTypeInfo* type, uint32_t slots)
{
    const uintptr_t bits = reinterpret_cast<uintptr_t>(type);
    return uint32_t((bits >> 4) ^ (bits >> 12)) & (slots - 1);
}

} // namespace

// Claims the first empty slot from the type's start slot on. When the table is full nothing is
// stored, and lookups of that type simply scan the list each time.
void GameModuleBase::rememberSystem(const qevo::QeObjectTypeInfo* type, int32_t index) const
{
    const uint32_t first = foundSystemSlot(type, kFoundSystemSlots);
    for (uint32_t probe = 0; probe < kFoundSystemSlots; ++probe) {
        FoundSystem& slot = foundSystems[(first + probe) & (kFoundSystemSlots - 1)];
        // Must be null again for each probe: a failed exchange writes the slot's present holder
        // into it, which is also how the test below sees that another thread has already claimed a
        // slot for this type.
        const qevo::QeObjectTypeInfo* expected = nullptr;
        if (slot.type.compare_exchange_strong(expected, type, std::memory_order_acq_rel)) {
            slot.index.store(index, std::memory_order_release);
            return;
        }
        if (expected == type)
            return;
    }
}

void GameModuleBase::forgetFoundSystems()
{
    for (FoundSystem& slot : foundSystems) {
        // The index goes back to kNotStoredYet before the type is cleared, so whoever claims the
        // emptied slot does not expose an old index.
        slot.index.store(kNotStoredYet, std::memory_order_relaxed);
        slot.type.store(nullptr, std::memory_order_release);
    }
}

GameSubsystem* GameModuleBase::findSystem(const qevo::QeObjectTypeInfo* type, uint32_t* index) const
{
    if (type == nullptr || getSystemCount() == 0)
        return nullptr;
    const uint32_t first = foundSystemSlot(type, kFoundSystemSlots);
    for (uint32_t probe = 0; probe < kFoundSystemSlots; ++probe) {
        const FoundSystem& slot = foundSystems[(first + probe) & (kFoundSystemSlots - 1)];
        const qevo::QeObjectTypeInfo* held = slot.type.load(std::memory_order_acquire);
        // An empty slot ends the search: slots are emptied together rather than singly, so a
        // remembered type has no gap between its start slot and its own.
        if (held == nullptr)
            break;
        if (held != type)
            continue;
        const int32_t found = slot.index.load(std::memory_order_acquire);
        if (found == kNoSuchSystem)
            return nullptr;
        // A slot claimed by another thread whose index is not written yet still reads -1; the scan
        // below then answers instead of waiting.
        if (found < 0 || uint32_t(found) >= getSystemCount())
            break;
        if (index != nullptr)
            *index = uint32_t(found);
        return (*systems)[uint32_t(found)];
    }
    uint32_t foundAt = 0;
    GameSubsystem* system = scanForSystem(type, &foundAt);
    // A miss is remembered too, so repeated lookups of an absent type also skip the scan.
    rememberSystem(type, system != nullptr ? int32_t(foundAt) : kNoSuchSystem);
    if (system != nullptr && index != nullptr)
        *index = foundAt;
    return system;
}

void GameModuleBase::applyGameValuesChanged()
{
    // Cleared before the systems are told: a notice arriving from another thread during the walk
    // sets the flag again and brings a further pass next update, where clearing it afterwards
    // would lose that notice.
    valuesChangedPending.store(0, std::memory_order_relaxed);
    for (uint32_t i = 0; i < getSystemCount(); ++i)
        (*systems)[i]->onGameValuesChanged();
}

void GameModuleBase::notifyGameValuesChanged()
{
    if (qeGetCurrentThreadId() == initialisingThread)
        applyGameValuesChanged();
    else
        valuesChangedPending.store(1, std::memory_order_release);
}

void GameModuleBase::setMillisecondClock(MillisecondClock source)
{
    clock = source != nullptr ? source : &performanceMilliseconds;
}

QEerrno GameModuleBase::update(const QeFrameTiming& timing)
{
    if (valuesChangedPending.load(std::memory_order_acquire) != 0)
        applyGameValuesChanged();
    const float step = float(timing.gameDelta);
    if (!timing.paused)
        gameClock += step;
    qevo::QeFrameProfileLaps laps;
    for (uint32_t i = 0; i < getSystemCount(); ++i) {
        GameSubsystem* system = (*systems)[i];
        // While paused, a system with runWhilePaused set still gets the full step, although
        // gameClock stands still.
        if (system->active != 0 && (!timing.paused || system->runWhilePaused != 0)) {
            system->update(step);
            laps.lap("system", system->getType()->getShortName());
        }
    }
    ++frameCount;
    if (qevo::qeFrameProfileOn())
        qevo::qeFrameProfileCountFrame(timing.paused ? 0.0 : double(step));

    const uint32_t now = clock();
    // Unsigned subtraction holds across the clock's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms, so the
    // pump runs. A difference of 30 still waits, 31 passes, and lastOnlinePump at 0 lets the first
    // update pump at once.
    if (lastOnlinePump != 0 && uint32_t(now - lastOnlinePump) <= 30)
        return QE_OK;
    network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    network::LobbySession* session = network != nullptr ? network->getLobbySession() : nullptr;
    if (session != nullptr)
        session->pumpTransport();
    // Stored even when there was no session to pump, so the search for one keeps to the same
    // interval.
    lastOnlinePump = now;
    return QE_OK;
}

QEerrno GameModuleBase::shutdown()
{
    QEerrno result = QE_OK;
    if (systems == nullptr)
        return result;
    // Later systems go first, so those created before them still exist during their shutdown. When
    // several fail, the code returned is that of the last failure met, the earliest created of
    // them.
    for (uint32_t i = systems->size(); i-- > 0;) {
        GameSubsystem* system = (*systems)[i];
        const QEerrno err = system->shutdown();
        if (err != QE_OK)
            result = qeSetErrno(err);
        // The list keeps the pointer of a destroyed system until the walk ends, so a system's
        // shutdown must not look up one created after it.
        qeDeleteFromPool(pool, system);
    }
    qeDeleteFromPoolAndNull(pool, systems);
    forgetFoundSystems();
    return result;
}

} // namespace game
