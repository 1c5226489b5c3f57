// One track of a sequence: its kind, name and timed markers, read from a "Track" element, and the
// set piece it is bound to. The markers come from the track's pool and go back there on clear, so
// a cleared record can read another element.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
class QeIXmlReader;
} // namespace qevo

namespace game {

class SequencerSpawnComponent;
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
    // "name"; a missing one keeps its default, a longer name is cut to 63 characters), then every
    // child "Marker" element in any letter case; other children are skipped. A marker of no known
    // type, one with a number that does not parse and one the pool cannot make are left out (12
    // recorded when the list could not grow). 0, or 5 when "anim_track_id" does not parse (the
    // record is then as it was and the element is not read further). The reader is left inside
    // the element.
    qevo::QEerrno read(qevo::QeIXmlReader& reader);
    // Destroys every marker into the pool and frees the list's storage.
    void clear();
    // Every marker armed again (not started, not finished).
    void rearm();
    // True when every marker has finished (so a track without markers is finished).
    bool isFinished() const;

    // The type of a name, ignoring case; -1 for none of the five (or null).
    static int32_t typeOfName(const char* name);

    qevo::QeIAllocPool& pool;
    int32_t type = eTrackNone;
    char name[kNameBytes] = {};
    qevo::QeArray<SequencerMarker*> markers;
    SequencerSpawnComponent* spawn = nullptr; // the bound set piece; not owned
    int32_t boneIndex = -1;
    qevo::QeMatrix4 position = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; // where the set piece stands
    int32_t animTrackId = -1;
};

} // namespace game
