// The Catch The Trophy mode's trophy: a pooled object (spawnable type 10) that grows in at its
// spawn point, waits on the track for its life, blinks before it ends and shrinks away, or flies
// into the kart that collects it; a trophy a kart drops flies from the kart to the ground first.
// Its karts, its collection and its scoring are reached through TrophyHost, which the Catch The
// Trophy system is. Update thread only.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"
#include "gameplay/pickups/ObjectSpawner.h"
#include "gameplay/race/TrophyTouchRules.h"
#include "track_data/TrackRaceTargets.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeIAllocPool;
} // namespace qevo

namespace game {

class RaceSystemVFXSpawner;
class TrophyComponent;

class TrophyHost {
public:
    virtual ~TrophyHost();
    // The body position of kart `kartIndex`; false without that kart.
    virtual bool kartPosition(uint32_t kartIndex, float out[3]) const = 0;
    // The karts handled on this machine whose bodies lie within `radius` of `at`; their count.
    virtual uint32_t kartsNear(const float at[3], float radius, uint32_t* out, uint32_t capacity) const = 0;
    // A kart in the trophy's reach asks to collect it (network message 45).
    virtual void requestTouch(uint32_t kartIndex, TrophyComponent& trophy) = 0;
    // The trophy has flown into kart `kartIndex`: its points count.
    virtual void onCollected(uint32_t kartIndex, TrophyComponent& trophy) = 0;
    // The trophy's life is over.
    virtual void onRemoved(TrophyComponent& trophy) = 0;
    // Where the trophy's effects are started; null for none.
    virtual RaceSystemVFXSpawner* getEffects() const { return nullptr; }
};

// In play, the trophy is listed in the track volume it lies in for the computer drivers.
class TrophyComponent : public qevo::QeGameComponent, public ISpawnable, public TrackTrophy {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "Trophy", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    void* queryInterface(const qevo::QeObjectTypeInfo* type) override; // ISpawnable

    enum State : int32_t {
        kParked = 0,
        kSpawning = 1,
        kOnTrack = 2,
        kDropping = 3,
        kCollected = 4,
        kShrinkingIntoKart = 5,
        kDying = 6,
        kNotInPlay = 7,
    };
    enum Life : int32_t { kDroppedLife = 1, kNormalLife = 2 };
    static constexpr uint32_t kNoKart = 12;
    static constexpr float kReach = 2.5f;          // a kart body this near touches the trophy
    static constexpr float kDropPollFraction = 0.2f; // a dropped trophy can be caught after this share of its flight

    // The state's step (table below): spawning, on the track (its life, blinking near the end),
    // dropping, flying to the collector, shrinking into it, dying. Karts are polled while it is
    // spawning, on the track, dying and in the last 80 % of a drop.
    void update(float dt) override;
    // A touch has been taken (state 4): the flight to the collector starts where it is.
    void beginFlightToCollector();
    // The drop flight from `from` (the dropping kart's position) to `to` (the ground); the trophy
    // uses the dropped life and the dropping kart cannot catch it during the flight.
    void dropFrom(uint32_t kartIndex, const float from[3], const float to[3], RaceSystemVFXSpawner* effects);
    // The seconds of its life on the track (dropped or normal).
    float getLife() const;
    // Spawned, it starts growing in; parked, it is out of play.
    bool hasSpawnableObject() const override { return true; }
    void onSpawn() override;
    void onPark() override;
    void onFinish() override {}

    uint32_t getObjectId() const;
    int32_t getState() const { return core.state; }
    int32_t getTrophyState() const override { return core.state; }
    qevo::QEerrno onDeactivate() override; // out of the track's lists
    uint32_t getCarrier() const { return core.holder; }

    TrophyHost* system = nullptr; // the Catch The Trophy system; not owned
    TrophyState core;           // state, carrier, timer, the scale while flying to a collector, position
    int32_t dropped = kNormalLife;
    uint8_t visible = 1;
    float size = 0.0f; // of the model: 0 to 1
    int32_t points = 0;
    float start[3] = {};
    float end[3] = {};

private:
    void poll();
    void release();
    void place();
    void listWhereItLies();
    float value(uint32_t index) const;
};

qevo::QEerrno registerTrophyComponent(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool, TrophyHost* host);

} // namespace game
