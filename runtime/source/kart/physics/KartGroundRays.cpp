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

bool samePoint(const QeVector4& a, const QeVector4& b)
{
    return std::memcmp(&a, &b, sizeof(QeVector4)) == 0;
}

} // namespace

KartGroundRays::~KartGroundRays()
{
    wait();
}

void KartGroundRays::setWorkers(QeWorkerSet* set)
{
    wait();
    workers = set != nullptr && qeGetUsableProcessorCount() > 1 ? set : nullptr;
}

void KartGroundRays::clear()
{
    wait();
    for (Ray& ray : rays)
        ray.state = kNone;
}

void KartGroundRays::plan(uint32_t kart, uint32_t wheel, const QeVector4& start, const QeVector4& end)
{
    if (kart >= kKarts || wheel >= kWheels || running)
        return;
    Ray& ray = rays[kart * kWheels + wheel];
    ray.start = start;
    ray.end = end;
    ray.revision = QeGroundRegistry::instance().revision();
    ray.state = kPlanned;
    ++planCount;
}

void KartGroundRays::castShare(uint32_t share, uint32_t shares)
{
    for (uint32_t i = share; i < kKarts * kWheels; i += shares) {
        Ray& ray = rays[i];
        if (ray.state != kPlanned)
            continue;
        ray.hit = QePhysicsRayHit();
        ray.hasHit = QePhysicsWorld::rayCastStatic(ray.start, ray.end, &ray.hit) ? 1 : 0;
        ray.state = kCast;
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

void KartGroundRays::wait()
{
    if (!running)
        return;
    while (QeWorkerJob* job = workers->takeJob(&KartGroundRays::isOwnJob, this)) {
        job->run(nullptr);
        job->setState(0);
    }
    for (uint32_t i = 0; i < jobCount; ++i)
        while (!jobs[i].isDone())
            std::this_thread::yield();
    running = false;
}

const KartGroundRays::Ray* KartGroundRays::find(uint32_t kart, uint32_t wheel, const QeVector4& start,
                                                const QeVector4& end) const
{
    if (kart >= kKarts || wheel >= kWheels || running)
        return nullptr;
    const Ray& ray = rays[kart * kWheels + wheel];
    if (ray.state != kCast || !samePoint(ray.start, start) || !samePoint(ray.end, end) ||
        ray.revision != QeGroundRegistry::instance().revision())
        return nullptr;
    ++findCount;
    return &ray;
}

} // namespace game
