// The trophy's life on the track.
#include "gameplay/race/TrophyComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "gameplay/race/CatchTheTrophyRules.h"
#include "gameplay/race/RaceComponentSupport.h"
#include "gameplay/race/RaceModeSystem.h"
#include "gameplay/race/RaceModeValues.h"
#include "gameplay/race/RaceSystemVFXSpawner.h"
#include "track_data/TrackSpace.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace game {

namespace {

// The trophy values, by their place in kCatchTheTrophyKeys.
enum TrophyValue : uint32_t {
    kCollectedTime = 0,
    kDroppedTime = 1,
    kSpawningTime = 2,
    kDropHeight = 3,
    kDyingTime = 4,
    kDroppedLifeTime = 5,
    kNormalLifeTime = 6,
    kCollectionDyingTime = 7,
    // update() reads kOffsetX + i for i from 0 to 2, so places 9 and 10 hold the y and z offsets
    // although no enumerator names them; kOffsetScale therefore comes at 11.
    kOffsetX = 8,
    kOffsetScale = 11,
    kFlashTime = 12,
    kFlashFrequency = 13,
    kFlashMultiplier = 14,
};

// The effect kinds the trophy starts.
enum TrophyEffect : uint32_t { kEffectDying = 1, kEffectIntoKart = 2, kEffectCollect = 3, kEffectDrop = 4 };

constexpr float kPi = 3.14159265f;

// The share of a transition `timer` has run through over `seconds` (1 for a transition of no time).
float progress(float timer, float seconds)
{
    // A timer of 0.5 over 2 seconds gives 0.25, and a timer past the end stays at 1. A zero or
    // negative duration gives 1 without dividing, so such a state ends on its first update.
    return seconds > 0.0f ? std::clamp(timer / seconds, 0.0f, 1.0f) : 1.0f;
}

} // namespace

TrophyHost::~TrophyHost() = default;

const qevo::QeObjectTypeInfo TrophyComponent::typeInfo("Trophy", "TrophyComponent", &qevo::QeGameComponent::typeInfo);

const qevo::QeObjectTypeInfo* TrophyComponent::getTypeInfo() const
{
    return &typeInfo;
}

void* TrophyComponent::queryInterface(const qevo::QeObjectTypeInfo* type)
{
    // ISpawnable is a second base, so the cast moves the pointer to that part of the object;
    // handing out `this` as it is would give the caller the wrong address.
    return type == &ISpawnable::typeInfo ? static_cast<ISpawnable*>(this) : QeGameComponent::queryInterface(type);
}

float TrophyComponent::value(uint32_t index) const
{
    return raceModeFloat(catchTheTrophyValues().values[index]);
}

float TrophyComponent::getLife() const
{
    // `dropped` is reset by onSpawn() and changed by dropFrom(), so a trophy that has been dropped
    // keeps the dropped life after it lands.
    return value(dropped == kDroppedLife ? kDroppedLifeTime : kNormalLifeTime);
}

// The spawnable component sits beside the trophy under the same parent. Null comes back without a
// parent or without that component, so callers test the result.
static SpawnableObjectComponent* spawnableOf(const qevo::QeGameComponent& component)
{
    qevo::QeGameComponent* found =
        component.parent != nullptr ? component.parent->findComponent(&SpawnableObjectComponent::typeInfo) : nullptr;
    return static_cast<SpawnableObjectComponent*>(found);
}

uint32_t TrophyComponent::getObjectId() const
{
    const SpawnableObjectComponent* spawnable = spawnableOf(*this);
    return spawnable != nullptr ? spawnable->sequence : 0;
}

// The object is pooled, so what its last life left behind is reset here. `start` and `end` are
// not: each flight writes the ones it uses before reading them.
void TrophyComponent::onSpawn()
{
    core = TrophyState();
    core.state = kSpawning;
    core.holder = kNoKart;
    dropped = kNormalLife;
    visible = 1;
    size = 0.0f;
    points = 0;
    if (const SpawnableObjectComponent* spawnable = spawnableOf(*this)) {
        const float* matrix = spawnable->getWorldMatrix();
        // Floats 12 to 14 are the translation, as place() writes them. It has to be read before
        // place(), which overwrites the matrix with one of size 0.
        std::memcpy(core.position, matrix + 12, sizeof(core.position));
    }
    place();
    listWhereItLies();
}

// Called at spawn and again when a drop lands, because the flight has moved the trophy and the
// track lists it by position.
void TrophyComponent::listWhereItLies()
{
    TrackSpace* space = findRaceTrackSpace();
    joinTrackSpace(space, qevo::QeVector4{core.position[0], core.position[1], core.position[2], 0.0f}, space);
}

qevo::QEerrno TrophyComponent::onDeactivate()
{
    leaveTrackSpace(findRaceTrackSpace());
    return QeGameComponent::onDeactivate();
}

void TrophyComponent::onPark()
{
    leaveTrackSpace(findRaceTrackSpace());
    core.state = kNotInPlay;
    core.holder = kNoKart;
}

// Ends the trophy's life from inside update(). It is out of the track's lists and out of play
// before finish() is called, so whatever that sets off finds it already gone from the race.
void TrophyComponent::release()
{
    leaveTrackSpace(findRaceTrackSpace());
    core.holder = kNoKart;
    core.state = kNotInPlay;
    if (SpawnableObjectComponent* spawnable = spawnableOf(*this))
        spawnable->finish();
}

// Writes size and position into the spawnable object's world matrix. The model follows state
// changes through this call, which update() makes once at its end.
void TrophyComponent::place()
{
    SpawnableObjectComponent* spawnable = spawnableOf(*this);
    if (spawnable == nullptr)
        return;
    // A blinked-out trophy keeps its place with no size.
    const float s = visible != 0 ? size : 0.0f;
    const float matrix[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, core.position[0], core.position[1], core.position[2], 1};
    spawnable->setWorldMatrix(matrix);
}

// The kCollected step interpolates from `start`, so the place of the touch is saved before the
// position begins to move. The touch may come while the trophy is blinked out, hence `visible`.
void TrophyComponent::beginFlightToCollector()
{
    std::memcpy(start, core.position, sizeof(start));
    visible = 1;
}

void TrophyComponent::dropFrom(uint32_t kartIndex, const float from[3], const float to[3], RaceSystemVFXSpawner* effects)
{
    // The dropping kart remains the holder throughout the flight; the landing in update() clears
    // it.
    core.holder = kartIndex;
    dropped = kDroppedLife;
    core.state = kDropping;
    core.timer = 0.0f;
    size = 1.0f;
    visible = 1;
    std::memcpy(start, from, sizeof(start));
    std::memcpy(end, to, sizeof(end));
    std::memcpy(core.position, from, sizeof(core.position));
    if (effects != nullptr)
        effects->spawnEffect(kEffectDrop, from);
    place();
}

void TrophyComponent::poll()
{
    if (system == nullptr)
        return;
    // kNoKart is one past the last kart index, so it also serves as the size of a list that can
    // hold each kart once.
    uint32_t karts[kNoKart];
    const uint32_t count = system->kartsNear(core.position, kReach, karts, kNoKart);
    // The state is read again before each request, because a request may have the trophy taken at
    // once; the karts left in the list then no longer ask.
    for (uint32_t i = 0; i < count && (core.state == kSpawning || core.state == kOnTrack || core.state == kDropping ||
                                       core.state == kDying);
         ++i)
        system->requestTouch(karts[i], *this);
}

void TrophyComponent::update(float dt)
{
    switch (core.state) {
    case kParked:
        core.position[0] = core.position[1] = core.position[2] = kSpawnParkingPosition;
        break;
    case kSpawning: {
        const float seconds = value(kSpawningTime);
        // The timer stops exactly at the end. With 0.5 seconds and steps of 0.2 it runs 0.2, 0.4,
        // 0.5 and the size 0.4, 0.8, 1.
        core.timer = std::min(core.timer + dt, std::max(seconds, 0.0f));
        size = progress(core.timer, seconds);
        if (core.timer >= seconds) {
            core.state = kOnTrack;
            core.holder = kNoKart;
            core.timer = 0.0f; // its life on the track starts now
            size = 1.0f;
        }
        poll();
        break;
    }
    case kOnTrack: {
        // Polling comes before ageing, so a kart that reaches the trophy on the last update of its
        // life still gets to ask for it.
        poll();
        // If a touch was taken, the timer now belongs to the flight to the collector. Going on
        // would advance it and could replace the collected state with dying.
        if (core.state != kOnTrack)
            break;
        const float life = getLife();
        core.timer = std::min(core.timer + dt, std::max(life, 0.0f));
        const uint8_t shown = trophyFlashShown(life, value(kFlashTime), core.timer, value(kFlashMultiplier),
                                               value(kFlashFrequency))
                                  ? 1
                                  : 0;
        visible = shown;
        if (core.timer >= life) {
            // The life may run out during a blinked-out moment; without this the shrinking would
            // not be seen.
            visible = 1;
            core.timer = 0.0f;
            core.state = kDying;
            if (RaceSystemVFXSpawner* effects = system != nullptr ? system->getEffects() : nullptr)
                effects->spawnEffect(kEffectDying, core.position);
        }
        break;
    }
    case kDropping: {
        const float seconds = value(kDroppedTime);
        core.timer += dt;
        const float t = progress(core.timer, seconds);
        // Half a sine wave on top of the straight line: no lift at either end and the full drop
        // height at t = 0.5, so the trophy starts and lands exactly on `start` and `end`.
        const float lift = value(kDropHeight) * std::sin(kPi * t);
        for (uint32_t i = 0; i < 3; ++i)
            core.position[i] = start[i] + (end[i] - start[i]) * t;
        core.position[1] += lift;
        if (t >= 1.0f) {
            core.state = kOnTrack;
            core.holder = kNoKart;
            core.timer = 0.0f;
            listWhereItLies();
        } else if (t > kDropPollFraction) {
            poll();
        }
        break;
    }
    case kCollected: {
        const float seconds = value(kCollectedTime);
        core.timer += dt;
        const float t = progress(core.timer, seconds);
        // The trophy's own position stands in when the kart cannot be found, so the flight still
        // runs its time and ends. Otherwise the kart is looked up on each update and the flight
        // follows it as it drives.
        float target[3] = {core.position[0], core.position[1], core.position[2]};
        if (system != nullptr && system->kartPosition(core.holder, target))
            for (uint32_t i = 0; i < 3; ++i)
                target[i] += value(kOffsetX + i);
        for (uint32_t i = 0; i < 3; ++i)
            core.position[i] = start[i] + (target[i] - start[i]) * t;
        // Goes from full size to the carried scale: with a carryScale of 0.4 the size is 0.7
        // halfway.
        size = 1.0f + (core.carryScale - 1.0f) * t;
        if (t >= 1.0f) {
            // The state moves on before the host is told, so onCollected() is called once per
            // flight and sees the trophy already shrinking.
            core.state = kShrinkingIntoKart;
            core.timer = 0.0f;
            if (RaceSystemVFXSpawner* effects = system != nullptr ? system->getEffects() : nullptr)
                effects->spawnEffect(kEffectIntoKart, core.position);
            if (system != nullptr)
                system->onCollected(core.holder, *this);
        }
        break;
    }
    case kShrinkingIntoKart: {
        const float seconds = value(kCollectionDyingTime);
        core.timer += dt;
        const float t = progress(core.timer, seconds);
        if (system != nullptr)
            system->kartPosition(core.holder, core.position);
        // Starts from carryScale, where the flight ended, so the size does not jump between the
        // two states.
        size = core.carryScale * (1.0f - t);
        if (t >= 1.0f)
            release();
        break;
    }
    case kDying: {
        const float seconds = value(kDyingTime);
        core.timer += dt;
        const float t = progress(core.timer, seconds);
        size = 1.0f - t;
        poll();
        // The trophy can still be caught while it shrinks away. The state is checked again so that
        // a touch taken in this very poll() is not followed by its removal.
        if (core.state == kDying && t >= 1.0f) {
            // The host hears of the end before release() clears the holder and the state.
            if (system != nullptr)
                system->onRemoved(*this);
            release();
        }
        break;
    }
    // Out of play the matrix is left alone, so a parked or finished object is not moved by this
    // component.
    default:
        return;
    }
    place();
}

static RaceComponentFactory<TrophyComponent, TrophyHost> s_trophyFactory("Trophy");

qevo::QEerrno registerTrophyComponent(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool, TrophyHost* host)
{
    return registerRaceComponent(list, pool, s_trophyFactory, host);
}

} // namespace game
