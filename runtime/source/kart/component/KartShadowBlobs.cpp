// The kart's shadow blobs: one under the body and, for human karts, one under each wheel, faded
// by the body's height over the ground and by the bubble and teleport timers, halved for a
// ghost, and hidden while a bottle rocket carries the kart.
#include "kart/component/Kart.h"

#include "game_event_structure/Player.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartSystems.h"
#include "kart/values/KartGlobalValues.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

constexpr float kFadeStart = 0.2f; // full shadow up to this height
constexpr float kBubbleShowTime = 0.5f;

float clampUnit(float f)
{
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

float dot3(const QeVector4& a, const QeVector4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

QeVector4 scaled(const QeVector4& v, float s)
{
    return QeVector4{v.x * s, v.y * s, v.z * s, 0.0f};
}

QeVector4 added(const QeVector4& a, const QeVector4& b)
{
    return QeVector4{a.x + b.x, a.y + b.y, a.z + b.z, 1.0f};
}

// `v` in the ground plane of normal `n`, unit length (`v` itself when it stands on the plane).
QeVector4 onGround(const QeVector4& v, const QeVector4& n)
{
    QeVector4 p = QeVector4{v.x, v.y, v.z, 0.0f};
    const float d = dot3(p, n);
    p = QeVector4{p.x - n.x * d, p.y - n.y * d, p.z - n.z * d, 0.0f};
    const float length = std::sqrt(dot3(p, p));
    return length > 1e-6f ? scaled(p, 1.0f / length) : QeVector4{v.x, v.y, v.z, 0.0f};
}

// The height fade: 1 up to 0.2, 0 at half the floor test length.
float heightAlpha(float height, float half)
{
    const float span = half - kFadeStart;
    if (!(span > 0.0f)) // a test length of 0.4 or less: no fade band, no division by zero
        return height <= kFadeStart ? 1.0f : 0.0f;
    return clampUnit(1.0f - (height - kFadeStart) / span);
}

} // namespace

void Kart::takeBlobs()
{
    KartSkidMarksSubSystem* blobs = owner != nullptr ? owner->getSkidMarks() : nullptr;
    if (blobs == nullptr)
        return;
    if (bodyBlob == kKartNoBlob)
        bodyBlob = blobs->allocateBlob();
    for (uint16_t& wheel : wheelBlobs)
        if (wheel == kKartNoBlob)
            wheel = blobs->allocateBlob();
}

void Kart::releaseBlobs()
{
    KartSkidMarksSubSystem* blobs = owner != nullptr ? owner->getSkidMarks() : nullptr;
    if (blobs != nullptr) {
        blobs->freeBlob(bodyBlob);
        for (uint16_t wheel : wheelBlobs)
            blobs->freeBlob(wheel);
    }
    bodyBlob = kKartNoBlob;
    for (uint16_t& wheel : wheelBlobs)
        wheel = kKartNoBlob;
}

void kartUpdateShadowBlobs(Kart& kart, float dt)
{
    const bool human = kart.isHuman();
    const bool damaged = kart.damage.isDamaged();
    QeMatrix4 body;
    kart.physics.getBodyMatrix(&body);
    const QeVector4& normal = kart.physics.groundNormal;
    const QeVector4& ground = kart.physics.groundPoint;

    bool active = false;
    float alpha = 0.0f;
    if (kart.bottleRocket == nullptr) {
        const QeVector4 lift = QeVector4{body.row[3].x - ground.x, body.row[3].y - ground.y, body.row[3].z - ground.z, 0};
        const float height = dot3(lift, body.row[1]);
        const float half = 0.5f * kartGlobalValues().get(KG_PHYSICS_WHEEL_FLOOR_TEST_LENGTH);
        if (height <= half) {
            active = true;
            alpha = heightAlpha(height, half);
        }
        if (kart.inBubble != 0 || kart.teleporting != 0) {
            kart.bubbleTime += dt;
            if (kart.bubbleTime > kBubbleShowTime && kart.inBubble != 0 && kart.bubbleShown == 0)
                kart.bubbleReleaseTime += dt;
            alpha = clampUnit(kart.bubbleReleaseTime == 0.0f ? 1.0f - 3.0f * kart.bubbleTime
                                                             : 2.0f * kart.bubbleReleaseTime);
        }
        if (kart.stateMachine.isGhosted())
            alpha *= 0.5f;
    }

    const QeVector4 forward = onGround(body.row[2], normal);
    const QeVector4 side = onGround(body.row[0], normal);
    KartBlob blob = {};
    blob.axes[0] = forward;
    blob.axes[1] = side;
    blob.alpha = alpha;
    blob.active = active ? 1 : 0;
    const bool lowShadow = !human && kart.player != nullptr && kart.player->shadowStyle == 1;
    const float back = damaged ? 0.43f : 0.24f;
    blob.centre = added(added(ground, scaled(normal, lowShadow ? 0.01f : 0.08f)), scaled(forward, -back));
    blob.halfSize[0] = human ? 0.67f : 0.77f;
    blob.halfSize[1] = damaged ? 1.03f : 1.22f;
    blob.atlas[0] = human ? 0.0f : 0.48f;
    blob.atlas[1] = 0.0f;
    blob.atlas[2] = human ? 0.48f : 1.0f;
    blob.atlas[3] = damaged ? 0.718f : 0.855f;
    KartGameServices* services = kart.owner;
    if (services == nullptr)
        return;
    services->updateBlob(kart.bodyBlob, blob);
    if (!human)
        return;
    // Front left, front right, rear right, rear left: the right wheels move towards minus side.
    static const float sideShift[4] = {0.15f, -0.15f, -0.15f, 0.15f};
    for (uint32_t w = 0; w < 4; ++w) {
        if (kart.wheelBlobs[w] == kKartNoBlob)
            continue;
        KartBlob wheel = blob;
        wheel.centre = added(added(kart.physics.stableWheelContacts[w].contactPoint, scaled(normal, 0.05f)), scaled(side, sideShift[w]));
        const bool front = w < 2;
        wheel.halfSize[0] = front ? 0.18f : 0.2f;
        wheel.halfSize[1] = front ? 0.23f : 0.26f;
        wheel.atlas[0] = 0.14f;
        wheel.atlas[1] = 0.86f;
        wheel.atlas[2] = 0.36f;
        wheel.atlas[3] = 1.0f;
        services->updateBlob(kart.wheelBlobs[w], wheel);
    }
}

} // namespace game
