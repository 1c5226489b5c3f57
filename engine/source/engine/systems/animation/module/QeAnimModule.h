// The animation module ("AnimModule", listed as "Anim"). Initialise makes the pool
// ("UPDATE", "IXO_ANIMATION") the keyframe pool, creates the keyframe name table with
// "Animation.initialStringsCapacity" (512) entries, registers the keyframe asset factories
// (ANPA, ANST, ANCL, ASET, in that order), and creates the job pool on the worker set
// "Animation", the player list ("Animation.initialAnimPlayerCapacity", 128) and the ticker array
// ("Animation.initialAnimArrayCapacity", 64), and adds the component factories "Anim" and
// "MultiAnim" to the game-object builder's list. Each frame its scheduler entry ticks the tickers and
// starts the jobs of the playing players; the completion module ("AnimComplete") waits for them
// later in the same update-thread schedule. Everything here runs on the update thread.
#pragma once
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeAnimAssetFactory;
class QeAnimEventTicker;
class QeAnimJobPool;
class QeAnimPlayer;
class QeAnimPlayerList;
class QeApplicationServices;
class QeDSTAssetSystem;
class QeGameObjectBuilderModule;
class QeIAllocPool;
class QePropertiesModule;
class QePropertyRegistry;
class QeWorkerSet;
template <class T> class QeArray;

class QeAnimModule : public QeModule {
public:
    static constexpr uint32_t kFactoryCount = 4; // ANPA, ANST, ANCL, ASET

    static const QeObjectTypeInfo typeInfo; // "AnimModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    ~QeAnimModule() override;

    // 22 when "Application", "GameObjectBuilder" or "Properties" is missing or of another class.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // Stops at the first error (recorded): 14 without the pool or without an asset system, 12
    // when something cannot be allocated, a factory registration's own code.
    QEerrno initialise() override;
    // Ticks the tickers, then starts this frame's jobs with the frame's game time step.
    QEerrno schedulerEntry(const QeFrameTiming& timing) override;
    // Releases the jobs, tickers and players, then unregisters the factories in registration
    // order: an unregistration error is returned at once, that factory and the later ones stay
    // registered (and kept); 14 when factories remain but the asset system is gone.
    QEerrno shutdown() override;

    // Waits for the jobs the last scheduler entry started (the completion module's work).
    void completeJobs();

    // Components, on the update thread outside the jobs' window. 12: not added; 2: absent.
    QEerrno addPlayer(QeAnimPlayer* player);
    QEerrno removePlayer(QeAnimPlayer* player);
    QEerrno addTicker(QeAnimEventTicker* ticker);
    QEerrno removeTicker(QeAnimEventTicker* ticker);

    QeAnimPlayerList* getPlayerList() const { return players; }
    QePropertyRegistry* getRegistry() const;
    QeAnimAssetFactory* getFactory(uint32_t index) const { return index < kFactoryCount ? factories[index] : nullptr; }
    uint32_t tickerCount() const;

    // Set-up for hosts without the usual modules (tools, tests): before initialise; otherwise
    // everything comes from "Application".
    void setApplication(QeApplicationServices* module) { application = module; }
    void setPool(QeIAllocPool* newPool) { pool = newPool; }
    void setAssetSystem(QeDSTAssetSystem* system) { assets = system; }
    void setWorkerSet(QeWorkerSet* set) { workers = set; }
    void setRegistry(QePropertyRegistry* properties) { registry = properties; } // else the "Properties" module's
    void setBuilder(QeGameObjectBuilderModule* module) { builder = module; }

private:
    QEerrno registerFactories();
    // Gives the "Anim" and "MultiAnim" factories this module as their context and adds them to
    // the builder's component factory list.
    void registerComponentFactories();
    void releaseFrameState();

    QeApplicationServices* application = nullptr; // not owned
    QeGameObjectBuilderModule* builder = nullptr;  // not owned
    QePropertiesModule* properties = nullptr;      // not owned
    QeIAllocPool* pool = nullptr;                  // the keyframe (animation) pool
    QeDSTAssetSystem* assets = nullptr;            // not owned
    QeWorkerSet* workers = nullptr;                // "Animation"; null: jobs run on the update thread
    QePropertyRegistry* registry = nullptr;        // not owned; null: the properties module's
    QeAnimAssetFactory* factories[kFactoryCount] = {}; // from pool; null when not registered
    QeAnimJobPool* jobs = nullptr;                 // from pool
    QeAnimPlayerList* players = nullptr;           // from pool
    QeArray<QeAnimEventTicker*>* tickers = nullptr; // from pool, no maximum
};

} // namespace qevo
