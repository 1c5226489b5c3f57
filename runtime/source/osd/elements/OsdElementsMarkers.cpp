// The in-game identification tags and the pit warning.
#include "osd/elements/OsdElementsMarkers.h"

#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "osd/HudPlayerView.h"
#include "osd/OsdModule.h"
#include "osd/OsdRaceView.h"
#include "osd/OsdTuning.h"

#include <algorithm>
#include <cmath>

namespace game {

namespace {

// Places HUD icons over things in the world: name tags over karts, the ghost or the safety car,
// and a warning icon for the pit. Each update reads transforms from the race view, projects them
// through the local player's HudPlayerView and writes position, scale and opacity to the element's
// record. The tags' scales are computed afresh and then multiplied by their fades, so the order of
// the steps in that update matters. The pit icon instead blends from its previous values, which
// makes its record part of its state.
constexpr int32_t kFlowRunning = 2;
constexpr int32_t kModeTimeTrial = 8;
constexpr int32_t kKartModeHidesPit = 2;
// Stands for no far limit in the pit's view test.
constexpr float kFarAway = 1.0e9f;
constexpr float kQuarterTurn = 0.78539816f; // pi / 4
constexpr float kUrgentSeconds = 1.0f;
constexpr float kBlockedOpacity = 0.4f;
constexpr float kDegrees = 0.017453293f;

bool playerFinished(const PlayerRaceData* data)
{
    return data != nullptr && data->finished != 0;
}

float clamp01(float value)
{
    return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
}

float dot3(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void normalise3(float v[3])
{
    const float length = std::sqrt(dot3(v, v));
    // A zero vector is left as it is, which avoids dividing by zero.
    if (length > 0.0f) {
        for (uint32_t a = 0; a < 3; ++a)
            v[a] /= length;
    }
}

// `local` through the transform's rotation and translation.
void transformPoint(const OsdTransform& t, const float local[3], float out[3])
{
    for (uint32_t c = 0; c < 3; ++c)
        out[c] = local[0] * t.m[0][c] + local[1] * t.m[1][c] + local[2] * t.m[2][c] + t.m[3][c];
}

void moveTowards(float& value, float target, float step)
{
    // Stops at the target instead of passing it: from 0.9 towards 1 with a step of 0.25 gives 1.
    // The step must not be negative.
    value = value < target ? std::min(target, value + step) : std::max(target, value - step);
}

} // namespace

// ---- Marks

void ingameIdAddMark(IngameIdTarget& tag, int32_t mark)
{
    // A mark already held is not added twice, so followMarks can call this on every update. When
    // no slot is free the mark is dropped.
    for (int32_t held : tag.marks) {
        if (held == mark)
            return;
    }
    for (int32_t& slot : tag.marks) {
        if (slot == kMarkNone) {
            slot = mark;
            return;
        }
    }
}

// Moves the marks to the front, keeping their order.
static void closeUpMarks(IngameIdTarget& tag)
{
    uint32_t kept = 0;
    for (uint32_t s = 0; s < IngameIdTarget::kMarks; ++s) {
        // kept never runs ahead of s, so no mark is overwritten before it has been read.
        if (tag.marks[s] != kMarkNone)
            tag.marks[kept++] = tag.marks[s];
    }
    for (; kept < IngameIdTarget::kMarks; ++kept)
        tag.marks[kept] = kMarkNone;
}

void ingameIdRemoveMark(IngameIdTarget& tag, int32_t mark)
{
    // The timer restarts only when the mark on show leaves, which gives the next one a full turn.
    if (tag.marks[0] == mark)
        tag.markTimer = 0.0f;
    for (int32_t& slot : tag.marks) {
        if (slot == mark)
            slot = kMarkNone;
    }
    closeUpMarks(tag);
}

void ingameIdRotateMarks(IngameIdTarget& tag)
{
    // With marks A and B and a free slot behind them, the turn gives B, free, A, and closing up
    // makes it B, A, free. A single mark returns to the front.
    const int32_t first = tag.marks[0];
    for (uint32_t s = 0; s + 1 < IngameIdTarget::kMarks; ++s)
        tag.marks[s] = tag.marks[s + 1];
    tag.marks[IngameIdTarget::kMarks - 1] = first;
    closeUpMarks(tag);
}

float ingameIdSize(float depth, const OsdTuning& t)
{
    // Linear in depth and not clamped: with depths 10 to 110 and scales 1 to 0.5, depth 60 gives
    // 0.75, and a depth below 10 gives more than 1.
    return osdSafeRatio(depth - t.idNearDepthMin, t.idFarDepthMax - t.idNearDepthMin) * (t.idScaleFar - t.idScaleNear) +
           t.idScaleNear;
}

float ingameIdLabelScale(float depth, float radius, const OsdTuning& t)
{
    // Each fade is 1 at its Min setting and 0 at its Max, and the product lets any one of them
    // hide the label. With a far range of 80 to 100, depth 95 leaves (95 - 100) / (80 - 100) =
    // 0.25.
    const float nearFade = clamp01(osdSafeRatio(depth - t.idNearDepthMax, t.idNearDepthMin - t.idNearDepthMax));
    const float coneFade = clamp01(osdSafeRatio(radius - t.idConeRadiusMax, t.idConeRadiusMin - t.idConeRadiusMax));
    const float farFade = clamp01(osdSafeRatio(depth - t.idFarDepthMax, t.idFarDepthMin - t.idFarDepthMax));
    return nearFade * coneFade * farFade;
}

// ---- In-game id tags

OsdElementIngameId::OsdElementIngameId(const OsdElementLinks& elementLinks, const HudPlayerView* playerViews)
    : OsdElement(kName, &record, sizeof(record)), links(elementLinks), views(playerViews)
{
}

const HudPlayerView* OsdElementIngameId::view() const
{
    const int32_t quadrant = getLocalPlayer();
    // Null for a quadrant without a view. place uses the result unchecked, so its callers must
    // have tested it first.
    return views != nullptr && quadrant >= 0 && quadrant < int32_t(OsdModule::kQuadrants) ? &views[quadrant] : nullptr;
}

void OsdElementIngameId::enter(const OsdRaceSetup& raceSetup)
{
    const OsdRaceView* race = links.race;
    const bool teams = race != nullptr && race->teamCount() > 0;
    for (uint32_t k = 0; k < IngameIdRecord::kTargets; ++k) {
        IngameIdTarget& tag = record.targets[k];
        tag.quadrant = int8_t(getLocalPlayer());
        // The targets are taken here and not looked up again in update. The special slot lies past
        // the players and stays null, as followSpecial finds its own object.
        tag.target = k < IngameIdRecord::kPlayers && race != nullptr ? race->participant(k) : nullptr;
        const PlayerRaceData* data = tag.target != nullptr ? tag.target->raceData : nullptr;
        const bool inTeam = teams && data != nullptr && data->teamIndex >= 0;
        tag.team = inTeam ? 1 : 0;
        // Index 0 is also what a driver without a team gets, so the team flag has to be read
        // first.
        tag.teamIndex = inTeam ? uint8_t(data->teamIndex) : 0;
    }
    OsdElement::enter(raceSetup);
}

void OsdElementIngameId::resetState()
{
    record.showState = 0;
    record.fade = 1.0f;
    // Targets and teams survive a reset; only what is shown is cleared.
    for (IngameIdTarget& tag : record.targets) {
        hide(tag);
        tag.size = 1.0f;
        tag.pinAngle = 0.0f;
    }
}

// Clears everything shown but keeps the target. As alpha drops to 0, a kart that comes back into
// view fades in again, and its marks start a new turn.
void OsdElementIngameId::hide(IngameIdTarget& tag)
{
    tag.labelKey = nullptr;
    tag.labelText = nullptr;
    tag.visible = 0;
    tag.iconName = nullptr;
    tag.x = tag.y = IngameIdTarget::kHidden;
    tag.radius = tag.depth = 0.0f;
    tag.pinScale = tag.labelScale = 0.0f;
    tag.alpha = tag.alphaTarget = 0.0f;
    for (int32_t& mark : tag.marks)
        mark = kMarkNone;
    tag.markTimer = 0.0f;
}

void OsdElementIngameId::update(float dt)
{
    const OsdRaceView* race = links.race;
    if (getLocalPlayer() < 0 || race == nullptr || links.tuning == nullptr)
        return;
    uint32_t phase = uint32_t(record.showState);
    osdStepPhase(phase, race->raceFlowState() == kFlowRunning && !playerFinished(raceData));
    record.showState = int32_t(phase);
    record.mirrored = isMirrored() ? 1 : 0;
    runFade(dt);
    const HudPlayerView* sight = view();
    for (uint32_t k = 0; k < IngameIdRecord::kPlayers; ++k) {
        IngameIdTarget& tag = record.targets[k];
        if (tag.target != nullptr)
            followMarks(tag, dt);
        OsdTransform kart;
        // The order of the tests counts: kartTransform fills the matrix whose translation isInView
        // then tests, and isInView supplies the depth that place turns into sizes.
        if (tag.target == nullptr || sight == nullptr || !race->kartTransform(*tag.target, &kart) ||
            !sight->isInView(kart.m[3], 0.0f, links.tuning->idFarDepthMax, &tag.depth)) {
            hide(tag);
            continue;
        }
        tag.visible = 1;
        // The player's own kart gets zero scales, which also keeps it from taking one of the two
        // places for names in emphasiseNearest.
        if (!place(tag, kart))
            hide(tag);
        else if (tag.target == player)
            tag.pinScale = tag.labelScale = 0.0f;
    }
    // Must run before fadeLabels, which multiplies alpha into labelScale. The other way round, a
    // tag at alpha 0 would have no label scale and could never be picked.
    emphasiseNearest();
    fadeLabels(dt);
    followSpecial();
}

void OsdElementIngameId::runFade(float dt)
{
    OsdKartState kart;
    const bool held = player != nullptr && links.race->kartState(*player, &kart) && kart.fadeFlag != 0;
    const float rate = links.tuning->confettiFadeSpeed;
    // Falls while the kart's flag is set and recovers at the same rate afterwards, held within 0
    // to 1.
    record.fade = clamp01(record.fade + (held ? -rate : rate) * dt);
}

void OsdElementIngameId::followMarks(IngameIdTarget& tag, float dt)
{
    tag.iconName = nullptr;
    const Player* target = tag.target;
    // Marks are checked again on every update, so they follow a change of nemesis or king during
    // the race.
    if (target == player || player == nullptr || !links.race->isNemesis(*player, *target))
        ingameIdRemoveMark(tag, kMarkNemesis);
    else
        ingameIdAddMark(tag, kMarkNemesis);
    if (links.race->isKingOfScreen(*target))
        ingameIdAddMark(tag, kMarkKingOfScreen);
    else
        ingameIdRemoveMark(tag, kMarkKingOfScreen);
    tag.markTimer += dt;
    if (tag.markTimer >= kMarkSeconds) {
        tag.markTimer = 0.0f;
        ingameIdRotateMarks(tag);
    }
    if (tag.marks[0] == kMarkKingOfScreen)
        tag.iconName = "GtIcons.KosIcon";
    else if (tag.marks[0] == kMarkNemesis)
        tag.iconName = "GtIcons.NemesisIcon";
}

// The anchor over the kart and the point above it along the kart's up axis give the screen
// position and the pin's roll.
bool OsdElementIngameId::place(IngameIdTarget& tag, const OsdTransform& object)
{
    const OsdTuning& t = *links.tuning;
    float anchor[3], above[3];
    transformPoint(object, t.idKartOffset, anchor);
    // The second row of the transform is the up axis, so a banked kart gets a tilted pin.
    for (uint32_t a = 0; a < 3; ++a)
        above[a] = anchor[a] + object.m[1][a] * t.idHeightAboveKart;
    HudScreenPoint point;
    if (!view()->screenAngleBetween(anchor, above, &point, &tag.pinAngle))
        return false;
    tag.x = point.x;
    tag.y = point.y;
    // The distance from the screen's origin, which drives the cone fade of the label.
    tag.radius = std::sqrt(point.x * point.x + point.y * point.y);
    tag.size = ingameIdSize(tag.depth, t);
    tag.pinScale = tag.labelScale = ingameIdLabelScale(tag.depth, tag.radius, t);
    return true;
}

void OsdElementIngameId::emphasiseNearest()
{
    IngameIdTarget* near[IngameIdRecord::kPlayers];
    uint32_t count = 0;
    for (uint32_t k = 0; k < IngameIdRecord::kPlayers; ++k) {
        IngameIdTarget& tag = record.targets[k];
        tag.alphaTarget = 0.0f;
        if (tag.visible != 0 && tag.labelScale > 0.0f)
            near[count++] = &tag;
    }
    // A stable sort keeps karts at equal depth in slot order, so the names do not swap between
    // them. Depths 45, 12 and 30 give the names to 12 and 30.
    std::stable_sort(near, near + count, [](const IngameIdTarget* a, const IngameIdTarget* b) { return a->depth < b->depth; });
    for (uint32_t n = 0; n < count && n < 2; ++n)
        near[n]->alphaTarget = 1.0f;
}

// In a team race every kart keeps its team pin; only the nearest two keep their names.
void OsdElementIngameId::fadeLabels(float dt)
{
    const bool teams = links.race->teamCount() > 0;
    for (uint32_t k = 0; k < IngameIdRecord::kPlayers; ++k) {
        IngameIdTarget& tag = record.targets[k];
        // A tag that loses its place among the nearest fades out over several updates instead of
        // vanishing.
        moveTowards(tag.alpha, tag.alphaTarget, kAlphaRate * dt);
        // Multiplying in place works because place has set both scales anew in this update: a
        // label at 0.8 with alpha 0.5 and a full fade ends at 0.4. Hidden tags stay at 0.
        tag.pinScale *= teams ? record.fade : tag.alpha * record.fade;
        tag.labelScale *= tag.alpha * record.fade;
    }
}

// Handles the slot that the player loops skip: the ghost in a time trial, the safety car
// otherwise. Its scales come straight from place, without the alpha or the confetti fade.
void OsdElementIngameId::followSpecial()
{
    IngameIdTarget& tag = record.targets[IngameIdRecord::kSpecial];
    const HudPlayerView* sight = view();
    OsdTransform object;
    const char* ghostName = nullptr;
    const bool timeTrial = getRaceMode() == kModeTimeTrial;
    const bool found = timeTrial ? links.race->ghostTransform(getLocalPlayer(), &object, &ghostName)
                                 : links.race->safetyCarTransform(&object);
    if (!found || sight == nullptr || !sight->isInView(object.m[3], 0.0f, links.tuning->idFarDepthMax, &tag.depth)) {
        hide(tag);
        return;
    }
    tag.visible = 1;
    if (!place(tag, object)) {
        hide(tag);
        return;
    }
    // Text and key exclude each other: a ghost brings its name as plain text, the safety car a key
    // to translate.
    tag.labelText = timeTrial ? ghostName : nullptr;
    tag.labelKey = timeTrial ? nullptr : "lng_powerup_safetycar";
    tag.iconName = timeTrial ? nullptr : "GtIcons.SafetyIcon";
}

// ---- Pit warning

OsdElementPitWarning::OsdElementPitWarning(const OsdElementLinks& elementLinks, const HudPlayerView* playerViews)
    : OsdElement(kName, &record, sizeof(record)), links(elementLinks), views(playerViews)
{
}

void OsdElementPitWarning::resetState()
{
    // Kept aside because replacing the record would lose the player's number.
    const int32_t owner = getLocalPlayer();
    record = PitWarningRecord{};
    record.localPlayer = owner;
    state = PitWarningState{};
}

void OsdElementPitWarning::update(float dt)
{
    OsdKartState kart;
    const int32_t quadrant = getLocalPlayer();
    if (!isActive() || links.race == nullptr || links.tuning == nullptr || views == nullptr ||
        quadrant >= int32_t(OsdModule::kQuadrants))
        return;
    record.localPlayer = quadrant;
    const HudPlayerView& view = views[quadrant];
    // Without a readable kart the defaults are used, so nothing from an earlier kart lingers.
    if (player == nullptr || !links.race->kartState(*player, &kart))
        kart = OsdKartState{};
    readKart(kart, dt);
    // Called for the distance it writes, which place needs; whether the pit is in view is not
    // used.
    if (view.isValid() && state.status != 0)
        view.isInView(state.pitPoint.m[3], links.tuning->pitLimitNearDepthMin, kFarAway, &state.distance);
    const bool racing = links.race->raceFlowState() == kFlowRunning && !playerFinished(raceData);
    const bool allowed = showingAllowed(kart);
    // Phases 1 and 3 each last one update and leave the opacity alone. In phase 0 the icon keeps
    // fading at 1 per second, so an icon at 0.5 is gone after half a second.
    switch (state.phase) {
    case 1:
        state.phase = 2;
        return;
    case 3:
        state.phase = 0;
        return;
    case 0:
        if (racing && allowed)
            state.phase = 1;
        else
            moveTowards(record.opacity, 0.0f, dt);
        return;
    default:
        break;
    }
    if (!racing || !allowed) {
        state.phase = 3;
        return;
    }
    // Comes before the fade because it sets the visibility and outsideCone used there.
    if (view.isValid())
        place(view);
    const bool dimmed = kart.pitBlocked != 0 || state.status == 3 || state.status == 0 || state.outsideCone != 0;
    // A dimmed icon keeps the distance fade: visibility 0.5 becomes a target of 0.2.
    fadeTowards(state.visibility * (dimmed ? kBlockedOpacity : 1.0f), dt);
}

void OsdElementPitWarning::readKart(const OsdKartState& kart, float dt)
{
    record.mirrored = kart.mirrored;
    state.status = kart.pitStatus;
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            state.pitPoint.m[r][c] = kart.pitPoint[r][c];
    const uint8_t urgent = state.status == 1 && kart.speedFraction > 0.5f && kart.pitBlocked == 0 ? 1 : 0;
    // The timer restarts when urgency begins and when it ends, so place can ease the icon both
    // ways.
    if (urgent != state.urgent) {
        state.urgent = urgent;
        state.urgentTimer = 0.0f;
    } else {
        state.urgentTimer += dt;
    }
    record.pulse = state.status == 1 || state.status == 2 ? 1 : 0;
}

bool OsdElementPitWarning::showingAllowed(const OsdKartState& kart) const
{
    // The debug setting lifts only the kart mode's ban; a held kart hides the icon regardless.
    const bool hiddenByMode = (kart.kartMode == kKartModeHidesPit && links.tuning->pitDebugActive == 0) || kart.held != 0;
    return state.status != 0 && !hiddenByMode && kart.pitBlocked == 0;
}

// The icon sits over the pit while the pit is ahead and slides to the screen's side, at a height
// by the kart's pitch towards it, as the pit leaves the view cone.
void OsdElementPitWarning::place(const HudPlayerView& view)
{
    const OsdTuning& t = *links.tuning;
    const float* pit = state.pitPoint.m[3];
    // The view looks along its negative third axis, hence the minus signs.
    float forward[3] = {-view.cameraAxis(2)[0], -view.cameraAxis(2)[1], -view.cameraAxis(2)[2]};
    normalise3(forward);
    const float* camera = view.cameraPosition();
    float toPit[3];
    // Measured from the camera moved forward by the lens offset, not from its own position.
    for (uint32_t a = 0; a < 3; ++a)
        toPit[a] = pit[a] - (camera[a] + forward[a] * view.lensOffset());
    normalise3(toPit);
    const float facing = dot3(toPit, forward);
    float right[3] = {view.cameraAxis(0)[0], view.cameraAxis(0)[1], view.cameraAxis(0)[2]};
    normalise3(right);
    // A pit exactly in line counts as being on the right, so the side is never zero.
    const float side = dot3(toPit, right) < 0.0f ? -1.0f : 1.0f;
    OsdTransform body;
    float pitch = 0.0f;
    // Without a kart transform the camera stands in for the kart and the pitch stays 0.
    float kartPosition[3] = {camera[0], camera[1], camera[2]};
    if (player != nullptr && links.race->kartTransform(*player, &body)) {
        float up[3] = {body.m[1][0], body.m[1][1], body.m[1][2]};
        normalise3(up);
        // Both vectors have unit length, so this is the sine of the pit's elevation against the
        // kart, from -1 to 1.
        pitch = dot3(toPit, up);
        for (uint32_t a = 0; a < 3; ++a)
            kartPosition[a] = body.m[3][a];
    }

    float raised[3];
    for (uint32_t a = 0; a < 3; ++a)
        raised[a] = pit[a] + state.pitPoint.m[1][a] * t.pitHeightOffsetTarget;
    HudScreenPoint projected;
    if (!view.project(raised, &projected))
        projected = HudScreenPoint{};
    // fmin and fmax pick the valid number when the other is NaN, so a bad coordinate ends at a
    // limit instead of spreading into the record.
    projected.x = std::fmax(-t.pitLockHorizontal, std::fmin(t.pitLockHorizontal, projected.x));
    projected.y = std::fmax(t.pitLimitBottom, std::fmin(t.pitLimitTop, projected.y));
    const float lockedX = side * t.pitLockHorizontal;
    // Maps the pitch from -1..1 to the height range: with -0.2 to 0.6, a level pit gives 0.2.
    const float lockedY = t.pitHeightOffsetMin + (t.pitHeightOffsetMax - t.pitHeightOffsetMin) * (pitch + 1.0f) * 0.5f;

    const float coneMin = std::cos(t.pitFovMin * kDegrees), coneMax = std::cos(t.pitFovMax * kDegrees);
    float lock = 0.0f;
    if (coneMin == coneMax) {
        lock = facing >= coneMin ? 1.0f : 0.0f;
        state.outsideCone = lock == 1.0f && facing >= coneMin ? 1 : 0;
    } else {
        // 0 inside the smaller angle, 1 beyond the larger. With 60 and 90 degrees, a pit at 75
        // gives (0.259 - 0.5) / (0 - 0.5), about 0.48, so the icon is almost halfway to the side.
        lock = clamp01((facing - coneMin) / (coneMax - coneMin));
        state.outsideCone = lock > 0.5f ? 1 : 0;
    }
    const float targetX = projected.x * (1.0f - lock) + lockedX * lock;
    // Moves the height a fifth of the way per update, which damps the bobbing of the projected
    // point.
    const float targetY = (projected.y * (1.0f - lock) + lockedY * lock) * 0.2f + record.y * 0.8f;
    const float depthShare =
        clamp01(osdSafeRatio(state.distance - t.pitLimitNearDepthMin, t.pitLimitFarDepth - t.pitLimitNearDepthMin));
    const float targetScale = clamp01(t.pitScaleNear * (1.0f - depthShare) + t.pitScaleFar * depthShare);
    // Rises from 0 at the near minimum to 1 at the near maximum, so the icon fades as the kart
    // reaches the pit.
    state.visibility =
        clamp01(osdSafeRatio(state.distance - t.pitLimitNearDepthMin, t.pitLimitNearDepthMax - t.pitLimitNearDepthMin));
    const float* pitFacing = state.pitPoint.m[2];
    const float fromPit[3] = {kartPosition[0] - pit[0], kartPosition[1] - pit[1], kartPosition[2] - pit[2]};
    // In status 1 the icon also goes once the kart is behind the plane the pit faces.
    if (state.status == 1 && dot3(fromPit, pitFacing) < 0.0f)
        state.visibility = 0.0f;

    const float eased = clamp01(state.urgentTimer / kUrgentSeconds);
    // Smoothstep over the first second after a change of urgency: 0.25 s gives 0.156 and 0.5 s
    // gives 0.5. From 1 s on the icon follows its target directly.
    const float blend = (3.0f - 2.0f * eased) * eased * eased;
    // With no visibility the position stays put, so the icon fades out where it was.
    if (state.visibility > 0.0f) {
        record.x = targetX * blend + record.x * (1.0f - blend);
        record.y = targetY * blend + record.y * (1.0f - blend);
        const float across = clamp01(osdSafeRatio(record.x + t.pitLockHorizontal, 2.0f * t.pitLockHorizontal));
        // Rolls from -45 degrees at the left limit to 45 at the right, and stands upright in the
        // middle.
        record.roll = (across * kQuarterTurn - (1.0f - across) * kQuarterTurn) * blend + record.roll * (1.0f - blend);
        record.scale = targetScale * blend + record.scale * (1.0f - blend);
    }
    // Runs last to override the values above: the pulse stops, the roll levels out and the scale
    // grows to the near size within a second.
    if (state.urgent != 0) {
        const float urgency = clamp01(state.urgentTimer / kUrgentSeconds);
        record.pulse = 0;
        record.roll *= 1.0f - urgency;
        record.scale = t.pitScaleNear * urgency + record.scale * (1.0f - urgency);
    }
}

void OsdElementPitWarning::fadeTowards(float target, float dt)
{
    moveTowards(record.opacity, target, dt);
}

} // namespace game
