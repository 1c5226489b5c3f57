// The animation-network module ("MorphemeModule", found by the module name "Morpheme"): gives the
// runtime its memory (hooks over the pool "IXO_MORPHEME_BUCKET", scratch and instance
// allocators), registers the MRAN and MRNW asset factories and the "Morpheme" component factory,
// creates the network instances of the components and, when game code calls update once a
// frame, runs the networks of the active components as jobs on the chain "Animation" (one job
// per instance allocator, so no two jobs share one) and then lets each component read its
// outputs. Lists, counters and parity are touched only on the update thread outside the jobs;
// the scratch allocators are lent to the jobs under the module's lock. One module at a time.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/threads/QeCriticalSection.h"
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace an {
class AnChunkAllocator;
class AnScratchAllocator;
struct AnInstance;
} // namespace an

namespace qevo {

class QeAnimMorphemeAssetFactory;
class QeAnimMorphemeModule;
class QeAnimMorphemeNetworkAsset;
class QeApplicationServices;
class QeDSTAssetSystem;
class QeGameObjectBuilderModule;
class QeIAllocPool;
class QeJobBatch;
class QeJobChain;
class QeMessage;
class QeMorphemeComponent;
class QeMulticastMessageQueue;
class QeWorldMessageDispatcherModule;
struct QeJob;
template <class T> class QeArray;

// What one job runs: the components of one instance allocator (sized for 64-bit pointers).
struct QeMorphemeJobData {
    static constexpr uint32_t kMaxComponents = 61;
    QeAnimMorphemeModule* module;
    uint32_t count;
    uint32_t index; // the instance allocator
    QeMorphemeComponent* components[kMaxComponents];
};

class QeAnimMorphemeModule : public QeModule {
public:
    static constexpr uint32_t kMaxJobs = 64;
    static constexpr uint32_t kMaxWorkers = 16;            // scratch allocator slots
    static constexpr uint32_t kMaxInstanceAllocators = 15;
    static constexpr uint32_t kScratchBytes = 0x40000;
    static constexpr uint32_t kChunkBytes = 16 * 1024;
    static constexpr uint32_t kMaxListedInstances = 48;

    static const QeObjectTypeInfo typeInfo; // "MorphemeModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    QeAnimMorphemeModule();
    ~QeAnimMorphemeModule() override; // shuts down; clears the published module

    // 22 when "Application", "GameObjectBuilder", "Properties" or "WorldControl" is missing or of
    // another class; "DebugOSD" and "WorldMsgDisp" may be absent.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // Stops at the first failure: 12 without the pools, "WorldMessages" or the lists; a factory
    // registration's own code; 12 when the runtime or an allocator cannot be set up.
    QEerrno initialise() override;
    QEerrno onContextLeft() override; // empties the network asset list (the assets stay)
    // The scheduler's entry does no work: game code calls update(double).
    QEerrno schedulerEntry(const QeFrameTiming&) override { return QE_OK; }
    using QeModule::update;
    // Unregistration errors come back at once (the factory and the later ones stay registered);
    // 14 when factories remain but the asset system is gone.
    QEerrno shutdown() override;

    // The frame's update of `dt` seconds, update thread, after the karts have moved (see the
    // file's note). Nothing while the update flag is clear.
    void update(double dt);

    // An instance of the asset's network on the least loaded instance allocator, started; 2
    // without a definition or when the runtime refuses (nothing then changes).
    QEerrno createNetworkInstance(QeAnimMorphemeNetworkAsset& asset, an::AnInstance** outInstance,
                                  uint32_t* outAllocator, uint32_t* outNumber);
    // Takes the instance's memory requirement off its allocator's load, takes it out of the
    // instance table and destroys it.
    void destroyNetworkInstance(an::AnInstance* instance, uint32_t allocatorIndex);

    // The instance table: each instance createNetworkInstance makes goes into the first free of
    // its 48 entries, under the lock. Jobs hold up to 61 instances per allocator, so a full table
    // does not refuse an instance: it runs unlisted and registerInstance gives -1. Any thread.
    int32_t registerInstance(an::AnInstance* instance);
    void unregisterInstance(an::AnInstance* instance);
    an::AnInstance* getListedInstance(uint32_t entry); // null for a free entry or past 47
    uint32_t getListedCount();

    // Under the lock: the first free scratch allocator, emptied (null when all are lent out), and
    // giving one back into the first empty slot. Any thread.
    an::AnScratchAllocator* takeScratch();
    void returnScratch(an::AnScratchAllocator* scratch);

    // Component (de)activation; 1 without the list, 12 when the list is full.
    QEerrno activate(QeMorphemeComponent* component);
    QEerrno deactivate(QeMorphemeComponent* component);

    // Copies of registered bundle objects by id: the runtime reads their bytes while registered.
    QEerrno keepObjectCopy(uint32_t id, void* bytes);
    void freeObjectCopy(uint32_t id);
    QEerrno addNetworkAsset(QeAnimMorphemeNetworkAsset* asset);
    void removeNetworkAsset(QeAnimMorphemeNetworkAsset* asset);

    // Hosts without the usual modules (tests, tools), before initialise.
    void setApplication(QeApplicationServices* module) { application = module; }
    void setPools(QeIAllocPool* main, QeIAllocPool* bucket) { pool = main; bucketPool = bucket; }
    void setAssetSystem(QeDSTAssetSystem* system) { assets = system; }
    void setBuilder(QeGameObjectBuilderModule* module) { builder = module; }
    void setDispatcher(QeWorldMessageDispatcherModule* module) { dispatcher = module; }
    void setJobChain(QeJobChain* newChain) { chain = newChain; }
    void setJobFlag(bool on) { jobFlag = on; }
    // Frames with fewer selected components than this run them on the update thread: a network
    // takes a few microseconds, the chain's kick and wait some fifty.
    static constexpr uint32_t kMinComponentsForJobs = 32;
    void setMinComponentsForJobs(uint32_t count) { minComponentsForJobs = count; }

    QeDSTAssetSystem* getAssetSystem() const { return assets; }
    QeIAllocPool* getPool() const { return pool; }
    bool isUpdating() const { return updating; }
    uint32_t getWorkerCount() const { return workerCount; }
    uint32_t getScratchCount() const { return scratchCount; }
    uint32_t getInstanceAllocatorCount() const { return instanceAllocatorCount; }
    uint32_t getLoad(uint32_t index) const { return index < kMaxInstanceAllocators ? loads[index] : 0; }
    uint32_t getFrameParity() const { return frameParity; }
    uint32_t getInstanceCounter() const { return instanceCounter; }
    uint32_t getNetworkAssetCount() const;
    uint32_t getActiveCount() const;
    uint32_t getJobsLastFrame() const { return jobsLastFrame; }

    // Runs one component's network (a job's or the update thread's work).
    void runComponent(QeMorphemeComponent& component);

private:
    static uint32_t onExitAllowed(void* self, QeMessage* message);
    static void runJob(const QeJob* job, void* workspace);
    QEerrno registerFactories();
    void registerComponentFactory();
    QEerrno createAllocators();
    void releaseAllocators();
    void runJobs(uint32_t selectedCount);

    QeApplicationServices* application = nullptr;     // not owned
    QeGameObjectBuilderModule* builder = nullptr;      // not owned
    QeModule* properties = nullptr;                    // not owned
    QeModule* worldControl = nullptr;                  // not owned
    QeModule* debugOSD = nullptr;                      // not owned; may be null
    QeWorldMessageDispatcherModule* dispatcher = nullptr; // vouches for "WorldMessages"
    QeIAllocPool* pool = nullptr;                      // "IXO_MORPHEME"
    QeIAllocPool* bucketPool = nullptr;                // "IXO_MORPHEME_BUCKET", the runtime's memory
    QeDSTAssetSystem* assets = nullptr;                // not owned
    QeMulticastMessageQueue* worldMessages = nullptr;  // one directory reference while set
    QeAnimMorphemeAssetFactory* factories[2] = {};     // MRAN, MRNW; from pool while registered
    QeArray<QeAnimMorphemeNetworkAsset*>* networks = nullptr; // from pool
    QeArray<QeMorphemeComponent*>* active = nullptr;          // from pool, activation order
    QeArray<QeMorphemeComponent*>* selected = nullptr;        // this frame's, from pool
    struct ObjectCopies;
    ObjectCopies* copies = nullptr;                           // id -> kit bytes, from pool
    bool updating = true;
    bool jobFlag = true;
    uint32_t minComponentsForJobs = kMinComponentsForJobs;
    bool kitStarted = false;
    bool chainClaimed = false;
    QeJobChain* chain = nullptr;                       // "Animation"; null: the update thread runs
    QeJobBatch* batch = nullptr;                       // from pool
    uint32_t workerCount = 0;
    an::AnChunkAllocator* spare = nullptr;
    an::AnScratchAllocator* scratch[kMaxWorkers] = {}; // slots; null while lent out
    an::AnScratchAllocator* scratchOwned[kMaxWorkers] = {};
    void* scratchBlocks[kMaxWorkers] = {};             // kit memory
    uint32_t scratchCount = 0;
    an::AnChunkAllocator* instanceAllocators[kMaxInstanceAllocators] = {};
    uint32_t instanceAllocatorCount = 0;
    uint32_t loads[16] = {};                           // bytes of instances per allocator
    uint32_t instanceCounter = 0;
    uint32_t frameParity = 0;
    uint32_t jobsLastFrame = 0;
    an::AnInstance* instanceTable[kMaxListedInstances] = {};
    QeCriticalSection scratchLock; // the module's lock: the scratch slots and the instance table
};

// The live module, null outside its lifetime.
QeAnimMorphemeModule* qeAnimMorphemeModule();
// Bytes the runtime holds through the memory hooks (any thread).
int64_t qeMorphemeKitBytes();

} // namespace qevo
