/*
 * Steps the animation networks of game components and manages the memory they run in. Setup is
 * resolveDependencies, then initialise, which publishes the bucket pool before it starts the
 * runtime and builds the allocators only afterwards. A call to update adds the frame's time to the
 * active components, selects those that are due, steps them in jobs or directly through
 * runComponent, then hands over to postUpdate and clears their time. Creating an instance and
 * stepping one both borrow a scratch allocator under scratchLock and detach it before giving it
 * back. The destructor runs shutdown too, so shutdown tests what is still there.
 */
#include "engine/systems/morpheme/QeAnimMorphemeModule.h"

#include "engine/systems/debug/QePropertiesModule.h"
#include "architecture/low_level/assets/QeAssetFactoryRegistration.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "engine/systems/morpheme/QeAnimMorphemeAssets.h"
#include "engine/systems/morpheme/QeMorphemeComponent.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/objects/QeWorldMessageDispatcherModule.h"
#include "engine/systems/world_control/QeWorldControlModule.h"
#include "platform/anim_network/AnNetwork.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobBatch.h"
#include "tasks/jobs/QeJobChain.h"
#include "tasks/jobs/QeRnJobBuffers.h"
#include "tasks/jobs/QeWorkerMap.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"
#include "tasks/modules/QeModuleSystem.h"

#include <atomic>
#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeAnimMorphemeModule::typeInfo("MorphemeModule", "QeAnimMorphemeModule", &QeModule::typeInfo);

// The header only forward-declares this struct, which keeps the hash map out of it. The wrapper
// passes the pool on to the map, so the entries and the struct can come from the same pool.
struct QeAnimMorphemeModule::ObjectCopies {
    explicit ObjectCopies(QeIAllocPool& pool) : map(pool, 8, 0xFFFF, 4.0f) {}
    QeHashMap<uint32_t, void*> map;
};

namespace {
QeModuleCreatorOf<QeAnimMorphemeModule> s_creator("QeAnimMorphemeModule");

// Set by the constructor and cleared by the destructor, so it is already valid before initialise
// has run.
QeAnimMorphemeModule* s_module = nullptr;
// Atomic because the hooks may run on job threads. Null means the hooks have no memory to give:
// allocations then return null and releases do nothing.
std::atomic<QeIAllocPool*> s_bucketPool{nullptr};
std::atomic<int64_t> s_kitBytes{0};

// A task queue that never empties would hang the frame; no network needs anywhere near this.
const uint32_t kMaxTaskRuns = 4096;
const uint32_t kScratchSlack = 0x20; // the scratch block's room for aligning its area to 16
const uint32_t kFactoryTypes[2] = {QE_ASSET_TYPE_MRAN, QE_ASSET_TYPE_MRNW}; // registration order

// Backs the runtime's allocations with the bucket pool. A null return is the only sign of failure,
// and nothing is then added to the byte count.
void* hookAllocateAligned(size_t size, size_t alignment, void*)
{
    QeIAllocPool* pool = s_bucketPool.load(std::memory_order_acquire);
    // The pool takes 32-bit sizes. Without this test a request of 0x100000010 bytes would be cut
    // to 0x10 and the runtime would get a block far too small.
    if (pool == nullptr || size > UINT32_MAX || alignment > UINT32_MAX)
        return nullptr;
    // Alignments below 4 are raised to 4, so 0 and 1 are accepted as well.
    void* block = pool->allocate(uint32_t(size), uint32_t(alignment < 4 ? 4 : alignment));
    // Counts the size the pool reports, not the size asked for, because hookRelease can only ask
    // the pool and both sides must use the same figure.
    if (block != nullptr)
        s_kitBytes.fetch_add(pool->getAllocationSize(block), std::memory_order_relaxed);
    return block;
}

void* hookAllocate(size_t size, void* user)
{
    return hookAllocateAligned(size, 16, user);
}

void hookRelease(void* block, void*)
{
    QeIAllocPool* pool = s_bucketPool.load(std::memory_order_acquire);
    if (block == nullptr || pool == nullptr)
        return;
    // The size has to be read before deallocate, since the block can't be queried once it is gone.
    s_kitBytes.fetch_sub(pool->getAllocationSize(block), std::memory_order_relaxed);
    pool->deallocate(block);
}

void hookCopy(void* to, const void* from, size_t size)
{
    memcpy(to, from, size);
}

// Kept apart from hookCopy because the ranges may overlap here, which memcpy does not allow.
void hookMove(void* to, const void* from, size_t size)
{
    memmove(to, from, size);
}

size_t hookAllocationSize(const void* block, void*)
{
    QeIAllocPool* pool = s_bucketPool.load(std::memory_order_acquire);
    return pool != nullptr && block != nullptr ? pool->getAllocationSize(block) : 0;
}

// Repeats until the runtime reports that the instance's task queue is done, or until kMaxTaskRuns
// calls have been made. The loop has no body because the call in its condition does the work.
void runTasks(an::AnInstance* instance)
{
    an::AnResult result = an::kOk;
    for (uint32_t i = 0; i < kMaxTaskRuns && !an::anInstanceRunTasks(instance, &result); ++i) {
    }
}
} // namespace

QeAnimMorphemeModule* qeAnimMorphemeModule()
{
    return s_module;
}

int64_t qeMorphemeKitBytes()
{
    // Relaxed order is enough: the count is a statistic and no other memory is read on the
    // strength of it.
    return s_kitBytes.load(std::memory_order_relaxed);
}

QeAnimMorphemeModule::QeAnimMorphemeModule()
{
    s_module = this;
}

QeAnimMorphemeModule::~QeAnimMorphemeModule()
{
    shutdown();
    // Clears the pointer only if it still names this object, so destroying an older module does
    // not hide one constructed later.
    if (s_module == this)
        s_module = nullptr;
}

const QeObjectTypeInfo* QeAnimMorphemeModule::getTypeInfo() const
{
    return &typeInfo;
}

// Stores the lookups before testing them, so a failed call still leaves the modules it found in
// their fields. The casts rely on the type check done with each typeInfo.
QEerrno QeAnimMorphemeModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    builder = static_cast<QeGameObjectBuilderModule*>(
        qeFindModuleOfType(&system, "GameObjectBuilder", QeGameObjectBuilderModule::typeInfo));
    properties = qeFindModuleOfType(&system, "Properties", QePropertiesModule::typeInfo);
    worldControl = qeFindModuleOfType(&system, "WorldControl", QeWorldControlModule::typeInfo);
    // Looked up by name alone, without a type check, so it is kept as a plain QeModule.
    debugOSD = system.findModule("DebugOSD");
    dispatcher = static_cast<QeWorldMessageDispatcherModule*>(
        qeFindModuleOfType(&system, "WorldMsgDisp", QeWorldMessageDispatcherModule::typeInfo));
    if (application == nullptr || builder == nullptr || properties == nullptr || worldControl == nullptr)
        return qeSetErrno(QE_EINVAL);
    return QE_OK;
}

// Steps that already hold their result are skipped, so pools given through setPools win over the
// application's, and a call after a failure goes on with what exists.
QEerrno QeAnimMorphemeModule::initialise()
{
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("UPDATE", "IXO_MORPHEME");
    if (bucketPool == nullptr && application != nullptr)
        bucketPool = application->getPool("UPDATE", "IXO_MORPHEME_BUCKET");
    if (pool == nullptr || bucketPool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Must come before anInitialise, because the hooks take their memory from this pointer. The
    // release store pairs with the acquire loads in the hooks.
    s_bucketPool.store(bucketPool, std::memory_order_release);

    if (worldMessages == nullptr) {
        // Only the dispatcher's multicast queue takes handlers from several modules.
        QeRef ref = QeInterThreadDirectory::lookup("WorldMessages");
        QeMessageQueue* found = ref.getQueue();
        // A missing dispatcher passes resolveDependencies but fails here. The comparison proves
        // that the directory's queue is the dispatcher's multicast queue, so it can be used
        // through that type.
        if (found == nullptr || dispatcher == nullptr || found != dispatcher->getQueue())
            return qeSetErrno(QE_ENOMEM);
        QEerrno err = dispatcher->getQueue()->registerMulticastHandler<QeExitAllowedMessage>(&onExitAllowed, this);
        if (err != QE_OK)
            return qeSetErrno(err);
        found->addRef(); // kept until shutdown takes the handler away again
        worldMessages = dispatcher->getQueue();
    }

    if (networks == nullptr)
        networks = qeNewFromPool<QeArray<QeAnimMorphemeNetworkAsset*>>(pool, *pool);
    if (active == nullptr)
        active = qeNewFromPool<QeArray<QeMorphemeComponent*>>(pool, *pool);
    if (selected == nullptr)
        selected = qeNewFromPool<QeArray<QeMorphemeComponent*>>(pool, *pool);
    if (copies == nullptr)
        copies = qeNewFromPool<ObjectCopies>(pool, *pool);
    if (networks == nullptr || active == nullptr || selected == nullptr || copies == nullptr)
        return qeSetErrno(QE_ENOMEM);

    QEerrno err = registerFactories();
    if (err != QE_OK)
        return qeSetErrno(err);
    registerComponentFactory();

    // The flag keeps a repeated initialise from starting the runtime twice, and tells shutdown
    // whether there is a runtime to stop.
    if (!kitStarted) {
        an::AnMemoryHooks hooks = {&hookAllocate, &hookAllocateAligned, &hookRelease, &hookCopy,
                                   &hookMove,     &hookAllocationSize,  nullptr};
        if (an::anInitialise(hooks) != an::kOk)
            return qeSetErrno(QE_ENOMEM);
        an::anSetAnimationHandler(&qeMorphemeFindAnimation);
        kitStarted = true;
    }
    // Needs the running runtime, because the scratch blocks come from anAlloc.
    err = createAllocators();
    if (err != QE_OK)
        return qeSetErrno(err);
    memset(loads, 0, sizeof(loads));
    instanceCounter = 0;
    frameParity = 0;
    return QE_OK;
}

QEerrno QeAnimMorphemeModule::registerFactories()
{
    if (assets == nullptr && application != nullptr && application->getStorage() != nullptr)
        assets = application->getStorage()->getAssetSystem();
    if (assets == nullptr)
        return QE_EFAULT;
    // Slot i holds the factory of kFactoryTypes[i]. A filled slot is skipped, so a retry after the
    // second registration failed does not register the first again.
    for (uint32_t i = 0; i < 2; ++i) {
        if (factories[i] != nullptr)
            continue;
        const QEerrno err =
            qeRegisterNewAssetFactory(*assets, kFactoryTypes[i], pool, &factories[i], kFactoryTypes[i], this);
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

void QeAnimMorphemeModule::registerComponentFactory()
{
    // The record is shared and lives outside the module, which is why shutdown clears its module
    // pointer only when it still names this one.
    QeMorphemeComponentFactory& record = qeMorphemeComponentFactory();
    record.module = this;
    QeGameObjectDefinitions* definitions = builder != nullptr ? builder->getDefinitions() : nullptr;
    if (definitions != nullptr)
        definitions->factories.add(record, *pool);
}

// Builds what is not there yet. The counts grow only after an entry is completely stored, so after
// a failure releaseAllocators sees whole entries and a later call carries on from there.
QEerrno QeAnimMorphemeModule::createAllocators()
{
    if (chain == nullptr && application != nullptr && application->getWorkerMap() != nullptr)
        chain = application->getWorkerMap()->findJobChain("Animation");
    if (chain != nullptr && !chainClaimed) {
        // A chain another owner drives cannot take our list: the update thread runs instead.
        if (chain->claim() == QE_OK)
            chainClaimed = true;
        else
            chain = nullptr;
    }
    workerCount = chain != nullptr ? chain->getWorkerCount() : 0;
    if (chain != nullptr && batch == nullptr) {
        batch = qeNewFromPool<QeJobBatch>(pool, pool, chain, kMaxJobs + 1, kMaxJobs,
                                          uint32_t(kMaxJobs * sizeof(QeMorphemeJobData)));
        if (batch == nullptr || QeRnJobBuffers::allocate(*batch) != QE_OK)
            return QE_ENOMEM;
    }
    // Without workers the update thread still needs one scratch and one instance allocator.
    const uint32_t wanted = workerCount < 1 ? 1 : (workerCount > kMaxWorkers ? kMaxWorkers : workerCount);
    for (; scratchCount < wanted; ++scratchCount) {
        void* block = an::anAlloc(kScratchBytes + kScratchSlack, 16);
        if (block == nullptr)
            return QE_ENOMEM;
        // Rounds up to a multiple of 16: an address ending in 0x8 moves to the next one ending in
        // 0x0, and an aligned one stays. At most 15 bytes are lost, which the 0x20 of slack
        // covers.
        void* area = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15));
        an::AnScratchAllocator* allocator = qeNewFromPool<an::AnScratchAllocator>(pool, area, size_t(kScratchBytes));
        if (allocator == nullptr) {
            // The block is not in scratchBlocks yet, so releaseAllocators would not find it and it
            // has to be freed here.
            an::anFree(block);
            return QE_ENOMEM;
        }
        // The unrounded address is kept because anFree needs the pointer that anAlloc returned.
        scratchBlocks[scratchCount] = block;
        scratchOwned[scratchCount] = allocator;
        scratch[scratchCount] = allocator;
    }
    // Three per worker, within 1 to 15: no workers give 1, 4 give 12, and 6 would give 18 but get
    // 15. More allocators than workers split the components into smaller jobs, which spreads
    // uneven work better.
    uint32_t allocators = 3 * workerCount;
    allocators = allocators < 1 ? 1 : (allocators > kMaxInstanceAllocators ? kMaxInstanceAllocators : allocators);
    for (; instanceAllocatorCount < allocators; ++instanceAllocatorCount) {
        an::AnChunkAllocator* allocator = qeNewFromPool<an::AnChunkAllocator>(pool, size_t(kChunkBytes));
        if (allocator == nullptr)
            return QE_ENOMEM;
        instanceAllocators[instanceAllocatorCount] = allocator;
    }
    if (spare == nullptr)
        spare = qeNewFromPool<an::AnChunkAllocator>(pool, size_t(kChunkBytes));
    return spare != nullptr ? QE_OK : QE_ENOMEM;
}

void QeAnimMorphemeModule::releaseAllocators()
{
    if (batch != nullptr) {
        batch->release();
        qeDeleteFromPoolAndNull(pool, batch);
    }
    // Only a claim made by this module is given back. The chain pointer stays set, so
    // createAllocators can claim the same chain again.
    if (chainClaimed && chain != nullptr)
        chain->release();
    chainClaimed = false;
    for (uint32_t i = 0; i < scratchCount; ++i) {
        // Goes through scratchOwned, not scratch: a slot is null while its allocator is lent out,
        // and returnScratch may have put allocators back in another order. Here entry i still
        // matches block i.
        qeDeleteFromPool(pool, scratchOwned[i]);
        an::anFree(scratchBlocks[i]);
        scratchOwned[i] = nullptr;
        scratch[i] = nullptr;
        scratchBlocks[i] = nullptr;
    }
    scratchCount = 0;
    for (uint32_t i = 0; i < instanceAllocatorCount; ++i)
        qeDeleteFromPoolAndNull(pool, instanceAllocators[i]);
    instanceAllocatorCount = 0;
    qeDeleteFromPoolAndNull(pool, spare);
}

QEerrno QeAnimMorphemeModule::onContextLeft()
{
    if (networks != nullptr)
        networks->clear();
    return QE_OK;
}

// The order matters: scratch blocks and object copies go back through anFree while the runtime
// runs, then the runtime stops, and only then is the pool taken from the hooks.
QEerrno QeAnimMorphemeModule::shutdown()
{
    QEerrno result = QE_OK;
    releaseAllocators();
    if (copies != nullptr) {
        // Objects still registered lose their bytes with the runtime's registry.
        for (auto* it = copies->map.first(); it != copies->map.end(); it = copies->map.next(it))
            an::anFree(it->value.value);
        copies->map.clear();
    }
    if (kitStarted) {
        an::anSetAnimationHandler(nullptr);
        an::anShutdown();
        kitStarted = false;
    }
    s_bucketPool.store(nullptr, std::memory_order_release);
    if (worldMessages != nullptr) {
        QeRef ref = QeInterThreadDirectory::lookup("WorldMessages");
        // The handler is removed only if the directory still gives the queue it was registered on.
        // The reference taken in initialise is dropped either way.
        if (ref.getQueue() == worldMessages)
            worldMessages->unregisterMulticastHandler<QeExitAllowedMessage>(&onExitAllowed, this);
        else
            result = qeSetErrno(QE_EDOOFUS);
        worldMessages->release();
        worldMessages = nullptr;
    }
    qeDeleteFromPoolAndNull(pool, networks);
    qeDeleteFromPoolAndNull(pool, active);
    qeDeleteFromPoolAndNull(pool, selected);
    qeDeleteFromPoolAndNull(pool, copies);
    QeMorphemeComponentFactory& record = qeMorphemeComponentFactory();
    if (record.module == this)
        record.module = nullptr;
    // Bound by reference so that nulling the factory clears the array slot. After an early return,
    // another shutdown then skips those already unregistered.
    for (QeAnimMorphemeAssetFactory*& factory : factories) {
        if (factory == nullptr)
            continue;
        if (assets == nullptr)
            return qeSetErrno(QE_EFAULT);
        QEerrno err = assets->unregisterFactory(factory);
        if (err != QE_OK)
            return qeSetErrno(err);
        qeDeleteFromPoolAndNull(pool, factory);
    }
    return result;
}

// Static to fit the handler signature; self is the module passed at registration. Clearing the
// flag makes update return at once.
uint32_t QeAnimMorphemeModule::onExitAllowed(void* self, QeMessage*)
{
    QeAnimMorphemeModule* module = static_cast<QeAnimMorphemeModule*>(self);
    if (module->networks != nullptr)
        module->networks->clear();
    module->updating = false;
    return QE_DISPATCH_CONTINUE;
}

uint32_t QeAnimMorphemeModule::getNetworkAssetCount() const
{
    return networks != nullptr ? networks->size() : 0;
}

uint32_t QeAnimMorphemeModule::getActiveCount() const
{
    return active != nullptr ? active->size() : 0;
}

QEerrno QeAnimMorphemeModule::addNetworkAsset(QeAnimMorphemeNetworkAsset* asset)
{
    // A failed push is reported as out of memory whatever code the array gave, and so is a missing
    // list.
    QEerrno err = networks != nullptr ? networks->pushBack(asset) : QE_ENOMEM;
    return err == QE_OK ? QE_OK : qeSetErrno(QE_ENOMEM);
}

void QeAnimMorphemeModule::removeNetworkAsset(QeAnimMorphemeNetworkAsset* asset)
{
    if (networks != nullptr)
        networks->removeValue(asset);
}

QEerrno QeAnimMorphemeModule::keepObjectCopy(uint32_t id, void* bytes)
{
    return copies != nullptr && copies->map.insert(id, bytes) == QE_OK ? QE_OK : qeSetErrno(QE_ENOMEM);
}

void QeAnimMorphemeModule::freeObjectCopy(uint32_t id)
{
    void** bytes = copies != nullptr ? copies->map.findValue(id) : nullptr;
    if (bytes == nullptr)
        return;
    // Free first, remove second: bytes points into the map's own entry and is no longer valid once
    // that entry is gone.
    an::anFree(*bytes);
    copies->map.remove(id);
}

an::AnScratchAllocator* QeAnimMorphemeModule::takeScratch()
{
    an::AnScratchAllocator* found = nullptr;
    scratchLock.lock();
    for (uint32_t i = 0; i < scratchCount && found == nullptr; ++i) {
        if (scratch[i] != nullptr) {
            found = scratch[i];
            scratch[i] = nullptr;
            // Reset under the lock, so a borrower starts with an empty area whatever the last one
            // left in it.
            found->reset();
        }
    }
    scratchLock.unlock();
    return found;
}

void QeAnimMorphemeModule::returnScratch(an::AnScratchAllocator* allocator)
{
    if (allocator == nullptr)
        return;
    scratchLock.lock();
    for (uint32_t i = 0; i < scratchCount; ++i) {
        // Takes the first empty slot, not necessarily the one the allocator came from, so a slot's
        // index says nothing about which allocator it holds.
        if (scratch[i] == nullptr) {
            scratch[i] = allocator;
            break;
        }
    }
    scratchLock.unlock();
}

QEerrno QeAnimMorphemeModule::createNetworkInstance(QeAnimMorphemeNetworkAsset& asset, an::AnInstance** outInstance,
                                                    uint32_t* outAllocator, uint32_t* outNumber)
{
    if (asset.definition == nullptr || instanceAllocatorCount == 0)
        return qeSetErrno(QE_ENOENT);
    // The strict comparison gives ties to the lower index: loads of 300, 100 and 100 pick
    // allocator 1.
    uint32_t best = 0;
    for (uint32_t i = 1; i < instanceAllocatorCount; ++i) {
        if (loads[i] < loads[best])
            best = i;
    }
    an::AnScratchAllocator* lent = takeScratch();
    if (lent == nullptr)
        return qeSetErrno(QE_ENOENT);
    an::AnInstance* instance = nullptr;
    if (an::anInstanceCreate(asset.definition, instanceAllocators[best], lent, &instance) != an::kOk) {
        returnScratch(lent);
        return qeSetErrno(QE_ENOENT);
    }
    // Adds the requirement of the definition; destroyNetworkInstance takes off the same measure,
    // read through the instance's network.
    loads[best] += uint32_t(an::anInstanceMemoryRequirement(asset.definition));
    registerInstance(instance);
    *outAllocator = best;
    *outNumber = instanceCounter++;
    // A start-up update of zero seconds, with its tasks run to the end here, so the caller
    // receives an instance that has already been started.
    an::anInstanceUpdate(instance, 0.0f, an::kUpdateStartUp);
    runTasks(instance);
    lent->reset();
    // Detach before returning the allocator. Otherwise the instance would go on pointing at memory
    // that another thread may borrow next, and runComponent would not lend it a new one.
    an::anInstanceSetScratch(instance, nullptr);
    returnScratch(lent);
    *outInstance = instance;
    return QE_OK;
}

void QeAnimMorphemeModule::destroyNetworkInstance(an::AnInstance* instance, uint32_t allocatorIndex)
{
    if (instance == nullptr)
        return;
    if (allocatorIndex < kMaxInstanceAllocators) {
        const uint32_t bytes = uint32_t(an::anInstanceMemoryRequirement(an::anInstanceNetwork(instance)));
        // Stops at zero because the load is unsigned: with a load of 100 and 300 bytes to take
        // off, it subtracts 100 instead of wrapping round.
        loads[allocatorIndex] -= bytes < loads[allocatorIndex] ? bytes : loads[allocatorIndex];
    }
    // Unlisted before it is destroyed, so getListedInstance can't hand out a pointer to an
    // instance that is already gone.
    unregisterInstance(instance);
    an::anInstanceDestroy(instance);
}

int32_t QeAnimMorphemeModule::registerInstance(an::AnInstance* instance)
{
    int32_t entry = -1;
    scratchLock.lock();
    for (uint32_t i = 0; i < kMaxListedInstances && entry < 0; ++i) {
        if (instanceTable[i] == nullptr) {
            instanceTable[i] = instance;
            entry = int32_t(i);
        }
    }
    scratchLock.unlock();
    return entry;
}

void QeAnimMorphemeModule::unregisterInstance(an::AnInstance* instance)
{
    scratchLock.lock();
    // Walks the whole table because the caller does not keep the entry number. An instance that
    // found the table full matches nothing.
    for (an::AnInstance*& listed : instanceTable) {
        if (listed == instance)
            listed = nullptr;
    }
    scratchLock.unlock();
}

an::AnInstance* QeAnimMorphemeModule::getListedInstance(uint32_t entry)
{
    if (entry >= kMaxListedInstances)
        return nullptr;
    scratchLock.lock();
    an::AnInstance* instance = instanceTable[entry];
    // The lock covers the read alone. It does not keep the instance alive, so the caller must make
    // sure that it is not destroyed while in use.
    scratchLock.unlock();
    return instance;
}

uint32_t QeAnimMorphemeModule::getListedCount()
{
    uint32_t count = 0;
    scratchLock.lock();
    for (an::AnInstance* listed : instanceTable)
        count += listed != nullptr ? 1u : 0u;
    scratchLock.unlock();
    return count;
}

QEerrno QeAnimMorphemeModule::activate(QeMorphemeComponent* component)
{
    if (active == nullptr)
        return qeSetErrno(QE_EPERM);
    // Removing first keeps a component from being listed and stepped twice. It also moves it to
    // the end: activating A in A, B, C gives B, C, A.
    active->removeValue(component);
    return active->pushBack(component) == QE_OK ? QE_OK : qeSetErrno(QE_ENOMEM);
}

QEerrno QeAnimMorphemeModule::deactivate(QeMorphemeComponent* component)
{
    if (active == nullptr)
        return qeSetErrno(QE_EPERM);
    active->removeValue(component);
    return QE_OK;
}

void QeAnimMorphemeModule::runComponent(QeMorphemeComponent& component)
{
    an::AnInstance* instance = component.getInstance();
    if (instance == nullptr)
        return;
    an::AnScratchAllocator* lent = nullptr;
    // An instance that already has a scratch allocator keeps it, and only one lent here is taken
    // away again below.
    if (an::anInstanceScratch(instance) == nullptr) {
        lent = takeScratch();
        if (lent == nullptr)
            return; // more runners than scratch allocators: cannot happen with one job per worker
        an::anInstanceSetScratch(instance, lent);
    }
    // Steps by all the time gathered since the component was last updated, not just by this
    // frame's.
    an::anInstanceUpdate(instance, float(component.accumulatedTime), 0);
    runTasks(instance);
    if (lent != nullptr) {
        lent->reset();
        an::anInstanceSetScratch(instance, nullptr);
        returnScratch(lent);
    }
    if (component.poseEveryFrame)
        component.copyNetworkPose();
}

// Runs on a worker. It touches only the components listed in its own data, which share one
// instance allocator that no other job of the frame uses.
void QeAnimMorphemeModule::runJob(const QeJob* job, void*)
{
    const QeMorphemeJobData* data = reinterpret_cast<const QeMorphemeJobData*>(job->userData);
    for (uint32_t i = 0; i < data->count; ++i)
        data->module->runComponent(*data->components[i]);
}

void QeAnimMorphemeModule::runJobs(uint32_t selectedCount)
{
    QeJobCommandList& list = batch->begin();
    jobsLastFrame = 0;
    bool inJobs = true;
    // Groups the selected components by allocator. With allocator indices 0, 2, 0 it makes two
    // jobs: one with two components for allocator 0 and one with a single component for allocator
    // 2.
    for (uint32_t index = 0; index < instanceAllocatorCount; ++index) {
        QeMorphemeJobData* data = nullptr;
        for (uint32_t i = 0; i < selectedCount; ++i) {
            QeMorphemeComponent* component = (*selected)[i];
            if (component->allocatorIndex != index)
                continue;
            // The job is made when the allocator's first component turns up, so an allocator with
            // nothing selected costs no job.
            if (data == nullptr) {
                data = static_cast<QeMorphemeJobData*>(batch->scratchPool->allocate(sizeof(QeMorphemeJobData), 8));
                QeJob* job = data != nullptr ? batch->newJob() : nullptr;
                if (job == nullptr) {
                    inJobs = false;
                    break;
                }
                data->module = this;
                data->count = 0;
                data->index = index;
                job->setEntry(&runJob);
                job->userData = reinterpret_cast<uint64_t>(data);
                // The job can be listed while its component array is still being filled, because
                // nothing starts before the kick below.
                list.addJob(job);
                ++jobsLastFrame;
            }
            // Further components of this allocator wait for a later frame; they still read outputs.
            if (data->count < QeMorphemeJobData::kMaxComponents)
                data->components[data->count++] = component;
        }
    }
    list.addReturn();
    // The wait keeps this frame's job data and component pointers in use only inside this call,
    // and lets update read the outputs afterwards. If the kick fails there is no wait.
    if (jobsLastFrame != 0 && (chain->kick() != QE_OK || chain->waitDone() != QE_OK))
        inJobs = false;
    if (!inJobs) {
        qeTrace("morpheme: the job chain failed; networks not run this frame\n");
        jobsLastFrame = 0;
    }
}

void QeAnimMorphemeModule::update(double dt)
{
    if (!updating || active == nullptr || selected == nullptr)
        return;
    // Time is added to all active components, also those not picked this frame. One stepped every
    // second frame at 1/60 s therefore gets 2/60 s at its next step.
    for (QeMorphemeComponent* component : *active)
        component->accumulatedTime += dt;
    selected->clear();
    for (QeMorphemeComponent* component : *active) {
        const bool everyFrame = component->poseEveryFrame && !component->halfRateAllowed;
        // With frameParity 0 the odd instance numbers are due, with 1 the even ones, so the
        // half-rate work is split over two frames.
        const bool itsTurn = (component->instanceNumber & 1u) != frameParity;
        // Disabled components, and those without update flags or requested outputs, are skipped
        // whatever their rate, and their time goes on growing.
        if (!component->enabled || component->updateFlags == 0 || !(everyFrame || itsTurn) ||
            component->requestedOutputs == 0)
            continue;
        component->updateOutputRequests(0);
        if (selected->pushBack(component) != QE_OK)
            break; // out of memory: the rest wait for the next frame
    }
    const uint32_t count = selected->size();
    // A frame of few networks costs less on this thread than the chain's kick and the wait.
    if (jobFlag && chain != nullptr && batch != nullptr && count >= minComponentsForJobs) {
        runJobs(count);
    } else {
        jobsLastFrame = 0;
        for (uint32_t i = 0; i < count; ++i)
            runComponent(*(*selected)[i]);
    }
    for (uint32_t i = 0; i < count; ++i) {
        QeMorphemeComponent* component = (*selected)[i];
        // Runs on the update thread once the networks are done. It needs the time that was
        // stepped, so the reset has to come after it.
        component->postUpdate(component->accumulatedTime);
        component->accumulatedTime = 0.0;
    }
    // Flips only on frames that get this far, so calls that return early at the top do not disturb
    // the alternation.
    frameParity ^= 1u;
}

} // namespace qevo
