// The player, profile, statistics and unlock systems, each in its least form so far: its type record, the pools it takes in
// initialise (14, recorded, when one is missing) and the flags the game module relies on.
// Each grows into its full system with its own issue.
#pragma once
#include "gameplay/base/GameSubsystem.h"

namespace game {

class PlayerSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PlayerSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // "PLAYERS"
    PlayerSystem(); // runs while paused
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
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

class AchievementSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "AchievementSyst", parent GameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;
};

} // namespace game
