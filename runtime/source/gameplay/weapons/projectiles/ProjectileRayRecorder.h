// A projectile world that passes every query on to another and writes each segment cast (ray or
// static ray) to a file, one "ray fx fy fz tx ty tz" line each, and a "frame N" line where each
// frame of casts begins (N: how many projectiles cast in it). The weapons system records its ricochets' casts through one when
// QE_RICOCHET_RAYS names a file, so the ricochet ray bench casts a race's own rays. Update thread.
#pragma once
#include "gameplay/weapons/projectiles/ProjectileWorld.h"

namespace game {

class ProjectileRayRecorder : public ProjectileWorld {
public:
    static constexpr const char* kPathVariable = "QE_RICOCHET_RAYS";

    ~ProjectileRayRecorder() override;
    // Opens the file QE_RICOCHET_RAYS names (created or emptied); false, with a trace line, when
    // it cannot be written, and nothing when the variable is unset or empty.
    bool openFromEnvironment();
    bool open(const char* path);
    void close();
    bool isOpen() const { return file != nullptr; }
    // The world that answers; not owned.
    void setInner(const ProjectileWorld* world) { inner = world; }
    // The next cast starts a new frame of `projectiles` projectiles.
    void beginFrame(uint32_t projectiles)
    {
        frameOpen = 0;
        frameProjectiles = projectiles;
    }

    bool castRay(const qevo::QeVector4& start, const qevo::QeVector4& end, ProjectileRayHit* hit) const override;
    bool castRayStatic(const qevo::QeVector4& start, const qevo::QeVector4& end, ProjectileRayHit* hit) const override;
    uint32_t queryOverlaps(const qevo::QeVector4& centre, float radius, ProjectileOverlap* out,
                           uint32_t capacity) const override;
    void getKartMotion(const Kart& kart, qevo::QeMatrix4* transform, qevo::QeVector4* velocity) const override;
    void pushKart(Kart& kart, const qevo::QeVector4& push) const override;
    MoverTransformBroadcaster* findCarrier(const qevo::QeVector4& start, const qevo::QeVector4& end) const override;
    const ProjectileTrack* getTrack() const override;
    const AISplineTrackerWorld* getTrackerWorld() const override;

private:
    void record(const qevo::QeVector4& start, const qevo::QeVector4& end) const;

    void* file = nullptr;                  // a FILE, owned
    const ProjectileWorld* inner = nullptr; // not owned
    uint32_t frameProjectiles = 0;
    mutable uint8_t frameOpen = 0;          // this frame's "frame" line is written
};

} // namespace game
