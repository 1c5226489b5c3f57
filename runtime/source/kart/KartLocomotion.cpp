// The motion block's set-up and reset.
#include "kart/KartLocomotion.h"

#include "kart/Kart.h"

namespace game {

void KartLocomotion::attach(Kart& owner, const KartHandling& handlingRecord)
{
    kart = &owner;
    handling = &handlingRecord;
    owner.physics.addContactListener(&KartLocomotion::onWorldContact, this);
}

void KartLocomotion::reset()
{
    localVelocity = qevo::QeVector4{};
    steer = throttle = brake = effectiveSteer = 0.0f;
    driveDirection = 0;
    for (float& factor : frameFactors)
        factor = 1.0f;
    carriedTranslation = qevo::QeVector4{};
    carriedRotation = qevo::QeVector4{};
    carriedMotion = 0;
    firstFrame = 1;
    contactIndex[0] = contactIndex[1] = -1;
}

void KartLocomotion::update(float)
{
    firstFrame = 0;
}

// Kart-to-world collision responses belong to the motion model; until then contacts pass.
void KartLocomotion::onWorldContact(Kart&, void*, const KartContactInfo&) {}

} // namespace game
