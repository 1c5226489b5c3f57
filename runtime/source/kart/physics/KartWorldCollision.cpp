// The kart's world-collision listener: a contact with a wall or other non-driveable surface
// becomes a push for the motion model, scaled in the kart's horizontal plane by its speed. The
// physics world only separates the two; driveable ground is the wheels' business.
#include "kart/driving/KartLocomotion.h"

#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "kart/physics/KartPhysics.h"
#include "kart/values/KartGlobalValues.h"
#include "physics/world/world/QePhysicsBody.h"
#include "track_data/TrackSurfaceProperties.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

constexpr uint32_t kRaceModeCatchTheTrophy = 3;

float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

} // namespace

void KartLocomotion::onWorldContact(Kart& kart, void* data, const KartContactInfo& contact)
{
    KartLocomotion* self = static_cast<KartLocomotion*>(data);
    if (self == nullptr || kart.physics.groundState == 1 || !kart.locallyDriven)
        return;
    if (KartPhysics::kartOfGeometry(contact.other) != nullptr)
        return;
    QeMatrix4 r;
    kart.getBodyTransform(&r);
    const TrackSurfaceProperties* surface = componentDataOf(contact.other);
    if (surface == nullptr || surface->driveable)
        return;
    const KartGlobalValues& g = kartGlobalValues();
    const uint32_t mode = kart.owner != nullptr ? kart.owner->getRaceMode() : 0;
    if (mode == kRaceModeCatchTheTrophy && self->impactCooldown[0] <= 0.0f) {
        self->impactCooldown[0] = g.get(KG_K2W_IMPACT_COOLDOWN_TIMER);
        if (contact.impulse >= g.get(KG_K2W_MINIMUM_IMPULSE)) {
            CollisionHitMessage m = {{0, 0}, &kart, 0, 1};
            kart.owner->sendMessage(&m, "COLLISIONHIT", sizeof(m));
        }
    }
    // Into the kart's frame (rows are orthonormal, so the inverse is the transpose), scale the
    // horizontal part, and back.
    const QeVector4 j = qeVec4Scale(contact.normal, contact.impulse);
    QeVector4 local{qeVec3Dot(j, r.row[0]), qeVec3Dot(j, r.row[1]), qeVec3Dot(j, r.row[2]), 0.0f};
    const float top = g.get(KG_MAX_SPEED_FOR_GRAPHS);
    const float f = clamp01(top > 0.0f ? std::fabs(kart.getSpeed()) / top : 0.0f);
    const float s = kart.getXzImpactToSpeed(f) * g.get(KG_K2W_XZ_IMPACT_MULTIPLIER);
    local.x *= s;
    local.z *= s;
    const QeVector4 push = qeVec4Add(qeVec4Add(qeVec4Scale(r.row[0], local.x), qeVec4Scale(r.row[1], local.y)),
                                     qeVec4Scale(r.row[2], local.z));
    self->addImpulse(QeVector4{push.x, push.y, push.z, 0.0f}, contact.point);
}

float Kart::getXzImpactToSpeed(float speedFraction) const
{
    return kartGlobalValues().graph(KG_K2W_XZ_IMPACT_TO_SPEED, clamp01(speedFraction));
}

float Kart::getSpeedBeforePush(float dt) const
{
    if (!locallyDriven) {
        const float speed = qeVec3Length(physics.linearVelocity);
        return isReversing() ? -speed : speed;
    }
    const KartLocomotion& m = locomotion;
    if (m.impulsePending == 0 || !(dt > 0.0f) || physics.body == nullptr)
        return m.localVelocity.z;
    QeVector4 v;
    physics.body->getLinearVelocity(&v);
    const QeVector4 before = qeVec4Subtract(v, qeVec4Scale(m.pendingLinearImpulse, 1.0f / dt));
    return qeVec3Dot(before, m.rows[2]);
}

} // namespace game
