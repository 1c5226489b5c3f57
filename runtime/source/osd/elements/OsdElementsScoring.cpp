// The scoring widget.
#include "osd/elements/OsdElementsScoring.h"

#include "base/core/QeTrace.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/race/RaceEventMessages.h"
#include "gameplay/race/RaceSystemTotalRacing.h"
#include "kart/module/KartMessages.h"
#include "osd/HudPlayerView.h"
#include "osd/OsdModule.h"
#include "osd/OsdRaceView.h"
#include "osd/controls/OsdControl.h"

#include <cstdio>
#include <cstring>

namespace game {

// Runs the scoring widget: an element picks one mode object for the race mode, and that mode turns
// race messages into a widget that appears, follows the kart, launches flying texts and hides.
// Messages mostly store values or requests, and update does the timed work in a fixed order:
// presence first, then the mode's own rules, then orbit, texts and ramp, and last publish, which
// copies the result into the element's record. Presence, the flying-text pool and the gate
// sequence report back through bound handlers. A mode keeps pointers into the element's record, so
// it must be destroyed before the element.
const OsdClip kScoringWidgetClips[4] = {{0, 0, 0}, {0, 0, 30}, {0, 30, 50}, {0, 50, 80}};
const OsdClip kOrbitTextClips[6] = {{0, 0, 0}, {0, 0, 20}, {0, 20, 20}, {0, 60, 80}, {0, 20, 40}, {0, 40, 60}};
const OsdClip kGateMarkerClips[4] = {{0, 0, 0}, {0, 0, 30}, {0, 0, 0}, {0, 0, 0}};
const OsdClip kFlyingTextClips[4] = {{0, 0, 0}, {0, 0, 30}, {0, 30, 50}, {0, 50, 80}};

namespace {

constexpr int32_t kModeElimination = 1;
constexpr int32_t kModePolePosition = 4;
constexpr int32_t kModeGates = 5;
constexpr int32_t kModeTotalRacing = 6;
constexpr int32_t kModeOwnTheCorners = 7;
constexpr int32_t kFlowRacing = 2;
constexpr int32_t kEliminating = 3;
// Of the words below only 121 is odd, so the kind at index 3 is the one that has this bit.
constexpr uint32_t kGateMarkerFlag = 1u;
// Each kind's flag word; only the gate-marker bit is read.
constexpr uint32_t kKindFlags[kScoringNone] = {34, 28, 28, 121, 28};
constexpr float kOrbitStart = 348.0f;
constexpr float kGatesOrbitStart = -60.5f;
// The Gates orbit's target for one to five lit markers.
constexpr float kGateOrbitTargets[GateSequence::kMarkers] = {-60.5f, -41.75f, -25.95f, -15.15f, -1.45f};
constexpr float kEliminationDurations[ScoringWidgetPresence::kStates] = {0.5f, 0.0f, 0.5f, 0.0f, 0.5f};
constexpr float kPresenceDurations[ScoringWidgetPresence::kStates] = {0.4f, 0.0f, 0.4f, 0.0f, 0.4f};
constexpr float kEliminationRampUp = 8.0f;
constexpr float kGatesRampDown = 4.0f;
constexpr float kPoleCountRate = 3.0f;
constexpr float kGatesCountRate = 2.5f;
constexpr float kTotalRacingCountRate = 3.0f;
constexpr float kCorner[4] = {0.7f, 0.7f, 0.0f, 1.0f};
// The fourth value is not used: flyByPosition blends the first three and sets the last to 1
// itself.
constexpr float kPoleCorner[4] = {0.75f, 0.75f, 0.0f, 0.0f};
constexpr uint32_t kNoSpaceError = 12;

void copyText(char* to, const char* from, uint32_t capacity)
{
    osdJoinText(from, nullptr, nullptr, to, capacity);
}

void setDurations(ScoringWidgetPresence& presence, const float durations[ScoringWidgetPresence::kStates])
{
    // The size is that of the member, so the table passed in must have an entry for each state.
    std::memcpy(presence.durations, durations, sizeof(presence.durations));
}

void setTextDurations(FlyingTextPool& pool, float appear, float shown, float pulse, float leave, float idle)
{
    const float durations[kFlyingStates] = {appear, shown, pulse, leave, idle};
    std::memcpy(pool.durations, durations, sizeof(durations));
}

// Stands in when the links carry no tuning. It has static lifetime, so tuningOf can hand out a
// reference in both cases.
const OsdTuning kNoTuning;

const OsdTuning& tuningOf(const OsdElementScoringWidget& element)
{
    return element.getLinks().tuning != nullptr ? *element.getLinks().tuning : kNoTuning;
}

// The flying-text handlers the modes bind.
void pulseText(void*, FlyingTextInstance& text)
{
    text.pulse();
}

void releaseText(void*, FlyingTextInstance& text)
{
    text.release();
}

void resetText(void*, FlyingTextInstance& text)
{
    text.reset();
}

void flyTo(FlyingTextInstance& text, float speed, const float end[4])
{
    // Progress restarts at 0 and the speed makes the text move; the pool calls onLocationReached
    // when it arrives. `end` must hold as many floats as text.end, since that size is copied.
    text.locationProgress = 0.0f;
    text.locationSpeed = speed;
    std::memcpy(text.end, end, sizeof(text.end));
}

// `mode` is the ScoringWidgetMode.
void flyToCorner(void* mode, FlyingTextInstance& text)
{
    // The context must have been stored as a ScoringWidgetMode pointer, because a void pointer can
    // only be cast back to the type it came from. That is why the modes cast `this` before binding
    // it.
    flyTo(text, static_cast<ScoringWidgetMode*>(mode)->tuning().flyingSpeedMed, kCorner);
}

} // namespace

ScoringWidgetKind scoringWidgetKindOf(int32_t raceMode)
{
    switch (raceMode) {
    case kModeElimination:
        return kScoringElimination;
    case kModePolePosition:
        return kScoringPolePosition;
    case kModeTotalRacing:
        return kScoringTotalRacing;
    case kModeGates:
        return kScoringGates;
    case kModeOwnTheCorners:
        return kScoringOwnTheCorners;
    default:
        return kScoringNone;
    }
}

bool scoringWidgetHasGateMarkers(int32_t kind)
{
    // kScoringNone is also the length of the flag table, so the range test keeps negative kinds
    // and "none" from indexing it.
    return kind >= 0 && kind < kScoringNone && (kKindFlags[kind] & kGateMarkerFlag) != 0;
}

// ---- Presence

void ScoringWidgetPresence::enter(uint32_t next, int32_t clipIndex)
{
    // The timer restarts with each state, and a negative clip index leaves the running clip alone.
    state = next;
    timer = 0.0f;
    if (clipIndex >= 0 && clip != nullptr)
        clip->request(clipIndex);
}

// The attach point in the kart's frame to the world, projected, followed half-way each update
// but never by more than the follow limit on an axis.
void ScoringWidgetPresence::follow(const ScoringAnchorInput& input)
{
    // An incomplete input leaves position and target as they were, so the widget keeps its last
    // place.
    if (input.kart == nullptr || input.view == nullptr || input.attachPoints == nullptr)
        return;
    const float* point = input.attachPoints[attachIndex % kAttachPoints];
    // In a mirrored race the sideways offset changes sign, which keeps the widget on the same side
    // of the kart as seen on screen. The modulo keeps the advancing index inside the table.
    const float local[3] = {input.mirrored ? -point[0] : point[0], point[1], point[2]};
    const auto& m = input.kart->m;
    float world[3];
    // Rows 0 to 2 of the matrix are the kart's axes and row 3 is its place in the world.
    for (uint32_t i = 0; i < 3; ++i)
        world[i] = local[0] * m[0][i] + local[1] * m[1][i] + local[2] * m[2][i] + m[3][i];
    HudScreenPoint screen;
    float depth = 0.0f;
    // A point that cannot be projected also keeps the last position.
    if (!input.view->project(world, &screen, &depth))
        return;
    target[0] = screen.x;
    target[1] = screen.y;
    target[2] = depth;
    target[3] = 1.0f;
    for (uint32_t i = 0; i < 3; ++i) {
        // From 0.2 towards a target of 0.6 the half-way step is 0.2; if the limit is smaller, the
        // position moves by the limit instead and catches up over later updates.
        float next = position[i] * 0.5f + target[i] * 0.5f;
        if (next - position[i] > kFollowLimit)
            next = position[i] + kFollowLimit;
        else if (next - position[i] < -kFollowLimit)
            next = position[i] - kFollowLimit;
        position[i] = next;
    }
    position[3] = 1.0f;
}

void ScoringWidgetPresence::update(float dt, const ScoringAnchorInput& input)
{
    timer += dt;
    // Taken once before the switch, so at most one state change happens per update even though
    // enter() restarts the timer.
    const bool done = elapsed();
    follow(input);
    switch (state) {
    case kAppearing:
        if (done) {
            // The state changes before the handler runs, so the handler sees the new state and may
            // itself reset the presence.
            enter(kShown, -1);
            onShown();
        }
        break;
    case kShown:
        // afterShown tells a plain hide from a restart; hide() and hideForRestart() set it. It is
        // read only once stayShown is 0, or directly through the calls that enter a hiding state.
        if (done && stayShown == 0)
            enter(afterShown, kWidgetClipOut);
        break;
    case kHiding:
        // Hiding always finishes. If show() came meanwhile, stayShown is already 1 when onHidden
        // runs, and the kHidden case brings the widget back on a later update.
        if (done) {
            enter(kHidden, -1);
            onHidden();
        }
        break;
    case kHidden:
        if (done && stayShown != 0)
            enter(kAppearing, kWidgetClipIn);
        break;
    // A restart goes straight back to appearing without passing through kHidden. onHidden still
    // runs, so the mode clears its old contents before the widget is shown again.
    case kHidingToRestart:
        if (done && stayShown != 0) {
            enter(kAppearing, kWidgetClipIn);
            onHidden();
        }
        break;
    default:
        break;
    }
}

// Safe to call repeatedly: it acts at once only from kHidden. In other states it records the wish,
// and update carries it out when the running state ends.
void ScoringWidgetPresence::show()
{
    stayShown = 1;
    afterShown = kAppearing;
    if (state == kHidden && elapsed())
        enter(kAppearing, kWidgetClipIn);
}

// A widget that is still appearing finishes that first, then leaves kShown on a following update
// because stayShown is 0.
void ScoringWidgetPresence::hide()
{
    stayShown = 0;
    afterShown = kHiding;
    if (state == kShown && elapsed())
        enter(kHiding, kWidgetClipOut);
}

void ScoringWidgetPresence::hideForRestart()
{
    stayShown = 1;
    afterShown = kHidingToRestart;
    if (state == kShown && elapsed())
        enter(kHidingToRestart, kWidgetClipOut);
}

// Puts the widget at rest without running onHidden. stayShown is left as it is, so a widget that
// is still wanted appears again from kHidden.
void ScoringWidgetPresence::reset()
{
    if (clip != nullptr)
        clip->clear();
    timer = 0.0f;
    state = kHidden;
    attachIndex = 0;
    const float rest[4] = {0, 0, 0, 1};
    std::memcpy(position, rest, sizeof(position));
    std::memcpy(target, rest, sizeof(target));
}

// ---- Orbit, orbit text, ramp

void ScoringWidgetOrbit::update(float dt, const OsdResponseCurve& curve, float maxSpeed)
{
    // The base angle closes half the gap to the target each update, while phase counts whole turns
    // on top of it. A current of 348 with a phase of 0.25 gives an output of 258.
    current = 0.5f * target + 0.5f * current;
    // Only the curve lookup is clamped to 0..1; phase itself keeps its value.
    const float along = phase < 0.0f ? 0.0f : phase > 1.0f ? 1.0f : phase;
    phase += curve.evaluate(along) * maxSpeed * dt;
    output = current - 360.0f * phase;
}

constexpr float ScoringWidgetOrbitText::kDurations[7];

void ScoringWidgetOrbitText::enter(uint32_t next, int32_t clipIndex)
{
    state = next;
    timer = 0.0f;
    if (clipIndex >= 0 && clip != nullptr)
        clip->request(clipIndex);
}

void ScoringWidgetOrbitText::setPending(const char* text)
{
    // `changed` is raised even when the text is the same as the current one, so setting it again
    // replays the swap. An empty text asks the shown one to leave.
    copyText(pending, text, sizeof(pending));
    changed = 1;
}

void ScoringWidgetOrbitText::reset()
{
    state = kIdle;
    timer = 0.0f;
    current[0] = '\0';
    pending[0] = '\0';
    changed = 0;
    if (clip != nullptr)
        clip->clear();
}

// Replacing a shown text walks states 1, 2, 3, 4 and back to 1: out, a gap, the copy, then in.
// Removing it walks 1, 5 and idle. A text set during a transition waits in `pending` until a state
// that reads it.
void ScoringWidgetOrbitText::update(float dt)
{
    timer += dt;
    const bool done = timer >= kDurations[state <= kIdle ? state : kIdle];
    if (!done)
        return;
    switch (state) {
    case kIdle:
        // An empty pending text has nothing to show here, so the request is just dropped.
        if (changed != 0) {
            if (pending[0] != '\0') {
                copyText(current, pending, sizeof(current));
                enter(0, kOrbitClipIn);
            }
            changed = 0;
        }
        break;
    case 0:
    // Both the first entrance and the swap end in the same resting state, where the next change is
    // looked for.
    case 4:
        enter(1, kOrbitClipShown);
        break;
    case 1:
        // `changed` stays set here on purpose: a newer text arriving while the old one leaves is
        // still picked up in state 3 or in idle.
        if (changed != 0) {
            if (pending[0] != '\0')
                enter(2, kOrbitClipSwapOut);
            else
                enter(5, kOrbitClipOut);
        }
        break;
    case 2:
        enter(3, -1);
        break;
    case 3:
        // The copy is made while the old text is out, and it takes the latest pending text, so
        // several quick changes show only the last.
        changed = 0;
        copyText(current, pending, sizeof(current));
        enter(4, kOrbitClipSwapIn);
        break;
    case 5:
        enter(kIdle, kOrbitClipNone);
        break;
    default:
        break;
    }
}

// An inactive ramp is frozen. An active one eases only in the directions switched on and otherwise
// jumps to the target. With an upRate of 8 and a dt of 0.05, a rise covers 40 percent of the
// remaining gap.
void ScoringWidgetRamp::update(float dt)
{
    if (active == 0)
        return;
    if (smoothDown != 0 && current > target)
        current += (target - current) * dt * downRate;
    else if (smoothUp != 0 && current < target)
        current += (target - current) * dt * upRate;
    else
        current = target;
}

// ---- Gate sequence

void GateSequence::light()
{
    // `lit` is both the count and the index of the next marker. The test guards the array, not the
    // count.
    if (markers != nullptr && lit < kMarkers)
        markers[lit].request(kGateClipLight);
    ++lit;
    timer = 0.0f;
}

void GateSequence::clearMarkers()
{
    for (uint32_t m = 0; markers != nullptr && m < kMarkers; ++m)
        markers[m].clear();
}

// Below kClearing, even states play a marker's lighting and odd states rest with it lit. Three
// wanted markers from idle go through 0, 1, 2, 3, 4 and 5, lighting a marker on entering 0, 2 and
// 4.
void GateSequence::update(float dt)
{
    timer += dt;
    const bool done = timer >= duration(state);
    if (state < kClearing && state % 2 == 0) {
        if (done) {
            // Moves to the resting state before onStep runs, so the handler sees the step as
            // complete.
            ++state;
            timer = 0.0f;
            onStep();
        }
    } else if (state < kClearing) {
        // More markers are lit one at a time, each after the rest time of the one before. A wanted
        // count of 0 instead turns the row off.
        if (lit < wanted && done) {
            light();
            ++state;
        } else if (wanted == 0) {
            // Goes from the last lit marker back to the first; the index test skips counts beyond
            // the row.
            for (uint32_t m = lit; m-- > 0;) {
                if (markers != nullptr && m < kMarkers)
                    markers[m].request(kGateClipOff);
            }
            lit = 0;
            state = kClearing;
            timer = 0.0f;
        }
    } else if (state == kClearing) {
        if (done) {
            clearMarkers();
            state = kIdle;
            timer = 0.0f;
            // Both counts go to 0 together, so the idle state does not light anything until a new
            // gate raises `wanted`.
            wanted = lit = 0;
            onFinished();
        }
    } else if (lit < wanted && done) {
        // The state is set first, and light() then restarts the timer for it.
        state = 0;
        light();
    }
}

// Each gate of the chain asks for one marker more; a full row asks for all five.
void GateSequence::takePending()
{
    ++wanted;
    colour = pendingColour;
    fullRow = pendingFullRow;
    taken = 1;
    // A sixth gate would make `wanted` 6 and is held at 5, as is a full row from the first gate.
    if (wanted > kMarkers || fullRow != 0)
        wanted = kMarkers;
}

void GateSequence::reset()
{
    wanted = lit = 0;
    state = kIdle;
    timer = 0.0f;
    colour = 0; // the pending colour is the latest gate's: a restart shows it
    fullRow = taken = 0;
}

// ---- Modes

ScoringWidgetMode::ScoringWidgetMode(OsdElementScoringWidget& owner) : texts(owner.record.flyingTexts), element(owner)
{
    presence.clip = &owner.record.widgetClip;
    texts.onLeft = {&resetText, this};
    texts.onLocationReached = {&releaseText, this};
    texts.onCountFinished = {&pulseText, this};
}

ScoringWidgetMode::~ScoringWidgetMode()
{
    // The bus was given the addresses of these members, so they must be cancelled before the
    // memory is reused by another mode.
    for (MessageSubscription& s : subscriptions)
        s.cancel();
}

const OsdTuning& ScoringWidgetMode::tuning() const
{
    return tuningOf(element);
}

void ScoringWidgetMode::stop()
{
    for (MessageSubscription& s : subscriptions)
        s.cancel();
}

void ScoringWidgetMode::reset()
{
    time = 0.0f;
    presence.reset();
    texts.reset();
}

// The slot must be the one the constructor bound to the handler for this message. Without a bus,
// or with a slot out of range, nothing happens.
void ScoringWidgetMode::subscribe(uint32_t slot, const char* name)
{
    if (GameMessageBus* bus = GameMessageBus::get(); bus != nullptr && slot < kSubscriptions)
        bus->subscribe(name, &subscriptions[slot]);
}

// Each mode calls this first in update, so its tests of presence.state see this update's state,
// and texts launched later start from the new position.
void ScoringWidgetMode::updatePresence(float dt)
{
    // The qualified call runs the base update rather than the override, which would call back into
    // this function.
    ScoringWidgetMode::update(dt);
    const OsdTuning& tuning = tuningOf(element);
    texts.fadeOutMin = tuning.flyingFadeOutMin;
    texts.fadeOutMax = tuning.flyingFadeOutMax;
    const OsdModule* module = OsdModule::instance;
    const char* separator = module != nullptr ? module->getDecimalSeparator() : nullptr;
    // Fetched again on each update; a point is used when the module gives no separator.
    texts.decimalSeparator = separator != nullptr ? separator : ".";
    presence.update(dt, element.anchorInput());
}

bool ScoringWidgetMode::isOwnKart(const Kart* kart) const
{
    const Player* player = element.getPlayer();
    // A null kart is refused first, so a player without a kart never matches a message without
    // one.
    return kart != nullptr && player != nullptr && player->getKart() == kart;
}

void ScoringWidgetMode::positionText(int32_t position, char* out, uint32_t capacity) const
{
    osdWritePositionText(position, out, capacity);
}

// Returns null when the pool has no text to give, so callers that keep the pointer must test it.
// Equal `from` and `to` make a text that shows a fixed value.
FlyingTextInstance* ScoringWidgetMode::launch(float from, float to, int32_t format, int32_t style)
{
    FlyingTextInstance* text = texts.acquire();
    if (text == nullptr)
        return nullptr;
    text->from = from;
    text->to = to;
    text->value = from;
    text->format = format;
    text->style = style;
    // Instances are used again, so the progress and speeds of the last flight are cleared before
    // the text is triggered.
    text->blendProgress = 0.0f;
    text->blendSpeed = 0.0f;
    text->locationProgress = 0.0f;
    text->locationSpeed = 0.0f;
    text->trigger();
    return text;
}

// Null parts are written as rest values (angle 0, empty text, ramp 0), so a mode without them
// leaves nothing behind from earlier. The widget counts as visible in all states but kHidden,
// including while it slides out.
void ScoringWidgetMode::publish(const ScoringWidgetOrbit* orbit, const ScoringWidgetOrbitText* text,
                                const ScoringWidgetRamp* ramp, int32_t gateColour)
{
    ScoringWidgetData& r = element.record;
    r.localPlayer = element.getLocalPlayer();
    r.widgetVisible = presence.state != ScoringWidgetPresence::kHidden ? 1 : 0;
    std::memcpy(r.position, presence.position, sizeof(r.position));
    r.rotation = 0.0f;
    r.scale = 1.0f;
    r.gateColour = gateColour;
    r.orbitAngle = orbit != nullptr ? orbit->output : 0.0f;
    copyText(r.orbitText, text != nullptr ? text->current : "", sizeof(r.orbitText));
    r.rampFraction = ramp != nullptr ? ramp->current : 0.0f;
}

// -- Elimination: shown while the player is last in a round that is eliminating; the ramp fills
// towards the round's end.

EliminationScoringMode::EliminationScoringMode(OsdElementScoringWidget& owner) : ScoringWidgetMode(owner)
{
    setDurations(presence, kEliminationDurations);
    // Only rises are eased; when a new round starts the ramp drops to its target at once.
    ramp.smoothUp = 1;
    ramp.upRate = kEliminationRampUp;
    subscriptions[0].bind<EliminationScoringMode, &EliminationScoringMode::onTrackPosition>(this);
    subscriptions[1].bind<EliminationScoringMode, &EliminationScoringMode::onKartEliminated>(this);
}

void EliminationScoringMode::start()
{
    presence.onShown = {[](void* self) { static_cast<EliminationScoringMode*>(self)->ramp.active = 1; }, this};
    presence.onHidden = {[](void* self) {
                             auto& mode = *static_cast<EliminationScoringMode*>(self);
                             mode.ramp.active = 0;
                             mode.ramp.current = mode.ramp.target = 0.0f;
                             // The order matters: reset() sets the attach index back to 0 and
                             // would wipe out an advance made before it.
                             mode.presence.reset();
                             mode.presence.advanceAttachPoint();
                         },
                         this};
    subscribe(0, "TRACKPOSITIONCHANGED");
    subscribe(1, "KARTELIMINATED");
}

void EliminationScoringMode::onTrackPosition(const GameMessageHeader* message)
{
    const auto* moved = messageAs<TrackPositionMessage>(message);
    const OsdRaceView* race = element.getLinks().race;
    if (moved == nullptr || race == nullptr || !isOwnKart(moved->kart))
        return;
    // Positions count from 0: with nobody out the last place is 11, and with three out it is 8.
    danger = int32_t(moved->newPosition) == 11 - race->eliminatedCount() ? 1 : 0;
}

void EliminationScoringMode::onKartEliminated(const GameMessageHeader* message)
{
    const auto* out = messageAs<KartEliminatedMessage>(message);
    const PlayerRaceData* data = element.getRaceData();
    if (out == nullptr || data == nullptr)
        return;
    const int32_t position = data->racePosition;
    // The kart just ahead of the eliminated one becomes last: if position 11 goes out, a player at
    // 10 is now in danger. A player at position 0 is not marked.
    danger = out->racePosition != 0 && int32_t(out->racePosition) - 1 == position && position != 0 ? 1 : 0;
}

void EliminationScoringMode::update(float dt)
{
    updatePresence(dt);
    const OsdRaceView* race = element.getLinks().race;
    // Called on each update rather than on a change; show() and hide() can be repeated without
    // restarting anything.
    if (danger != 0 && race != nullptr && race->eliminationState() == kEliminating)
        presence.show();
    else
        presence.hide();
    if (race != nullptr) {
        const float interval = race->eliminationInterval();
        const float left = interval > 0.0f ? interval - (race->raceTime() - race->lastEliminationTime()) : 0.0f;
        // With an interval of 30 s and 12 s since the last elimination, 18 s are left and the
        // target is 1 - 18/30 = 0.4.
        ramp.target = 1.0f - osdSafeRatio(left, interval);
    }
    ramp.update(dt);
    publish(nullptr, nullptr, &ramp, 0);
}

void EliminationScoringMode::reset()
{
    ScoringWidgetMode::reset();
    ramp.active = 0;
    ramp.current = ramp.target = 0.0f;
}

// -- Pole Position: while the player's position scores, ticks of points fly off the widget.

PolePositionScoringMode::PolePositionScoringMode(OsdElementScoringWidget& owner) : ScoringWidgetMode(owner)
{
    setDurations(presence, kPresenceDurations);
    orbit.target = kOrbitStart;
    orbitText.clip = &owner.record.orbitTextClip;
    setTextDurations(texts, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f);
    subscriptions[0].bind<PolePositionScoringMode, &PolePositionScoringMode::onRaceStart>(this);
    subscriptions[1].bind<PolePositionScoringMode, &PolePositionScoringMode::onTrackPosition>(this);
    subscriptions[2].bind<PolePositionScoringMode, &PolePositionScoringMode::onLapChanged>(this);
}

namespace {

// Pole Position's texts fly further and faster the better the player's position.
void flyByPosition(void* mode, FlyingTextInstance& text)
{
    const auto& self = *static_cast<PolePositionScoringMode*>(static_cast<ScoringWidgetMode*>(mode));
    const OsdTuning& tuning = self.tuning();
    const float speeds[3] = {tuning.flyingSpeedFast, tuning.flyingSpeedMed, tuning.flyingSpeedSlow};
    // The share is how much of the way to the corner is flown: half for position 0, three quarters
    // for position 1, all of it for the rest. From a widget x of 0.35 the first gives 0.35 * 0.5 +
    // 0.75 * 0.5 = 0.55.
    constexpr float kShares[3] = {0.5f, 0.75f, 1.0f};
    const uint32_t band = self.position <= 0 ? 0 : self.position == 1 ? 1 : 2;
    const float share = kShares[band];
    const float* widget = self.presence.position;
    float end[4];
    for (uint32_t i = 0; i < 3; ++i)
        end[i] = widget[i] * (1.0f - share) + kPoleCorner[i] * share;
    end[3] = 1.0f;
    flyTo(text, speeds[band], end);
}

void countOrFlyByPosition(void* mode, FlyingTextInstance& text)
{
    // A text whose ends differ counts up first and flies after its pulse; one with a fixed value,
    // as the ticks have, flies at once.
    if (text.from != text.to)
        text.blendSpeed = kPoleCountRate;
    else
        flyByPosition(mode, text);
}

} // namespace

void PolePositionScoringMode::start()
{
    // Stored as the base pointer because both handlers cast the context back to ScoringWidgetMode.
    texts.onAppeared = {&countOrFlyByPosition, static_cast<ScoringWidgetMode*>(this)};
    texts.onPulseEnded = {&flyByPosition, static_cast<ScoringWidgetMode*>(this)};
    presence.onHidden = {[](void* self) {
                             auto& mode = *static_cast<PolePositionScoringMode*>(self);
                             mode.presence.advanceAttachPoint();
                             mode.orbitText.reset();
                         },
                         this};
    subscribe(0, "RACE_FLOW_START");
    subscribe(1, "TRACKPOSITIONCHANGED");
    subscribe(2, "RACE_EVENT_LAP_COUNT_CHANGED");
}

// Points per tick: the position's multiplier times the lap's rate, so 2 and 5 give 10. The first
// lap uses entry 0, and laps past the table use its last entry. A position or lap without a value
// gives 0, which the mode takes as "does not score".
float PolePositionScoringMode::rateAt(int32_t at, int32_t onLap) const
{
    const OsdTuning& tuning = tuningOf(element);
    if (at < 0 || uint32_t(at) >= tuning.poleMultiplierCount)
        return 0.0f;
    int32_t lapIndex = onLap - 1;
    lapIndex = lapIndex < 0 ? 0 : lapIndex > int32_t(OsdTuning::kPoleLaps) - 1 ? int32_t(OsdTuning::kPoleLaps) - 1 : lapIndex;
    if (uint32_t(lapIndex) >= tuning.poleRateCount)
        return 0.0f;
    return tuning.poleMultiplier[at] * tuning.poleRate[lapIndex];
}

float PolePositionScoringMode::intervalAt(int32_t at) const
{
    const OsdTuning& tuning = tuningOf(element);
    return at >= 0 && uint32_t(at) < tuning.poleIntervalCount ? tuning.poleInterval[at] : 0.0f;
}

// Rate and interval are derived from position and lap, so this has to follow each change of
// either.
void PolePositionScoringMode::recompute()
{
    rate = rateAt(position, lap);
    interval = intervalAt(position);
}

void PolePositionScoringMode::onRaceStart(const GameMessageHeader*)
{
    // Until the race starts, update neither shows the widget nor launches ticks. The position is
    // read here so that scoring does not wait for the first change of place.
    active = 1;
    const PlayerRaceData* data = element.getRaceData();
    position = data != nullptr ? data->racePosition : 0;
    recompute();
}

void PolePositionScoringMode::onTrackPosition(const GameMessageHeader* message)
{
    const auto* moved = messageAs<TrackPositionMessage>(message);
    if (moved == nullptr || !isOwnKart(moved->kart))
        return;
    const float before = rate;
    position = int32_t(moved->newPosition);
    recompute();
    // A hidden widget needs no new text here, because update sets it when it shows the widget.
    // Losing the scoring place is left to update too, which holds the widget a while before hiding
    // it.
    const bool shown = presence.state == ScoringWidgetPresence::kAppearing || presence.state == ScoringWidgetPresence::kShown;
    if ((before > 0.0f || rate > 0.0f) && shown && rate > 0.0f) {
        char text[ScoringWidgetData::kTextBytes];
        positionText(position, text, sizeof(text));
        orbitText.setPending(text);
        orbit.spin();
    }
}

void PolePositionScoringMode::onLapChanged(const GameMessageHeader* message)
{
    const auto* changed = messageAs<KartValueMessage>(message);
    if (changed == nullptr || !isOwnKart(changed->kart))
        return;
    lap = int32_t(changed->value);
    recompute();
}

void PolePositionScoringMode::update(float dt)
{
    updatePresence(dt);
    if (active != 0) {
        const bool showing =
            presence.state == ScoringWidgetPresence::kAppearing || presence.state == ScoringWidgetPresence::kShown;
        if (showing) {
            // `hold` is refilled on each update that scores, so the widget hides only after the
            // rate has been 0 for kHoldSeconds and a short loss of place does not make it blink.
            hold = hold > dt ? hold - dt : 0.0f;
            // The stayShown test makes the hide request and the emptying of the text happen once.
            if (rate <= 0.0f && hold <= 0.0f && presence.stayShown != 0) {
                presence.hide();
                orbitText.setPending("");
            }
            if (rate > 0.0f) {
                hold = kHoldSeconds;
                spinTimer += dt;
                if (spinTimer >= kSpinSeconds) {
                    // Subtracting the period instead of zeroing the timer carries the remainder
                    // over, so the rhythm does not drift.
                    spinTimer -= kSpinSeconds;
                    orbit.spin();
                    // Setting the same text again replays its swap clips in time with the spin.
                    orbitText.setPending(orbitText.current);
                }
                tickTimer += dt;
                // An interval of 0 means the position has none and would otherwise tick on each
                // update. At most one tick is launched per update.
                if (interval > 0.0f && tickTimer >= interval) {
                    tickTimer -= interval;
                    launch(rate, rate, kFlyingInteger, 1);
                    if (const OsdRaceView* race = element.getLinks().race)
                        race->playPlayerSound(kTickSound, element.getLocalPlayer());
                }
            }
        } else if (rate > 0.0f && presence.stayShown == 0) {
            presence.show();
            char text[ScoringWidgetData::kTextBytes];
            positionText(position, text, sizeof(text));
            orbitText.setPending(text);
            orbit.spin();
            hold = kHoldSeconds;
            spinTimer = tickTimer = 0.0f;
        }
    }
    const OsdTuning& tuning = tuningOf(element);
    // Runs whether or not the widget scores, so texts already launched finish their flight and the
    // last text can leave.
    orbit.update(dt, tuning.orbitCurve, tuning.orbitMaxSpeed);
    orbitText.update(dt);
    texts.update(dt, presence.position);
    publish(&orbit, &orbitText, nullptr, 0);
}

void PolePositionScoringMode::reset()
{
    ScoringWidgetMode::reset();
    orbitText.reset();
    // A fresh orbit loses its target, so the start angle has to be set again.
    orbit = ScoringWidgetOrbit{};
    orbit.target = kOrbitStart;
    hold = spinTimer = tickTimer = 0.0f;
}

// -- Total Racing: each award of points flies off the widget, half a second apart.

TotalRacingScoringMode::TotalRacingScoringMode(OsdElementScoringWidget& owner) : ScoringWidgetMode(owner)
{
    setDurations(presence, kPresenceDurations);
    orbit.target = kOrbitStart;
    orbitText.clip = &owner.record.orbitTextClip;
    setTextDurations(texts, 0.3f, 0.0f, 0.3f, 0.0f, 0.0f);
    subscriptions[0].bind<TotalRacingScoringMode, &TotalRacingScoringMode::onPoints>(this);
}

void TotalRacingScoringMode::start()
{
    // Started even though the ends are equal here: the end of the count is what leads to the
    // pulse, and the end of the pulse to the flight.
    texts.onAppeared = {[](void*, FlyingTextInstance& text) { text.blendSpeed = kTotalRacingCountRate; }, this};
    texts.onPulseEnded = {&flyToCorner, static_cast<ScoringWidgetMode*>(this)};
    presence.onHidden = {[](void* self) {
                             auto& mode = *static_cast<TotalRacingScoringMode*>(self);
                             mode.orbitText.reset();
                             mode.presence.reset();
                         },
                         this};
    subscribe(0, "OSDTOTALRACINGPOINTS");
}

void TotalRacingScoringMode::onPoints(const GameMessageHeader* message)
{
    const auto* points = messageAs<TotalRacingPointsMessage>(message);
    if (points == nullptr || points->player == nullptr || points->player != element.getPlayer())
        return;
    // New awards go in at the front and are taken from the back, so they show in the order they
    // came: 10 then 25 is stored as 25, 10 and gives 10 first. When the queue is full the points
    // are not queued, but the position text is still renewed.
    if (queued < kQueue) {
        std::memmove(queue + 1, queue, sizeof(float) * queued);
        queue[0] = float(points->points);
        ++queued;
    }
    // Each award restarts the pause, so the next launch and the hiding both wait for it.
    pause = kPauseSeconds;
    char text[ScoringWidgetData::kTextBytes];
    positionText(points->racePosition, text, sizeof(text));
    orbitText.setPending(text);
}

void TotalRacingScoringMode::update(float dt)
{
    updatePresence(dt);
    pause = pause > dt ? pause - dt : 0.0f;
    const bool showing = presence.state == ScoringWidgetPresence::kAppearing || presence.state == ScoringWidgetPresence::kShown;
    if (showing) {
        // The widget leaves only when the queue is empty and the pause after the last launch or
        // award is over.
        if (queued == 0 && pause <= 0.0f && presence.stayShown != 0) {
            presence.hide();
            orbit.spin();
        } else if (queued > 0 && pause <= 0.0f) {
            // Takes the oldest award. The pause set below spaces the launches out.
            const float value = queue[--queued];
            launch(value, value, kFlyingInteger, 1);
            orbit.spin();
            pause = kPauseSeconds;
        }
    } else if (queued > 0 && presence.stayShown == 0) {
        // Nothing is launched yet; the queue is kept until the widget is appearing, which a later
        // update sees.
        presence.advanceAttachPoint();
        presence.show();
        orbit.spin();
    }
    const OsdTuning& tuning = tuningOf(element);
    orbit.update(dt, tuning.orbitCurve, tuning.orbitMaxSpeed);
    orbitText.update(dt);
    texts.update(dt, presence.position);
    publish(&orbit, &orbitText, nullptr, 0);
}

void TotalRacingScoringMode::reset()
{
    ScoringWidgetMode::reset();
    orbitText.reset();
    orbit = ScoringWidgetOrbit{};
    orbit.target = kOrbitStart;
    queued = 0;
    pause = 0.0f;
}

// -- Gates: each gate of a chain lights a marker and counts its points up; a gate of another
// colour restarts the widget; the ramp shows the chain's time left.

GatesScoringMode::GatesScoringMode(OsdElementScoringWidget& owner) : ScoringWidgetMode(owner)
{
    setDurations(presence, kPresenceDurations);
    orbit.target = kGatesOrbitStart;
    // Only falls are eased. As the chain's time runs the ramp rises and follows exactly; when a
    // new gate extends the chain, it glides back down.
    ramp.smoothDown = 1;
    ramp.downRate = kGatesRampDown;
    gates.markers = owner.record.gateMarkers;
    setTextDurations(texts, 0.3f, 0.0f, 0.4f, 0.3f, 0.0f);
    subscriptions[0].bind<GatesScoringMode, &GatesScoringMode::onGateCollision>(this);
    subscriptions[1].bind<GatesScoringMode, &GatesScoringMode::onMultiplierLost>(this);
}

void GatesScoringMode::start()
{
    texts.onAppeared = {[](void*, FlyingTextInstance& text) {
                            if (text.from != text.to)
                                text.blendSpeed = kGatesCountRate;
                            else
                                text.pulse();
                        },
                        this};
    texts.onPulseEnded = {&flyToCorner, static_cast<ScoringWidgetMode*>(this)};
    presence.onShown = {&GatesScoringMode::shown, this};
    presence.onHidden = {&GatesScoringMode::hidden, this};
    subscribe(0, "GATECOLLISION");
    subscribe(1, "GATEMULTIPLIERLOST");
}

void GatesScoringMode::shown(void* self)
{
    auto& mode = *static_cast<GatesScoringMode*>(self);
    mode.gates.takePending();
    // takePending has just added one to `wanted`, so it is set outright here: a newly shown widget
    // starts with one marker, or five for a full row.
    mode.gates.wanted = mode.gates.fullRow != 0 ? GateSequence::kMarkers : 1;
    // The score was stored by the gate message and waits until the widget is shown before it
    // flies.
    mode.launchScore();
    mode.orbit.spin();
}

void GatesScoringMode::hidden(void* self)
{
    auto& mode = *static_cast<GatesScoringMode*>(self);
    // Runs before shown() takes the pending gate, so the old row is gone when a new colour starts.
    // reset() leaves the pending colour and row in place for it.
    mode.gates.clearMarkers();
    mode.gates.reset();
    mode.ramp.current = mode.ramp.target = 0.0f;
    // stayShown is set when the widget is only restarting or was asked back while hiding; the ramp
    // then runs on for the new chain.
    mode.ramp.active = mode.presence.stayShown != 0 ? 1 : 0;
    mode.presence.advanceAttachPoint();
}

void GatesScoringMode::launchScore()
{
    launch(scoreBefore, scoreAfter, kFlyingInteger, 1);
}

void GatesScoringMode::onGateCollision(const GameMessageHeader* message)
{
    const auto* gate = messageAs<GateCollisionMessage>(message);
    if (gate == nullptr || !isOwnKart(gate->kart))
        return;
    scoreBefore = float(gate->basePoints);
    scoreAfter = float(gate->totalPoints);
    // Kept as pending because the widget may have to hide first; gates.colour stays that of the
    // row on screen until takePending.
    gates.pendingColour = int32_t(gate->gate);
    gates.pendingFullRow = gate->star;
    // The presence decides what a gate does. Hidden or hiding, the widget is shown and its onShown
    // handler takes the gate. With another colour it restarts first. Otherwise the gate joins the
    // row at once, with its own marker, spin and score.
    if (presence.state == ScoringWidgetPresence::kHidden) {
        presence.show();
        ramp.active = 1;
    } else if (presence.state == ScoringWidgetPresence::kHiding) {
        presence.show();
    } else if (gates.pendingColour != gates.colour) {
        presence.hideForRestart();
        ramp.active = 0;
    } else {
        gates.takePending();
        orbit.spin();
        launchScore();
    }
}

void GatesScoringMode::onMultiplierLost(const GameMessageHeader* message)
{
    const auto* lost = messageAs<GateMultiplierLostMessage>(message);
    if (lost == nullptr || !isOwnKart(lost->kart))
        return;
    presence.hide();
    ramp.active = 0;
}

void GatesScoringMode::update(float dt)
{
    updatePresence(dt);
    gates.update(dt);
    // With three markers lit the target is -25.95. With none lit the target stays as it was, so
    // the orbit does not jump while the row is empty.
    if (gates.lit > 0)
        orbit.target = kGateOrbitTargets[(gates.lit > GateSequence::kMarkers ? GateSequence::kMarkers : gates.lit) - 1];
    const OsdRaceView* race = element.getLinks().race;
    float end = 0.0f, length = 0.0f;
    if (race != nullptr && element.getPlayer() != nullptr && race->gateChain(*element.getPlayer(), &end, &length))
        ramp.target = 1.0f - osdSafeRatio(end - race->raceTime(), length);
    ramp.update(dt);
    const OsdTuning& tuning = tuningOf(element);
    orbit.update(dt, tuning.orbitCurve, tuning.orbitMaxSpeed);
    texts.update(dt, presence.position);
    publish(&orbit, nullptr, &ramp, gates.colour);
}

void GatesScoringMode::reset()
{
    ScoringWidgetMode::reset();
    gates.clearMarkers();
    gates.reset();
    orbit = ScoringWidgetOrbit{};
    orbit.target = kGatesOrbitStart;
    ramp.active = 0;
    ramp.current = ramp.target = 0.0f;
}

// -- Own The Corners: a corner's time counts while the player is in it, then its position bonus
// and the total show one after another; a total that takes the corner shows in style 2.

OwnTheCornersScoringMode::OwnTheCornersScoringMode(OsdElementScoringWidget& owner) : ScoringWidgetMode(owner)
{
    setDurations(presence, kPresenceDurations);
    orbit.target = kOrbitStart;
    orbitText.clip = &owner.record.orbitTextClip;
    setTextDurations(texts, 0.3f, 0.0f, 0.5f, 0.0f, 0.3f);
    subscriptions[0].bind<OwnTheCornersScoringMode, &OwnTheCornersScoringMode::onEnterSection>(this);
    subscriptions[1].bind<OwnTheCornersScoringMode, &OwnTheCornersScoringMode::onExitSection>(this);
    subscriptions[2].bind<OwnTheCornersScoringMode, &OwnTheCornersScoringMode::onOwnerChanged>(this);
}

void OwnTheCornersScoringMode::start()
{
    // No handler, so a corner text neither counts nor flies when it appears; runSteps decides when
    // it is replaced or pulsed.
    texts.onAppeared = {};
    texts.onPulseEnded = {[](void* self, FlyingTextInstance& shownText) {
                              auto& mode = *static_cast<OwnTheCornersScoringMode*>(self);
                              if (mode.owned != 0) {
                                  flyToCorner(static_cast<ScoringWidgetMode*>(&mode), shownText);
                              } else {
                                  shownText.release();
                                  mode.presence.hide();
                              }
                          },
                          this};
    presence.onHidden = {[](void* self) {
                             auto& mode = *static_cast<OwnTheCornersScoringMode*>(self);
                             mode.orbitText.reset();
                             // Hiding ends the corner's showing, so its position text and rank are
                             // cleared before the next one.
                             mode.rank = 0;
                         },
                         this};
    subscribe(0, "KARTENTERTIMEDSECTION");
    subscribe(1, "KARTEXITTIMEDSECTION");
    subscribe(2, "CORNEROWNERCHANGED");
}

void OwnTheCornersScoringMode::onEnterSection(const GameMessageHeader* message)
{
    const auto* entered = messageAs<KartEnterTimedSectionMessage>(message);
    if (entered == nullptr || entered->timing == nullptr || !isOwnKart(entered->kart))
        return;
    if (sectionCount >= kSections) {
        qevo::qeTraceChannel("GAME", "OsdScoringWidget: corner list full (error %u); the corner is not shown\n",
                             kNoSpaceError);
        return;
    }
    // The pointer is kept, not a copy: runSteps reads the time live from it while the player is in
    // the corner. The timing must therefore stay alive until its sequence is over or the mode is
    // reset.
    sections[sectionCount++] = entered->timing;
}

void OwnTheCornersScoringMode::onExitSection(const GameMessageHeader* message)
{
    const auto* exited = messageAs<KartExitTimedSectionMessage>(message);
    if (exited == nullptr || !isOwnKart(exited->kart))
        return;
    rank = exited->racePosition + 1;
    char text[ScoringWidgetData::kTextBytes];
    if (rank > 0)
        positionText(exited->racePosition, text, sizeof(text));
    else
        copyText(text, " ", sizeof(text));
    orbitText.setPending(text);
}

// The player's own claim taking the corner while its sequence runs marks the total as owned.
void OwnTheCornersScoringMode::onOwnerChanged(const GameMessageHeader* message)
{
    const auto* changed = messageAs<CornerOwnerChangedMessage>(message);
    const Player* player = element.getPlayer();
    if (changed == nullptr || player == nullptr || changed->newOwner != player->assignedKartIndex)
        return;
    const int32_t corner = int32_t(changed->corner);
    // Worked out afresh for each claim by the player, so a claim on another corner clears it.
    // After step 3 the total has been launched and its style is already chosen, so later claims do
    // not count.
    owned = shown != nullptr && (shown->currentCorner == corner || shown->lastCorner == corner) && step >= 1 &&
                    step <= 3
                ? 1
                : 0;
}

// One corner's sequence: 0 waits for a corner, 1 follows its time, 2 holds the final time, 3 shows
// the bonus and 4 the total. Once the player leaves the corner, the bonus comes after 1 s, the
// total after 2 s and its pulse after 2.5 s.
void OwnTheCornersScoringMode::runSteps(float dt)
{
    stepTimer += dt;
    switch (step) {
    case 0:
        // Waits for the widget to be fully hidden, so a corner entered during the last one's
        // sequence stays queued until that is done.
        if (sectionCount > 0 && sections[0]->inCorner != 0 && presence.state == ScoringWidgetPresence::kHidden) {
            shown = sections[0];
            --sectionCount;
            // The count is lowered first, so the move shifts just the entries that remain.
            std::memmove(sections, sections + 1, sizeof(sections[0]) * sectionCount);
            presence.advanceAttachPoint();
            presence.show();
            orbit.spin();
            text = launch(shown->cornerTime, shown->cornerTime, kFlyingSeconds, 1);
            owned = 0;
            step = 1;
            stepTimer = 0.0f;
        }
        break;
    case 1:
        if (shown == nullptr)
            break;
        // All three values move together, so the text shows the running time without counting
        // towards it. The pointer is null if the pool had no text.
        if (text != nullptr)
            text->from = text->to = text->value = shown->cornerTime;
        if (shown->inCorner == 0) {
            orbit.spin();
            // Copied on leaving, because the timing object is live and the later steps need the
            // values of this pass.
            cornerTime = shown->cornerTime;
            bonus = shown->positionBonus;
            step = 2;
            stepTimer = 0.0f;
        }
        break;
    case 2:
        if (stepTimer >= 1.0f) {
            if (text != nullptr)
                text->release();
            text = launch(bonus, bonus, kFlyingSignedSeconds, 1);
            step = 3;
            stepTimer = 0.0f;
        }
        break;
    case 3:
        if (stepTimer >= 1.0f) {
            if (text != nullptr)
                text->release();
            // A time of 12.5 with a bonus of -0.5 shows 12.0. `owned` is read here for the style
            // and again when the pulse ends.
            text = launch(cornerTime + bonus, cornerTime + bonus, kFlyingSeconds, owned != 0 ? 2 : 0);
            step = 4;
            stepTimer = 0.0f;
        }
        break;
    default:
        if (stepTimer >= 0.5f) {
            // The pulse's end handler takes over from here, while the steps go back to waiting for
            // the next corner.
            if (text != nullptr)
                text->pulse();
            step = 0;
            stepTimer = 0.0f;
        }
        break;
    }
}

void OwnTheCornersScoringMode::update(float dt)
{
    updatePresence(dt);
    runSteps(dt);
    const OsdTuning& tuning = tuningOf(element);
    orbit.update(dt, tuning.orbitCurve, tuning.orbitMaxSpeed);
    orbitText.update(dt);
    texts.update(dt, presence.position);
    publish(&orbit, &orbitText, nullptr, 0);
}

void OwnTheCornersScoringMode::reset()
{
    ScoringWidgetMode::reset();
    orbitText.reset();
    orbit = ScoringWidgetOrbit{};
    orbit.target = kOrbitStart;
    sectionCount = 0;
    shown = nullptr;
    // The base reset has just cleared the pool, so a kept pointer would let the steps write into a
    // text that may belong to another launch.
    text = nullptr;
    step = 0;
    stepTimer = 0.0f;
    owned = 0;
    rank = 0;
}

// ---- Element

OsdElementScoringWidget::OsdElementScoringWidget(const OsdElementLinks& elementLinks, const OsdScoringLinks& scoringLinks)
    : OsdElement(kName, &record, sizeof(record)), links(elementLinks), scoring(scoringLinks)
{
}

OsdElementScoringWidget::~OsdElementScoringWidget()
{
    // Done in the body, while the record and its clips, which the mode points into, still exist.
    destroyMode();
}

void OsdElementScoringWidget::destroyMode()
{
    // `mode` points into the variant's storage, so it is cleared before the object there is
    // destroyed. The mode's destructor then cancels its subscriptions.
    mode = nullptr;
    storage.emplace<std::monostate>();
}

void OsdElementScoringWidget::enter(const OsdRaceSetup& raceSetup)
{
    // The old mode goes first, so its subscriptions are gone before a new one is built in the same
    // storage. With no matching kind `mode` stays null and update shows nothing.
    destroyMode();
    record.kind = scoringWidgetKindOf(raceSetup.raceMode);
    record.localPlayer = localPlayer;
    switch (record.kind) {
    case kScoringElimination:
        mode = &storage.emplace<EliminationScoringMode>(*this);
        break;
    case kScoringPolePosition:
        mode = &storage.emplace<PolePositionScoringMode>(*this);
        break;
    case kScoringTotalRacing:
        mode = &storage.emplace<TotalRacingScoringMode>(*this);
        break;
    case kScoringGates:
        mode = &storage.emplace<GatesScoringMode>(*this);
        break;
    case kScoringOwnTheCorners:
        mode = &storage.emplace<OwnTheCornersScoringMode>(*this);
        break;
    default:
        break;
    }
    if (mode != nullptr)
        mode->start();
    OsdElement::enter(raceSetup);
}

void OsdElementScoringWidget::exit()
{
    OsdElement::exit();
    record.kind = kScoringNone;
    if (mode != nullptr) {
        // Reset while the mode still exists, since it clears the clips and texts in the record,
        // which outlive it.
        mode->reset();
        mode->stop();
    }
    destroyMode();
}

void OsdElementScoringWidget::resetState()
{
    // Without a local player and a kart nothing is reset, and the mode keeps its state.
    if (localPlayer < 0 || player == nullptr || player->getKart() == nullptr)
        return;
    record.widgetVisible = 0;
    if (mode != nullptr)
        mode->reset();
}

void OsdElementScoringWidget::update(float dt)
{
    record.localPlayer = localPlayer;
    if (localPlayer < 0 || mode == nullptr || player == nullptr || player->getKart() == nullptr) {
        record.raceStateVisible = 0;
        return;
    }
    const bool racing = links.race != nullptr && links.race->raceFlowState() == kFlowRacing;
    const bool done = raceData != nullptr && raceData->finished != 0;
    // Controls only whether the widget may be seen. The mode is updated either way, so its timers
    // and queues go on while the HUD is suppressed or the race is not running.
    record.raceStateVisible = !isHudSuppressed() && racing && !done ? 1 : 0;
    mode->update(dt);
}

ScoringAnchorInput OsdElementScoringWidget::anchorInput()
{
    ScoringAnchorInput input;
    // An input returned early has no kart, which makes follow() keep the last position. The upper
    // bound protects the per-player view lookup below.
    if (player == nullptr || links.race == nullptr || localPlayer < 0 || localPlayer >= int32_t(OsdModule::kQuadrants))
        return input;
    if (!links.race->kartTransform(*player, &kartTransform))
        return input;
    OsdKartState state;
    input.mirrored = links.race->kartState(*player, &state) && state.mirrored != 0;
    // Points at the element's own member, so the input is valid only until the next call
    // overwrites the transform.
    input.kart = &kartTransform;
    input.view = scoring.views != nullptr ? &scoring.views[localPlayer] : nullptr;
    input.attachPoints = tuningOf(*this).scoringAttach;
    return input;
}

} // namespace game
