// The power-up indicator and the power-up warnings.
#include "osd/elements/OsdElementsPowerup.h"

#include "base/core/maths/QeRandom.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "osd/OsdRaceView.h"
#include "osd/OsdTuning.h"

#include <algorithm>
#include <cstdio>

namespace game {

namespace {

constexpr int32_t kFlowRunning = 2;
constexpr float kReferenceFrameRate = 60.0f; // the rate the warnings' fade step is given for

// The position in this table is the power-up's id, so an entry can't be moved without changing
// what every later id shows. Some names repeat on purpose: ids 5 and 9 both give "KERS", ids 4 and
// 10 both give "BubbleTrap".
constexpr const char* kIconNames[kOsdPowerupKinds] = {
    "BlueBubble", "RedBubble", "PurpleBubble", "SafetyCar", "BubbleTrap", "KERS",
    "WetWeather", "BlueBubble", "RedBubble",   "KERS",      "BubbleTrap", "Balloons",
    "Bounce",     "DRS",        "Static",       "Teleport",  "RainCloud",  "BottleRocket",
};
constexpr uint32_t kBubbleTrapWarning = 4;
constexpr const char* kRingNames[2] = {"BlackRing", "RedRing"};
constexpr uint32_t kPurpleBubble = 2;
constexpr uint32_t kKers = 5, kKersToo = 9;
constexpr uint32_t kBubbleTrap = 4, kBubbleTrapToo = 10;

// Null race data counts as not finished, so a player without any does not keep the elements
// hidden.
bool playerFinished(const PlayerRaceData* data)
{
    return data != nullptr && data->finished != 0;
}

} // namespace

const char* powerupIconName(uint32_t id)
{
    return id < kOsdPowerupKinds ? kIconNames[id] : nullptr;
}

// Differs from the indicator's icons for id 4 alone, which warns with "RedBubble"; an id outside
// the table still gives null.
const char* powerupWarningIconName(uint32_t id)
{
    return id == kBubbleTrapWarning ? "RedBubble" : powerupIconName(id);
}

const char* powerupWarningRingName(uint32_t ring)
{
    return ring < 2 ? kRingNames[ring] : nullptr;
}

// The order of the tests decides the name. An override comes first and has a name for id 2 only,
// so any other overridden id gives null rather than its plain icon. After that the kart's flags
// can replace the icon: id 9 gives "InfiniteKers" with that flag set and "KERS" without it.
const char* powerupIndicatorName(const PowerupIndicatorRecord& indicator)
{
    const uint32_t id = indicator.shownId;
    if (indicator.overrideOn != 0)
        return id == kPurpleBubble ? "PurpleTrigger" : nullptr;
    if ((indicator.kartFlags & OsdKartState::kFlagInfiniteKers) != 0 && (id == kKers || id == kKersToo))
        return "InfiniteKers";
    if ((indicator.kartFlags & OsdKartState::kFlagHomingTrigger) != 0 && id == kPurpleBubble)
        return "HomingTrigger";
    return powerupIconName(id);
}

uint32_t powerupCountAnchor(uint32_t id)
{
    if (id == kBubbleTrap || id == kBubbleTrapToo)
        return PowerupIndicatorRecord::kAnchorBubbleTrap;
    if (id == kKers || id == kKersToo)
        return PowerupIndicatorRecord::kAnchorKers;
    return PowerupIndicatorRecord::kAnchorStandard;
}

// ---- Indicator

OsdElementPowerup::OsdElementPowerup(const OsdElementLinks& elementLinks, qevo::QeRandom* generator)
    : OsdElement(kName, &record, sizeof(record)), links(elementLinks), random(generator)
{
}

void OsdElementPowerup::resetState()
{
    record.phase = kIndicatorHidden;
    // At zero the first roulette step draws at once instead of waiting out a pulse.
    record.rouletteTimer = 0.0f;
    record.shownId = 0;
    record.count = 0;
    record.previousCount = 0;
    record.overrideOn = 0;
    record.landed = 0;
    record.changed = 0;
    record.disabled = 0;
    record.bounceActive = 0;
    record.bounceMeter = 0.0f;
    record.kartFlags = 0;
}

// Copies the kart's state into the record, then settles the phase from it. The phase step comes
// last because it reads the override and bounce fields set just before. If the kart's state can't
// be had, the record keeps its last values.
void OsdElementPowerup::update(float dt)
{
    OsdKartState kart;
    if (!isActive() || links.race == nullptr || links.tuning == nullptr || player == nullptr ||
        !links.race->kartState(*player, &kart))
        return;
    record.kartFlags = kart.flags;
    record.localPlayer = getLocalPlayer();
    showKart(kart, dt);
    // Must follow showKart, which compares the new count with the one from the update before.
    record.previousCount = record.count;
    followBounce(kart);
    record.disabled = kart.cannotUse;
    stepPhase(kart);
}

void OsdElementPowerup::showKart(const OsdKartState& kart, float dt)
{
    // An override hides the kart's own power-up state altogether: the early return leaves the
    // roulette timer and the landed flag as they were until it ends.
    if (kart.overrideOn != 0) {
        record.shownId = kart.overrideId;
        record.count = kart.overrideCount;
        record.overrideOn = 1;
        return;
    }
    record.overrideOn = 0;
    switch (kart.powerupState) {
    case 1:
        // Re-arms the landing, so that the next held power-up raises the changed flag once more.
        record.landed = 0;
        stepRoulette(dt);
        break;
    case 2:
        if (record.landed == 0) {
            record.landed = 1;
            record.changed = 1;
        }
        record.shownId = kart.heldId;
        record.count = kart.heldCount;
        // Going from 3 to 2 or from 2 to 1 raises the flag, while using up the last one, 1 to 0,
        // does not. Once raised it stays up over later updates until a roulette draw, the default
        // case or a reset clears it.
        if (record.count != record.previousCount && record.previousCount != 1)
            record.changed = 1;
        break;
    default:
        record.changed = 0;
        break;
    }
}

// One step lands on any enabled power-up but the one shown; with none the shown one stays.
void OsdElementPowerup::stepRoulette(float dt)
{
    record.rouletteTimer -= dt;
    if (record.rouletteTimer > 0.0f)
        return;
    uint32_t candidates[kOsdPowerupKinds];
    uint32_t count = 0;
    for (uint32_t id = 0; id < kOsdPowerupKinds; ++id) {
        if (id != record.shownId && links.race->powerupEnabled(id))
            candidates[count++] = id;
    }
    if (count > 0 && random != nullptr) {
        const int32_t pick = random->rangeInt(0, int32_t(count));
        // As unsigned, a negative pick becomes a huge number, so one comparison catches both ends
        // and falls back to the first candidate.
        record.shownId = candidates[uint32_t(pick) < count ? uint32_t(pick) : 0];
        record.count = 1;
        record.overrideOn = 0;
        record.changed = 0;
    }
    // Adding the pulse instead of assigning it keeps the overshoot: with a pulse of 0.1, a timer
    // at -0.01 restarts at 0.09. At most one draw is made per update, so after a long frame the
    // following updates catch up.
    record.rouletteTimer += links.tuning->powerupPulse;
}

void OsdElementPowerup::followBounce(const OsdKartState& kart)
{
    if (getRaceMode() != kModeElimination)
        return;
    record.bounceActive = kart.bounceActive;
    if (record.bounceActive == 0)
        return;
    const float respawn = links.race->eliminationPowerupRespawnTime();
    // The meter runs down as the timer nears the respawn time: a timer of 3 against 4 gives 0.75
    // elapsed and a meter of 0.25. A respawn time of zero counts as fully elapsed, which avoids
    // the division and gives an empty meter.
    const float elapsed = respawn > 0.0f ? std::clamp(kart.powerupRespawnTimer / respawn, 0.0f, 1.0f) : 1.0f;
    record.bounceMeter = 1.0f - elapsed;
}

// A hidden indicator passes through the about-to-show phase for exactly one update, and that step
// to shown is not conditional. If the indicator is no longer wanted by then, it hides one update
// later.
void OsdElementPowerup::stepPhase(const OsdKartState& kart)
{
    const bool running = links.race->raceFlowState() == kFlowRunning && !playerFinished(raceData);
    const bool wanted = record.overrideOn != 0 || kart.powerupState != 0 || record.bounceActive != 0;
    switch (record.phase) {
    case kIndicatorAboutToShow:
        record.phase = kIndicatorShown;
        break;
    case kIndicatorHidden:
        if (running && wanted)
            record.phase = kIndicatorAboutToShow;
        break;
    default:
        record.phase = running && wanted ? kIndicatorShown : kIndicatorHidden;
        break;
    }
}

// ---- Warnings

OsdElementPowerupWarning::OsdElementPowerupWarning(const OsdElementLinks& elementLinks)
    : OsdElement(kName, &record, sizeof(record)), links(elementLinks)
{
    rebuildLists();
}

// Puts every record back in the free list and empties the active one. Each record is in exactly
// one of the two lists, so their sizes always add up to kRecords and neither array can overflow.
void OsdElementPowerupWarning::rebuildLists()
{
    activeWarnings = 0;
    freeWarnings = PowerupWarningRecord::kRecords;
    for (uint32_t w = 0; w < PowerupWarningRecord::kRecords; ++w)
        freeList[w] = &record.warnings[w];
}

void OsdElementPowerupWarning::enter(const OsdRaceSetup& raceSetup)
{
    OsdElement::enter(raceSetup);
    for (uint32_t w = 0; w < PowerupWarningRecord::kRecords; ++w) {
        PowerupWarning& warning = record.warnings[w];
        warning.x = 0.5f;
        warning.y = 0.5f;
        warning.scale = 1.0f;
        warning.angle = 0.0f;
        warning.opacity = 0.0f;
        char name[40];
        std::snprintf(name, sizeof(name), kWarningName, int(w + 1));
        // The binding is given the record's own address, which is why the lists hand out pointers
        // and never move a warning from one slot to another. exit builds the same names, numbered
        // from 1, to unbind them.
        osdBindElement(name, &warning, uint32_t(sizeof(warning)), getLocalPlayer());
    }
}

void OsdElementPowerupWarning::exit()
{
    resetState();
    for (uint32_t w = 0; w < PowerupWarningRecord::kRecords; ++w) {
        char name[40];
        std::snprintf(name, sizeof(name), kWarningName, int(w + 1));
        osdUnbindElement(name, getLocalPlayer());
    }
    OsdElement::exit();
}

void OsdElementPowerupWarning::resetState()
{
    record.phase = 0;
    for (PowerupWarning& warning : record.warnings) {
        // The owner is saved because the assignment below puts the whole record back to its
        // defaults.
        const int32_t owner = getLocalPlayer();
        warning = PowerupWarning{};
        warning.localPlayer = owner;
    }
    // Needed after the clearing, or the active list would go on pointing at blank records.
    rebuildLists();
}

void OsdElementPowerupWarning::stepPhase()
{
    if (isHudSuppressed())
        return;
    const bool running = links.race->raceFlowState() == kFlowRunning && !playerFinished(raceData);
    osdStepPhase(record.phase, running);
}

// Sizes the view for placing the warnings: a viewport width of 0.5 gives an extent of 320, a full
// 1.0 gives 640. Without a view the index of -1 makes update stop before it looks at threats.
void OsdElementPowerupWarning::takeView()
{
    OsdViewData view;
    if (!links.race->playerView(getLocalPlayer(), &view)) {
        record.viewIndex = -1;
        record.viewExtent[0] = record.viewExtent[1] = 0.0f;
        return;
    }
    record.viewIndex = getLocalPlayer();
    record.viewExtent[0] = view.viewport[2] * 640.0f;
    record.viewExtent[1] = view.viewport[3] * 360.0f;
}

// Matches the threats to records first, then fades each active warning in or out according to
// whether it was matched. The phase and the view are stepped before the kart is read, so they go
// on changing when there is no kart state.
void OsdElementPowerupWarning::update(float dt)
{
    OsdKartState kart;
    if (localPlayer < 0 || links.race == nullptr || links.tuning == nullptr)
        return;
    stepPhase();
    takeView();
    if (record.viewIndex < 0 || player == nullptr || !links.race->kartState(*player, &kart))
        return;
    findThreats(kart);
    PowerupWarning* retired[PowerupWarningRecord::kRecords];
    uint32_t retiring = 0;
    for (uint32_t a = 0; a < activeWarnings; ++a) {
        PowerupWarning& warning = *activeList[a];
        fadeAndFlash(warning, dt);
        // Tested after the fade step, because a new warning starts at zero and would otherwise be
        // retired before it could appear.
        if (warning.fade <= 0.0f) {
            // Retiring closes the gap in the active list, which would make this loop skip an
            // entry, so the finished ones are only collected here.
            retired[retiring++] = &warning;
            continue;
        }
        if (warning.visible != 0) {
            // With a rawX of 0.5, bounds of 0.8 and an extent of 640, x becomes 256. A warning
            // that is fading out skips this and stays at its last place with its last ring.
            warning.x = warning.rawX * links.tuning->warningDisplayBounds * record.viewExtent[0];
            warning.angle = 0.0f;
            warning.ringName = powerupWarningRingName(warning.ringIndex);
        }
    }
    for (uint32_t r = 0; r < retiring; ++r) {
        for (uint32_t a = 0; a < activeWarnings; ++a) {
            // Looked up by pointer because each removal shifts the indices of those behind it.
            if (activeList[a] == retired[r]) {
                retire(a);
                break;
            }
        }
    }
}

// Threats past the target count keep their order but show nothing; a new one past it gets no
// record, nor does one that finds every record taken.
void OsdElementPowerupWarning::findThreats(const OsdKartState& kart)
{
    // Every warning starts out unseen; those not matched below stay so and fade out, holding their
    // record until the fade reaches zero.
    for (uint32_t a = 0; a < activeWarnings; ++a) {
        activeList[a]->visible = 0;
        activeList[a]->order = -1;
    }
    const uint32_t threats = std::min(kart.threatCount, OsdKartState::kThreats);
    const int32_t target = links.tuning->warningTargetCount;
    for (uint32_t i = 0; i < threats; ++i) {
        const OsdThreat& threat = kart.threats[i];
        const bool shown = int32_t(i) < target;
        PowerupWarning* found = nullptr;
        for (uint32_t a = 0; a < activeWarnings && found == nullptr; ++a) {
            // Matching by threat id lets a warning keep its fade and flash timing while its threat
            // changes place in the list.
            if (activeList[a]->threatId == threat.threatId)
                found = activeList[a];
        }
        if (found != nullptr) {
            found->order = int32_t(i);
            if (shown) {
                found->visible = 1;
                found->rawX = threat.x;
                found->rawY = threat.y;
                found->distance = threat.distance;
            }
            continue;
        }
        if (!shown || freeWarnings == 0)
            continue;
        // Records are reused, so the fields left by the last threat are set afresh here. The icon
        // and y are set only now, while x, scale and opacity follow later in the same update.
        PowerupWarning& warning = *freeList[--freeWarnings];
        activeList[activeWarnings++] = &warning;
        warning.order = int32_t(i);
        warning.fade = 0.0f;
        warning.visible = 1;
        warning.threatId = threat.threatId;
        warning.rawX = threat.x;
        warning.rawY = threat.y;
        warning.ringIndex = PowerupWarning::kRingBlack;
        warning.otherRingIndex = PowerupWarning::kRingRed;
        warning.flashTimer = 0.0f;
        warning.iconName = powerupWarningIconName(threat.powerupId);
        warning.ringName = powerupWarningRingName(PowerupWarning::kRingBlack);
        warning.y = links.tuning->warningPositionY * record.viewExtent[1];
        warning.distance = threat.distance;
        warning.localPlayer = getLocalPlayer();
    }
}

// The red ring always lasts the shortest time; only the black ring's time varies with distance,
// through the tuning curve. With limits of 0.1 and 0.5, a curve value of 0.25 gives 0.2.
float OsdElementPowerupWarning::flashPeriod(const PowerupWarning& warning, const OsdTuning& tuning)
{
    if (warning.ringIndex == PowerupWarning::kRingRed)
        return tuning.warningMinFlash;
    const float closeness =
        std::clamp(tuning.warningDistanceTime.evaluate(std::clamp(warning.distance, 0.0f, 1.0f)), 0.0f, 1.0f);
    return tuning.warningMinFlash + (tuning.warningMaxFlash - tuning.warningMinFlash) * closeness;
}

// The fade step is given per 60 Hz update, so it is scaled by the frame time to run alike at any
// frame rate.
void OsdElementPowerupWarning::fadeAndFlash(PowerupWarning& warning, float dt)
{
    // A tuning value of 0.1 gives a step of 0.1 at 60 updates per second and 0.2 at 30, a full
    // fade in a third of... ten and five updates respectively.
    const float step = links.tuning->warningFadeTime * dt * kReferenceFrameRate;
    warning.fade = std::clamp(warning.fade + (warning.visible != 0 ? step : -step), 0.0f, 1.0f);
    warning.scale = warning.fade;
    warning.opacity = warning.fade;
    warning.flashTimer += dt;
    // A zero period (absent values) would never use up the timer: no flashing then.
    for (float period = flashPeriod(warning, *links.tuning); period > 0.0f && warning.flashTimer > period;
         period = flashPeriod(warning, *links.tuning)) {
        // Subtracting keeps the remainder, so a long frame can pass through several flashes. The
        // period is worked out again after each swap because the two rings may last different
        // times.
        warning.flashTimer -= period;
        std::swap(warning.ringIndex, warning.otherRingIndex);
    }
}

// Expects an index below activeWarnings. The later entries move down one place, which keeps their
// order, and the record goes on top of the free list, so it is the next to be taken.
void OsdElementPowerupWarning::retire(uint32_t index)
{
    PowerupWarning* warning = activeList[index];
    for (uint32_t a = index + 1; a < activeWarnings; ++a)
        activeList[a - 1] = activeList[a];
    --activeWarnings;
    warning->visible = 0;
    warning->order = -1;
    if (freeWarnings < PowerupWarningRecord::kRecords)
        freeList[freeWarnings++] = warning;
}

} // namespace game
