// The player, profile, statistics and unlock systems, each in its least form so far: its type record, the pools it takes in
// initialise (14, recorded, when one is missing) and the flags the game module relies on.
// Each grows into its full system with its own issue.
#pragma once
#include "game_event_structure/Player.h"
#include "gameplay/base/GameSubsystem.h"

namespace qevo {
class QeModule;
}

namespace game {

class PlayerSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PlayerSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // "PLAYERS"
    static constexpr uint32_t kSlotCount = 12;
    PlayerSystem(); // runs while paused
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

    // Slot 0 to 11; null beyond. The slots live as long as the system.
    Player* getPlayer(uint32_t slot) { return slot < kSlotCount ? &players[slot] : nullptr; }

private:
    qevo::QeIAllocPool* taken[1] = {};
    Player players[kSlotCount];
};

class UnlockSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "UnlockSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // "UNLOCK_SYSTEM"
    UnlockSystem(); // active from construction
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
};

class StatsManagerModule : public GameRenderSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "StatsManagerMod", parent GameRenderSubsystem
    static const GameSubsystemPools pools; // "STATS_MANAGER"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
};

class GamerPicSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GamerPicSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // "IXO_NETWORK" (APPLICATION)
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
};

// Where an award goes: by default the achievements module, for the local user the presence
// module gives; tests record instead.
class AchievementAwardTarget {
public:
    virtual ~AchievementAwardTarget();
    // 22 when there is no user to award to; otherwise the achievements module's result.
    virtual qevo::QEerrno award(const Player& player, int32_t achievementId) = 0;
};

// The game's target: the presence module's primary local user, through the achievements module.
class ModuleAwardTarget final : public AchievementAwardTarget {
public:
    qevo::QEerrno award(const Player& player, int32_t achievementId) override;
    qevo::QeModule* presence = nullptr;     // a QePresenceModule, not owned
    qevo::QeModule* achievements = nullptr; // a QeAchievementsModule, not owned
};

class AchievementSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "AchievementSyst", parent GameSubsystem
    static const GameSubsystemPools pools; // none
    static constexpr uint32_t kAchievementCount = 128;

    AchievementSystem(); // every id -1
    const qevo::QeObjectTypeInfo* getType() const override;
    // Takes the owner's presence and achievements modules as the award target unless one is set.
    qevo::QEerrno initialise() override;

    // Awards achievement `index` (0 to 127) to a player: 22 (recorded) for a null player or one
    // that is not the first local player (awards belong to the machine's signed-in user), 2
    // (recorded) for an index above 127, 22 without a target; else the target's result.
    qevo::QEerrno awardAchievement(const Player* player, uint32_t index);

    int32_t getAchievementId(uint32_t index) const { return index < kAchievementCount ? ids[index] : -1; }
    void setAchievementId(uint32_t index, int32_t id)
    {
        if (index < kAchievementCount)
            ids[index] = id;
    }
    // Not owned; null: the modules' target.
    void setAwardTarget(AchievementAwardTarget* target) { awardTarget = target; }

private:
    int32_t ids[kAchievementCount];
    AchievementAwardTarget* awardTarget = nullptr;
    ModuleAwardTarget moduleTarget;
};

} // namespace game
