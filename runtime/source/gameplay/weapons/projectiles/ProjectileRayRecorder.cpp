/*
 * Stands in front of another ProjectileWorld and writes the rays cast through it to a text file,
 * grouped under frame lines, while passing the queries on. Recording starts with open or
 * openFromEnvironment and ends with close or destruction; with no file open the rays are still
 * forwarded. Only the two ray casts are recorded, and only their end points, not what they hit.
 * Without an inner world the queries report nothing found.
 */
#include "gameplay/weapons/projectiles/ProjectileRayRecorder.h"

#include "base/core/QeTrace.h"

#include <cstdio>
#include <cstdlib>

namespace game {

using namespace qevo;

ProjectileRayRecorder::~ProjectileRayRecorder()
{
    close();
}

bool ProjectileRayRecorder::openFromEnvironment()
{
    const char* path = std::getenv(kPathVariable);
    // An unset or empty variable returns before open, so a recording already running goes on.
    if (path == nullptr || path[0] == '\0')
        return false;
    return open(path);
}

bool ProjectileRayRecorder::open(const char* path)
{
    // The earlier file is closed first, so a failed open leaves no recording at all.
    close();
    // Mode "w" empties a file that already exists at this path.
    file = std::fopen(path, "w");
    if (file == nullptr) {
        qeTrace("ProjectileRayRecorder: cannot write \"%s\"\n", path);
        return false;
    }
    // Makes the first ray in the new file write its frame line first.
    frameOpen = 0;
    return true;
}

void ProjectileRayRecorder::close()
{
    if (file != nullptr)
        std::fclose(static_cast<FILE*>(file));
    // Cleared so that a second close, such as the destructor's after an explicit one, does
    // nothing.
    file = nullptr;
}

void ProjectileRayRecorder::record(const QeVector4& start, const QeVector4& end) const
{
    if (file == nullptr)
        return;
    FILE* out = static_cast<FILE*>(file);
    // The frame line waits for the first ray, so a frame that casts none leaves no trace in the
    // file.
    if (frameOpen == 0) {
        std::fprintf(out, "frame %u\n", frameProjectiles);
        frameOpen = 1;
    }
    // Nine significant digits give each float back exactly.
    std::fprintf(out, "ray %.9g %.9g %.9g %.9g %.9g %.9g\n", double(start.x), double(start.y), double(start.z),
                 double(end.x), double(end.y), double(end.z));
}

bool ProjectileRayRecorder::castRay(const QeVector4& start, const QeVector4& end, ProjectileRayHit* hit) const
{
    // Recorded before the cast, so misses and rays without an inner world are in the file too.
    record(start, end);
    // With no inner world *hit is left unwritten and the result is false.
    return inner != nullptr && inner->castRay(start, end, hit);
}

bool ProjectileRayRecorder::castRayStatic(const QeVector4& start, const QeVector4& end, ProjectileRayHit* hit) const
{
    record(start, end);
    return inner != nullptr && inner->castRayStatic(start, end, hit);
}

uint32_t ProjectileRayRecorder::queryOverlaps(const QeVector4& centre, float radius, ProjectileOverlap* out,
                                              uint32_t capacity) const
{
    return inner != nullptr ? inner->queryOverlaps(centre, radius, out, capacity) : 0;
}

void ProjectileRayRecorder::getKartMotion(const Kart& kart, QeMatrix4* transform, QeVector4* velocity) const
{
    // The fallback names the base class explicitly; an unqualified call would come straight back
    // to this override and never end.
    if (inner != nullptr)
        inner->getKartMotion(kart, transform, velocity);
    else
        ProjectileWorld::getKartMotion(kart, transform, velocity);
}

void ProjectileRayRecorder::pushKart(Kart& kart, const QeVector4& push) const
{
    if (inner != nullptr)
        inner->pushKart(kart, push);
}

MoverTransformBroadcaster* ProjectileRayRecorder::findCarrier(const QeVector4& start, const QeVector4& end) const
{
    return inner != nullptr ? inner->findCarrier(start, end) : nullptr;
}

const ProjectileTrack* ProjectileRayRecorder::getTrack() const
{
    return inner != nullptr ? inner->getTrack() : nullptr;
}

const AISplineTrackerWorld* ProjectileRayRecorder::getTrackerWorld() const
{
    return inner != nullptr ? inner->getTrackerWorld() : nullptr;
}

} // namespace game
