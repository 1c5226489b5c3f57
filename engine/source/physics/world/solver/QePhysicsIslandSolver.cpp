// Island solver: filling the arrays, the contact rows, the projected Gauss-Seidel iteration,
// the read-back into bodies and contacts, and the position pass.
#include "physics/world/solver/QePhysicsIslandSolver.h"

#include "base/core/memory/QeAllocPool.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/ground/QePhysicsGroundHold.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "physics/world/world/QePhysicsRigidBody.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <initializer_list>

namespace qevo {

static constexpr float LEAST_TURN = 1e-17f;     // rotation vectors this short turn nothing
static constexpr float STEEP_NORMAL_Y = 0.2f;   // below it a contact counts as steep
static constexpr float UPRIGHT_NORMAL_Y = 0.707f;

// The narrow phase makes no contact from a touch under 1 mm deep. Rows that pushed a body out
// down to the surface layer alone would leave it resting just where its shallowest contacts
// vanish: it rocks on and off them, one edge dropping a step at a time, and never sleeps. The
// rows leave the surface layer on top of that depth.
static constexpr float CONTACT_CUT_OFF = 0.001f;

static const QeVector4 ZERO = {0.0f, 0.0f, 0.0f, 0.0f};

static QeVector4 normalised(const QeVector4& v)
{
    float length = qeVec3Length(v);
    return length > 0.0f ? qeVec4Scale(v, 1.0f / length) : ZERO;
}

// Contacts a caller filled by hand may name no material.
static const QePhysicsMaterial* defaultMaterial()
{
    static const QePhysicsMaterial material = [] {
        QePhysicsMaterial m = {};
        m.setDefaults();
        return m;
    }();
    return &material;
}

template <class T>
static T* allocateArray(QeIAllocPool* allocator, int32_t count)
{
    if (count <= 0 || uint64_t(count) * sizeof(T) > 0x7FFFFFFFu)
        return nullptr;
    return static_cast<T*>(allocator->allocate(uint32_t(count * sizeof(T)), 16));
}

QePhysicsIslandSolver::QePhysicsIslandSolver(const QePhysicsSolverDesc& solverDesc, QePhysicsDynamicsWorld* core,
                                             QeIAllocPool* allocator)
    : workList(nullptr), load(0), core(core), allocator(allocator), desc(solverDesc), gravity(core->gravity),
      accelerations(nullptr), inverseInertia(nullptr), inverseMass(nullptr), rows(nullptr), bodies(nullptr),
      constraints(nullptr), listStart(), bodyCount(0), rowCount(0), regionStart(), regionEnd(), solving(0)
{
    if (desc.maxBodiesInIsland < 1)
        desc.maxBodiesInIsland = 1;
    if (desc.maxConstraintsInIsland < 1)
        desc.maxConstraintsInIsland = 1;
    if (desc.maxSolverRows < 1)
        desc.maxSolverRows = 1;
    accelerations = allocateArray<QeVector4>(allocator, 2 * desc.maxBodiesInIsland);
    inverseInertia = allocateArray<QeMatrix4>(allocator, desc.maxBodiesInIsland);
    inverseMass = allocateArray<float>(allocator, desc.maxBodiesInIsland);
    bodies = allocateArray<QePhysicsRigidBody*>(allocator, desc.maxBodiesInIsland);
    constraints = allocateArray<QePhysicsConstraint*>(allocator, desc.maxConstraintsInIsland);
    QePhysicsSolverRow* made = allocateArray<QePhysicsSolverRow>(allocator, desc.maxSolverRows);
    if (accelerations != nullptr && inverseInertia != nullptr && inverseMass != nullptr && bodies != nullptr &&
        constraints != nullptr)
        rows = made;
    else if (made != nullptr)
        allocator->deallocate(made);
    reset();
    createSoftBodyJobs();
}

QePhysicsIslandSolver::~QePhysicsIslandSolver()
{
    destroySoftBodyJobs();
    void* arrays[] = {accelerations, inverseInertia, inverseMass, bodies, constraints, rows};
    for (void* array : arrays)
        if (array != nullptr)
            allocator->deallocate(array);
}

int32_t QePhysicsIslandSolver::islandCost(int32_t bodies, int32_t constraints, int32_t callbackBodies)
{
    return bodies + constraints + 100 * callbackBodies;
}

void QePhysicsIslandSolver::reset()
{
    workList = nullptr;
    load = 0;
    solving = 0;
    bodyCount = rowCount = 0;
    if (!isValid())
        return;
    std::memset(static_cast<void*>(accelerations), 0, sizeof(QeVector4) * 2 * size_t(desc.maxBodiesInIsland));
    std::memset(static_cast<void*>(inverseInertia), 0, sizeof(QeMatrix4) * size_t(desc.maxBodiesInIsland));
    std::memset(inverseMass, 0, sizeof(float) * size_t(desc.maxBodiesInIsland));
    std::memset(static_cast<void*>(rows), 0, sizeof(QePhysicsSolverRow) * size_t(desc.maxSolverRows));
    for (int32_t r = 0; r < QE_SOLVER_REGIONS; ++r)
        regionStart[r] = regionEnd[r] = 0;
}

void QePhysicsIslandSolver::solveList(float dt)
{
    for (QePhysicsRigidBody* island = workList; island != nullptr; island = island->island.nextInSolver) {
        island->island.result = solveIsland(island, dt);
        if (island->island.result == 0)
            continue;
        for (QePhysicsConstraint* c = island->island.constraintHead; c != nullptr; c = c->nextInIsland)
            c->notSolved();
    }
}

static int32_t listOf(const QePhysicsConstraint& c)
{
    if (c.isOneBody())
        return c.isContact() ? QE_SOLVER_ONE_BODY_CONTACTS : QE_SOLVER_ONE_BODY_JOINTS;
    return c.isContact() ? QE_SOLVER_TWO_BODY_CONTACTS : QE_SOLVER_TWO_BODY_JOINTS;
}

// An oversize island with activity points was trimmed before distribution: only what trimming
// kept is solved.
static bool takesTrimmedPath(const QePhysicsIsland& island, const QePhysicsSolverDesc& desc, int32_t activityCount)
{
    return activityCount > 0 &&
           (island.bodyCount > desc.maxBodiesInIsland || island.constraintCount > desc.maxConstraintsInIsland);
}

bool QePhysicsIslandSolver::fill(QePhysicsRigidBody* root, bool jointsOnly)
{
    const QePhysicsIsland& island = root->island;
    const bool trimmedPath = takesTrimmedPath(island, desc, activity.count);
    if (!isValid() || (!trimmedPath && (island.bodyCount > desc.maxBodiesInIsland ||
                                        island.constraintCount > desc.maxConstraintsInIsland)))
        return false;
    bodyCount = 0;
    for (QePhysicsRigidBody* b = island.bodyHead; b != nullptr; b = b->island.nextInIsland) {
        if (trimmedPath && (b->stateFlags & QE_BODY_EXCLUDED_THIS_STEP) != 0)
            continue;
        if (bodyCount >= desc.maxBodiesInIsland)
            return false;
        bodies[bodyCount++] = b;
    }
    // Counted first, then placed, so each list keeps island order.
    int32_t counts[QE_SOLVER_LISTS] = {};
    int32_t total = 0;
    auto taken = [&](const QePhysicsConstraint* c) {
        return !(jointsOnly && c->isContact()) && !(trimmedPath && c->isIgnored());
    };
    for (QePhysicsConstraint* c = island.constraintHead; c != nullptr; c = c->nextInIsland) {
        if (!taken(c))
            continue;
        if (++total > desc.maxConstraintsInIsland)
            return false;
        ++counts[listOf(*c)];
    }
    int32_t cursor[QE_SOLVER_LISTS];
    listStart[0] = 0;
    for (int32_t l = 0; l < QE_SOLVER_LISTS; ++l) {
        cursor[l] = listStart[l];
        listStart[l + 1] = listStart[l] + counts[l];
    }
    for (QePhysicsConstraint* c = island.constraintHead; c != nullptr; c = c->nextInIsland)
        if (taken(c))
            constraints[cursor[listOf(*c)]++] = c;
    return true;
}

// The inverse mass and inertia a body brings into the island, before scaling.
static void copyMass(const QePhysicsRigidBody* b, float* inverseMass, QeMatrix4* inverseInertia)
{
    *inverseMass = b->inverseMass;
    if (b->hasMotion(QE_BODY_TAKES_TORQUES))
        *inverseInertia = b->worldInverseInertia;
    else
        std::memset(static_cast<void*>(inverseInertia), 0, sizeof(QeMatrix4));
}

static void scaleTensor(QeMatrix4* m, float s)
{
    for (QeVector4& row : m->row)
        row = qeVec4Scale4(row, s);
}

void QePhysicsIslandSolver::prepareBodies(float dt, bool trimmedPath, int32_t* resting, int32_t* tested, int32_t* far,
                                          float* m0)
{
    const bool oneBodyConstraints = listStart[QE_SOLVER_LISTS] > listStart[QE_SOLVER_ONE_BODY_CONTACTS];
    const bool testActivity = activity.count > 0 && oneBodyConstraints;
    // Islands of one or two bodies stay active twice as far out: they cost little to solve.
    const float weightScale = !trimmedPath && bodyCount < 3 ? 0.5f : 1.0f;
    for (int32_t i = 0; i < bodyCount; ++i) {
        QePhysicsRigidBody* b = bodies[i];
        QePhysicsBody* handle = b->bodyHandle();
        if (handle->isAtRest(dt))
            ++*resting;
        if (testActivity && b->activityRadiusSq >= 0.0f) {
            ++*tested;
            if (activity.isFar(b->centreOfMassFrame.row[3], b->activityRadiusSq, weightScale))
                ++*far;
        }
        handle->applyForces(dt, gravity);
        b->stepFlags &= uint8_t(~QE_BODY_IMPULSE_ACCUMULATED);
        b->contactImpulse.setZero();
        if (b->inverseMass > 0.0f && b->inverseMass < *m0)
            *m0 = b->inverseMass;
        copyMass(b, &inverseMass[i], &inverseInertia[i]);
    }
}

int32_t QePhysicsIslandSolver::solveIsland(QePhysicsRigidBody* root, float dt)
{
    if (desc.solverIterations <= 0)
        return 0;
    if (!fill(root, false))
        return 1;
    int32_t resting = 0, tested = 0, far = 0;
    float m0 = FLT_MAX;
    prepareBodies(dt, takesTrimmedPath(root->island, desc, activity.count), &resting, &tested, &far, &m0);
    if (resting == bodyCount)
        return 1;
    if (tested > 0 && far == tested)
        return 2;
    float invM0 = 1.0f / m0;
    for (int32_t i = 0; i < bodyCount; ++i) {
        inverseMass[i] *= invM0;
        scaleTensor(&inverseInertia[i], invM0);
    }
    softBodyPrePass(dt);
    solving = 1;
    if (!solveVelocities(dt, m0, invM0))
        return 1;
    softBodyPostPass(dt);
    if (desc.positionIterations > 0 && desc.positionSorFactor > 0.0f)
        positionPass(true);
    finishBodies(dt, true);
    return 0;
}

void QePhysicsIslandSolver::finishBodies(float dt, bool pendingDisplacement)
{
    const uint8_t cleared = QE_BODY_TORQUE_PRESENT | QE_BODY_FORCE_PRESENT | QE_BODY_FORCE_COUNTS | QE_BODY_TORQUE_COUNTS;
    for (int32_t i = 0; i < bodyCount; ++i) {
        QePhysicsRigidBody* b = bodies[i];
        QePhysicsBody* handle = b->bodyHandle();
        b->stepFlags &= uint8_t(~cleared);
        b->force.setZero();
        b->torque.setZero();
        handle->applyFriction(dt);
        handle->clampSpeeds();
        if (pendingDisplacement)
            handle->applyPendingDisplacement();
    }
}

void QePhysicsIslandSolver::solveIslandSubSteps(QePhysicsRigidBody* root, float dt, int32_t n,
                                                bool positionPassGeometry, const QeVector4& subGravity)
{
    if (n < 1 || !fill(root, true))
        return;
    float m0 = FLT_MAX;
    for (int32_t i = 0; i < bodyCount; ++i)
        if (bodies[i]->inverseMass > 0.0f && bodies[i]->inverseMass < m0)
            m0 = bodies[i]->inverseMass;
    float invM0 = 1.0f / m0;
    for (int32_t i = 0; i < bodyCount; ++i)
        inverseMass[i] = bodies[i]->inverseMass * invM0;
    float h = dt / float(n);
    for (int32_t step = 0; step < n; ++step) {
        for (int32_t i = 0; i < bodyCount; ++i) {
            QePhysicsBody* handle = bodies[i]->bodyHandle();
            handle->integrate(h, true, false);
            handle->applyForces(h, subGravity);
            float scaledMass = 0.0f;
            copyMass(bodies[i], &scaledMass, &inverseInertia[i]);
            scaleTensor(&inverseInertia[i], invM0);
        }
        if (!solveVelocities(h, m0, invM0))
            return;
        if (desc.positionIterations > 0 && desc.positionSorFactor > 0.0f)
            positionPass(positionPassGeometry);
        finishBodies(h, false);
    }
}

bool QePhysicsIslandSolver::layoutRows()
{
    int32_t firstPass[2] = {0, 0};
    int32_t friction[2] = {0, 0};
    for (int32_t l = 0; l < QE_SOLVER_LISTS; ++l) {
        int32_t side = l < QE_SOLVER_ONE_BODY_CONTACTS ? 0 : 1;
        bool contacts = l == QE_SOLVER_TWO_BODY_CONTACTS || l == QE_SOLVER_ONE_BODY_CONTACTS;
        for (int32_t k = listStart[l]; k < listStart[l + 1]; ++k) {
            QePhysicsConstraint* c = constraints[k];
            if (contacts) {
                // The last contact of a run of the same bodies carries the run's friction rows.
                QePhysicsContact* contact = static_cast<QePhysicsContact*>(c);
                const QePhysicsConstraint* following = k + 1 < listStart[l + 1] ? constraints[k + 1] : nullptr;
                bool sameRun = following != nullptr && following->islandIndexA == c->islandIndexA &&
                               (side == 1 || following->islandIndexB == c->islandIndexB);
                contact->firstPassRows = 1;
                contact->rows = sameRun ? 1 : 4;
                contact->lastOfRun = sameRun ? 0 : 1;
            } else {
                countJointRows(c);
            }
            firstPass[side] += c->firstPassRows;
            friction[side] += c->rows - c->firstPassRows;
        }
    }
    int64_t total = int64_t(firstPass[0]) + firstPass[1] + friction[0] + friction[1];
    if (total > desc.maxSolverRows)
        return false;
    regionStart[QE_SOLVER_TWO_BODY_FIRST] = 0;
    regionStart[QE_SOLVER_ONE_BODY_FIRST] = firstPass[0];
    regionStart[QE_SOLVER_TWO_BODY_FRICTION] = firstPass[0] + firstPass[1];
    regionStart[QE_SOLVER_ONE_BODY_FRICTION] = regionStart[QE_SOLVER_TWO_BODY_FRICTION] + friction[0];
    rowCount = int32_t(total);
    for (int32_t r = 0; r < rowCount; ++r) {
        QePhysicsSolverRow& row = rows[r];
        row.target = 0.0f;
        row.cfm = desc.globalCfm;
        row.lo = -FLT_MAX;
        row.hi = FLT_MAX;
        row.frictionSource = nullptr;
        row.islandIndexA = row.islandIndexB = -1;
        row.groupSize = 0;
    }
    return true;
}

QePhysicsSolverRow* QePhysicsIslandSolver::appendRow(QePhysicsRowBuilder& b, int32_t region, int32_t indexA,
                                                     int32_t indexB)
{
    int32_t at = b.cursor[region]++;
    int32_t open = b.groupStart[region];
    if (open < 0 || rows[open].islandIndexA != indexA || rows[open].islandIndexB != indexB) {
        if (open >= 0)
            rows[open].groupSize = at - open;
        b.groupStart[region] = at;
    }
    QePhysicsSolverRow& row = rows[at];
    row.islandIndexA = indexA;
    row.islandIndexB = indexB;
    row.jLinA = row.jAngA = row.jLinB = row.jAngB = ZERO;
    row.lambda = 0.0f;
    row.warmLambda = 0.0f;
    return &row;
}

void QePhysicsIslandSolver::closeGroups(QePhysicsRowBuilder& b)
{
    for (int32_t r = 0; r < QE_SOLVER_REGIONS; ++r) {
        if (b.groupStart[r] >= 0)
            rows[b.groupStart[r]].groupSize = b.cursor[r] - b.groupStart[r];
        b.groupStart[r] = -1;
        regionEnd[r] = b.cursor[r];
    }
}

// Angular parts of a steep contact are halved for bodies asked to turn less on slopes.
static bool halvesRotation(const QePhysicsRigidBody* body, const QePhysicsGeometry* geometry, const QeVector4& n)
{
    return body != nullptr && (body->stepFlags & QE_BODY_HALVE_STEEP_CONTACT_ROTATION) != 0 && geometry != nullptr &&
           geometry->hasFlagB(QE_GEOM_B_SOFTEN_STEEP_CONTACTS) && std::fabs(n.y) < STEEP_NORMAL_Y;
}

// Jacobian of a linear direction d through point p, on one or both bodies.
static void setLinearRow(QePhysicsSolverRow* row, const QePhysicsContact& c, const QeVector4& d, const QeVector4& p,
                         bool twoBody, bool halveA, bool halveB)
{
    row->jLinA = d;
    row->jAngA = qeVec3Cross(qeVec4Subtract(p, c.bodyA->centreOfMassFrame.row[3]), d);
    if (halveA)
        row->jAngA = qeVec4Scale(row->jAngA, 0.5f);
    if (!twoBody)
        return;
    row->jLinB = qeVec4Scale(d, -1.0f);
    row->jAngB = qeVec4Scale(qeVec3Cross(qeVec4Subtract(p, c.bodyB->centreOfMassFrame.row[3]), d), -1.0f);
    if (halveB)
        row->jAngB = qeVec4Scale(row->jAngB, 0.5f);
}

static float rowVelocity(const QePhysicsSolverRow& row, const QePhysicsContact& c, bool twoBody)
{
    float u = qeVec3Dot(row.jLinA, c.bodyA->linearVelocity) + qeVec3Dot(row.jAngA, c.bodyA->angularVelocity);
    if (twoBody)
        u += qeVec3Dot(row.jLinB, c.bodyB->linearVelocity) + qeVec3Dot(row.jAngB, c.bodyB->angularVelocity);
    return u;
}

void QePhysicsIslandSolver::buildContactRows(QePhysicsContact* c, QePhysicsRowBuilder& b, bool twoBody)
{
    const QePhysicsMaterial& pair = *pairCache.combine(c->materialA != nullptr ? c->materialA : defaultMaterial(),
                                                       c->materialB != nullptr ? c->materialB : defaultMaterial());
    float erp = desc.globalErp;
    float cfm = pair.cfm;
    if (c->hard == 0) {
        QeVector4 relative = c->bodyA->linearVelocity;
        if (twoBody)
            relative = qeVec4Subtract(relative, c->bodyB->linearVelocity);
        float s = qeVec3Length(relative);
        float k = pair.maxSoftK, spring = pair.maxSoftS;
        if (s < pair.speedForMaxSoftness) {
            float f = s / pair.speedForMaxSoftness;
            k = pair.minSoftK + (pair.maxSoftK - pair.minSoftK) * f;
            spring = pair.minSoftS + (pair.maxSoftS - pair.minSoftS) * f;
        }
        float scaledK = b.m0 * k, scaledS = b.m0 * spring;
        if (!(scaledK == FLT_MAX || scaledS == FLT_MAX || (scaledK == 0.0f && scaledS == 0.0f))) {
            cfm = 1.0f / (b.dt * scaledK + scaledS);
            erp = b.dt * scaledK * cfm;
        }
    }
    // A softening callback's stiffness: a spring without damping in place of the materials'.
    if (c->softness < FLT_MAX && c->softness > 0.0f) {
        cfm = 1.0f / (b.dt * c->softness);
        erp = 1.0f;
    }
    int32_t first = twoBody ? QE_SOLVER_TWO_BODY_FIRST : QE_SOLVER_ONE_BODY_FIRST;
    int32_t indexB = twoBody ? c->islandIndexB : -1;
    QePhysicsSolverRow* row = appendRow(b, first, c->islandIndexA, indexB);
    const QeVector4& n = c->normal;
    bool halveA = halvesRotation(c->bodyA, c->geomA, n);
    bool halveB = twoBody && halvesRotation(c->bodyB, c->geomB, n);
    setLinearRow(row, *c, n, c->point, twoBody, halveA, halveB);
    row->target = b.invDt * erp * qeMaxFloat(0.0f, c->depth - desc.contactSurfaceLayer - CONTACT_CUT_OFF);
    if (c->hard != 0)
        row->target = qeMinFloat(row->target, pair.correctionVel);
    if (cfm > 0.0f)
        row->cfm = cfm;
    if (pair.minBounceVel >= 0.0f && pair.restitution > 0.0f) {
        float u = rowVelocity(*row, *c, twoBody);
        if (-u > pair.minBounceVel)
            row->target = qeMaxFloat(row->target, -pair.restitution * u);
    }
    row->lo = 0.0f;
    row->hi = c->impulse == FLT_MAX ? FLT_MAX : b.m0 * b.invDt * c->impulse;
    if (desc.warmStart) {
        row->warmLambda = qeMinFloat(qeMaxFloat(0.0f, b.m0 * b.invDt * c->warmImpulse), row->hi);
        b.warmNormalSum += row->warmLambda;
        b.warmFrictionSum = qeVec4Add4(b.warmFrictionSum, c->warmFriction);
    }
    b.pointSum = qeVec4Add(b.pointSum, c->point);
    b.normalSum = qeVec4Add(b.normalSum, n);
    b.frictionSum += pair.friction;
    ++b.runCount;
    if (c->lastOfRun == 0)
        return;

    float count = float(b.runCount);
    QeVector4 p = qeVec4Scale(b.pointSum, 1.0f / count);
    float mu = b.frictionSum / count;
    float length = qeVec3Length(b.normalSum);
    QeVector4 axis = length > 0.0001f ? qeVec4Scale(b.normalSum, 1.0f / length) : QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
    bool upright = std::fabs(axis.y) > UPRIGHT_NORMAL_Y;
    QeVector4 reference = upright ? QeVector4{1.0f, 0.0f, 0.0f, 0.0f} : QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
    QeVector4 t1 = normalised(qeVec3Cross(reference, axis));
    QeVector4 t2 = qeVec3Cross(t1, axis);
    halveA = halvesRotation(c->bodyA, c->geomA, axis);
    halveB = twoBody && halvesRotation(c->bodyB, c->geomB, axis);
    int32_t frictionRegion = twoBody ? QE_SOLVER_TWO_BODY_FRICTION : QE_SOLVER_ONE_BODY_FRICTION;
    QePhysicsSolverRow* twist = appendRow(b, frictionRegion, c->islandIndexA, indexB);
    twist->jAngA = axis;
    if (twoBody)
        twist->jAngB = qeVec4Scale(axis, -1.0f);
    QePhysicsSolverRow* first1 = appendRow(b, frictionRegion, c->islandIndexA, indexB);
    setLinearRow(first1, *c, t1, p, twoBody, halveA, halveB);
    QePhysicsSolverRow* second = appendRow(b, frictionRegion, c->islandIndexA, indexB);
    setLinearRow(second, *c, t2, p, twoBody, halveA, halveB);
    for (QePhysicsSolverRow* f : {twist, first1, second}) {
        f->lo = -mu;
        f->hi = mu;
        f->frictionSource = &row->groupSum;
    }
    // Friction along a wall may only push the body down it, with twice the grip.
    if (!twoBody && !upright && (c->bodyA->stepFlags & QE_BODY_ONE_SIDED_WALL_FRICTION) != 0) {
        second->lo = t2.y >= 0.0f ? -2.0f * mu : 0.0f;
        second->hi = t2.y >= 0.0f ? 0.0f : 2.0f * mu;
    }
    c->frictionRow = int32_t(twist - rows);
    if (desc.warmStart) {
        // The run's friction of the last step, turned onto this step's axes and held within
        // the bounds the warm normal rows give.
        float toLambda = b.m0 * b.invDt;
        twist->warmLambda = b.warmFrictionSum.w * toLambda;
        first1->warmLambda = qeVec3Dot(b.warmFrictionSum, t1) * toLambda;
        second->warmLambda = qeVec3Dot(b.warmFrictionSum, t2) * toLambda;
        for (QePhysicsSolverRow* f : {twist, first1, second})
            f->warmLambda = qeMinFloat(qeMaxFloat(f->warmLambda, f->lo * b.warmNormalSum), f->hi * b.warmNormalSum);
        b.warmFrictionSum = ZERO;
        b.warmNormalSum = 0.0f;
    }
    b.pointSum = b.normalSum = ZERO;
    b.frictionSum = 0.0f;
    b.runCount = 0;
}

bool QePhysicsIslandSolver::solveVelocities(float dt, float m0, float invM0)
{
    if (!layoutRows())
        return false;
    float invDt = 1.0f / dt;
    QePhysicsRowBuilder b = {};
    b.dt = dt;
    b.invDt = invDt;
    b.erp = desc.globalErp;
    b.surfaceLayer = desc.contactSurfaceLayer;
    b.m0 = m0;
    b.invM0 = invM0;
    b.defaultCfm = desc.globalCfm;
    for (int32_t r = 0; r < QE_SOLVER_REGIONS; ++r) {
        b.cursor[r] = regionStart[r];
        b.groupStart[r] = -1;
    }
    for (int32_t k = listStart[QE_SOLVER_TWO_BODY_CONTACTS]; k < listStart[QE_SOLVER_TWO_BODY_CONTACTS + 1]; ++k)
        buildContactRows(static_cast<QePhysicsContact*>(constraints[k]), b, true);
    for (int32_t k = listStart[QE_SOLVER_TWO_BODY_JOINTS]; k < listStart[QE_SOLVER_TWO_BODY_JOINTS + 1]; ++k)
        buildTwoBodyJointRows(constraints[k], b);
    for (int32_t k = listStart[QE_SOLVER_ONE_BODY_CONTACTS]; k < listStart[QE_SOLVER_ONE_BODY_CONTACTS + 1]; ++k)
        buildContactRows(static_cast<QePhysicsContact*>(constraints[k]), b, false);
    for (int32_t k = listStart[QE_SOLVER_ONE_BODY_JOINTS]; k < listStart[QE_SOLVER_ONE_BODY_JOINTS + 1]; ++k)
        buildOneBodyJointRows(constraints[k], b);
    closeGroups(b);
    if (rowCount > 0) {
        computeRhs(invDt);
        prepareRows(desc.sorFactor, false);
        bool warm = desc.warmStart && warmStartRows();
        iterate(desc.solverIterations, 0, QE_SOLVER_REGIONS, warm);
        readBack(dt, invM0);
    }
    // External forces reach the velocities also when the island had no rows.
    for (int32_t i = 0; i < bodyCount; ++i) {
        QePhysicsRigidBody* body = bodies[i];
        if (rowCount > 0) {
            body->linearVelocity = qeVec4Add(body->linearVelocity, qeVec4Scale(accelerations[2 * i], dt));
            body->angularVelocity = qeVec4Add(body->angularVelocity, qeVec4Scale(accelerations[2 * i + 1], dt));
        }
        if ((body->stepFlags & QE_BODY_FORCE_PRESENT) != 0)
            body->linearVelocity =
                qeVec4Add(body->linearVelocity, qeVec4Scale(body->force, body->inverseMass * dt));
        if ((body->stepFlags & QE_BODY_TORQUE_PRESENT) != 0)
            body->angularVelocity = qeVec4Add(
                body->angularVelocity, qeVec4Scale(qeMatrixTransformVector(body->worldInverseInertia, body->torque), dt));
    }
    return true;
}

void QePhysicsIslandSolver::computeRhs(float invDt)
{
    for (int32_t i = 0; i < bodyCount; ++i) {
        const QePhysicsRigidBody* body = bodies[i];
        QeVector4 linear = qeVec4Scale(body->linearVelocity, invDt);
        QeVector4 angular = qeVec4Scale(body->angularVelocity, invDt);
        if ((body->stepFlags & QE_BODY_FORCE_PRESENT) != 0)
            linear = qeVec4Add(linear, qeVec4Scale(body->force, body->inverseMass));
        if ((body->stepFlags & QE_BODY_TORQUE_PRESENT) != 0)
            angular = qeVec4Add(angular, qeMatrixTransformVector(body->worldInverseInertia, body->torque));
        accelerations[2 * i] = linear;
        accelerations[2 * i + 1] = angular;
    }
    for (int32_t r = 0; r < rowCount; ++r) {
        QePhysicsSolverRow& row = rows[r];
        row.cfm *= invDt;
        float along = qeVec3Dot(row.jLinA, accelerations[2 * row.islandIndexA]) +
                      qeVec3Dot(row.jAngA, accelerations[2 * row.islandIndexA + 1]);
        if (row.islandIndexB >= 0)
            along += qeVec3Dot(row.jLinB, accelerations[2 * row.islandIndexB]) +
                     qeVec3Dot(row.jAngB, accelerations[2 * row.islandIndexB + 1]);
        row.rhs = invDt * row.target - along;
    }
}

void QePhysicsIslandSolver::prepareRows(float factor, bool rescale)
{
    for (int32_t r = 0; r < rowCount; ++r) {
        QePhysicsSolverRow& row = rows[r];
        if (rescale) {
            float back = row.sorScale != 0.0f ? 1.0f / row.sorScale : 0.0f;
            row.jLinA = qeVec4Scale(row.jLinA, back);
            row.jAngA = qeVec4Scale(row.jAngA, back);
            row.jLinB = qeVec4Scale(row.jLinB, back);
            row.jAngB = qeVec4Scale(row.jAngB, back);
        }
        int32_t a = row.islandIndexA, b = row.islandIndexB;
        row.iMJLinA = qeVec4Scale(row.jLinA, inverseMass[a]);
        row.iMJAngA = qeMatrixTransformVector(inverseInertia[a], row.jAngA);
        row.diagonal = qeVec3Dot(row.jLinA, row.iMJLinA) + qeVec3Dot(row.jAngA, row.iMJAngA);
        if (b >= 0) {
            row.iMJLinB = qeVec4Scale(row.jLinB, inverseMass[b]);
            row.iMJAngB = qeMatrixTransformVector(inverseInertia[b], row.jAngB);
            row.diagonal += qeVec3Dot(row.jLinB, row.iMJLinB) + qeVec3Dot(row.jAngB, row.iMJAngB);
        } else {
            row.iMJLinB = row.iMJAngB = ZERO;
        }
        // A row that moves nothing and has no cfm would divide by zero: it is left inert.
        float denominator = row.cfm + row.diagonal;
        float scale = denominator > 0.0f && denominator < FLT_MAX ? factor / denominator : 0.0f;
        row.sorScale = scale;
        row.jLinA = qeVec4Scale(row.jLinA, scale);
        row.jAngA = qeVec4Scale(row.jAngA, scale);
        row.jLinB = qeVec4Scale(row.jLinB, scale);
        row.jAngB = qeVec4Scale(row.jAngB, scale);
        row.rhs *= scale;
        row.scaledCfm = row.cfm * scale;
        row.lambda = 0.0f;
    }
}

bool QePhysicsIslandSolver::warmStartRows()
{
    bool any = false;
    std::memset(static_cast<void*>(accelerations), 0, sizeof(QeVector4) * 2 * size_t(bodyCount));
    for (int32_t r = 0; r < rowCount; ++r) {
        QePhysicsSolverRow& row = rows[r];
        // An inert row could never take back what it gave.
        if (row.warmLambda == 0.0f || row.sorScale == 0.0f)
            continue;
        any = true;
        float lambda = row.warmLambda;
        row.lambda = lambda;
        int32_t a = row.islandIndexA, b = row.islandIndexB;
        accelerations[2 * a] = qeVec4Add(accelerations[2 * a], qeVec4Scale(row.iMJLinA, lambda));
        accelerations[2 * a + 1] = qeVec4Add(accelerations[2 * a + 1], qeVec4Scale(row.iMJAngA, lambda));
        if (b >= 0) {
            accelerations[2 * b] = qeVec4Add(accelerations[2 * b], qeVec4Scale(row.iMJLinB, lambda));
            accelerations[2 * b + 1] = qeVec4Add(accelerations[2 * b + 1], qeVec4Scale(row.iMJAngB, lambda));
        }
    }
    return any;
}

namespace {

// A row's four Jacobian dot products in four lanes: lane i holds (x + y) + z of product i, the
// sum qeVec3Dot forms, so the rows solve to the bit as they do one part at a time.
inline __m128 rowDots(__m128 a, __m128 b, __m128 c, __m128 d)
{
    _MM_TRANSPOSE4_PS(a, b, c, d);
    return _mm_add_ps(_mm_add_ps(a, b), c);
}

inline float lane(__m128 v, int i)
{
    alignas(16) float out[4];
    _mm_store_ps(out, v);
    return out[i];
}

} // namespace

// The projected Gauss-Seidel sweep. Each body's accelerations stay in four lanes while its
// group's rows run; the lanes' products and sums are the scalar forms', the w lane kept 0 as
// qeVec4Add keeps it.
void QePhysicsIslandSolver::iterate(int32_t iterations, int32_t first, int32_t end, bool resume)
{
    if (!resume)
        std::memset(static_cast<void*>(accelerations), 0, sizeof(QeVector4) * 2 * size_t(bodyCount));
    const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    for (int32_t k = 0; k < iterations; ++k) {
        for (int32_t region = first; region < end; ++region) {
            bool firstPass = region == QE_SOLVER_TWO_BODY_FIRST || region == QE_SOLVER_ONE_BODY_FIRST;
            int32_t r = regionStart[region];
            while (r < regionEnd[region]) {
                int32_t size = rows[r].groupSize > 0 ? rows[r].groupSize : 1;
                int32_t end = r + size < regionEnd[region] ? r + size : regionEnd[region];
                int32_t a = rows[r].islandIndexA, b = rows[r].islandIndexB;
                __m128 linA = _mm_loadu_ps(&accelerations[2 * a].x), angA = _mm_loadu_ps(&accelerations[2 * a + 1].x);
                __m128 linB = _mm_setzero_ps(), angB = _mm_setzero_ps();
                if (b >= 0) {
                    linB = _mm_loadu_ps(&accelerations[2 * b].x);
                    angB = _mm_loadu_ps(&accelerations[2 * b + 1].x);
                }
                float sum = 0.0f;
                for (; r < end; ++r) {
                    QePhysicsSolverRow& row = rows[r];
                    const __m128 dots = rowDots(_mm_mul_ps(_mm_loadu_ps(&row.jLinA.x), linA), _mm_mul_ps(_mm_loadu_ps(&row.jAngA.x), angA),
                                                _mm_mul_ps(_mm_loadu_ps(&row.jLinB.x), linB), _mm_mul_ps(_mm_loadu_ps(&row.jAngB.x), angB));
                    float along = lane(dots, 0) + lane(dots, 1) + lane(dots, 2) + lane(dots, 3);
                    float next = row.lambda + row.rhs - row.scaledCfm * row.lambda - along;
                    float lo = row.lo, hi = row.hi;
                    if (!firstPass) {
                        float normal = row.frictionSource != nullptr ? *row.frictionSource : 0.0f;
                        lo *= normal;
                        hi *= normal;
                    }
                    next = next < lo ? lo : qeMinFloat(next, hi);
                    if (firstPass) {
                        sum += next;
                        row.groupSum = sum;
                    }
                    const __m128 change = _mm_set1_ps(next - row.lambda);
                    linA = _mm_and_ps(_mm_add_ps(linA, _mm_mul_ps(_mm_loadu_ps(&row.iMJLinA.x), change)), xyz);
                    angA = _mm_and_ps(_mm_add_ps(angA, _mm_mul_ps(_mm_loadu_ps(&row.iMJAngA.x), change)), xyz);
                    linB = _mm_and_ps(_mm_add_ps(linB, _mm_mul_ps(_mm_loadu_ps(&row.iMJLinB.x), change)), xyz);
                    angB = _mm_and_ps(_mm_add_ps(angB, _mm_mul_ps(_mm_loadu_ps(&row.iMJAngB.x), change)), xyz);
                    row.lambda = next;
                }
                _mm_storeu_ps(&accelerations[2 * a].x, linA);
                _mm_storeu_ps(&accelerations[2 * a + 1].x, angA);
                if (b >= 0) {
                    _mm_storeu_ps(&accelerations[2 * b].x, linB);
                    _mm_storeu_ps(&accelerations[2 * b + 1].x, angB);
                }
            }
        }
    }
}

// Adds a contact's impulse along n to a body that takes forces.
static void addContactImpulse(QePhysicsRigidBody* body, const QeVector4& n, float impulse)
{
    if (body == nullptr || !body->hasMotion(QE_BODY_TAKES_FORCES))
        return;
    body->contactImpulse = qeVec4Add(body->contactImpulse, qeVec4Scale(n, impulse));
    body->stepFlags |= QE_BODY_IMPULSE_ACCUMULATED;
}

void QePhysicsIslandSolver::readBack(float dt, float invM0)
{
    int32_t sides[2][3] = {
        {QE_SOLVER_TWO_BODY_CONTACTS, QE_SOLVER_TWO_BODY_JOINTS, QE_SOLVER_TWO_BODY_FIRST},
        {QE_SOLVER_ONE_BODY_CONTACTS, QE_SOLVER_ONE_BODY_JOINTS, QE_SOLVER_ONE_BODY_FIRST},
    };
    for (int32_t side = 0; side < 2; ++side) {
        int32_t r = regionStart[sides[side][2]];
        int32_t runStart = listStart[sides[side][0]];
        for (int32_t k = listStart[sides[side][0]]; k < listStart[sides[side][0] + 1]; ++k, ++r) {
            QePhysicsContact* c = static_cast<QePhysicsContact*>(constraints[k]);
            // The cap is still in the record; rounding must not report more than it.
            float impulse = qeMinFloat(rows[r].lambda * invM0 * dt, c->impulse);
            c->impulse = impulse;
            addContactImpulse(c->bodyA, c->normal, impulse);
            if (side == 0)
                addContactImpulse(c->bodyB, qeVec4Scale(c->normal, -1.0f), impulse);
            if (c->lastOfRun != 0) {
                if (desc.warmStart)
                    readBackFriction(runStart, k + 1, dt, invM0);
                runStart = k + 1;
            }
        }
        for (int32_t k = listStart[sides[side][1]]; k < listStart[sides[side][1] + 1]; ++k) {
            QePhysicsConstraint* joint = constraints[k];
            if (side == 0)
                readBackTwoBodyJoint(joint, &rows[r], dt, invM0);
            else
                readBackOneBodyJoint(joint, &rows[r], dt, invM0);
            r += joint->firstPassRows;
        }
    }
}

// Shares the friction impulse of the run that ends at runEnd - 1 out over the run's contacts.
void QePhysicsIslandSolver::readBackFriction(int32_t runStart, int32_t runEnd, float dt, float invM0)
{
    QePhysicsContact* last = static_cast<QePhysicsContact*>(constraints[runEnd - 1]);
    if (last->frictionRow < 0 || runEnd <= runStart)
        return;
    const QePhysicsSolverRow* twist = &rows[last->frictionRow];
    float toImpulse = invM0 * dt / float(runEnd - runStart);
    // Rows hold J scaled by a positive factor, so their linear parts still give the directions.
    QeVector4 linear = qeVec4Add(qeVec4Scale(normalised(twist[1].jLinA), twist[1].lambda),
                                 qeVec4Scale(normalised(twist[2].jLinA), twist[2].lambda));
    QeVector4 share = qeVec4Scale(linear, toImpulse);
    share.w = twist[0].lambda * toImpulse;
    for (int32_t k = runStart; k < runEnd; ++k)
        static_cast<QePhysicsContact*>(constraints[k])->warmFriction = share;
}

// The pass pushes a light body out of a heavy one by nearly the whole overlap; with no contact
// between the light body and the ground under it (it was just above, or lifted off for the step),
// that push alone can put it into or through the ground, and so can the turn it gives a heavy
// body pressed onto another. The pass takes no body deeper into the ground than it already is:
// the body is raised by as much as its move and turn would take its underside further in. Nor
// does it leave a body deeper than the slop: the few iterations need not settle many contacts
// (a car landing flat on a curved road, one pressed under another) or may leave a corner that
// had no contact in the ground, so a body still deeper at its moved place is raised to the slop.
static void holdAboveGround(const QePhysicsRigidBody& body, QeVector4* displacement, const QeVector4& turn,
                            float slop)
{
    const QeVector4& centre = body.centreOfMassFrame.row[3];
    bool turns = qeVec3Length(turn) > LEAST_TURN;
    QeVector4 moved = qeVec4AddPoint(centre, *displacement);
    float top = qeMaxFloat(centre.y, moved.y);
    // Near the slop the underside is measured closely, and then so is the place it came from,
    // so the two compare like with like.
    bool exact = false;
    float after = qePhysicsGroundRise(body, moved, top, turns ? &turn : nullptr, slop, &exact);
    if (!(after > 0.0f) || !std::isfinite(after))
        return;
    // A rise where it came from of `after` or more leaves the same kept depth as the full one.
    float kept = slop;
    if (displacement->y < 0.0f || turns || after > slop)
        kept = qeMinFloat(kept, qePhysicsGroundRise(body, centre, top, nullptr, exact ? -FLT_MAX : FLT_MAX, nullptr,
                                                     after));
    if (after > kept)
        displacement->y += after - kept;
}

void QePhysicsIslandSolver::positionPass(bool geometryUpdate)
{
    // Only the first-pass rows take part; friction rows are left as the velocity solve ended.
    int32_t firstPassRows = regionEnd[QE_SOLVER_ONE_BODY_FIRST];
    QePhysicsRowBuilder b = {};
    b.invDt = 1.0f;
    b.erp = desc.positionErp;
    b.surfaceLayer = desc.positionContactSlop;
    b.jointSlop = desc.positionJointSlop;
    for (int32_t r = 0; r < firstPassRows; ++r) {
        rows[r].rhs = 0.0f;
        rows[r].target = 0.0f;
        rows[r].cfm = desc.positionCfm;
    }
    const int32_t sides[2][3] = {
        {QE_SOLVER_TWO_BODY_CONTACTS, QE_SOLVER_TWO_BODY_JOINTS, QE_SOLVER_TWO_BODY_FIRST},
        {QE_SOLVER_ONE_BODY_CONTACTS, QE_SOLVER_ONE_BODY_JOINTS, QE_SOLVER_ONE_BODY_FIRST},
    };
    for (const auto& side : sides) {
        int32_t r = regionStart[side[2]];
        for (int32_t k = listStart[side[0]]; k < listStart[side[0] + 1]; ++k, ++r) {
            const QePhysicsContact* c = static_cast<const QePhysicsContact*>(constraints[k]);
            QePhysicsSolverRow& row = rows[r];
            row.lo = 0.0f;
            row.hi = FLT_MAX;
            if (c->skipPositionPass != 0)
                continue;
            float error = b.erp * (c->depth - b.surfaceLayer);
            if (error > 0.0f) {
                row.rhs = error;
                b.positionErrorFound = true;
            }
        }
        for (int32_t k = listStart[side[1]]; k < listStart[side[1] + 1]; ++k) {
            if (buildJointPositionRows(constraints[k], &rows[r], b))
                b.positionErrorFound = true;
            r += constraints[k]->firstPassRows;
        }
    }
    if (!b.positionErrorFound)
        return;
    int32_t velocityRows = rowCount;
    rowCount = firstPassRows;
    prepareRows(desc.positionSorFactor, true);
    rowCount = velocityRows;
    // Rows of contacts that skip the pass move no body.
    for (const auto& side : sides) {
        int32_t r = regionStart[side[2]];
        for (int32_t k = listStart[side[0]]; k < listStart[side[0] + 1]; ++k, ++r)
            if (constraints[k]->skipPositionPass != 0)
                rows[r].iMJLinA = rows[r].iMJAngA = rows[r].iMJLinB = rows[r].iMJAngB = ZERO;
    }
    iterate(desc.positionIterations, 0, QE_SOLVER_TWO_BODY_FRICTION);
    // Static contacts have the last word. Within the few shared iterations a body's own row
    // pushes it out of the ground and a heavy body's pair row presses it back in, and they do
    // not settle (a car landing on another leaves it deep in the ground); as many iterations
    // over the static rows alone end the pass with the ground's contacts met.
    iterate(desc.positionIterations, QE_SOLVER_ONE_BODY_FIRST, QE_SOLVER_TWO_BODY_FRICTION, true);
    for (int32_t i = 0; i < bodyCount; ++i) {
        QePhysicsRigidBody* body = bodies[i];
        if (!body->hasMotion(QE_BODY_MOVABLE))
            continue;
        QeVector4 turn = accelerations[2 * i + 1];
        if (!(qeVec3Length(turn) > LEAST_TURN))
            turn = ZERO;
        holdAboveGround(*body, &accelerations[2 * i], turn, desc.positionContactSlop);
        body->bodyHandle()->applyPositionCorrection(accelerations[2 * i], turn, geometryUpdate);
    }
}

} // namespace qevo
