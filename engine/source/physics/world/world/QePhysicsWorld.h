// The physics world: the root every caller talks to. It owns the fixed-size pools bodies,
// geometries, fixed objects and joints come from, the object lock that serialises their
// destruction, the step-rate policy and the core world. Everything is sized at construction;
// nothing grows afterwards. A world whose tables, pools or core world could not be had reports
// 12 from getStatus and does nothing. Steps and callbacks run on the update thread; creation
// takes only the pool's lock.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"
#include "base/core/threads/QeCriticalSection.h"

namespace qevo {

class QeIAllocPool;
class QePhysicsBlockPool;
class QePhysicsBody;
class QePhysicsDynamicsWorld;
class QePhysicsFixedObject;
class QePhysicsObject;
class QePhysicsPagedPool;
class QePhysicsGeom;
class QePhysicsJoint;
struct QePhysicsBodyDesc;
struct QePhysicsBoxDesc;
struct QePhysicsCapsuleDesc;
struct QePhysicsConeDesc;
struct QePhysicsContact;
struct QePhysicsConvexDesc;
struct QePhysicsCylinderDesc;
struct QePhysicsKdTreeDesc;
struct QePhysicsMaterial;
struct QePhysicsQuadTreeDesc;
struct QePhysicsRayHit;
struct QePhysicsSphereDesc;
struct QePhysicsTriangleMeshDesc;
struct QePhysicsFixedObjectDesc;
struct QePhysicsJointDesc;
struct QePhysicsWorldDesc;
struct QeVector4;

class QePhysicsWorld {
public:
    // The caller allocates the world; the tables and the core world come from the description's
    // arrayAllocator, the pools from its objectAllocator.
    explicit QePhysicsWorld(const QePhysicsWorldDesc& desc);
    // Destroys every object still in the world through its handle, then the core world and pools.
    ~QePhysicsWorld();
    QePhysicsWorld(const QePhysicsWorld&) = delete;
    QePhysicsWorld& operator=(const QePhysicsWorld&) = delete;

    QEerrno getStatus() const { return status; } // 0, or 12 when construction ran out of memory

    // Under the object lock: the handle's destroy, which gives the object's block back. Between
    // beginStep and finishStep the step's passes still hold the object (a sweep pass queued in
    // stage 2 is applied in stage 3), so it is destroyed at the end of finishStep instead; the
    // handle stays valid until then.
    void destroyObject(QePhysicsObject* object);
    uint32_t getDeferredCount() const { return deferredCount; } // waiting for the step's end
    // Under the object lock: moves the body into the current active list, or out of the active
    // lists, at once. Between the stages of a step the jobs a stage left running read the body's
    // list word, so the move waits for them first.
    void setBodyActive(QePhysicsBody* body, bool active);
    void getGravity(QeVector4* out) const; // no lock

    // Null and 12 when the pool is empty; null without a code for more than 10 geometries.
    // The listed geometries must be free; they are walked in reverse order afterwards.
    QePhysicsBody* createRigidBody(const QePhysicsBodyDesc& desc);

    // Null and 12 when the pool is empty; null without a code for more than 32 geometries.
    QePhysicsFixedObject* createFixedObject(const QePhysicsFixedObjectDesc& desc);

    // Null (no code) without body A or when the joint pool is empty. Wakes a sleeping island
    // the joint ties to an active body.
    QePhysicsJoint* createJoint(const QePhysicsJointDesc& desc);

    // Geometries: a free geometry and its handle from the small (primitives, convex) or large
    // pool; null and 12 when the pool is empty. A material code the table does not hold gives
    // the first material and 2; creation still succeeds. With an existing box or convex handle
    // nothing is taken: that geometry is re-shaped and its handle returned.
    QePhysicsGeom* createBox(const QePhysicsBoxDesc& desc, QePhysicsGeom* existing = nullptr);
    QePhysicsGeom* createSphere(const QePhysicsSphereDesc& desc);
    QePhysicsGeom* createCapsule(const QePhysicsCapsuleDesc& desc);
    QePhysicsGeom* createCylinder(const QePhysicsCylinderDesc& desc);
    QePhysicsGeom* createCone(const QePhysicsConeDesc& desc);
    // Null, no code, without hull data.
    QePhysicsGeom* createConvexShared(const QePhysicsConvexDesc& desc, QePhysicsGeom* existing = nullptr);
    QePhysicsGeom* createTriangleMesh(const QePhysicsTriangleMeshDesc& desc);
    // Grounds over asset data: null and 22 when the data fails its check (a kd tree without
    // data gives null without a code); the data is not copied.
    QePhysicsGeom* createQuadTree(const QePhysicsQuadTreeDesc& desc);
    QePhysicsGeom* createKdTree(const QePhysicsKdTreeDesc& desc);

    // The collision group matrix (groups 0-63); callers change it between steps.
    void setGroupPair(uint8_t a, uint8_t b, bool meet);
    void setGroupMask(uint8_t group, uint32_t mask);
    bool testGroupPair(uint8_t a, uint8_t b) const;

    // The frame's step, in update-stage order: prepareStep, beginStep, advanceStep (stages 2-6),
    // finishStep, postStep. Each runs under the object lock, so destroyObject from another
    // thread lands between them (after the jobs they left running).
    void prepareStep();
    // Cuts frameTime (s) into sub-steps between minStepRate and maxStepRate, at most maxSubSteps;
    // runs all but the last at once with their reports and starts the last. Ignores t <= 1e-6.
    void beginStep(float frameTime);
    void advanceStep();  // one phase of the running sub-step; nothing when idle
    void finishStep();   // the remaining phases, then the reports; nothing when idle
    void postStep();     // the listeners of the active bodies
    // The whole frame's step in one call, for callers with nothing to run between the stages.
    void stepFrame(float frameTime);
    void reportContacts();
    void reportJointFeedback();

    // A contact for the next report, as if the collision passes had found it; 12 when full.
    QEerrno addContact(const QePhysicsContact& contact);
    // A contact between two geometries for the next step's islands (the point in world space,
    // the normal from b towards a); dropped when the buffer is full or neither has a body.
    void addContact(QePhysicsGeom* a, QePhysicsGeom* b, const QeVector4& point, const QeVector4& normal, float depth,
                    uint8_t feature, int hard);

    // Segment casts from start to end (w taken as 1; the caller's points are not changed) into a
    // record the caller initialised. They take no lock and set no error code; true on a hit.
    // rayCastStatic searches only the static ground grid (no world needed; without a hit the
    // record's fraction keeps its value); rayCastDynamic only the world's geometries through
    // the broad-phase cells under the segment grown by 20 m in X and Z, and cell 0 (fraction 1
    // without a hit). The filter's bits 0-5 are the ray's collision group; bit 6 skips
    // geometries of bodies. rayCast runs both and keeps the nearer; equal fractions keep the
    // ground.
    static bool rayCastStatic(const QeVector4& start, const QeVector4& end, QePhysicsRayHit* hit);
    bool rayCastDynamic(const QeVector4& start, const QeVector4& end, QePhysicsRayHit* hit, uint32_t filter) const;
    bool rayCast(const QeVector4& start, const QeVector4& end, QePhysicsRayHit* hit, uint32_t filter) const;
    // rayCast's second half: the dynamic search, kept against `ground` (what rayCastStatic gave
    // for the same points into a fresh record, `hitGround` its result), so a caller that cast
    // the ground elsewhere gets the same record.
    bool rayCastBesideGround(const QeVector4& start, const QeVector4& end, const QePhysicsRayHit& ground,
                             bool hitGround, QePhysicsRayHit* hit, uint32_t filter) const;
    // The same search as rayCast on the points as given, without a record: the geometry hit (null
    // for none); normal, fraction and material are written only on a hit.
    static QePhysicsGeom* rayCastNearest(const QeVector4& start, const QeVector4& end, QeVector4* normal,
                                         float* fraction, QePhysicsMaterial** material, const QePhysicsWorld& world,
                                         uint32_t filter);

    // Overlap queries (QePhysicsQueryContext.h): the geometries touching `geometry` now, into
    // query context `index` (0 for game code; an index at or beyond QE_PHYSICS_QUERY_CONTEXTS
    // does nothing); flags are QE_PHYSICS_QUERY_*. Between steps, or between the phases of a
    // step while only collision jobs run; never while integrator or solve jobs move bodies.
    // Results stay until the next query on that context.
    void queryOverlaps(QePhysicsGeom* geometry, uint32_t index, uint32_t flags);
    uint32_t getOverlapCount(uint32_t index) const; // 0 for a bad index
    // The i-th result's handle; null for a bad index or i at or beyond the count.
    QePhysicsGeom* getOverlap(uint32_t index, uint32_t i) const;

    QePhysicsDynamicsWorld* getCore() const { return core; }
    QePhysicsBlockPool* getFixedObjectPool() const { return fixedObjectPool; }
    QePhysicsBlockPool* getBodyPool() const { return bodyPool; }
    QePhysicsBlockPool* getLargeGeomPool() const { return largeGeomPool; }
    QePhysicsPagedPool* getSmallGeomPool() const { return smallGeomPool; }
    QePhysicsBlockPool* getJointPool() const { return jointPool; }
    QePhysicsFixedObject* getWorldFixedObject() const { return worldFixedObject; }
    QeCriticalSection& getObjectLock() { return objectLock; }

    float maxStepRate;   // steps per second
    float minStepRate;
    int32_t maxSubSteps;
    int32_t reservedSlotCount;

private:
    bool buildPools(const QePhysicsWorldDesc& desc);
    void release(); // destroys what was built, in tear-down order
    void beginSubSteps(float frameTime);
    // The running sub-step's remaining phases and the reports; object lock held.
    void finishSubStep();
    void destroyDeferred(); // in the order asked; object lock held

    void** reservedSlots; // reservedSlotCount pointers, zero-filled; not read
    QePhysicsDynamicsWorld* core;
    QeIAllocPool* arrayAllocator;
    QeIAllocPool* objectAllocator;
    QePhysicsBlockPool* fixedObjectPool;
    QePhysicsBlockPool* bodyPool;
    QePhysicsBlockPool* largeGeomPool;
    QePhysicsPagedPool* smallGeomPool;
    QePhysicsBlockPool* jointPool;
    QePhysicsFixedObject* worldFixedObject;
    QeCriticalSection objectLock;
    QEerrno status;
    // Objects whose destruction waits for the step's end; a full list ends the step at once.
    static constexpr uint32_t kMostDeferred = 1024;
    QePhysicsObject* deferred[kMostDeferred] = {};
    uint32_t deferredCount = 0;
};

} // namespace qevo
