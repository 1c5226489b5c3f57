// The karts' wheel floor rays cast ahead on the worker set.
#include "kart/physics/KartGroundRays.h"

#include "base/core/threads/QeThread.h"
#include "physics/world/ground/QeGroundRegistry.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "tasks/jobs/QeWorkerSet.h"

#include <cstring>
#include <thread>

namespace game {

using namespace qevo;

namespace {

// The comparison covers the whole of both vectors bit by bit, w included, so 0.0 and -0.0 count as
// different. A mismatch costs little: find returns null and the caller casts the ray itself.
bool samePoint(const QeVector4& a, const QeVector4& b)
{
    return std::memcmp(&a, &b, sizeof(QeVector4)) == 0;
}

uint8_t stateOf(const KartGroundRays::Ray& ray)
{
    return __atomic_load_n(&ray.state, __ATOMIC_ACQUIRE);
}

// A worker claiming a ray and the update thread taking it back both leave kPlanned through this
// exchange, so one of them wins and the other gets false.
bool moveState(KartGroundRays::Ray& ray, uint8_t from, uint8_t to)
{
    return __atomic_compare_exchange_n(&ray.state, &from, to, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

} // namespace

KartGroundRays::~KartGroundRays()
{
    finish(false);
}

void KartGroundRays::setWorkers(QeWorkerSet* set)
{
    // This has to come before the pointer changes, because finish withdraws the jobs from the set
    // they were submitted to.
    finish(false);
    workers = set != nullptr && qeGetUsableProcessorCount() > 1 ? set : nullptr;
}

void KartGroundRays::clear()
{
    finish(false);
    for (Ray& ray : rays)
        __atomic_store_n(&ray.state, kNone, __ATOMIC_RELAXED);
}

void KartGroundRays::plan(uint32_t kart, uint32_t wheel, const QeVector4& start, const QeVector4& end)
{
    // Planning is refused while shares are out, so a segment is not rewritten under a worker that
    // reads it.
    if (kart >= kKarts || wheel >= kWheels || running)
        return;
    Ray& ray = rays[kart * kWheels + wheel];
    ray.start = start;
    ray.end = end;
    ray.revision = QeGroundRegistry::instance().revision();
    __atomic_store_n(&ray.state, kPlanned, __ATOMIC_RELAXED);
    ++planCount;
}

void KartGroundRays::castShare(uint32_t share, uint32_t shares)
{
    // The stride keeps the shares disjoint without a lock: of 4 shares, share 1 takes records 1,
    // 5, 9 and so on up to 45.
    for (uint32_t i = share; i < kKarts * kWheels; i += shares) {
        Ray& ray = rays[i];
        if (!moveState(ray, kPlanned, kClaimed))
            continue;
        ray.hit = QePhysicsRayHit();
        ray.hasHit = QePhysicsWorld::rayCastStatic(ray.start, ray.end, &ray.hit) ? 1 : 0;
        // The release store follows the writes of hit and hasHit, so a thread that reads kCast
        // with acquire sees both complete.
        __atomic_store_n(&ray.state, kCast, __ATOMIC_RELEASE);
    }
}

void KartGroundRays::cast()
{
    if (workers == nullptr || running)
        return;
    uint32_t shares = workers->workerCount();
    shares = shares < kMostJobs ? shares : kMostJobs;
    if (shares == 0)
        return;
    // Both are set before the first submit, since finish and isOwnJob go by them to find the jobs
    // that are out.
    jobCount = shares;
    running = true;
    for (uint32_t i = 0; i < shares; ++i) {
        CastJob& job = jobs[i];
        job.owner = this;
        job.share = i;
        job.shares = shares;
        if (workers->submit(&job) != QE_OK) {
            // Not queued (the set's job memory is full): its share runs here.
            job.execute();
            job.setState(0);
        }
    }
}

bool KartGroundRays::isOwnJob(const QeWorkerJob* job, void* context)
{
    const KartGroundRays* self = static_cast<const KartGroundRays*>(context);
    for (uint32_t i = 0; i < self->jobCount; ++i)
        if (job == &self->jobs[i])
            return true;
    return false;
}

void KartGroundRays::finish(bool castUntaken)
{
    if (!running)
        return;
    // Withdraws this object's queued jobs until none is left. A dropped job leaves its rays
    // planned, and find takes each of those back when it is asked for.
    while (QeWorkerJob* job = workers->takeJob(&KartGroundRays::isOwnJob, this)) {
        if (castUntaken)
            job->run(nullptr);
        job->setState(0);
    }
    // A share that has started cannot be withdrawn and still writes into rays, so the destructor
    // and clear must not go on before it is done.
    for (uint32_t i = 0; i < jobCount; ++i)
        while (!jobs[i].isDone())
            std::this_thread::yield();
    running = false;
}

const KartGroundRays::Ray* KartGroundRays::find(uint32_t kart, uint32_t wheel, const QeVector4& start,
                                                const QeVector4& end)
{
    if (kart >= kKarts || wheel >= kWheels)
        return nullptr;
    Ray& ray = rays[kart * kWheels + wheel];
    const uint8_t state = stateOf(ray);
    // A worker may claim the ray between the load and the exchange. The answer is null in either
    // case, so the caller casts and does not wait.
    if (state == kPlanned) {
        // Cast here: no worker is to start it now.
        moveState(ray, kPlanned, kNone);
        return nullptr;
    }
    if (state != kCast || !samePoint(ray.start, start) || !samePoint(ray.end, end) ||
        ray.revision != QeGroundRegistry::instance().revision())
        return nullptr;
    ++findCount;
    return &ray;
}

} // namespace game
