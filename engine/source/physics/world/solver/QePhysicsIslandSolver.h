// The island solver: turns one island into scalar constraint rows, solves them for forces by
// projected Gauss-Seidel with over-relaxation, updates the bodies' velocities and runs a short
// position pass that moves bodies out of penetration without touching their velocities. One
// solver per solve job; a solver works on one island at a time on one thread and touches only
// that island's bodies and constraints and its own arrays, which are sized once at construction
// so that a solve allocates nothing. Islands are solved in scaled mass units: every inverse mass
// and inverse inertia is divided by the island's smallest positive inverse mass m0, so a row's
// lambda is the true force times m0.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"
#include "physics/world/solver/QePhysicsIsland.h"
#include "physics/world/solver/QePhysicsMaterialPair.h"
#include "physics/world/solver/QePhysicsSoftBody.h"
#include "physics/world/world/QePhysicsWorldDesc.h"

namespace qevo {

class QeIAllocPool;
class QePhysicsDynamicsWorld;
class QePhysicsSoftBodyJob;
struct QePhysicsConstraint;
struct QePhysicsContact;
struct QePhysicsJointAxis;
struct QePhysicsRigidBody;

// One scalar row. J blocks hold J x sorScale once prepared.
struct alignas(16) QePhysicsSolverRow {
    QeVector4 jLinA, jAngA, jLinB, jAngB;
    QeVector4 iMJLinA, iMJAngA, iMJLinB, iMJAngB; // M^-1 J^T, scaled masses
    float target;         // velocity asked for along J, m/s for linear rows
    float cfm;
    float lo, hi;         // bounds of lambda; friction rows: coefficients of the normal force
    float rhs;
    float lambda;         // scaled force
    float groupSum;       // first-pass rows: sum of the group's lambdas up to this row
    float scaledCfm;
    int32_t islandIndexA;
    int32_t islandIndexB; // -1: one-body row
    const float* frictionSource; // friction rows: the groupSum that bounds them
    float sorScale;
    float diagonal;       // J M^-1 J^T
    int32_t groupSize;    // on a group's first row: rows in the group
    float warmLambda;     // the scaled force the solve starts from; 0: a cold row
};

// Regions of an island's rows, in solve order.
enum : int32_t {
    QE_SOLVER_TWO_BODY_FIRST = 0,
    QE_SOLVER_ONE_BODY_FIRST = 1,
    QE_SOLVER_TWO_BODY_FRICTION = 2,
    QE_SOLVER_ONE_BODY_FRICTION = 3,
    QE_SOLVER_REGIONS = 4,
};

// Constraint lists of an island, in the order rows are built.
enum : int32_t {
    QE_SOLVER_TWO_BODY_CONTACTS = 0,
    QE_SOLVER_TWO_BODY_JOINTS = 1,
    QE_SOLVER_ONE_BODY_CONTACTS = 2,
    QE_SOLVER_ONE_BODY_JOINTS = 3,
    QE_SOLVER_LISTS = 4,
};

// What the row builders share while one island's rows are made.
struct QePhysicsRowBuilder {
    float dt;
    float invDt;
    float erp;
    float surfaceLayer;
    float jointSlop;
    float m0;
    float invM0;
    float defaultCfm;
    int32_t cursor[QE_SOLVER_REGIONS];
    int32_t groupStart[QE_SOLVER_REGIONS]; // -1: no open group
    QeVector4 pointSum, normalSum;         // the open contact run
    QeVector4 warmFrictionSum;             // its contacts' shares of the last step's friction, N s
    float warmNormalSum;                   // its first rows' warm lambdas
    float frictionSum;
    int32_t runCount;
    bool positionErrorFound;
};

class QePhysicsIslandSolver {
public:
    // Arrays from `allocator`, sized from `desc`; see isValid. Gravity is copied from `core`.
    QePhysicsIslandSolver(const QePhysicsSolverDesc& desc, QePhysicsDynamicsWorld* core, QeIAllocPool* allocator);
    ~QePhysicsIslandSolver();
    QePhysicsIslandSolver(const QePhysicsIslandSolver&) = delete;
    QePhysicsIslandSolver& operator=(const QePhysicsIslandSolver&) = delete;

    bool isValid() const { return rows != nullptr; }
    // Load estimate: a body with a contact-cap callback counts as 100.
    static int32_t islandCost(int32_t bodies, int32_t constraints, int32_t callbackBodies);
    // Empty work list, load 0, every array and row zeroed.
    void reset();
    // Solves the island rooted at `root` over dt seconds: 0 solved, 1 deactivate it (all its
    // bodies rest, or it is larger than the limits or the rows), 2 freeze it (with activity
    // points, every tested body is far from them).
    int32_t solveIsland(QePhysicsRigidBody* root, float dt);
    // Joints only, n sub-steps of dt / n, integrating positions in between; the caller makes
    // sure the island fits. No sleep test.
    void solveIslandSubSteps(QePhysicsRigidBody* root, float dt, int32_t n, bool positionPassGeometry,
                             const QeVector4& gravity);
    // Every island of the work list, in list order; an island not solved reports no impulses.
    void solveList(float dt);

    // The solver's copy of the world's activity points; with points, islands of far bodies
    // answer 2 and trimmed islands are solved without their excluded parts.
    void setActivityPoints(const QePhysicsActivityPoints& points) { activity = points; }
    int32_t activityPointCount() const { return activity.count; }
    const QeVector4* activityPoints() const { return activity.positions; }

    QePhysicsRigidBody* workList; // islands through nextInSolver
    int32_t load;

    // Read-only views of the last island solved, for tests and debug drawing.
    const QePhysicsSolverRow* getRows() const { return rows; }
    int32_t getRegionStart(int32_t region) const { return regionStart[region]; }
    int32_t getRegionEnd(int32_t region) const { return regionEnd[region]; }

    // Soft-body passes over the island being solved; the callbacks run on the solve's thread or
    // on the softBodyWorkerSet's workers and touch only their own body and its contacts.
    int32_t collectCallbackBodies(QePhysicsRigidBody** out); // at most 32
    // Asks the body's cap callback for its contacts from the two cursors on; true when both
    // lists were walked to the end.
    bool capContacts(QePhysicsRigidBody* body, float dt, int32_t budget, int32_t skip, int32_t* oneBodyCursor,
                     int32_t* twoBodyCursor);
    // The body's contacts for its depth callback, one-body contacts first, at most 80.
    void collectBodyContacts(QePhysicsRigidBody* body, QePhysicsContact** out, int32_t* count);
    void applyDepthDeltas(QePhysicsRigidBody* body, QePhysicsContact* const* contacts, int32_t count,
                          const float* deltas, QePhysicsDepthPair* pairs, int32_t* pairCount);
    // Update thread, after the solve jobs: hands the groups recorded by this solver to the world.
    void takeCallbackGroups();

private:
    bool fill(QePhysicsRigidBody* root, bool jointsOnly);
    // Counts the island's bodies at rest and, with activity points and a one-body constraint,
    // those tested against the points and those far; applies forces and copies the masses.
    void prepareBodies(float dt, bool trimmedPath, int32_t* resting, int32_t* tested, int32_t* far, float* m0);
    bool solveVelocities(float dt, float m0, float invM0);
    bool layoutRows();
    QePhysicsSolverRow* appendRow(QePhysicsRowBuilder& b, int32_t region, int32_t indexA, int32_t indexB);
    void closeGroups(QePhysicsRowBuilder& b);
    void buildContactRows(QePhysicsContact* c, QePhysicsRowBuilder& b, bool twoBody);
    void countJointRows(QePhysicsConstraint* joint); // sets rows and firstPassRows
    void buildTwoBodyJointRows(QePhysicsConstraint* joint, QePhysicsRowBuilder& b);
    void buildOneBodyJointRows(QePhysicsConstraint* joint, QePhysicsRowBuilder& b);
    void readBackTwoBodyJoint(QePhysicsConstraint* joint, const QePhysicsSolverRow* first, float dt, float invM0);
    void readBackOneBodyJoint(QePhysicsConstraint* joint, const QePhysicsSolverRow* first, float dt, float invM0);
    void readBackJoint(QePhysicsConstraint* joint, const QePhysicsSolverRow* first, float dt, float invM0);
    void buildJointRows(QePhysicsConstraint* joint, QePhysicsRowBuilder& b);
    void buildDistanceRows(QePhysicsConstraint* joint, QePhysicsRowBuilder& b);
    void buildRigidityRows(QePhysicsConstraint* joint, QePhysicsRowBuilder& b, const QeMatrix4& frameA);
    QePhysicsSolverRow* appendJointRow(QePhysicsRowBuilder& b, QePhysicsConstraint* joint, const QeVector4& linear,
                                       const QeVector4& angularA, const QeVector4& angularB);
    void buildAxisRows(QePhysicsRowBuilder& b, QePhysicsConstraint* joint, const QePhysicsJointAxis& axis,
                       const QeVector4& linear, const QeVector4& angularA, const QeVector4& angularB, float limit);
    // Position rows of a joint; true when it kept an error to correct.
    bool buildJointPositionRows(QePhysicsConstraint* joint, QePhysicsSolverRow* first, QePhysicsRowBuilder& b);
    void softBodyPrePass(float dt);
    void softBodyPostPass(float dt);
    void createSoftBodyJobs();
    void destroySoftBodyJobs();
    void computeRhs(float invDt);
    void prepareRows(float factor, bool rescale);
    // Sets each warm row's lambda and the accelerations it gives; false when no row is warm.
    bool warmStartRows();
    void readBackFriction(int32_t runStart, int32_t runEnd, float dt, float invM0);
    // Regions `first` up to `end`; `resume` keeps the accelerations and lambdas of the last run.
    void iterate(int32_t iterations, int32_t first, int32_t end, bool resume = false);
    void readBack(float dt, float invM0);
    void positionPass(bool geometryUpdate);
    void finishBodies(float dt, bool pendingDisplacement);

    QePhysicsDynamicsWorld* core;
    QeIAllocPool* allocator;
    QePhysicsSolverDesc desc;
    QeVector4 gravity;

    QeVector4* accelerations;    // two per body: linear, angular
    QeMatrix4* inverseInertia;   // scaled
    float* inverseMass;          // scaled
    QePhysicsSolverRow* rows;
    QePhysicsRigidBody** bodies;
    QePhysicsConstraint** constraints; // the four lists, one after the other
    int32_t listStart[QE_SOLVER_LISTS + 1];
    int32_t bodyCount;
    int32_t rowCount;
    int32_t regionStart[QE_SOLVER_REGIONS];
    int32_t regionEnd[QE_SOLVER_REGIONS];
    int32_t solving;
    QePhysicsMaterialPair pairCache;
    QePhysicsActivityPoints activity = {};
    QePhysicsSoftBodyJob* softBodyJobs = nullptr; // 32, with softBodyWorkerSet
    uint8_t reverseCallbackBodies = 0; // flipped per solver, so results never hang on thread timing
    int32_t pendingGroupCount = 0;
    QePhysicsCallbackGroup pendingGroups[QE_PHYSICS_CALLBACK_GROUPS];
};

} // namespace qevo
