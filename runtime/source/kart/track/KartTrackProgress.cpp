// Track progress and race positions. Knots are the main track's volumes: the visited flags say
// which of them the kart passed since it last crossed the line, so a lap counts only for a kart
// that went most of the way round, and a kart that backs over the line gives the lap back.
#include "kart/track/KartTrackProgress.h"

#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "kart/module/KartModule.h"
#include "kart/values/KartTuningValues.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <cmath>
#include <cstring>

namespace game {

using namespace qevo;

namespace {

constexpr uint32_t kRaceModeElimination = 1;
// An exclusive bound: sendProgress sends a report for indexes 0 to 11 and for nothing above them.
constexpr uint32_t kMaxKartIndex = 12;

uint32_t indexOf(const Kart& kart)
{
    // A kart without an owner or module gets kNoKart, so callers have to check the result before
    // they use it as a slot.
    KartModule* module = kart.owner != nullptr ? kart.owner->getKartModule() : nullptr;
    return module != nullptr ? module->indexOfKart(&kart) : KartModule::kNoKart;
}

bool isMainRoute(const TrackVolume* volume)
{
    // Main track 1 does not count as the main route. Its volumes take the same path through
    // setVolume as those of a side route.
    return volume->list != nullptr && volume->list->kind == kTrackMain && volume->list->index == 0;
}

KartRouteSide routeOf(const TrackVolume* volume)
{
    // A volume without a list yields an all-zero side, so the message is filled in either way.
    KartRouteSide side = {};
    if (const TrackVolumeList* list = volume->list) {
        side.routeId = uint32_t(list->kind);
        side.routeSubId = uint32_t(list->index);
        side.flags[0] = list->hasFlag(kSplineBoost) ? 1 : 0;
        side.flags[1] = list->hasFlag(kSplineBoost2) ? 1 : 0;
        side.flags[2] = list->hasFlag(kSplineVip) ? 1 : 0;
    }
    return side;
}

QeVector4 unitOf(const QeVector4& v)
{
    const float length = qeVec3Length(v);
    // A zero vector comes back as it is, since scaling it would divide by zero.
    return length > 0.0f ? qeVec4Scale(v, 1.0f / length) : v;
}

// Signed speed along the kart's forward axis, from the body.
float forwardSpeed(const Kart& kart)
{
    return qeVec3Dot(kart.physics.linearVelocity, kart.kartTransform.row[2]);
}

float wrapHalf(float delta, float length)
{
    // Without a usable track length there is nothing to wrap around, and the division below must
    // not see 0.
    if (length <= 0.0f)
        return delta;
    // Takes off whole laps until the rest lies within half a lap either way. With length 1000, 950
    // becomes 950 - 1000 = -50, a short step back instead of a long one forward.
    return delta - length * std::round(delta / length);
}

} // namespace

bool isOutsideCyclicRange(int32_t a, int32_t b, int32_t c)
{
    // A b below a can be inside only if the range wraps past the line, that is, if c is below a.
    // With a = 8 and c = 3, b = 2 is inside and b = 5 is outside. When a equals c the range is
    // empty and every b is outside.
    if (b < a)
        return b < c ? c >= a : true;
    return c >= a && b >= c;
}

void KartTrackProgress::bind(Kart& owner, const TrackSpace* trackSpace, bool resetCatch)
{
    kart = &owner;
    space = trackSpace;
    raceSpline = space != nullptr ? space->findSpline(kTrackMain, 0) : nullptr;
    secondSpline = space != nullptr ? space->findSpline(kTrackMain, 1) : nullptr;
    const uint32_t count = raceSpline != nullptr ? raceSpline->getVolumeCount() : 0;
    // visited has room for kMaxKnots flags, so the count is capped, and countLap ignores any knot
    // at or beyond it.
    knotCount = count < kMaxKnots ? count : kMaxKnots;
    infiniteResetCatch = resetCatch ? 1 : 0;
    // The volume pointers still held come from the earlier track space, so they are dropped
    // together with the laps and distances.
    reset();
}

void KartTrackProgress::reset()
{
    volume = previousVolume = nullptr;
    volumeA[0] = volumeA[1] = nullptr;
    volumeB[0] = volumeB[1] = nullptr;
    shortcutVolume = nullptr;
    finished = 0;
    // With all flags set, a kart that starts behind the line gets its first lap on crossing it.
    // From knot 95 of 100, the first countLap clears 96 to 99, driving on sets them again, and the
    // crossing finds all 100 visited.
    std::memset(visited, 1, sizeof(visited));
    direction = QeVector4{1.0f, 0.0f, 0.0f, 0.0f};
    volumeKindA = kNoVolume;
    facingBackwards = 0;
    wrongWay = 0;
    suppressed = 0;
    chainActive = 0;
    chainFraction = -1.0f;
    lapReversed = 0;
    respawnState = kIdle;
    respawnCountdown = 0.0f;
    respawning = 0;
    sameVolumeRespawns = 0;
    lastRespawnKeys[0] = lastRespawnKeys[1] = -1;
    previousTotal = 0.0f;
    wrongWaySample = 0.0f;
    wrongWayCountdown = kWrongWayPeriod;
    lapCount = 0;
    highestLap = 0;
    lapDistance = 0.0f;
    bestLapDistance = 0.0f;
    totalDistance = 0.0f;
    bestTotalDistance = 0.0f;
    urgentSend = 0;
    approachDistance = -1.0f;
    approachActive = 0;
}

int32_t KartTrackProgress::getKnot() const
{
    // Read from pair B, which holds main-route volumes only, so the id can index visited. The
    // local hides the member of the same name, which may be a volume of another route.
    const TrackVolume* volume = getVolumeB();
    return volume != nullptr ? int32_t(volume->id) : -1;
}

uint32_t KartTrackProgress::countVisitedKnots() const
{
    uint32_t n = 0;
    // Stops at knotCount because reset also sets the flags beyond it, and those would spoil the
    // lap test.
    for (uint32_t i = 0; i < knotCount; ++i)
        n += visited[i] != 0 ? 1 : 0;
    return n;
}

void KartTrackProgress::setCurrentVolume(TrackVolume* v)
{
    // The very first volume also becomes the previous one, so getCurrentVolume still has a
    // fallback if the current one is cleared later.
    if (volume == nullptr && previousVolume == nullptr)
        previousVolume = v;
    else if (v != volume && volume != nullptr)
        previousVolume = volume;
    volume = v;
}

void KartTrackProgress::setVolume(TrackVolume* found)
{
    // On the first volume the fallbacks are filled too. The route comparison below then sees the
    // same route on both sides and sends nothing, and getKnot already returns this knot, so
    // countLap only sets up its flags.
    if (found != nullptr && volumeA[0] == nullptr && volumeA[1] == nullptr) {
        volumeA[1] = found;
        if (isMainRoute(found))
            volumeB[1] = found;
    }
    // Losing the track moves the primary volume into the fallback slot and leaves the primary
    // null, the state respawnWhenOffTrack looks for. Further null results change nothing, so the
    // last known volume is kept.
    if (found != volumeA[0]) {
        if (volumeA[0] != nullptr)
            volumeA[1] = volumeA[0];
        // Compared with the fallback, not the old primary, so a kart that left the track and
        // returned on another route still reports the switch.
        const TrackVolume* left = volumeA[1];
        if (found != nullptr && left != nullptr && kart != nullptr &&
            (left->getKind() != found->getKind() || left->getIndex() != found->getIndex())) {
            KartSwitchedRouteMessage m = {{0, 0}, kart, routeOf(left), routeOf(found)};
            if (kart->owner != nullptr)
                kart->owner->sendMessage(&m, "KARTSWITCHEDROUTE", sizeof(m));
        }
        volumeA[0] = found;
    }
    if (found == nullptr)
        return;
    volumeKindA = found->getKind();
    setCurrentVolume(found);
    TrackVolume* knotVolume = found;
    // Off the main route, the kart's track distance is turned into the matching main-track volume,
    // so knots and laps go on counting on side routes.
    if (!isMainRoute(found)) {
        const float distance = kart != nullptr ? found->getTrackDistance(kart->kartTransform) : 0.0f;
        knotVolume = space != nullptr ? space->findVolumeAtDistance(distance, getVolumeB()) : nullptr;
    }
    if (knotVolume == nullptr || !isMainRoute(knotVolume))
        return;
    // Must be read before pair B changes below, or old and new knot would be equal and no lap
    // could be counted.
    const int32_t oldKnot = getKnot();
    if (knotVolume != volumeB[0]) {
        if (volumeB[0] != nullptr)
            volumeB[1] = volumeB[0];
        volumeB[0] = knotVolume;
    }
    countLap(oldKnot, knotVolume->id);
}

void KartTrackProgress::countLap(int32_t oldKnot, int32_t newKnot)
{
    const int32_t n = int32_t(knotCount);
    // This also covers a track with no knots, so the modulo below does not divide by zero.
    if (newKnot < 0 || newKnot >= n)
        return;
    auto mark = [this](int32_t from, int32_t to, uint8_t value) {
        for (int32_t i = from; i <= to; ++i)
            visited[i] = value;
    };
    // No movement, or no earlier knot: flags beyond the kart are cleared and its own is set. mark
    // does nothing when from is greater than to, as it is at the last knot.
    if (oldKnot < 0 || oldKnot >= n || oldKnot == newKnot) {
        mark(newKnot + 1, n - 1, 0);
        visited[newKnot] = 1;
        return;
    }
    // Steps forward round the closed track; up to half of it counts as driving forward. With 100
    // knots, 98 to 2 gives 4 and is forward, while 2 to 98 gives 96 and is backward.
    const int32_t ahead = (newKnot - oldKnot + n) % n;
    if (ahead <= n / 2) {
        // Knots skipped between two calls are marked as well: 10 to 13 sets 11, 12 and 13. When
        // the line is crossed, the rest of the old lap is marked first so that the test below
        // includes it.
        mark(oldKnot + 1, newKnot > oldKnot ? newKnot : n - 1, 1);
        if (newKnot < oldKnot) {
            const bool ignoreTest = kartTuningValues().getFlag(KT_PROGRESS_IGNORE_LAP_PERCENT_TEST);
            // Strictly more than half must be visited: 51 of 100 pass, 50 do not. A lap given back
            // earlier is returned without that test, because backing over the line cleared the
            // flags near it.
            if (lapReversed != 0 || countVisitedKnots() * 2 > knotCount || ignoreTest) {
                ++lapCount;
                lapReversed = 0;
                bestLapDistance = 0.0f;
                urgentSend = 1;
                // A lap given back and regained, 3 to 2 to 3, does not exceed highestLap, so the
                // event is not sent twice.
                if (lapCount > highestLap) {
                    highestLap = lapCount;
                    if (kart != nullptr)
                        kartSendValue(*kart, "RACE_EVENT_LAP_COUNT_CHANGED", lapCount);
                }
            }
            // Runs whether or not the lap counted. Together with the clearing below it starts the
            // flags afresh for the new lap, which is why it has to follow the count.
            mark(0, newKnot, 1);
        }
        mark(newKnot + 1, n - 1, 0);
        return;
    }
    // Moving backward to a higher knot means the line was crossed. The test for a lap above 0
    // keeps the unsigned count from wrapping, and lapReversed limits the loss to one lap until the
    // kart crosses forward again.
    if (newKnot > oldKnot && lapCount > 0 && lapReversed == 0) {
        lapReversed = 1;
        --lapCount;
    }
    // Driving back takes away the visits beyond the new knot, so going to and fro over the same
    // stretch cannot build up a lap.
    mark(newKnot, n - 1, 0);
    visited[newKnot] = 1;
}

void KartTrackProgress::setFacingBackwards(bool on)
{
    facingBackwards = on ? 1 : 0;
}

void KartTrackProgress::setWrongWay(bool on)
{
    // Each call with a kart sends the notice, even if the value is the same, so updateWrongWay
    // calls this only on a change.
    wrongWay = on ? 1 : 0;
    if (kart != nullptr)
        kartSendWrongWay(*kart, on);
}

void KartTrackProgress::updateShortcut()
{
    if (space == nullptr || kart == nullptr)
        return;
    const QeVector4 position = kart->kartTransform.row[3].toPoint();
    // Following a shortcut can start only in its first volume; a kart that joins farther along is
    // not picked up.
    if (shortcutVolume == nullptr) {
        const int32_t knot = getKnot();
        if (knot < 0)
            return;
        for (uint32_t i = 0; i < space->getListCount(); ++i) {
            TrackVolumeList* list = space->getList(i);
            if (list->kind != kTrackShortcut || list->getVolumeCount() == 0)
                continue;
            // The end volume belongs to the range, hence the + 1: start 10 and end 20 let knots 10
            // to 20 through, and a range across the line works too.
            if (isOutsideCyclicRange(list->startVolumeId, knot, list->endVolumeId + 1))
                continue;
            TrackVolume* entry = list->firstOffMain != nullptr ? list->firstOffMain : list->getVolume(0);
            if (entry->contains(position)) {
                shortcutVolume = entry;
                return;
            }
        }
        return;
    }
    // Nothing changes while the kart stays inside. Once it leaves, the next volume is tried, then
    // the one before, and if neither holds it the shortcut is dropped.
    if (shortcutVolume->contains(position))
        return;
    TrackVolumeList* list = shortcutVolume->list;
    TrackVolume* last = list->lastOffMain != nullptr ? list->lastOffMain : list->getVolume(list->getVolumeCount() - 1);
    TrackVolume* next = shortcutVolume != last ? shortcutVolume->next : nullptr;
    if (next != nullptr && next->list == list && next->contains(position)) {
        // Stepping into the last volume completes the shortcut. Clearing the pointer lets the same
        // shortcut be entered and reported again later.
        if (next == last) {
            kartSendValue(*kart, "KARTSHORTCUTCHAIN", uint32_t(list->index));
            shortcutVolume = nullptr;
        } else {
            shortcutVolume = next;
        }
        return;
    }
    TrackVolume* prev = shortcutVolume->prev;
    if (prev != nullptr && prev->list == list && prev->contains(position))
        shortcutVolume = prev;
    else
        shortcutVolume = nullptr;
}

void KartTrackProgress::runRespawnSequence(float dt)
{
    KartGameServices* services = kart->owner;
    // At most one state change happens per call, and time left over from one phase is not carried
    // into the next. The caller must have checked kart for null.
    switch (respawnState) {
    case kWaiting:
        respawnCountdown -= dt;
        if (respawnCountdown <= 0.0f) {
            respawnState = kFadingOut;
            respawnCountdown = kartTuningValues().get(KT_PROGRESS_RESET_FADE_OUT_TIME);
        }
        break;
    case kFadingOut:
        respawnCountdown -= dt;
        if (respawnCountdown <= 0.0f)
            respawnState = kPlacing;
        break;
    // Placing has no countdown and lasts a single call.
    case kPlacing:
        kart->lastGroundedTransform = respawnTransform;
        kart->safeTransformTime = 1e38f;
        kart->placeAtRespawnPoint();
        urgentSend = 1;
        if (services != nullptr)
            services->resetDriverForKart(indexOf(*kart));
        respawnState = kInvincible;
        respawnCountdown = kartTuningValues().get(KT_PROGRESS_RESET_INVINCIBILITY_TIME);
        break;
    case kInvincible:
        respawnCountdown -= dt;
        if (respawnCountdown <= 0.0f)
            respawnState = kIdle;
        // While the kart is invincible the best values follow the current ones, even downward, so
        // a distance reached before the respawn does not remain as the best.
        bestLapDistance = lapDistance;
        bestTotalDistance = totalDistance;
        if (services != nullptr)
            services->resetDriverForKart(indexOf(*kart));
        break;
    default:
        respawnCountdown = 0.0f;
        break;
    }
}

void KartTrackProgress::update(float dt)
{
    if (kart == nullptr)
        return;
    const TrackSpace* trackSpace = kart->owner != nullptr ? kart->owner->getTrackSpace() : nullptr;
    // A changed track space binds the record anew, which also resets laps and distances. The
    // reset-catch setting is handed back in because bind overwrites it.
    if (trackSpace != space)
        bind(*kart, trackSpace, infiniteResetCatch != 0);
    if (raceSpline == nullptr || knotCount == 0 || suppressed != 0)
        return;
    // Progress stands still while the kart waits, fades out and is placed.
    const uint32_t stateBefore = respawnState;
    runRespawnSequence(dt);
    respawning = respawnState != kIdle ? 1 : 0;
    // Tests the state from before the step, so the call that places the kart, and already leaves
    // it in kInvincible, still skips the tracking. Tracking resumes on the next call.
    if (stateBefore >= kWaiting && stateBefore <= kPlacing)
        return;
    const QeVector4 position = kart->kartTransform.row[3].toPoint();
    // Has to come first: direction, shortcut and distances below all use the volumes and lap count
    // it sets.
    findVolumes(position);
    TrackVolume* volumeNow = getVolumeA();
    if (volumeNow != nullptr)
        updateTrackDirection(*volumeNow);
    updateShortcut();
    updateDistances(volumeNow);
    // Only the machine that drives the kart puts it back; a teleport carries its kart off the
    // road unseen and sets it down on the road itself.
    if (kart->locallyDriven && kart->teleporting == 0)
        respawnWhenOffTrack(volumeNow, position);
    // Read again in case the respawn step changed the volumes. It is null while the kart has not
    // yet been in any volume, and the direction checks need one.
    volumeNow = getVolumeA();
    if (volumeNow == nullptr)
        return;
    updateFacingBackwards(*volumeNow);
    updateWrongWay(dt);
    updateApproachWarning(*volumeNow);
    // No shortcut chain is followed: chain progress is cleared every frame.
    chainActive = 0;
    chainFraction = -1.0f;
    if (kart->locallyDriven && kart->owner != nullptr)
        sendProgress();
}

// Pair A from the kart's position; on a track with a second main spline the current volume may
// come from that spline.
void KartTrackProgress::findVolumes(const QeVector4& position)
{
    setVolume(space->findVolumeAt(position, getVolumeA(), false));
    if (secondSpline != nullptr && secondSpline->getVolumeCount() != 0) {
        // Replaces only the current volume. Pair A, the knot and the lap count stay as the first
        // search set them.
        if (TrackVolume* second = space->findVolumeOnSpline(position, getCurrentVolume(), kTrackMain, 1))
            setCurrentVolume(second);
    }
}

// The track's forward direction where the kart is along the volume.
void KartTrackProgress::updateTrackDirection(const TrackVolume& volumeNow)
{
    const QeMatrix4& transform = kart->kartTransform;
    QeMatrix4 frame;
    float along = volumeNow.getFraction(transform);
    // A kart slightly outside either end takes that end's direction, so a fraction of 1.2 is
    // treated as 1.
    along = along < 0.0f ? 0.0f : (along > 1.0f ? 1.0f : along);
    qeMatrixLerp(&frame, volumeNow.getStartTransform(), volumeNow.getEndTransform(), along);
    // Blending two directions can shorten the result, while updateFacingBackwards compares against
    // a fixed cosine and needs length 1.
    direction = unitOf(frame.row[2]);
}

void KartTrackProgress::updateDistances(const TrackVolume* volumeNow)
{
    const QeMatrix4& transform = kart->kartTransform;
    const float length = space->getMainLength();
    previousTotal = totalDistance;
    lapDistance = volumeNow != nullptr ? volumeNow->getTrackDistance(transform) : 0.0f;
    bestLapDistance = lapDistance > bestLapDistance ? lapDistance : bestLapDistance;
    // countLap has already run in this update, so lap and distance change together at the line:
    // with length 1000, lap 1 at 990 gives 1990 and lap 2 at 5 gives 2005.
    totalDistance = volumeNow != nullptr ? float(lapCount) * length + lapDistance : 0.0f;
    bestTotalDistance = totalDistance > bestTotalDistance ? totalDistance : bestTotalDistance;
}

// Without the debug reset a kart that lost its primary volume goes back to its fallback one; with
// it, a kart outside its volume goes back at once.
void KartTrackProgress::respawnWhenOffTrack(TrackVolume* volumeNow, const QeVector4& position)
{
    // An empty primary with a filled fallback means the kart was on the track and lost it. A kart
    // that has had no volume yet has both empty and is left alone.
    if (!kartTuningValues().getFlag(KT_PROGRESS_USE_DEBUG_RESET)) {
        if (volumeA[0] == nullptr && volumeA[1] != nullptr)
            respawnOnTrack(volumeA[1]);
    } else if (volumeNow != nullptr && !volumeNow->contains(position)) {
        respawnOnTrack(volumeNow);
    }
}

void KartTrackProgress::updateFacingBackwards(const TrackVolume& volumeNow)
{
    // For unit vectors -0.5 is the cosine of 120 degrees, so a kart sliding sideways does not
    // count. Entering a volume marked as having no wrong way also clears a flag already set.
    const bool backwards = qeVec3Dot(kart->kartTransform.row[2], direction) < -0.5f && !volumeNow.isNoWrongWay();
    if (backwards != (facingBackwards != 0))
        setFacingBackwards(backwards);
}

// Judged twice a second from the distance covered: backwards at speed sets it, forwards clears
// it; a jump of half a lap or more (the line, a respawn) says nothing about the direction.
void KartTrackProgress::updateWrongWay(float dt)
{
    wrongWayCountdown -= dt;
    if (wrongWayCountdown <= 0.0f) {
        wrongWayCountdown = kWrongWayPeriod;
        const float moved = totalDistance - wrongWaySample;
        wrongWaySample = totalDistance;
        // With length 1000, crossing the line without a counted lap can take the total from 1990
        // to 1005. That change of -985 is beyond 500 and is ignored.
        const float half = space->getMainLength() * 0.5f;
        if (wrongWay != 0 && moved > 0.0f && moved < half)
            setWrongWay(false);
        else if (wrongWay == 0 && moved < 0.0f && -moved < half && std::fabs(forwardSpeed(*kart)) >= 1.0f)
            setWrongWay(true);
    }
}

// Sent every frame by the machine that drives the kart.
void KartTrackProgress::sendProgress()
{
    KartProgressReport report;
    report.raceTime = kart->owner->getRaceTime();
    report.kartIndex = indexOf(*kart);
    report.lap = lapCount;
    report.lapReversed = lapReversed;
    report.lapDistance = lapDistance < 0.0f ? 0.0f : (lapDistance > kMaxSentLapDistance ? kMaxSentLapDistance : lapDistance);
    const int32_t knot = getKnot();
    // The field is unsigned, so having no knot is sent as 0, the same as the first knot.
    report.knot = knot >= 0 ? uint32_t(knot) : 0;
    // A kart that is in no module slot sends nothing.
    if (report.kartIndex < kMaxKartIndex)
        kart->owner->sendKartProgress(report);
    urgentSend = 0;
}

// --- Race positions ---

void KartPositionTracker::bind(Kart& owner, const TrackSpace* trackSpace)
{
    kart = &owner;
    space = trackSpace;
}

void KartPositionTracker::reset(uint32_t kartIndex)
{
    // Below any race time from 0 up, so the first report is accepted.
    progressTime = -1.0f;
    lap = 0;
    lapReversed = 0;
    lapDistance = 0.0f;
    knot = 0;
    baseDistance = raceDistance = secondDistance = 0.0f;
    // The kart index serves as a starting position, so karts have distinct places before the first
    // update.
    previousPosition = position = secondPosition = kartIndex;
    std::memset(lapped, 0, sizeof(lapped));
    // Clears kSeeded, so the next updateDistance takes the kart's total as its new base.
    flags = 0;
}

// The base follows the progress by its change since the last sample, wrapped on the closed
// track, so the race distance runs on across the line; a change of 100 or more (a respawn, a
// teleport) is not taken.
void KartPositionTracker::updateDistance()
{
    if (kart == nullptr)
        return;
    const TrackSpace* trackSpace = kart->owner != nullptr ? kart->owner->getTrackSpace() : nullptr;
    // Stored here for update and applyEntry, which read the track length from it.
    space = trackSpace;
    const KartTrackProgress& progress = kart->trackProgress;
    if (space == nullptr || progress.getVolumeA() == nullptr)
        return;
    if ((flags & kSeeded) == 0) {
        // Without a first sample the base would stay at 0 for a kart that starts 100 or more
        // along the track.
        baseDistance = raceDistance = secondDistance = progress.totalDistance;
        flags |= kSeeded;
        return;
    }
    // The base includes whole laps and lapDistance does not; the wrap removes that difference.
    // With length 1000, base 2990 and lap distance 5, the raw -2985 becomes 15, and the race
    // distance goes on to 3005.
    const float delta = wrapHalf(progress.lapDistance - baseDistance, space->getMainLength());
    if (std::fabs(delta) < kMaxDistanceStep)
        raceDistance = baseDistance + delta;
    baseDistance = raceDistance;
    secondDistance = raceDistance;
}

static bool isOut(const Kart& kart, uint32_t raceMode)
{
    // In other race modes a finished kart goes on being ranked.
    return raceMode == kRaceModeElimination && kart.trackProgress.finished != 0;
}

// Ahead: a greater distance, or an equal one with a higher kart index.
static bool isAhead(float distance, uint32_t index, float otherDistance, uint32_t otherIndex)
{
    // The tie-break puts any two karts in a definite order, so one set of distances cannot give
    // two karts the same position. At equal distances kart 5 is ahead of kart 2.
    return otherDistance > distance || (otherDistance == distance && otherIndex > index);
}

void KartPositionTracker::update(KartModule& module, bool networkClient)
{
    if (kart == nullptr || space == nullptr)
        return;
    KartGameServices* services = kart->owner;
    const uint32_t raceMode = services != nullptr ? services->getRaceMode() : 0;
    // An eliminated kart keeps the position it last had, and the remaining karts are ranked
    // without it.
    if (isOut(*kart, raceMode))
        return;
    const uint32_t self = module.indexOfKart(kart);
    const float length = space->getMainLength();
    // A network client skips this part, as its positions arrive through applyEntry.
    if (!networkClient) {
        previousPosition = position;
        uint32_t ahead = 0;
        for (uint32_t j = 0; j < KartModule::kMaxKarts; ++j) {
            const Kart* other = module.getKart(j);
            if (other == nullptr || j == self)
                continue;
            if (isOut(*other, raceMode))
                continue;
            if (isAhead(raceDistance, self, other->positionTracker.raceDistance, j))
                ++ahead;
        }
        // The position is the number of karts ahead, so the leader has 0.
        position = ahead;
        for (uint32_t j = 0; j < KartModule::kMaxKarts; ++j) {
            const Kart* other = module.getKart(j);
            if (other == nullptr || j == self || isOut(*other, raceMode))
                continue;
            // Each lap already reported raises the bar by one track length. With length 1000, 2100
            // against 1050 passes since 2050 < 2100, and lapped becomes 1; the next test compares
            // 2050 with 1100 and fails, so the message goes out once.
            if (length + other->positionTracker.raceDistance < raceDistance - float(lapped[j]) * length) {
                ++lapped[j];
                if (services != nullptr)
                    services->sendKartPair(kKartMessageLapped, self, j);
            }
        }
    }
    // Worked out on clients as well, from secondDistance, and kept apart from the position the
    // host decides.
    uint32_t secondAhead = 0;
    for (uint32_t j = 0; j < KartModule::kMaxKarts; ++j) {
        const Kart* other = module.getKart(j);
        if (other != nullptr && j != self && !isOut(*other, raceMode) &&
            isAhead(secondDistance, self, other->positionTracker.secondDistance, j))
            ++secondAhead;
    }
    secondPosition = secondAhead;
    if (!networkClient && position != previousPosition) {
        kartSendTrackPosition(*kart, previousPosition, position);
        kart->trackProgress.urgentSend = 1;
    }
}

void KartPositionTracker::detectOvertakes(KartModule& module, bool networkClient)
{
    // Position numbers fall as a kart moves up, so only a gain goes on. Nothing is reported before
    // a progress report with a time above 0 has been applied.
    if (networkClient || kart == nullptr || position >= previousPosition || progressTime <= 0.0f)
        return;
    const uint32_t self = module.indexOfKart(kart);
    for (uint32_t j = 0; j < KartModule::kMaxKarts; ++j) {
        const Kart* other = module.getKart(j);
        if (other == nullptr || j == self || other->getPlayer() == nullptr)
            continue;
        const KartPositionTracker& theirs = other->positionTracker;
        // The other kart was ahead before and is behind now: this kart going 3 to 2 while the
        // other goes 2 to 3 fits. Both pairs of values are compared, so update must have run for
        // every kart first.
        if (theirs.position > position && theirs.previousPosition < previousPosition && kart->owner != nullptr)
            kart->owner->sendKartPair(kKartMessageOvertake, self, j);
    }
}

void KartPositionTracker::applyProgress(float raceTime, uint32_t newLap, uint8_t reversed, float newLapDistance,
                                        uint32_t newKnot)
{
    // A report with the same time is still accepted. applyEntry relies on that order of times as
    // well.
    if (raceTime < progressTime)
        return;
    progressTime = raceTime;
    lap = newLap;
    lapReversed = reversed;
    lapDistance = newLapDistance;
    knot = newKnot;
}

bool KartPositionTracker::applyEntry(float raceTime, const KartPositionEntry& entry)
{
    // Tested before the position is touched, so a late list cannot bring back an old ranking.
    if (raceTime < progressTime)
        return false;
    const uint32_t old = position;
    previousPosition = position;
    position = entry.position;
    applyProgress(raceTime, entry.lap, entry.lapReversed, entry.lapDistance, entry.knot);
    const float length = space != nullptr ? space->getMainLength() : 0.0f;
    // All three distances jump to the host's values, so later steps go on from there. Lap 2 at 150
    // with length 1000 gives 2150; without a track space only the lap distance remains.
    baseDistance = raceDistance = secondDistance = float(entry.lap) * length + entry.lapDistance;
    if (kart != nullptr && old != position)
        kartSendTrackPosition(*kart, old, position);
    return true;
}

// --- Received messages, applied on this machine ---

void kartApplyProgress(KartModule& module, const KartProgressReport& report)
{
    if (Kart* kart = module.getKart(report.kartIndex))
        kart->positionTracker.applyProgress(report.raceTime, report.lap, report.lapReversed, report.lapDistance,
                                            report.knot);
}

void kartApplyPositionList(KartModule& module, float raceTime, const KartPositionEntry* entries, uint32_t count)
{
    // An entry carries no kart index; its place in the array is the slot, so a list of another
    // length cannot be matched to karts.
    if (entries == nullptr || count != KartModule::kMaxKarts)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        if (Kart* kart = module.getKart(i))
            kart->positionTracker.applyEntry(raceTime, entries[i]);
    }
}

void kartApplyPair(KartModule& module, uint32_t message, uint32_t a, uint32_t b)
{
    Kart* kart = module.getKart(a);
    Kart* other = module.getKart(b);
    if (kart == nullptr || other == nullptr)
        return;
    // The message carries pointers to both karts, and kart a's owner is the one that sends it on.
    KartPairMessage m = {{0, 0}, kart, other};
    if (kart->owner != nullptr)
        kart->owner->sendMessage(&m, message == kKartMessageLapped ? "OPPONENTLAPPED" : "OVERTAKEOPPONENT", sizeof(m));
}

} // namespace game
