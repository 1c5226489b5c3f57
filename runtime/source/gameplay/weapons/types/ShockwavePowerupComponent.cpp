/*
 * Runs a shockwave that either rides on its user's kart or, after standAt and setVelocity, travels
 * over the ground by itself. Each update ages the wave, refreshes its colour and ring, moves its
 * frame and then searches a sphere around it. The owning machine turns overlapping karts into hits
 * through onCollisionKart, onHit stores them in victims, and applyPushes gives each stored entry
 * one push. That list also serves as the memory of who was already hit. onLaunch clears the
 * projectile state, so standAt and setVelocity have to follow it.
 */
#include "gameplay/weapons/types/ShockwavePowerupComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/maths/QeTransform.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/weapons/WeaponTypes.h"
#include "gameplay/weapons/projectiles/ProjectileFlight.h"
#include "gameplay/weapons/projectiles/ProjectileWorld.h"
#include "kart/component/Kart.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

constexpr float kColourGamma = 2.2f;
const ShockwaveTuning s_noTuning;

// Sets w to 0, so that a position or matrix row can go through vector maths without its w joining
// in; pointAlong sets w back to 1.
QeVector4 asDirection(const QeVector4& v)
{
    return QeVector4{v.x, v.y, v.z, 0.0f};
}

QeVector4 pointAlong(const QeVector4& p, const QeVector4& d, float s)
{
    return QeVector4{p.x + d.x * s, p.y + d.y * s, p.z + d.z * s, 1.0f};
}

// Gives -1 for a null kart or one without player or race data, which onCollisionKart treats as
// having no team.
int32_t teamOf(const Kart* kart)
{
    const Player* player = kart != nullptr ? kart->getPlayer() : nullptr;
    return player != nullptr && player->raceData != nullptr ? player->raceData->teamIndex : -1;
}

// The ease-in-out weight of the ground blend.
float easeInOut(float t)
{
    // Two parabolas that meet at 0.5: an input of 0.25 gives 0.125 and 0.75 gives 0.875.
    return t < 0.5f ? 2.0f * t * t : 1.0f - 2.0f * (1.0f - t) * (1.0f - t);
}

float channel(uint32_t colour, uint32_t shift)
{
    // Picks one byte and maps it to 0..1: shift 8 on 0x804020 takes 0x40, which is 64 / 255, about
    // 0.25.
    return float((colour >> shift) & 0xffu) / 255.0f;
}

} // namespace

const QeObjectTypeInfo ShockwavePowerupComponent::typeInfo("ShockwavePUComp", "ShockwavePowerupComponent",
                                                           &WeaponPowerupComponent::typeInfo);

const QeObjectTypeInfo* ShockwavePowerupComponent::getTypeInfo() const
{
    return &typeInfo;
}

ShockwavePowerupComponent::ShockwavePowerupComponent()
{
    kind = kWeaponBounce;
    // The frame needs valid axes from the start, because a launch without a user kart leaves it as
    // it is.
    qeMatrixIdentity(&frame);
}

const ShockwaveTuning& ShockwavePowerupComponent::tuning() const
{
    return system != nullptr ? system->getKindTuning().shockwave : s_noTuning;
}

const ProjectileWorld* ShockwavePowerupComponent::world() const
{
    return system != nullptr ? system->getProjectileWorld() : nullptr;
}

bool ShockwavePowerupComponent::isVictim(const Kart& kart) const
{
    for (uint32_t i = 0; i < victimCount; ++i)
        if (victims[i].kart == &kart)
            return true;
    return false;
}

void ShockwavePowerupComponent::onLaunch()
{
    // A copy, since the override below writes into it and the shared tuning must stay unchanged
    // for other waves.
    values = tuning().values;
    const PowerupUseRequest& request = getUseRequest();
    // A use may name its own value table; without that record the defaults stay.
    if (request.valuesFlag != 0 && !loadShockwaveOverride(request.valuesName, &values))
        qeTraceChannel("GAME", "Shockwave: no value record \"%s\", the defaults stay\n", request.valuesName);
    userKart = request.user;
    sourceIsProjectile = 0;
    velocitySet = 0;
    velocity = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    // The offset runs along the kart's up, not the world's, so the wave sits right on slopes and
    // banked track too.
    if (userKart != nullptr) {
        userKart->getBodyTransform(&frame);
        frame.row[3] = pointAlong(frame.row[3], normalisedVector(asDirection(frame.row[1])), tuning().yOffset);
    }
    time = 0.0f;
    victimCount = 0;
    ringAmount = 0.0f;
    setPosition(frame.row[3].toPoint());
    if (system != nullptr)
        ++system->editProjectileFigures().shockwaves;
}

void ShockwavePowerupComponent::standAt(const QeMatrix4& transform)
{
    // Stops the wave from riding the kart. userKart is kept, so the user is still spared and its
    // team still counts.
    sourceIsProjectile = 1;
    frame = transform;
    frame.row[3] = frame.row[3].toPoint();
    setPosition(frame.row[3]);
}

bool ShockwavePowerupComponent::setVelocity(const QeVector4& v)
{
    // A velocity with a NaN or infinite part is refused and the earlier one stays, since it would
    // otherwise spread into the frame and the overlap query.
    if (!isFiniteVector(v))
        return false;
    velocitySet = 1;
    velocity = asDirection(v);
    return true;
}

void ShockwavePowerupComponent::update(float dt)
{
    const bool local = isOwnedLocally();
    time += dt;
    // Only the owner ends the wave by time. Other copies live on until killed from elsewhere, with
    // the look held at its end by the clamp in updateLook.
    if (local && time > values.duration) {
        kill();
        return;
    }
    updateLook();
    move(dt);
    setPosition(frame.row[3].toPoint());
    // Comes after the move, so the search uses this frame's position.
    pushStep();
}

void ShockwavePowerupComponent::updateLook()
{
    const ShockwaveTuning& look = tuning();
    // The wave's age as a share of its duration, capped at 1 so that an overdue copy does not run
    // past the end of the graph or colours.
    const float f = qeMinFloat(projectileDivide(time, values.duration), 1.0f);
    ringAmount = sampleShockwaveRadius(values.radiusGraph, f);
    const uint32_t shifts[3] = {16, 8, 0};
    float* out[3] = {&colour.x, &colour.y, &colour.z};
    // The colours are blended as stored and raised to the gamma afterwards. Halfway from 0x80 to
    // 0xff the blend is about 0.75, which comes out near 0.53.
    for (uint32_t c = 0; c < 3; ++c) {
        const float start = channel(look.startColour, shifts[c]);
        const float end = channel(look.endColour, shifts[c]);
        *out[c] = std::pow(start + (end - start) * f, kColourGamma);
    }
    colour.w = 1.0f;
}

// Riding: the wave keeps its heading in the kart's up plane, yOffset above the kart.
void ShockwavePowerupComponent::followUser()
{
    QeMatrix4 kart;
    userKart->getBodyTransform(&kart);
    const QeVector4 up = normalisedVector(asDirection(kart.row[1]));
    // Crossing the kart's up with the wave's old forward rebuilds the axes without taking over the
    // kart's steering. If the two are parallel the cross product is zero and the old axes stay,
    // but the position is still updated.
    const QeVector4 right = qeVec3Cross(up, frame.row[2]);
    if (qeVec3Length(right) > 0.0f) {
        frame.row[0] = normalisedVector(right);
        frame.row[1] = up;
        frame.row[2] = normalisedVector(qeVec3Cross(frame.row[0], up));
    }
    frame.row[3] = pointAlong(kart.row[3], up, tuning().yOffset);
}

void ShockwavePowerupComponent::move(float dt)
{
    if (userKart != nullptr && sourceIsProjectile == 0) {
        followUser();
        return;
    }
    // A wave that does not ride and was given no velocity stands still.
    if (velocitySet == 0)
        return;
    const QeVector4 up = frame.row[1];
    const QeVector4 p = pointAlong(frame.row[3], velocity, dt);
    const ProjectileWorld* queries = world();
    ProjectileRayHit hit;
    // The ray runs from the new position against the wave's own up, for kGroundProbe. With no
    // ground in reach, or no world to ask, the wave flies straight on with its axes unchanged.
    if (queries == nullptr || !queries->castRayStatic(p, pointAlong(p, up, -kGroundProbe), &hit)) {
        frame.row[3] = p;
        return;
    }
    const QeVector4 n = hit.normal;
    const QeVector4 blended = normalisedVector(qeVec4Add(up, qeVec4Scale(asDirection(qeVec4Subtract(n, up)), easeInOut(dt))));
    const QeVector4 d = normalisedVector(velocity);
    const QeVector4 right = qeVec3Cross(blended, d);
    const QeVector4 forward = qeVec3Cross(right, blended);
    frame.row[0] = right;
    frame.row[1] = blended;
    frame.row[2] = forward;
    // Turns the travel into the plane of the blended up, so the next step follows the slope
    // instead of the old line.
    velocity = qeVec4Scale(forward, qeVec3Length(velocity));
    // The wave is put back above the point hit on every grounded step, so gaps to the ground do
    // not build up.
    frame.row[3] = pointAlong(hit.point, n, kGroundClearance);
}

void ShockwavePowerupComponent::pushStep()
{
    const ProjectileWorld* queries = world();
    // Only the owner searches for new hits. The pushes below run on every copy, so a victim that
    // onHit stored elsewhere is pushed there too.
    if (queries != nullptr && isOwnedLocally()) {
        ProjectileOverlap found[kMaxOverlaps];
        const uint32_t count = queries->queryOverlaps(frame.row[3].toPoint(), getSphereRadius(), found, kMaxOverlaps);
        for (uint32_t i = 0; i < count; ++i) {
            if (found[i].kart != nullptr) {
                if (!found[i].kart->stateMachine.isGhosted() && found[i].kart != userKart)
                    onCollisionKart(*found[i].kart);
                continue;
            }
            WeaponPowerupComponent* other = found[i].weapon;
            if (other != nullptr && other != this && other->isLive() && other->isOwnedLocally() &&
                other->kind == kWeaponRicochetProjectile) {
                // The projectile is told of the collision while it is still live, and is killed
                // after that.
                other->onCollisionWeapon(*this);
                other->kill();
            }
        }
    }
    applyPushes();
}

// A push never lifts: its upward part is taken away, a downward part counts twice.
void ShockwavePowerupComponent::applyPushes()
{
    const ProjectileWorld* queries = world();
    for (uint32_t i = 0; i < victimCount; ++i) {
        Victim& victim = victims[i];
        if (victim.applied != 0 || victim.kart == nullptr)
            continue;
        // Marked before the checks that can skip the entry, so each victim gets one attempt, even
        // without a world or with a push that is not finite.
        victim.applied = 1;
        QeMatrix4 kart;
        QeVector4 kartVelocity;
        if (queries == nullptr)
            continue;
        queries->getKartMotion(*victim.kart, &kart, &kartVelocity);
        const QeVector4 up = normalisedVector(asDirection(kart.row[1]));
        const QeVector4 push = qeVec4Scale(victim.direction, values.lowForce);
        // With an upward part of 4 the result is 4 - 4 = 0; with -4 it is -4 - 4 = -8.
        const QeVector4 pressed = qeVec4Subtract(push, qeVec4Scale(up, std::fabs(qeVec3Dot(push, up))));
        if (!isFiniteVector(pressed))
            continue;
        queries->pushKart(*victim.kart, asDirection(pressed));
        if (system != nullptr)
            ++system->editProjectileFigures().shockwavePushes;
    }
}

void ShockwavePowerupComponent::onCollisionKart(Kart& kart)
{
    // The isVictim test keeps a kart that stays inside the sphere for many frames from being hit
    // again on each one.
    if (&kart == userKart || isVictim(kart) || !isOwnedLocally())
        return;
    const int32_t team = teamOf(userKart);
    // A user without a team has -1 and skips this test, so two karts without teams do not count as
    // team mates.
    if (team >= 0 && teamOf(&kart) == team)
        return;
    const ProjectileWorld* queries = world();
    QeMatrix4 body;
    QeVector4 kartVelocity;
    if (queries != nullptr)
        queries->getKartMotion(kart, &body, &kartVelocity);
    else
        kart.getBodyTransform(&body);
    const QeVector4 c = asDirection(qeVec4Subtract(body.row[3], frame.row[3]));
    QeVector4 direction = normalisedVector(c);
    const QeVector4 forward = normalisedVector(asDirection(frame.row[2]));
    // Rounding can take the dot product of two unit vectors just past 1, where acos gives NaN,
    // hence the clamp.
    const float angle = std::acos(qeMaxFloat(-1.0f, qeMinFloat(qeVec3Dot(direction, forward), 1.0f)));
    if (angle <= kFrontHalfAngle) {
        // Ahead: pushed sideways, off the wave's centre line.
        const QeVector4 side = normalisedVector(asDirection(frame.row[0]));
        // The side is the one the kart is already on. With side (1, 0, 0), a kart at x = -1 is
        // pushed towards -x, and one exactly on the line goes along side.
        direction = qeVec3Dot(c, side) < 0.0f ? qeVec4Scale(side, -1.0f) : side;
    }
    // A kart at the very centre has no direction to be pushed along.
    if (qeVec3Length(direction) == 0.0f || !isFiniteVector(direction))
        return;
    reportHit(kart, direction);
}

void ShockwavePowerupComponent::onHit(Kart& victim, PowerupUseRequest* request, const QeVector4& direction,
                                      uint32_t value)
{
    (void)value;
    // Counted before the report is filled, so the first hit of a use is reported as 1. Without a
    // request the component's own one is read and the count is 1.
    if (request != nullptr)
        ++request->hitCount;
    const PowerupUseRequest& own = request != nullptr ? *request : getUseRequest();
    WeaponHitReport report;
    report.kind = own.kind;
    report.attacker = own.user;
    report.victim = &victim;
    report.firedBackwards = own.launchVariant == kFireAlternative || own.launchVariant == kFireBackwards ? 1 : 0;
    report.hitCount = request != nullptr ? request->hitCount : 1;
    report.awardTime = own.awardTime;
    sendWeaponHit(report);
    // The report has gone out by now; a repeated victim, a full list or a direction that is not
    // finite only means that no push is stored.
    if (isVictim(victim) || victimCount >= kMaxVictims || !isFiniteVector(direction))
        return;
    Victim& entry = victims[victimCount++];
    entry.kart = &victim;
    entry.direction = asDirection(direction);
    entry.valueIndex = kLowForceIndex;
    entry.applied = 0;
}

void ShockwavePowerupComponent::onKill()
{
    // Entries not yet pushed are dropped with the wave.
    victimCount = 0;
}

void ShockwavePowerupComponent::onReset()
{
    velocity = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    velocitySet = 0;
    // The kart pointer is let go here, so a pooled wave does not hold on to a kart from an earlier
    // use.
    userKart = nullptr;
    sourceIsProjectile = 0;
    victimCount = 0;
    time = 0.0f;
}

} // namespace game
