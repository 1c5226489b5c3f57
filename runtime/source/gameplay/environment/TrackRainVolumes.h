// The rain's view of a track: every volume of the track space as four upright planes and its
// footprint, covered when the volume is flagged under cover. Update thread, after the track
// space has been announced.
#pragma once
#include "base/core/QeErrno.h"

namespace qevo {
template <class T>
class QeArray;
}

namespace game {

class TrackSpace;
struct RainVolume;

// Appends the covered volumes of every list to `out`; 12 when it cannot grow.
qevo::QEerrno collectRainVolumes(const TrackSpace& space, qevo::QeArray<RainVolume>* out);

} // namespace game
