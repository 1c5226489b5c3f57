/*
 * Runs a cloud of smoke that is placed once behind a kart and then swells where it stands. Launch
 * copies most of the tuning into the component and works out the starting radius and growth rate.
 * Each update counts down the user's grace time, looks for karts to hit, ages the cloud and then
 * either ends it or grows it. The list of karts already hit links these steps: a hit adds a kart,
 * and finding it outside the collision radius removes it, so driving back in can count again.
 */
#include "gameplay/weapons/types/SmokeScreenPowerupComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/weapons/WeaponTypes.h"
#include "gameplay/weapons/projectiles/ProjectileFlight.h"
#include "gameplay/weapons/projectiles/ProjectileWorld.h"
#include "gameplay/weapons/types/TrapSupport.h"
#include "gameplay/weapons/types/TrapTuning.h"
#include "kart/component/Kart.h"

namespace game {

using namespace qevo;

namespace {

constexpr float kPercent = 0.01f;
// Stands in while the component has no weapons system. Its fields are all zero, so a cloud
// launched with it has no size and no life.
const SmokeScreenTuning s_noTuning;

} // namespace

const QeObjectTypeInfo SmokeScreenPowerupComponent::typeInfo("SmokeScreen", "SmokeScreenPowerupComponent",
                                                             &WeaponPowerupComponent::typeInfo);

const QeObjectTypeInfo* SmokeScreenPowerupComponent::getTypeInfo() const
{
    return &typeInfo;
}

SmokeScreenPowerupComponent::SmokeScreenPowerupComponent()
{
    kind = kWeaponSmokeScreenKind;
    qeMatrixIdentity(&transform);
}

const SmokeScreenTuning& SmokeScreenPowerupComponent::tuning() const
{
    return system != nullptr ? system->getTrapTuning().smokeScreen : s_noTuning;
}

// Sizes are copied here, so a later change of tuning leaves a living cloud's radii and life alone.
// With radii 2 and 6, a life of 4 and a collision percentage of 80, the cloud starts with a
// collision radius of 1.6 and a growth rate of 1 m/s.
void SmokeScreenPowerupComponent::onLaunch()
{
    const SmokeScreenTuning& values = tuning();
    ownerGraceTime = values.ownerCooldown;
    age = 0.0f;
    initialRadius = values.initialRadius;
    finalRadius = values.finalRadius;
    life = values.life;
    collisionFraction = values.collisionRadiusPercent * kPercent;
    radius = initialRadius;
    collisionRadius = collisionFraction * initialRadius;
    // A zero life ends the cloud in its first update; it never grows.
    growthRate = life > 0.0f ? (finalRadius - initialRadius) / life : 0.0f;
    visualScale = 2.0f * radius;
    hitKartCount = 0;
    const Kart* user = getUseRequest().user;
    if (user != nullptr)
        trapKartFrame(*user, &transform);
    // Raises the point along the kart's up axis, then moves it back along the forward axis, hence
    // the minus sign. The axes are normalised first so that both distances stay in metres whatever
    // the length of the rows.
    const QeVector4 raised = trapPointAlong(transform.row[3], normalisedVector(transform.row[1]), values.initialHeight);
    transform.row[3] = trapPointAlong(raised, normalisedVector(transform.row[2]), -values.dropDistance);
    setPosition(transform.row[3]);
}

bool SmokeScreenPowerupComponent::isWithinRadius(const QeVector4& point, float r) const
{
    // The comparison is strict, so a point exactly on the edge is outside and a radius of 0
    // contains nothing.
    return trapDistanceSquared(point, getPosition()) < r * r;
}

bool SmokeScreenPowerupComponent::isInside(const Kart& kart) const
{
    for (uint32_t i = 0; i < hitKartCount; ++i)
        if (hitKarts[i] == &kart)
            return true;
    return false;
}

void SmokeScreenPowerupComponent::forgetKart(const Kart& kart)
{
    // Closes the gap in place: kept never runs ahead of i, so no entry is overwritten before it is
    // read. A kart that is not listed changes nothing.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < hitKartCount; ++i)
        if (hitKarts[i] != &kart)
            hitKarts[kept++] = hitKarts[i];
    hitKartCount = kept;
}

// The walk hits the first kart newly inside the collision radius; karts already hit are passed
// over, so one parked in the cloud does not shield the others. Karts outside it leave the list.
void SmokeScreenPowerupComponent::update(float dt)
{
    ownerGraceTime = qeMaxFloat(ownerGraceTime - dt, 0.0f);
    const ProjectileWorld* queries = system != nullptr ? system->getProjectileWorld() : nullptr;
    if (queries != nullptr) {
        ProjectileOverlap found[kMaxOverlaps];
        // Searches out to the final radius rather than the current collision radius, so that karts
        // which have left the collision radius but are still near are found and can be forgotten.
        // With a final radius of 6 and a collision radius of 1.6, a kart 3 m away is returned and
        // dropped from the list.
        const uint32_t count = queries->queryOverlaps(getPosition(), finalRadius, found, kMaxOverlaps);
        const Kart* user = getUseRequest().user;
        for (uint32_t i = 0; i < count; ++i) {
            Kart* kart = found[i].kart;
            if (kart == nullptr || kart->stateMachine.isGhosted() || (kart == user && ownerGraceTime > 0.0f))
                continue;
            if (!isWithinRadius(found[i].position, collisionRadius)) {
                forgetKart(*kart);
                continue;
            }
            if (isInside(*kart))
                continue;
            onCollisionKart(*kart);
            break;
        }
    }
    age += dt;
    // In a network session only the owning machine ends the cloud by age. Elsewhere it stays past
    // its life without growing, because grow stops once age exceeds life.
    if (life <= age && (isOwnedLocally() || system == nullptr || !system->hasNetworkSession())) {
        kill();
        return;
    }
    grow(dt);
}

void SmokeScreenPowerupComponent::grow(float dt)
{
    if (finalRadius >= radius && age <= life && life > 0.0f) {
        // The curve scales the even growth rate: at 1 m/s, a curve value of 0.5 and a step of 0.1
        // s add 0.05 m. An empty curve evaluates to 0 and keeps the cloud at its initial size.
        // Testing life first also keeps the division by it valid.
        radius += tuning().expansionRate.evaluate(age / life) * growthRate * dt;
        collisionRadius = radius * collisionFraction;
    }
    visualScale = 2.0f * radius;
}

void SmokeScreenPowerupComponent::onCollisionKart(Kart& kart)
{
    if (isInside(kart) || kart.canBeHit == 0 || kart.getPlayer() == nullptr)
        return;
    // Only the machine driving the kart reports the hit, but the kart is listed on each machine
    // that gets this far, which stops the cloud from striking it again while it stays inside.
    if (kart.locallyDriven)
        reportHit(kart, QeVector4{0.0f, 0.0f, 0.0f, 0.0f});
    if (hitKartCount < kMaxHitKarts)
        hitKarts[hitKartCount++] = &kart;
}

void SmokeScreenPowerupComponent::onHit(Kart& victim, PowerupUseRequest* request, const QeVector4& direction,
                                        uint32_t value)
{
    (void)direction, (void)value;
    const PowerupUseRequest& own = getUseRequest();
    WeaponHitReport report = hitReport(victim, request);
    report.firedBackwards = own.launchVariant == kFireAlternative || own.launchVariant == kFireBackwards ? 1 : 0;
    sendWeaponHit(report);
    Player* player = victim.getPlayer();
    if (player != nullptr && player->raceData != nullptr)
        player->raceData->smoked = 1;
    if (system != nullptr)
        ++system->editTrapFigures().smokeHits;
}

void SmokeScreenPowerupComponent::onReset()
{
    hitKartCount = 0;
    radius = 0.0f;
    collisionRadius = 0.0f;
}

} // namespace game
