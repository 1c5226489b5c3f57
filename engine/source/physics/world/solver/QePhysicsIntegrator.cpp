// The integrator's share of the step and everything that changes one body's motion outside the
// constraint rows: integration, forces and drags, the rest test, friction and speed limits,
// displacements, re-orthonormalisation, world inertia and the swept bounds handed to the broad
// phase. A body's frame turns only when its angular speed exceeds 1e-17 rad/s, so a body at
// rest keeps its orientation bit for bit.
#include "physics/world/world/QePhysicsDynamicsWorld.h"

#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/shapes/QePhysicsShapeBounds.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsJob.h"
#include "physics/world/world/QePhysicsRigidBody.h"

#include <cfloat>
#include <cmath>

namespace qevo {

static constexpr float LEAST_TURN = 1e-17f; // rad/s (or rad) below which nothing rotates
// At or below this speed applyForces adds no linear or angular drag, which also keeps its
// divisions by s * h away from a speed of zero.
static constexpr float LEAST_DRAG_SPEED = 0.01f;

static QeVector4 normalised(const QeVector4& v)
{
    // A zero vector comes back as zero instead of dividing by its length.
    float length = qeVec3Length(v);
    return length > 0.0f ? qeVec4Scale(v, 1.0f / length) : QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
}

// Turns the three axis rows by |r| x scale about r / |r| (right hand); false when |r| is at
// most LEAST_TURN and nothing turned.
static bool turnAxes(QeMatrix4* frame, const QeVector4& r, float scale)
{
    float t = qeVec3Length(r);
    // Written as a negated comparison so that a NaN length also counts as no turn.
    if (!(t > LEAST_TURN))
        return false;
    QeVector4 k = qeVec4Scale(r, 1.0f / t);
    float angle = t * scale;
    float c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < 3; ++i) {
        const QeVector4 a = frame->row[i];
        QeVector4 across = qeVec3Cross(k, a);
        // Rodrigues' formula, row by row: a cos + (k x a) sin + k (k . a)(1 - cos). Row 3, the
        // position, is not touched. With r = (0, 2, 0) and scale 0.5 the axes turn by 1 rad about
        // y.
        float along = qeVec3Dot(k, a) * (1.0f - c);
        frame->row[i] = QeVector4{a.x * c + across.x * s + k.x * along, a.y * c + across.y * s + k.y * along,
                                  a.z * c + across.z * s + k.z * along, 0.0f};
    }
    return true;
}

// v along the body axes, changed by `change`, then put back together; w of v is kept.
template <class Change>
static void changeAlongAxes(const QeMatrix4& frame, QeVector4* v, Change change)
{
    QeVector4 l = qePhysicsRotateIn(frame, *v);
    float* lane = &l.x;
    for (int k = 0; k < 3; ++k)
        lane[k] = change(k, lane[k]);
    QeVector4 back = qePhysicsRotateOut(frame, l);
    back.w = v->w;
    *v = back;
}

static bool anyBelow(const float* values, float limit)
{
    return values[0] < limit || values[1] < limit || values[2] < limit;
}

static bool anyAbove(const float* values, float limit)
{
    return values[0] > limit || values[1] > limit || values[2] > limit;
}

// Moves the body by its current velocities over h. The start-of-step state is saved before
// anything moves, and the world matrix is derived before the geometries are placed from it.
// Callers that pass geometryUpdate false, such as the solver's sub-steps, leave both the
// geometries and their swept bounds alone.
void QePhysicsBody::integrate(float h, bool renormalise, bool geometryUpdate)
{
    QePhysicsRigidBody* b = record();
    b->sweepCorrection.setZero();
    b->previousLinearVelocity = b->linearVelocity;
    b->stepStartFrame = b->centreOfMassFrame;
    b->previousCentreOfMass = b->centreOfMassFrame.row[3];
    b->previousWorldMatrix = b->worldMatrix;
    QeVector4& position = b->centreOfMassFrame.row[3];
    position = qeVec4AddPoint(position, qeVec4Scale(b->linearVelocity, h));
    // turnAxes comes first in the condition because it must run whether or not the frame is
    // renormalised; a frame that did not turn has gathered no new rounding error.
    if (turnAxes(&b->centreOfMassFrame, b->angularVelocity, h) && renormalise)
        orthonormalise();
    b->deriveWorldMatrix();
    if (geometryUpdate)
        updateGeometryMatrices();
    updateWorldInertia();
    if (!geometryUpdate)
        return;
    // Old position minus new, because the box is later taken at the new place and has to reach
    // back. Until integrateBodies replaces it, sweptBounds.min holds this displacement and not a
    // box corner.
    QeVector4 sweep = qeVec4Subtract(b->previousCentreOfMass, position);
    for (QePhysicsGeometry* g = b->firstGeometry; g != nullptr; g = g->nextInOwner)
        g->sweptBounds.min = sweep;
}

// Gram-Schmidt on the axis rows: x keeps its direction, y loses its part along x, and z is rebuilt
// from their cross product. The world matrix and world inertia are not refreshed here, so callers
// do that afterwards.
void QePhysicsBody::orthonormalise()
{
    QeMatrix4& f = record()->centreOfMassFrame;
    QeVector4 x = normalised(f.row[0]);
    QeVector4 y = normalised(qeVec4Subtract(f.row[1], qeVec4Scale(x, qeVec3Dot(x, f.row[1]))));
    QeVector4 z = normalised(qeVec3Cross(x, y));
    // Keeps the handedness the frame had: the cross product is flipped when it points away from
    // the old z row.
    if (qeVec3Dot(z, f.row[2]) < 0.0f)
        z = qeVec4Scale(z, -1.0f);
    f.row[0] = x;
    f.row[1] = y;
    f.row[2] = z;
}

// Has to follow every change of the frame's axes: the solver copies worldInverseInertia for its
// rows, and applyForces uses worldInertia to turn angular drag into a torque.
void QePhysicsBody::updateWorldInertia()
{
    QePhysicsRigidBody* b = record();
    qePhysicsRotateTensor(&b->worldInertia, b->localInertia, b->centreOfMassFrame);
    qePhysicsRotateTensor(&b->worldInverseInertia, b->localInverseInertia, b->centreOfMassFrame);
}

// Reads worldMatrix, so deriveWorldMatrix must have run since the body last moved.
void QePhysicsBody::updateGeometryMatrices()
{
    QePhysicsRigidBody* b = record();
    for (QePhysicsGeometry* g = b->firstGeometry; g != nullptr; g = g->nextInOwner)
        g->placeAt(b->worldMatrix);
}

// The shared rule of addForce and addTorque on one accumulator.
static void accumulate(QePhysicsRigidBody* b, QeVector4* sum, const QeVector4& value, bool wake, float sleepSq,
                       uint8_t presentFlag, uint8_t countsFlag)
{
    bool inactive = b->isInactive();
    // An inactive body drops the value altogether unless the caller asks to wake it and the value
    // is strong enough. With sleepSq = 4, a force of length 1 is lost and one of length 2 wakes
    // the island.
    if (inactive && !(wake && qeVec3Dot(value, value) >= sleepSq))
        return;
    b->stepFlags |= presentFlag;
    // isAtRest weighs a sum only when both its flags are set, so a force added without wake still
    // moves an active body but does not by itself keep it from resting.
    if (wake)
        b->stepFlags |= countsFlag;
    *sum = qeVec4Add4(*sum, value);
    if (inactive)
        b->wakeIsland();
}

void QePhysicsBody::addForce(const QeVector4& force, bool wake)
{
    QePhysicsRigidBody* b = record();
    if (b->hasMotion(QE_BODY_TAKES_FORCES))
        accumulate(b, &b->force, force, wake, b->sleepForceSq, QE_BODY_FORCE_PRESENT, QE_BODY_FORCE_COUNTS);
}

void QePhysicsBody::addTorque(const QeVector4& torque, bool wake)
{
    QePhysicsRigidBody* b = record();
    if (b->hasMotion(QE_BODY_TAKES_TORQUES))
        accumulate(b, &b->torque, torque, wake, b->sleepTorqueSq, QE_BODY_TORQUE_PRESENT, QE_BODY_TORQUE_COUNTS);
}

// Speed lost to quadratic drag c over h, never more than the speed itself.
static float dragLoss(float speed, float c, float h)
{
    // At speed 10 and h = 0.1, c = 0.5 loses 5; c = 2 would lose 20 and is held to 10, which stops
    // the body instead of reversing it.
    return qeMinFloat(speed, speed * speed * c * h);
}

// Adds gravity and drag to the accumulators; velocities change later, in the solver. prepareBodies
// calls isAtRest first, so what is added here does not enter that step's rest test.
void QePhysicsBody::applyForces(float h, const QeVector4& gravity)
{
    QePhysicsRigidBody* b = record();
    if (!b->hasMotion(QE_BODY_DYNAMIC))
        return;
    if (b->gravityFactor != 0.0f)
        addForce(qeVec4Scale(gravity, b->mass * b->gravityFactor), true);
    float s = qeVec3Length(b->linearVelocity);
    if (b->linearDrag > 0.0f && s > LEAST_DRAG_SPEED) {
        float loss = dragLoss(s, b->linearDrag, h);
        // The force that takes `loss` off the speed within h. For speed 10, loss 5, h = 0.1 and
        // mass 2 the factor is -10, giving a force of 100 against the motion, which is 5 off the
        // speed after one step.
        addForce(qeVec4Scale(b->linearVelocity, -loss / (s * h) * b->mass), true);
    }
    s = qeVec3Length(b->angularVelocity);
    if (b->angularDrag > 0.0f && s > LEAST_DRAG_SPEED) {
        float loss = dragLoss(s, b->angularDrag, h);
        QeVector4 deceleration = qeVec4Scale(b->angularVelocity, -loss / (s * h));
        addTorque(qeMatrixTransformVector(b->worldInertia, deceleration), true);
    }
    if (!anyAbove(b->axisDragPositive, 0.0f) && !anyAbove(b->axisDragNegative, 0.0f))
        return;
    // A force coefficient, limited so that one step never changes a component by more than its size.
    QeVector4 l = qePhysicsRotateIn(b->centreOfMassFrame, b->linearVelocity);
    const float* lane = &l.x;
    float component[3];
    for (int k = 0; k < 3; ++k) {
        // Each body axis has separate coefficients for motion along it and against it, so drag can
        // differ between forwards and backwards.
        float c = lane[k] >= 0.0f ? b->axisDragPositive[k] : b->axisDragNegative[k];
        float f = 0.0f;
        // The limit is the force that just stops this component in one step. A component of -4
        // with c = 0.5 gives 8; with inverseMass 0.5 and h = 0.1 the limit is 80, so 8 stands and
        // is applied in the positive direction.
        if (c > 0.0f)
            f = qeMinFloat(c * lane[k] * lane[k], std::fabs(lane[k]) / (b->inverseMass * h));
        component[k] = lane[k] >= 0.0f ? -f : f;
    }
    QeVector4 force = qePhysicsRotateOut(b->centreOfMassFrame, QeVector4{component[0], component[1], component[2], 0});
    if (!b->hasMotion(QE_BODY_TAKES_FORCES))
        return;
    bool inactive = b->isInactive();
    // The same rule as accumulate with wake set: a sleeping body ignores a force under its
    // threshold.
    if (inactive && qeVec3Dot(force, force) < b->sleepForceSq)
        return;
    b->stepFlags |= QE_BODY_FORCE_PRESENT | QE_BODY_FORCE_COUNTS;
    b->force = qeVec4Add4(b->force, force);
    if (inactive)
        b->wakeIsland();
}

bool QePhysicsBody::isAtRest(float h)
{
    QePhysicsRigidBody* b = record();
    // A sleepTime of FLT_MAX means the body never counts as resting.
    if (b->sleepTime == FLT_MAX) {
        b->restTimer = 0.0f;
        return false;
    }
    const uint8_t forceCounted = QE_BODY_FORCE_PRESENT | QE_BODY_FORCE_COUNTS;
    const uint8_t torqueCounted = QE_BODY_TORQUE_PRESENT | QE_BODY_TORQUE_COUNTS;
    // Speeds must be strictly under their limits while forces may equal theirs: a speed limit of 0
    // keeps even a motionless body awake, but a force limit of 0 still accepts a zero force.
    bool still = qeVec3Dot(b->angularVelocity, b->angularVelocity) < b->sleepAngularSpeedSq &&
                 qeVec3Dot(b->linearVelocity, b->linearVelocity) < b->sleepLinearSpeedSq &&
                 ((b->stepFlags & forceCounted) != forceCounted || qeVec3Dot(b->force, b->force) <= b->sleepForceSq) &&
                 ((b->stepFlags & torqueCounted) != torqueCounted ||
                  qeVec3Dot(b->torque, b->torque) <= b->sleepTorqueSq);
    if (!still) {
        b->restTimer = 0.0f;
        return false;
    }
    b->restTimer += h;
    if (b->restTimer < b->sleepTime)
        return false;
    // Holds the timer at its limit while the body waits for the rest of its island, since
    // solveIsland deactivates an island only when all its bodies rest. With sleepTime 0.5 and h =
    // 0.25, the second still step in a row returns true.
    b->restTimer = b->sleepTime;
    return true;
}

// Takes a constant amount off the speed per unit of time, unlike the drags, which grow with speed.
// Speed 2 with linearFriction 4 and h = 0.1 becomes 1.6.
void QePhysicsBody::applyFriction(float h)
{
    QePhysicsRigidBody* b = record();
    if (!b->hasMotion(QE_BODY_DYNAMIC))
        return;
    float a = b->linearFriction;
    if (a > 0.0f) {
        float s = qeVec3Length(b->linearVelocity);
        float w = b->linearVelocity.w;
        // Stops a slow body exactly instead of reversing it.
        b->linearVelocity = s > a * h ? qeVec4Scale(b->linearVelocity, (s - a * h) / s) : QeVector4{0, 0, 0, 0};
        // Both branches above may change w, so the saved value is put back.
        b->linearVelocity.w = w;
    }
    if (!anyAbove(b->angularFriction, 0.0f))
        return;
    const float* friction = b->angularFriction;
    changeAlongAxes(b->centreOfMassFrame, &b->angularVelocity, [friction, h](int k, float l) {
        if (!(friction[k] > 0.0f))
            return l;
        float step = friction[k] * h;
        // Each axis stops at zero instead of crossing it: -0.3 with a step of 0.5 becomes 0, not
        // 0.2.
        return l > 0.0f ? qeMaxFloat(l - step, 0.0f) : qeMinFloat(l + step, 0.0f);
    });
}

// Linear velocity is shortened along its own direction, while angular velocity is cut per body
// axis and so may change direction: (6, 1, 0) with limits of 3 becomes (3, 1, 0). FLT_MAX stands
// for no limit.
void QePhysicsBody::clampSpeeds()
{
    QePhysicsRigidBody* b = record();
    if (b->maxLinearSpeed < FLT_MAX) {
        float s = qeVec3Length(b->linearVelocity);
        if (s > b->maxLinearSpeed) {
            float w = b->linearVelocity.w;
            b->linearVelocity = qeVec4Scale(b->linearVelocity, b->maxLinearSpeed / s);
            b->linearVelocity.w = w;
        }
    }
    if (!anyBelow(b->maxAngularSpeed, FLT_MAX))
        return;
    const float* limit = b->maxAngularSpeed;
    changeAlongAxes(b->centreOfMassFrame, &b->angularVelocity, [limit](int k, float l) {
        if (!(limit[k] < FLT_MAX) || std::fabs(l) <= limit[k])
            return l;
        return l > 0.0f ? limit[k] : -limit[k];
    });
}

// Moves the centre of mass by d and everything that follows from it.
static void displace(QePhysicsBody* body, const QeVector4& d, bool geometryUpdate)
{
    QePhysicsRigidBody* b = body->record();
    QeVector4& position = b->centreOfMassFrame.row[3];
    position = qeVec4AddPoint(position, d);
    // Matrices and inertia are derived from the frame as it stands, so a caller that also turns
    // the body must turn it before calling.
    b->deriveWorldMatrix();
    if (geometryUpdate)
        body->updateGeometryMatrices();
    body->updateWorldInertia();
}

void QePhysicsBody::applyPendingDisplacement()
{
    QePhysicsRigidBody* b = record();
    // A body that is not movable keeps its pending displacement; otherwise it is used once and
    // cleared.
    if (!b->hasMotion(QE_BODY_MOVABLE) || b->pendingDisplacementSet == 0)
        return;
    displace(this, b->pendingDisplacement, true);
    b->pendingDisplacement.setZero();
    b->pendingDisplacementSet = 0;
}

void QePhysicsBody::applyPositionCorrection(const QeVector4& d, const QeVector4& r, bool geometryUpdate)
{
    QePhysicsRigidBody* b = record();
    if (!b->hasMotion(QE_BODY_MOVABLE))
        return;
    turnAxes(&b->centreOfMassFrame, r, 1.0f);
    // With geometry updates on, only the body at the cursor is renormalised, as in
    // integrateBodies; without them it is done on every call.
    if (!geometryUpdate || b->core->renormCursor == b)
        orthonormalise();
    displace(this, d, geometryUpdate);
}

void QePhysicsDynamicsWorld::integrateBodies(QePhysicsRigidBody* list, float h)
{
    // All bodies of the list are moved first, which leaves each geometry's displacement in
    // sweptBounds.min for the loop below.
    for (QePhysicsRigidBody* b = list; b != nullptr; b = b->nextInIntegratorList)
        b->bodyHandle()->integrate(h, b == renormCursor, true);
    // The box swept over the step, used once by the next broad-phase refresh.
    for (QePhysicsRigidBody* b = list; b != nullptr; b = b->nextInIntegratorList)
        for (QePhysicsGeometry* g = b->firstGeometry; g != nullptr; g = g->nextInOwner) {
            QePhysicsBoundsRoutine bounds = g->kind < QE_PHYSICS_KIND_TABLE_SIZE ? qePhysicsKindBounds[g->kind] : nullptr;
            // Without a bounds routine no box is stored and the ready flag is left as it was.
            if (bounds == nullptr)
                continue;
            // Read before the box overwrites it.
            QeVector4 sweep = g->sweptBounds.min;
            QePhysicsBounds box;
            bounds(*g, &g->worldMatrixRead(), &box);
            float* lo = &box.min.x;
            float* hi = &box.max.x;
            const float* d = &sweep.x;
            // Stretches only the side the body came from. Moving from x = 1 to 3 gives a sweep of
            // -2, so a box from 2 to 4 becomes 0 to 4.
            for (int k = 0; k < 3; ++k)
                (d[k] > 0.0f ? hi[k] : lo[k]) += d[k];
            g->sweptBounds = box;
            g->setFlagA(QE_GEOM_A_SWEPT_BOUNDS_READY, true);
        }
}

void QePhysicsDynamicsWorld::integrateList(uint32_t index)
{
    // Jobs take the step length from subStepLength, not from integratePhase's h, so the two must
    // agree for both paths to move bodies alike.
    if (index < QE_PHYSICS_MAX_WORLD_JOBS)
        integrateBodies(integratorLists[index], subStepLength);
}

// Deals the active bodies out to one list per job, or to a single list when no jobs run. With jobs
// it returns while they may still be moving bodies, so finishIntegratePhase must come before
// anything relies on the results.
void QePhysicsDynamicsWorld::integratePhase(float h)
{
    for (QePhysicsRigidBody*& list : integratorLists)
        list = nullptr;
    bool jobs = integratorJobs->usesJobs() && integratorJobs->getCachedCount() > 0;
    uint32_t lists = jobs ? integratorJobs->getJobCount() : 1;
    if (lists > QE_PHYSICS_MAX_WORLD_JOBS)
        lists = QE_PHYSICS_MAX_WORLD_JOBS;
    uint32_t i = 0;
    for (QePhysicsListNode* node = currentActiveBodies().head; node != nullptr; node = node->next) {
        QePhysicsRigidBody* b = static_cast<QePhysicsBody*>(node->handle)->record();
        QePhysicsRigidBody*& list = integratorLists[i];
        b->nextInIntegratorList = list;
        list = b;
        // Round robin, pushing at the head: with 3 lists, bodies 1 to 5 end up as (4, 1), (5, 2)
        // and (3). Each body is in one list only, so no two jobs move the same body.
        i = i + 1 < lists ? i + 1 : 0;
    }
    if (jobs) {
        integratorJobs->start();
        return;
    }
    // Inline on the step thread: swept bounds are stored as the jobs store them, so the broad
    // phase sees the same boxes either way.
    integrateBodies(integratorLists[0], h);
}

void QePhysicsDynamicsWorld::finishIntegratePhase()
{
    // Must come first: running jobs still read the lists and renormCursor, both of which change
    // below.
    integratorJobs->wait();
    // The lists name bodies only for this phase; a body destroyed later must not stay listed.
    for (QePhysicsRigidBody*& list : integratorLists)
        list = nullptr;
    // Moves the renormalisation turn on by one body and wraps at the end: A, B, C, then A again.
    // This spreads the cost over the steps. With no bodies the cursor becomes null and matches
    // none.
    QePhysicsListNode* next = renormCursor != nullptr ? renormCursor->next : nullptr;
    if (next == nullptr)
        next = bodies.head;
    renormCursor = static_cast<QePhysicsRigidBody*>(next);
}

} // namespace qevo
