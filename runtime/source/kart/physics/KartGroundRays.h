// The karts' wheel floor rays against the static ground, cast ahead of the kart pass on a worker
// set while the update thread runs the game systems before it. A wheel takes a ray only once
// a worker has cast it, and only when its segment is bit for bit the one planned and the ground
// registry has not changed since; a ray no worker has reached is cast by the wheel itself, so
// the pass never waits for a worker and gives the same result whether, where and when the rays
// ran. The records belong to the module, never to a kart.
#pragma once
#include "base/core/maths/QeVector.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "tasks/jobs/QeWorkerJob.h"

#include <cstdint>

namespace qevo {
class QeWorkerSet;
}

namespace game {

class KartGroundRays {
public:
    static constexpr uint32_t kKarts = 12;
    static constexpr uint32_t kWheels = 4;
    static constexpr uint32_t kMostJobs = 4;
    // A ray's states: a worker takes a planned one (kClaimed) and leaves it cast; the update
    // thread takes back one no worker took (kNone).
    static constexpr uint8_t kNone = 0;
    static constexpr uint8_t kPlanned = 1;
    static constexpr uint8_t kClaimed = 2;
    static constexpr uint8_t kCast = 3;

    struct Ray {
        qevo::QeVector4 start = {};
        qevo::QeVector4 end = {};
        qevo::QePhysicsRayHit hit; // what rayCastStatic wrote into a fresh record
        uint32_t revision = 0;     // the ground registry's when planned
        uint8_t state = 0;         // atomic: kNone, kPlanned, kClaimed or kCast
        uint8_t hasHit = 0;
    };

    KartGroundRays() = default;
    ~KartGroundRays();
    KartGroundRays(const KartGroundRays&) = delete;
    KartGroundRays& operator=(const KartGroundRays&) = delete;

    // The set the casts run on (not owned); null, or one usable processor, casts nothing ahead.
    void setWorkers(qevo::QeWorkerSet* set);
    bool isOn() const { return workers != nullptr; }

    // Update thread. Waits for the shares a worker took (drops those none took), then forgets
    // every plan.
    void clear();
    // A segment for kart slot `kart`'s wheel; nothing for a slot or wheel out of range.
    void plan(uint32_t kart, uint32_t wheel, const qevo::QeVector4& start, const qevo::QeVector4& end);
    // Hands the planned segments to the workers, split in up to four shares.
    void cast();
    // Until every share is cast; shares no worker took yet run here.
    void wait() { finish(true); }
    // The ray of this kart's wheel when a worker has cast it for exactly this segment against
    // the registry as it is now; null otherwise (the caller casts), and a planned ray no worker
    // has reached is taken back.
    const Ray* find(uint32_t kart, uint32_t wheel, const qevo::QeVector4& start, const qevo::QeVector4& end);

    // Rays planned, and found for the segment asked, since the last resetCounts (tests).
    uint32_t plannedCount() const { return planCount; }
    uint32_t foundCount() const { return findCount; }
    void resetCounts() { planCount = findCount = 0; }

    // One share's casts: every planned ray whose record index is `share` modulo `shares`.
    void castShare(uint32_t share, uint32_t shares);

private:
    class CastJob : public qevo::QeWorkerJob {
    public:
        void execute() override { owner->castShare(share, shares); }
        const char* getName() const override { return "KartGroundRays"; }
        uint32_t getSize() const override { return sizeof(*this); }
        KartGroundRays* owner = nullptr;
        uint32_t share = 0;
        uint32_t shares = 1;
    };
    static bool isOwnJob(const qevo::QeWorkerJob* job, void* context);
    // Until no worker runs a share; a share no worker took runs here with `castUntaken`, else
    // it is dropped.
    void finish(bool castUntaken);

    Ray rays[kKarts * kWheels];
    CastJob jobs[kMostJobs];
    uint32_t jobCount = 0;
    bool running = false;
    qevo::QeWorkerSet* workers = nullptr;
    uint32_t findCount = 0;
    uint32_t planCount = 0;
};

} // namespace game
