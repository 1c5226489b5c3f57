// The incoming power-up warning's scoring.
#include "kart/component/KartPowerupWarning.h"

#include "game_event_structure/Player.h"
#include "gameplay/powerups/PowerupType.h"
#include "gameplay/powerups/PowerupWeightingManager.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/values/KartTuningValues.h"
#include "track_data/TrackVolume.h"

#include <cmath>
#include <cstdio>

namespace game {

namespace {

constexpr float kPi = 3.14159265358979f;
// The walk along the track stops after this many volumes even when their lengths are 0.
constexpr uint32_t kMaxVolumesWalked = 1024;

// The fourth component is left out, so a position with any w gives the same result as a direction.
float dot3(const qevo::QeVector4& a, const qevo::QeVector4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

} // namespace

void KartPowerupWarning::attach(Kart& owner)
{
    // A kart that is not a local human's gets its owner stored but no pool, and update then
    // returns at its first test.
    kart = &owner;
    if (owner.isLocalHuman())
        watch(kHomingPool);
}

void KartPowerupWarning::detach()
{
    // Clearing the two counts is enough: the arrays keep old entries, but every loop over them is
    // bounded by its count. It also lets the next attach start from an empty watch list.
    watchedCount = 0;
    threatCount = 0;
    kart = nullptr;
}

qevo::QEerrno KartPowerupWarning::watch(uint32_t pool)
{
    if (watchedCount >= kMaxWatched)
        return qevo::QE_ENOMEM;
    // Pools are appended without a search for duplicates; a pool added twice is queried twice, and
    // its weapons take two places in the list.
    watched[watchedCount++] = pool;
    return qevo::QE_OK;
}

// Only a kart whose player and this kart's player both have a team, and not the same one.
bool KartPowerupWarning::isEnemyLauncher(const Kart* launcher) const
{
    if (launcher == nullptr || launcher == kart || kart->owner == nullptr)
        return false;
    Player* mine = kart->getPlayer();
    Player* theirs = launcher->getPlayer();
    if (mine == nullptr || theirs == nullptr)
        return false;
    const uint32_t myTeam = kart->owner->getPlayerTeam(*mine);
    const uint32_t theirTeam = kart->owner->getPlayerTeam(*theirs);
    // Team 0 counts as no team: teams 1 and 2 are enemies, while 0 and 2, or 2 and 2, are not.
    return myTeam != 0 && theirTeam != 0 && myTeam != theirTeam;
}

void KartPowerupWarning::update(float)
{
    if (watchedCount < 1 || kart == nullptr)
        return;
    // The list is emptied before the services are tested, so a kart without services ends the
    // frame with no threats rather than last frame's.
    threatCount = 0;
    KartGameServices* services = kart->owner;
    for (uint32_t w = 0; services != nullptr && w < watchedCount && threatCount < kMaxThreats; ++w) {
        KartWeaponInUse weapons[kWeaponsPerQuery];
        const uint32_t count = services->listWeaponsInUse(watched[w], weapons, kWeaponsPerQuery);
        // The count is checked against the buffer size too, so a larger reported count can't read
        // past `weapons`.
        for (uint32_t i = 0; i < count && i < kWeaponsPerQuery && threatCount < kMaxThreats; ++i)
            if (isEnemyLauncher(weapons[i].launcher))
                consider(weapons[i].position, weapons[i].kind, weapons[i].weapon);
    }
    // Threats are taken in query order until the list is full, so sorting ranks the first eight
    // accepted, not the best eight of all.
    sortByScore();
    if (kartTuningValues().getFlag(KT_WARNING_DEBUG_ON))
        drawDebugList();
}

// Walks the track volumes from the kart's own while their summed length stays below the outer
// radius: a weapon behind a wall or on another part of the track is no threat.
bool KartPowerupWarning::isOnTrackAhead(const qevo::QeVector4& position, float maxRadius) const
{
    float walked = 0.0f;
    uint32_t steps = 0;
    // The sum is tested before each volume, so one that starts inside the radius is tested whole.
    // With a radius of 100 and lengths of 40, the volumes starting at 0, 40 and 80 are tested and
    // the walk ends at 120.
    for (const TrackVolume* volume = kart->trackProgress.volume;
         volume != nullptr && walked < maxRadius && steps < kMaxVolumesWalked; volume = volume->next, ++steps) {
        if (volume->contains(position))
            return true;
        walked += volume->length;
    }
    return false;
}

qevo::QEerrno KartPowerupWarning::consider(const qevo::QeVector4& position, uint32_t kind, const void* weapon)
{
    const KartTuningValues& values = kartTuningValues();
    const qevo::QeMatrix4& frame = kart->kartTransform;
    const qevo::QeVector4& right = frame.row[0];
    const qevo::QeVector4& up = frame.row[1];
    const qevo::QeVector4& forward = frame.row[2];
    const float forwardAdjust = values.get(KT_WARNING_FORWARD_ADJUST);
    // Distances are measured from a point moved along the kart's forward axis by the tuned amount,
    // not from its origin.
    const qevo::QeVector4 offset = {position.x - (frame.row[3].x + forwardAdjust * forward.x),
                                    position.y - (frame.row[3].y + forwardAdjust * forward.y),
                                    position.z - (frame.row[3].z + forwardAdjust * forward.z), 0.0f};
    const float d2 = dot3(offset, offset);
    const float minRadius = values.get(KT_WARNING_MINIMUM_DETECT_RADIUS);
    const float maxRadius = values.get(KT_WARNING_MAXIMUM_DETECT_RADIUS);
    if (d2 < minRadius * minRadius || d2 > maxRadius * maxRadius)
        return qevo::QE_OK;
    const float upward = dot3(offset, up);
    // Removing the part along the kart's up axis leaves the angle in the kart's own plane, so
    // height doesn't widen it. A weapon exactly above or below leaves a zero vector, which is not
    // normalised and counts as 90 degrees off.
    qevo::QeVector4 flat = {offset.x - upward * up.x, offset.y - upward * up.y, offset.z - upward * up.z, 0.0f};
    const float flatLength = std::sqrt(dot3(flat, flat));
    if (flatLength > 0.0f)
        flat = {flat.x / flatLength, flat.y / flatLength, flat.z / flatLength, 0.0f};
    if (!isOnTrackAhead(position, maxRadius))
        return qevo::QE_OK;

    const float ringSpan = maxRadius * maxRadius - minRadius * minRadius;
    // The fraction is linear in squared distance: radii 10 and 50 with a weapon at 30 give (900 -
    // 100) / 2400 = 0.333, stored as a distance of 0.577.
    const float ringFraction = ringSpan > 0.0f ? (d2 - minRadius * minRadius) / ringSpan : 0.0f;
    float behind = -dot3(flat, forward);
    // Anything in front becomes 0, that is 90 degrees off the rear axis. The upper limit keeps
    // rounding from handing acos a value above 1, which would give NaN.
    behind = behind < 0.0f ? 0.0f : (behind > 1.0f ? 1.0f : behind);
    const float offAxis = std::acos(behind);
    const float halfAngle = values.get(KT_WARNING_HALF_ANGLE) * kPi / 180.0f;
    // With a half angle of 30 degrees, 15 degrees off gives 0.5 and 45 gives 1. A wide weapon is
    // still listed, only with the largest angle.
    float angle = offAxis > halfAngle ? 1.0f : (halfAngle > 0.0f ? offAxis / halfAngle : 0.0f);
    if (dot3(flat, right) > 0.0f)
        angle = -angle;
    angle = angle < -1.0f ? -1.0f : (angle > 1.0f ? 1.0f : angle);

    if (threatCount >= kMaxThreats)
        return qevo::QE_ENOMEM;
    Threat& threat = threats[threatCount];
    threat.kind = kind;
    threat.weapon = weapon;
    threat.distance = std::sqrt(ringFraction);
    threat.angle = angle;
    threat.spare = 0.0f;
    // The side doesn't matter to the score. An angle of -0.5 with bias 2 and a ring fraction of
    // 0.333 with bias 1 score 1.333.
    threat.score = std::fabs(angle) * values.get(KT_WARNING_ANGLE_BIAS) + ringFraction * values.get(KT_WARNING_DISTANCE_BIAS);
    order[threatCount] = uint8_t(threatCount);
    ++threatCount;
    return qevo::QE_OK;
}

void KartPowerupWarning::sortByScore()
{
    // Insertion sort on the index bytes; the threats stay in place. Scores 0.9, 0.4, 0.7 turn the
    // order 0, 1, 2 into 1, 2, 0, and equal scores keep their order of arrival.
    for (uint32_t i = 1; i < threatCount; ++i) {
        const uint8_t moving = order[i];
        uint32_t j = i;
        for (; j > 0 && threats[order[j - 1]].score > threats[moving].score; --j)
            order[j] = order[j - 1];
        order[j] = moving;
    }
}

void KartPowerupWarning::drawDebugList() const
{
    KartGameServices* services = kart->owner;
    if (services == nullptr)
        return;
    char line[160];
    snprintf(line, sizeof line, "Array   | Size: %u    Capacity %u", threatCount, kMaxThreats);
    services->drawDebugText(0.0f, 0.1f, line);
    for (uint32_t i = 0; i < threatCount; ++i) {
        const Threat& threat = getOrdered(i);
        const char* name = powerupTypeName(threat.kind);
        snprintf(line, sizeof line, "Item %.2u | Dist: %.5f    NormAngle: %.5f  Score: %.5f  Type: %s", i,
                 double(threat.distance), double(threat.angle), double(threat.score), name != nullptr ? name : "");
        // Rows are 0.02 apart below the heading, so the eighth is drawn at 0.26.
        services->drawDebugText(0.0f, 0.12f + 0.02f * float(i), line);
    }
}

} // namespace game
