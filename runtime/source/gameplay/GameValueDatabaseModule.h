// The game system that owns the game-value store: the first system the game module creates.
// It takes its pool "GAME_VALUE_DB" from the heap context "UPDATE", publishes the values as the
// property group "gvdb" and registers the 'GVDB' asset factory; lookups go through the store's
// single instance (game_values/GameValue.h) from anywhere.
#pragma once
#include "gameplay/base/GameSubsystem.h"
#include "game_values/GameValueDatabase.h"

namespace qevo {
class QeDSTAssetSystem;
class QePropertyRegistry;
class QeWorkerSet;
} // namespace qevo

namespace game {

class GameValueDatabaseModule final : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GameValueModule", parent GameSubsystem
    static const GameSubsystemPools pools;        // "GAME_VALUE_DB"
    const qevo::QeObjectTypeInfo* getType() const override;

    // What the store needs of the engine, set by the creator before initialise (each may be
    // null: no property group, no factory, reads at once). Not owned.
    void setEngineServices(qevo::QePropertyRegistry* properties, qevo::QeDSTAssetSystem* assetSystem,
                           qevo::QeWorkerSet* genericWorkers)
    {
        registry = properties;
        assets = assetSystem;
        workers = genericWorkers;
    }

    qevo::QEerrno initialise() override;             // 14 without the pool; the registry's error
    qevo::QEerrno registerComponentTypes() override; // 12, or the asset system's error
    // Ready and active; then the configuration's "Game.tune" overrides (GameValueOverrides.h)
    // are written over the values.
    void onGameValuesChanged() override;
    static constexpr uint32_t kOverrideBytes = 1024;
    qevo::QEerrno shutdown() override;

    GameValueDatabase& getDatabase() { return database; }
    qevo::QePropertyRegistry* getRegistry() const { return registry; }
    qevo::QeDSTAssetSystem* getAssetSystem() const { return assets; }
    qevo::QeWorkerSet* getWorkers() const { return workers; }

private:
    GameValueDatabase database;
    qevo::QePropertyRegistry* registry = nullptr;
    qevo::QeDSTAssetSystem* assets = nullptr;
    qevo::QeWorkerSet* workers = nullptr;
};

} // namespace game
