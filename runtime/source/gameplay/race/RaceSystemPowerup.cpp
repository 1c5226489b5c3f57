// The power-up rules' race flow: the power-up system's life in a race, start power-ups, the
// clearing of held power-ups, the headless race's test aid and figures.
#include "gameplay/race/RaceSystems.h"

#include "base/core/QeConfig.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeString.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "game_values/GameValuePayload.h"
#include "gameplay/GameModule.h"
#include "gameplay/race/RaceMessageNames.h"
#include "gameplay/race/RaceSeed.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/weapons/WeaponPowerupComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "kart/module/KartModule.h"
#include "tasks/modules/QeApplicationServices.h"

#include <cstdio>
#include <cstring>

namespace game {

namespace {

// Play-modifier statistics that grant a power-up at the start, in the order they are tried.
struct StartPowerup {
    // Index handed to getByteStat; any value but 0 grants the kind below.
    int statistic;
    uint32_t kind;
};
// The order is a priority: a player with both statistics 17 and 19 set starts with the first
// entry's kind, since the later force is refused.
const StartPowerup s_startPowerups[] = {{17, kPowerupKers}, {18, kPowerupWetWeather}, {19, kPowerupBottleRocket}};

constexpr uint32_t kForceWithoutRoulette = 1;
constexpr uint32_t kRaceRunning = 2;
// These index the taken array and so must match the order in which the pools are listed.
constexpr uint32_t kObjectPool = 0;
constexpr uint32_t kSystemPool = 1;

// The test aid switches the weighting's own forcing through these values; they hold a payload of
// the right kind when the project's tuning is loaded.
void setBoolValue(const char* name, bool on)
{
    GameValuePayload* payload = getGameValue(name)->getPayload();
    // The cast below is only valid for a payload of this type, so a value of another kind is left
    // as it is.
    if (payload != nullptr && payload->getType() == GAME_VALUE_BOOL)
        static_cast<GameValueBool*>(payload)->value = on ? 1 : 0;
}

// The value's old number, or a negative one when it holds no number.
float swapFloatValue(const char* name, float number)
{
    GameValue* handle = getGameValue(name);
    GameValuePayload* payload = handle != nullptr ? handle->getPayload() : nullptr;
    // The negative result doubles as the mark for nothing saved in setSafetyCarTurns, so a value
    // that holds no float is never restored later.
    if (payload == nullptr || payload->getType() != GAME_VALUE_FLOAT)
        return -1.0f;
    GameValueFloat* value = static_cast<GameValueFloat*>(payload);
    const float old = value->value;
    value->value = number;
    return old;
}

void setTextValue(const char* name, const char* text)
{
    GameValuePayload* payload = getGameValue(name)->getPayload();
    if (payload != nullptr && payload->getType() == GAME_VALUE_STRING)
        static_cast<GameValueString*>(payload)->text.assign(text);
}

} // namespace

RaceSystemPowerup::~RaceSystemPowerup()
{
    // Subscriptions go first so that no message can reach this object while it is being torn down.
    // The system is still present here only when shutdown did not run after initialise.
    cancelSubscriptions();
    if (system != nullptr)
        qevo::qeDeleteFromPoolAndNull(taken[kSystemPool], system);
}

qevo::QEerrno RaceSystemPowerup::initialise()
{
    const qevo::QEerrno err = takePools(pools, taken);
    if (err != qevo::QE_OK)
        return err;
    // A repeated call keeps the existing system and only sets its host and seed again.
    if (system == nullptr)
        system = qevo::qeNewFromPool<PowerupSystem>(taken[kSystemPool], *taken[kObjectPool], *taken[kSystemPool]);
    if (system == nullptr)
        return qevo::qeSetErrno(qevo::QE_ENOMEM);
    system->setHost(this);
    // A seed given before the system existed was only stored, and this hands it to the new
    // generator. It also restarts the random sequence when initialise is called again.
    seedRandom(seed);
    return qevo::QE_OK;
}

qevo::QEerrno RaceSystemPowerup::shutdown()
{
    cancelSubscriptions();
    if (system != nullptr) {
        // The order matters: everything is released first, so that the requests counted next are
        // those something still holds, and the count has to be read before the system is deleted.
        // A second shutdown finds a null system and skips all of it.
        system->releaseAll();
        checkRequestsAtTeardown();
        qevo::qeDeleteFromPoolAndNull(taken[kSystemPool], system);
    }
    return qevo::QE_OK;
}

void RaceSystemPowerup::onGameValuesChanged()
{
    if (system != nullptr)
        system->loadValues();
}

void RaceSystemPowerup::seedRandom(uint32_t value)
{
    // The seed is kept even without a system, so that initialise can apply it.
    seed = value;
    if (system != nullptr)
        seedRaceGenerator(system->getWeighting().getRandom(), value);
}

KartModule* RaceSystemPowerup::getKartModule() const
{
    // A module set directly wins over the owner's; without either the result is null, which the
    // loops over karts treat as nothing to do.
    if (kartModule != nullptr || owner == nullptr)
        return kartModule;
    return owner->findSystem<KartModule>();
}

void RaceSystemPowerup::cancelSubscriptions()
{
    for (MessageSubscription& subscription : subscriptions)
        subscription.cancel();
}

// The race's option is used only if a weighting table of that name exists; an empty or unknown
// name falls back to the default table. The returned text can be the race manager's own, not a
// copy, so it should be used before the options change.
const char* RaceSystemPowerup::weightingTableName() const
{
    const RaceManagerSystem* race = owner != nullptr ? owner->getRaceManager() : nullptr;
    if (race == nullptr || race->powerupOptions[0] == '\0')
        return kWeightingTable;
    GameValueCollection tables("powerup_weighting.weighting.powerup_pickup", "PowerupWeightingTable");
    bool found = false;
    tables.findRecord(race->powerupOptions, &found);
    return found ? race->powerupOptions : kWeightingTable;
}

// Fills one flag per kind, so the array must hold kPowerupKindCount entries. A missing table or
// field counts as disabled, which means that an absent table switches every kind off.
void RaceSystemPowerup::readEnabledKinds(uint8_t* enabled) const
{
    GameValueCollection tables("powerup_weighting.weighting.powerup_pickup", "PowerupWeightingTable");
    bool found = false;
    GameValueCollection table = tables.findRecord(weightingTableName(), &found);
    char field[GameValueCollection::kTextBytes];
    for (uint32_t kind = 0; kind < kPowerupKindCount; ++kind) {
        std::snprintf(field, sizeof field, "enabled_powerups.%s", powerupTypeName(kind));
        const GameValue* value = found ? table.findValue(field) : nullptr;
        enabled[kind] = value != nullptr && value->asBool() ? 1 : 0;
    }
    // The race set-up takes WetWeather away in a Monsoon or with its no-wet-weather option.
    RaceManagerSystem* race = owner != nullptr ? owner->getRaceManager() : nullptr;
    if (race != nullptr && race->getSetupManager().active.powerups[kPowerupWetWeather] == 0)
        enabled[kPowerupWetWeather] = 0;
}

void RaceSystemPowerup::activate()
{
    // Names and the bindings below pair up by index, so both lists must change together. Quit and
    // finish share one handler.
    const char* const names[kSubscriptions] = {raceMessageNames[eRaceFlowStart], raceMessageNames[eRaceFlowRestart],
                                               raceMessageNames[eRaceFlowQuit], raceMessageNames[eRaceFlowFinished],
                                               "POWERUPUSED", "WEAPONHIT"};
    subscriptions[0].bind<RaceSystemPowerup, &RaceSystemPowerup::onRaceStart>(this);
    subscriptions[1].bind<RaceSystemPowerup, &RaceSystemPowerup::onRaceRestart>(this);
    subscriptions[2].bind<RaceSystemPowerup, &RaceSystemPowerup::onRaceFlow>(this);
    subscriptions[3].bind<RaceSystemPowerup, &RaceSystemPowerup::onRaceFlow>(this);
    subscriptions[4].bind<RaceSystemPowerup, &RaceSystemPowerup::onPowerupUsed>(this);
    subscriptions[5].bind<RaceSystemPowerup, &RaceSystemPowerup::onWeaponHit>(this);
    if (GameMessageBus* bus = GameMessageBus::get())
        for (uint32_t i = 0; i < kSubscriptions; ++i)
            bus->subscribe(names[i], &subscriptions[i]);
    // Counts cover one activation: a restart within it does not clear them.
    figures = Figures();
    if (system != nullptr)
        system->clearEffectCounts();
    for (uint32_t i = 0; i < kAidKarts; ++i) {
        aidClock[i] = 0.0f;
        aidAwards[i] = 0;
    }
    // The listeners and figures above are set up even without a system; only the steps that need
    // it are left out.
    if (system == nullptr)
        return;
    // Leftovers of an earlier race are released before the system is given its services and values
    // again.
    system->releaseAll();
    if (owner != nullptr)
        system->setServices(owner->getKartServices());
    system->loadValues();
    uint8_t enabled[kPowerupKindCount];
    readEnabledKinds(enabled);
    const char* table = weightingTableName();
    // The weighting takes both the table's name and the flags read from that same table, with the
    // race set-up's wet-weather ban already applied.
    system->getWeighting().loadWeighting(table, enabled);
    qevo::qeTraceChannel("RACE", "Power-up table: %s\n", table);
    readTestAid();
}

void RaceSystemPowerup::deactivate()
{
    clearHeldItems();
    if (system != nullptr)
        system->releaseAll();
    cancelSubscriptions();
    // Puts the tuned lifetime back, since the shortened one sits in the shared game value and
    // would otherwise outlast the race.
    setSafetyCarTurns(false);
}

void RaceSystemPowerup::onRaceRestart(const GameMessageHeader*)
{
    // Held items go first and then what the system itself has live. The use counts and the
    // rotation places stay, so the test aid carries on with its turn instead of beginning again.
    clearHeldItems();
    if (system != nullptr)
        system->releaseAll();
    for (float& clock : aidClock)
        clock = 0.0f;
}

void RaceSystemPowerup::checkRequestsAtTeardown()
{
    // Runs after releaseAll, so a count other than 0 means that some user has not given its
    // request back.
    figures.requestsLiveAtTeardown = system->getRequestPool().getLiveCount();
    figures.tornDown = 1;
    if (figures.requestsLiveAtTeardown != 0)
        qevo::qeTraceChannel("GAME", "Powerups: %u use requests still held at teardown\n", figures.requestsLiveAtTeardown);
}

void RaceSystemPowerup::clearHeldItems()
{
    KartModule* module = getKartModule();
    for (uint32_t i = 0; module != nullptr && i < KartModule::kMaxKarts; ++i) {
        Kart* kart = module->getKart(i);
        if (kart == nullptr)
            continue;
        // The owner drops its side of the item first, while the holder still has it. The holder is
        // then emptied even for a kart without an owner.
        if (kart->owner != nullptr)
            kart->owner->removeHeldItem(*kart);
        kart->powerupHolder.takeHeld();
    }
}

// A kart already holding a power-up refuses the next force, so only the first granted kind lands.
void RaceSystemPowerup::grantStartPowerups()
{
    KartModule* module = getKartModule();
    for (uint32_t i = 0; module != nullptr && i < KartModule::kMaxKarts; ++i) {
        Kart* kart = module->getKart(i);
        Player* player = kart != nullptr ? kart->getPlayer() : nullptr;
        if (player == nullptr || kart->owner == nullptr)
            continue;
        // Every set statistic is tried without stopping at the first success, relying on the
        // refusal described above.
        for (const StartPowerup& grant : s_startPowerups)
            if (player->getHandlingModifiers().getByteStat(grant.statistic) != 0)
                kart->owner->forcePowerupOfType(*kart, grant.kind, kForceWithoutRoulette);
    }
}

void RaceSystemPowerup::setTestAid(AidMode mode, uint32_t kind)
{
    aidMode = mode;
    aidKind = kind;
    // Forcing needs both the mode and a valid kind. Any other call writes false, so leaving this
    // mode also ends the forcing it began.
    const bool only = mode == kAidOnly && kind < kPowerupKindCount;
    setBoolValue("force_pickup.enable", only);
    if (only)
        setTextValue("force_pickup.type", powerupTypeName(kind));
    // Any mode but rotate restores the tuned lifetime, so modes can be switched directly from one
    // to another.
    setSafetyCarTurns(mode == kAidRotate);
}

// One safety car may exist at a time and the weapon clean-up ends it after its lifetime, so the
// rotation shortens that lifetime for every kart's turn to fit into the race.
void RaceSystemPowerup::setSafetyCarTurns(bool on)
{
    // A saved value that is not negative means the short lifetime is in place. With a tuned 20 s,
    // the first call saves 20; a second one finds it saved and does nothing, so the short lifetime
    // can never be stored as the tuned one.
    if (on && tunedSafetyCarLifetime < 0.0f)
        tunedSafetyCarLifetime = swapFloatValue(kSafetyCarLifetimeValue, kAidSafetyCarLifetime);
    else if (!on && !(tunedSafetyCarLifetime < 0.0f)) {
        swapFloatValue(kSafetyCarLifetimeValue, tunedSafetyCarLifetime);
        tunedSafetyCarLifetime = -1.0f;
    }
}

void RaceSystemPowerup::readTestAid()
{
    const qevo::QeConfig* config =
        owner != nullptr && owner->getApplication() != nullptr ? owner->getApplication()->getConfig() : nullptr;
    qevo::QeFixedString<32> text;
    // Without a setting the aid keeps its current mode, whereas an unrecognised text turns it off
    // below.
    if (config == nullptr || config->getText("Race.powerups", text, "") != qevo::QE_OK || text.c_str()[0] == '\0')
        return;
    const char* value = text.c_str();
    if (std::strcmp(value, "on") == 0)
        setTestAid(kAidOn, kPowerupNone);
    else if (std::strcmp(value, "rotate") == 0)
        setTestAid(kAidRotate, kPowerupNone);
    else if (std::strncmp(value, "only:", 5) == 0 && powerupKindByName(value + 5) != kPowerupNone)
        setTestAid(kAidOnly, powerupKindByName(value + 5));
    else
        setTestAid(kAidOff, kPowerupNone);
}

qevo::QEerrno RaceSystemPowerup::update(float timeStep)
{
    if (system == nullptr)
        return qevo::QE_OK;
    // The system moves on first, so the aid sees what the karts hold after this step.
    system->update(timeStep);
    if (aidMode != kAidOff)
        runTestAid(timeStep);
    return qevo::QE_OK;
}

void RaceSystemPowerup::runTestAid(float dt)
{
    KartModule* module = getKartModule();
    for (uint32_t i = 0; module != nullptr && i < kAidKarts; ++i) {
        Kart* kart = module->getKart(i);
        // Outside the running state the clock is paused rather than cleared.
        if (kart == nullptr || kart->owner == nullptr || kart->owner->getRaceState() != kRaceRunning)
            continue;
        // The interval counts unbroken time with empty hands and no shield; picking something up
        // or being shielded starts it over.
        if (!kart->powerupHolder.isEmpty() || kart->shielded != 0) {
            aidClock[i] = 0.0f;
            continue;
        }
        aidClock[i] += dt;
        if (aidClock[i] < kAidAwardInterval)
            continue;
        aidClock[i] = 0.0f;
        giveTestAidPowerup(*kart, i);
    }
}

// Picks the next kind at or after place, wrapping round, and sets advance so that place plus
// advance lies one past the pick. With kinds 1 and 4 givable, nothing used or scarce and place 3,
// step 1 finds kind 4 and advance becomes 2; the next search begins at 5 and, with 4 used by then,
// wraps round to 1.
uint32_t rotateAidKind(uint32_t place, uint32_t usedKinds, uint32_t givableKinds, uint32_t scarceKinds,
                       uint32_t* advance)
{
    static_assert(kPowerupKindCount <= 32, "a mask bit per kind");
    const uint32_t unused = givableKinds & ~usedKinds;
    // Tried from most to least urgent: unused scarce kinds, unused kinds, then anything givable.
    // If 2 and 5 are givable and unused and only 5 is scarce, place 2 still yields 5. Once all are
    // used the last mask lets kinds repeat.
    const uint32_t wanted[3] = {unused & scarceKinds, unused, givableKinds};
    for (const uint32_t kinds : wanted)
        for (uint32_t step = 0; step < kPowerupKindCount; ++step) {
            const uint32_t kind = (place + step) % kPowerupKindCount;
            if ((kinds & (1u << kind)) == 0)
                continue;
            *advance = step + 1;
            return kind;
        }
    *advance = kPowerupKindCount;
    return kPowerupNone;
}

// "rotate" gives kart k the kinds k, k+1, ... in turn, skipping kinds the race disables or that
// are at their limit, and from its place first a kind the kart has not used yet: a kind skipped
// at its limit comes back once the limit frees. A kind fewer karts may hold at once than the aid
// serves goes, whenever it has room, to the next kart that has not used it, so the field's turns
// follow each other. The other modes award as a pickup would.
void RaceSystemPowerup::giveTestAidPowerup(Kart& kart, uint32_t kartIndex)
{
    if (aidMode != kAidRotate) {
        // No kind is named, so the choice stays with the system's weighting, which the
        // force_pickup values steer in the single-kind mode.
        system->awardPowerup(kart, kPowerupNone);
        return;
    }
    static_assert(kAidKarts <= kFigureSlots, "the aid reads each kart's uses");
    const PowerupWeightingManager& weighting = system->getWeighting();
    uint32_t used = 0, givable = 0, scarce = 0;
    for (uint32_t kind = 0; kind < kPowerupKindCount; ++kind) {
        const PowerupFactory* factory = system->findFactory(kind);
        if (weighting.isKindEnabled(kind) && factory != nullptr && factory->hasRoom())
            givable |= 1u << kind;
        // Scarce ignores whether the kind is enabled or has room; rotateAidKind combines it with
        // the givable mask, so an unavailable kind is still not picked.
        if (factory != nullptr && factory->getLiveLimit() < kAidKarts)
            scarce |= 1u << kind;
        // Use is what counts, not the award: a kind taken away before the kart fired it is still
        // unused and comes round again.
        if (figures.usesBySlot[kartIndex][kind] != 0)
            used |= 1u << kind;
    }
    uint32_t advance = 0;
    // Adding the kart's index starts each kart on a different kind: with no awards yet, kart 0
    // searches from kind 0 and kart 2 from kind 2.
    const uint32_t kind = rotateAidKind(kartIndex + aidAwards[kartIndex], used, givable, scarce, &advance);
    aidAwards[kartIndex] += advance;
    // A scarce kind comes ready, so that a jam or a hit in the roulette rarely costs its turn.
    if (kind != kPowerupNone)
        system->forcePowerupOfType(kart, kind, (scarce & (1u << kind)) != 0);
}

void RaceSystemPowerup::onPowerupUsed(const GameMessageHeader* record)
{
    const PowerupUsedMessage* used = messageAs<PowerupUsedMessage>(record);
    // The kind indexes the figures, so one out of range is dropped before anything is counted.
    if (used == nullptr || used->kind >= kPowerupKindCount)
        return;
    ++figures.uses[used->kind];
    const KartModule* module = getKartModule();
    // kFigureSlots stands for no slot, and the test below also rejects an index beyond the table.
    // Such a use still counts in the total, so the slots may add up to less than uses.
    const uint32_t slot = module != nullptr && used->kart != nullptr ? module->indexOfKart(used->kart) : kFigureSlots;
    if (slot < kFigureSlots)
        ++figures.usesBySlot[slot][used->kind];
}

void RaceSystemPowerup::onWeaponHit(const GameMessageHeader* record)
{
    const WeaponHitMessage* hit = messageAs<WeaponHitMessage>(record);
    if (hit == nullptr || hit->kind >= kPowerupKindCount)
        return;
    ++figures.hits[hit->kind];
    const uint32_t pool = powerupWeaponPool(hit->kind);
    // A kind without a weapon pool counts as a hit by kind only.
    if (pool < kWeaponPoolNone)
        ++figures.poolHits[pool];
}

// Returns null when nothing was launched, be it for a missing weapon system or a launch that gave
// no weapon; both count as refused. The result is an untyped handle for isWeaponActive.
const void* RaceSystemPowerup::launchAtKart(uint32_t weaponKind, PowerupUseRequest& request)
{
    RaceSystemWeapons* weapons = owner != nullptr ? owner->findSystem<RaceSystemWeapons>() : nullptr;
    const WeaponPowerupComponent* weapon = nullptr;
    if (weapons != nullptr)
        weapon = weaponKind == kWeaponBalloon ? weapons->launchBalloonGroup(request)
                                              : weapons->launchWeapon(weaponKind, request);
    if (weapon != nullptr)
        countLaunch(weaponKind);
    else if (weaponKind < kWeaponPoolNone)
        ++figures.refused[weaponKind];
    return weapon;
}

bool RaceSystemPowerup::isWeaponActive(const void* weapon)
{
    // The cast is valid only for a handle from launchAtKart, which always points to this type. The
    // pointer is followed, so the component must still exist.
    return weapon != nullptr && static_cast<const WeaponPowerupComponent*>(weapon)->isActive();
}

bool RaceSystemPowerup::hasRaceManager()
{
    return owner != nullptr && owner->getRaceManager() != nullptr;
}

float RaceSystemPowerup::getRaceTime()
{
    const RaceManagerSystem* race = owner != nullptr ? owner->getRaceManager() : nullptr;
    // Time 0 also stands for having no race manager; hasRaceManager tells the two apart.
    return race != nullptr ? race->raceTime : 0.0f;
}

uint32_t RaceSystemPowerup::getLapCount()
{
    const RaceManagerSystem* race = owner != nullptr ? owner->getRaceManager() : nullptr;
    // Zero and negative counts both give 0, since converting -1 to unsigned would yield 4294967295
    // laps.
    return race != nullptr && race->lapCount > 0 ? uint32_t(race->lapCount) : 0;
}

void RaceSystemPowerup::countLaunch(uint32_t weaponKind)
{
    // The bound protects the array, which has one entry per weapon pool; other kinds go uncounted.
    if (weaponKind < kWeaponPoolNone)
        ++figures.launches[weaponKind];
}

} // namespace game
