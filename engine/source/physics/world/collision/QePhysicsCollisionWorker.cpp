// Collision workers: their buffers and the sweep and contact passes over the pairs dealt to them.
#include "physics/world/collision/QePhysicsCollisionWorker.h"

#include <cmath>

#include "base/core/memory/QeAllocPool.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/collision/QePhysicsNarrowPhase.h"
#include "physics/world/collision/QePhysicsWarmStart.h"
#include "physics/world/ground/QePhysicsTriangleCache.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeomTriangle.h"
#include "physics/world/world/QePhysicsRigidBody.h"

#include <cmath>
#include <cstring>
#include <new>

namespace qevo {

static constexpr float SWEEP_SHARE = 0.985f; // of the motion a swept body keeps
static constexpr float SWEEP_SKIN = 0.0025f; // m left between swept bodies
// The pair's hit count is stored as an int8_t, so 127 is the largest number that survives the cast
// in sweepPairs.
static constexpr uint32_t MOST_HITS_PER_PAIR = 127;

// Returns raw 16-byte aligned memory with no constructors run, so callers must initialise it.
// Gives null for a zero count or a size above 0x7FFFFFFF bytes; the product is taken in 64 bits so
// that it can't wrap before the test.
template <class T>
static T* allocateArray(QeIAllocPool* allocator, uint32_t count)
{
    if (count == 0 || uint64_t(count) * sizeof(T) > 0x7FFFFFFFu)
        return nullptr;
    return static_cast<T*>(allocator->allocate(uint32_t(count * sizeof(T)), 16));
}

// The per-pair limit is capped at 0xFFFF because collidePairs stores the count in a uint16_t.
QePhysicsCollisionWorker::QePhysicsCollisionWorker(QeIAllocPool* allocator, uint32_t contactCapacity,
                                                   uint32_t hitCapacity, uint32_t maxContactsPerPair)
    : pairList(nullptr), contacts(allocateArray<QePhysicsContact>(allocator, contactCapacity)), contactCount(0),
      contactCapacity(contactCapacity), hits(allocateArray<QePhysicsSweepHit>(allocator, hitCapacity)), hitCount(0),
      hitCapacity(hitCapacity), maxContactsPerPair(maxContactsPerPair < 0xFFFFu ? maxContactsPerPair : 0xFFFFu),
      triangleCaches(nullptr), triangleCacheCount(0), triangleCacheCapacity(0), kdTriangles(nullptr),
      cacheIndices(nullptr), cacheTriangles(nullptr), allocator(allocator)
{
    // A missing buffer gets capacity zero, which is what the loops and passes test before they
    // write.
    if (contacts == nullptr)
        this->contactCapacity = 0;
    if (hits == nullptr)
        this->hitCapacity = 0;
    reset();
}

// Everything goes back to the pool given at construction, so that pool must outlive the worker.
QePhysicsCollisionWorker::~QePhysicsCollisionWorker()
{
    releaseGroundScratch();
    if (contacts != nullptr)
        allocator->deallocate(contacts);
    if (hits != nullptr)
        allocator->deallocate(hits);
}

bool QePhysicsCollisionWorker::isValid() const
{
    return contactCapacity != 0 || hitCapacity != 0 || (contacts == nullptr && hits == nullptr);
}

// Empties the worker but keeps its memory and the constructed scratch triangles. Contact and hit
// pointers that pairs took from earlier passes refer to wiped entries afterwards.
void QePhysicsCollisionWorker::reset()
{
    for (uint32_t i = 0; i < contactCapacity; ++i) {
        contacts[i] = QePhysicsContact();
        contacts[i].flags = QE_PHYSICS_CONTACT_IS_CONTACT | QE_PHYSICS_CONTACT_DRAWABLE;
        contacts[i].clear(true);
    }
    if (hits != nullptr)
        std::memset(static_cast<void*>(hits), 0, size_t(hitCapacity) * sizeof(QePhysicsSweepHit));
    contactCount = hitCount = 0;
    pairList = nullptr;
    // Runs over the capacity, not the count in use, so no cache keeps an owner from an earlier
    // round.
    for (uint32_t i = 0; i < triangleCacheCapacity; ++i) {
        triangleCaches[i].box = QePhysicsBounds();
        triangleCaches[i].acceptedCount = triangleCaches[i].candidateCount = 0;
        triangleCaches[i].owner = nullptr;
    }
    triangleCacheCount = 0;
    if (kdTriangles != nullptr)
        kdTriangles->clear();
}

// Replaces any earlier scratch. With zero triangles per cache no caches are made, but the kd list
// still gets its scratch triangle. On failure all of it is released and QE_ENOMEM returned.
QEerrno QePhysicsCollisionWorker::buildGroundScratch(uint32_t caches, uint32_t trianglesPerCache)
{
    releaseGroundScratch();
    if (trianglesPerCache == 0)
        caches = 0;
    kdTriangles = allocateArray<QePhysicsKdTriangleList>(allocator, 1);
    // The memory is still raw, and releaseGroundScratch reads this pointer on the failure path;
    // unset, it would destroy a triangle at a garbage address.
    if (kdTriangles != nullptr)
        kdTriangles->scratch = nullptr;
    // One triangle for each cache, plus a last one for the kd list.
    cacheTriangles = allocateArray<QePhysicsGeomTriangle>(allocator, caches + 1);
    if (caches != 0) {
        triangleCaches = allocateArray<QePhysicsTriangleCache>(allocator, caches);
        // Each cache needs two index lists. At 4 bytes an index, the 0x1FFFFFFF limit keeps the
        // size under allocateArray's own limit and the count within 32 bits.
        uint64_t indices = 2ull * caches * trianglesPerCache;
        cacheIndices = indices <= 0x1FFFFFFFu ? allocateArray<uint32_t>(allocator, uint32_t(indices)) : nullptr;
    }
    if (kdTriangles == nullptr || cacheTriangles == nullptr ||
        (caches != 0 && (triangleCaches == nullptr || cacheIndices == nullptr))) {
        // triangleCacheCapacity is still zero here, so this frees the memory without running
        // destructors on triangles that were never constructed.
        releaseGroundScratch();
        return qeSetErrno(QE_ENOMEM);
    }
    QePhysicsGeomDesc scratchDesc;
    kdTriangles->clear();
    kdTriangles->scratch = new (&cacheTriangles[caches]) QePhysicsGeomTriangle(scratchDesc, nullptr);
    for (uint32_t i = 0; i < caches; ++i) {
        QePhysicsTriangleCache& c = triangleCaches[i];
        std::memset(static_cast<void*>(&c), 0, sizeof(c));
        // Both lists lie side by side in one block: with 64 triangles per cache, cache 1 has its
        // accepted list at index 128 and its candidates at 192.
        c.accepted = cacheIndices + 2ull * i * trianglesPerCache;
        c.candidates = c.accepted + trianglesPerCache;
        c.capacity = trianglesPerCache;
        c.scratch = new (&cacheTriangles[i]) QePhysicsGeomTriangle(scratchDesc, nullptr);
    }
    // Set only after each scratch triangle is constructed, since releaseGroundScratch destroys
    // this many.
    triangleCacheCapacity = caches;
    triangleCacheCount = 0;
    return QE_OK;
}

void QePhysicsCollisionWorker::releaseGroundScratch()
{
    // The scratch triangles live inside cacheTriangles, so they are destroyed in place before that
    // block is freed.
    for (uint32_t i = 0; i < triangleCacheCapacity; ++i)
        triangleCaches[i].scratch->~QePhysicsGeomTriangle();
    if (kdTriangles != nullptr && kdTriangles->scratch != nullptr)
        kdTriangles->scratch->~QePhysicsGeomTriangle();
    if (triangleCaches != nullptr)
        allocator->deallocate(triangleCaches);
    if (cacheTriangles != nullptr)
        allocator->deallocate(cacheTriangles);
    if (cacheIndices != nullptr)
        allocator->deallocate(cacheIndices);
    if (kdTriangles != nullptr)
        allocator->deallocate(kdTriangles);
    triangleCaches = nullptr;
    cacheTriangles = nullptr;
    cacheIndices = nullptr;
    kdTriangles = nullptr;
    triangleCacheCapacity = triangleCacheCount = 0;
}

// Hands out caches in order until reset; null once all are taken. The worker keeps ownership.
QePhysicsTriangleCache* QePhysicsCollisionWorker::takeTriangleCache()
{
    if (triangleCacheCount >= triangleCacheCapacity)
        return nullptr;
    QePhysicsTriangleCache* cache = &triangleCaches[triangleCacheCount++];
    cache->beginUse();
    return cache;
}

QePhysicsTriangleCache* QePhysicsCollisionWorker::findTriangleCache(const QePhysicsGeometry* ground)
{
    for (uint32_t i = 0; i < triangleCacheCount; ++i)
        if (triangleCaches[i].owner == ground)
            return &triangleCaches[i];
    return nullptr;
}

// Both collision-enabled, neither phantom, not excluded, and a dynamic body on one side.
static bool accepted(const QePhysicsPair& p)
{
    const QePhysicsGeometry &a = *p.geomA, &b = *p.geomB;
    if (!a.hasFlagA(QE_GEOM_A_COLLISION_ENABLED) || !b.hasFlagA(QE_GEOM_A_COLLISION_ENABLED) ||
        a.hasFlagA(QE_GEOM_A_PHANTOM) || b.hasFlagA(QE_GEOM_A_PHANTOM) || qePhysicsPairExcluded(a, b))
        return false;
    // A geometry without a body counts as not dynamic, so two bodiless ones are refused.
    return (a.body != nullptr && a.body->hasMotion(QE_BODY_DYNAMIC)) ||
           (b.body != nullptr && b.body->hasMotion(QE_BODY_DYNAMIC));
}

// The geometry's place at the start of the step: its world matrix moved back by its awake
// body's motion. `from` is where the body's centre of mass started, `moved` its motion.
struct StartPlace {
    explicit StartPlace(const QePhysicsGeometry& g) : matrix(g.worldMatrixRead()), from{0, 0, 0, 1}, moved{0, 0, 0, 0}
    {
        const QePhysicsRigidBody* b = g.body;
        if (b == nullptr)
            return;
        // An inactive body starts where it ends: moved stays zero and the matrix is left alone,
        // but correctedPlace still needs its centre.
        if (b->isInactive()) {
            from = b->centreOfMassFrame.row[3];
            return;
        }
        from = b->previousCentreOfMass;
        moved = qeVec4Subtract(b->centreOfMassFrame.row[3], b->previousCentreOfMass);
        // Only the translation goes back; the rotation stays that of the end of the step. A
        // geometry at x = 5 whose body moved from 1 to 3 starts at x = 3.
        matrix.row[3] = qeVec4AddPoint(matrix.row[3], qeVec4Scale(moved, -1.0f));
    }
    QeMatrix4 matrix;
    QeVector4 from;
    QeVector4 moved;
};

// Free up to the first impact; after it only the motion that does not approach the other body
// (push: its share by inverse mass), all scaled by SWEEP_SHARE, plus a skin away from the other.
static QeVector4 correctedPlace(const StartPlace& place, const QeVector4& push, const QeVector4& skin, float t)
{
    // With a motion of 10 and t = 0.4, this part is 3.94 and the rest 5.91 without a push, or 0 if
    // the push cancels the motion.
    QeVector4 before = qeVec4Scale(place.moved, SWEEP_SHARE * t);
    QeVector4 after = qeVec4Scale(qeVec4Add(place.moved, push), SWEEP_SHARE * (1.0f - t));
    return qeVec4AddPoint(place.from, qeVec4Add(qeVec4Add(before, after), skin));
}

static float inverseMassOf(const QePhysicsGeometry& g)
{
    return g.body != nullptr ? g.body->inverseMass : 0.0f;
}

// Gives each pair a contiguous slice of the hit buffer and turns its hits into corrected
// centre-of-mass places. The bodies themselves are not moved here.
void QePhysicsCollisionWorker::sweepPairs(const QePhysicsCollisionWorld& world)
{
    for (QePhysicsPair* p = pairList; p != nullptr; p = p->nextInWorker) {
        // Cleared before any skip, so a refused pair or one met with a full buffer keeps no old
        // hits.
        p->hits = nullptr;
        p->hitCount = 0;
        if (hitCount >= hitCapacity || !accepted(*p))
            continue;
        const QePhysicsPairCell& cell = world.pairCell(p->geomA->kind, p->geomB->kind);
        if (cell.sweep == nullptr)
            continue;
        // The cell's function takes the two kinds in a fixed order; swap tells that the pair holds
        // them the other way round.
        QePhysicsGeometry* first = cell.swap != 0 ? p->geomB : p->geomA;
        QePhysicsGeometry* second = cell.swap != 0 ? p->geomA : p->geomB;
        StartPlace f(*first), s(*second);
        uint32_t room = hitCapacity - hitCount;
        room = room < MOST_HITS_PER_PAIR ? room : MOST_HITS_PER_PAIR;
        QePhysicsSweepHit* written = hits + hitCount;
        uint32_t n = cell.sweep(first, second, f.matrix, first->worldMatrixRead(), s.matrix, second->worldMatrixRead(),
                                written, room, &p->cache, this);
        n = n < room ? n : room;
        if (n == 0)
            continue;
        float iF = inverseMassOf(*first), iS = inverseMassOf(*second);
        QeVector4 relative = qeVec4Subtract(f.moved, s.moved);
        for (uint32_t i = 0; i < n; ++i) {
            QePhysicsSweepHit& hit = written[i];
            QeVector4 normal = hit.normal;
            // Approach along the normal, which points towards first: normal (0, 1, 0), first
            // falling by 2 and second at rest give e = 2.
            float e = -qeVec3Dot(normal, relative);
            hit.surfaceOnly = 0;
            // Written as a negation so that NaN lands here too. Such a hit, or one with a zero
            // normal, stays in the slice with both flags zero and its point and normal
            // unconverted, so readers must check the flags.
            if (!(e > 0.0f)) {
                hit.valid = 0;
                if (!std::isfinite(e) || !(qeVec3Dot(normal, normal) > 0.0f))
                    continue;
                hit.surfaceOnly = 1; // each body's free end place
                e = 0.0f;
            } else {
                hit.valid = 1;
            }
            // Must be taken before hit.normal is overwritten below.
            hit.towardsA = cell.swap != 0 ? qeVec4Scale(normal, -1.0f) : normal;
            // Dividing by the squared normal length lets the pushes cancel e exactly for a normal
            // of any length. With a unit normal, e = 2 and inverse masses 1 and 0.25, k is 1.6 and
            // the bodies give way by 1.6 and 0.4. Two zero inverse masses give no push.
            float share = qeVec3Dot(normal, normal) * (iF + iS);
            float k = share > 0.0f ? e / share : 0.0f;
            // A fraction above 1 would make the part after the impact negative.
            float t = qeMinFloat(hit.fraction, 1.0f);
            float skin = hit.valid != 0 ? SWEEP_SKIN : 0.0f;
            QeVector4 atFirst = correctedPlace(f, qeVec4Scale(normal, iF * k), qeVec4Scale(normal, skin), t);
            QeVector4 atSecond = correctedPlace(s, qeVec4Scale(normal, -iS * k), qeVec4Scale(normal, -skin), t);
            if (first->body == nullptr)
                atFirst.setZero();
            if (second->body == nullptr)
                atSecond.setZero();
            // From here on point holds the corrected place for geomA and normal the one for geomB,
            // zero where there is no body.
            hit.point = cell.swap != 0 ? atSecond : atFirst;
            hit.normal = cell.swap != 0 ? atFirst : atSecond;
        }
        p->hits = written;
        p->hitCount = int8_t(n);
        hitCount += n;
    }
}

// Fills the contact buffer the same way, one contiguous slice per pair; pairs reached once it is
// full end with no contacts.
void QePhysicsCollisionWorker::collidePairs(const QePhysicsCollisionWorld& world)
{
    for (QePhysicsPair* p = pairList; p != nullptr; p = p->nextInWorker) {
        p->contacts = nullptr;
        p->contactCount = 0;
        if (!accepted(*p))
            continue;
        const QePhysicsPairCell& cell = world.pairCell(p->geomA->kind, p->geomB->kind);
        if (cell.collide == nullptr)
            continue;
        uint32_t free = contactCapacity - contactCount;
        uint32_t limit = maxContactsPerPair < free ? maxContactsPerPair : free;
        if (limit == 0)
            continue;
        QePhysicsGeometry* first = cell.swap != 0 ? p->geomB : p->geomA;
        QePhysicsGeometry* second = cell.swap != 0 ? p->geomA : p->geomB;
        StartPlace f(*first), s(*second);
        QePhysicsContact* written = contacts + contactCount;
        uint32_t n = cell.collide(first, second, written, limit, &p->cache, f.matrix, first->worldMatrixRead(),
                                  s.matrix, second->worldMatrixRead(), this);
        // Keeps the count within the slice even if the function reports more than it was allowed.
        n = n < limit ? n : limit;
        if (n == 0)
            continue;
        // Runs after the clamp, so only contacts that are kept get warm starts; without a record
        // they stay as the collide function wrote them.
        if (const QePhysicsWarmPair* warm = world.warmRecord(p))
            qePhysicsTakeWarmStarts(*warm, written, n);
        p->contacts = written;
        p->contactCount = uint16_t(n);
        contactCount += n;
    }
}

} // namespace qevo
