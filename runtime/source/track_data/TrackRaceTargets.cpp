// Listing the drivers' race-mode targets in the track space.
#include "track_data/TrackRaceTargets.h"

#include "track_data/TrackSpace.h"

namespace game {

// A null space returns before anything changes, so an earlier listing stays in force.
void TrackTarget::joinTrackSpace(TrackSpace* space, const qevo::QeVector4& at, const TrackSpace* current)
{
    if (space == nullptr)
        return;
    if (space == listedIn && at.x == listedPosition.x && at.y == listedPosition.y && at.z == listedPosition.z)
        return;
    // Must run before listedPosition changes, because unregistering passes the old position.
    leaveTrackSpace(current);
    listedPosition = qevo::QeVector4{at.x, at.y, at.z, 0.0f};
    switch (kind) {
    case kTrophy:
        space->registerTrophy(static_cast<TrackTrophy*>(this), listedPosition);
        break;
    case kPointsGate:
        space->registerPointsGate(static_cast<TrackPointsGate*>(this), listedPosition);
        break;
    case kHat:
        // A refused hat leaves listedIn null, as leaveTrackSpace set it, so the next join tries
        // again.
        if (space->registerHat(static_cast<TrackHat*>(this)) != qevo::QE_OK)
            return;
        break;
    }
    listedIn = space;
}

// listedIn is only compared with current, and dereferenced when the two match, because the space
// it points at may already be destroyed.
void TrackTarget::leaveTrackSpace(const TrackSpace* current)
{
    if (listedIn != nullptr && listedIn == current) {
        switch (kind) {
        case kTrophy:
            listedIn->unregisterTrophy(static_cast<TrackTrophy*>(this), listedPosition);
            break;
        case kPointsGate:
            listedIn->unregisterPointsGate(static_cast<TrackPointsGate*>(this), listedPosition);
            break;
        case kHat:
            listedIn->unregisterHat(static_cast<TrackHat*>(this));
            break;
        }
    }
    // Cleared even when current differs, so a stale pointer is not kept.
    listedIn = nullptr;
}

} // namespace game
