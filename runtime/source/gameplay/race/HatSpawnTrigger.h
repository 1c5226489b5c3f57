// A hat spawn trigger: a point on the track whose passing by the leading karts times the next hat.
// The leader passing it on a lap it has not yet used arms a delay of the race's kart class; the
// first kart in second place does the same with the second delay; when the delay runs out the
// host places a hat. With "StartSpawned" (the default) a hat is already placed at the race start
// and the first lap arms nothing. Update thread only.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeIAllocPool;
} // namespace qevo

namespace game {

class RaceSystemPickup;

// What the trigger reads of a kart each frame.
struct HatTriggerKart {
    float lapDistance;     // along the track on its current lap
    uint32_t racePosition; // 0 the leader
    uint32_t laps;         // laps completed
};

class HatSpawnTriggerComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "HatSpawnTrigger", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    static constexpr uint32_t kClasses = 3; // 50cc, 100cc, 150cc

    // The six delays and "StartSpawned" (true when absent; false starts the lap counts at 0).
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno onActivate() override;   // joins the pickup system's triggers
    qevo::QEerrno onDeactivate() override; // leaves them

    // The delay 0; the lap counts back to 1 with a start hat, else 0.
    void reset();
    // One frame: true when a hat is to be placed now (the caller places it unless it is a
    // network client). Only while the spawner is enabled.
    bool update(float dt, const HatTriggerKart* karts, uint32_t count, uint32_t kartClass);

    RaceSystemPickup* system = nullptr; // the registering system; not owned
    float leaderDelay[kClasses] = {};   // "50ccTimer", "100ccTimer", "150ccTimer"
    float secondDelay[kClasses] = {};   // "50ccTimer2nd" ...
    bool startSpawned = true;
    bool spawnerEnabled = true;
    float spawnTimer = 0.0f;
    uint32_t leaderLaps = 1;
    uint32_t secondLaps = 1;
    float distance = 0.0f; // along the track, set by the hat configuration
};

// Links the "HatSpawnTrigger" factory, its components owned by `system`, into `list`; the add's
// result.
qevo::QEerrno registerHatSpawnTrigger(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                      RaceSystemPickup* system);

} // namespace game
