// Bodies of the pill group and background controls.
#include "osd/controls/OsdControlsPills.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "base/core/QeObjectTypeInfo.h"
#include "osd/controls/OsdControlsBoard.h"
#include "osd/elements/OsdElementsBoard.h"
#include "osd/elements/OsdElementsStandings.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

// The contexts compared below: updateGroup reacts to "pill" and "rtt", updateBackground to
// "elimination" and "pill".
constexpr uint32_t kPill = qeUIHashName("pill");
constexpr uint32_t kRenderTarget = qeUIHashName("rtt");
constexpr uint32_t kElimination = qeUIHashName("elimination");

// The slide's apply: a requested entry restarts, then counts its frames.
void applyAnimation(HudPillAnimation& animation)
{
    if (animation.entry == kPillEntryNone)
        return;
    // A count of -1 marks a restart. It goes to 0 here and to 1 just below, so the first applied
    // frame already reads 1.
    if (animation.count == -1)
        animation.count = 0;
    ++animation.count;
}

} // namespace

const QeObjectTypeInfo OsdControlLeftPill::typeInfo("OsdControlLeftPill", "OsdControlLeftPill", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlRightPill::typeInfo("OsdControlRightPill", "OsdControlRightPill", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlLeftPillBg::typeInfo("OsdControlLeftPillBg", "OsdControlLeftPillBg", &OsdControl::typeInfo);
const QeObjectTypeInfo OsdControlRightPillBg::typeInfo("OsdControlRightPillBg", "OsdControlRightPillBg", &OsdControl::typeInfo);

void OsdControlPillBase::updateGroup(float frameTime)
{
    // The motion is null while the binding resolves to no pill record, and the group is then
    // hidden.
    PillMotion* motion = resolveMotion();
    const bool running = motion != nullptr && motion->phase != kPillIdle;
    // Only "pill" advances the slide. An "rtt" control on the same record must not step it as
    // well, or one frame would count as two.
    if (motion != nullptr && context == kPill)
        applyAnimation(motion->animation);
    setVisible(running && (context == kPill || context == kRenderTarget));
    QeUIControl::update(frameTime);
}

void OsdControlPillBase::updateBackground(float frameTime)
{
    const PillMotion* motion = resolveMotion();
    const bool running = motion != nullptr && motion->phase != kPillIdle;
    // These two contexts follow the phase. Any other context is hidden when no record resolves and
    // otherwise keeps the visibility it already has.
    if (context == kElimination || context == kPill)
        setVisible(running);
    else if (motion == nullptr)
        setVisible(false);
    QeUIControl::update(frameTime);
}

// Rotation about the screen normal by the shake angle, then the shake's offset.
uint32_t OsdControlPillBase::shakeOverride() const
{
    const PillMotion* motion = resolveMotion();
    // The result is 0, with no transform written, when there is no record or the control is not
    // shown.
    if (motion == nullptr || !isShown())
        return 0;
    const HudShake& shake = motion->shake;
    // The angle is in radians. At 0 the cosine is 1 and the sine 0, so only the offset moves the
    // pill.
    const float c = std::cos(shake.angle), s = std::sin(shake.angle);
    OsdTransform placed;
    placed.m[0][0] = c;
    placed.m[0][1] = s;
    placed.m[1][0] = -s;
    placed.m[1][1] = c;
    // The offset sits in the fourth row, the translation row for row vectors, so it is added after
    // the rotation and is not turned by it.
    placed.m[3][0] = shake.x;
    placed.m[3][1] = shake.y;
    return osdWriteDrawTransform(owner, "Pills.Position", placed);
}

// The pointer leads into the resolved record, not to a copy, so the step made in updateGroup is
// kept there for the next frame.
PillMotion* OsdControlLeftPill::resolveMotion() const
{
    auto* pill = resolve<LeftPillRecord>();
    return pill != nullptr ? &pill->motion : nullptr;
}

PillMotion* OsdControlRightPill::resolveMotion() const
{
    auto* pill = resolve<RightPillRecord>();
    return pill != nullptr ? &pill->motion : nullptr;
}

PillMotion* OsdControlLeftPillBg::resolveMotion() const
{
    auto* pill = resolve<LeftPillRecord>();
    return pill != nullptr ? &pill->motion : nullptr;
}

PillMotion* OsdControlRightPillBg::resolveMotion() const
{
    auto* pill = resolve<RightPillRecord>();
    return pill != nullptr ? &pill->motion : nullptr;
}

void OsdControlLeftPill::update(float frameTime)
{
    updateGroup(frameTime);
}

void OsdControlRightPill::update(float frameTime)
{
    updateGroup(frameTime);
}

void OsdControlLeftPillBg::update(float frameTime)
{
    updateBackground(frameTime);
}

void OsdControlRightPillBg::update(float frameTime)
{
    updateBackground(frameTime);
}

uint32_t OsdControlLeftPillBg::getOverrideKey() const
{
    return shakeOverride();
}

uint32_t OsdControlRightPillBg::getOverrideKey() const
{
    return shakeOverride();
}

} // namespace game
