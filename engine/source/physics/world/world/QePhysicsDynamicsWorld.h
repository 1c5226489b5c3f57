// The core world: the object lists, the collision world, the material table, the integrator and
// solve jobs, gravity and the step state. Owned by the public world and built from its
// description; every table inside comes from the world's array allocator and is sized once.
// The step's phases run on the update thread; jobs run on the "physics" worker set and touch
// only their own share.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"
#include "physics/world/solver/QePhysicsIsland.h"
#include "physics/world/solver/QePhysicsSoftBody.h"
#include "physics/world/world/QePhysicsObject.h"
#include "physics/world/world/QePhysicsWorldDesc.h"

namespace qevo {

class QeIAllocPool;
class QePhysicsCollisionWorld;
class QePhysicsDebugBatch;
class QePhysicsIslandSolver;
class QePhysicsJobGroup;
class QePhysicsMaterialTable;
class QePhysicsWorld;
class QePhysicsGeomMesh;
struct QePhysicsHull;
struct QePhysicsRigidBody;

// Phases of a running sub-step; 0 is idle.
enum QePhysicsPhase : int32_t {
    QE_PHYSICS_IDLE = 0,
    QE_PHYSICS_FINISH_INTEGRATE = 1,
    QE_PHYSICS_SWEEP = 2,
    QE_PHYSICS_CONTACTS = 3,
    QE_PHYSICS_WAKE_TOUCHED = 4,
    QE_PHYSICS_SOLVE = 5,
    QE_PHYSICS_FINISH_SOLVE = 6,
};

// The size of the core world's wait lists.
static constexpr uint32_t QE_PHYSICS_MAX_WORLD_JOBS = 32;
// Solvers, solve jobs and integrator jobs a core world makes, whatever the worker count.
static constexpr uint32_t QE_PHYSICS_MOST_WORLD_JOBS = 31;

class alignas(16) QePhysicsDynamicsWorld {
public:
    QePhysicsDynamicsWorld(const QePhysicsWorldDesc& desc, QeIAllocPool* allocator, QePhysicsWorld* world);
    ~QePhysicsDynamicsWorld();
    QePhysicsDynamicsWorld(const QePhysicsDynamicsWorld&) = delete;
    QePhysicsDynamicsWorld& operator=(const QePhysicsDynamicsWorld&) = delete;

    // False when a table, the collision world, the material table or a job group could not be had.
    bool isValid() const { return valid; }
    void reset();

    // One whole sub-step of h seconds; nothing unless idle.
    void stepAll(float h);
    // Starts a sub-step of h seconds: counters, jobs, waking, integration; the phase becomes 1.
    void beginSubStep(float h);
    // Runs the current phase and moves to the next (6 back to 0); nothing when idle.
    void advancePhase();

    // Phase work.
    void rebuildJobs();
    // One solver per solve job; 12 without memory (then no solver, and islands stay unsolved).
    QEerrno rebuildSolvers();
    void destroySolvers();
    // Frozen bodies near an activity point wake their islands. Start of every sub-step.
    void activityWake();
    // Copies up to 32 points (positions with weights) and hands them to every solver; count 0
    // empties the list. 12 when the trimming scratch cannot be had (the list is left as it was).
    // Update thread, between steps.
    QEerrno setActivityPoints(int32_t count, const float* weights, const QeVector4* positions);
    const QePhysicsActivityPoints& getActivityPoints() const { return activity; }
    // An island past the solver limits sheds its farthest free bodies, and the constraints that
    // touch them, until it fits; only with activity points. Update thread, in distribution.
    void trimIsland(QePhysicsRigidBody* root);
    void integratePhase(float h);
    void finishIntegratePhase();
    void solvePhase();
    void finishSolvePhase();
    // Groups the active bodies and their constraints into this step's islands and deals them
    // to the solvers. Update thread.
    void buildIslands();
    // Empties the touched list and the bodies' marks of it.
    void clearTouchedBodies();
    // Deals this step's islands to the solvers: largest first onto the least loaded with jobs,
    // all to the first solver without.
    void dealIslands();
    // Waits for every job of a phase still running, so objects can go.
    void waitForJobs();
    // Opens or closes the step's burst on each worker set the step uses (see
    // QeWorkerSet::beginBurst): open from a sub-step's start to its end.
    void markBurst(bool open);
    // Game code writes bodies and geometries between the update stages, while a phase's jobs may
    // still read and write the same records: a write waits for them first. Between steps (idle)
    // no job runs.
    void waitForRunningPhase()
    {
        if (phase != QE_PHYSICS_IDLE)
            waitForJobs();
    }
    // Job shares: one integrator list, one solver's islands.
    void integrateList(uint32_t index);
    // Integrates one list by h and stores the swept bounds of its bodies' geometries.
    void integrateBodies(QePhysicsRigidBody* list, float h);
    void solveList(uint32_t index);

    int32_t getPhase() const { return phase; }
    float getSubStepLength() const { return subStepLength; }
    QePhysicsObjectList& currentActiveBodies() { return activeBodies[activeIndex & 1]; }

    QePhysicsObjectList joints;      // every joint
    QePhysicsObjectList stepJoints;  // joints collected for this step's islands
    QePhysicsObjectList bodies;      // every rigid body
    QePhysicsObjectList fixedObjects;
    QePhysicsObjectList touchedBodies;
    QePhysicsObjectList activeBodies[2];
    uint32_t activeIndex; // 0 or 1: the current active list
    QePhysicsObjectList frozenBodies;
    QePhysicsRigidBody* islandHead;  // this step's islands, through island.nextIsland
    uint32_t islandCount;
    QePhysicsObjectList wakeIslands; // handed from the wake-touched phase to the solve phase
    QePhysicsRigidBody** islandTable; // maxIslands entries: islands sorted by cost
    int32_t maxIslands;
    QePhysicsIslandSolver** solvers; // one per solve job
    uint32_t solverCount;
    // Callback bodies that met in one island; the solvers' groups are taken in after the solve.
    QePhysicsCallbackGroup callbackGroups[QE_PHYSICS_CALLBACK_GROUPS] = {};
    bool recordCallbackGroup(int32_t count, QePhysicsRigidBody* const* bodies);
    void ageCallbackGroups(); // solve phase: lifetimes run down, spent records are freed

    QePhysicsActivityPoints activity = {};
    // Trimming's sort, QE_PHYSICS_MOST_TRIMMED_BODIES entries, made with the first points.
    struct TrimEntry {
        float key; // 0 for a body with joints, else its nearest squared distance to a point
        QePhysicsRigidBody* body;
    };
    TrimEntry* trimScratch = nullptr;

    QePhysicsCollisionWorld* collision;
    QePhysicsMaterialTable* materials;
    QePhysicsJobGroup* integratorJobs;
    QePhysicsJobGroup* solveJobs;

    QeVector4 gravity;
    uint8_t constructed;
    QePhysicsSolverDesc solverDesc;

    int32_t phase;
    float subStepLength; // s
    uint32_t stepCounters[3]; // bodies seen by island building, pair contacts seen, largest island
    QePhysicsRigidBody* renormCursor; // the body whose frame is re-orthonormalised this step
    QePhysicsRigidBody* integratorLists[QE_PHYSICS_MAX_WORLD_JOBS]; // through nextInIntegratorList
    uint32_t subStepCount;         // sub-steps begun since construction, for statistics
    uint32_t geometryCounter;      // serial number of the next geometry
    QePhysicsHull* ownedHulls;     // hulls converted for convex geometries, freed with them
    QePhysicsGeomMesh* meshes;     // live triangle meshes; data left by free ones is freed with the world
    QePhysicsDebugBatch* debugBatch; // the debug drawing's record buffers

    QeIAllocPool* allocator;
    QePhysicsWorld* world;

private:
    bool valid;
    bool burstOpen = false;
};

} // namespace qevo
