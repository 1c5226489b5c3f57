// Track volumes as rain volumes.
#include "gameplay/environment/TrackRainVolumes.h"

#include "base/core/containers/QeArray.h"
#include "gameplay/environment/RainCells.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

namespace game {

static EnvironmentVec4 vec(const qevo::QeVector4& v)
{
    return EnvironmentVec4{v.x, v.y, v.z, v.w};
}

// Appends without clearing `out`, so a caller that rebuilds the volumes must empty it first. When
// an append fails the walk stops at once, and the volumes added before it stay in the array.
qevo::QEerrno collectRainVolumes(const TrackSpace& space, qevo::QeArray<RainVolume>* out)
{
    // Picks the four side planes by name out of the volume's planes; this order becomes the order
    // of RainVolume's planes.
    static const int32_t kRainPlanes[4] = {kPlaneStart, kPlaneEnd, kPlanePositiveSide, kPlaneNegativeSide};
    for (uint32_t l = 0; l < space.getListCount(); ++l) {
        const TrackVolumeList* list = space.getList(l);
        for (uint32_t i = 0; list != nullptr && i < list->getVolumeCount(); ++i) {
            const TrackVolume* volume = list->getVolume(i);
            if (volume == nullptr || !volume->getFlag(kVolumeUnderCover))
                continue;
            RainVolume rain;
            for (uint32_t p = 0; p < 4; ++p)
                rain.planes[p] = vec(volume->planes[kRainPlanes[p]]);
            for (uint32_t c = 0; c < 4; ++c)
                rain.corners[c] = vec(volume->corners[c]);
            // Volumes without the flag were skipped above, so this holds for every entry added
            // here.
            rain.covered = true;
            const qevo::QEerrno err = out->pushBack(rain);
            if (err != qevo::QE_OK)
                return err;
        }
    }
    return qevo::QE_OK;
}

} // namespace game
