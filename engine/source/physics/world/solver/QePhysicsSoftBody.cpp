// Soft-body contact callbacks around an island's velocity solve, their jobs, and the recent
// callback groups. Jobs of one pass each serve one body; a two-body contact between two callback
// bodies is capped by both jobs, so its cap is lowered with an atomic minimum. Depth deltas are
// applied on the solve's thread after every job of a batch has finished.
#include "physics/world/solver/QePhysicsSoftBody.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/solver/QePhysicsIslandSolver.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsJob.h"
#include "physics/world/world/QePhysicsRigidBody.h"
#include "tasks/jobs/QeWorkerSet.h"

#include <atomic>
#include <cfloat>
#include <cstring>
#include <new>
#include <thread>

namespace qevo {

// Counts cap callback calls for one body in one pre-pass, over both contact lists together. The
// larger budget applies when the passes run inline, the smaller one when each body has its own
// job.
static constexpr int32_t INLINE_CAP_BUDGET = 10000;
static constexpr int32_t JOB_CAP_BUDGET = 1000;

// Pre-pass job, made on the solver's stack for one body.
class QePhysicsSoftBodyInitJob : public QePhysicsJob {
public:
    QePhysicsSoftBodyInitJob() : QePhysicsJob(0) {}
    void work() override { finished = solver->capContacts(body, dt, budget, skip, &oneBodyCursor, &twoBodyCursor); }
    const char* getName() const override { return "PhysicsSoftBodyInitilaise"; }
    uint32_t getSize() const override { return sizeof(*this); }

    QePhysicsIslandSolver* solver = nullptr;
    QePhysicsRigidBody* body = nullptr;
    float dt = 0.0f;
    int32_t budget = 0;
    // Contacts of the body to pass over before the first callback call; they use none of the
    // budget.
    int32_t skip = 0;
    // Both cursors count from the start of their own list, not from the start of the constraint
    // array.
    int32_t oneBodyCursor = 0;
    int32_t twoBodyCursor = 0;
    bool finished = false;
};

// Post-pass job: runs one body's depth callback over the contacts it was given.
class QePhysicsSoftBodyJob : public QePhysicsJob {
public:
    QePhysicsSoftBodyJob() : QePhysicsJob(0) {}
    void work() override
    {
        // Zeroed first, so a contact the callback leaves alone contributes no depth change. The
        // job writes only its own deltas and result; the contacts are changed later by
        // applyDepthDeltas on the solve's thread.
        std::memset(deltas, 0, sizeof(float) * size_t(count));
        result = body->contactDepthCallback(body->bodyHandle(), contacts, uint32_t(count), dt, 0, deltas,
                                            body->contactCallbackWord);
    }
    const char* getName() const override { return "PhysicsSoftBodyJob"; }
    uint32_t getSize() const override { return sizeof(*this); }

    QePhysicsRigidBody* body = nullptr;
    float dt = 0.0f;
    int32_t count = 0;
    QePhysicsContact* contacts[QE_PHYSICS_MAX_DEPTH_CONTACTS];
    float deltas[QE_PHYSICS_MAX_DEPTH_CONTACTS];
    bool result = false;
};

bool qePhysicsRecordCallbackGroup(QePhysicsCallbackGroup* groups, int32_t count, QePhysicsRigidBody* const* bodies)
{
    // A single callback body has met no other, so there is no group to keep.
    if (count <= 1)
        return false;
    int32_t n = count < QE_PHYSICS_MAX_CALLBACK_BODIES ? count : QE_PHYSICS_MAX_CALLBACK_BODIES;
    QePhysicsCallbackGroup* slot = nullptr;
    for (int32_t i = 0; i < QE_PHYSICS_CALLBACK_GROUPS && slot == nullptr; ++i)
        if (groups[i].bodyCount == 0)
            slot = &groups[i];
    // With no free record, an old or small group gives way. For n = 2 the limit is 12: a group of
    // 4 bodies with 3 steps left scores 7 and is replaced. A group just recorded scores 10 plus
    // its own count, so only a larger group can replace it before it ages.
    for (int32_t i = 0; i < QE_PHYSICS_CALLBACK_GROUPS && slot == nullptr; ++i)
        if (groups[i].lifetime + groups[i].bodyCount < n + 10)
            slot = &groups[i];
    if (slot == nullptr)
        return false;
    slot->bodyCount = n;
    slot->lifetime = 10;
    for (int32_t i = 0; i < n; ++i)
        slot->bodies[i] = bodies[i];
    return true;
}

bool QePhysicsDynamicsWorld::recordCallbackGroup(int32_t count, QePhysicsRigidBody* const* bodies)
{
    return qePhysicsRecordCallbackGroup(callbackGroups, count, bodies);
}

void QePhysicsDynamicsWorld::ageCallbackGroups()
{
    // A record starts at 10, so the tenth call after it was written brings it to 0 and frees it.
    // Clearing bodyCount is what frees it; the body pointers stay behind and must not be read
    // while the count is 0.
    for (QePhysicsCallbackGroup& group : callbackGroups) {
        if (group.lifetime > 0)
            --group.lifetime;
        if (group.lifetime == 0)
            group.bodyCount = 0;
    }
}

void QePhysicsIslandSolver::takeCallbackGroups()
{
    // The groups were parked by softBodyPrePass while solvers may run side by side. This writes
    // the world's shared table, so it must run when no other thread is using that table. The
    // lifetime starts here, as recording sets it.
    for (int32_t i = 0; i < pendingGroupCount; ++i)
        core->recordCallbackGroup(pendingGroups[i].bodyCount, pendingGroups[i].bodies);
    pendingGroupCount = 0;
}

void QePhysicsIslandSolver::createSoftBodyJobs()
{
    // A null softBodyJobs is the switch both passes test to run inline, so having no worker set
    // and failing to allocate end the same way.
    if (desc.softBodyWorkerSet == nullptr)
        return;
    void* block = allocator->allocate(uint32_t(sizeof(QePhysicsSoftBodyJob) * QE_PHYSICS_MAX_CALLBACK_BODIES), 16);
    if (block == nullptr)
        return; // the passes then run inline
    softBodyJobs = static_cast<QePhysicsSoftBodyJob*>(block);
    // The allocator hands out raw memory, so each job is constructed in place, and
    // destroySoftBodyJobs must run each destructor by hand before giving the block back.
    for (int32_t i = 0; i < QE_PHYSICS_MAX_CALLBACK_BODIES; ++i)
        new (&softBodyJobs[i]) QePhysicsSoftBodyJob();
}

void QePhysicsIslandSolver::destroySoftBodyJobs()
{
    if (softBodyJobs == nullptr)
        return;
    for (int32_t i = 0; i < QE_PHYSICS_MAX_CALLBACK_BODIES; ++i)
        softBodyJobs[i].~QePhysicsSoftBodyJob();
    allocator->deallocate(softBodyJobs);
    // Cleared so that a second call does nothing and a later pass runs inline.
    softBodyJobs = nullptr;
}

// Submits the jobs and waits until every one has run and its worker has let go of it.
static void runJobs(QeWorkerSet* set, QePhysicsJob* const* jobs, int32_t count)
{
    QeSyncObjectList waitList;
    for (int32_t i = 0; i < count; ++i) {
        // The post-pass jobs are used again in every pass. A completion still signalled from the
        // last run would let the wait below return before the new work is done.
        jobs[i]->completion.reset();
        waitList.add(&jobs[i]->completion);
        if (set->submit(jobs[i]) != QE_OK)
            jobs[i]->execute(); // not queued: run it here, which also signals it
    }
    waitList.waitAll(QE_WAIT_INFINITE);
    // The signal can arrive while the worker is still finishing with the job object. The pre-pass
    // jobs live on the caller's stack, so returning before isDone would leave the worker with a
    // dead frame.
    for (int32_t i = 0; i < count; ++i)
        while (!jobs[i]->isDone())
            std::this_thread::yield();
}

static bool hasCapCallback(const QePhysicsRigidBody* body)
{
    return body != nullptr && body->contactCapCallback != nullptr;
}

static void addOnce(QePhysicsRigidBody* body, QePhysicsRigidBody** out, int32_t* count)
{
    if (!hasCapCallback(body) || *count >= QE_PHYSICS_MAX_CALLBACK_BODIES)
        return;
    // A body usually shows up in several contacts; listing it twice would give it two jobs and two
    // sets of deltas.
    for (int32_t i = 0; i < *count; ++i)
        if (out[i] == body)
            return;
    out[(*count)++] = body;
}

static QePhysicsRigidBody* secondBody(const QePhysicsContact* c)
{
    // A contact marked fixed counts as having no second body, whatever bodyB holds.
    return c->otherIsFixed != 0 ? nullptr : c->bodyB;
}

// A contact of the body: its body A, or in the two-body list its body B.
static bool touches(const QePhysicsContact* c, const QePhysicsRigidBody* body, bool twoBodyList)
{
    return c->bodyA == body || (twoBodyList && secondBody(c) == body);
}

int32_t QePhysicsIslandSolver::collectCallbackBodies(QePhysicsRigidBody** out)
{
    // Bodies are listed in the order they are first met, those with one-body contacts first, so
    // that order decides which 32 are kept when an island has more. Each list ends where the next
    // one starts.
    int32_t count = 0;
    for (int32_t k = listStart[QE_SOLVER_ONE_BODY_CONTACTS]; k < listStart[QE_SOLVER_ONE_BODY_CONTACTS + 1]; ++k)
        addOnce(constraints[k]->bodyA, out, &count);
    for (int32_t k = listStart[QE_SOLVER_TWO_BODY_CONTACTS]; k < listStart[QE_SOLVER_TWO_BODY_CONTACTS + 1]; ++k) {
        const QePhysicsContact* c = static_cast<const QePhysicsContact*>(constraints[k]);
        addOnce(c->bodyA, out, &count);
        addOnce(secondBody(c), out, &count);
    }
    return count;
}

// Two jobs may lower one shared cap at once; the smaller value must win.
static void lowerCap(float* cap, float value)
{
    std::atomic_ref<float> shared(*cap);
    // Relaxed order is enough: the jobs share nothing but this one float here, and the solve goes
    // on only after runJobs has waited for them.
    float seen = shared.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, and the test is made again. With a cap of 5 and jobs
    // bringing 3 and 2, if 2 lands first, the job with 3 fails its exchange, sees 2 and stops, so
    // 2 stays.
    while (value < seen && !shared.compare_exchange_weak(seen, value, std::memory_order_relaxed))
        ;
}

bool QePhysicsIslandSolver::capContacts(QePhysicsRigidBody* body, float dt, int32_t budget, int32_t skip,
                                        int32_t* oneBodyCursor, int32_t* twoBodyCursor)
{
    const int32_t lists[2] = {QE_SOLVER_ONE_BODY_CONTACTS, QE_SOLVER_TWO_BODY_CONTACTS};
    int32_t* cursors[2] = {oneBodyCursor, twoBodyCursor};
    // One-body contacts are served first, and both lists draw on the same budget.
    for (int32_t l = 0; l < 2; ++l) {
        int32_t first = listStart[lists[l]], end = listStart[lists[l] + 1];
        int32_t& cursor = *cursors[l];
        for (; first + cursor < end; ++cursor) {
            QePhysicsContact* c = static_cast<QePhysicsContact*>(constraints[first + cursor]);
            if (!touches(c, body, l == 1))
                continue;
            if (skip > 0) {
                --skip;
                continue;
            }
            // Tested only once another contact of the body is found, so using up the budget
            // exactly on the last one still returns true. On false the cursor stays on the contact
            // that was not served.
            if (budget <= 0)
                return false;
            float v = body->contactCapCallback(body->bodyHandle(), c, dt, body->contactCallbackWord);
            // FLT_MAX is the callback's answer for no cap; it uses up budget like any other.
            // Before the solve, the impulse field carries the cap, which is why this pass must
            // come first.
            if (v != FLT_MAX)
                lowerCap(&c->impulse, v);
            --budget;
        }
    }
    return true;
}

static bool slopeLimited(const QePhysicsContact* c)
{
    // One flagged geometry on either side is enough. Such contacts are kept from the depth
    // callbacks only; capContacts still offers them for capping.
    return (c->geomA != nullptr && (c->geomA->flagsC & QE_GEOM_C_PROVIDES_SLOPE_LIMIT) != 0) ||
           (c->geomB != nullptr && (c->geomB->flagsC & QE_GEOM_C_PROVIDES_SLOPE_LIMIT) != 0);
}

void QePhysicsIslandSolver::collectBodyContacts(QePhysicsRigidBody* body, QePhysicsContact** out, int32_t* count)
{
    *count = 0;
    const int32_t lists[2] = {QE_SOLVER_ONE_BODY_CONTACTS, QE_SOLVER_TWO_BODY_CONTACTS};
    for (int32_t l = 0; l < 2; ++l)
        for (int32_t k = listStart[lists[l]]; k < listStart[lists[l] + 1]; ++k) {
            QePhysicsContact* c = static_cast<QePhysicsContact*>(constraints[k]);
            if (!touches(c, body, l == 1) || slopeLimited(c))
                continue;
            // One-body contacts are gathered first, so when a body has more than 80, it is the
            // later two-body ones that go without a depth change.
            if (*count >= QE_PHYSICS_MAX_DEPTH_CONTACTS)
                return;
            out[(*count)++] = c;
        }
}

void QePhysicsIslandSolver::applyDepthDeltas(QePhysicsRigidBody* body, QePhysicsContact* const* contacts,
                                             int32_t count, const float* deltas, QePhysicsDepthPair* pairs,
                                             int32_t* pairCount)
{
    for (int32_t i = 0; i < count; ++i) {
        QePhysicsContact* c = contacts[i];
        QePhysicsRigidBody* other = c->bodyA == body ? secondBody(c) : c->bodyA;
        // Nobody else will bring a delta for this contact, so it is applied at once.
        if (other == nullptr || other->contactDepthCallback == nullptr) {
            c->depth += deltas[i];
            continue;
        }
        // Between two depth-callback bodies the first delta is parked and the second one completes
        // it. The depth stays untouched until both callbacks have run, so inline the second body
        // sees the same depth as it would in a job.
        int32_t found = -1;
        for (int32_t p = 0; p < *pairCount && found < 0; ++p)
            if (pairs[p].contact == c)
                found = p;
        if (found >= 0) {
            // Both deltas are added in one step and clamped: a depth of 0.05 with deltas of -0.03
            // and -0.04 gives 0, not -0.02.
            c->depth = qeMaxFloat(0.0f, c->depth + deltas[i] + pairs[found].delta);
            // The last pair fills the gap, as the order of the pairs does not matter. When the
            // table is full, a delta that finds no partner is dropped.
            pairs[found] = pairs[--*pairCount];
        } else if (*pairCount < QE_PHYSICS_MAX_DEPTH_PAIRS) {
            pairs[(*pairCount)++] = QePhysicsDepthPair{c, deltas[i]};
        }
    }
}

void QePhysicsIslandSolver::softBodyPrePass(float dt)
{
    QePhysicsRigidBody* bodies[QE_PHYSICS_MAX_CALLBACK_BODIES];
    int32_t count = collectCallbackBodies(bodies);
    if (count == 0)
        return;
    // Kept here until the update thread takes it in: solvers run at once and the table is shared.
    if (count > 1 && pendingGroupCount < QE_PHYSICS_CALLBACK_GROUPS) {
        QePhysicsCallbackGroup& group = pendingGroups[pendingGroupCount++];
        group.bodyCount = count;
        // Only a placeholder; the lifetime is set when the world records the group.
        group.lifetime = 0;
        std::memcpy(group.bodies, bodies, sizeof(bodies[0]) * size_t(count));
    }
    if (softBodyJobs == nullptr) {
        for (int32_t i = 0; i < count; ++i) {
            int32_t oneBodyCursor = 0, twoBodyCursor = 0;
            capContacts(bodies[i], dt, INLINE_CAP_BUDGET, 0, &oneBodyCursor, &twoBodyCursor);
        }
        return;
    }
    // Built afresh in each pass, so the cursors and skip start at 0. They may live on the stack
    // only because runJobs waits for every worker.
    QePhysicsSoftBodyInitJob jobs[QE_PHYSICS_MAX_CALLBACK_BODIES];
    QePhysicsJob* started[QE_PHYSICS_MAX_CALLBACK_BODIES] = {};
    for (int32_t i = 0; i < count; ++i) {
        jobs[i].solver = this;
        jobs[i].body = bodies[i];
        jobs[i].dt = dt;
        jobs[i].budget = JOB_CAP_BUDGET;
        started[i] = &jobs[i];
    }
    runJobs(desc.softBodyWorkerSet, started, count);
}

void QePhysicsIslandSolver::softBodyPostPass(float dt)
{
    QePhysicsRigidBody* bodies[QE_PHYSICS_MAX_CALLBACK_BODIES];
    int32_t count = collectCallbackBodies(bodies);
    if (count == 0)
        return;
    if (count > 1) {
        // Every other pass with several bodies runs them backwards, A, B, C and then C, B, A, so
        // the same body does not go first each time. A pass with fewer than two leaves the toggle
        // as it is.
        if (reverseCallbackBodies != 0)
            for (int32_t i = 0, k = count - 1; i < k; ++i, --k) {
                QePhysicsRigidBody* swap = bodies[i];
                bodies[i] = bodies[k];
                bodies[k] = swap;
            }
        reverseCallbackBodies ^= 1;
    }
    QePhysicsDepthPair pairs[QE_PHYSICS_MAX_DEPTH_PAIRS];
    int32_t pairCount = 0;
    if (softBodyJobs == nullptr) {
        QePhysicsContact* contacts[QE_PHYSICS_MAX_DEPTH_CONTACTS];
        float deltas[QE_PHYSICS_MAX_DEPTH_CONTACTS];
        for (int32_t i = 0; i < count; ++i) {
            QePhysicsRigidBody* body = bodies[i];
            int32_t n = 0;
            collectBodyContacts(body, contacts, &n);
            if (n == 0)
                continue;
            std::memset(deltas, 0, sizeof(float) * size_t(n));
            if (body->contactDepthCallback(body->bodyHandle(), contacts, uint32_t(n), dt, 0, deltas,
                                           body->contactCallbackWord))
                applyDepthDeltas(body, contacts, n, deltas, pairs, &pairCount);
        }
        return;
    }
    QePhysicsJob* started[QE_PHYSICS_MAX_CALLBACK_BODIES] = {};
    int32_t batch = 0;
    for (int32_t i = 0; i < count; ++i) {
        // A slot is kept only if the body has contacts; otherwise the next body overwrites it. The
        // first batch slots are therefore exactly the jobs that run, and only their results are
        // read below.
        QePhysicsSoftBodyJob& job = softBodyJobs[batch];
        job.body = bodies[i];
        job.dt = dt;
        collectBodyContacts(bodies[i], job.contacts, &job.count);
        if (job.count > 0)
            started[batch++] = &job;
    }
    runJobs(desc.softBodyWorkerSet, started, batch);
    // Only accepted deltas count, as inline: results must not depend on where callbacks ran.
    for (int32_t i = 0; i < batch; ++i)
        if (softBodyJobs[i].result)
            applyDepthDeltas(softBodyJobs[i].body, softBodyJobs[i].contacts, softBodyJobs[i].count,
                             softBodyJobs[i].deltas, pairs, &pairCount);
}

} // namespace qevo
