// Islands: one-body islands, waking, moving bodies between the active and frozen lists, waking
// near activity points and each solver's share of the solve phase.
#include "architecture/low_level/physics/QePhysicsIsland.h"

#include "architecture/low_level/physics/QePhysicsBody.h"
#include "architecture/low_level/physics/QePhysicsDynamicsWorld.h"
#include "architecture/low_level/physics/QePhysicsRigidBody.h"

namespace qevo {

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

void QePhysicsDynamicsWorld::activityWake()
{
}

void QePhysicsDynamicsWorld::solveList(uint32_t index)
{
    (void)index; // islands are dealt once bodies and joints exist
}

} // namespace qevo
