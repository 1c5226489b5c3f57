// The power-up, spawner and play-modifier systems. Each has its type record, takes its pools in
// initialise (14, recorded, when one is missing) and sets the flags the game module relies on; what
// more one does is said at its class.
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
