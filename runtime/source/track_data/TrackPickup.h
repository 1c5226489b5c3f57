// A pickup as the track space lists it in the volumes it lies in (TrackSpace::registerPickup),
// for the computer drivers' searches. The pickup owns the record and leaves the lists before it
// dies. Update thread only.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

class TrackPickup {
public:
    // The kinds the drivers tell apart: fuel (a Refuel race), the two power-up pickups, one
    // held back while the kart's power-up state blocks it, a team's own, and the rest.
    enum Type : uint32_t { kFuel = 0, kPowerup = 1, kFloatingPowerup = 2, kHeld = 3, kTeam = 4, kOther = 5 };
    static constexpr int32_t kNoTeam = -1;

    virtual uint32_t getPickupType() const = 0;
    virtual int32_t getPickupTeam() const { return kNoTeam; }
    // A kart could take it now (not taken and waiting to come back).
    virtual bool isPickupAvailable() const = 0;
    // Where it was listed (w = 0).
    const qevo::QeVector4& getListedPosition() const { return listedPosition; }

protected:
    ~TrackPickup() = default;
    qevo::QeVector4 listedPosition = {0.0f, 0.0f, 0.0f, 0.0f};
};

} // namespace game
