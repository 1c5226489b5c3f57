/*
 * Runs a ground trap from launch until it bursts. A dropped trap first rides at a fixed offset
 * from its user's kart until the attach time is over, while a thrown one flies at once. After that
 * the owning machine alternates between probing for ground and falling, until enough probes touch
 * and the trap rests, or bursts if the surface is not driveable. Each update then tests for karts
 * and certain weapons in reach and grows the visible scale along a curve. The user's weapon-size
 * modifier widens the reach and must be undone before the pooled trap is used again.
 */
#include "gameplay/weapons/types/OilSplatPowerupComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "game_event_structure/Player.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/weapons/WeaponTypes.h"
#include "gameplay/weapons/projectiles/ProjectileFlight.h"
#include "gameplay/weapons/projectiles/ProjectileWorld.h"
#include "gameplay/weapons/types/TrapSupport.h"
#include "gameplay/weapons/types/TrapTuning.h"
#include "kart/component/Kart.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kOneOver180 = 0.0055555557f;
constexpr float kProbeLift = 0.2f; // m above the trap where the settle probes start
const QeVector4 kWorldUp = {0.0f, 1.0f, 0.0f, 0.0f};
// Static, so the reference tuning() returns without a system stays valid.
const OilSplatTuning s_noTuning;

// The settle probes in the trap's frame: front, back, right, left.
const QeVector4 s_probeOffsets[OilSplatPowerupComponent::kProbes] = {
    {0.0f, kProbeLift, 1.0f, 0.0f},
    {0.0f, kProbeLift, -1.0f, 0.0f},
    {1.0f, kProbeLift, 0.0f, 0.0f},
    {-1.0f, kProbeLift, 0.0f, 0.0f},
};

// The launch variants of a triple's spread and where each trap sits across the kart.
enum TrapSpreadSlot : uint32_t {
    kSpreadHalfRight = 4,
    kSpreadHalfLeft = 5,
    kSpreadMiddle = 6,
    kSpreadRight = 7,
    kSpreadLeft = 8,
};

// Positive values lie along the kart's side axis. With a separation of 2 m the five variants sit
// at 2, 1, 0, -1 and -2 m; the middle one and any variant outside the spread get 0.
float spreadFactor(uint32_t variant)
{
    switch (variant) {
    case kSpreadHalfRight:
        return 0.5f;
    case kSpreadHalfLeft:
        return -0.5f;
    case kSpreadRight:
        return 1.0f;
    case kSpreadLeft:
        return -1.0f;
    default:
        return 0.0f;
    }
}

// The user's weapon-size modifier; an unset (non-positive) size counts as 1.
float weaponSizeOf(const Kart& kart)
{
    const Player* player = kart.getPlayer();
    if (player == nullptr)
        return 1.0f;
    const float size = player->getHandlingModifiers().getFloatStat(OilSplatPowerupComponent::kWeaponSizeStat);
    return size > 0.0f ? size : 1.0f;
}

} // namespace

const QeObjectTypeInfo OilSplatPowerupComponent::typeInfo("OilSplat", "OilSplatPowerupComponent",
                                                          &WeaponPowerupComponent::typeInfo);

const QeObjectTypeInfo* OilSplatPowerupComponent::getTypeInfo() const
{
    return &typeInfo;
}

OilSplatPowerupComponent::OilSplatPowerupComponent()
{
    // Code that tells weapons apart by kind sees this trap as kWeaponBubbleTrap.
    kind = kWeaponBubbleTrap;
}

const OilSplatTuning& OilSplatPowerupComponent::tuning() const
{
    return system != nullptr ? system->getTrapTuning().oilSplat : s_noTuning;
}

const ProjectileWorld* OilSplatPowerupComponent::world() const
{
    return system != nullptr ? system->getProjectileWorld() : nullptr;
}

// The axes are normalised so that any scale in the matrix stays out of the probe offsets, which
// are measured in metres along them.
void OilSplatPowerupComponent::setTransform(const QeMatrix4& matrix)
{
    side = normalisedVector(matrix.row[0]);
    up = normalisedVector(matrix.row[1]);
    forward = normalisedVector(matrix.row[2]);
    setPosition(matrix.row[3].toPoint());
}

void OilSplatPowerupComponent::takeWeaponSize(const Kart& user)
{
    const float size = weaponSizeOf(user);
    // At size 1 nothing is written, so sizeFactor and shapeScale must already be 1 here;
    // rebuildAtUnitSize sees to that after each resized use.
    if (user.getPlayer() == nullptr || size == 1.0f)
        return;
    sizeFactor = size;
    resized = 1;
    shapeScale = size;
}

void OilSplatPowerupComponent::onLaunch()
{
    const OilSplatTuning& values = tuning();
    const PowerupUseRequest& request = getUseRequest();
    // The trap is pooled, so whatever its last use left is cleared before the early return for a
    // request without a user.
    settled = 0;
    thrown = 0;
    attached = 0;
    velocity = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    for (uint8_t& hit : probeHit)
        hit = 0;
    if (request.user == nullptr)
        return;
    const Kart& user = *request.user;
    takeWeaponSize(user);
    // A resized trap is dropped further from the kart in proportion to its size; at size 1 the
    // factor is exactly 1.
    const float k = resized != 0 ? kGrownSizeFactor * sizeFactor : 1.0f;
    ownerGraceTime = values.ownerCooldown;
    QeMatrix4 kart;
    trapKartFrame(user, &kart);
    scaleTime = 0.0f;
    scale = 0.0f;
    dropOffset = QeVector4{0.0f, kDropHeight, kDropBehind * k, 0.0f};
    // The start is kept apart from dropOffset because a throw begins above the kart, while ride()
    // goes on using dropOffset for dropped traps.
    QeVector4 start = dropOffset;
    if (request.launchVariant == kFireAlternative || request.launchVariant == kFireForwards) {
        start = QeVector4{0.0f, kThrowHeight, 0.0f, 0.0f};
        launchThrown(kart);
    } else {
        attachTimeLeft = values.attachTime;
        attached = 1;
    }
    QeMatrix4 placed = kart;
    placed.row[3] = trapPointInFrame(kart, start);
    setTransform(placed);
    launchForward = forward;
    // Gravity pulls against the up axis at launch, not the world's, so a trap released on a banked
    // road falls toward that road. It is set only here and does not turn with the kart while the
    // trap rides.
    gravity = qeVec4Scale(up, -values.gravityScale * kWorldGravity);
    // This comes last because it replaces both the position and dropOffset. The axes stay the
    // kart's, so launchForward and gravity above still hold.
    if (request.isSpread())
        placeSpread(kart);
}

// The throw reaches launchRange on flat ground; its climb comes from forwardsspeed alone.
void OilSplatPowerupComponent::launchThrown(const QeMatrix4& kart)
{
    const OilSplatTuning& values = tuning();
    thrown = 1;
    // The forward speed is solved from range = v² · sin(2 · angle) / g. With a range of 20 m, g of
    // 10 and 45 degrees, v is sqrt(200), about 14.1 m/s, of which cos(45°) leaves 10 m/s forward.
    // The climb is forwardsSpeed · sin(angle). The kart's own velocity is not added.
    const float angle = values.launchAngle * kPi * kOneOver180;
    const float g = values.gravityScale * kWorldGravity;
    const float lift = std::sin(2.0f * angle);
    // A zero or missing angle (or range) gives no forward speed rather than a division by 0.
    const float reach = values.launchRange * g;
    const float launchSpeed = lift > 0.0f && reach > 0.0f ? std::sqrt(reach / lift) : 0.0f;
    velocity = qeVec4Add(qeVec4Scale(normalisedVector(kart.row[2]), launchSpeed * std::cos(angle)),
                         qeVec4Scale(normalisedVector(kart.row[1]), values.forwardsSpeed * std::sin(angle)));
}

// The sideways shift is added to overrideOffset, which here replaces the usual drop height and
// distance. Storing the sum in dropOffset makes ride() hold the trap in its lane. With a
// separation of 2 and a size of 1, kSpreadHalfLeft shifts it by -1.
void OilSplatPowerupComponent::placeSpread(const QeMatrix4& kart)
{
    const OilSplatTuning& values = tuning();
    const Kart* user = getUseRequest().user;
    const float size = user != nullptr && user->getPlayer() != nullptr ? kGrownSizeFactor * weaponSizeOf(*user) : 1.0f;
    const float d = values.trapSeparation * size * spreadFactor(getUseRequest().launchVariant);
    dropOffset = qeVec4Add(values.overrideOffset, QeVector4{d, 0.0f, 0.0f, 0.0f});
    QeMatrix4 placed = kart;
    placed.row[3] = trapPointInFrame(kart, dropOffset);
    setTransform(placed);
}

// The timer runs first, so a trap let go this frame starts settling or falling in the same update.
// The owner's grace time counts down only once the trap is off the kart. settle() may kill the
// trap, hence the check before falling, and checkOverlaps() may too, hence the one before growing.
void OilSplatPowerupComponent::update(float dt)
{
    updateAttachTimer(dt);
    if (attached != 0) {
        ride();
    } else {
        ownerGraceTime = qeMaxFloat(ownerGraceTime - dt, 0.0f);
        if (isOwnedLocally()) {
            settle();
            if (!isActive())
                return;
            if (settled == 0)
                fall(dt);
        }
    }
    if (settled != 0)
        rideCarrier();
    checkOverlaps();
    if (isActive())
        growIn(dt);
}

void OilSplatPowerupComponent::updateAttachTimer(float dt)
{
    if (attached == 0)
        return;
    // The release comes in the update after the time reaches 0: with 0.5 s left and steps of 0.25
    // s, two updates use it up and the third lets go. A time of 0 lets go in the first update.
    if (attachTimeLeft > 0.0f)
        attachTimeLeft -= dt;
    else
        attached = 0;
}

void OilSplatPowerupComponent::ride()
{
    const Kart* user = getUseRequest().user;
    if (user == nullptr)
        return;
    QeMatrix4 kart;
    trapKartFrame(*user, &kart);
    QeMatrix4 placed = kart;
    placed.row[3] = trapPointInFrame(kart, dropOffset);
    setTransform(placed);
    // Refreshed each frame so that the trap falls with the heading the kart had when it let go.
    launchForward = forward;
}

// A resting trap moves with the mover or lily pad it lies on.
void OilSplatPowerupComponent::rideCarrier()
{
    const QeVector4 move = takeParentMove();
    if (move.x != 0.0f || move.y != 0.0f || move.z != 0.0f)
        setPosition(qeVec4Add(getPosition(), move));
}

// Free flight under the trap's own gravity. The segment it moves along is cast: it stops on what
// it meets, sliding along surfaces that are not driveable and lying down on driveable ground.
void OilSplatPowerupComponent::fall(float dt)
{
    // Velocity is updated before the position, so the segment cast below already includes this
    // step's gravity. Without a world to query, the trap moves on unhindered.
    velocity = qeVec4Add(velocity, qeVec4Scale(gravity, dt));
    const QeVector4 from = getPosition();
    const QeVector4 to = trapPointAlong(from, velocity, dt);
    ProjectileRayHit hit;
    const ProjectileWorld* queries = world();
    if (queries == nullptr || !queries->castRay(from, to, &hit)) {
        setPosition(to);
        return;
    }
    // Halfway down the probes' reach, so the next settle step finds this ground.
    const float rest = 0.5f * qeMaxFloat(tuning().surfaceDistance - kProbeLift, 0.0f);
    // With a surfaceDistance of 1.0 and a lift of 0.2, rest is 0.4 m. The probes then start 0.6 m
    // above the ground and reach 1.0 m, so they touch it.
    setPosition(trapPointAlong(hit.point, hit.normal, rest));
    // Only the part of the velocity going into the surface is removed, which leaves the slide:
    // (3,-4,0) against normal (0,1,0) becomes (3,0,0). A trap already moving away keeps its
    // velocity.
    const float into = qeVec3Dot(velocity, hit.normal);
    if (into < 0.0f)
        velocity = qeVec4Subtract(velocity, qeVec4Scale(hit.normal, into));
    // The axes are turned to the ground while keeping the heading as far as the slope allows. The
    // trap is not settled yet; the next update's settle() decides that.
    if (hit.driveable != 0) {
        up = hit.normal;
        side = normalisedVector(qeVec3Cross(hit.normal, forward));
        forward = normalisedVector(qeVec3Cross(side, hit.normal));
        velocity = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    }
}

QeVector4 OilSplatPowerupComponent::probeStart(uint32_t probe) const
{
    const QeVector4& o = s_probeOffsets[probe];
    QeVector4 p = trapPointAlong(getPosition(), side, o.x);
    p = trapPointAlong(p, up, o.y);
    return trapPointAlong(p, forward, o.z);
}

// The four probes down from the trap's footprint; how many reached ground, *bad when one of them
// found a surface that is not driveable. settleDepth becomes the shortest reach.
bool OilSplatPowerupComponent::castSettleProbes(bool* bad)
{
    const ProjectileWorld* queries = world();
    const float reach = tuning().surfaceDistance;
    uint32_t hits = 0;
    // Starts huge so that the first hit replaces it. With no hits it stays huge, so it may be used
    // only when this method returns true.
    settleDepth = 1e38f;
    *bad = false;
    for (uint32_t i = 0; i < kProbes; ++i) {
        ProjectileRayHit hit;
        const QeVector4 start = probeStart(i);
        probeHit[i] = queries != nullptr && queries->castRay(start, trapPointAlong(start, up, -reach), &hit) ? 1 : 0;
        if (probeHit[i] == 0)
            continue;
        ++hits;
        settleDepth = qeMinFloat(settleDepth, hit.fraction * reach);
        if (hit.driveable == 0)
            *bad = true;
    }
    // Three of the four probes are enough, so a trap can rest with one side over an edge. A single
    // surface that is not driveable among those hit still sets *bad.
    return hits > 2;
}

void OilSplatPowerupComponent::settle()
{
    if (settled != 0 || !isActive())
        return;
    bool bad = false;
    if (castSettleProbes(&bad)) {
        // A trap that lands on what is not road bursts there and says nothing of resting.
        if (bad) {
            if (system != nullptr)
                ++system->editTrapFigures().trapsOffRoad;
            kill();
            return;
        }
        settled = 1;
        attachToGround = 1;
        velocity = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
        // Lifts the trap until the shortest probe just spans its reach. With a surfaceDistance of
        // 1.0 and a settleDepth of 0.6 it rises 0.4 m, which puts it 0.8 m above flat ground.
        setPosition(trapPointAlong(getPosition(), up, tuning().surfaceDistance - settleDepth));
        if (system != nullptr)
            ++system->editTrapFigures().trapsSettled;
        // Sent after the lift because the message carries the resting position.
        sendFixed();
        return;
    }
    alignToGround();
}

// While it falls the trap keeps its launch heading and leans into the ground below it.
void OilSplatPowerupComponent::alignToGround()
{
    const ProjectileWorld* queries = world();
    // World up stands in when no driveable ground lies within kGroundSearch, so the trap levels
    // its roll over a gap or beside a wall.
    QeVector4 n = kWorldUp;
    ProjectileRayHit hit;
    if (queries != nullptr &&
        queries->castRay(getPosition(), trapPointAlong(getPosition(), up, -kGroundSearch), &hit) && hit.driveable != 0)
        n = hit.normal;
    const QeVector4 newSide = normalisedVector(qeVec3Cross(n, launchForward));
    // Side is zero when the heading runs along the normal, and no frame can be built from it, so
    // the old axes stay.
    if (qeVec3Length(newSide) == 0.0f)
        return;
    side = newSide;
    // Up is taken from the launch heading, not from the normal, so the trap rolls with the ground
    // but never pitches away from its heading.
    up = normalisedVector(qeVec3Cross(launchForward, side));
    forward = launchForward;
}

void OilSplatPowerupComponent::sendFixed()
{
    GameMessageBus* bus = GameMessageBus::get();
    if (bus == nullptr)
        return;
    TrapBubbleFixedMessage fixed{};
    fixed.user = getUseRequest().user;
    fixed.position = getPosition();
    bus->send(&fixed.header, kTrapBubbleFixed, sizeof fixed);
}

void OilSplatPowerupComponent::checkOverlaps()
{
    const ProjectileWorld* queries = world();
    if (queries == nullptr)
        return;
    ProjectileOverlap found[kMaxOverlaps];
    const uint32_t count =
        queries->queryOverlaps(getPosition(), tuning().phantomRadius * shapeScale, found, kMaxOverlaps);
    const Kart* user = getUseRequest().user;
    // The active check in the loop stops it once a weapon has burst the trap. A kart ends the loop
    // in any case, so at most one is handled per update.
    for (uint32_t i = 0; i < count && isActive(); ++i) {
        if (Kart* kart = found[i].kart) {
            // Ghosted karts pass through, and so does the user while mayHitUser() refuses.
            if (kart->stateMachine.isGhosted() || (kart == user && !mayHitUser()))
                continue;
            onCollisionKart(*kart);
            return;
        }
        WeaponPowerupComponent* other = found[i].weapon;
        // Weapons owned by other machines are skipped, so each machine judges only its own against
        // this trap.
        if (other == nullptr || other == this || !other->isActive() || !other->isOwnedLocally())
            continue;
        // A cork counts here too, because it carries the rocket's kind.
        if (other->kind == kWeaponSafetyCar || other->kind == kWeaponBounce || other->kind == kWeaponBottleRocket) {
            onCollisionWeapon(*other);
            kill();
        }
    }
}

// A thrown trap is judged by its owner, a dropped one by the machine that drives the kart.
void OilSplatPowerupComponent::onCollisionKart(Kart& kart)
{
    if (thrown != 0 ? !isOwnedLocally() : !kart.locallyDriven)
        return;
    // A kart that cannot be hit gives no report but still uses up the trap.
    if (kart.canBeHit != 0)
        reportHit(kart, QeVector4{0.0f, 0.0f, 0.0f, 0.0f});
    kill();
}

void OilSplatPowerupComponent::onHit(Kart& victim, PowerupUseRequest* request, const QeVector4& direction,
                                     uint32_t value)
{
    (void)direction, (void)value;
    WeaponHitReport report = hitReport(victim, request);
    report.firedBackwards = thrown;
    sendWeaponHit(report);
    kill();
}

void OilSplatPowerupComponent::growIn(float dt)
{
    const OilSplatTuning& values = tuning();
    // Passing this test means scaleDuration is above 0, since scaleTime never is below it, so the
    // division is defined. It also stops the work once the growth is done.
    if (!(scaleTime < values.scaleDuration))
        return;
    scaleTime += dt;
    const TrapCurve& curve = thrown != 0 ? values.forwardsScaleGraph : values.scaleGraph;
    // The cap keeps the last step on the curve's end: 0.6 s into a duration of 0.5 s would give
    // 1.2 and is read at 1.
    scale = curve.evaluate(qeMinFloat(scaleTime / values.scaleDuration, 1.0f));
}

// Both onKill and onReset call this, and the flag makes the second call do nothing. Without it the
// next user at size 1 would inherit the larger reach, because takeWeaponSize writes nothing at
// that size.
void OilSplatPowerupComponent::rebuildAtUnitSize()
{
    if (resized == 0)
        return;
    sizeFactor = 1.0f;
    shapeScale = 1.0f;
    resized = 0;
}

// Only the size and the attachment are undone here; settled, thrown and the probe results stay
// until onReset or the next launch clears them.
void OilSplatPowerupComponent::onKill()
{
    rebuildAtUnitSize();
    attached = 0;
}

void OilSplatPowerupComponent::onReset()
{
    rebuildAtUnitSize();
    settled = 0;
    attached = 0;
    thrown = 0;
    for (uint8_t& hit : probeHit)
        hit = 0;
    velocity = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
}

} // namespace game
