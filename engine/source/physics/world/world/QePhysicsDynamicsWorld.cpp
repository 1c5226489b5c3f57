// Core world: construction, tear-down and the phase machine of a sub-step.
#include "physics/world/world/QePhysicsDynamicsWorld.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/debug/QePhysicsDebugBatch.h"
#include "physics/world/shapes/QePhysicsConvexHull.h"
#include "physics/world/shapes/QePhysicsGeomMesh.h"
#include "physics/world/solver/QePhysicsIslandSolver.h"
#include "physics/world/world/QePhysicsJob.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "physics/world/world/QePhysicsPool.h"
#include "physics/world/world/QePhysicsRigidBody.h"
#include "tasks/jobs/QeWorkerSet.h"

#include <cstring>

namespace qevo {

// Builds and tears down the core world and drives a sub-step as a chain of phases. beginSubStep
// prepares the jobs and starts the integration; each advancePhase call then does one phase's work
// and names the next, until the phase is idle again, and stepAll simply loops over that. Solvers
// are made to match the solve jobs in number, so the job groups are always rebuilt before the
// solvers. The burst mark on the worker sets opens with the sub-step and closes after its last
// phase.
static QePhysicsJob* makeIntegratorJob(QeIAllocPool* allocator, void* core, uint32_t index)
{
    return qeNewFromPool<QePhysicsCoreJob>(allocator, static_cast<QePhysicsDynamicsWorld*>(core), index,
                                           "PhysicsIntegratorJob", &QePhysicsDynamicsWorld::integrateList);
}

static QePhysicsJob* makeSolveJob(QeIAllocPool* allocator, void* core, uint32_t index)
{
    return qeNewFromPool<QePhysicsCoreJob>(allocator, static_cast<QePhysicsDynamicsWorld*>(core), index,
                                           "PhysicsSolveJob", &QePhysicsDynamicsWorld::solveList);
}

// Each early return leaves valid false and the members not yet built null from the initialiser
// list, which is what waitForJobs and markBurst test for. The solve jobs must be rebuilt before
// rebuildSolvers, which reads their count.
QePhysicsDynamicsWorld::QePhysicsDynamicsWorld(const QePhysicsWorldDesc& desc, QeIAllocPool* allocator,
                                               QePhysicsWorld* world)
    : activeIndex(0), islandHead(nullptr), islandCount(0), islandTable(nullptr),
      maxIslands(desc.maxIslands < 0 ? 0 : desc.maxIslands), solvers(nullptr), solverCount(0),
      collision(nullptr), materials(nullptr), integratorJobs(nullptr), solveJobs(nullptr), gravity(desc.gravity),
      constructed(1), solverDesc(desc.solver), phase(QE_PHYSICS_IDLE), subStepLength(0.0f), stepCounters(),
      renormCursor(nullptr), integratorLists(), subStepCount(0), geometryCounter(0), ownedHulls(nullptr), meshes(nullptr),
      debugBatch(nullptr), allocator(allocator), world(world), valid(false)
{
    // One job per worker, one run inline without workers.
    integratorJobs = qeNewFromPool<QePhysicsJobGroup>(allocator, desc.integratorWorkerSet, QE_PHYSICS_MOST_WORLD_JOBS,
                                                      allocator, makeIntegratorJob, this, 0u);
    solveJobs = qeNewFromPool<QePhysicsJobGroup>(allocator, desc.solverWorkerSet, QE_PHYSICS_MOST_WORLD_JOBS, allocator,
                                                 makeSolveJob, this, 0u);
    if (integratorJobs == nullptr || solveJobs == nullptr)
        return;
    if (integratorJobs->rebuild() != QE_OK || solveJobs->rebuild() != QE_OK || rebuildSolvers() != QE_OK)
        return;
    if (maxIslands > 0) {
        // The allocator is given a 32-bit size, so larger tables are refused before the cast. With
        // 8-byte pointers 268435455 islands pass (2147483640 bytes), and one more gives
        // 2147483648, just past the limit.
        if (uint64_t(maxIslands) * sizeof(void*) > 0x7FFFFFFFu)
            return;
        islandTable = static_cast<QePhysicsRigidBody**>(allocator->allocate(uint32_t(maxIslands * sizeof(void*)), 16));
        if (islandTable == nullptr)
            return;
    }
    materials = qeNewFromPool<QePhysicsMaterialTable>(allocator, this, allocator);
    collision = qeNewFromPool<QePhysicsCollisionWorld>(allocator, desc.collision, this, allocator);
    if (materials == nullptr || collision == nullptr || !collision->isValid())
        return;
    debugBatch = qeNewFromPool<QePhysicsDebugBatch>(allocator, allocator, desc.debugDraw);
    if (debugBatch == nullptr || !debugBatch->isValid())
        return;
    reset();
    valid = true;
}

QePhysicsDynamicsWorld::~QePhysicsDynamicsWorld()
{
    // Closed first, because markBurst reads the worker sets through the job groups and the
    // collision world, which are deleted below.
    markBurst(false);
    qePhysicsHullReleaseAll(*allocator, &ownedHulls);
    qePhysicsMeshReleaseAll(&meshes);
    if (islandTable != nullptr)
        allocator->deallocate(islandTable);
    if (trimScratch != nullptr)
        allocator->deallocate(trimScratch);
    qeDeleteFromPool(allocator, solveJobs);
    qeDeleteFromPool(allocator, integratorJobs);
    destroySolvers();
    qeDeleteFromPool(allocator, collision);
    qeDeleteFromPool(allocator, materials);
    qeDeleteFromPool(allocator, debugBatch);
}

// Returns the core to its empty idle state but keeps the jobs, solvers and tables. It waits for no
// job, so a running phase must have been waited for first. The constructor ends with it too, which
// gives the newly allocated island table its first contents.
void QePhysicsDynamicsWorld::reset()
{
    joints.clear();
    stepJoints.clear();
    bodies.clear();
    fixedObjects.clear();
    touchedBodies.clear();
    activeBodies[0].clear();
    activeBodies[1].clear();
    frozenBodies.clear();
    islandHead = nullptr;
    islandCount = 0;
    wakeIslands.clear();
    activeIndex = 0;
    renormCursor = nullptr;
    for (QePhysicsRigidBody*& list : integratorLists)
        list = nullptr;
    if (islandTable != nullptr)
        std::memset(islandTable, 0, size_t(maxIslands) * sizeof(void*));
    if (collision != nullptr)
        collision->reset();
    markBurst(false);
    phase = QE_PHYSICS_IDLE;
    subStepLength = 0.0f;
}

void QePhysicsDynamicsWorld::waitForJobs()
{
    // A core that could not be built whole may lack any of them.
    if (integratorJobs != nullptr)
        integratorJobs->wait();
    if (collision != nullptr)
        collision->waitPass();
    if (solveJobs != nullptr)
        solveJobs->wait();
}

void QePhysicsDynamicsWorld::markBurst(bool open)
{
    // A call that asks for the present state does nothing, so begin and end marks stay paired and
    // reset or the destructor can ask for a close at any time.
    if (burstOpen == open || integratorJobs == nullptr || solveJobs == nullptr || collision == nullptr)
        return;
    burstOpen = open;
    // A set shared by several groups gets one mark.
    QeWorkerSet* sets[3] = {integratorJobs->getSet(), solveJobs->getSet(), collision->getWorkerSet()};
    for (uint32_t i = 0; i < 3; ++i) {
        // A null set counts as already seen and is skipped. For sets A, A, B the second A matches
        // entry 0, so A and B get one mark each.
        bool seen = sets[i] == nullptr;
        for (uint32_t j = 0; j < i && !seen; ++j)
            seen = sets[j] == sets[i];
        if (seen)
            continue;
        if (open)
            sets[i]->beginBurst();
        else
            sets[i]->endBurst();
    }
}

void QePhysicsDynamicsWorld::rebuildJobs()
{
    integratorJobs->rebuild();
    solveJobs->rebuild();
    rebuildSolvers();
}

void QePhysicsDynamicsWorld::destroySolvers()
{
    qePhysicsDeleteArray(allocator, solvers, solverCount);
}

QEerrno QePhysicsDynamicsWorld::rebuildSolvers()
{
    // Solvers follow the solve jobs one to one; a step allocates only when the count changed.
    uint32_t wanted = solveJobs->getJobCount();
    // The count alone decides: as long as it matches, the same solver objects serve step after
    // step.
    if (wanted == solverCount && solvers != nullptr)
        return QE_OK;
    destroySolvers();
    if (wanted == 0)
        return QE_OK;
    // The loop below appends at solverCount, so it relies on destroySolvers having brought the
    // count back to 0.
    solvers = static_cast<QePhysicsIslandSolver**>(allocator->allocate(wanted * uint32_t(sizeof(void*)), 16));
    if (solvers == nullptr)
        return qeSetErrno(QE_ENOMEM);
    for (uint32_t i = 0; i < wanted; ++i) {
        QePhysicsIslandSolver* solver = qeNewFromPool<QePhysicsIslandSolver>(allocator, solverDesc, this, allocator);
        if (solver != nullptr && !solver->isValid()) {
            qeDeleteFromPool(allocator, solver);
            solver = nullptr;
        }
        if (solver == nullptr) {
            destroySolvers();
            return qeSetErrno(QE_ENOMEM);
        }
        // A new solver has not been given the activity points yet; without this a changed job
        // count would lose what setActivityPoints handed to the old solvers.
        solver->setActivityPoints(activity);
        // The count grows only once a solver is complete, so it covers just the filled slots: if
        // the third solver fails, destroySolvers finds a count of 2.
        solvers[solverCount++] = solver;
    }
    return QE_OK;
}

// Call it only when idle, since unlike stepAll it does not test the phase. Afterwards the sub-step
// is merely started, and advancePhase has to be called until the phase is 0. The jobs are rebuilt
// before the integration because they must not be replaced while they run.
void QePhysicsDynamicsWorld::beginSubStep(float h)
{
    subStepLength = h;
    ++subStepCount;
    stepCounters[0] = stepCounters[1] = stepCounters[2] = 0;
    collision->zeroStepCounters();
    rebuildJobs();
    markBurst(true);
    activityWake();
    integratePhase(h);
    phase = QE_PHYSICS_FINISH_INTEGRATE;
}

void QePhysicsDynamicsWorld::stepAll(float h)
{
    // Beginning again in the middle of a sub-step would rebuild jobs that may still be running.
    if (phase != QE_PHYSICS_IDLE)
        return;
    beginSubStep(h);
    while (phase != QE_PHYSICS_IDLE)
        advancePhase();
}

// After beginSubStep six calls take the phase through 2, 3, 4, 5, 6 and back to 0. The phase is
// written after the work, so code called from a case still sees the phase it belongs to.
void QePhysicsDynamicsWorld::advancePhase()
{
    switch (phase) {
    case QE_PHYSICS_FINISH_INTEGRATE:
        finishIntegratePhase();
        phase = QE_PHYSICS_SWEEP;
        break;
    case QE_PHYSICS_SWEEP:
        // The list is looked up again in each phase rather than kept, because activeIndex chooses
        // between two lists.
        collision->beginSweepPhase(currentActiveBodies());
        phase = QE_PHYSICS_CONTACTS;
        break;
    case QE_PHYSICS_CONTACTS:
        collision->beginContactPhase(currentActiveBodies());
        phase = QE_PHYSICS_WAKE_TOUCHED;
        break;
    case QE_PHYSICS_WAKE_TOUCHED:
        collision->wakeTouchedIslands(wakeIslands);
        phase = QE_PHYSICS_SOLVE;
        break;
    case QE_PHYSICS_SOLVE:
        solvePhase();
        phase = QE_PHYSICS_FINISH_SOLVE;
        break;
    case QE_PHYSICS_FINISH_SOLVE:
        finishSolvePhase();
        markBurst(false);
        phase = QE_PHYSICS_IDLE;
        break;
    default:
        break;
    }
}

// The order matters: the wake run must be finished before its list is read, and the woken islands
// must be active before buildIslands groups the active bodies, or they would miss this step. The
// jobs start last, once the islands are dealt.
void QePhysicsDynamicsWorld::solvePhase()
{
    collision->finishWakeRun();
    // Sleeping islands the collision phase found touched by active bodies join this step.
    while (wakeIslands.head != nullptr) {
        // The cast is unchecked, so only rigid bodies may be put in this list.
        QePhysicsRigidBody* root = static_cast<QePhysicsBody*>(wakeIslands.head->handle)->record();
        // Unlinking the head shortens the list on each pass and so ends the loop. The flag is
        // cleared with it, to keep the mark in agreement with the list.
        wakeIslands.remove(wakeIslands.head);
        root->stateFlags &= uint8_t(~QE_BODY_IN_WAKE_LIST);
        QePhysicsIsland::wake(root, int32_t(activeIndex));
    }
    ageCallbackGroups();
    buildIslands();
    if (solverCount != 0)
        solveJobs->start();
}

} // namespace qevo
