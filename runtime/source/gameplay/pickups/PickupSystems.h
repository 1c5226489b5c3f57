// The power-up, spawner and play-modifier systems. Each has its type record, takes its pools in
// initialise (14, recorded, when one is missing) and sets the flags the game module relies on; what
// more one does is said at its class.
#pragma once
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/base/GameSubsystem.h"
#include "base/core/maths/QeRandom.h"
#include "gameplay/pickups/NemesisSystem.h"
#include "gameplay/pickups/ObjectSpawner.h"
#include "gameplay/pickups/TrainSpawner.h"
#include "gameplay/race/RaceGameSubsystem.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
}

namespace game {

class MoverManagerSystem;
class PickupComponentBase;
class SpawnerComponent;
struct PickupSpawnList;

// The track's train spawners: their carriages are made when the race initialises
// (RACE_FLOW_INITIALISE), released by race time every frame and removed when the race
// uninitialises (RACE_FLOW_UNINITIALISE). A release starts the carriage's spline mover through
// the movers' start message (79), which the host sends and every machine applies.
class TrainSpawnSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TrainSpawnSyste", parent GameSubsystem
    static const GameSubsystemPools pools; // "SPAWNERS", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    ~TrainSpawnSystem() override;
    // The pools (14 when one is missing) and the two race-flow subscriptions.
    qevo::QEerrno initialise() override;
    // The "TrainSpawner" factory over "SPAWNERS"; nothing without a list.
    qevo::QEerrno registerComponentTypes() override;
    void setComponentFactories(qevo::QeComponentFactoryList* list) { componentFactories = list; } // not owned
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override; // the subscriptions end, the carriages go

    static constexpr uint32_t kMaxSpawners = 16;
    // The spawners, as they activate and deactivate; 12 when full.
    qevo::QEerrno addSpawner(TrainSpawnComponent* spawner);
    void removeSpawner(TrainSpawnComponent* spawner);
    uint32_t getSpawnerCount() const { return spawnerCount; }

    // Each spawner's carriages, made from the template kind of its flags; then active.
    void createCarriages();
    void removeCarriages();
    bool isActive() const { return carriagesMade != 0; }
    // One frame at race time t: at most one release per spawner.
    void releaseCarriages(float t);

    // What makes the carriages (the world-object control's when none is set) and the movers'
    // manager whose messages start them (the game module's when none is set); not owned.
    void setCarriageMaker(TrainCarriageMaker* maker) { carriageMaker = maker; }
    void setMoverManager(MoverManagerSystem* movers) { moverOverride = movers; }
    float raceTimeOverride = -1.0f; // tests; below 0: the race clock's
    uint32_t releasedCount = 0;      // carriages released this race
    // The way the carriages travelled this race, frame by frame (a step longer than
    // kCarriageJump, a carriage put back at its spline's start, is not counted), and the
    // carriage-frames spent moving.
    static constexpr float kCarriageJump = 10.0f; // m
    float carriageTravel = 0.0f;
    uint32_t movingFrames = 0;
    // Carriages made this race with a solid body and with a clip playing.
    uint32_t solidCarriages = 0;
    uint32_t animatedCarriages = 0;
    uint32_t getCarriageCount() const;

    void onRaceInitialise(const GameMessageHeader* record);
    void onRaceUninitialise(const GameMessageHeader* record);

private:
    TrainCarriageMaker* getCarriageMaker();
    MoverManagerSystem* getMoverManager() const;
    void measureCarriages();

    qevo::QeIAllocPool* taken[2] = {};
    qevo::QeComponentFactoryList* componentFactories = nullptr;
    TrainSpawnComponent* spawners[kMaxSpawners] = {};
    uint32_t spawnerCount = 0;
    uint8_t carriagesMade = 0; // between race initialise and uninitialise
    TrainCarriageMaker* carriageMaker = nullptr;
    WorldTrainCarriageMaker* worldMaker = nullptr; // from "SYSTEM_MODULES", made at first need
    MoverManagerSystem* moverOverride = nullptr;
    MessageSubscription subscriptions[2];
};

// The object spawners of the race and the spawner components placed in the track's world. Race
// systems create the object spawners of the types they need when they activate; the race manager
// starts them (each creates its initial objects) after activating the race systems, resets them
// and stops them (every object leaves the world) when the race uninitialises. While the race
// flow has entered the race, every frame runs the spawner components of the started types, then
// each started spawner (finished objects are parked for reuse).
//
// The slot table beside it is the refuel and damage modes' placement of pickups they own
// themselves: one per-race spawner a slot, placing the listed objects at its spawn points.
class SpawnerSystem : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SpawnerSystem", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // "SPAWNERS", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;
    // The object and module pools given instead of the memory contexts' (tools, fuzz targets).
    qevo::QEerrno initialiseWithPools(qevo::QeIAllocPool& objects, qevo::QeIAllocPool& modules);
    // The six spawner factories over "SPAWNERS"; nothing without a list.
    qevo::QEerrno registerComponentTypes() override;
    void setComponentFactories(qevo::QeComponentFactoryList* list) { componentFactories = list; } // not owned
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override; // every object spawner goes
    ~SpawnerSystem() override;

    static constexpr uint32_t kMaxComponents = 64; // spawner components of one type
    static constexpr uint32_t kRandomSeed = 0x12345678u;

    // Creates the object spawner of `type`; 22 for a type of 23 or more, 17 when it exists, 12
    // when it cannot be allocated (the slot stays empty).
    qevo::QEerrno createObjectSpawner(uint32_t type, uint32_t initialCount, uint32_t refillCount);
    void destroyObjectSpawner(uint32_t type);
    ObjectSpawner* getObjectSpawner(uint32_t type) const { return type < kSpawnTypes ? spawners[type] : nullptr; }
    // Each existing spawner in type order creates its initial objects and joins the started
    // list; then the component lists of the started types run.
    void startSpawners();
    // Every running component forgets its object; every started spawner parks its objects.
    void resetSpawners();
    // The lists stop running; every started spawner removes its objects from the world.
    void stopSpawners();
    bool isStarted() const { return started != 0; }

    // Spawns at a placeable spawner of `type`, drawn with the system's generator from those
    // whose own spawning is off and whose object is not out (any, for the second form). False
    // when none is eligible.
    bool spawnAtRandomPlaceable(uint32_t type);
    bool spawnAtRandomPlaceableAny(uint32_t type);
    // The generator of the random placement from the race seed.
    void seedRandom(uint32_t seed);

    // The spawner components of a type, as they activate and deactivate. 12 when full.
    qevo::QEerrno addSpawnerComponent(SpawnerComponent* component);
    void removeSpawnerComponent(SpawnerComponent* component);
    uint32_t getComponentCount(uint32_t type) const { return type < kSpawnTypes ? componentCounts[type] : 0; }
    SpawnerComponent* getComponentAt(uint32_t type, uint32_t i) const
    {
        return type < kSpawnTypes && i < componentCounts[type] ? components[type][i] : nullptr;
    }

    // What makes the objects (the world-object control's when none is set) and where spawns are
    // announced; not owned.
    void setObjectMaker(SpawnableObjectMaker* maker) { objectMaker = maker; }
    void setMessageSink(SpawnMessageSink* sink);
    SpawnMessageSink* getMessageSink() const { return messageSink; }
    // A client's spawner components wait for the host's spawns. The race manager's role unless
    // set (-1 clears).
    void setNetworkRole(int32_t role) { roleOverride = role; }
    bool isNetworkClient() const;
    // The race flow has entered the race; the race flow's unless set (-1 clears).
    void setRaceEntered(int32_t entered) { enteredOverride = entered; }

    static constexpr uint32_t kSlots = 22;
    static constexpr uint32_t kObjectsPerSlot = 16;
    enum Slot : uint32_t { kSlotRefuel = 4 };
    enum ObjectType : uint32_t { kObjectFuelPickup = 4, kObjectTypeCount = 23 };

    // Makes slot `slot`'s spawner of world-object type `type` and places its objects, at most
    // `count` of them: each gets its spawn point and becomes available. 22 for a slot or type out
    // of range, 17 when the slot already has a spawner.
    qevo::QEerrno createAt(uint32_t slot, uint32_t type, uint32_t count);
    // Takes the slot's objects off the track and drops its spawner; nothing for an empty slot.
    void destroyAt(uint32_t slot);
    bool isCreated(uint32_t slot) const { return slot < kSlots && slots[slot].created != 0; }
    uint32_t getPlacedCount(uint32_t slot) const { return slot < kSlots ? slots[slot].placed : 0; }

    // The track's spawner data of a slot: its spawn points (not owned, must outlive the race) and
    // the objects it places. 12 when the slot's list is full, 22 for a slot out of range.
    qevo::QEerrno setSpawnPoints(uint32_t slot, const PickupSpawnList* points);
    qevo::QEerrno addObject(uint32_t slot, PickupComponentBase* object);

    // The game's maker of world objects; null until first needed (and in tests that set their own).
    const WorldSpawnableObjectMaker* getWorldMaker() const { return worldMaker; }
    // The maker set, else the game's (made at first need); null without either.
    SpawnableObjectMaker* getObjectMaker();

private:
    static constexpr uint32_t kSpawnTypes = 23;
    struct SlotSpawner {
        const PickupSpawnList* points = nullptr;
        PickupComponentBase* objects[kObjectsPerSlot] = {};
        uint32_t objectCount = 0;
        uint32_t type = 0;
        uint32_t placed = 0;
        uint8_t created = 0;
    };
    bool raceEntered() const;
    bool spawnAtRandom(uint32_t type, bool onlyParked);

    qevo::QeIAllocPool* taken[2] = {};
    qevo::QeComponentFactoryList* componentFactories = nullptr;
    ObjectSpawner* spawners[kSpawnTypes] = {};         // from "SPAWNERS"
    ObjectSpawner* startedSpawners[kSpawnTypes] = {};  // in start order
    uint32_t startedCount = 0;
    SpawnerComponent* components[kSpawnTypes][kMaxComponents] = {};
    uint32_t componentCounts[kSpawnTypes] = {};
    uint8_t running[kSpawnTypes] = {}; // the type's components run
    uint8_t started = 0;
    qevo::QeRandom random;
    SpawnableObjectMaker* objectMaker = nullptr;
    WorldSpawnableObjectMaker* worldMaker = nullptr; // from "SYSTEM_MODULES", made at first need
    SpawnMessageSink* messageSink = nullptr;
    int32_t roleOverride = -1;
    int32_t enteredOverride = -1;
    SlotSpawner slots[kSlots];
};

} // namespace game
