// The Gates rules and the points gate.
#include "gameplay/race/RaceSystemPointsGate.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTime.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QeMemoryAllocOnly.h"
#include "databases/RaceKartClass.h"
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "gameplay/GameModule.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/cameras/CameraTriggerSupport.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/race/RaceComponentSupport.h"
#include "gameplay/race/RaceEventMessages.h"
#include "gameplay/race/RaceModeValues.h"
#include "gameplay/race/RaceSeed.h"
#include "gameplay/track_space/TrackSpaceSystem.h"
#include "kart/component/Kart.h"
#include "track_data/TrackSpace.h"

#include <algorithm>

namespace game {

const qevo::QeObjectTypeInfo PointsGate::typeInfo("PointsGate", "PointsGate", &qevo::QeGameComponent::typeInfo);
const qevo::QeObjectTypeInfo RaceSystemPointsGate::typeInfo("PointsGates", "RaceSystemPointsGate", &RaceGameSubsystem::typeInfo);
static const GameSubsystemPool s_pointsGatePools[] = {{"UPDATE", "MODE_SPECIFIC"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools RaceSystemPointsGate::pools = {s_pointsGatePools, 2};


namespace {

// Positions count from 0, so 11 is the twelfth place and the leader has 0.
constexpr uint32_t kLastPosition = 11;

} // namespace

const qevo::QeObjectTypeInfo* PointsGate::getTypeInfo() const
{
    return &typeInfo;
}

void* PointsGate::queryInterface(const qevo::QeObjectTypeInfo* type)
{
    // The cast adjusts the address to the ISpawnable part of the object; returning plain this
    // could give the caller a wrong pointer.
    return type == &ISpawnable::typeInfo ? static_cast<ISpawnable*>(this) : QeGameComponent::queryInterface(type);
}

// Takes the gate out of both the track space and the system's list, so neither is left holding a
// pointer to an inactive gate.
qevo::QEerrno PointsGate::onDeactivate()
{
    leaveTrackSpace(findRaceTrackSpace());
    if (system != nullptr)
        system->removeGate(this);
    return qevo::QE_OK;
}

// Pooled gates are reused, so the state of the last use is wiped before the gate joins the system.
// Joining also makes the system sort its gates again.
void PointsGate::onSpawn()
{
    const qevo::QeGameComponent* spawnable =
        parent != nullptr ? parent->findComponent(&SpawnableObjectComponent::typeInfo) : nullptr;
    // The spawner's argument picks the colour, and chains depend on that colour. A missing or out
    // of range argument gives colour 0.
    const uint32_t argument = spawnable != nullptr ? static_cast<const SpawnableObjectComponent*>(spawnable)->argument : 0;
    colourIndex = argument < kColours ? argument : 0;
    state = kActive;
    hasStar = 0;
    reactivationTimer = 0.0f;
    rememberedKart = nullptr;
    rememberTimer = 0.0f;
    if (system != nullptr)
        system->addGate(this);
    if (spawnable != nullptr) {
        // Elements 12 to 14 of the 16 floats are the world position.
        const float* matrix = static_cast<const SpawnableObjectComponent*>(spawnable)->getWorldMatrix();
        TrackSpace* space = findRaceTrackSpace();
        joinTrackSpace(space, qevo::QeVector4{matrix[12], matrix[13], matrix[14], 0.0f}, space);
    }
}

void PointsGate::onPark()
{
    leaveTrackSpace(findRaceTrackSpace());
    if (system != nullptr)
        system->removeGate(this);
    // With no volume, update() stops before it looks for karts.
    volume = nullptr;
}

// A kart resting inside the gate is reported once, then ignored until the timer runs out. Only one
// kart is remembered, so two karts inside displace each other in turn; the system's cooldown and
// its list of recent gates keep those repeats from paying.
void PointsGate::reportKarts(Kart* const* karts, uint32_t count)
{
    if (system == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        Kart* kart = karts[i];
        if (kart == nullptr || kart == rememberedKart)
            continue;
        // Remembered before the tests below, so a kart that entered backwards and turns round
        // inside is not judged until the timer has run out.
        rememberedKart = kart;
        rememberTimer = kRememberSeconds;
        // Offline and on the host the pass is judged here at once.
        if (kart->locallyDriven && kart->trackProgress.facingBackwards == 0 && !system->isNetworkClient())
            system->onKartThroughGate(*this, *kart);
    }
}

// Uses the same two functions as the real award but changes nothing. It does not look at the
// cooldown, the recent gates or the kart's place, so it tells what a pass is worth and not whether
// it will count.
int32_t PointsGate::previewPoints(const Kart& kart) const
{
    if (system == nullptr)
        return 0;
    const uint32_t index = system->kartIndexOf(kart);
    if (index >= RaceModeSystem::kKarts)
        return 0;
    const RaceSystemPointsGate::NextLevel next = system->nextMultiplier(index, *this);
    // The award's own sum, so the preview is what the pass pays whatever the star setting.
    return system->passPoints(next.level, hasStar != 0, nullptr);
}

// The timers run first, so they advance even for a gate that has no volume.
void PointsGate::update(float dt)
{
    if (system == nullptr)
        return;
    if (rememberTimer > 0.0f) {
        rememberTimer -= dt;
        if (rememberTimer <= 0.0f)
            rememberedKart = nullptr;
    }
    if (state == kTaken) {
        const float limit = raceModeFloat(system->activationTime);
        // The timer is held at the limit and cannot run past it. With a limit of 0 or less it
        // stays at 0 and the gate remains taken until a restart or a new spawn sets it active.
        reactivationTimer = std::min(reactivationTimer + dt, std::max(limit, 0.0f));
        if (limit > 0.0f && reactivationTimer >= limit) {
            state = kActive;
            reactivationTimer = 0.0f;
        }
    }
    if (volume == nullptr)
        return;
    // The query's array lives in this stack buffer. If the query fails, no karts are reported in
    // this update.
    alignas(16) uint8_t bytes[kTriggerScratchBytes];
    qevo::QeMemoryAllocOnly scratch(bytes, sizeof(bytes), qevo::QeAllocDesc("unknown"));
    qevo::QeArray<qevo::QeGameComponent*> inside(scratch);
    if (volume->collectInside(inside, kTriggerQueryFlags) != qevo::QE_OK)
        return;
    constexpr uint32_t kMostKarts = 16;
    Kart* found[kMostKarts];
    uint32_t count = 0;
    // Several objects in the volume can belong to the same kart, so each kart is added once. The
    // count test keeps writes inside found.
    for (qevo::QeGameComponent* object : inside) {
        Kart* kart = kartOfObject(object);
        if (kart != nullptr && count < kMostKarts && std::find(found, found + count, kart) == found + count)
            found[count++] = kart;
    }
    reportKarts(found, count);
}

static RaceComponentFactory<PointsGate, RaceSystemPointsGate> s_pointsGateFactory("PointsGate");

qevo::QEerrno registerPointsGateComponent(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                          RaceSystemPointsGate* system)
{
    return registerRaceComponent(list, pool, s_pointsGateFactory, system);
}

const qevo::QeObjectTypeInfo* RaceSystemPointsGate::getType() const
{
    return &typeInfo;
}

RaceSystemPointsGate::RaceSystemPointsGate()
{
    // Seeded from the clock as a start; seedRandom() replaces this seed.
    random.seed(uint32_t(qevo::qeTimeMilliseconds()));
    // The order has to match the names in activate(): start, restart, finished and quit. The last
    // two share one handler.
    subscriptions[0].bind<RaceSystemPointsGate, &RaceSystemPointsGate::onIgnoredMessage>(this);
    subscriptions[1].bind<RaceSystemPointsGate, &RaceSystemPointsGate::onRestartMessage>(this);
    subscriptions[2].bind<RaceSystemPointsGate, &RaceSystemPointsGate::onEndMessage>(this);
    subscriptions[3].bind<RaceSystemPointsGate, &RaceSystemPointsGate::onEndMessage>(this);
}

RaceSystemPointsGate::~RaceSystemPointsGate()
{
    cancelSubscriptions();
    // Gates can outlive the system. With a null pointer their update and report methods return
    // early.
    for (uint32_t i = 0; i < gateCount; ++i)
        gates[i]->system = nullptr;
}

qevo::QEerrno RaceSystemPointsGate::initialise()
{
    return takePools(pools, taken);
}

// A factory list set directly wins over the owner's. Without a list or a first pool nothing is
// registered, and that is not treated as an error.
qevo::QEerrno RaceSystemPointsGate::registerComponentTypes()
{
    qevo::QeComponentFactoryList* list =
        componentFactories != nullptr ? componentFactories : owner != nullptr ? owner->getComponentFactories() : nullptr;
    if (list == nullptr || taken[0] == nullptr)
        return qevo::QE_OK;
    return registerPointsGateComponent(*list, *taken[0], this);
}

qevo::QEerrno RaceSystemPointsGate::shutdown()
{
    cancelSubscriptions();
    gateCount = 0;
    gatesSorted = 0;
    return qevo::QE_OK;
}

void RaceSystemPointsGate::seedRandom(uint32_t seed)
{
    seedRaceGenerator(random, seed);
}

SpawnerSystem* RaceSystemPointsGate::getSpawnerSystem() const
{
    if (spawnerOverride != nullptr)
        return spawnerOverride;
    return owner != nullptr ? owner->findSystem<SpawnerSystem>() : nullptr;
}

// Returns a space only once it is built, and this holds for an override too. Callers take null to
// mean that gate distances cannot be worked out yet.
const TrackSpace* RaceSystemPointsGate::findTrackSpace() const
{
    const TrackSpace* space = trackSpaceOverride;
    if (space == nullptr)
        if (const TrackSpaceSystem* spaces = TrackSpaceSystem::getInstance())
            space = spaces->getTrackSpace(0);
    return space != nullptr && space->isBuilt() ? space : nullptr;
}

// Old subscriptions are cancelled before new ones are made, so a second call does not subscribe
// the same handlers twice.
void RaceSystemPointsGate::activate()
{
    resetKarts();
    cancelSubscriptions();
    if (GameMessageBus* bus = GameMessageBus::get()) {
        const char* const names[kSubscriptions] = {"RACE_FLOW_START", "RACE_FLOW_RESTART", "RACE_FLOW_FINISHED",
                                                   "RACE_FLOW_QUIT"};
        for (uint32_t i = 0; i < kSubscriptions; ++i)
            bus->subscribe(names[i], &subscriptions[i]);
    }
    // One pooled gate for each gate spawner of the track; a track without any makes none.
    if (SpawnerSystem* spawners = getSpawnerSystem()) {
        // Relies on the three gate kinds having consecutive values with the large one last.
        // deactivate() walks the same range.
        for (uint32_t kind = kSpawnPointsGate; kind <= kSpawnPointsGateLarge; ++kind) {
            const uint32_t count = spawners->getComponentCount(kind);
            if (count > 0 && spawners->createObjectSpawner(kind, count, 1) == qevo::QE_OK)
                createdSpawners |= 1u << (kind - kSpawnPointsGate);
        }
        qevo::qeTraceChannel("RACE", "Gates: the track places %u points gates\n",
                             spawners->getComponentCount(kSpawnPointsGate) +
                                 spawners->getComponentCount(kSpawnPointsGateSmall) +
                                 spawners->getComponentCount(kSpawnPointsGateLarge));
    }
}

void RaceSystemPointsGate::deactivate()
{
    // The spawners go first; the loop further down then detaches whichever gates are still listed.
    if (SpawnerSystem* spawners = getSpawnerSystem())
        for (uint32_t kind = kSpawnPointsGate; kind <= kSpawnPointsGateLarge; ++kind)
            if ((createdSpawners & 1u << (kind - kSpawnPointsGate)) != 0)
                spawners->destroyObjectSpawner(kind);
    createdSpawners = 0;
    cancelSubscriptions();
    resetKarts();
    for (uint32_t i = 0; i < gateCount; ++i)
        gates[i]->system = nullptr;
    gateCount = 0;
    gatesSorted = 0;
}

// An id of 0 means not subscribed, so calling this repeatedly does no harm. The ids are cleared
// even when there is no bus.
void RaceSystemPointsGate::cancelSubscriptions()
{
    GameMessageBus* bus = GameMessageBus::get();
    for (MessageSubscription& subscription : subscriptions) {
        if (bus != nullptr && subscription.id != 0)
            bus->unsubscribe(subscription.id, &subscription);
        subscription.id = 0;
    }
}

// Puts the gates back to their fresh state but keeps their list and order, since they have not
// moved. Clearing the kart records also ends the chains.
void RaceSystemPointsGate::onRestartMessage(const GameMessageHeader*)
{
    for (uint32_t i = 0; i < gateCount; ++i) {
        PointsGate& gate = *gates[i];
        gate.state = PointsGate::kActive;
        gate.hasStar = 0;
        gate.reactivationTimer = 0.0f;
        gate.rememberedKart = nullptr;
        gate.rememberTimer = 0.0f;
    }
    resetKarts();
}

// Null, an already listed gate and a full list are ignored without a report. A new gate goes to
// the end, so the distance order no longer holds and update() has to sort again.
void RaceSystemPointsGate::addGate(PointsGate* gate)
{
    if (gate == nullptr || gateCount >= kMaxGates || std::find(gates, gates + gateCount, gate) != gates + gateCount)
        return;
    gates[gateCount++] = gate;
    gatesSorted = 0;
}

void RaceSystemPointsGate::removeGate(PointsGate* gate)
{
    // std::remove keeps the order of the rest, so a sorted list stays sorted. For a gate not in
    // the list it returns the old end and the count does not change.
    PointsGate** end = std::remove(gates, gates + gateCount, gate);
    gateCount = uint32_t(end - gates);
    if (nextGate > gateCount)
        nextGate = 0;
}

void RaceSystemPointsGate::giveStar(PointsGate& gate)
{
    gate.hasStar = 1;
}

// Returns false, to be tried again at the next update, until there are gates, all of them are
// active and the track space is built. A gate without a spawnable parent component is sorted by
// the distance it already has.
bool RaceSystemPointsGate::sortGates()
{
    if (gateCount == 0)
        return false;
    for (uint32_t i = 0; i < gateCount; ++i)
        if (gates[i]->state != PointsGate::kActive)
            return false;
    const TrackSpace* space = findTrackSpace();
    if (space == nullptr)
        return false;
    for (uint32_t i = 0; i < gateCount; ++i) {
        const qevo::QeGameComponent* spawnable =
            gates[i]->parent != nullptr ? gates[i]->parent->findComponent(&SpawnableObjectComponent::typeInfo) : nullptr;
        if (spawnable == nullptr)
            continue;
        qevo::QeMatrix4 at;
        // Copies 16 floats starting at the first element, which relies on the matrix rows lying
        // one after another in memory.
        std::copy_n(static_cast<const SpawnableObjectComponent*>(spawnable)->getWorldMatrix(), 16, &at.row[0].x);
        gates[i]->distance = space->getTrackDistanceAt(at, nullptr);
    }
    // Stable, so gates at the same distance keep the order in which they were added.
    std::stable_sort(gates, gates + gateCount,
                     [](const PointsGate* a, const PointsGate* b) { return a->distance < b->distance; });
    gatesSorted = 1;
    // The sort moves gates to other indices, so an old index would point at a different gate.
    nextGate = 0;
    return true;
}

// Needs the gates sorted by distance. It adds to stars without clearing it first, so the caller
// has to start it at 0.
uint32_t RaceSystemPointsGate::collectWindow(float start, float end, uint32_t from, PointsGate** out, uint32_t capacity,
                                             uint32_t* stars) const
{
    uint32_t count = 0;
    for (uint32_t i = from; i < gateCount && count < capacity; ++i) {
        PointsGate* gate = gates[i];
        if (gate->distance < start)
            continue;
        // Later gates are at least as far away, so the search can end here.
        if (gate->distance > end)
            break;
        if (count == 0)
            end += 10.0f; // the window grows a little once it holds a gate
        out[count++] = gate;
        if (gate->hasStar != 0)
            ++*stars;
    }
    return count;
}

// Both ends are included: 1 and 3 give 1, 2 or 3. If most is not above least, least is returned
// and no number is drawn, which also avoids a remainder by zero.
static int32_t randomBetween(qevo::QeRandom& random, int32_t least, int32_t most)
{
    if (most <= least)
        return least;
    return least + int32_t(random.next() % uint32_t(most - least + 1));
}

// Looks at the stretch from the leader to an offset ahead, in a second pass beyond the finish line
// if it reaches that far. A negative distance means there is no leader, and nothing is placed.
void RaceSystemPointsGate::placeStars(float leaderDistance, float trackLength)
{
    if (!gatesSorted || gateCount == 0 || leaderDistance < 0.0f)
        return;
    float start = leaderDistance;
    float end = leaderDistance + raceModeFloat(leadKartOffset);
    for (uint32_t pass = 0; pass < 2; ++pass) {
        PointsGate* window[kMaxGates];
        uint32_t stars = 0;
        const uint32_t count = collectWindow(start, end, nextGate, window, kMaxGates, &stars);
        gatesUntilStars -= int32_t(count);
        if (count > 0 && gatesUntilStars <= 0) {
            // A group is three gates, and the number drawn is for each group. With 7 gates there
            // are 2 groups, so a draw of 2 wants 4 stars; fewer than three gates want none.
            const int32_t groups = int32_t(count / 3);
            const int32_t wanted =
                randomBetween(random, raceModeInt(starsPerGroup[0]), raceModeInt(starsPerGroup[1])) * groups;
            // Stars already in the window count towards the wanted number. A pick that lands on a
            // gate with a star uses up its turn, so fewer may be given, but the loop is sure to
            // end.
            for (int32_t n = int32_t(stars); n < wanted; ++n) {
                PointsGate* pick = window[random.next() % count];
                if (pick->hasStar == 0)
                    giveStar(*pick);
            }
            // The value drawn is in groups of three gates, so a draw of 3 sets the countdown to 9.
            // It is set again even when no star was given.
            gatesUntilStars =
                randomBetween(random, raceModeInt(spawnFrequency[0]), raceModeInt(spawnFrequency[1])) * 3;
        }
        // On a track of 1000 with the leader at 950 and an offset of 100 the end is 1050, so the
        // second pass covers 0 to 50. A length of 0 or less is unknown and allows no second pass.
        if (trackLength <= 0.0f || end <= trackLength)
            return;
        start = 0.0f;
        end -= trackLength;
        nextGate = 0;
    }
}

// Stores handles, not numbers; the raceMode functions read the value at the point of use. The
// shared handles are bound first because several of them are copied from there.
void RaceSystemPointsGate::onGameValuesChanged()
{
    bindGatesValues();
    const GatesValueHandles& shared = gatesValues();
    pointAllocation = shared.pointAllocation;
    chainTimes[0] = getGameValue("gates.multiplier_time.class_50");
    chainTimes[1] = getGameValue("gates.multiplier_time.class_100");
    chainTimes[2] = getGameValue("gates.multiplier_time.class_150");
    minimumTimeBetweenGates = shared.minimumTimeBetweenGates;
    pointsForStar = shared.pointsForStar;
    starsUseMultiplier = shared.starsUseMultiplier;
    starLevelIncrease = getGameValue("gates.star.multiplyer_increase_for_star");
    activationTime = shared.activationTime;
    lastPlaceDistance = shared.twelfthPlaceScoringDistance;
    leadKartOffset = getGameValue("gates.star.leadKartOffset");
    starsPerGroup[0] = getGameValue("gates.star.minStarsPerGroup");
    starsPerGroup[1] = getGameValue("gates.star.maxStarsPerGroup");
    spawnFrequency[0] = getGameValue("gates.star.minSpawnFrequency");
    spawnFrequency[1] = getGameValue("gates.star.maxSpawnFrequency");
}

void RaceSystemPointsGate::resetKarts()
{
    for (KartRecord& record : karts) {
        record = KartRecord();
        // Level 0 marks a kart that has passed no gate since the reset, while a chain that has
        // ended stands at 1.
        record.multiplier = 0;
    }
    nextGate = 0;
}

// Classes 0, 1 and 2 choose the three chain times, and an override of 0 or more replaces the
// race's class. Any other class gives 0 seconds, so a chain runs out as soon as it starts and the
// level does not build up.
float RaceSystemPointsGate::getChainTime() const
{
    const int32_t kartClass = kartClassOverride >= 0 ? kartClassOverride : raceKartClass();
    return kartClass >= 0 && kartClass < 3 ? raceModeFloat(chainTimes[kartClass]) : 0.0f;
}

// Keeps a kart from earning twice by going back and forth through one gate. The gate counts again
// once later passes have pushed it out of the list.
bool RaceSystemPointsGate::hasPassedRecently(uint32_t kartIndex, const PointsGate& gate) const
{
    if (kartIndex >= kKarts)
        return false;
    const KartRecord& record = karts[kartIndex];
    return std::find(record.lastGates, record.lastGates + kRecentGates, &gate) != record.lastGates + kRecentGates;
}

// Tells what the next pass would give without changing the record. After level 2 with 1.5 seconds
// left, the same colour gives level 3; with no time left it gives level 1 but is not a new chain;
// another colour gives level 1 and a new chain.
RaceSystemPointsGate::NextLevel RaceSystemPointsGate::nextMultiplier(uint32_t kartIndex, const PointsGate& gate) const
{
    NextLevel next{1, true, 0.0f};
    if (kartIndex >= kKarts)
        return next;
    const KartRecord& record = karts[kartIndex];
    const PointsGate* last = record.lastGates[0];
    if (last == nullptr || last->colourIndex != gate.colourIndex)
        return next;
    next.newChain = false;
    next.timeLeft = std::max(record.multiplierExpiry - getRaceTime(), 0.0f);
    // At the highest level the multiplier stays as it is, and the pass still counts as a continued
    // chain.
    if (next.timeLeft > 0.0f)
        next.level = record.multiplier >= kMaxLevel ? record.multiplier : record.multiplier + 1;
    return next;
}

// With a base of 10, level 3 without a star pays 30. With a star worth 5 that uses the multiplier
// and raises the level by 1, it pays 3 times 5 plus 4 times 10, so 55. The preview passes null for
// levelAfter.
int32_t RaceSystemPointsGate::passPoints(uint32_t level, bool star, uint32_t* levelAfter) const
{
    const int32_t base = raceModeInt(pointAllocation);
    if (!star) {
        if (levelAfter != nullptr)
            *levelAfter = level;
        return int32_t(level) * base;
    }
    int32_t starPoints = raceModeInt(pointsForStar);
    // The star's own points use the level before the raise; the base points below use the level
    // after it.
    if (raceModeBool(starsUseMultiplier))
        starPoints *= int32_t(level);
    const int32_t increase = std::max(raceModeInt(starLevelIncrease), 0);
    const uint32_t raised = std::min(level + uint32_t(increase), kMaxLevel);
    if (levelAfter != nullptr)
        *levelAfter = raised;
    return starPoints + base * int32_t(raised);
}

// Needs player.raceData to be set, which the caller has checked. With a limit of 50, a kart 40
// behind eleventh place may score and one 60 behind may not. A limit of 0 or less bars the last
// kart altogether.
bool RaceSystemPointsGate::lastKartMayScore(const Player& player) const
{
    const float limit = raceModeFloat(lastPlaceDistance);
    if (!(limit > 0.0f))
        return false;
    for (uint32_t slot = 0; slot < getPlayerCount(); ++slot) {
        const Player* ahead = getPlayerAt(slot);
        if (ahead != nullptr && ahead->raceData != nullptr && ahead->raceData->racePosition == kLastPosition - 1)
            return ahead->raceData->raceDistance - player.raceData->raceDistance <= limit;
    }
    // Nobody holds eleventh place, so there is no gap to measure and the kart may score.
    return true;
}

// The tests come first and change nothing, so a refused pass costs the kart neither its cooldown
// nor its chain.
void RaceSystemPointsGate::onKartThroughGate(PointsGate& gate, Kart& kart)
{
    const uint32_t index = kartIndexOf(kart);
    Player* player = getPlayerOfKart(kart);
    if (index >= kKarts || player == nullptr || player->raceData == nullptr || player->raceData->finished != 0 ||
        kart.trackProgress.finished != 0 || karts[index].gateCooldown > 0.0f)
        return;
    if (player->raceData->racePosition == kLastPosition && !lastKartMayScore(*player))
        return;
    if (hasPassedRecently(index, gate))
        return;
    karts[index].gateCooldown = raceModeFloat(minimumTimeBetweenGates);
    // Has to be read before applyPass(), which overwrites the chain record it is worked out from.
    const NextLevel next = nextMultiplier(index, gate);
    uint32_t level = next.level;
    const bool star = gate.hasStar != 0;
    // With a star this also raises level, so the chain is stored at the raised level and not at
    // the one the points started from.
    const int32_t total = passPoints(next.level, star, &level);
    addScore(*player, total);
    applyPass(gate, index, level, raceModeInt(pointAllocation), total, star, next.newChain, next.timeLeft);
}

// Records the chain and sends cues and messages, but adds no score; the caller has done that. The
// player may be null, and then the cues are left out while the messages still go out.
void RaceSystemPointsGate::applyPass(PointsGate& gate, uint32_t kartIndex, uint32_t level, int32_t base, int32_t total,
                                     bool star, bool newChain, float timeLeft)
{
    Player* player = getPlayerOfKartIndex(kartIndex);
    if (player != nullptr)
        playCue(*player, kCuePass);
    if (newChain) {
        // Reports the old chain as lost and starts again at level 1. A star then needs
        // continueChain() as well, to store the raised level.
        restartChain(kartIndex, &gate);
        if (player != nullptr)
            playCue(*player, kCueNewChain);
        if (star)
            continueChain(kartIndex, gate, level);
    } else {
        continueChain(kartIndex, gate, level);
        if (player != nullptr)
            playCue(*player, kCueLevelBase + level);
    }
    ScoreIncreaseMessage increase{};
    increase.player = player;
    increase.points = total;
    sendGameMessage(&increase.header, "SCOREINCREASE", sizeof(increase));
    if (star && player != nullptr)
        playCue(*player, kCueStar);
    GateCollisionMessage collision{};
    collision.kart = getKartAt(kartIndex);
    collision.gate = gate.colourIndex;
    collision.value = level;
    // 1 when the pass carried on a chain, 0 when it began a new one.
    collision.flag = newChain ? 0 : 1;
    collision.seconds = timeLeft;
    collision.basePoints = base;
    collision.totalPoints = total;
    collision.star = star ? 1 : 0;
    sendGameMessage(&collision.header, "GATECOLLISION", sizeof(collision));
    // Cleared after the messages have been filled. From here the gate's own update() counts the
    // time until it is active again.
    gate.hasStar = 0;
    gate.state = PointsGate::kTaken;
    gate.reactivationTimer = 0.0f;
}

// Stores the gate as the newest, the capped level and a full new chain time. Time left over from
// the last gate is not added.
void RaceSystemPointsGate::continueChain(uint32_t kartIndex, const PointsGate& gate, uint32_t level)
{
    if (kartIndex >= kKarts)
        return;
    KartRecord& record = karts[kartIndex];
    // Moves the entries one place up and drops the oldest, so with three places A, B, C becomes D,
    // A, B once D is stored. The ranges overlap, so the copy has to run from the back.
    std::copy_backward(record.lastGates, record.lastGates + kRecentGates - 1, record.lastGates + kRecentGates);
    record.lastGates[0] = &gate;
    record.multiplier = std::min(level, kMaxLevel);
    record.multiplierExpiry = getRaceTime() + getChainTime();
    record.chainActive = 1;
}

// Does two jobs: with a gate it starts a new chain at level 1, and with null it ends a chain that
// has run out of time. In the second case the recent gates are kept, so the same colour next is
// not a new chain but pays at level 1.
void RaceSystemPointsGate::restartChain(uint32_t kartIndex, const PointsGate* gate)
{
    if (kartIndex >= kKarts)
        return;
    KartRecord& record = karts[kartIndex];
    if (gate != nullptr) {
        std::copy_backward(record.lastGates, record.lastGates + kRecentGates - 1, record.lastGates + kRecentGates);
        record.lastGates[0] = gate;
    }
    GateMultiplierLostMessage lost{};
    lost.kart = getKartAt(kartIndex);
    // Read before the reset below, so the message carries the level that was lost.
    lost.level = record.multiplier;
    sendGameMessage(&lost.header, "GATEMULTIPLIERLOST", sizeof(lost));
    record.multiplier = 1;
    if (gate != nullptr) {
        record.multiplierExpiry = getRaceTime() + getChainTime();
        record.chainActive = 1;
    } else {
        // Stops update() from ending the same chain again, and sending the message again, at each
        // later update.
        record.chainActive = 0;
    }
}

// Placing stars and ending chains is left to the host or an offline game. A client still sorts its
// gates and counts down the cooldowns.
qevo::QEerrno RaceSystemPointsGate::update(float dt)
{
    const bool judges = !isNetworkClient();
    if (!gatesSorted)
        sortGates();
    if (judges && gatesSorted) {
        const TrackSpace* space = findTrackSpace();
        // Stays negative when nobody in first place has a kart or there is no track space, and
        // placeStars() then does nothing.
        float leader = -1.0f;
        for (uint32_t slot = 0; space != nullptr && slot < getPlayerCount(); ++slot) {
            const Player* player = getPlayerAt(slot);
            const Kart* kart = player != nullptr ? player->getKart() : nullptr;
            if (kart != nullptr && player->raceData != nullptr && player->raceData->racePosition == 0)
                leader = space->getTrackDistanceAt(kart->kartTransform, nullptr);
        }
        placeStars(leader, space != nullptr ? space->getMainLength() : 0.0f);
    }
    const float now = getRaceTime();
    for (uint32_t i = 0; i < kKarts; ++i) {
        KartRecord& record = karts[i];
        // Held at 0, since a pass is refused only while the cooldown is above it.
        record.gateCooldown = std::max(0.0f, record.gateCooldown - dt);
        // A chain that expires exactly now is ended too, which agrees with nextMultiplier(), where
        // zero time left no longer raises the level.
        if (judges && record.chainActive != 0 && record.multiplierExpiry <= now)
            restartChain(i, nullptr);
    }
    return qevo::QE_OK;
}

} // namespace game
