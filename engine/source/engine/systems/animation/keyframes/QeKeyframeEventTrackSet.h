// String event tracks of an animation: per track, ascending key times and one text per key,
// copied out of the string-data package into the keyframe pool.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

struct QeValuePackage;

struct QeKeyframeEventTrack {
    uint32_t keyCount;
    float* times;
    char** texts; // keyCount terminated copies
};

class QeKeyframeEventTrackSet {
public:
    QeKeyframeEventTrackSet() : tracks(nullptr), trackTotal(0) {}
    ~QeKeyframeEventTrackSet() { clear(); }
    QeKeyframeEventTrackSet(const QeKeyframeEventTrackSet&) = delete;
    QeKeyframeEventTrackSet& operator=(const QeKeyframeEventTrackSet&) = delete;

    // Reads the "channels" list of the value set at `setOffset`; texts and times lie in `data`
    // (`dataSize` bytes), texts as {32-bit length n, n bytes} packed back to back. 12 when out of
    // memory (nothing kept); 3 for a missing value and 14 for keys outside the data leave that
    // track empty, the read goes on and the last such code is the result.
    QEerrno read(const QeValuePackage& package, uint32_t setOffset, const void* data, uint32_t dataSize);
    const QeKeyframeEventTrack* track(uint32_t index) const { return index < trackTotal ? &tracks[index] : nullptr; }
    uint32_t trackCount() const { return trackTotal; }
    void clear();

private:
    QeKeyframeEventTrack* tracks;
    uint32_t trackTotal;
};

} // namespace qevo
