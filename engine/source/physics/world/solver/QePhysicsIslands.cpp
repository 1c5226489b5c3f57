// Islands: building them from the active bodies and their constraints, dealing them to the
// solvers, acting on each island's result, waking and moving bodies between the active and
// frozen lists. Island building runs on the update thread; the bodies of the current active
// list are moved into the next one as they are placed, so "placed" means "in the next list".
#include "physics/world/solver/QePhysicsIsland.h"

#include "base/core/memory/QeAllocPool.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/solver/QePhysicsIslandSolver.h"
#include "physics/world/solver/QePhysicsJoint.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsJob.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "physics/world/world/QePhysicsRigidBody.h"

#include <algorithm>
#include <cfloat>

namespace qevo {

// The contact's geometries' softening callbacks (one call when both sides share a callback and
// its data); the contact keeps the lowest softness they leave and their flag byte.
static void softenContact(QePhysicsContact& c)
{
    // Both callbacks get the same record, so B's callback sees what A's wrote to it. With no
    // callback on either side the contact keeps its softness and flag.
    QePhysicsGeom* a = c.geomA != nullptr ? c.geomA->handle : nullptr;
    QePhysicsGeom* b = c.geomB != nullptr ? c.geomB->handle : nullptr;
    const bool softensA = a != nullptr && a->softenCallback != nullptr;
    const bool softensB = b != nullptr && b->softenCallback != nullptr;
    if (!softensA && !softensB)
        return;
    QePhysicsContactSoftening record = {};
    record.geomA = a;
    record.geomB = b;
    record.materialA = c.materialA;
    record.materialB = c.materialB;
    record.bodyA = c.bodyA != nullptr ? c.bodyA->bodyHandle() : nullptr;
    record.bodyB = c.bodyB != nullptr ? c.bodyB->bodyHandle() : nullptr;
    record.point = c.point;
    record.normal = c.normal;
    record.softness = c.softness;
    record.flag = c.softFlag;
    if (softensA)
        a->softenCallback(&record, a->softenCallbackData);
    if (softensB && !(softensA && b->softenCallback == a->softenCallback && b->softenCallbackData == a->softenCallbackData))
        b->softenCallback(&record, b->softenCallbackData);
    // Callbacks can lower the softness but not raise or clear it: with 0.5 on the contact, a
    // record of 0.2 is taken, while 0.8, 0 or a negative value leaves 0.5. The flag below is
    // copied whatever became of the softness.
    if (record.softness < c.softness && record.softness > 0.0f)
        c.softness = record.softness;
    c.softFlag = record.flag;
}

// Overwrites the body's links without telling its neighbours, so code walking an island has to
// read nextInIsland before calling this. The body becomes its own root, but it is not on the
// core's island list until newIsland puts it there.
void QePhysicsIsland::makeSingle(QePhysicsRigidBody* body)
{
    QePhysicsIsland& island = body->island;
    island.constraintHead = island.constraintTail = nullptr;
    island.bodyHead = island.bodyTail = body;
    island.nextIsland = island.prevIsland = nullptr;
    island.root = body;
    island.nextInSolver = nullptr;
    island.nextInIsland = nullptr;
    island.bodyCount = 1;
    island.constraintCount = 0;
    island.cost = 0;
    island.inIsland = 1;
    island.trimmed = 0;
    island.result = 0;
}

// Pass the root to wake a whole island: a body merged under another root has a null bodyHead, and
// the walk then covers just that body and those after it. Velocities and rest timer are zeroed
// even for a body already in the target list, where moveToList returns early.
void QePhysicsIsland::wake(QePhysicsRigidBody* root, int32_t list)
{
    QePhysicsRigidBody* body = root->island.bodyHead != nullptr ? root->island.bodyHead : root;
    while (body != nullptr) {
        // Taken before moveToList, which may make the body an island of its own.
        QePhysicsRigidBody* next = body->island.nextInIsland;
        body->linearVelocity.setZero();
        body->angularVelocity.setZero();
        body->bodyHandle()->moveToList(list);
        body->restTimer = 0.0f;
        body = next;
    }
}

// Lists 0 and 1 are the two active lists, -2 is the frozen list, and -1 leaves the body asleep in
// no list. Going active keeps the island data; leaving the active lists resets it to an island of
// one.
void QePhysicsBody::moveToList(int32_t list)
{
    QePhysicsRigidBody* b = record();
    QePhysicsDynamicsWorld* core = b->core;
    if (list == 0 || list == 1) {
        if (b->activeList == list)
            return;
        if (b->activeList >= 0)
            core->activeBodies[b->activeList].remove(&b->activeLink);
        if ((b->stateFlags & QE_BODY_IN_FROZEN_LIST) != 0) {
            core->frozenBodies.remove(&b->frozenLink);
            b->stateFlags &= uint8_t(~QE_BODY_IN_FROZEN_LIST);
        }
        core->activeBodies[list].pushFront(&b->activeLink);
        b->activeList = list;
        return;
    }
    // A body already out of the active lists stays as it is: one put to sleep with -1 is not
    // frozen by a later -2, and a frozen one does not leave its list through -1.
    if (b->activeList < 0)
        return;
    core->activeBodies[b->activeList].remove(&b->activeLink);
    b->activeList = -1;
    QePhysicsIsland::makeSingle(b);
    if (list == -2) {
        core->frozenBodies.pushFront(&b->frozenLink);
        b->stateFlags |= QE_BODY_IN_FROZEN_LIST;
    }
}

void QePhysicsDynamicsWorld::solveList(uint32_t index)
{
    if (index < solverCount)
        solvers[index]->solveList(subStepLength);
}

static QePhysicsRigidBody* bodyOf(QePhysicsListNode* node)
{
    return static_cast<QePhysicsBody*>(node->handle)->record();
}

static float distanceSq(const QeVector4& a, const QeVector4& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// A point reaches the body when radius > weight x scale x distance, compared in squares to save
// the root. With radiusSq 4, weight 0.5 and scale 1, distance 3 gives 0.25 x 9 = 2.25, which is
// near; distance 5 gives 6.25, which is far. A larger weight thus shortens the reach. Equality
// counts as far, and so does having no points.
bool QePhysicsActivityPoints::isFar(const QeVector4& centre, float radiusSq, float weightScale) const
{
    for (int32_t i = 0; i < count; ++i) {
        const float weight = weights[i] * weightScale;
        if (radiusSq > weight * weight * distanceSq(positions[i], centre))
            return false;
    }
    return true;
}

float QePhysicsActivityPoints::nearestDistanceSq(const QeVector4& centre) const
{
    float nearest = FLT_MAX;
    for (int32_t i = 0; i < count; ++i)
        nearest = std::min(nearest, distanceSq(positions[i], centre));
    return nearest;
}

QEerrno QePhysicsDynamicsWorld::setActivityPoints(int32_t count, const float* weights, const QeVector4* positions)
{
    count = std::clamp(count, 0, QE_PHYSICS_MAX_ACTIVITY_POINTS);
    // The scratch table is obtained before anything changes, so a failed allocation leaves the
    // previous points in force. It is kept for later calls, and trimIsland does nothing while it
    // is null.
    if (count > 0 && trimScratch == nullptr) {
        trimScratch = static_cast<TrimEntry*>(
            allocator->allocate(uint32_t(QE_PHYSICS_MOST_TRIMMED_BODIES * sizeof(TrimEntry)), 16));
        if (trimScratch == nullptr)
            return qeSetErrno(QE_ENOMEM);
    }
    activity.count = count;
    for (int32_t i = 0; i < count; ++i) {
        activity.positions[i] = positions[i];
        activity.weights[i] = weights[i];
    }
    for (uint32_t i = 0; i < solverCount; ++i)
        solvers[i]->setActivityPoints(activity);
    return QE_OK;
}

// Looks at frozen bodies only; those put to sleep with -1 are in no list and are not considered.
void QePhysicsDynamicsWorld::activityWake()
{
    if (activity.count == 0)
        return;
    QePhysicsListNode* node = frozenBodies.head;
    while (node != nullptr) {
        // Waking takes the body out of the frozen list; frozen bodies are islands of their own,
        // so no other entry moves.
        QePhysicsListNode* next = node->next;
        QePhysicsRigidBody* b = bodyOf(node);
        // A negative activityRadiusSq exempts the body from being woken by activity points.
        if (b->activityRadiusSq >= 0.0f && !activity.isFar(b->centreOfMassFrame.row[3], b->activityRadiusSq, 1.0f))
            b->wakeIsland();
        node = next;
    }
}

static void pushIsland(QePhysicsDynamicsWorld* core, QePhysicsRigidBody* root)
{
    root->island.prevIsland = nullptr;
    root->island.nextIsland = core->islandHead;
    if (core->islandHead != nullptr)
        core->islandHead->island.prevIsland = root;
    core->islandHead = root;
    ++core->islandCount;
}

// The root has to be on the list: a null prevIsland is taken to mean it is the head, so an
// unlisted root would overwrite islandHead and lower the count.
static void unlinkIsland(QePhysicsDynamicsWorld* core, QePhysicsRigidBody* root)
{
    QePhysicsIsland& island = root->island;
    if (island.prevIsland != nullptr)
        island.prevIsland->island.nextIsland = island.nextIsland;
    else
        core->islandHead = island.nextIsland;
    if (island.nextIsland != nullptr)
        island.nextIsland->island.prevIsland = island.prevIsland;
    island.nextIsland = island.prevIsland = nullptr;
    --core->islandCount;
}

static void newIsland(QePhysicsDynamicsWorld* core, QePhysicsRigidBody* body)
{
    QePhysicsIsland::makeSingle(body);
    pushIsland(core, body);
}

// x must not belong to an island yet, since makeSingle drops its links. Its own head, tail and
// count are then emptied because the root carries those for the whole island; x finds its island
// through root.
static void addBody(QePhysicsRigidBody* root, QePhysicsRigidBody* x)
{
    QePhysicsIsland::makeSingle(x);
    QePhysicsIsland& island = x->island;
    island.bodyHead = island.bodyTail = nullptr;
    island.root = root;
    island.bodyCount = 0;
    root->island.bodyTail->island.nextInIsland = x;
    root->island.bodyTail = x;
    ++root->island.bodyCount;
}

// r and s have to be different roots. The bodies of s are relabelled one by one, while both chains
// are joined at their tails without a walk. With 3 bodies and 2 constraints in r, and 2 and 1 in
// s, r ends with 5 and 3; mergeConstraint then adds the constraint that caused the merge.
static void absorb(QePhysicsDynamicsWorld* core, QePhysicsRigidBody* r, QePhysicsRigidBody* s)
{
    unlinkIsland(core, s);
    QePhysicsIsland& into = r->island;
    QePhysicsIsland& from = s->island;
    for (QePhysicsRigidBody* b = from.bodyHead; b != nullptr; b = b->island.nextInIsland)
        b->island.root = r;
    into.bodyTail->island.nextInIsland = from.bodyHead;
    into.bodyTail = from.bodyTail;
    if (from.constraintHead != nullptr) {
        if (into.constraintHead == nullptr)
            into.constraintHead = from.constraintHead;
        else
            into.constraintTail->nextInIsland = from.constraintHead;
        into.constraintTail = from.constraintTail;
    }
    into.bodyCount += from.bodyCount;
    into.constraintCount += from.constraintCount;
    from.constraintHead = from.constraintTail = nullptr;
    from.bodyHead = from.bodyTail = nullptr;
    from.bodyCount = from.constraintCount = 0;
}

// Moves a body not yet placed into the next active list. One that was asleep or frozen becomes
// an island of its own at once, so that every island that solvers see is on the island list.
static void place(QePhysicsDynamicsWorld* core, QePhysicsRigidBody* body, int32_t next)
{
    // Asked before the move, because moveToList makes the body active. A body that was awake is
    // only moved: buildIslands cleared its inIsland, and the caller still has to give it an
    // island.
    bool wasInactive = body->isInactive();
    body->bodyHandle()->moveToList(next);
    if (wasInactive)
        newIsland(core, body);
}

// Joins the islands of the constraint's bodies, then hangs the constraint on the resulting root.
// Contacts A-B, C-D and B-C between four awake bodies, taken in that order, give {A, B} under A
// and {C, D} under C; the third makes A absorb C, leaving one island of four bodies and three
// constraints.
static void mergeConstraint(QePhysicsDynamicsWorld* core, QePhysicsConstraint* c, int32_t next)
{
    QePhysicsRigidBody* a = c->bodyA;
    // A contact of a body with itself binds nothing else.
    QePhysicsRigidBody* b = c->isOneBody() || c->bodyB == a ? nullptr : c->bodyB;
    bool placedA = a->activeList == next;
    bool placedB = b != nullptr && b->activeList == next;
    if (b == nullptr) {
        if (!placedA) {
            place(core, a, next);
            if (a->island.inIsland == 0)
                newIsland(core, a);
        }
    } else if (placedA && placedB) {
        // Equal roots mean earlier constraints already tied the two; absorbing an island into
        // itself would ruin its chains.
        if (a->island.root != b->island.root)
            absorb(core, a->island.root, b->island.root);
    } else {
        if (!placedA)
            place(core, a, next);
        if (!placedB)
            place(core, b, next);
        // A body that was awake and has just been placed has inIsland 0 here. One that was asleep
        // got its own island from place, so both sides may have one and need absorbing.
        bool hasA = a->island.inIsland != 0, hasB = b->island.inIsland != 0;
        if (!hasA) {
            if (hasB) {
                addBody(b->island.root, a);
            } else {
                newIsland(core, a);
                addBody(a, b);
            }
        } else if (a->island.root != (hasB ? b->island.root : nullptr)) {
            if (hasB)
                absorb(core, a->island.root, b->island.root);
            else
                addBody(a->island.root, b);
        }
    }
    // The root is read again because the steps above may have changed it. Constraints go in at the
    // front, so the tail is set here just when the chain is empty.
    QePhysicsIsland& island = a->island.root->island;
    c->nextInIsland = island.constraintHead;
    if (island.constraintHead == nullptr)
        island.constraintTail = c;
    island.constraintHead = c;
    ++island.constraintCount;
}

// A left-out constraint reports no impulse; anything else joins its island.
static void takeConstraint(QePhysicsDynamicsWorld* core, QePhysicsConstraint* c, int32_t next)
{
    if (c->isIgnored())
        c->notSolved();
    else
        mergeConstraint(core, c, next);
}

static bool usesSlopeLimit(const QePhysicsGeometry* a, const QePhysicsGeometry* b)
{
    return a != nullptr && b != nullptr && a->hasFlagB(QE_GEOM_B_USE_SLOPE_LIMIT) &&
           (b->flagsC & QE_GEOM_C_PROVIDES_SLOPE_LIMIT) != 0;
}

// Numbers the island's bodies and gives every constraint its bodies' numbers; a trimmed
// island's excluded bodies are not numbered.
static void prepareIsland(QePhysicsRigidBody* root)
{
    // Has to run after trimIsland, which sets the exclusion marks. With bodies X, Y, Z and Y
    // excluded, X gets 0 and Z gets 1, with no gap. Y keeps its former index, and constraints on Y
    // still copy it below, but trimIsland has taken those out.
    int32_t index = 0;
    const bool trimmed = root->island.trimmed != 0;
    for (QePhysicsRigidBody* b = root->island.bodyHead; b != nullptr; b = b->island.nextInIsland)
        if (!trimmed || (b->stateFlags & QE_BODY_EXCLUDED_THIS_STEP) == 0)
            b->islandIndex = index++;
    for (QePhysicsConstraint* c = root->island.constraintHead; c != nullptr; c = c->nextInIsland) {
        c->islandIndexA = c->bodyA->islandIndex;
        c->islandIndexB = c->isOneBody() ? -1 : c->bodyB->islandIndex;
        if (!c->isContact())
            continue;
        const QePhysicsContact* contact = static_cast<const QePhysicsContact*>(c);
        c->skipPositionPass = uint8_t(contact->hard == 0 || usesSlopeLimit(contact->geomA, contact->geomB) ||
                                      usesSlopeLimit(contact->geomB, contact->geomA));
    }
    // finishSolvePhase acts on results 1 and 2, so an old value must not survive into this step.
    root->island.result = 0;
}

void QePhysicsDynamicsWorld::clearTouchedBodies()
{
    // The mark goes with the link, or a body would never be listed again, and destroying it
    // would unlink it from a list it is not in.
    for (QePhysicsListNode* node = touchedBodies.head; node != nullptr; node = node->next)
        bodyOf(node)->stateFlags &= uint8_t(~QE_BODY_IN_TOUCHED_LIST);
    touchedBodies.clear();
}

void QePhysicsDynamicsWorld::buildIslands()
{
    islandHead = nullptr;
    islandCount = 0;
    stepJoints.clear();
    // The two active lists swap roles: bodies leave the current one as they are placed, and once
    // it is empty the next one takes over through activeIndex.
    const int32_t current = int32_t(activeIndex & 1), next = current ^ 1;
    QePhysicsContact* userContacts = collision->userContactArray();
    const uint32_t userCount = collision->getUserContactCount();
    // A contact the game added wakes what it touches.
    for (uint32_t i = 0; i < userCount; ++i) {
        QePhysicsContact& c = userContacts[i];
        if (c.bodyA == nullptr)
            continue;
        if (c.bodyA->isInactive())
            c.bodyA->wakeIsland();
        if (!c.isOneBody() && c.bodyB->isInactive())
            c.bodyB->wakeIsland();
    }
    // Clears the old grouping before a constraint is taken. Sleeping bodies are not in this list,
    // so their inIsland is left alone; place deals with them when a constraint reaches one.
    for (QePhysicsListNode* node = activeBodies[current].head; node != nullptr; node = node->next) {
        QePhysicsRigidBody* b = bodyOf(node);
        ++stepCounters[0];
        // The mark guards touchedLink: a body still listed from before must not be pushed a second
        // time.
        if ((b->stateFlags & QE_BODY_IN_TOUCHED_LIST) == 0) {
            touchedBodies.pushFront(&b->touchedLink);
            b->stateFlags |= QE_BODY_IN_TOUCHED_LIST;
        }
        b->island.inIsland = 0;
        b->island.nextInIsland = nullptr;
        b->stateFlags &= uint8_t(~QE_BODY_EXCLUDED_THIS_STEP); // only this step's trimming sets it
        qePhysicsCollectJoints(this, b);
    }
    // Joints are taken first, then the contacts the game added, then those of the collision pairs.
    // Constraint chains are filled from the front, so changing this order changes the order within
    // an island.
    for (QePhysicsListNode* node = stepJoints.head; node != nullptr; node = node->next)
        takeConstraint(this, static_cast<QePhysicsJoint*>(node->handle)->record(), next);
    for (uint32_t i = 0; i < userCount; ++i) {
        QePhysicsContact& c = userContacts[i];
        if (c.bodyA == nullptr)
            continue;
        // Kept relative to body A's centre of mass until now, so it follows the body.
        c.point = qeVec4AddPoint(c.point, c.bodyA->centreOfMassFrame.row[3]);
        takeConstraint(this, &c, next);
    }
    for (const QePhysicsPair* p = collision->firstPair(); p != nullptr; p = p->nextInPass)
        for (uint32_t i = 0; i < p->contactCount; ++i) {
            QePhysicsContact& c = p->contacts[i];
            if (c.bodyA == nullptr)
                continue;
            // Material callbacks run before softenContact, which therefore starts from the
            // softness they leave, and takeConstraint judges the contact after both. Unlike a
            // shared softening callback, a function shared by both materials is called twice.
            QePhysicsMaterialContactCallback callbackA =
                c.materialA != nullptr ? materials->getContactCallback(c.materialA) : nullptr;
            QePhysicsMaterialContactCallback callbackB =
                c.materialB != nullptr ? materials->getContactCallback(c.materialB) : nullptr;
            if (callbackA != nullptr)
                callbackA(&c);
            if (callbackB != nullptr)
                callbackB(&c);
            softenContact(c);
            takeConstraint(this, &c, next);
            ++stepCounters[1];
        }
    // Bodies no constraint reached are islands of one.
    while (activeBodies[current].head != nullptr) {
        // moveToList takes the head off the list, which is what ends the loop. Active bodies have
        // no island until one is made, hence newIsland.
        QePhysicsRigidBody* b = bodyOf(activeBodies[current].head);
        b->bodyHandle()->moveToList(next);
        newIsland(this, b);
    }
    activeIndex = uint32_t(next);
    dealIslands();
}

static int32_t callbackBodies(const QePhysicsRigidBody* root)
{
    int32_t count = 0;
    for (const QePhysicsRigidBody* b = root->island.bodyHead; b != nullptr; b = b->island.nextInIsland)
        if ((b->stateFlags & QE_BODY_EXCLUDED_THIS_STEP) == 0 && b->contactCapCallback != nullptr)
            ++count;
    return count;
}

static bool hasJoints(const QePhysicsRigidBody* b)
{
    return b->jointsA != nullptr || b->jointsB != nullptr;
}

static bool touchesExcluded(const QePhysicsConstraint* c)
{
    auto excluded = [](const QePhysicsRigidBody* b) { return (b->stateFlags & QE_BODY_EXCLUDED_THIS_STEP) != 0; };
    return excluded(c->bodyA) || (!c->isOneBody() && excluded(c->bodyB));
}

void QePhysicsDynamicsWorld::trimIsland(QePhysicsRigidBody* root)
{
    QePhysicsIsland& island = root->island;
    const int32_t maxBodies = solverDesc.maxBodiesInIsland, maxConstraints = solverDesc.maxConstraintsInIsland;
    // Islands within both limits stay whole. So do those with more bodies than the scratch table
    // holds, and any island while setActivityPoints has not allocated the table.
    if ((island.bodyCount <= maxBodies && island.constraintCount <= maxConstraints) ||
        island.bodyCount > QE_PHYSICS_MOST_TRIMMED_BODIES || trimScratch == nullptr)
        return;
    island.trimmed = 1;
    for (QePhysicsConstraint* c = island.constraintHead; c != nullptr; c = c->nextInIsland)
        c->flags &= ~QE_PHYSICS_CONTACT_LEFT_OUT;
    int32_t count = 0;
    for (QePhysicsRigidBody* b = island.bodyHead; b != nullptr; b = b->island.nextInIsland) {
        b->stateFlags &= uint8_t(~QE_BODY_EXCLUDED_THIS_STEP);
        trimScratch[count++] = {hasJoints(b) ? 0.0f : activity.nearestDistanceSq(b->centreOfMassFrame.row[3]), b};
    }
    // Farthest free bodies go first; joined bodies (key 0) last. Stable, so a trim repeats.
    std::stable_sort(trimScratch, trimScratch + count, [](const TrimEntry& x, const TrimEntry& y) { return x.key > y.key; });
    int32_t bodiesLeft = island.bodyCount, constraintsLeft = island.constraintCount, next = 0;
    // Bodies are excluded in batches of 20, and the constraints are walked once per batch instead
    // of once per body. With a limit of 100 and 130 bodies, the first batch leaves 110 and the
    // second 90, so up to 19 more than needed may go. The loop also ends when there is no body
    // left to exclude.
    while ((bodiesLeft > maxBodies || constraintsLeft > maxConstraints) && next < count) {
        for (int32_t k = 0; k < 20 && next < count; ++k, --bodiesLeft) {
            QePhysicsRigidBody* b = trimScratch[next++].body;
            b->stateFlags |= QE_BODY_EXCLUDED_THIS_STEP;
            b->linearVelocity.setZero();
            b->angularVelocity.setZero();
        }
        for (QePhysicsConstraint* c = island.constraintHead; c != nullptr; c = c->nextInIsland) {
            // Constraints already ignored are passed over, so they are not reported again and do
            // not lower constraintsLeft again.
            if (c->isIgnored() || !touchesExcluded(c))
                continue;
            c->flags |= QE_PHYSICS_CONTACT_LEFT_OUT;
            c->notSolved();
            --constraintsLeft;
        }
    }
}

// Needs at least one solver. Equal loads go to the lower index: with loads 5, 3, 3 solver 1 takes
// the island. It goes to the front of the work list, which thus runs in reverse of the dealing
// order.
static void giveToLeastLoaded(QePhysicsIslandSolver* const* solvers, uint32_t count, QePhysicsRigidBody* island)
{
    prepareIsland(island);
    uint32_t best = 0;
    for (uint32_t i = 1; i < count; ++i)
        if (solvers[i]->load < solvers[best]->load)
            best = i;
    solvers[best]->load += island->island.cost;
    island->island.nextInSolver = solvers[best]->workList;
    solvers[best]->workList = island;
}

void QePhysicsDynamicsWorld::dealIslands()
{
    if (solverCount == 0)
        return;
    for (uint32_t i = 0; i < solverCount; ++i) {
        solvers[i]->workList = nullptr;
        solvers[i]->load = 0;
    }
    uint32_t largest = 0;
    // Trimming comes before cost and numbering because callbackBodies and prepareIsland skip
    // excluded bodies. A trim does not reduce bodyCount or constraintCount, so the cost and the
    // largest count still include what was left out.
    const bool trims = solvers[0]->activityPointCount() > 0;
    // The sorted deal is for several solvers working as jobs; otherwise solver 0 takes every
    // island and no cost is computed.
    if (solveJobs->usesJobs() && solveJobs->getCachedCount() > 0 && solverCount > 1) {
        uint32_t sorted = 0;
        for (QePhysicsRigidBody* r = islandHead; r != nullptr; r = r->island.nextIsland) {
            if (trims)
                trimIsland(r);
            largest = uint32_t(r->island.bodyCount) > largest ? uint32_t(r->island.bodyCount) : largest;
            r->island.cost =
                QePhysicsIslandSolver::islandCost(r->island.bodyCount, r->island.constraintCount, callbackBodies(r));
            if (sorted < uint32_t(maxIslands))
                islandTable[sorted++] = r;
        }
        // Stable, so equal costs keep island-list order and the deal repeats exactly.
        std::stable_sort(islandTable, islandTable + sorted, [](const QePhysicsRigidBody* x, const QePhysicsRigidBody* y) {
            return x->island.cost > y->island.cost;
        });
        // Dearest first, so that small islands fill the gaps. Costs 9, 5, 4, 3 on two solvers go 9
        // to the first, 5 and 4 to the second, and 3, on a tie at 9, to the first, ending at 12
        // and 9.
        for (uint32_t i = 0; i < sorted; ++i)
            giveToLeastLoaded(solvers, solverCount, islandTable[i]);
        // Islands beyond the table are still solved, after the sorted ones.
        uint32_t seen = 0;
        // The table was filled from the start of this list, and sorting it did not touch
        // nextIsland, so skipping that many entries leaves exactly the islands not dealt yet.
        for (QePhysicsRigidBody* r = islandHead; r != nullptr; r = r->island.nextIsland)
            if (seen++ >= sorted)
                giveToLeastLoaded(solvers, solverCount, r);
    } else {
        for (QePhysicsRigidBody* r = islandHead; r != nullptr; r = r->island.nextIsland) {
            if (trims)
                trimIsland(r);
            largest = uint32_t(r->island.bodyCount) > largest ? uint32_t(r->island.bodyCount) : largest;
            prepareIsland(r);
            r->island.nextInSolver = solvers[0]->workList;
            solvers[0]->workList = r;
        }
    }
    stepCounters[2] = largest;
}

// Bodies of a deactivated island keep nothing of their motion.
static void stopBody(QePhysicsRigidBody* b)
{
    b->stepFlags &= uint8_t(~QE_BODY_STEP_FLAGS);
    b->force.setZero();
    b->torque.setZero();
    b->linearVelocity.setZero();
    b->angularVelocity.setZero();
    b->contactImpulse.setZero();
}

// Each body leaves as an island of one, in no list, so activityWake does not see it; freezeIsland
// differs by using the frozen list, where it does.
static void deactivateIsland(QePhysicsRigidBody* root)
{
    QePhysicsRigidBody* b = root->island.bodyHead;
    while (b != nullptr) {
        QePhysicsRigidBody* following = b->island.nextInIsland; // moveToList makes b single
        b->bodyHandle()->moveToList(-1);
        stopBody(b);
        b = following;
    }
}

static void freezeIsland(QePhysicsRigidBody* root)
{
    QePhysicsRigidBody* b = root->island.bodyHead;
    while (b != nullptr) {
        QePhysicsRigidBody* following = b->island.nextInIsland;
        b->bodyHandle()->moveToList(-2);
        stopBody(b);
        b = following;
    }
}

void QePhysicsDynamicsWorld::finishSolvePhase()
{
    // Island results are set while solving, so nothing below may run until the jobs are done.
    solveJobs->wait();
    for (uint32_t i = 0; i < solverCount; ++i)
        solvers[i]->takeCallbackGroups();
    QePhysicsRigidBody* r = islandHead;
    while (r != nullptr) {
        QePhysicsRigidBody* following = r->island.nextIsland; // the island is taken apart below
        // Reported before the island is taken apart, because makeSingle clears the root's
        // constraint chain.
        for (QePhysicsConstraint* c = r->island.constraintHead; c != nullptr; c = c->nextInIsland)
            qePhysicsJointLimitReport(c);
        // Other results leave the bodies active. An island put to rest loses its nextIsland, so
        // after this phase the island list cannot be walked to its end until buildIslands starts
        // it afresh.
        if (r->island.result == 1)
            deactivateIsland(r);
        else if (r->island.result == 2)
            freezeIsland(r);
        r = following;
    }
    if (solverDesc.warmStart)
        collision->keepWarmStarts();
}

} // namespace qevo
