/*
 * Records the projectiles' debug shapes into the calling thread's context. drawProjectileProbes
 * takes the context from beginProjectileDebug, draws through the line and sphere helpers and puts
 * the context's state back at the end. The helpers themselves overwrite transform and colour and
 * restore neither, so a caller that cares must save the state around them.
 */
#include "gameplay/weapons/projectiles/ProjectileDebugDraw.h"

#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/debug/QeDebugDrawContext.h"

using qevo::QeDebugDraw;
using qevo::QeDebugDrawContext;
using qevo::QeVector4;

namespace game {

namespace {
constexpr float kProbeHitSphere = 0.05f;
}

uint32_t projectileDebugPacked(uint32_t argb)
{
    // Swaps the red and blue bytes and keeps alpha and green: kDebugBlue 0xff0000ff becomes
    // 0xffff0000.
    const uint32_t red = (argb >> 16) & 0xffu, blue = argb & 0xffu;
    return (argb & 0xff00ff00u) | (blue << 16) | red;
}

bool isDebugGroupEnabled(const char* group)
{
    return QeDebugDraw::instance().isGroupEnabled(group);
}

bool isCornerGroupEnabled()
{
    return isDebugGroupEnabled(kCornerDebugGroup);
}

QeDebugDrawContext* beginProjectileDebug(const char* group)
{
    QeDebugDraw& draw = QeDebugDraw::instance();
    QeDebugDrawContext* context = draw.getThreadContext();
    return context != nullptr && draw.isGroupEnabled(group) ? context : nullptr;
}

void drawDebugLine(QeDebugDrawContext& context, const QeVector4& from, const QeVector4& to, uint32_t argb)
{
    // Both points are given untransformed, so the scale and position a previous sphere left in the
    // context must go first.
    context.resetTransform();
    context.setColour(projectileDebugPacked(argb));
    const QeVector4 points[2] = {from, to};
    context.drawLines(points, 2);
}

void drawDebugSphere(QeDebugDrawContext& context, const QeVector4& centre, float radius, uint32_t argb)
{
    context.resetTransform();
    context.setScale(QeVector4{radius, radius, radius, 0.0f});
    context.setPosition(centre);
    context.setColour(projectileDebugPacked(argb));
    context.drawSphere();
}

bool drawProjectileProbes(const ProjectileFlightState& flight)
{
    QeDebugDrawContext* context = beginProjectileDebug(kProjectileDebugGroup);
    if (context == nullptr)
        return false;
    const qevo::QeDebugDrawState saved = context->state;
    context->pushGroup(qevo::QeFixedString32(kProjectileDebugGroup));
    // updateProjectileFlight casts these probes only while in ground contact, so in the air it
    // leaves the segments as they were.
    const ProjectileSegment* segments[kProbeCount] = {&flight.frontSegment, &flight.sideSegmentA, &flight.sideSegmentB};
    const ProjectileProbeSet& set = flight.probes;
    const uint32_t hitColour = set.allHit() ? kDebugGreen : kDebugBlue;
    for (uint32_t i = 0; i < kProbeCount; ++i) {
        const ProjectileProbe& probe = set.probes[i];
        drawDebugLine(*context, segments[i]->start, segments[i]->end, probe.hit != 0 ? kDebugGreen : kDebugBlue);
        if (probe.hit != 0)
            drawDebugSphere(*context, probe.point, kProbeHitSphere, hitColour);
    }
    if (set.allAcceptedHit()) {
        // The accepted points, not this cast's raw hits, are what groundFrame builds the
        // projectile's orientation from.
        const QeVector4& a = set.accepted[0].point;
        const QeVector4& b = set.accepted[1].point;
        const QeVector4& c = set.accepted[2].point;
        const QeVector4 triangles[6] = {a, b, c, a, c, b};
        context->resetTransform();
        context->setColour(projectileDebugPacked(kDebugGreen));
        context->drawTriangles(triangles, 6);
    }
    context->popGroup();
    context->state = saved;
    return true;
}

} // namespace game
