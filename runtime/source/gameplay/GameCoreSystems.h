// The game core's own systems. Each has its type record, takes its pools in initialise (14,
// recorded, when one is missing) and sets the flags the game module relies on; what more one does
// is said at its class.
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
