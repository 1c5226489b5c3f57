// The wheels of the kart model after each step of the kart network: rolling shown by the tyre
// texture's scroll and rotation in proportion to the distance covered (which only grows, so the
// texture is continuous over a race and still in the air), the start-line spin added to the rear
// tyres, and the hubs of human karts stored for ground contact and turned with the steering wheel.
#include "kart/animation/KartSkinComponent.h"

#include "base/core/maths/QeTransform.h"
#include "engine/systems/morpheme/QeMorphemeComponent.h"
#include "game_event_structure/Player.h"
#include "kart/animation/KartAnimValues.h"
#include "kart/component/Kart.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/debug/QeDebugDrawContext.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

constexpr float kWheelCircumference = 3.1177165f; // world units per revolution
constexpr float kScrollPerRevolution = 4.0f;
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kDebugHubOffsetLimit = 0.15f; // world units
constexpr float kDebugMarkerSize = 0.08f;
constexpr uint32_t kContactColour = 0xff00ffff;
constexpr uint32_t kKeptHubColour = 0xff0000ff;
constexpr uint32_t kFinalHubColour = 0xff00ff00;
const char kWheelDrawGroup[] = "kart.wheels";

// Wheels 0 "fl", 1 "fr", 2 "br", 3 "bl": 1 and 2 on the right, 2 and 3 at the back.
bool isRightWheel(uint32_t wheel)
{
    return wheel == 1 || wheel == 2;
}
bool isRearWheel(uint32_t wheel)
{
    return wheel == 2 || wheel == 3;
}

float clampUnit(float value)
{
    return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
}

QeVector4 toWorld(const QeMatrix4& world, const QeVector4& p)
{
    QeVector4 out;
    out.x = p.x * world.row[0].x + p.y * world.row[1].x + p.z * world.row[2].x + world.row[3].x;
    out.y = p.x * world.row[0].y + p.y * world.row[1].y + p.z * world.row[2].y + world.row[3].y;
    out.z = p.x * world.row[0].z + p.y * world.row[1].z + p.z * world.row[2].z + world.row[3].z;
    out.w = 0.0f;
    return out;
}

void drawWheelMarker(QeDebugDrawContext& context, const QeVector4& position, uint32_t colour)
{
    context.resetTransform();
    context.setScale(QeVector4{kDebugMarkerSize, kDebugMarkerSize, kDebugMarkerSize, 0.0f});
    context.setPosition(position);
    context.setColour(colour);
    context.drawMarker();
}

} // namespace

void KartSkinComponent::onKartPoseCallback(void* user, QeRnSkeletonPose&, const QeVector4&, const QeQuaternion&)
{
    static_cast<KartSkinComponent*>(user)->onKartPose();
}

void KartSkinComponent::onKartPose()
{
    if (kart == nullptr)
        return;
    distanceCovered += kart->getForwardDisplacement();
    const float revolutions = distanceCovered / kWheelCircumference;
    if (model != nullptr) {
        for (uint32_t wheel = 0; wheel < kWheels; ++wheel) {
            float angle = revolutions * kTwoPi;
            float scroll = revolutions * kScrollPerRevolution;
            // The spin counts in radians on both, where rolling counts in revolutions.
            if (wheelSpinOn != 0 && isRearWheel(wheel)) {
                angle += wheelSpinAngle;
                scroll += kScrollPerRevolution * wheelSpinAngle;
            }
            setTyreTextureMotion(wheel, -scroll, isRightWheel(wheel) ? -angle : angle);
        }
    }
    for (uint32_t wheel = 0; wheel < kWheels; ++wheel)
        updateWheel(frameTime, wheel);
}

void KartSkinComponent::setTyreTextureMotion(uint32_t wheel, float scroll, float angle)
{
    if (model == nullptr || wheel >= kWheels)
        return;
    // The game-side table keeps one value per parameter name; each tyre's own value is also kept
    // on its mesh.
    if (tyreScroll[wheel].isValid()) {
        const QeVector4 value{scroll, 0.0f, tyreFlag != 0 ? 1.0f : 0.0f, 0.0f};
        model->setNodeMatrices(tyreScroll[wheel], &value, 1);
        model->setNodeValue(tyreMeshes[wheel], "g_texture_scroll", value);
    }
    if (tyreRotation[wheel].isValid()) {
        const QeVector4 value{1.0f, 0.0f, 0.0f, angle};
        model->setNodeMatrices(tyreRotation[wheel], &value, 1);
        model->setNodeValue(tyreMeshes[wheel], "g_texture_rotation", value);
    }
}

void KartSkinComponent::updateWheel(float dt, uint32_t wheel)
{
    const Player* player = kart != nullptr ? kart->getPlayer() : nullptr;
    if (player == nullptr || (player->getKind() != Player::eTypeProfile && player->getKind() != Player::eTypeRemote))
        return; // computer karts keep their wheels as the network posed them
    const int32_t hub = hubBones[wheel];
    if (animation == nullptr || hub < 0 || uint32_t(hub) >= animation->getPose()->getBoneCount())
        return;
    const QeTransform posed = getBoneTransform(hub);
    storeWheelPosition(wheel, QeVector4{posed.position.x, posed.position.y, posed.position.z, 0.0f});

    QeTransform turned = posed;
    QeDebugDrawContext* context = QeDebugDraw::instance().getThreadContext();
    const WheelContact& contact = kart->physics.stableWheelContacts[wheel];
    if (context != nullptr && contact.hasContact != 0 && QeDebugDraw::instance().isGroupEnabled(kWheelDrawGroup)) {
        // The hub follows a kept contact height that drops at once and rises with the damping.
        const QeMatrix4& world = kart->kartTransform;
        const QeVector4 hubWorld = toWorld(world, posed.position);
        const float contactHeight = contact.contactPoint.y;
        float& kept = keptContactHeight[wheel];
        if (contactHeight <= kept)
            kept = contactHeight;
        else
            kept += (contactHeight - kept) * clampUnit(kartAnimValue(eAnimWheelDamping) * dt);
        QeVector4 keptHub = hubWorld;
        keptHub.y += kept - contactHeight;
        float lift = keptHub.y - hubWorld.y;
        lift = lift > kDebugHubOffsetLimit ? kDebugHubOffsetLimit : (lift < -kDebugHubOffsetLimit ? -kDebugHubOffsetLimit : lift);
        drawWheelMarker(*context, contact.contactPoint, kContactColour);
        drawWheelMarker(*context, keptHub, kKeptHubColour);
        QeVector4 finalHub = hubWorld;
        finalHub.y += lift;
        drawWheelMarker(*context, finalHub, kFinalHubColour);
        // A world-space lift back into the model's frame, whose rows are orthonormal.
        turned.position.x += lift * world.row[0].y;
        turned.position.y += lift * world.row[1].y;
        turned.position.z += lift * world.row[2].y;
    }
    if (!isRearWheel(wheel)) {
        QeTransform steer;
        qeTransformFromYaw(&steer, kart->steeringWheel.angle);
        turned.rotation = qeQuaternionMultiply(steer.rotation, posed.rotation);
    }
    QeTransform posedInverse, change;
    qeTransformInverse(&posedInverse, posed);
    QeTransform::multiply(&change, turned, posedInverse);
    applyToBoneAndDescendants(change, hub);
}

void KartSkinComponent::startWheelSpin(bool forward)
{
    wheelSpinOn = 1;
    wheelSpinForward = forward ? 1 : 0;
    wheelSpinTime = 0.0f;
    wheelSpinAngle = 0.0f;
    if (kart != nullptr)
        kart->vfx.setEffectBit(KartVfx::eStartLineBurnout, true);
}

void KartSkinComponent::stopWheelSpin()
{
    wheelSpinOn = 0;
    wheelSpinTime = 0.0f;
    wheelSpinAngle = 0.0f;
    if (kart != nullptr)
        kart->vfx.setEffectBit(KartVfx::eStartLineBurnout, false);
}

// Spin-up to K over I, a steady climb by L over J, then a fall from L + 2K back to L + K over I:
// the spin-down starts a step above where the full spin ended.
void KartSkinComponent::updateWheelSpin(float dt)
{
    if (wheelSpinOn == 0)
        return;
    const KartWheelSpinConstants& spin = kartWheelSpinConstants();
    wheelSpinTime += dt;
    const float t = wheelSpinTime;
    float angle;
    if (t <= spin.spinUpTime) {
        const float rise = clampUnit(t / spin.spinUpTime);
        angle = rise * rise * spin.spinUpAngle;
    } else if (t < spin.spinDownStart) {
        angle = spin.spinUpAngle + clampUnit((t - spin.spinUpTime) / spin.spinTime) * spin.fullSpinAngle;
    } else {
        const float fall = clampUnit((t - spin.spinDownStart) / spin.spinUpTime) - 1.0f;
        angle = fall * fall * spin.spinUpAngle + spin.fullSpinAngle + spin.spinUpAngle;
    }
    if (t > spin.spinEnd) {
        wheelSpinOn = 0;
        if (kart != nullptr)
            kart->vfx.setEffectBit(KartVfx::eStartLineBurnout, false);
        wheelSpinTime = 0.0f;
    }
    wheelSpinAngle = wheelSpinForward != 0 ? angle : -angle;
}

} // namespace game
