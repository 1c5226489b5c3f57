// Blend tracks: fades between neighbouring objects and the segment list.
#include "architecture/high_level/sound/descriptions/QeSoundBlendDescription.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"

#include <new>

namespace qevo {

// The last breakpoint lies just past the last stop, so a parameter at exactly the stop is still
// inside the last segment.
static const float kPastTheEnd = 1.0f / 8388608.0f;

const QeObjectTypeInfo QeSoundBlendDescription::typeInfo("SndBlendDesc", "QeSoundBlendDescription", &QeSoundObjectDescription::typeInfo);

// Multiplies in 64 bits, so an array too large for a 32-bit byte count gives null instead of a
// wrapped, too small block. A count of 0 also gives null, which is why callers deal with 0 before
// they read null as out of memory. The block is raw storage; callers fill or construct the
// elements.
template <class T>
static T* allocateArray(QeIAllocPool& pool, uint32_t count)
{
    const uint64_t bytes = uint64_t(count) * sizeof(T);
    if (count == 0 || bytes > 0xFFFFFFFFu)
        return nullptr;
    return static_cast<T*>(pool.allocate(uint32_t(bytes), alignof(T) < 8 ? 8 : alignof(T)));
}

static void freeBlock(QeIAllocPool* pool, void* block)
{
    if (pool != nullptr && block != nullptr)
        pool->deallocate(block);
}

QeSoundBlendTrack::~QeSoundBlendTrack()
{
    freeBlock(allocator, objects);
    freeBlock(allocator, breakpoints);
    freeBlock(allocator, segments);
}

QEerrno QeSoundBlendTrack::allocateObjects(QeIAllocPool& pool, uint32_t count)
{
    allocator = &pool;
    if (count == 0)
        return QE_OK;
    objects = allocateArray<QeSoundBlendTrackObject>(pool, count);
    if (objects == nullptr)
        return qeSetErrno(QE_ENOMEM);
    for (uint32_t i = 0; i < count; ++i)
        objects[i] = QeSoundBlendTrackObject{0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, kSoundCrossFadeNone, 0};
    objectCount = count;
    return QE_OK;
}

// Reciprocal of the span's length, so 0.25 to 0.5 gives 4. An empty span gives 0, which avoids the
// division by zero and stands for no fade.
static float slopeOver(float from, float to)
{
    return to != from ? 1.0f / (to - from) : 0.0f;
}

// Neighbours fade over their overlap. With a at 0 to 0.6 and b at 0.4 to 1, a.fadeOutStart and
// b.start are 0.4, b.fadeInEnd and a.stop are 0.6, and both slopes are 5. Without an overlap the
// fade spans are empty and the slopes 0. Needs at least one object.
void QeSoundBlendTrack::computeFades()
{
    QeSoundBlendTrackObject& first = objects[0];
    first.fadeInEnd = first.start;
    first.fadeInSlope = 0.0f;
    for (uint32_t i = 0; i + 1 < objectCount; ++i) {
        QeSoundBlendTrackObject& a = objects[i];
        QeSoundBlendTrackObject& b = objects[i + 1];
        a.fadeOutStart = a.stop < b.start ? a.stop : b.start;
        b.fadeInEnd = a.stop > b.start ? a.stop : b.start;
        a.fadeOutSlope = slopeOver(a.fadeOutStart, a.stop);
        b.fadeInSlope = slopeOver(b.start, b.fadeInEnd);
    }
    QeSoundBlendTrackObject& last = objects[objectCount - 1];
    last.fadeOutStart = last.stop;
    last.fadeOutSlope = 0.0f;
}

// A leading segment at 0, then per object an optional silent gap before it and its own segment;
// each segment after the first has the breakpoint where it begins.
QEerrno QeSoundBlendTrack::buildSegments()
{
    // Worst case is a gap before every object: 3 objects need 1 + 2 * 3 = 7 entries.
    const uint32_t most = 1 + 2 * objectCount;
    segments = allocateArray<QeSoundBlendSegment>(*allocator, most);
    breakpoints = allocateArray<float>(*allocator, most);
    // If one allocation succeeded, its block stays in the member for the destructor to free, and
    // segmentCount is still 0.
    if (segments == nullptr || breakpoints == nullptr)
        return qeSetErrno(QE_ENOMEM);
    uint32_t n = 0;
    segments[n++] = QeSoundBlendSegment{-1, nullptr, 0.0f};
    float previousStop = 0.0f;
    for (uint32_t i = 0; i < objectCount; ++i) {
        const QeSoundBlendTrackObject& object = objects[i];
        const bool gapBefore = i == 0 ? object.start > 0.0f : object.start > previousStop;
        if (gapBefore) {
            // breakpoints[n - 1] is where segments[n] begins. A lone object at 0.25 to 0.75 gives
            // segment ends 0, 0.25, 0.75 and breakpoints 0, 0.25 and just past 0.75.
            breakpoints[n - 1] = previousStop;
            segments[n] = QeSoundBlendSegment{-1, i == 0 ? nullptr : &segments[n - 1], object.start};
            ++n;
        }
        breakpoints[n - 1] = object.start;
        // With overlapping objects the previous segment's end lies beyond this one's breakpoint,
        // for example end 0.6 against a start of 0.4.
        segments[n] = QeSoundBlendSegment{int16_t(i), &segments[n - 1], object.stop};
        ++n;
        previousStop = object.stop;
    }
    breakpoints[n - 1] = previousStop + kPastTheEnd;
    segmentCount = n;
    return QE_OK;
}

QEerrno QeSoundBlendTrack::complete()
{
    if (objectCount == 0)
        return QE_OK;
    // Only neighbours are checked: a lone object's span is taken as it is.
    for (uint32_t i = 0; objectCount > 1 && i < objectCount; ++i)
        if (!(objects[i].start < objects[i].stop))
            return qeSetErrno(QE_ERANGE);
    // Indexes the first and last object, so it relies on the return for an empty track above.
    computeFades();
    return buildSegments();
}

QeSoundBlendDescription::~QeSoundBlendDescription()
{
    // The tracks were built by placement new in one pool block, so their destructors run by hand
    // before the block is freed.
    for (uint32_t i = 0; i < trackCount; ++i)
        tracks[i].~QeSoundBlendTrack();
    freeBlock(owner, tracks);
}

const QeObjectTypeInfo* QeSoundBlendDescription::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno QeSoundBlendDescription::allocateTracks(uint32_t count)
{
    if (tracks != nullptr)
        return qeSetErrno(QE_EALREADY);
    if (count == 0)
        return QE_OK;
    tracks = allocateArray<QeSoundBlendTrack>(*owner, count);
    if (tracks == nullptr)
        return qeSetErrno(QE_ENOMEM);
    for (uint32_t i = 0; i < count; ++i)
        new (&tracks[i]) QeSoundBlendTrack();
    trackCount = count;
    return QE_OK;
}

} // namespace qevo
