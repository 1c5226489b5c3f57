// The pickup race system: the pickup types' object spawners, the pickups' values, what a take
// gives and the race's pickup figures.
#include "gameplay/race/RaceSystems.h"

#include "gameplay/race/HatSpawnTrigger.h"

#include "base/core/QeConfig.h"
#include "base/core/QeTime.h"
#include "base/core/QeTrace.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/text/QeString.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "game_values/GameValuePayload.h"
#include "gameplay/GameModule.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/NetPickupMessages.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/pickups/PickupComponents.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/pickups/RepairObjects.h"
#include "gameplay/trackside/ShortcutGateComponent.h"
#include "base/core/memory/QePoolNew.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "renderer/scene/interfaces/QeRenderParticleEffect.h"
#include "tasks/modules/QeApplicationServices.h"

#include <cstdio>
#include <cstring>

namespace game {

namespace {

// The pickup types a race's pickup system makes spawners of, with their counts.
struct PickupSpawnerRow {
    uint32_t type;
    // Handed to createObjectSpawner as both of its count arguments.
    uint32_t count;
    bool powerups; // only while power-ups are in play
};
// Walked by both activate and deactivate. The powerups flag is looked at only when spawners are
// made; createdSpawners is one flag for the whole table, so teardown goes through every row
// whether or not its spawner was made.
const PickupSpawnerRow s_pickupSpawners[] = {
    {kSpawnTeamPickup, RaceSystemPickup::kPoolCount, false},
    {kSpawnPowerupPickup, RaceSystemPickup::kPoolCount, true},
    {kSpawnFloatingPickup, RaceSystemPickup::kPoolCount, true},
    {kSpawnPlayModPickup, RaceSystemPickup::kPoolCount, false},
    {kSpawnHat, RaceSystemPickup::kHatCount, false},
};

} // namespace

PickupMessageSink::~PickupMessageSink() = default;

// The base answer is false, so a sink that does not override this reports that no message went
// out, the same answer sendPickupKartLeft gives when there is no sink.
bool PickupMessageSink::sendPickupKartLeft(uint32_t, uint32_t, uint32_t)
{
    return false;
}

RaceSystemPickup::~RaceSystemPickup()
{
    cancelSubscriptions();
    // Still joined: deactivate never ran, and the dispatcher and the spawners may be gone by now.
    if (netMessages != nullptr && taken[1] != nullptr) {
        netMessages->forgetDispatcher();
        qevo::qeDeleteFromPoolAndNull(taken[1], netMessages);
    }
    // The gate list came from taken[1] in initialise and has to go back to that same pool. It
    // outlives deactivate, so a system that is activated again keeps its gates.
    if (gates != nullptr && taken[1] != nullptr)
        qevo::qeDeleteFromPoolAndNull(taken[1], gates);
}

// Turns a member function into the plain function pointer a subscription holds, with the member
// chosen at compile time. The cast back from void* is right only because subscribe stores a
// RaceSystemPickup pointer as the target; a base class pointer stored there could point at a
// different address.
template <void (RaceSystemPickup::*Method)(const GameMessageHeader*)>
static void call(void* target, const GameMessageHeader* record)
{
    (static_cast<RaceSystemPickup*>(target)->*Method)(record);
}

void RaceSystemPickup::subscribe()
{
    struct Row {
        const char* name;
        MessageSubscription::Handler handler;
    };
    // Row i belongs to subscriptions[i], so the table has to fill all kSubscriptions entries. A
    // missing row would compile as a null name and a null handler.
    const Row rows[kSubscriptions] = {
        {"RACE_FLOW_START", &call<&RaceSystemPickup::onRaceStart>},
        {"RACE_FLOW_RESTART", &call<&RaceSystemPickup::onRaceRestart>},
        {"RACE_FLOW_FINISHED", &call<&RaceSystemPickup::onRaceNothing>},
        {"RACE_FLOW_QUIT", &call<&RaceSystemPickup::onRaceNothing>},
        {"RACE_SYSTEM_POST_SPAWNER_INITIALISE", &call<&RaceSystemPickup::onPostSpawnerInitialise>},
        {"RACE_SYSTEM_PRE_SPAWNER_UNINITIALISE", &call<&RaceSystemPickup::onPreSpawnerUninitialise>},
        {"ACTUALWEAPONHIT", &call<&RaceSystemPickup::onActualWeaponHit>},
        {"ACTUALCOLLISIONHIT", &call<&RaceSystemPickup::onActualCollisionHit>},
    };
    GameMessageBus* bus = GameMessageBus::get();
    for (uint32_t i = 0; i < kSubscriptions; ++i) {
        // Cancelled before the handler and target are rewritten, so that a second activate does
        // not change or subscribe a record that is still subscribed.
        subscriptions[i].cancel();
        subscriptions[i].handler = rows[i].handler;
        subscriptions[i].target = this;
        if (bus != nullptr)
            bus->subscribe(rows[i].name, &subscriptions[i]);
    }
}

void RaceSystemPickup::cancelSubscriptions()
{
    for (MessageSubscription& subscription : subscriptions)
        subscription.cancel();
}

// A restart does not pass through activate: the spawners, effects and subscriptions stay as they
// are, and only the state reset here goes back.
void RaceSystemPickup::onRaceRestart(const GameMessageHeader*)
{
    resetAll();
    if (gates != nullptr)
        gates->resetAll();
    for (uint32_t i = 0; i < hatTriggerCount; ++i)
        hatTriggers[i]->reset();
}

void RaceSystemPickup::onRaceNothing(const GameMessageHeader*) {}

// The values are read even when the pools could not be taken, and the pool error is still what is
// returned. The gate list is made once; a repeated call keeps the existing one.
qevo::QEerrno RaceSystemPickup::initialise()
{
    const qevo::QEerrno err = takePools(pools, taken);
    readValues();
    if (err == qevo::QE_OK && gates == nullptr) {
        gates = qevo::qeNewFromPool<ShortcutGateList>(taken[1], *taken[1]);
        if (gates == nullptr)
            return qevo::qeSetErrno(qevo::QE_ENOMEM);
    }
    return err;
}

// Goes through setColourRecord for each slot, so a change of values also restarts the colour
// changes.
void RaceSystemPickup::onGameValuesChanged()
{
    for (uint32_t slot = 0; slot < kColourSlots; ++slot)
        readColourRecord(slot);
    readValues();
}

// The position in this table is the slot number, and the text is the record name looked up in the
// colours collection. Reordering the names would give a slot another type's colours. A slot out of
// range gives null.
const char* RaceSystemPickup::colourSlotTypeName(uint32_t slot)
{
    static const char* const names[kColourSlots] = {"FuelPickup",   "PowerupPickup", "SuperPickup",
                                                    "RepairPickup", "TeamPickup",    "SecretPickup",
                                                    "PlayModPickup", "TimeTrialPickup", "FloatingPickup"};
    return slot < kColourSlots ? names[slot] : nullptr;
}

static void readColour(GameValueCollection& record, const char* key, uint8_t out[4])
{
    const GameValue* value = record.findValue(key);
    GameValuePayload* payload = value != nullptr ? value->getPayload() : nullptr;
    // The type test is what makes the downcast below valid. A missing value, or one of another
    // type, reads as four zero bytes, alpha included.
    if (payload == nullptr || payload->getType() != GAME_VALUE_COLOUR) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    const GameValueRgba c = static_cast<GameValueColour*>(payload)->getPacked();
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

static float readRecordFloat(GameValueCollection& record, const char* key)
{
    const GameValue* value = record.findValue(key);
    return value != nullptr ? value->asFloat() : 0.0f;
}

static bool readRecordBool(GameValueCollection& record, const char* key)
{
    const GameValue* value = record.findValue(key);
    return value != nullptr && value->asBool();
}

// A missing record still installs a default PickupColourRecord, so the slot does not keep colours
// from an earlier read; the return value tells the caller which case it was. Only a slot out of
// range leaves everything untouched.
bool RaceSystemPickup::readColourRecord(uint32_t slot)
{
    if (slot >= kColourSlots)
        return false;
    GameValueCollection colours("pickups.pickup_button.colours", "PickupColours");
    bool found = false;
    GameValueCollection record = colours.findRecord(colourSlotTypeName(slot), &found);
    PickupColourRecord read;
    if (found) {
        for (uint32_t i = 0; i < PickupColourRecord::kColours; ++i) {
            char key[16];
            // The keys count from 1 and the array from 0: i = 0 reads "colour_1" into colours[0].
            std::snprintf(key, sizeof(key), "colour_%u", i + 1);
            readColour(record, key, read.colours[i]);
        }
        read.changeTime = readRecordFloat(record, "colour_change_time");
        read.steadyTime = readRecordFloat(record, "colour_steady_time");
        const GameValue* count = record.findValue("colour_count");
        read.count = count != nullptr ? count->asInt() : 0;
        read.buttonChanger = readRecordBool(record, "enable_button_changer");
        read.cylinderChanger = readRecordBool(record, "enable_cylinder_changer");
        read.objectChanger = readRecordBool(record, "enable_object_changer");
        readColour(record, "button_colour", read.button);
        readColour(record, "cylinder_colour", read.cylinder);
        readColour(record, "object_colour", read.object);
    }
    setColourRecord(slot, read);
    return found;
}

// Scalar values only; the colour records are read separately by readColourRecord. Without a time
// trial power-up type the kind becomes kPowerupNone.
void RaceSystemPickup::readValues()
{
    buttonValues = PickupButtonValues::read();
    floatingValues = FloatingPickupValues::read();
    teamValues = TeamPickupValues::read();
    powerupRespawnTime = getGameFloat("pickups.respawn_time.powerup");
    timeTrialRespawnTime = getGameFloat("pickups.respawn_time.timetrial");
    const GameValue* kind = getGameValue("pickups.time_trial_pickup.powerup_type");
    timeTrialKind = kind != nullptr ? powerupKindByName(kind->asText()) : kPowerupNone;
}

qevo::QEerrno RaceSystemPickup::update(float timeStep)
{
    for (uint32_t slot = 0; slot < kColourSlots; ++slot)
        colourSlots[slot].update(colourRecords[slot], timeStep);
    if (gates != nullptr)
        gates->updateAll();
    updateHatTriggers(timeStep);
    return qevo::QE_OK;
}

// The slot's running state is started again with the new record, so that it does not carry on from
// a position reached under the old one.
void RaceSystemPickup::setColourRecord(uint32_t slot, const PickupColourRecord& record)
{
    if (slot >= kColourSlots)
        return;
    colourRecords[slot] = record;
    colourSlots[slot].start(record);
}

// The override wins over the owner's race manager. With neither the result is null, which callers
// have to expect.
RaceManagerSystem* RaceSystemPickup::getRace() const
{
    if (raceOverride != nullptr)
        return raceOverride;
    return owner != nullptr ? owner->getRaceManager() : nullptr;
}

SpawnerSystem* RaceSystemPickup::getSpawnerSystem() const
{
    if (spawnerOverride != nullptr)
        return spawnerOverride;
    return owner != nullptr ? owner->findSystem<SpawnerSystem>() : nullptr;
}

// Null when the owner has no power-up rules. activate uses exactly this to decide whether
// power-ups are in play.
RaceSystemPowerup* RaceSystemPickup::getPowerupRules() const
{
    return owner != nullptr ? owner->findSystem<RaceSystemPowerup>() : nullptr;
}

// A negative roleOverride means that none is set. Without a race manager the game counts as
// offline.
int32_t RaceSystemPickup::getNetworkRole() const
{
    if (roleOverride >= 0)
        return roleOverride;
    const RaceManagerSystem* race = getRace();
    return race != nullptr ? race->getNetworkRole() : network::kNetworkRoleOffline;
}

// The order matters at the end: the session messages are joined before the early return, so they
// work in a time trial or with pickups off, when no spawners are made. createdSpawners is cleared
// before that return too, so a later deactivate does not destroy spawners this activation never
// made.
void RaceSystemPickup::activate()
{
    figures = Figures();
    for (uint64_t& use : effectLastUse)
        use = 0;
    // Effects left from an earlier activation are given back first; createPickupEffects would
    // otherwise spawn over their slots and lose them.
    destroyPickupEffects();
    createPickupEffects();
    subscribe();
    for (uint32_t slot = 0; slot < kColourSlots; ++slot)
        colourSlots[slot].start(colourRecords[slot]);
    readValues();
    const qevo::QeConfig* config =
        owner != nullptr && owner->getApplication() != nullptr ? owner->getApplication()->getConfig() : nullptr;
    qevo::QeFixedString<32> aid;
    // Only the text "none" turns pickups off. When there is no configuration, or the read does not
    // succeed, pickupsEnabled keeps the value it had.
    if (config != nullptr && config->getText("Race.powerups", aid, "") == qevo::QE_OK)
        pickupsEnabled = std::strcmp(aid.c_str(), "none") != 0 ? 1 : 0;
    RaceManagerSystem* race = getRace();
    const bool timeTrial = race != nullptr && race->getSetupManager().active.mode == eModeTimeTrial;
    SpawnerSystem* spawners = getSpawnerSystem();
    createdSpawners = 0;
    joinSessionMessages();
    if (spawners == nullptr || timeTrial || pickupsEnabled == 0)
        return;
    const bool powerupsInPlay = getPowerupRules() != nullptr;
    for (const PickupSpawnerRow& row : s_pickupSpawners)
        if (!row.powerups || powerupsInPlay)
            spawners->createObjectSpawner(row.type, row.count, row.count);
    createdSpawners = 1;
}

// A non-null netMessages means registered with the dispatcher: a failed registration deletes the
// object again, and a second call returns early. Without a dispatcher or a pool nothing is joined,
// and the sinks stay as they were.
void RaceSystemPickup::joinSessionMessages()
{
    network::NetMessageDispatcher* dispatcher = network::NetworkSystemModule::instanceDispatcher();
    if (dispatcher == nullptr || taken[1] == nullptr || netMessages != nullptr)
        return;
    netMessages = qevo::qeNewFromPool<network::NetPickupMessages>(taken[1]);
    if (netMessages == nullptr)
        return;
    // Filled in before registerMessages, so that the object is complete by the time the dispatcher
    // knows it.
    netMessages->spawners = getSpawnerSystem();
    netMessages->karts = getKartModule();
    if (netMessages->registerMessages(*dispatcher) != qevo::QE_OK) {
        qevo::qeTrace("RaceSystemPickup: spawn and pickup messages not registered\n");
        qevo::qeDeleteFromPoolAndNull(taken[1], netMessages);
        return;
    }
    // A sink set from outside (a test's, a tool's) stays.
    if (messages == nullptr)
        messages = netMessages;
    if (SpawnerSystem* spawners = getSpawnerSystem(); spawners != nullptr && spawners->getMessageSink() == nullptr)
        spawners->setMessageSink(netMessages);
}

// Undoes joinSessionMessages. The two sinks are cleared before the object is deleted, since they
// would otherwise point at freed memory, and only where they still name this object, so a sink set
// from outside survives.
void RaceSystemPickup::leaveSessionMessages()
{
    if (netMessages == nullptr)
        return;
    if (messages == netMessages)
        messages = nullptr;
    if (SpawnerSystem* spawners = getSpawnerSystem(); spawners != nullptr && spawners->getMessageSink() == netMessages)
        spawners->setMessageSink(nullptr);
    netMessages->unregisterMessages();
    qevo::qeDeleteFromPoolAndNull(taken[1], netMessages);
}

void RaceSystemPickup::deactivate()
{
    currentHat = nullptr;
    cancelSubscriptions();
    leaveSessionMessages();
    destroyPickupEffects();
    SpawnerSystem* spawners = getSpawnerSystem();
    if (spawners != nullptr && createdSpawners != 0)
        for (const PickupSpawnerRow& row : s_pickupSpawners)
            spawners->destroyObjectSpawner(row.type);
    createdSpawners = 0;
}

// "asked" counts each call, "powerups" only the awards that succeeded. The kind passed is
// kPowerupNone, so this class names none; forcePowerup is the path for a given kind.
void RaceSystemPickup::givePowerup(Kart& kart)
{
    if (kart.playerSlot < kKarts)
        ++figures.asked[kart.playerSlot];
    RaceSystemPowerup* rules = getPowerupRules();
    PowerupSystem* system = rules != nullptr ? rules->getPowerupSystem() : nullptr;
    // awardPowerup has to stay ahead of the slot test: the && stops at the first false, so with
    // the two swapped a kart with a slot of kKarts or more would get no power-up instead of just
    // going uncounted.
    if (system != nullptr && system->awardPowerup(kart, kPowerupNone) && kart.playerSlot < kKarts)
        ++figures.powerups[kart.playerSlot];
}

// Starts a repair only for a damaged kart driven on this machine that has no repair running or
// attached. False covers both a refused kart and a repair object that could not be spawned;
// neither is counted.
bool RaceSystemPickup::startPickupRepair(Kart& kart)
{
    if (!kart.locallyDriven || !kart.damage.isDamaged() || kart.repairing != 0 || kart.currentRepair != nullptr)
        return false;
    RepairPowerupComponent* repair = spawnRepairAt(getSpawnerSystem(), kart);
    if (repair == nullptr)
        return false;
    // The kart is set before start, so the repair begins with its target known.
    repair->setKart(&kart);
    repair->start();
    if (kart.playerSlot < kKarts)
        ++figures.repairs[kart.playerSlot];
    return true;
}

void RaceSystemPickup::forcePowerup(Kart& kart, uint32_t kind)
{
    if (kart.playerSlot < kKarts)
        ++figures.asked[kart.playerSlot];
    RaceSystemPowerup* rules = getPowerupRules();
    PowerupSystem* system = rules != nullptr ? rules->getPowerupSystem() : nullptr;
    // The kind is checked before the call, so kPowerupKindCount and above are refused, though the
    // request has already been counted in "asked". The slot test comes last for the same reason as
    // in givePowerup.
    if (system != nullptr && kind < kPowerupKindCount && system->forcePowerupOfType(kart, kind, true) &&
        kart.playerSlot < kKarts)
        ++figures.powerups[kart.playerSlot];
}

// Counts the take and tells the rest of the game. The message is a local variable, so a pointer to
// it is no longer valid once this returns. Without a bus the take is still counted.
void RaceSystemPickup::announcePickup(PickupComponentBase& pickup, Kart& kart, uint32_t kind, uint32_t extra)
{
    if (kart.playerSlot < kKarts)
        ++figures.taken[kart.playerSlot];
    PickupMessage message = {{0, 0}, kind, 0, &kart, extra, &pickup};
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->send(&message.header, "PICKUP", sizeof(message));
}

// The pickup is named by its spawnable's type and sequence, not by a pointer. One with no
// spawnable has neither, so nothing is sent for it.
void RaceSystemPickup::sendPickupContact(PickupComponentBase& pickup, Kart& kart, bool request)
{
    if (messages == nullptr || pickup.spawnable == nullptr)
        return;
    messages->sendPickupContact(pickup.spawnable->type, pickup.spawnable->sequence, kart.playerSlot, request);
}

// False means that nothing was sent or that the sink itself answered false; the caller cannot tell
// the two apart.
bool RaceSystemPickup::sendPickupKartLeft(PickupComponentBase& pickup, Kart& kart)
{
    if (messages == nullptr || pickup.spawnable == nullptr)
        return false;
    return messages->sendPickupKartLeft(pickup.spawnable->type, pickup.spawnable->sequence, kart.playerSlot);
}

// Reuses the effect whose last use is longest ago. The comparison is strict, so a tie goes to the
// lowest index: with last uses starting 500, 0, 0, index 1 replaces 0, index 2 does not replace 1,
// and 1 is taken if no later one is lower. The slot is stamped, counted and returned even when it
// holds no effect.
uint32_t RaceSystemPickup::playPickupEffect(const float position[3])
{
    uint32_t oldest = 0;
    for (uint32_t i = 1; i < kPickupEffects; ++i)
        if (effectLastUse[i] < effectLastUse[oldest])
            oldest = i;
    const uint64_t now = qevo::qeTimeMilliseconds();
    // A clock reading 0 must still mark the effect as used after the unused ones.
    effectLastUse[oldest] = now != 0 ? now : 1;
    ++figures.effects;
    if (qevo::QeRenderParticleEffect* effect = pickupEffects[oldest].effect) {
        qevo::QeMatrix4 at;
        qevo::qeMatrixIdentity(&at);
        at.row[3] = qevo::QeVector4{position[0], position[1], position[2], 1.0f};
        // Hidden first, so that an effect still playing starts again from its first puff.
        effect->hide();
        effect->setTransform(at);
        effect->show();
    }
    return oldest;
}

ParticleEffectSpawner* RaceSystemPickup::getEffectSpawner() const
{
    // Both cases share one return: with an override it is the override, and with no owner and no
    // override it is null.
    if (effectSpawnerOverride != nullptr || owner == nullptr)
        return effectSpawnerOverride;
    KartGameServices* services = owner->getKartServices();
    return services != nullptr ? services->getParticleEffectSpawner() : nullptr;
}

// Without an effect name or a spawner the slots stay empty, and playPickupEffect then only keeps
// its counts. All slots are spawned from the same description, so any of them can stand in for
// another.
void RaceSystemPickup::createPickupEffects()
{
    const GameValue* name = getGameValue("powerup_pickup_workaround.pickup.effect_name");
    ParticleEffectSpawner* spawner = getEffectSpawner();
    if (name == nullptr || name->asText() == nullptr || name->asText()[0] == '\0' || spawner == nullptr)
        return;
    qevo::QeRnParticleEffectDesc desc = {};
    desc.packId = qevo::hashStringMd5(kPickupEffectPack);
    qevo::qeStringCopy(desc.effectName, name->asText(), sizeof(desc.effectName));
    for (ParticleEffectObject& object : pickupEffects) {
        // The first failure ends the loop. The slots filled so far are kept and usable; the rest
        // have no effect to show.
        if (spawner->spawnEffectObject(desc, &object) != qevo::QE_OK)
            break;
        // The render side builds a new object's effect only when told.
        if (object.effect != nullptr && object.effect->isDirty())
            object.effect->postClear3();
    }
}

// Every slot is reset even when the spawner is gone, so no stale effect pointer is left for
// playPickupEffect. Slots never filled are skipped by the null test, which lets activate call this
// first.
void RaceSystemPickup::destroyPickupEffects()
{
    ParticleEffectSpawner* spawner = getEffectSpawner();
    for (ParticleEffectObject& object : pickupEffects) {
        if (spawner != nullptr && object.object != nullptr)
            spawner->despawnEffectObject(object);
        object = ParticleEffectObject();
    }
}

} // namespace game
