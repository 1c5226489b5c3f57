// One track of a sequence: its kind, name and timed markers, read from a "Track" element. The
// markers come from the track's pool and go back there on clear, so a cleared record can read
// another element.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
class QeIXmlReader;
} // namespace qevo

namespace game {

struct SequencerMarker;

class SequencerTrack {
public:
    enum Type : int32_t {
        eTrackNone = -1,
        eTrackAnimation = 0,
        eTrackCamera = 1,
        eTrackVFX = 2,
        eTrackRendering = 3,
        eTrackUI = 4,
    };
    static constexpr uint32_t kNameBytes = 64;

    // `pool` (not owned) makes the markers; the sequence reader allocates the record there too.
    explicit SequencerTrack(qevo::QeIAllocPool& pool);
    ~SequencerTrack(); // clear
    SequencerTrack(const SequencerTrack&) = delete;
    SequencerTrack& operator=(const SequencerTrack&) = delete;

    // Reads the attributes of the track element the reader is on ("type", "anim_track_id",
    // "name"; a missing or unreadable one keeps its default), then every child "Marker" element
    // in any letter case; other children are skipped. A marker that cannot be kept (no memory,
    // or it does not parse) is left out, with 12 recorded when the list could not grow. Always
    // true: a track without markers is still a track. The reader is left inside the element.
    bool read(qevo::QeIXmlReader& reader);
    // Destroys every marker into the pool and frees the list's storage.
    void clear();

    // The type of a name, ignoring case; -1 for none of the five (or null).
    static int32_t typeOfName(const char* name);

    qevo::QeIAllocPool& pool;
    int32_t type = eTrackNone;
    char name[kNameBytes] = {};
    qevo::QeArray<SequencerMarker*> markers;
    // Playback state, the sequencer's.
    uint32_t playCounters[2] = {};
    int32_t playIndex = -1;
    qevo::QeVector4 playVectors[4] = {};
    int32_t animTrackId = -1;
};

} // namespace game
