// The decisions' progress timers, recovery and route choice.
#include "ai/AIDecisions.h"

#include "ai/AIController.h"
#include "ai/AIHints.h"
#include "ai/AISplineSet.h"
#include "ai/splines/AISpline.h"
#include "base/core/maths/QeRandom.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <cmath>

namespace game {

using qevo::QeVector4;

namespace {

constexpr float kRouteEndMargin = 5.0f; // m of a route left when the driver heads back to the line

const TrackVolumeList* groupOf(const TrackVolume* volume)
{
    // A volume without a list gives null, which chooseRoute and rebuildBranches treat like the
    // main track.
    return volume != nullptr ? volume->list : nullptr;
}

// The route spline of `kind` made from the group `group`.
AISpline* routeSplineOf(const AISplineSet& splines, const TrackVolumeList* group, int32_t kind)
{
    // Any kind other than kTrackPit searches the shortcuts. A spline belongs to the group when its
    // entry volume is in that group's list.
    const qevo::QeArray<AISpline*>& list = kind == kTrackPit ? splines.getPitLanes() : splines.getShortcuts();
    for (AISpline* spline : list) {
        if (spline->getEntryVolume() != nullptr && spline->getEntryVolume()->list == group)
            return spline;
    }
    return nullptr;
}

} // namespace

void AIDecisions::reset(float raceDistance)
{
    reverseTime = stallTime = stuckTime = 0.0;
    // The mark starts at the present distance, so progress is measured from here and not from an
    // earlier run. With rechoose set, the next chooseRoute picks a route from the volume the kart
    // is in.
    progressMark = raceDistance;
    mode = kRouteRacingLine;
    rechoose = true;
    powerupAction = 0;
    lastVolume = pitBranch = nullptr;
    shortcutBranchCount = 0;
    hatShortcutAhead = false;
}

// True in plain racing too: it tells whether the progress checks may step in, not that a recovery
// is under way. Idle drivers and those on the start segment are left alone.
bool AIDecisions::isRecovering() const
{
    return mode != kRouteIdle && mode != kRouteStart;
}

// The mark moves only when the distance passes it by more than kProgressStep; until then both
// timers grow. Small losses of distance therefore count as no progress, and creeping forward
// resets nothing until a whole step is covered.
void AIDecisions::measureProgress(float raceDistance, float dt)
{
    if (mode == kRouteIdle) {
        reverseTime = stallTime = stuckTime = 0.0;
        progressMark = 0.0f;
        return;
    }
    // A mark left far ahead by a one-frame jump of the race distance would count every second
    // of free driving up to it as a stall.
    if (raceDistance > progressMark + kProgressStep || raceDistance < progressMark - kMarkDropLimit) {
        progressMark = raceDistance;
        reverseTime = stallTime = stuckTime = 0.0;
    } else {
        stallTime += dt;
        stuckTime += dt;
    }
}

void AIDecisions::checkProgress(const Inputs& in, float dt)
{
    if (!isRecovering())
        return;
    // The longest wait is tested first. stuckTime is not cleared when a reverse ends, so a driver
    // that reverses again and again without gaining a step still reaches the respawn.
    if (stuckTime >= kStuckTime) {
        mode = kRouteRespawn;
        powerupAction = 0;
    } else if (stallTime >= kStallTime) {
        reverseTime += dt;
        if (reverseTime < kReverseTime) {
            mode = kRouteReverseOut;
            speedCap = kReverseSpeedCap;
            powerupAction = 0;
        } else {
            // The reverse has lasted long enough. With reverseTime back at 0, update no longer
            // returns early, and its default case puts the driver back to racing; stallTime must
            // build up again before another reverse.
            reverseTime = stallTime = 0.0;
            rechoose = true;
        }
    } else if (stallTime >= kRechooseTime || in.lineDistanceSq >= kFarFromLineSq) {
        rechoose = true;
    }
}

// The order matters: the timers settle first whether a recovery holds the driver, and during one
// the branches and the mode's own handler are skipped. Otherwise the branch list is refreshed
// before the handler that may use it.
void AIDecisions::update(const Inputs& in, float dt)
{
    measureProgress(in.raceDistance, dt);
    checkProgress(in, dt);
    if (isRecovering() && (reverseTime > 0.0 || mode == kRouteRespawn))
        return;
    powerupAction = kActionNone;
    if (in.powerups != nullptr && in.volume != nullptr)
        choosePowerupAction(*in.powerups);
    // Branches are listed once per volume entered, not each frame. The consider functions use the
    // list up, so a refused branch is not drawn for again until the driver enters another volume.
    if (in.volume != lastVolume) {
        lastVolume = in.volume;
        rebuildBranches(in.volume);
    }
    if (in.airTime > kAirborneTime) {
        mode = kRouteJump;
        return;
    }
    switch (mode) {
    case kRouteStart: leaveStart(in); break;
    case kRouteFollowKart: checkFollow(in, in.followGap); break;
    case kRouteShortcut: onShortcut(in); break;
    case kRoutePitLane: onPitLane(in); break;
    default: raceOn(in); break;
    }
}

AIRouteSwitches AIRouteSwitches::of(const TrackVolumeList* group)
{
    AIRouteSwitches route;
    if (group != nullptr) {
        route.oneBoost = group->hasFlag(kSplineBoost);
        route.twoBoost = group->hasFlag(kSplineBoost2);
    }
    return route;
}

namespace {

// Boost routes first: a one-boost route scores 2 over its weight, a two-boost route 1.
float branchScore(const AIShortcutBranch& branch)
{
    // A weight of 0.3 with one boost scores 2.3 and goes before 0.9 with two boosts, at 1.9. A
    // route with both switches gets 2, not 3.
    return branch.weight + (branch.route.oneBoost ? 2.0f : (branch.route.twoBoost ? 1.0f : 0.0f));
}

} // namespace

void AIDecisions::rebuildBranches(const TrackVolume* volume)
{
    shortcutBranchCount = 0;
    pitBranch = nullptr;
    hatShortcutAhead = false;
    // Branches are offered only from the main track or a volume without a group, so a driver
    // already in a pit lane or shortcut gets an empty list.
    if (volume == nullptr || (groupOf(volume) != nullptr && groupOf(volume)->kind != kTrackMain))
        return;
    for (TrackVolume* branch : volume->outgoingBranches) {
        const TrackVolumeList* group = groupOf(branch);
        if (group == nullptr)
            continue;
        if (group->kind == kTrackShortcut && shortcutBranchCount < kMaxShortcutBranches) {
            AIShortcutBranch& entry = shortcutBranches[shortcutBranchCount++];
            entry.volume = branch;
            entry.route = AIRouteSwitches::of(group);
            // The hints come from the branch's own volume, not from the one the driver is in.
            // Without a usage hint the default weight stands.
            AIHintSet hints;
            hints.gather(branch);
            entry.weight = entry.route.coinFlip ? kCoinFlipWeight
                                                : (hints.has(AIHintSet::kShortcutUsage) ? hints.get(AIHintSet::kShortcutUsage)
                                                                                        : kDefaultBranchWeight);
            hatShortcutAhead = hatShortcutAhead || entry.route.hat;
        } else if (group->kind == kTrackPit && pitBranch == nullptr) {
            pitBranch = branch;
        }
    }
    // Insertion sort, stable: equal scores keep the successors' order, the same on every machine.
    for (uint32_t i = 1; i < shortcutBranchCount; ++i) {
        const AIShortcutBranch entry = shortcutBranches[i];
        uint32_t j = i;
        // Scores 0.5, 2.3, 1.4 end as 2.3, 1.4, 0.5. The comparison must stay strict, or equal
        // entries would change places.
        for (; j > 0 && branchScore(shortcutBranches[j - 1]) < branchScore(entry); --j)
            shortcutBranches[j] = shortcutBranches[j - 1];
        shortcutBranches[j] = entry;
    }
}

// Picks the route from the group the kart is in. The request in `rechoose` is cleared only once a
// usable spline was found; each early return leaves it set, so a later call tries again.
void AIDecisions::chooseRoute(const Inputs& in)
{
    if (!rechoose)
        return;
    if (in.airTime > kAirborneTime)
        return;
    if (in.volume == nullptr) {
        mode = kRouteJump;
        return;
    }
    if (in.splines == nullptr)
        return;
    const TrackVolumeList* group = groupOf(in.volume);
    AISpline* spline = nullptr;
    int32_t chosen = kRouteRacingLine;
    if (group == nullptr || group->kind == kTrackMain) {
        spline = in.splines->getMainLine();
    } else if (group->kind == kTrackPit) {
        spline = routeSplineOf(*in.splines, group, kTrackPit);
        chosen = kRoutePitLane;
    } else if (group->kind == kTrackShortcut) {
        spline = routeSplineOf(*in.splines, group, kTrackShortcut);
        chosen = kRouteShortcut;
    }
    if (spline == nullptr || !(spline->getLength() > 0.0f))
        return;
    // The speed cap is replaced only when the route or mode really changes; otherwise the cap the
    // caller set stays.
    if (spline != routeSpline || chosen != mode) {
        routeSpline = spline;
        mode = chosen;
        speedCap = in.routeSpeed;
    }
    rechoose = false;
}

// Shortcuts get the first say: taking one changes the mode, and considerPitLanes then stands
// aside. A spline left over from a finished shortcut or pit lane forces a new choice first.
void AIDecisions::raceOn(const Inputs& in)
{
    speedCap = in.baseSpeed;
    mode = kRouteRacingLine;
    if (routeSpline == nullptr || routeSpline->getKind() != AISpline::kMain || !(routeSpline->getLength() > 0.0f))
        rechoose = true;
    chooseRoute(in);
    considerShortcuts(in);
    considerPitLanes(in);
    if (in.powerups != nullptr)
        holdBoostWhileAvoiding(*in.powerups);
}

// Each band is a triangle, 1 at its centre and 0 a width away: centre 50, width 20 and x = 60 give
// 1 - 10/20 = 0.5. A band of zero width keeps the membership it already had, and still counts in
// the total.
void AIFuzzyChoice::evaluate(float x)
{
    total = 0.0f;
    for (uint32_t i = 0; i < kBands; ++i) {
        if (width[i] != 0.0f) {
            const float m = 1.0f - std::fabs(x - centre[i]) / width[i];
            membership[i] = m < 0.0f ? 0.0f : (m > 1.0f ? 1.0f : m);
        }
        total += membership[i];
    }
}

// Draws a band in proportion to its membership. With memberships starting 0.25, 0.75 and a draw of
// 0.5, the first leaves 0.25 and the second takes it below 0, so band 1 is chosen. If the total is
// 0, nothing is drawn and the earlier choice stands.
void AIFuzzyChoice::pick(qevo::QeRandom* random)
{
    float r = total > 0.0f ? random->rangeFloat(0.0f, total) : 0.0f;
    if (!(r > 0.0f))
        return;
    for (uint32_t i = 0; i < kBands; ++i) {
        // Set before the test, so that if rounding leaves a little of r at the end, the last band
        // is the choice.
        chosen = int32_t(i);
        r -= membership[i];
        if (r <= 0.0f)
            break;
    }
}

void AIDecisions::chooseStart(float startingAbility, qevo::QeRandom* random)
{
    startChoiceA.evaluate(startingAbility);
    startChoiceA.pick(random);
    startChoiceB.evaluate(startingAbility);
    startChoiceB.pick(random);
}

// The segment ends up to kStartDrawRange short of the point aimed at, so drivers with different
// draws leave the start at different places while still steering for a target ahead.
void AIDecisions::start(const QeVector4& position, const QeVector4& forward, qevo::QeRandom* draws)
{
    const float pull = draws->rangeFloat(0.0f, kStartDrawRange);
    startPoint = position;
    startDirection = forward;
    startEnd = qevo::qeVec4Add(position, qevo::qeVec4Scale(forward, kStartLength - pull));
    directTarget = qevo::qeVec4Add(position, qevo::qeVec4Scale(forward, kStartLength));
    startPoint.w = startEnd.w = directTarget.w = startDirection.w = 0.0f;
    mode = kRouteStart;
}

bool AIDecisions::pastStartSegment(const QeVector4& position) const
{
    const QeVector4 along = qevo::qeVec4Subtract(startEnd, startPoint);
    const float lengthSq = qevo::qeVec3Dot(along, along);
    if (!(lengthSq > 0.0f))
        return true;
    // The share of the segment covered, measured along it: 12 m along a 10 m segment gives 120/100
    // = 1.2, which is past. Sideways offset does not count, and a segment without length was
    // already taken as past.
    return qevo::qeVec3Dot(qevo::qeVec4Subtract(position, startPoint), along) / lengthSq > 1.0f;
}

// Looks at the given volume and up to two after it; a negative depth from either side in one of
// them is enough. Without a volume the answer is false.
bool AIDecisions::leavesTrack(const TrackVolume* volume, const QeVector4& point)
{
    for (int i = 0; i < 3 && volume != nullptr; ++i, volume = volume->next) {
        if (aiSideDepth(*volume, 0, point) < 0.0f || aiSideDepth(*volume, 1, point) < 0.0f)
            return true;
    }
    return false;
}

bool AIDecisions::aheadLeavesTrack(const Inputs& in) const
{
    const QeVector4 ahead = qevo::qeVec4Add(in.position, qevo::qeVec4Scale(in.forward, in.predictionDistance));
    if (leavesTrack(in.volume, ahead))
        return true;
    // With no course the second point would be the kart's own position, so only the nose direction
    // is tested.
    if (qeVecIsZero(in.course))
        return false;
    return leavesTrack(in.volume, qevo::qeVec4Add(in.position, qevo::qeVec4Scale(in.course, in.predictionDistance)));
}

void AIDecisions::leaveStart(const Inputs& in)
{
    const bool turned = qevo::qeVec3Dot(in.forward, startDirection) < kStartCosine;
    if (!in.startProgress || turned || pastStartSegment(in.position) || aheadLeavesTrack(in)) {
        mode = kRouteRacingLine;
        rechoose = true;
        chooseRoute(in);
    }
    // Set after chooseRoute, which may have put the route speed in the cap, so the base speed
    // holds in this frame either way.
    speedCap = in.baseSpeed;
}

void AIDecisions::checkFollow(const Inputs& in, float gap)
{
    // While the gap is within bounds, chooseRoute acts only if something else asked for a new
    // route. Otherwise the request is forced, and the route found replaces the follow mode.
    if (followedKart >= 0 && gap > kFollowBehind && gap < kFollowAhead) {
        chooseRoute(in);
        return;
    }
    rechoose = true;
    chooseRoute(in);
}

bool AIDecisions::nearRouteEnd(float distance) const
{
    // On a 200 m route, 196 m leaves 4 m and counts as near the end; 195 m does not.
    return routeSpline != nullptr && routeSpline->getLength() - distance < kRouteEndMargin;
}

// Sets the main line directly instead of asking chooseRoute, because the kart is still in the
// branch's volumes and its group would lead to the same branch again.
void AIDecisions::backToRacingLine(const Inputs& in)
{
    routeSpline = in.splines != nullptr ? in.splines->getMainLine() : nullptr;
    mode = kRouteRacingLine;
    speedCap = in.routeSpeed;
}

void AIDecisions::onShortcut(const Inputs& in)
{
    const TrackVolumeList* group = groupOf(in.volume);
    const bool onItsGroup = group != nullptr && group->kind == kTrackShortcut && routeSpline != nullptr &&
                            routeSpline->getKind() == AISpline::kShortcut;
    if (!onItsGroup) {
        // Still on the main track before the branch's volumes, or past them: the line decides.
        if (group != nullptr && group->kind == kTrackMain && routeSpline != nullptr && !nearRouteEnd(followedDistance)) {
            speedCap = in.baseSpeed;
            return;
        }
        rechoose = true;
    } else if (nearRouteEnd(followedDistance)) {
        backToRacingLine(in);
    } else {
        speedCap = in.baseSpeed;
    }
    chooseRoute(in);
}

void AIDecisions::onPitLane(const Inputs& in)
{
    const TrackVolumeList* group = groupOf(in.volume);
    if (group != nullptr && group->kind == kTrackPit) {
        if (routeSpline == nullptr || routeSpline->getKind() != AISpline::kPitLane)
            rechoose = true;
        else if (nearRouteEnd(followedDistance))
            backToRacingLine(in);
        else
            speedCap = in.baseSpeed;
    } else if (group != nullptr && group->kind == kTrackMain && routeSpline != nullptr && !nearRouteEnd(followedDistance)) {
        speedCap = in.baseSpeed;
    } else {
        rechoose = true;
    }
    chooseRoute(in);
    // Clears whatever action update chose earlier in the frame, so no power-up is used while this
    // mode's handler runs.
    powerupAction = 0;
}

void AIDecisions::considerShortcuts(const Inputs& in)
{
    if (mode == kRouteShortcut || mode == kRoutePitLane || shortcutBranchCount == 0 || in.splines == nullptr)
        return;
    const uint32_t count = shortcutBranchCount;
    // Only the count is cleared; the entries stay readable for the loop. They are sorted best
    // first, so the first one that is wanted and has a spline wins, and the rest are dropped.
    shortcutBranchCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const AIShortcutBranch& branch = shortcutBranches[i];
        const TrackVolumeList* group = groupOf(branch.volume);
        if (!wantsShortcut(in, branch.route, group->index, branch.weight))
            continue;
        AISpline* spline = routeSplineOf(*in.splines, group, kTrackShortcut);
        if (spline == nullptr)
            continue;
        routeSpline = spline;
        mode = kRouteShortcut;
        speedCap = in.routeSpeed;
        return;
    }
}

void AIDecisions::considerPitLanes(const Inputs& in)
{
    if (mode == kRouteShortcut || mode == kRoutePitLane || pitBranch == nullptr || in.splines == nullptr)
        return;
    const TrackVolume* branch = pitBranch;
    // Cleared before the decision, so a refusal also holds until the list is built again.
    pitBranch = nullptr;
    AISpline* spline = routeSplineOf(*in.splines, groupOf(branch), kTrackPit);
    if (spline == nullptr || !wantsPit(in))
        return;
    routeSpline = spline;
    mode = kRoutePitLane;
    speedCap = in.routeSpeed;
}

bool AIDecisions::shortcutOpen(const Inputs& in, int32_t shortcutId)
{
    // An id without a timer counts as closed; otherwise a timer of 0 or more means open and a
    // negative one closed.
    if (in.shortcutTimers == nullptr || shortcutId < 0 || uint32_t(shortcutId) >= in.shortcutTimerCount)
        return false;
    return in.shortcutTimers[shortcutId] >= 0.0f;
}

bool AIDecisions::abilityTakesShortcut(const Inputs& in, const AIRouteSwitches& route, float weight) const
{
    const float ability = in.shortcutAbility;
    // Only weights from half below the ability up to the ability itself qualify: ability 0.8
    // admits 0.3 to 0.8.
    if (weight < ability - 0.5f || weight > ability)
        return false;
    const float first = in.random->rangeFloat(0.0f, 1.0f);
    const float second = in.random->rangeFloat(0.0f, 1.0f);
    // With even draws, ability 0.8 is at or above both with a chance of 0.64. A branch of at least
    // the default weight is taken in that case, while a lower one is refused in it and taken in
    // the other 0.36, so able drivers tend to pass up poor branches.
    if (weight >= kDefaultBranchWeight) {
        if (ability < first || ability < second)
            return false;
        return !(route.raceRule && in.random->rangeFloat(0.0f, 1.0f) > kRaceRuleRefusal);
    }
    return !(ability > first && ability > second);
}

bool AIDecisions::wantsShortcut(const Inputs& in, const AIRouteSwitches& route, int32_t shortcutId, float weight) const
{
    if (in.noRoutes || in.timeTrial)
        return false;
    const AIHintSet* hints = in.hints;
    if (hints != nullptr) {
        if (hints->isOn(AIHintSet::kShortcutNeedActivation) && !shortcutOpen(in, shortcutId))
            return false;
        if (hints->has(AIHintSet::kMinDamage) && float(in.pitValue) <= hints->get(AIHintSet::kMinDamage))
            return false;
        if (hints->isOn(AIHintSet::kSectorMissingShortcut) && in.ownTheCorners)
            return false;
    }
    // The test option skips the route's own conditions, but not the hints above and not a hat
    // route.
    if (in.alwaysShortcut && !route.hat)
        return true;
    if (route.closed)
        return false;
    if (route.coinFlip)
        return !hatShortcutAhead && in.random->rangeFloat(0.0f, 1.0f) < kCoinFlipChance;
    if (route.hat)
        return hatShortcutAhead;
    if (route.raceRule) {
        if (!in.shortcutRule || in.shortcutBlocked || in.zoneShortcutTaken)
            return false;
    } else {
        const uint32_t charges = in.boostCharges;
        // Boost routes are settled by charges alone: with one charge a one-boost route is taken
        // and a two-boost route refused. Neither reaches the ability draw below.
        if ((route.oneBoost && charges == 0) || (route.twoBoost && charges < 2))
            return false;
        if ((route.oneBoost && charges > 0) || (route.twoBoost && charges > 1))
            return true;
    }
    return abilityTakesShortcut(in, route, weight);
}

bool AIDecisions::wantsPit(const Inputs& in) const
{
    if (in.timeTrial || in.noRoutes || hatShortcut)
        return false;
    if (in.alwaysPit)
        return true;
    // At 0 the driver always pits here, at 1 only with a pitting ability above 0.5, and from 2 on
    // it stays out.
    return in.pitValue == 0 || (in.pitValue == 1 && in.pittingAbility > 0.5f);
}

void AIDecisions::onRouteSwitched(int32_t routeKind, bool kartOnRoute)
{
    onRoute = kartOnRoute;
    hatShortcut = false;
    // The switch is complete when the kind of track now followed matches the mode. A jump has no
    // route of its own to wait for, so it counts as done at once.
    routeDone = (mode == kRouteRacingLine && routeKind == kTrackMain) ||
                (mode == kRouteShortcut && routeKind == kTrackShortcut) ||
                (mode == kRoutePitLane && routeKind == kTrackPit) || mode == kRouteJump;
}

} // namespace game
