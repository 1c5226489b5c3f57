// The fuel pump, the king of the screen's marks and the racing line's corner banner.
#include "osd/elements/OsdElementsGauges.h"

#include "base/core/text/QeStringUtil.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "kart/component/KartFuelTank.h"
#include "osd/OsdModule.h"
#include "osd/OsdRaceView.h"
#include "osd/OsdTuning.h"
#include "osd/controls/OsdControl.h"

#include <algorithm>
#include <cmath>

namespace game {

namespace {

// Keeps the display records of three per-player HUD elements up to date for whatever draws them.
// Each update polls the race view and advances the record's state; fuel and racing line messages
// also write into their records between updates, so update only ages or follows what a handler
// left there. The two listening elements bind their handler at construction, subscribe on attach
// and cancel on detach and again on destruction. Races that are not running, or that this player
// has finished, start no new display.
constexpr int32_t kFlowRunning = 2;
constexpr int32_t kModeRefuel = 2;
constexpr float kFuelEmpty = 0.0001f;

// Looked up directly by kind, so the order of the rows must match the values of the kinds.
const RacingLineEntry kRacingLineEntries[kRacingLineKinds] = {
    {kRacingLineNone, nullptr},
    {kRacingLine50m, "lng_hud_50m"},
    {kRacingLine100m, "lng_hud_100m"},
    {kRacingLine150m, "lng_hud_150m"},
    {kRacingLine200m, "lng_hud_200m"},
    {kRacingLineCorner, "lng_hud_msg_corner_approach"},
};

constexpr uint32_t kShapes = 10;
// Right-hand shapes reuse the left-hand names, and kTurnsRight at the same index tells them apart:
// shapes 1 and 5 both name ArrowMidLeft, with false and true. The two tables must be changed
// together.
constexpr const char* kArrows[kShapes] = {
    "ApproachArrow.ArrowHardLeft",  "ApproachArrow.ArrowMidLeft",  "ApproachArrow.ArrowLightLeft",
    "ApproachArrow.ChicaneLeft",    "ApproachArrow.ArrowHardLeft", "ApproachArrow.ArrowMidLeft",
    "ApproachArrow.ArrowLightLeft", "ApproachArrow.ChicaneLeft",   "ApproachArrow.HairpinLeft",
    "ApproachArrow.HairpinLeft",
};
constexpr bool kTurnsRight[kShapes] = {false, false, false, false, true, true, true, true, false, true};

// Without a message bus nothing is subscribed, and the element then runs on its update alone.
void subscribe(MessageSubscription& subscription, const char* name)
{
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->subscribe(name, &subscription);
}

// Missing race data counts as not finished.
bool playerFinished(const PlayerRaceData* data)
{
    return data != nullptr && data->finished != 0;
}

} // namespace

// Rounding up keeps a nearly empty tank from showing as empty: 0.30 gives 3.6 steps, shown as 4 of
// 12 or 0.333, while only 0 or less shows 0. The clamp keeps odd fuel values within 0 to 1.
float fuelStepLevel(float fuel)
{
    return std::ceil(std::clamp(fuel, 0.0f, 1.0f) * FuelPumpRecord::kSteps) / FuelPumpRecord::kSteps;
}

// ---- Fuel

OsdElementFuel::OsdElementFuel(const OsdElementLinks& elementLinks)
    : OsdElement(kName, &record, sizeof(record)), links(elementLinks)
{
    fuelChange.bind<OsdElementFuel, &OsdElementFuel::onFuelChange>(this);
}

OsdElementFuel::~OsdElementFuel()
{
    fuelChange.cancel();
}

void OsdElementFuel::attach(int32_t quadrant, Player* owner)
{
    OsdElement::attach(quadrant, owner);
    subscribe(fuelChange, "FUELCHANGE");
}

void OsdElementFuel::detach()
{
    // Cancelled before the base detaches, so no fuel message can reach an element that is being
    // taken apart.
    fuelChange.cancel();
    OsdElement::detach();
}

float OsdElementFuel::kartFuel() const
{
    // A kart that cannot be read counts as a full tank, not an empty one.
    OsdKartState kart;
    return links.race != nullptr && player != nullptr && links.race->kartState(*player, &kart) ? kart.fuel : 1.0f;
}

void OsdElementFuel::resetState()
{
    record = FuelPumpRecord{};
    // Sets the level straight to its step, so the gauge does not blend up from zero at the start.
    record.level = fuelStepLevel(kartFuel());
}

void OsdElementFuel::update(float dt)
{
    if (!isActive() || links.race == nullptr || links.tuning == nullptr)
        return;
    record.localPlayer = getLocalPlayer();
    const bool running = links.race->raceFlowState() == kFlowRunning && !playerFinished(raceData);
    // The chain takes one step per update: 0 to 1 at the start, 1 to 2 on the next, and the work
    // below already runs in that second update. Phase 3 is set after the chain, so it lasts until
    // the next update returns it to 0.
    if (record.phase == 0 && running && getRaceMode() == kModeRefuel)
        record.phase = 1;
    else if (record.phase == 1)
        record.phase = 2;
    else if (record.phase == 3)
        record.phase = 0;
    if (record.phase == 2) {
        blendLevel(dt);
        runBlink(dt);
        record.flashLeft = std::max(0.0f, record.flashLeft - dt);
        if (!running)
            record.phase = 3;
    }
}

// Falling levels blend twice as fast, so an emptying tank never shows more than it holds for long.
void OsdElementFuel::blendLevel(float dt)
{
    const float target = fuelStepLevel(kartFuel());
    const float rate = links.tuning->fuelBlend * (target < record.level ? 2.0f : 1.0f);
    // Covers the share rate x dt of the gap that is left, so the approach slows as it nears the
    // step: a rate of 4 with dt 0.05 closes a fifth of it.
    record.level += rate * (target - record.level) * dt;
}

void OsdElementFuel::runBlink(float dt)
{
    const OsdTuning& t = *links.tuning;
    // The white flash outranks the red blink, which restarts from zero and rising once the flash
    // has run out.
    if (record.flashLeft > 0.0f) {
        record.blink = 0.0f;
        record.blinkFalling = 0;
        return;
    }
    if (record.level <= t.fuelCritical || record.blinkFalling != 0) {
        // An empty tank blinks at full critical speed rather than dividing by its zero level.
        const float nearEmpty = record.level > 0.0f ? std::clamp(t.fuelCritical / record.level, 0.0f, 1.0f) : 1.0f;
        record.blinkSpeed = nearEmpty * t.fuelSpeedMin + (1.0f - nearEmpty) * t.fuelSpeedMax;
        if (record.blinkFalling != 0) {
            record.blink = std::max(0.0f, record.blink - record.blinkSpeed * dt);
            if (record.blink <= 0.0f)
                record.blinkFalling = 0;
        } else {
            record.blink = std::min(1.0f, record.blink + record.blinkSpeed * dt);
            // A tank below kFuelEmpty never turns to falling, so the red stays fully lit until
            // there is fuel again.
            if (record.blink >= 1.0f && kartFuel() >= kFuelEmpty)
                record.blinkFalling = 1;
        }
        return;
    }
    // Above the critical level a blink that is still lit dies down at the slowest speed instead of
    // cutting off.
    record.blink = std::max(0.0f, record.blink - t.fuelSpeedMin * dt);
    record.blinkFalling = 0;
}

void OsdElementFuel::onFuelChange(const GameMessageHeader* message)
{
    const auto* change = messageAs<FuelChangeMessage>(message);
    // The null test on the message's kart matters: a player without a kart would otherwise match a
    // message without one. Falling changes and other players' karts are ignored.
    if (change == nullptr || change->rising == 0 || player == nullptr || change->kart == nullptr ||
        change->kart != player->getKart() ||
        links.tuning == nullptr)
        return;
    // Sets the full time again, so a second refuel during a flash extends it.
    record.flashLeft = links.tuning->fuelWhiteFlash;
}

// ---- King of the screen

OsdElementKingOfScreen::OsdElementKingOfScreen(const OsdElementLinks& elementLinks)
    : OsdElement(kName, &record, sizeof(record)), links(elementLinks)
{
}

int32_t OsdElementKingOfScreen::trackerLevel() const
{
    if (links.race == nullptr || player == nullptr || !links.race->isKingOfScreen(*player))
        return -1;
    return links.race->kingOfScreenLevel();
}

void OsdElementKingOfScreen::enter(const OsdRaceSetup& raceSetup)
{
    record.level = trackerLevel();
    OsdElement::enter(raceSetup);
}

void OsdElementKingOfScreen::resetState()
{
    // The level is left as enter or the last update set it.
    record.phase = 0;
}

void OsdElementKingOfScreen::update(float)
{
    if (!isActive() || links.race == nullptr)
        return;
    const bool running = links.race->raceFlowState() == kFlowRunning && !playerFinished(raceData);
    osdStepPhase(record.phase, running);
    record.level = trackerLevel();
    // Comes after the tracker's level so that a quadrant's debug level replaces it, even when the
    // player is not the king.
    const OsdModule* module = OsdModule::instance;
    const int32_t quadrant = getLocalPlayer();
    if (module != nullptr && quadrant < int32_t(OsdModule::kQuadrants) && module->kingOfScreenDebug[quadrant] != 0)
        record.level = module->kingOfScreenLevel[quadrant];
}

// ---- Racing line

const RacingLineEntry* racingLineEntry(int32_t kind)
{
    return kind >= 0 && kind < kRacingLineKinds ? &kRacingLineEntries[kind] : nullptr;
}

const char* racingLineArrow(int32_t shape)
{
    return shape >= 0 && shape < int32_t(kShapes) ? kArrows[shape] : nullptr;
}

bool racingLineTurnsRight(int32_t shape)
{
    // An unknown shape answers false just as a left turn does; only the null from racingLineArrow
    // tells the two apart.
    return shape >= 0 && shape < int32_t(kShapes) && kTurnsRight[shape];
}

OsdElementRacingLine::OsdElementRacingLine(const OsdElementLinks& elementLinks)
    : OsdElement(kName, &record, sizeof(record)), links(elementLinks)
{
    racingLine.bind<OsdElementRacingLine, &OsdElementRacingLine::onRacingLine>(this);
}

OsdElementRacingLine::~OsdElementRacingLine()
{
    racingLine.cancel();
}

void OsdElementRacingLine::attach(int32_t quadrant, Player* owner)
{
    OsdElement::attach(quadrant, owner);
    subscribe(racingLine, "OSDRACINGLINEMESSAGE");
}

void OsdElementRacingLine::detach()
{
    racingLine.cancel();
    OsdElement::detach();
}

void OsdElementRacingLine::resetState()
{
    record = RacingLineRecord{};
}

bool OsdElementRacingLine::racing() const
{
    return links.race != nullptr && links.race->raceFlowState() == kFlowRunning && !playerFinished(raceData);
}

void OsdElementRacingLine::onRacingLine(const GameMessageHeader* message)
{
    const auto* line = messageAs<RacingLineMessage>(message);
    // The quadrant test picks out this player's messages. racing() also guarantees the race view
    // that takeCorner uses without a test of its own.
    if (line == nullptr || line->quadrant != getLocalPlayer() || !isActive() || !racing())
        return;
    const RacingLineEntry* entry = racingLineEntry(line->kind);
    if (entry == nullptr)
        return;
    // Swaps the message and value and asks for a pulse, leaving the main state and timer alone: a
    // shown 150 m banner can turn to 100 m without being shown anew.
    if (line->show == 0) {
        record.message = entry;
        record.value = line->value;
        record.subState = kPulseRequested;
        return;
    }
    // Hiding keeps the old message and value in the record, so the banner still has its content
    // while it goes away.
    if (line->kind == kRacingLineNone) {
        record.mainState = kLineHideRequested;
    } else if (line->kind == kRacingLineCorner) {
        // An unknown corner leaves the current banner and its timer untouched.
        if (!takeCorner(line->value))
            return;
        record.message = entry;
        record.value = line->value;
        record.mainState = kLineShowRequested;
    } else {
        record.message = entry;
        record.value = line->value;
        record.mainState = kLineShowRequested;
    }
    record.timer = 0.0f;
}

// The corner banner's text: the approach text with the corner's name in its brackets.
bool OsdElementRacingLine::takeCorner(int32_t cornerId)
{
    const char* cornerName = nullptr;
    const Player* owner = nullptr;
    if (!links.race->corner(cornerId, &cornerName, &owner))
        return false;
    const char* key = kRacingLineEntries[kRacingLineCorner].key;
    const char* pattern = links.race->localise(key);
    // Without a translation the key itself becomes the text, and the corner's name is left out.
    if (pattern == nullptr) {
        qevo::qeStringCopy(record.text, key, sizeof(record.text));
        return true;
    }
    const char* localName = cornerName != nullptr ? links.race->localise(cornerName) : nullptr;
    // Prefers the translated name, then the raw one, then nothing, so the substitution always gets
    // a string.
    const char* shown = localName != nullptr ? localName : cornerName != nullptr ? cornerName : "";
    substituteBracketed(pattern, shown, record.text, sizeof(record.text));
    return true;
}

// Runs on every update while the corner banner's message is held, because the owner can change
// after the message arrived; record.value is then the corner's id.
void OsdElementRacingLine::followCornerOwner()
{
    const char* cornerName = nullptr;
    const Player* owner = nullptr;
    if (!links.race->corner(record.value, &cornerName, &owner)) {
        record.cornerOwned = 0;
        return;
    }
    record.cornerOwned = owner != nullptr ? 1 : 0;
    // Two player objects count as the same when they share a kart. The null test keeps two players
    // without karts from matching.
    record.ownedByPlayer =
        owner != nullptr && (owner == player || (owner->getKart() != nullptr && player != nullptr && owner->getKart() == player->getKart()))
            ? 1
            : 0;
}

void OsdElementRacingLine::update(float dt)
{
    if (localPlayer < 0 || links.race == nullptr)
        return;
    record.timer += dt;
    record.mirrored = isMirrored() ? 1 : 0;
    record.localPlayer = getLocalPlayer();
    // Only a fully shown banner is asked to hide. One still on its way in is caught by a later
    // update, once it reaches kLineShown.
    if (record.mainState == kLineShown && !racing()) {
        record.mainState = kLineHideRequested;
        record.timer = 0.0f;
    }
    if (record.message != nullptr && record.message->kind == kRacingLineCorner)
        followCornerOwner();
}

} // namespace game
