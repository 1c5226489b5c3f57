// The collision passes of a step (its sweep, contact and wake-touched phases): workers and their
// jobs, queueing the pairs of the active bodies round-robin, the sweep pass and its corrections,
// the contact pass and the second contact run for sleeping islands that active bodies touched.
// Results are read through the pass list in its own order, never in the order jobs finish, so
// they depend only on the inputs and the worker count.
#include "physics/world/collision/QePhysicsCollisionWorld.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "physics/world/collision/QePhysicsCollisionWorker.h"
#include "physics/world/ground/QePhysicsGroundHold.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsShapeBounds.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsJob.h"
#include "physics/world/world/QePhysicsPool.h"
#include "physics/world/world/QePhysicsRigidBody.h"
#include "tasks/jobs/QeWorkerSet.h"

#include <cmath>
#include <initializer_list>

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
    if (cellAcceptsStale != 0)
        sumCellAccepts();
    sweepStopCount = 0;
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

static bool isGround(const QePhysicsGeometry* g)
{
    return g->kind == QE_PHYSICS_QUAD_TREE || g->kind == QE_PHYSICS_KD_TREE;
}

// Rounds of pushing a body's kept impact out of its other hits' surfaces.
static constexpr int32_t SWEEP_SURFACE_ROUNDS = 3;

static bool unitNormal(const QeVector4& v, QeVector4* n)
{
    QeVector4 d = v;
    d.w = 0.0f;
    float length = qeVec3Length(d);
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    *n = qeVec4Scale(d, 1.0f / length);
    return true;
}

// A static surface's hit: its place for the body lies on the surface it met (moved out by the
// skin); the body must stay on that surface's side, the side the hit's normal points to. Without
// this the nearest impact alone decides, and its slide (a car's side, say) can carry the body on
// through another surface hit in the same step (the ground under it). The normal is the hit's
// own: the step's correction runs mostly back along the motion when the hit comes late in the
// step, and is no surface normal then. A body a static surface moves is held by it: in the
// rounds that follow, the bodies it meets give way instead of pressing it back in.
static void keepOutOfSurface(QePhysicsRigidBody* b, const QeVector4& place, const QeVector4& outwards)
{
    QeVector4 normal;
    if (b->sweepMarked == 0 || !unitNormal(outwards, &normal))
        return;
    float inside = qeVec3Dot(normal, qeVec4Subtract(place, b->sweepImpact));
    if (inside > 0.0f) {
        b->sweepImpact = qeVec4AddPoint(b->sweepImpact, qeVec4Scale(normal, inside));
        b->sweepHeld = 1;
    }
}

// Where the sweep pass puts the body: its kept impact, else where its step left it.
static QeVector4 sweptPlace(const QePhysicsRigidBody* b)
{
    QeVector4 p = b->sweepMarked != 0 ? b->sweepImpact : b->centreOfMassFrame.row[3];
    p.w = 1.0f;
    return p;
}

// The share of a separation a body takes when it meets another, pushed along `away`: none when
// it cannot move, or when a static surface holds it and the other is free or the push would
// take it down (two held bodies, one on the other: the lower one stays on its ground), else by
// inverse mass.
static float separationShare(const QePhysicsRigidBody* b, const QePhysicsRigidBody* other, float away)
{
    if (!b->hasMotion(QE_BODY_MOVABLE))
        return 0.0f;
    if (b->sweepHeld != 0 && ((other->sweepHeld == 0 && other->hasMotion(QE_BODY_MOVABLE)) || away < 0.0f))
        return 0.0f;
    return b->inverseMass;
}

// Two bodies that met stay at least as far apart along the hit's normal as their places for the
// hit: the surface each bounds the other with moves with the other body. The bodies share the
// separation by inverse mass, except that a body a static surface holds does not give way, so a
// light body between the ground and a heavy one stops the heavy one instead of being pressed
// into the ground, which its own sweep may never have met.
static void keepBodiesApart(QePhysicsBody* a, QePhysicsBody* b, const QePhysicsSweepHit& hit, QePhysicsRigidBody** list)
{
    QePhysicsRigidBody *ra = a->record(), *rb = b->record();
    QeVector4 n;
    if (!unitNormal(hit.towardsA, &n))
        return;
    float wanted = qeVec3Dot(n, qeVec4Subtract(hit.point, hit.normal));
    float gap = wanted - qeVec3Dot(n, qeVec4Subtract(sweptPlace(ra), sweptPlace(rb)));
    float wA = separationShare(ra, rb, n.y), wB = separationShare(rb, ra, -n.y);
    if (!(gap > 0.0f) || !(wA + wB > 0.0f) || !std::isfinite(gap))
        return;
    if (wA > 0.0f) {
        if (ra->sweepMarked == 0)
            a->recordSweepHit(list, sweptPlace(ra));
        ra->sweepImpact = qeVec4AddPoint(ra->sweepImpact, qeVec4Scale(n, gap * wA / (wA + wB)));
    }
    if (wB > 0.0f) {
        if (rb->sweepMarked == 0)
            b->recordSweepHit(list, sweptPlace(rb));
        rb->sweepImpact = qeVec4AddPoint(rb->sweepImpact, qeVec4Scale(n, -gap * wB / (wA + wB)));
    }
}

// A body that another body's hit moves (a light one a heavy one lands on, a car shoved across a
// banked road) may be put into the ground, which its own sweep never met: then nothing holds it,
// and from below the surface it falls on through. Its kept impact is raised until it is no
// deeper in the ground than where its own motion ended.
static bool holdOnGround(QePhysicsRigidBody* b)
{
    if (b->sweepMarked == 0 || !b->hasMotion(QE_BODY_MOVABLE))
        return false;
    QeVector4 place = sweptPlace(b);
    const QeVector4& free = b->centreOfMassFrame.row[3];
    // Cast from no lower than where the step began: a slide can take the centre itself below the
    // ground, and a cast from there would pass under the surface it is to find.
    float top = qeMaxFloat(qeMaxFloat(free.y, place.y), b->previousCentreOfMass.y);
    // Nothing of the body in the ground at its kept place (the usual answer) needs no second look.
    float rise = qePhysicsGroundRise(*b, place, top);
    if (!(rise > 0.0f))
        return false;
    // Only a free place shallower than the kept one matters: the look stops at `rise`.
    float deeper = rise - qePhysicsGroundRise(*b, free, top, nullptr, FLT_MAX, nullptr, rise);
    if (!(deeper > 0.0f))
        return false;
    b->sweepImpact.y += deeper;
    b->sweepHeld = 1;
    return true;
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
// keeps only what does not approach the other body, the rest shared by inverse mass; a body the
// ground holds takes none of a free body's share (the ground stops them both).
// Returns the impulse taken away along the normal (N s; 0 when the bodies did not approach).
static float stopApproach(const QePhysicsPair& p, const QePhysicsSweepHit& hit)
{
    QePhysicsRigidBody *a = p.geomA->body, *b = p.geomB->body;
    float iA = sweptInverseMass(a), iB = sweptInverseMass(b);
    if (iA > 0.0f && iB > 0.0f && a->sweepHeld != b->sweepHeld) {
        iA = a->sweepHeld != 0 ? 0.0f : iA;
        iB = b->sweepHeld != 0 ? 0.0f : iB;
    }
    QeVector4 n;
    if (!(iA + iB > 0.0f) || !unitNormal(hit.towardsA, &n))
        return 0.0f;
    QeVector4 relative = a != nullptr ? a->linearVelocity : QeVector4{0, 0, 0, 0};
    if (b != nullptr)
        relative = qeVec4Subtract(relative, b->linearVelocity);
    float approach = -qeVec3Dot(n, relative);
    if (!(approach > 0.0f))
        return 0.0f;
    float impulse = approach / (iA + iB);
    if (iA > 0.0f)
        a->linearVelocity = qeVec4Add(a->linearVelocity, qeVec4Scale(n, iA * impulse));
    if (iB > 0.0f)
        b->linearVelocity = qeVec4Subtract(b->linearVelocity, qeVec4Scale(n, iB * impulse));
    return impulse;
}

static bool wantsSweepStops(const QePhysicsGeometry* g)
{
    return g->handle != nullptr && g->handle->sweepStopReports != 0 && g->handle->contactCallback != nullptr;
}

// Where a stopped body's geometry touched: the middle of the side of its bounds that faces the
// surface it met, at the place the sweep put it (a cast's hit point tells how far the cast went,
// not where on the shapes they met). `towards` points from the surface to the geometry.
static QeVector4 touchPoint(const QePhysicsGeometry& g, const QeVector4& towards)
{
    QePhysicsBounds bounds = {};
    if (g.kind < QE_PHYSICS_KIND_TABLE_SIZE && qePhysicsKindBounds[g.kind] != nullptr)
        qePhysicsKindBounds[g.kind](g, &g.worldMatrixRead(), &bounds);
    QeVector4 centre = qeVec4Scale(qeVec4Add(bounds.min, bounds.max), 0.5f);
    QeVector4 half = qeVec4Scale(qeVec4Subtract(bounds.max, bounds.min), 0.5f);
    float reach = std::fabs(towards.x) * half.x + std::fabs(towards.y) * half.y + std::fabs(towards.z) * half.z;
    QeVector4 point = qeVec4Subtract(centre, qeVec4Scale(towards, reach));
    point.w = 1.0f;
    return point;
}

void QePhysicsCollisionWorld::recordSweepStop(const QePhysicsPair& p, const QePhysicsSweepHit& hit, float impulse)
{
    if (!(impulse > 0.0f) || sweepStops == nullptr || sweepStopCount >= uint32_t(desc.maxSweepRecords) ||
        !(wantsSweepStops(p.geomA) || wantsSweepStops(p.geomB)))
        return;
    QeVector4 n;
    if (!unitNormal(hit.towardsA, &n))
        return;
    QePhysicsSweepStop& stop = sweepStops[sweepStopCount++];
    stop.geomA = p.geomA;
    stop.geomB = p.geomB;
    stop.point = p.geomA->body != nullptr ? touchPoint(*p.geomA, n) : touchPoint(*p.geomB, qeVec4Scale(n, -1.0f));
    stop.normal = n;
    stop.impulse = impulse;
}

// One round over the hits: bodies kept apart first, then static surfaces, so that a static
// surface has the last word and holds the bodies it moves for the rounds after.
static void boundImpacts(QePhysicsPair* pairs, QePhysicsRigidBody** list)
{
    for (QePhysicsPair* p = pairs; p != nullptr; p = p->nextInPass) {
        QePhysicsRigidBody *a = p->geomA->body, *b = p->geomB->body;
        if (a == nullptr || b == nullptr)
            continue;
        for (int32_t i = 0; i < p->hitCount; ++i)
            if (p->hits[i].valid != 0 || p->hits[i].surfaceOnly != 0)
                keepBodiesApart(a->bodyHandle(), b->bodyHandle(), p->hits[i], list);
    }
    for (QePhysicsPair* p = pairs; p != nullptr; p = p->nextInPass) {
        QePhysicsRigidBody *a = p->geomA->body, *b = p->geomB->body;
        if (a != nullptr && b != nullptr)
            continue;
        for (int32_t i = 0; i < p->hitCount; ++i) {
            const QePhysicsSweepHit& hit = p->hits[i];
            if (hit.valid == 0 && hit.surfaceOnly == 0)
                continue;
            if (a != nullptr)
                keepOutOfSurface(a, hit.point, hit.towardsA);
            if (b != nullptr)
                keepOutOfSurface(b, hit.normal, qeVec4Scale(hit.towardsA, -1.0f));
        }
    }
}

void QePhysicsCollisionWorld::applySweepResults()
{
    waitPass();
    QePhysicsRigidBody* list = nullptr;
    uint32_t bodiesHit = 0, hitsRecorded = 0, surfaces = 0, bodyPairs = 0;
    for (QePhysicsPair* p = pairs; p != nullptr; p = p->nextInPass)
        for (int32_t i = 0; i < p->hitCount; ++i) {
            const QePhysicsSweepHit& hit = p->hits[i];
            surfaces += hit.surfaceOnly;
            if (hit.valid == 0)
                continue;
            QePhysicsRigidBody* sides[2] = {p->geomA->body, p->geomB->body};
            bodyPairs += sides[0] != nullptr && sides[1] != nullptr ? 1u : 0u;
            for (QePhysicsRigidBody* b : sides)
                if (b != nullptr) {
                    bodiesHit += b->sweepMarked == 0 ? 1u : 0u;
                    ++hitsRecorded;
                }
            if (p->geomA->body != nullptr) {
                p->geomA->body->bodyHandle()->recordSweepHit(&list, hit.point);
                p->geomA->body->sweepMetGround |= isGround(p->geomB) ? 1 : 0;
            }
            if (p->geomB->body != nullptr) {
                p->geomB->body->bodyHandle()->recordSweepHit(&list, hit.normal);
                p->geomB->body->sweepMetGround |= isGround(p->geomA) ? 1 : 0;
            }
        }
    bool rounds = hitsRecorded > bodiesHit || surfaces != 0 || bodyPairs != 0;
    if (rounds)
        for (int32_t round = 0; round < SWEEP_SURFACE_ROUNDS; ++round)
            boundImpacts(pairs, &list);
    // Bodies carried by another body are held on the ground under them, then the rounds run
    // once more. So is a body that slid along a wall without meeting a ground: the slide is a
    // path its sweep never tried against the ground, and where its own motion went past the
    // ground's edge (beside the wall's foot) nothing stops the slide below the ground. A body
    // whose sweep met the ground is kept out of it by that hit's surface in the rounds.
    bool held = false;
    for (QePhysicsRigidBody* b = list; b != nullptr; b = b->nextInSweepList)
        if (rounds || b->sweepMetGround == 0)
            held = (b->sweepHeld == 0 && holdOnGround(b)) || held;
    if (held && rounds)
        boundImpacts(pairs, &list);
    while (list != nullptr)
        list->bodyHandle()->applySweepCorrection(&list);
    // After the corrections, which wake sleeping bodies with zero velocities.
    for (QePhysicsPair* p = pairs; p != nullptr; p = p->nextInPass)
        for (int32_t i = 0; i < p->hitCount; ++i)
            if (p->hits[i].valid != 0)
                recordSweepStop(*p, p->hits[i], stopApproach(*p, p->hits[i]));
    for (QePhysicsPair* p = pairs; p != nullptr; p = p->nextInPass)
        for (QePhysicsGeometry* g : {p->geomA, p->geomB})
            if (g->body != nullptr)
                g->body->sweepHeld = g->body->sweepMetGround = 0;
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
