// The spawn point keeps one preview set of the kart spawn system and shows in it only what its
// kind names: a new index replaces the kind's part of the set, so the set lives from the first
// show to the hand-back.
#include "ui/controls/SpawnPoint.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeVector.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/environment/EnvironmentSubSystem.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/spawning/KartSpawnSystem.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/ElementPlacement.h"
#include "ui/controls/EventAttributes.h"

#include <cstdio>
#include <cstring>

namespace ui {

using qevo::qeUIHashName;

namespace {

// Shows a driver, head or kart preview at the place of a UI element and follows the element's
// bound data. The activating pin only notes the player and the ready flag; each update then works
// out the index to show and spawns when it differs from the one on display. Deactivation, release
// and destruction all give the set back. The game may despawn the set on its own, so the kept
// pointer is checked against its serial before it is used. The game is reached only through a
// table of callbacks, which the free functions below implement.
constexpr uint32_t kActivate = qeUIHashName("activate");
constexpr uint32_t kDeactivate = qeUIHashName("deactivate");
constexpr uint32_t kPlay = qeUIHashName("play");
constexpr uint32_t kSetCareer = qeUIHashName("set_career");
constexpr uint32_t kSetDriver = qeUIHashName("set_driver");
constexpr uint32_t kPlayerIdAttribute = qeUIHashName("playerId");
constexpr uint32_t kReadyAttribute = qeUIHashName("ready");
constexpr uint32_t kRequestAttribute = qeUIHashName("requestID");

// The marker a data source leaves alone when it has no value to give.
constexpr uint32_t kNoValue = 0xFFFFFFFFu;

// What the callbacks' context points to. Each callback checks the system it needs, so a system
// that was not found turns its steps into no-ops.
struct GameSpawnServices {
    game::KartSpawnSystem* spawner;
    game::PlayerSystem* players;
    game::EnvironmentSubSystem* environment;
};

GameSpawnServices* gameServices(void* context)
{
    // Valid only because findSpawnPointServices pairs these callbacks with a GameSpawnServices as
    // their context.
    return static_cast<GameSpawnServices*>(context);
}

game::SpawnedSet* gameShow(void* context, SpawnPointServices::Kind kind, uint32_t index, const qevo::QeMatrix4& transform,
                           game::SpawnedSet* set)
{
    game::KartSpawnSystem* spawner = gameServices(context)->spawner;
    // The caller's set goes back unchanged, so the spawn point keeps what it had instead of losing
    // track of it.
    if (spawner == nullptr)
        return set;
    switch (kind) {
    case SpawnPointServices::kDriver: return spawner->showFrontEndDriver(index, transform, set, false);
    case SpawnPointServices::kHead: return spawner->showFrontEndHead(index, transform, set);
    case SpawnPointServices::kKart: return spawner->showFrontEndKart(index, transform, set);
    }
    return set;
}

void gameDespawn(void* context, game::SpawnedSet& set)
{
    if (game::KartSpawnSystem* spawner = gameServices(context)->spawner)
        spawner->despawnModelSet(set);
}

bool gameHolds(void* context, const game::SpawnedSet* set, uint32_t serial)
{
    game::KartSpawnSystem* spawner = gameServices(context)->spawner;
    // Without a spawner nothing counts as held, which makes the spawn point drop its pointer.
    return spawner != nullptr && spawner->holdsSet(set, serial);
}

uint32_t gameSerialOf(void*, const game::SpawnedSet& set)
{
    return set.serial;
}

int32_t gameLocalIndex(void* context, uint32_t slot)
{
    game::PlayerSystem* players = gameServices(context)->players;
    const game::Player* player = players != nullptr ? players->getPlayer(slot) : nullptr;
    // Stands for an empty slot; indexToShow takes a negative index as nothing to show.
    return player != nullptr ? player->getLocalIndex() : -1;
}

void gameRecordKart(void* context, uint32_t slot, const game::SpawnedSet& set)
{
    game::PlayerSystem* players = gameServices(context)->players;
    // Hands the player the kart object of the set, so an empty slot is simply skipped.
    if (game::Player* player = players != nullptr ? players->getPlayer(slot) : nullptr)
        player->setFrontEndKart(set.objects[game::SPAWN_KART]);
}

void gameSelectScene(void* context, int32_t preset)
{
    if (game::EnvironmentSubSystem* environment = gameServices(context)->environment)
        environment->selectFrontEndLightSetup(preset);
}

} // namespace

qevo::QEerrno findSpawnPointServices(SpawnPointServices* out)
{
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    // One set of the game's systems for every spawn point: they live as long as the game module.
    static GameSpawnServices found;
    // The system is looked up by its type info, which is what the downcast relies on. Every call
    // refreshes the shared pointers, also for the spawn points set up earlier.
    found.spawner = static_cast<game::KartSpawnSystem*>(game->findSystem(&game::KartSpawnSystem::typeInfo));
    found.players = game->getPlayerSystem();
    found.environment = static_cast<game::EnvironmentSubSystem*>(game->findSystem(&game::EnvironmentSubSystem::typeInfo));
    *out = SpawnPointServices();
    // SpawnPoint tests each callback for null before calling it, so a table filled only in part
    // skips the steps it lacks.
    out->show = &gameShow;
    out->despawn = &gameDespawn;
    out->holds = &gameHolds;
    out->serialOf = &gameSerialOf;
    out->localIndexOf = &gameLocalIndex;
    out->recordFrontEndKart = &gameRecordKart;
    out->selectFrontEndScene = &gameSelectScene;
    out->context = &found;
    return qevo::QE_OK;
}

const qevo::QeObjectTypeInfo SpawnPoint::typeInfo("SpawnPoint", "SpawnPoint", &qevo::QeUIControl::typeInfo);

// A set still on display must not outlive the control that tracks it. After release() this finds
// nothing left to give back.
SpawnPoint::~SpawnPoint()
{
    handBack();
}

const char* SpawnPoint::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno SpawnPoint::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    SpawnPointServices found;
    if (findSpawnPointServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    configure(found);
    const char* type = nullptr;
    uint32_t length = 0;
    reader.getTextView("spawn_type", &type, &length);
    char text[kTypeBytes] = {};
    // The precision limits the copy to the view's length, and the buffer size cuts off a longer
    // type. A missing property gives an empty type, which matches none of the kinds in spawn, so
    // nothing is shown.
    std::snprintf(text, sizeof(text), "%.*s", int(type != nullptr ? length : 0), type != nullptr ? type : "");
    setSpawnType(text);
    bool flag = false;
    // The member changes only when the property can be read; otherwise it keeps its earlier value.
    if (reader.getBool("data_index", &flag) == qevo::QE_OK)
        dataIndex = flag;
    return qevo::QE_OK;
}

void SpawnPoint::setSpawnType(const char* type)
{
    std::snprintf(spawnType, sizeof(spawnType), "%s", type != nullptr ? type : "");
}

void SpawnPoint::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                             uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin == kActivate) {
        activate(pin);
    } else if (pin.toPin == kDeactivate) {
        // The set goes back first; with active off, update returns early and does not spawn it
        // again on the next frame.
        handBack();
        active = false;
    } else if (pin.toPin == kPlay) {
        play(pin);
    } else if ((pin.toPin == kSetCareer || pin.toPin == kSetDriver) && services.selectFrontEndScene != nullptr) {
        // Works whether or not the spawn point is active, since the preset belongs to the scene
        // and not to the set.
        services.selectFrontEndScene(services.context, pin.toPin == kSetCareer ? kCareerPreset : kDriverPreset);
    }
}

void SpawnPoint::activate(const qevo::QeUIPin& pin)
{
    // Forgetting the index but not the set makes the next update show again, even for the same
    // index, and reuse the set still held.
    spawnedIndex = kNone;
    active = true;
    ready = false;
    const uint32_t available = qevo::qeUIAttributesSize(pin.attributes);
    int32_t value = 0;
    // An event without a player id keeps the earlier player, whereas the ready flag was reset
    // above and stays false unless the event sets it.
    if (readEventInt(pin.attributes, available, kPlayerIdAttribute, &value) == qevo::QE_OK)
        playerId = value;
    if (readEventFlag(pin.attributes, available, kReadyAttribute, &value) == qevo::QE_OK)
        ready = value != 0;
}

// Must run before the kept set is used, as handBack, play and update do. It passes only the
// pointer and the serial noted at the show, so the set itself is not read here. Without a holds
// callback the set counts as still there.
void SpawnPoint::forgetSetTheGameLetGo()
{
    // The race's end despawns every set the game keeps, this one too: its record is no longer ours.
    if (spawned != nullptr && services.holds != nullptr && !services.holds(services.context, spawned, spawnedSerial)) {
        spawned = nullptr;
        // Clearing the index too lets an active spawn point show the same index again in a new
        // set.
        spawnedIndex = kNone;
    }
}

void SpawnPoint::keepShown(game::SpawnedSet* set)
{
    spawned = set;
    // The serial is taken now, while the set has just been returned, and is kept beside the
    // pointer for the later check.
    spawnedSerial = set != nullptr && services.serialOf != nullptr ? services.serialOf(services.context, *set) : 0;
}

void SpawnPoint::handBack()
{
    // Comes first so that a set the game has already despawned is not despawned a second time.
    forgetSetTheGameLetGo();
    if (spawned != nullptr && services.despawn != nullptr)
        services.despawn(services.context, *spawned);
    spawned = nullptr;
    spawnedIndex = kNone;
}

void SpawnPoint::release()
{
    // Gives the set back and stops updates from spawning before the base class releases the
    // control.
    handBack();
    active = false;
    QeUIControl::release();
}

void SpawnPoint::play(const qevo::QeUIPin& pin)
{
    int32_t request = 0;
    if (readEventInt(pin.attributes, qevo::qeUIAttributesSize(pin.attributes), kRequestAttribute, &request) != qevo::QE_OK)
        request = 0;
    forgetSetTheGameLetGo();
    if (spawned == nullptr) {
        // Nothing is on display yet, so the request waits for update. There is one place for it: a
        // second play before the set appears replaces the first.
        pendingRequest = request;
        return;
    }
    if (services.sendRequest != nullptr)
        services.sendRequest(services.context, *spawned, request);
}

void SpawnPoint::update(float frameTime)
{
    QeUIControl::update(frameTime);
    if (!active)
        return;
    forgetSetTheGameLetGo();
    int32_t index = kNone;
    // Spawns only on a change: when the bound value goes from 3 to 5, one update shows 5 and the
    // following ones do nothing. When no index can be read, the set on display stays.
    if (indexToShow(&index) && index != spawnedIndex)
        spawn(index);
    // Placed after the spawn so that a waiting request goes out in the same update that first
    // shows the set. It is cleared afterwards, so it is sent once.
    if (spawned != nullptr && pendingRequest != kNone) {
        if (services.sendRequest != nullptr)
            services.sendRequest(services.context, *spawned, pendingRequest);
        pendingRequest = kNone;
    }
}

// Finds the index in the bound data. With data_index set, the binding's own context is used;
// otherwise the player's local index selects the entry. On false, the output is left untouched.
bool SpawnPoint::indexToShow(int32_t* out)
{
    qevo::QeUIBoundDataRef* ref = getBoundData();
    qevo::QeUIDataBinding* binding = ref != nullptr ? ref->binding : nullptr;
    if (binding == nullptr || !binding->isResolved())
        return false;
    uint32_t context = ref->context;
    if (!dataIndex) {
        // The sign is tested before the cast, because a negative id would turn into a huge
        // unsigned slot.
        if (playerId < 0 || uint32_t(playerId) >= kPlayerSlots || services.localIndexOf == nullptr)
            return false;
        const int32_t local = services.localIndexOf(services.context, uint32_t(playerId));
        if (local < 0)
            return false;
        context = uint32_t(local);
    }
    // A marshal that names an object gives it; a plain number block is its own value.
    uint32_t value = kNoValue;
    binding->getObject(&value, context);
    // Still the marker, so the binding's data source gave no object and the raw four bytes are
    // read instead.
    if (value == kNoValue) {
        const void* block = binding->value(sizeof(uint32_t));
        if (block == nullptr)
            return false;
        std::memcpy(&value, block, sizeof(value));
    }
    // Refuses 2147483647 and above, which includes the marker 0xFFFFFFFF, so the cast below cannot
    // give a negative index.
    if (value >= uint32_t(INT32_MAX))
        return false;
    *out = int32_t(value);
    return true;
}

void SpawnPoint::spawn(int32_t index)
{
    qevo::QeMatrix4 transform;
    // Leaves before the index is recorded, so an element without a transform yet is tried again on
    // the next update.
    if (!elementWorldTransform(*this, &transform) || services.show == nullptr)
        return;
    // Recorded whatever the show returns, so a failed show or an unknown type is not repeated
    // every frame.
    spawnedIndex = index;
    if (std::strcmp(spawnType, "driver") == 0) {
        // The pose must be saved before the show replaces the driver and is put back afterwards.
        // On the first show there is no set yet, so there is no pose to save.
        if (spawned != nullptr && services.keepDriverPose != nullptr)
            services.keepDriverPose(services.context, *spawned);
        // The current set is passed in for reuse, and the returned one, which may be null, takes
        // its place together with its serial.
        keepShown(services.show(services.context, SpawnPointServices::kDriver, uint32_t(index), transform, spawned));
        if (spawned != nullptr && services.restoreDriverPose != nullptr)
            services.restoreDriverPose(services.context, *spawned);
        if (spawned != nullptr && services.setAnimation != nullptr)
            services.setAnimation(services.context, *spawned, uint32_t(index), ready, playerId);
    } else if (std::strcmp(spawnType, "head") == 0) {
        keepShown(services.show(services.context, SpawnPointServices::kHead, uint32_t(index), transform, spawned));
        // A head is animated like a driver, but no pose is carried over from the one before.
        if (spawned != nullptr && services.setAnimation != nullptr)
            services.setAnimation(services.context, *spawned, uint32_t(index), ready, playerId);
    } else if (std::strcmp(spawnType, "kart") == 0) {
        keepShown(services.show(services.context, SpawnPointServices::kKart, uint32_t(index), transform, spawned));
        // The game is told of the kart only for a valid player slot; without one the kart is just
        // displayed.
        if (spawned != nullptr && playerId >= 0 && uint32_t(playerId) < kPlayerSlots && services.recordFrontEndKart != nullptr)
            services.recordFrontEndKart(services.context, uint32_t(playerId), *spawned);
    }
}

qevo::QEerrno SpawnPoint::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<SpawnPoint>(module, blockCount);
}

} // namespace ui
