// The power-up, spawner and play-modifier systems. Each has its type record, takes its pools in
// initialise (14, recorded, when one is missing) and sets the flags the game module relies on; what
// more one does is said at its class.
#pragma once
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/race/RaceGameSubsystem.h"

#include <cstdint>

namespace game {

class PickupComponentBase;
struct PickupSpawnList;

class TrainSpawnSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TrainSpawnSyste", parent GameSubsystem
    static const GameSubsystemPools pools; // "SPAWNERS", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[2] = {};
};

// The object spawner table: one per-race spawner a slot, made by a race mode for its objects
// and destroyed when the mode ends. A slot's spawner places the objects listed for it (the
// track's spawner data) at its spawn points, in list order, and takes them off the track again.
class SpawnerSystem : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SpawnerSystem", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // "SPAWNERS", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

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

private:
    struct SlotSpawner {
        const PickupSpawnList* points = nullptr;
        PickupComponentBase* objects[kObjectsPerSlot] = {};
        uint32_t objectCount = 0;
        uint32_t type = 0;
        uint32_t placed = 0;
        uint8_t created = 0;
    };
    qevo::QeIAllocPool* taken[2] = {};
    SlotSpawner slots[kSlots];
};

class NemesisSystem : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "NemesisSystem", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;
};

} // namespace game
