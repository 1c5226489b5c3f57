// The AI splines' view of a track space: the volume a point falls in (any route) and a route's
// volumes in order as the volume group of its entry. The space must outlive the lookup.
#pragma once
#include "ai/splines/AISpline.h"

namespace game {

class TrackSpace;

class TrackSpaceVolumeLookup final : public AISplineVolumeLookup {
public:
    explicit TrackSpaceVolumeLookup(const TrackSpace* trackSpace = nullptr) : space(trackSpace) {}
    void setSpace(const TrackSpace* trackSpace) { space = trackSpace; }
    const TrackSpace* getSpace() const { return space; }

    const TrackVolume* findVolumeAt(const qevo::QeVector4& point) const override;
    bool volumeContains(const TrackVolume* volume, const qevo::QeVector4& point) const override;
    uint32_t groupSize(const TrackVolume* volume) const override;
    const TrackVolume* groupVolume(const TrackVolume* volume, uint32_t i) const override;

private:
    const TrackSpace* space; // not owned
};

} // namespace game
