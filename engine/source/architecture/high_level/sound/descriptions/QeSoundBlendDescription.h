// Blend descriptions: children mixed along blend tracks. Each track spans its objects over the
// normalised range of a controlling game parameter; completing a track derives each object's
// fades from its neighbours and a segment list (objects and silent gaps) for the look-up.
#pragma once
#include "architecture/high_level/sound/descriptions/QeSoundObjectDescription.h"

namespace qevo {

enum : uint32_t {
    kSoundCrossFadeNone = 0x7FFFu | (0x7FFFu << 15), // start and end all ones: no "CrossFade"
    kSoundCrossFadeMask = 0x3FFFFFFFu,
};

enum QeSoundBlendObjectFlags : uint8_t { QE_SOUND_BLEND_AUTO_PITCH = 0x2 };

struct QeSoundBlendTrackObject {
    uint32_t soundObjectId;
    float start; // normalised span over which the object plays
    float stop;
    float fadeInEnd;
    float fadeOutStart;
    float fadeInSlope;  // per unit of the parameter; 0 for no fade
    float fadeOutSlope;
    float autoPitchFactor;
    uint32_t crossFade; // bits 0-14 start, 15-29 end; kSoundCrossFadeNone or 0
    uint8_t flags;      // QeSoundBlendObjectFlags
};

struct QeSoundBlendSegment {
    int16_t objectIndex;                // -1 for a silent gap
    const QeSoundBlendSegment* previous; // null for the first, and for a gap before the first object
    float end;
};

class QeSoundBlendTrack {
public:
    QeSoundBlendTrack() = default;
    ~QeSoundBlendTrack(); // frees objects, breakpoints and segments through allocator
    QeSoundBlendTrack(const QeSoundBlendTrack&) = delete;
    QeSoundBlendTrack& operator=(const QeSoundBlendTrack&) = delete;

    // Room for count objects, each with no cross-fade and auto-pitch factor 1; 12 out of memory.
    QEerrno allocateObjects(QeIAllocPool& pool, uint32_t count);
    // Fades, slopes and segments from the stored objects: 34 when an object does not start
    // below its stop, 12 out of memory.
    QEerrno complete();

    QeIAllocPool* allocator = nullptr;
    uint32_t id = 0;
    uint32_t controllingParameterId = 0; // 0 when none
    QeSoundBlendTrackObject* objects = nullptr;
    uint32_t objectCount = 0;
    uint32_t segmentCount = 0;
    float* breakpoints = nullptr; // segmentCount values, the last stop + 2^-23 at the end
    QeSoundBlendSegment* segments = nullptr;

private:
    void computeFades();
    QEerrno buildSegments();
};

class QeSoundBlendDescription : public QeSoundParentDescription {
public:
    static const QeObjectTypeInfo typeInfo; // SndBlendDesc
    QeSoundBlendDescription(QeIAllocPool& owner, uint32_t id) : QeSoundParentDescription(owner, id) {}
    ~QeSoundBlendDescription() override;
    const QeObjectTypeInfo* getTypeInfo() const override;

    // count empty tracks from owner; 12 out of memory, 37 when tracks exist.
    QEerrno allocateTracks(uint32_t count);

    QeSoundBlendTrack* tracks = nullptr;
    uint32_t trackCount = 0;
};

} // namespace qevo
