// The power-up, spawner and play-modifier systems, each in its least form so far: its type record, the pools it takes in
// initialise (14, recorded, when one is missing) and the flags the game module relies on.
// Each grows into its full system with its own issue.
#pragma once
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/race/RaceGameSubsystem.h"

namespace game {

class TrainSpawnSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TrainSpawnSyste", parent GameSubsystem
    static const GameSubsystemPools pools; // "SPAWNERS", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[2] = {};
};

class SpawnerSystem : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SpawnerSystem", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // "SPAWNERS", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[2] = {};
};

class PlayModifierSystem : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PlayModifierSys", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // "PLAY_MODIFIER_SYSTEM"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
};

class NemesisSystem : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "NemesisSystem", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;
};

} // namespace game
