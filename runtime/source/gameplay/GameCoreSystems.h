// The game core's own systems, each in its least form so far: its type record, the pools it takes in
// initialise (14, recorded, when one is missing) and the flags the game module relies on.
// Each grows into its full system with its own issue.
#pragma once
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/packs/DLCSystem.h"
#include "gameplay/spawning/KartSpawnSystem.h"
#include "gameplay/spawning/TrioDefinitionSystem.h"

namespace game {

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

} // namespace game
