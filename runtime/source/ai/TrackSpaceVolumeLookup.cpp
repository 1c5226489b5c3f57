// Lookups straight onto the track space's own queries; no state of its own.
#include "ai/TrackSpaceVolumeLookup.h"

#include "track_data/TrackSpace.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

namespace game {

// Passes the AI splines' volume queries on to the track space, the volume or its list, answering
// null, false or 0 when the pointer it needs is null.
const TrackVolume* TrackSpaceVolumeLookup::findVolumeAt(const qevo::QeVector4& point) const
{
    return space != nullptr ? space->findVolumeAt(point, nullptr, false) : nullptr;
}

bool TrackSpaceVolumeLookup::volumeContains(const TrackVolume* volume, const qevo::QeVector4& point) const
{
    return volume != nullptr && volume->contains(point);
}

uint32_t TrackSpaceVolumeLookup::groupSize(const TrackVolume* volume) const
{
    return volume != nullptr && volume->list != nullptr ? volume->list->getVolumeCount() : 0;
}

const TrackVolume* TrackSpaceVolumeLookup::groupVolume(const TrackVolume* volume, uint32_t i) const
{
    // groupSize is 0 for a null volume or list, so no index passes the test and neither pointer is
    // followed.
    return i < groupSize(volume) ? volume->list->getVolume(i) : nullptr;
}

} // namespace game
