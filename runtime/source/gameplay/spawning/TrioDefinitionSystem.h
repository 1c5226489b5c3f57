// Trio definitions: read from the game values, the asset groups that the next race's players need
// queued into load stage 7, and each kart handed its trio once the race's spawners have run.
#pragma once
#include "game_event_structure/TrioDefinition.h"
#include "gameplay/FileManager.h"
#include "gameplay/MessageSystem.h"
#include "gameplay/base/GameSubsystem.h"

namespace game {

class LoadingSet;
class PlayerSystem;

class TrioDefinitionSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TrioDefinitionS", parent GameSubsystem
    static const GameSubsystemPools pools;        // "PLAYERS"
    static constexpr uint32_t kSlots = 12;
    static constexpr int32_t kStageKey = kLoadingSetTrios;

    TrioDefinitionSystem(); // active from construction
    ~TrioDefinitionSystem() override;
    const qevo::QeObjectTypeInfo* getType() const override;
    // 14 without the pool; subscribes the spawner messages when the bus exists.
    qevo::QEerrno initialise() override;
    void onGameValuesChanged() override;
    // Watches the queued stage: an unloaded stage's steps are emptied.
    qevo::QEerrno update(float timeStep) override;
    // Every kart gets the first record (or `current`); the records are freed.
    qevo::QEerrno shutdown() override;

    // Tests and tools: the pool and the players without a game module.
    void attach(qevo::QeIAllocPool& recordPool, PlayerSystem* playerSystem);

    void setTrioForSlot(uint32_t slot, int32_t trio); // ignored for a slot above 11
    // Reads `count` and the records; returns 12 when the records cannot be had (none kept).
    qevo::QEerrno loadDefinitions();
    // The distinct trios of the players in slot order, one asset-group step each, into `stage`
    // (the file manager's stage 7 when null). An index at or above the count queues the group of
    // `current`, or nothing before the first load.
    void queueTrioAssetGroups(LoadingSet* stage = nullptr);
    void handOutTrios(const GameMessageHeader* message);

    uint32_t getCount() const { return count; }
    const TrioDefinition* getRecord(uint32_t i) const { return i < count ? &records[i] : nullptr; }
    const TrioDefinition* getCurrent() const { return current; }
    uint32_t getNeededCount() const { return neededCount; }
    int32_t getNeededTrio(uint32_t i) const { return i < kSlots ? neededTrios[i] : -1; }
    bool isAssigned(uint32_t slot) const { return slot < kSlots && assigned[slot]; }
    const TrioDefinition* getTrioForSlot(uint32_t slot) const { return slot < kSlots ? trioForSlot[slot] : nullptr; }

private:
    const TrioDefinition* recordFor(int32_t trio) const;
    void freeRecords();

    int32_t trioOfSlot[kSlots] = {}; // cleared so an unset slot reads trio 0, never garbage
    bool assigned[kSlots] = {};
    const TrioDefinition* trioForSlot[kSlots] = {};
    TrioDefinition* records = nullptr; // from pool
    uint32_t count = 0;
    const TrioDefinition* current = nullptr;
    bool loaded = false;
    int32_t neededTrios[kSlots];
    uint32_t neededCount = 0;
    LoadingSet* stage = nullptr;
    uint32_t lastStageStatus = 0;
    qevo::QeIAllocPool* pool = nullptr; // "PLAYERS"
    PlayerSystem* players = nullptr;
    bool debugText = false;             // "trios.assetLoaderDebugTextOn"
    MessageSubscription subscriptions[2];
};

} // namespace game
