// The physics world: construction, pools and tear-down.
#include "physics/world/world/QePhysicsWorld.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/solver/QePhysicsJoint.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsPool.h"
#include "physics/world/world/QePhysicsWorldDesc.h"

#include <cstring>

namespace qevo {

// Builds the world in a fixed order (reserved slots, core world, five pools, the world's own fixed
// object) and undoes it in release, which serves both a failed construction and the destructor. A
// failed build leaves core null, and the operations here test for that before using it.
// Destruction of objects goes through objectLock: while a sub-step is running an object is queued,
// otherwise it is destroyed at once. The queue is emptied when the sub-step ends, when an object
// is destroyed while the core is idle, or in release.
static constexpr uint32_t POOL_ALIGNMENT = 16;

// Clamps before the cast, because a plain conversion would turn -1 into 4294967295 blocks. A
// negative limit in the description therefore counts as 0.
static uint32_t countOf(int32_t value)
{
    return value < 0 ? 0 : uint32_t(value);
}

// A pool can fail in two ways: its own memory was not available and the pointer is null, or the
// pool exists but reports itself invalid. Both count as a failed build.
template <class Pool>
static bool usable(const Pool* pool)
{
    return pool != nullptr && pool->isValid();
}

QePhysicsWorld::QePhysicsWorld(const QePhysicsWorldDesc& desc)
    : maxStepRate(desc.maxStepRate), minStepRate(desc.minStepRate), maxSubSteps(desc.maxSubSteps),
      reservedSlotCount(desc.reservedSlotCount < 0 ? 0 : desc.reservedSlotCount), reservedSlots(nullptr),
      core(nullptr), arrayAllocator(desc.arrayAllocator), objectAllocator(desc.objectAllocator),
      fixedObjectPool(nullptr), bodyPool(nullptr), largeGeomPool(nullptr), smallGeomPool(nullptr), jointPool(nullptr),
      worldFixedObject(nullptr), status(QE_OK)
{
    // The destructor still runs after this early return, so it relies on the initialiser list
    // having set each owned pointer to null.
    if (arrayAllocator == nullptr || objectAllocator == nullptr) {
        status = QE_ENOMEM;
        return;
    }
    if (reservedSlotCount != 0) {
        // The size is worked out in 64 bits because the count times the pointer size can exceed
        // 32. With 8-byte pointers 268435455 slots give 2147483640 bytes and pass; one slot more
        // gives 2147483648 and is refused without asking the allocator.
        uint64_t bytes = uint64_t(reservedSlotCount) * sizeof(void*);
        reservedSlots = bytes <= 0x7FFFFFFFu ? static_cast<void**>(arrayAllocator->allocate(uint32_t(bytes), 16))
                                             : nullptr;
        if (reservedSlots == nullptr) {
            status = QE_ENOMEM;
            return;
        }
        std::memset(reservedSlots, 0, size_t(bytes));
    }
    core = qeNewFromPool<QePhysicsDynamicsWorld>(arrayAllocator, desc, arrayAllocator, this);
    // The order of the tests matters: the pools are tried only over a valid core, and the fixed
    // object below only once both stand.
    bool built = core != nullptr && core->isValid() && buildPools(desc);
    if (built) {
        // A default description is enough here. The object comes from the world's own pool, so it
        // can be made only after buildPools has succeeded.
        QePhysicsFixedObjectDesc own;
        worldFixedObject = createFixedObject(own);
        built = worldFixedObject != nullptr;
    }
    if (!built) {
        // Nothing half-built stays reachable: every operation sees a world without a core.
        release();
        status = QE_ENOMEM;
    }
}

// Tries all five pools even when an early one fails and judges them together at the end. On false
// the pools that were built stay in their members, and the constructor's call to release gives
// them back.
bool QePhysicsWorld::buildPools(const QePhysicsWorldDesc& desc)
{
    fixedObjectPool = qeNewFromPool<QePhysicsBlockPool>(objectAllocator, objectAllocator,
                                                        countOf(desc.maxFixedObjects), QePhysicsFixedObject::blockSize(),
                                                        POOL_ALIGNMENT);
    bodyPool = qeNewFromPool<QePhysicsBlockPool>(objectAllocator, objectAllocator, countOf(desc.maxRigidBodies),
                                                 qePhysicsBodyBlockSize(), POOL_ALIGNMENT);
    largeGeomPool = qeNewFromPool<QePhysicsBlockPool>(objectAllocator, objectAllocator, countOf(desc.maxLargeGeoms),
                                                      qePhysicsLargeGeomBlockSize(), POOL_ALIGNMENT);
    // The small geometry pool is paged, so its count and page size are first turned into a number
    // of pages and blocks per page.
    uint32_t pageCount = 0, blocksPerPage = 0;
    QePhysicsPagedPool::sizePages(countOf(desc.maxSmallGeoms), countOf(desc.smallGeomPageSize), &pageCount,
                                  &blocksPerPage);
    smallGeomPool = qeNewFromPool<QePhysicsPagedPool>(objectAllocator, objectAllocator, pageCount, blocksPerPage,
                                                      qePhysicsSmallGeomBlockSize(), POOL_ALIGNMENT);
    jointPool = qeNewFromPool<QePhysicsBlockPool>(objectAllocator, objectAllocator, countOf(desc.maxConstraints),
                                                  qePhysicsJointBlockSize(), POOL_ALIGNMENT);
    return usable(fixedObjectPool) && usable(bodyPool) && usable(largeGeomPool) && usable(smallGeomPool) &&
           usable(jointPool);
}

// Destroys every listed object through its handle; one without a handle only leaves the list,
// its block going with the pool.
static void destroyListed(QePhysicsObjectList& list)
{
    // Each turn must shorten the list or the loop would not end. The node is compared with the
    // head after destroy without being read, since its memory may already be back in a pool; it is
    // removed by hand only if it is still the head.
    while (list.head != nullptr) {
        QePhysicsListNode* node = list.head;
        if (node->handle != nullptr)
            node->handle->destroy(0);
        if (list.head == node)
            list.remove(node);
    }
}

QePhysicsWorld::~QePhysicsWorld()
{
    release();
}

// Can run twice, once from a failed constructor and again from the destructor, so what it frees is
// set to null. Objects go first, while the core's lists and the pools their blocks return to still
// exist; then the core, then the pools.
void QePhysicsWorld::release()
{
    // A world destroyed in the middle of a step: no job may still read its objects.
    if (core != nullptr)
        core->waitForJobs();
    objectLock.lock();
    // Queued objects go before the lists are walked, so that the walk does not meet an object that
    // is still waiting in the queue.
    destroyDeferred();
    objectLock.unlock();
    if (worldFixedObject != nullptr) {
        objectLock.lock();
        worldFixedObject->destroy(0);
        worldFixedObject = nullptr;
        objectLock.unlock();
    }
    if (reservedSlots != nullptr)
        arrayAllocator->deallocate(reservedSlots);
    reservedSlots = nullptr;
    if (core != nullptr) {
        // Joints go before the bodies they tie together, and bodies before the fixed objects.
        destroyListed(core->joints);
        destroyListed(core->bodies);
        destroyListed(core->fixedObjects);
        qeDeleteFromPoolAndNull(arrayAllocator, core);
    }
    qeDeleteFromPoolAndNull(objectAllocator, fixedObjectPool);
    qeDeleteFromPoolAndNull(objectAllocator, bodyPool);
    qeDeleteFromPoolAndNull(objectAllocator, largeGeomPool);
    qeDeleteFromPoolAndNull(objectAllocator, smallGeomPool);
    qeDeleteFromPoolAndNull(objectAllocator, jointPool);
}

// The phase is tested twice on purpose: the first test queues the object or ends the sub-step, the
// second destroys it if the core is idle by then. A null object is ignored.
void QePhysicsWorld::destroyObject(QePhysicsObject* object)
{
    if (object == nullptr)
        return;
    objectLock.lock();
    if (core != nullptr && core->getPhase() != QE_PHYSICS_IDLE) {
        // With 1024 objects waiting there is no room for another. Finishing the sub-step empties
        // the queue and leaves the core idle, so this object falls through to the immediate path
        // below.
        if (deferredCount == kMostDeferred) {
            finishSubStep();
        } else {
            // The reports at the end of the sub-step run before the queue is emptied, so the
            // object has to be silenced now rather than when it is destroyed.
            object->stopContactReports();
            deferred[deferredCount++] = object;
        }
    }
    if (core == nullptr || core->getPhase() == QE_PHYSICS_IDLE) {
        // Anything still queued was asked for earlier and goes first, which keeps the order of the
        // requests.
        destroyDeferred();
        if (core != nullptr)
            core->waitForJobs();
        object->destroy(0);
    }
    objectLock.unlock();
}

// The target is the list that activeIndex selects at the time of the call, and -1 means no active
// list. The index is read after the lock is taken and the jobs have ended.
void QePhysicsWorld::setBodyActive(QePhysicsBody* body, bool active)
{
    if (body == nullptr || core == nullptr)
        return;
    objectLock.lock();
    core->waitForJobs();
    body->moveToList(active ? int32_t(core->activeIndex) : -1);
    objectLock.unlock();
}

// Entries are not cleared, because only those below deferredCount are ever read. The caller holds
// the object lock.
void QePhysicsWorld::destroyDeferred()
{
    for (uint32_t i = 0; i < deferredCount; ++i)
        deferred[i]->destroy(0);
    deferredCount = 0;
}

// Without a core the output is left untouched, so the caller should set it beforehand.
void QePhysicsWorld::getGravity(QeVector4* out) const
{
    if (core != nullptr)
        *out = core->gravity;
}

// Takes handles and passes on the geometries behind them. A missing core or handle drops the
// contact without telling the caller.
void QePhysicsWorld::addContact(QePhysicsGeom* a, QePhysicsGeom* b, const QeVector4& point, const QeVector4& normal,
                                float depth, uint8_t feature, int hard)
{
    if (core != nullptr && a != nullptr && b != nullptr)
        core->collision->addUserContact(a->geometry, b->geometry, point, normal, depth, feature, hard != 0);
}

// Unlike the overload above, this one tells the caller about failure: 12 without a core, otherwise
// the collision world's own result.
QEerrno QePhysicsWorld::addContact(const QePhysicsContact& contact)
{
    if (core == nullptr)
        return qeSetErrno(QE_ENOMEM);
    return core->collision->addUserContact(contact);
}

} // namespace qevo
