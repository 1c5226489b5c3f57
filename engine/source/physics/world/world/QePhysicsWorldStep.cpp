// The frame's step: the sub-step rule, the phases driven by the update stages, and the
// reports after each finished sub-step.
#include "physics/world/world/QePhysicsWorld.h"

#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/solver/QePhysicsJoint.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"

#include <cfloat>

namespace qevo {

// Each phase runs under the object lock: a thread that destroys an object (a bundle unplugged
// on the render thread) waits for the phase, then for the jobs the phase left running.
void QePhysicsWorld::prepareStep()
{
    // Runs once per frame, ahead of all its sub-steps, so the touched bodies are not cleared
    // between them.
    objectLock.lock();
    if (core != nullptr)
        core->clearTouchedBodies();
    objectLock.unlock();
}

void QePhysicsWorld::beginStep(float frameTime)
{
    // Written as a negated comparison so that a NaN frame time is refused too. It also keeps the
    // division in beginSubSteps away from zero.
    if (core == nullptr || !(frameTime > 1e-6f))
        return;
    objectLock.lock();
    beginSubSteps(frameTime);
    objectLock.unlock();
}

// Turns the frame time into a step count n and a step length h. The first n - 1 sub-steps run to
// the end here, and the last is only started, for advanceStep and finishStep to carry on. Needs a
// core, a positive frame time and the object lock.
void QePhysicsWorld::beginSubSteps(float frameTime)
{
    float rate = 1.0f / frameTime;
    int32_t n = 1;
    // A fast frame still gets one step, at the highest rate: with a limit of 60, a frame of 0.01 s
    // has rate 100 and is stepped by 1/60 s.
    if (rate > maxStepRate) {
        rate = maxStepRate;
    } else if (rate < minStepRate) {
        // Rounds the ratio up to whole sub-steps. With a minimum rate of 30, a frame of 0.05 s has
        // rate 20 and q = 1.5, so n = 2; a rate of exactly 15 gives q = 2 and no extra step.
        float q = minStepRate / rate;
        float whole = float(int32_t(q));
        n = int32_t(whole) + (q - whole > 0.0f ? 1 : 0);
        if (n > maxSubSteps)
            n = maxSubSteps;
        // Sharing the frame between n steps multiplies the rate: 20 with n = 2 gives 40, and two
        // steps of 0.025 s cover the 0.05 s. If maxSubSteps is 1, the rate stays 20 and is raised
        // to 30, so one step of 1/30 s covers only part of the frame.
        rate *= float(n);
        if (rate > maxStepRate)
            rate = maxStepRate;
        else if (rate < minStepRate)
            rate = minStepRate;
    }
    float h = 1.0f / rate;
    // Reached when a slow frame meets a maxSubSteps of 0 or less; no step is run then.
    if (n < 1)
        return;
    for (int32_t i = 1; i < n; ++i) {
        core->stepAll(h);
        // Reports belong to one sub-step, so they go out before the next one begins. With n = 3
        // this happens twice here and a third time in finishSubStep.
        reportContacts();
        reportJointFeedback();
    }
    // A sub-step that is still running is not started over.
    if (core->getPhase() == QE_PHYSICS_IDLE)
        core->beginSubStep(h);
}

// Moves the sub-step on by a single phase, so that other work can run between the calls while the
// lock is free.
void QePhysicsWorld::advanceStep()
{
    if (core == nullptr)
        return;
    objectLock.lock();
    core->advancePhase();
    objectLock.unlock();
}

void QePhysicsWorld::finishStep()
{
    // Returning when idle also keeps the contacts of a sub-step that has already ended from being
    // reported a second time.
    if (core == nullptr || core->getPhase() == QE_PHYSICS_IDLE)
        return;
    objectLock.lock();
    finishSubStep();
    objectLock.unlock();
}

// Shared by finishStep and by destroyObject when its queue is full. It needs a core, and on return
// the phase is idle and the queue is empty.
void QePhysicsWorld::finishSubStep()
{
    while (core->getPhase() != QE_PHYSICS_IDLE)
        core->advancePhase();
    reportContacts();
    reportJointFeedback();
    // After the reports, which may still name the objects' geometries.
    destroyDeferred();
}

void QePhysicsWorld::postStep()
{
    // Only 0 and 1 are accepted as the index of the current active list.
    if (core == nullptr || core->activeIndex > 1)
        return;
    objectLock.lock();
    for (QePhysicsListNode* node = core->currentActiveBodies().head; node != nullptr; node = node->next) {
        // The cast relies on this list holding nothing but bodies. A node without a handle is
        // skipped.
        QePhysicsBody* body = static_cast<QePhysicsBody*>(node->handle);
        if (body != nullptr && body->listener != nullptr)
            body->listener->onStepped(body);
    }
    objectLock.unlock();
}

// The five advances stand for stages 2 to 6, and finishStep runs whatever phases they leave. If
// beginStep ignores the frame time and no sub-step is running, the advances and finishStep do
// nothing, yet postStep still calls the listeners.
void QePhysicsWorld::stepFrame(float frameTime)
{
    prepareStep();
    beginStep(frameTime);
    for (int32_t stage = 2; stage <= 6; ++stage)
        advanceStep();
    finishStep();
    postStep();
}

// One call when both sides share a callback and its data, else one for each side that has one.
static void deliverReport(const QePhysicsContactReport& report, QePhysicsContactCallback callbackA,
                          QePhysicsContactCallback callbackB, float stepLength, int isUserContact)
{
    // A side's geometry may be null, but a callback is only ever found through a geometry, so
    // testing the callback also guards this read.
    void* dataA = callbackA != nullptr ? report.geomA->contactCallbackData : nullptr;
    void* dataB = callbackB != nullptr ? report.geomB->contactCallbackData : nullptr;
    // The data has to match as well: one function registered with two different data pointers is
    // called twice, once for each. Both calls get the same report, with A and B not swapped for
    // side B.
    if (callbackA != nullptr && callbackA == callbackB && dataA == dataB) {
        callbackA(&report, stepLength, isUserContact, dataA);
        return;
    }
    if (callbackA != nullptr)
        callbackA(&report, stepLength, isUserContact, dataA);
    if (callbackB != nullptr)
        callbackB(&report, stepLength, isUserContact, dataB);
}

// Goes from the contact's geometries to their handles, where the callbacks are kept. Either link
// may be null, and a contact with no callback on either side is dropped before a report is filled.
static void reportContact(const QePhysicsContact& contact, float stepLength, int isUserContact)
{
    QePhysicsGeom* a = contact.geomA != nullptr ? contact.geomA->handle : nullptr;
    QePhysicsGeom* b = contact.geomB != nullptr ? contact.geomB->handle : nullptr;
    QePhysicsContactCallback callbackA = a != nullptr ? a->contactCallback : nullptr;
    QePhysicsContactCallback callbackB = b != nullptr ? b->contactCallback : nullptr;
    if (callbackA == nullptr && callbackB == nullptr)
        return;
    QePhysicsContactReport report = {};
    report.geomA = a;
    report.geomB = b;
    // Materials are read from the geometry and not the handle, so a side without a handle still
    // shows its material to the other side.
    report.materialA = contact.geomA != nullptr ? contact.geomA->material : nullptr;
    report.materialB = contact.geomB != nullptr ? contact.geomB->material : nullptr;
    report.point = contact.point;
    report.normal = contact.normal;
    // A contact left out of island building never had its impulse cap replaced.
    bool leftOut = (contact.flags & QE_PHYSICS_CONTACT_LEFT_OUT) != 0 && contact.impulse == FLT_MAX;
    report.impulse = leftOut ? 0.0f : contact.impulse;
    report.depth = contact.depth;
    deliverReport(report, callbackA, callbackB, stepLength, isUserContact);
}

// A sweep stop reaches only the sides that asked for stops, as a generated contact.
static void reportSweepStop(const QePhysicsSweepStop& stop, float stepLength)
{
    QePhysicsGeom* a = stop.geomA != nullptr ? stop.geomA->handle : nullptr;
    QePhysicsGeom* b = stop.geomB != nullptr ? stop.geomB->handle : nullptr;
    // Both conditions are tested per side, so one geometry can hear of the stop while the other,
    // with a callback but no request for stops, does not.
    QePhysicsContactCallback callbackA = a != nullptr && a->sweepStopReports != 0 ? a->contactCallback : nullptr;
    QePhysicsContactCallback callbackB = b != nullptr && b->sweepStopReports != 0 ? b->contactCallback : nullptr;
    if (callbackA == nullptr && callbackB == nullptr)
        return;
    // Starts zeroed, and depth is not set below, so a sweep stop reports a depth of 0.
    QePhysicsContactReport report = {};
    report.geomA = a;
    report.geomB = b;
    report.materialA = stop.geomA != nullptr ? stop.geomA->material : nullptr;
    report.materialB = stop.geomB != nullptr ? stop.geomB->material : nullptr;
    report.point = stop.point;
    report.normal = stop.normal;
    report.impulse = stop.impulse;
    deliverReport(report, callbackA, callbackB, stepLength, 0);
}

// Reports user contacts first, then sweep stops, then the contacts of the collision pairs.
// Callbacks get the length of the sub-step, not of the frame.
void QePhysicsWorld::reportContacts()
{
    if (core == nullptr)
        return;
    float h = core->getSubStepLength();
    QePhysicsCollisionWorld& collision = *core->collision;
    for (uint32_t i = 0; i < collision.getUserContactCount(); ++i)
        reportContact(collision.getUserContact(i), h, 1);
    // Cleared once reported, or the next sub-step would deliver them again. The pairs below are
    // only read and stay as they are.
    collision.clearUserContacts();
    for (uint32_t i = 0; i < collision.getSweepStopCount(); ++i)
        reportSweepStop(collision.getSweepStop(i), h);
    collision.clearSweepStops();
    for (const QePhysicsPair* pair = collision.firstPair(); pair != nullptr; pair = pair->nextInPass)
        for (uint32_t i = 0; i < pair->contactCount; ++i)
            reportContact(pair->contacts[i], h, 0);
}

// Walks the core's stepJoints list and hands each joint the same sub-step length the contact
// callbacks received.
void QePhysicsWorld::reportJointFeedback()
{
    if (core == nullptr)
        return;
    float h = core->getSubStepLength();
    for (QePhysicsListNode* joint = core->stepJoints.head; joint != nullptr; joint = joint->next)
        qePhysicsJointFeedback(joint, h);
}

} // namespace qevo
