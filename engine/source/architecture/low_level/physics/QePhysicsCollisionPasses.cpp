// The collision passes of a step (phases 2-4): workers and their jobs, queueing the pairs of the
// active bodies round-robin, the sweep pass and its corrections, the contact pass and the second
// contact run for sleeping islands that active bodies touched. Results are read through the
// pass list in its own order, never in the order jobs finish, so they depend only on the
// inputs and the worker count.
#include "architecture/low_level/physics/QePhysicsCollisionWorld.h"

#include "architecture/low_level/physics/QePhysicsCollisionWorker.h"
#include "architecture/low_level/physics/QePhysicsDynamicsWorld.h"
#include "architecture/low_level/physics/QePhysicsJob.h"
#include "architecture/low_level/physics/QePhysicsPool.h"
#include "architecture/low_level/physics/QePhysicsRigidBody.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/jobs/QeWorkerSet.h"

#include <cmath>

namespace qevo {

static constexpr uint8_t SWEEP_PASS = 1;
static constexpr uint8_t CONTACT_PASS = 0;

static QePhysicsRigidBody* bodyOfNode(QePhysicsListNode* node)
{
    return static_cast<QePhysicsBody*>(node->handle)->record();
}

const QePhysicsPairCell& QePhysicsCollisionWorld::pairCell(uint32_t kindA, uint32_t kindB) const
{
    static const QePhysicsPairCell empty = {};
    if (kindA >= QE_PHYSICS_KIND_TABLE_SIZE || kindB >= QE_PHYSICS_KIND_TABLE_SIZE)
        return empty;
    return matrix[kindA * QE_PHYSICS_KIND_TABLE_SIZE + kindB];
}

void QePhysicsCollisionWorld::setPairCell(uint32_t kindA, uint32_t kindB, const QePhysicsPairCell& cell)
{
    if (kindA < QE_PHYSICS_KIND_TABLE_SIZE && kindB < QE_PHYSICS_KIND_TABLE_SIZE)
        matrix[kindA * QE_PHYSICS_KIND_TABLE_SIZE + kindB] = cell;
}

void QePhysicsCollisionWorld::releaseWorkers()
{
    qePhysicsDeleteArray(allocator, workers, workerCount);
}

QEerrno QePhysicsCollisionWorld::rebuildWorkers()
{
    uint32_t n = set != nullptr ? set->workerCount() : 0;
    if (n > QE_PHYSICS_MOST_COLLISION_WORKERS)
        n = QE_PHYSICS_MOST_COLLISION_WORKERS;
    if (workers != nullptr && n == builtCount)
        return QE_OK;
    waitPass();
    releaseWorkers();
    builtCount = n;
    useJobs = uint8_t(set != nullptr && jobs != nullptr && n > 0);
    uint32_t count = n > 0 ? n : 1;
    uint32_t contacts = desc.maxContacts > 0 ? uint32_t(desc.maxContacts) / count : 0;
    uint32_t hits = desc.maxSweepRecords > 0 ? uint32_t(desc.maxSweepRecords) / count : 0;
    uint32_t perPair = desc.maxContactsPerPair > 0 ? uint32_t(desc.maxContactsPerPair) : 0;
    workers = static_cast<QePhysicsCollisionWorker**>(allocator->allocate(count * uint32_t(sizeof(void*)), 16));
    if (workers == nullptr)
        return qeSetErrno(QE_ENOMEM);
    for (uint32_t i = 0; i < count; ++i) {
        workers[i] = qeNewFromPool<QePhysicsCollisionWorker>(allocator, allocator, contacts, hits, perPair);
        workerCount = i + 1;
        if (workers[i] == nullptr || !workers[i]->isValid() ||
            workers[i]->buildGroundScratch(desc.cachesPerWorker > 0 ? uint32_t(desc.cachesPerWorker) : 0,
                                           desc.trianglesPerCache > 0 ? uint32_t(desc.trianglesPerCache) : 0) != QE_OK) {
            workerCount = i + (workers[i] != nullptr ? 1 : 0);
            releaseWorkers();
            return qeSetErrno(QE_ENOMEM);
        }
    }
    if (jobs != nullptr)
        return jobs->rebuild();
    return QE_OK;
}

void QePhysicsCollisionWorld::runWorker(uint32_t index)
{
    QePhysicsCollisionWorker* worker = getWorker(index);
    if (worker == nullptr)
        return;
    if (currentPass == SWEEP_PASS)
        worker->sweepPairs(*this);
    else
        worker->collidePairs(*this);
}

void QePhysicsCollisionWorld::startPass(uint8_t pass)
{
    currentPass = pass;
    if (useJobs != 0 && jobs->getJobCount() == workerCount) {
        jobs->start();
        passRunning = 1;
        return;
    }
    for (uint32_t i = 0; i < workerCount; ++i)
        runWorker(i);
}

void QePhysicsCollisionWorld::waitPass()
{
    if (passRunning == 0)
        return;
    passRunning = 0;
    jobs->wait();
}

// Deals a pair to the next worker (front of its list) and pushes it on a pass list.
void QePhysicsCollisionWorld::queuePair(QePhysicsPair* pair, QePhysicsPair** passHead)
{
    QePhysicsCollisionWorker* worker = workers[nextWorker];
    pair->nextInWorker = worker->pairList;
    worker->pairList = pair;
    if (useJobs != 0 && workerCount > 1)
        nextWorker = (nextWorker + 1) % workerCount;
    pair->nextInPass = *passHead;
    *passHead = pair;
}

// Every pair of g: first those where it is A, then those where it is B, with the other side.
template <class Visit>
static void forEachPair(QePhysicsGeometry* g, Visit visit)
{
    for (QePhysicsPair* p = g->pairsAsA; p != nullptr; p = p->nextOfA)
        visit(p, p->geomB, true);
    for (QePhysicsPair* p = g->pairsAsB; p != nullptr; p = p->nextOfB)
        visit(p, p->geomA, false);
}

// Pairs with static geometries count only for bodies that collide with the static world, and
// two geometries of one body never meet.
static bool mayMeet(const QePhysicsRigidBody* b, const QePhysicsGeometry* other)
{
    if (other->body == nullptr)
        return (b->stateFlags & QE_BODY_COLLIDES_WITH_STATIC) != 0;
    return other->body != b;
}

void QePhysicsCollisionWorld::clearPass(uint8_t pass)
{
    for (uint32_t i = 0; i < workerCount; ++i) {
        workers[i]->pairList = nullptr;
        (pass == SWEEP_PASS ? workers[i]->hitCount : workers[i]->contactCount) = 0;
    }
    pairs = passTail = nullptr;
    nextWorker = 0;
}

void QePhysicsCollisionWorld::queueSweepPairs(QePhysicsObjectList& activeBodies)
{
    clearPass(SWEEP_PASS);
    for (QePhysicsListNode* node = activeBodies.head; node != nullptr; node = node->next) {
        QePhysicsRigidBody* b = bodyOfNode(node);
        QeVector4 moved = qeVec4Subtract(b->centreOfMassFrame.row[3], b->previousCentreOfMass);
        float m = qeVec3Dot(moved, moved);
        bool fast = false;
        for (QePhysicsGeometry* g = b->firstGeometry; g != nullptr && !fast; g = g->nextInOwner) {
            float reach = 0.75f * g->getMinExtent();
            fast = m > reach * reach;
        }
        if (!fast)
            continue;
        for (QePhysicsGeometry* g = b->firstGeometry; g != nullptr; g = g->nextInOwner)
            forEachPair(g, [&](QePhysicsPair* p, QePhysicsGeometry* o, bool) {
                if (g->hasFlagB(QE_GEOM_B_NO_SWEEP) || o->hasFlagB(QE_GEOM_B_NO_SWEEP) || !mayMeet(b, o) ||
                    p->hitCount == -1)
                    return;
                p->hitCount = -1;
                queuePair(p, &pairs);
                ++sweepCount;
            });
    }
}

void QePhysicsCollisionWorld::beginSweepPhase(QePhysicsObjectList& activeBodies)
{
    lock.lock();
    rebuildWorkers();
    for (QePhysicsListNode* node = activeBodies.head; node != nullptr; node = node->next)
        refreshBodyGeometries(bodyOfNode(node), true);
    queueSweepPairs(activeBodies);
    startPass(SWEEP_PASS);
    lock.unlock();
}

void QePhysicsBody::recordSweepHit(QePhysicsRigidBody** list, const QeVector4& position)
{
    QePhysicsRigidBody* b = record();
    if (b->sweepMarked == 0) {
        b->nextInSweepList = *list;
        *list = b;
        b->sweepImpact = position;
        b->sweepMarked = 1;
        return;
    }
    QeVector4 now = qeVec4Subtract(position, b->previousCentreOfMass);
    QeVector4 kept = qeVec4Subtract(b->sweepImpact, b->previousCentreOfMass);
    if (qeVec3Dot(now, now) < qeVec3Dot(kept, kept))
        b->sweepImpact = position;
}

void QePhysicsBody::applySweepCorrection(QePhysicsRigidBody** list)
{
    QePhysicsRigidBody* b = record();
    if (b->hasMotion(QE_BODY_MOVABLE)) {
        if (b->isInactive())
            b->wakeIsland();
        QeVector4 c = b->sweepImpact;
        c.w = 1.0f;
        b->sweepCorrection = qeVec4Subtract(c, b->centreOfMassFrame.row[3]);
        b->centreOfMassFrame.row[3] = c;
        b->deriveWorldMatrix();
        updateGeometryMatrices();
    } else {
        b->sweepCorrection.setZero();
    }
    b->sweepImpact.setZero();
    b->sweepMarked = 0;
    *list = b->nextInSweepList;
    b->nextInSweepList = nullptr;
}

// Rounds of pushing a body's kept impact out of its other hits' surfaces.
static constexpr int32_t SWEEP_SURFACE_ROUNDS = 3;

// A hit's place for the body lies on the surface it met (moved out by the skin); the body must
// stay on that surface's side, the side the hit's normal points to. Without this the nearest
// impact alone decides, and its slide (a car's side, say) can carry the body on through another
// surface hit in the same step (the ground under it). The normal is the hit's own: the step's
// correction (place less where the step left the body) runs mostly back along the motion when
// the hit comes late in the step, and is no surface normal then.
static void keepOutOfSurface(QePhysicsRigidBody* b, const QeVector4& place, const QeVector4& outwards)
{
    if (b->sweepMarked == 0)
        return;
    QeVector4 normal = outwards;
    normal.w = 0.0f;
    float length = qeVec3Length(normal);
    if (!(length > 0.0f) || !std::isfinite(length))
        return;
    normal = qeVec4Scale(normal, 1.0f / length);
    float inside = qeVec3Dot(normal, qeVec4Subtract(place, b->sweepImpact));
    if (inside > 0.0f)
        b->sweepImpact = qeVec4AddPoint(b->sweepImpact, qeVec4Scale(normal, inside));
}

// The share of an impulse a body's velocity takes: only awake bodies that move and take forces.
static float sweptInverseMass(const QePhysicsRigidBody* b)
{
    if (b == nullptr || b->isInactive() || !b->hasMotion(QE_BODY_TAKES_FORCES) || !b->hasMotion(QE_BODY_MOVABLE))
        return 0.0f;
    return b->inverseMass;
}

// A swept body is put back at the surface it met, but its velocity would still carry it into
// that surface: left alone it falls into the same hit every step, gaining speed and never making
// a contact (the skin keeps it just outside), so it never rests. Like the position, the velocity
// keeps only what does not approach the other body, the rest shared by inverse mass.
static void stopApproach(const QePhysicsPair& p, const QePhysicsSweepHit& hit)
{
    QePhysicsRigidBody *a = p.geomA->body, *b = p.geomB->body;
    float iA = sweptInverseMass(a), iB = sweptInverseMass(b);
    float length = qeVec3Length(hit.towardsA);
    if (!(iA + iB > 0.0f) || !(length > 0.0f) || !std::isfinite(length))
        return;
    QeVector4 n = qeVec4Scale(hit.towardsA, 1.0f / length);
    n.w = 0.0f;
    QeVector4 relative = a != nullptr ? a->linearVelocity : QeVector4{0, 0, 0, 0};
    if (b != nullptr)
        relative = qeVec4Subtract(relative, b->linearVelocity);
    float approach = -qeVec3Dot(n, relative);
    if (!(approach > 0.0f))
        return;
    float impulse = approach / (iA + iB);
    if (iA > 0.0f)
        a->linearVelocity = qeVec4Add(a->linearVelocity, qeVec4Scale(n, iA * impulse));
    if (iB > 0.0f)
        b->linearVelocity = qeVec4Subtract(b->linearVelocity, qeVec4Scale(n, iB * impulse));
}

void QePhysicsCollisionWorld::applySweepResults()
{
    waitPass();
    QePhysicsRigidBody* list = nullptr;
    uint32_t bodiesHit = 0, hitsRecorded = 0, surfaces = 0;
    for (QePhysicsPair* p = pairs; p != nullptr; p = p->nextInPass)
        for (int32_t i = 0; i < p->hitCount; ++i) {
            const QePhysicsSweepHit& hit = p->hits[i];
            surfaces += hit.surfaceOnly;
            if (hit.valid == 0)
                continue;
            QePhysicsRigidBody* sides[2] = {p->geomA->body, p->geomB->body};
            for (QePhysicsRigidBody* b : sides)
                if (b != nullptr) {
                    bodiesHit += b->sweepMarked == 0 ? 1u : 0u;
                    ++hitsRecorded;
                }
            if (p->geomA->body != nullptr)
                p->geomA->body->bodyHandle()->recordSweepHit(&list, hit.point);
            if (p->geomB->body != nullptr)
                p->geomB->body->bodyHandle()->recordSweepHit(&list, hit.normal);
        }
    for (int32_t round = 0; round < SWEEP_SURFACE_ROUNDS && (hitsRecorded > bodiesHit || surfaces != 0); ++round)
        for (QePhysicsPair* p = pairs; p != nullptr; p = p->nextInPass)
            for (int32_t i = 0; i < p->hitCount; ++i) {
                const QePhysicsSweepHit& hit = p->hits[i];
                if (hit.valid == 0 && hit.surfaceOnly == 0)
                    continue;
                if (p->geomA->body != nullptr)
                    keepOutOfSurface(p->geomA->body, hit.point, hit.towardsA);
                if (p->geomB->body != nullptr)
                    keepOutOfSurface(p->geomB->body, hit.normal, qeVec4Scale(hit.towardsA, -1.0f));
            }
    while (list != nullptr)
        list->bodyHandle()->applySweepCorrection(&list);
    // After the corrections, which wake sleeping bodies with zero velocities.
    for (QePhysicsPair* p = pairs; p != nullptr; p = p->nextInPass)
        for (int32_t i = 0; i < p->hitCount; ++i)
            if (p->hits[i].valid != 0)
                stopApproach(*p, p->hits[i]);
}

void QePhysicsCollisionWorld::beginContactPhase(QePhysicsObjectList& activeBodies)
{
    applySweepResults();
    clearPass(CONTACT_PASS);
    for (QePhysicsListNode* node = activeBodies.head; node != nullptr; node = node->next) {
        QePhysicsRigidBody* b = bodyOfNode(node);
        for (QePhysicsGeometry* g = b->firstGeometry; g != nullptr; g = g->nextInOwner)
            forEachPair(g, [&](QePhysicsPair* p, QePhysicsGeometry* o, bool asA) {
                // A pair of two active bodies is queued once, from its A side.
                if (!mayMeet(b, o) || (!asA && o->body != nullptr && !o->body->isInactive()))
                    return;
                queuePair(p, &pairs);
                ++contactCount;
            });
    }
    // The first pair queued ends the list; the wake run appends behind it.
    for (QePhysicsPair* p = pairs; p != nullptr; p = p->nextInPass)
        passTail = p;
    startPass(CONTACT_PASS);
}

// The root of a sleeping body's island, or null for a missing or awake body.
static QePhysicsRigidBody* sleepingIsland(QePhysicsRigidBody* b)
{
    if (b == nullptr || !b->isInactive())
        return nullptr;
    return b->island.root != nullptr ? b->island.root : b;
}

void QePhysicsCollisionWorld::wakeTouchedIslands(QePhysicsObjectList& wakeIslands)
{
    waitPass();
    wakeRun = 0;
    while (wakeIslands.head != nullptr) {
        QePhysicsRigidBody* root = bodyOfNode(wakeIslands.head);
        root->stateFlags &= uint8_t(~QE_BODY_IN_WAKE_LIST);
        wakeIslands.remove(wakeIslands.head);
    }
    for (uint32_t i = 0; i < workerCount; ++i)
        workers[i]->pairList = nullptr;
    for (QePhysicsPair* p = pairs; p != nullptr; p = p->nextInPass) {
        if (p->contactCount == 0)
            continue;
        QePhysicsRigidBody* island = sleepingIsland(p->geomA->body);
        if (QePhysicsRigidBody* other = sleepingIsland(p->geomB->body))
            island = other;
        if (island == nullptr || (island->stateFlags & QE_BODY_IN_WAKE_LIST) != 0)
            continue;
        island->stateFlags |= QE_BODY_IN_WAKE_LIST;
        wakeIslands.pushFront(&island->wakeLink);
        wakeRun = 1;
    }
    if (wakeRun == 0)
        return;
    QePhysicsPair* run = nullptr;
    nextWorker = 0;
    for (QePhysicsListNode* node = wakeIslands.head; node != nullptr; node = node->next) {
        QePhysicsRigidBody* root = bodyOfNode(node);
        for (QePhysicsRigidBody* s = root->island.bodyHead != nullptr ? root->island.bodyHead : root; s != nullptr;
             s = s->island.nextInIsland)
            for (QePhysicsGeometry* g = s->firstGeometry; g != nullptr; g = g->nextInOwner)
                forEachPair(g, [&](QePhysicsPair* p, QePhysicsGeometry* o, bool asA) {
                    bool withStatic = o->body == nullptr && mayMeet(s, o);
                    bool inner = asA && o->body != nullptr && o->body != s && sleepingIsland(o->body) == root;
                    if (!withStatic && !inner)
                        return;
                    queuePair(p, &run);
                    ++contactCount;
                });
    }
    // The whole pass list holds the pairs of both runs.
    if (passTail != nullptr)
        passTail->nextInPass = run;
    else
        pairs = run;
    startPass(CONTACT_PASS);
}

void QePhysicsCollisionWorld::finishWakeRun()
{
    if (wakeRun != 0)
        waitPass();
}

void QePhysicsCollisionWorld::addUserContact(QePhysicsGeometry* a, QePhysicsGeometry* b, const QeVector4& point,
                                             const QeVector4& normal, float depth, uint8_t feature, bool hard)
{
    // Without a body on either side the record would have no body A to solve against.
    if (userContacts == nullptr || userContactCount >= uint32_t(desc.maxUserContacts) ||
        (a->body == nullptr && b->body == nullptr))
        return;
    QePhysicsContact& c = userContacts[userContactCount++];
    c = QePhysicsContact();
    c.flags = QE_PHYSICS_CONTACT_IS_CONTACT | QE_PHYSICS_CONTACT_DRAWABLE;
    c.clear(true);
    c.set(a, b, point, normal, depth, feature, uint8_t(hard ? 1 : 0));
    c.point = qeVec4Subtract(point, c.bodyA->centreOfMassFrame.row[3]);
}

} // namespace qevo
