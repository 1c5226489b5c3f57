// The game core's own systems, each in its least form so far: its type record, the pools it takes in
// initialise (14, recorded, when one is missing) and the flags the game module relies on.
// Each grows into its full system with its own issue.
#pragma once
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"

namespace game {

class KartSpawnSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartSpawnSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // "SPAWNERS", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[2] = {};
};

class DLCSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "DLCSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // none
    DLCSystem(); // active from construction
    const qevo::QeObjectTypeInfo* getType() const override;
};

class GameCrawlerSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GameCrawlerSyst", parent GameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;
};

class SmoketestSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SmoketestSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;
};

class TrioDefinitionSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TrioDefinitionS", parent GameSubsystem
    static const GameSubsystemPools pools; // "PLAYERS"
    TrioDefinitionSystem(); // active from construction
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
};

} // namespace game
