// The weighted draw of power-up kinds.
#include "gameplay/powerups/PowerupWeightingManager.h"

#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "game_values/GameValueRef.h"
#include "gameplay/powerups/PowerupSystem.h"
#include "gameplay/powerups/PowerupType.h"
#include "kart/component/Kart.h"

#include <cstdio>
#include <cstring>

namespace game {

namespace {

// Decides which power-up a kart gets, from weights stored per kind, lap phase and race position.
// loadWeighting fills the weights, overpowered flags and live limits from the game values;
// selectForKart then turns the lap into a phase, takes a forced kind or draws one through
// choosePowerup, and asks that kind's factory for the object. The draw reads the loaded weights
// together with the enabled and cooling-down flags, and may swap the drawn kind for its triple or
// back.
const char* const s_phaseNames[PowerupWeightingManager::kPhases] = {"first_lap", "middle_laps", "final_lap"};

enum LapPhase : uint32_t { kFirstLap = 0, kMiddleLaps = 1, kFinalLap = 2 };

// Element `index` of a float list value; 0 for a missing value, another kind or a short list.
float listElement(GameValue* value, uint32_t index)
{
    GameValuePayload* payload = value != nullptr ? value->getPayload() : nullptr;
    if (payload == nullptr || payload->getType() != GAME_VALUE_FLOAT_LIST)
        return 0.0f;
    // The cast is valid only because the payload type was checked above.
    return static_cast<GameValueRef*>(payload)->getVectorAt(index);
}

bool readBool(GameValue* value)
{
    return value != nullptr && value->asBool();
}

} // namespace

const char* PowerupWeightingManager::phaseName(uint32_t phase)
{
    return phase < kPhases ? s_phaseNames[phase] : nullptr;
}

PowerupWeightingManager::PowerupWeightingManager(PowerupSystem& system) : system(system) {}

PowerupWeightingManager::~PowerupWeightingManager() = default;

// Four kinds have a triple; others, including the triples themselves, come back unchanged.
uint32_t PowerupWeightingManager::getTripleEquivalent(uint32_t kind)
{
    switch (kind) {
    case kPowerupRicochetProjectile:
        return kPowerupTripleRicochetProjectile;
    case kPowerupHomingProjectile:
        return kPowerupTripleHomingProjectile;
    case kPowerupBubbleTrap:
        return kPowerupTripleBubbleTrap;
    case kPowerupKers:
        return kPowerupTripleKers;
    default:
        return kind;
    }
}

// Undoes getTripleEquivalent: a triple gives its single, and other kinds come back unchanged.
uint32_t PowerupWeightingManager::getBaseEquivilent(uint32_t kind)
{
    switch (kind) {
    case kPowerupTripleRicochetProjectile:
        return kPowerupRicochetProjectile;
    case kPowerupTripleHomingProjectile:
        return kPowerupHomingProjectile;
    case kPowerupTripleKers:
        return kPowerupKers;
    case kPowerupTripleBubbleTrap:
        return kPowerupBubbleTrap;
    default:
        return kind;
    }
}

float PowerupWeightingManager::getWeight(uint32_t kind, uint32_t phase, uint32_t position) const
{
    if (kind >= kPowerupKindCount || phase >= kPhases || position >= kPositions)
        return 0.0f;
    // The weights lie flat, one run of positions per phase, so phase 2, position 3 is element 2 *
    // kPositions + 3. loadWeighting and choosePowerup use the same layout.
    return kinds[kind].weights[phase * kPositions + position];
}

void PowerupWeightingManager::setWeight(uint32_t kind, uint32_t phase, uint32_t position, float weight)
{
    if (kind < kPowerupKindCount && phase < kPhases && position < kPositions)
        kinds[kind].weights[phase * kPositions + position] = weight;
}

bool PowerupWeightingManager::isOverpowered(uint32_t kind) const
{
    return kind < kPowerupKindCount && kinds[kind].overpowered != 0;
}

void PowerupWeightingManager::setOverpowered(uint32_t kind, bool on)
{
    if (kind < kPowerupKindCount)
        kinds[kind].overpowered = on ? 1 : 0;
}

bool PowerupWeightingManager::isCoolingDown(uint32_t kind) const
{
    return kind < kPowerupKindCount && coolingDown[kind] != 0;
}

void PowerupWeightingManager::setCoolingDown(uint32_t kind, bool on)
{
    if (kind < kPowerupKindCount)
        coolingDown[kind] = on ? 1 : 0;
}

// Replaces the whole set; a null array disables every kind.
void PowerupWeightingManager::setEnabledKinds(const uint8_t* enabled)
{
    for (uint32_t kind = 0; kind < kPowerupKindCount; ++kind)
        enabledKinds[kind] = enabled != nullptr && enabled[kind] != 0 ? 1 : 0;
}

bool PowerupWeightingManager::isKindEnabled(uint32_t kind) const
{
    return kind < kPowerupKindCount && enabledKinds[kind] != 0;
}

// Returns true only when the loaded weights add up to more than 0. A missing table leaves them all
// at 0, and choosePowerup then falls back to equal weights for the enabled kinds.
bool PowerupWeightingManager::loadWeighting(const char* tableName, const uint8_t* enabled)
{
    // Must come first, since the loop below skips disabled kinds. Clearing the weights next keeps
    // values of an earlier table from surviving for kinds this one does not fill.
    setEnabledKinds(enabled);
    for (KindRecord& record : kinds)
        for (float& weight : record.weights)
            weight = 0.0f;
    overpoweredTimer = getGameValue("powerup_weighting.overpowered.timer")->asFloat();

    GameValueCollection tables("powerup_weighting.weighting.powerup_pickup", "PowerupWeightingTable");
    bool found = false;
    GameValueCollection table = tables.findRecord(tableName != nullptr ? tableName : "", &found);
    GameValueCollection overpowered = GameValueCollection("powerup_weighting.overpowered", "EnabledPowerups").getRecord(0);
    float sum = 0.0f;
    char field[GameValueCollection::kTextBytes];
    for (uint32_t kind = 0; kind < kPowerupKindCount; ++kind) {
        if (!isKindEnabled(kind))
            continue;
        const char* name = powerupTypeName(kind);
        kinds[kind].overpowered = readBool(overpowered.findValue(name)) ? 1 : 0;
        for (uint32_t phase = 0; found && phase < kPhases; ++phase) {
            std::snprintf(field, sizeof field, "%s.%s", s_phaseNames[phase], name);
            GameValue* list = table.findValue(field);
            for (uint32_t position = 0; position < kPositions; ++position) {
                const float weight = listElement(list, position);
                kinds[kind].weights[phase * kPositions + position] = weight;
                sum += weight;
            }
        }
    }
    // Limits go to every kind that has a factory, enabled or not; a negative value is stored as 0.
    for (uint32_t kind = 0; kind < kPowerupKindCount; ++kind) {
        PowerupFactory* factory = system.findFactory(kind);
        if (factory == nullptr)
            continue;
        std::snprintf(field, sizeof field, "powerup_limits.limits.%s", powerupTypeName(kind));
        const int32_t limit = getGameValue(field)->asInt();
        factory->setLiveLimit(limit > 0 ? uint32_t(limit) : 0);
    }
    return sum > 0.0f;
}

// The table's names are all different, so at most one kind matches. If its factory is missing or
// full, the result is kPowerupNone and no other kind takes its place.
uint32_t PowerupWeightingManager::firstForcedKindWithRoom(const char* name) const
{
    for (uint32_t kind = 0; name != nullptr && kind < kPowerupKindCount; ++kind) {
        if (std::strcmp(powerupTypeName(kind), name) != 0)
            continue;
        const PowerupFactory* factory = system.findFactory(kind);
        if (factory != nullptr && factory->hasRoom())
            return kind;
    }
    return kPowerupNone;
}

PowerupType* PowerupWeightingManager::selectForKart(Kart& kart, uint32_t lap, uint32_t position, uint32_t excludedKind)
{
    const uint32_t laps = system.getHost().getLapCount();
    // The first-lap test wins, so a one-lap race uses the first-lap weights. With 3 laps, lap 1 is
    // first, 2 is middle and 3 is final.
    const uint32_t phase = lap <= 1 ? kFirstLap : lap == laps ? kFinalLap : kMiddleLaps;
    uint32_t kind = kPowerupNone;
    // The debug force outranks the game-value force, and both skip the weights, the exclusion and
    // the triple upgrades.
    if (debugForce != 0)
        kind = debugForceKind;
    else if (readBool(getGameValue("force_pickup.enable")))
        kind = firstForcedKindWithRoom(getGameValue("force_pickup.type")->asText());
    else
        kind = choosePowerup(&kart, phase, position, excludedKind);
    // Covers a draw that gave nothing as well as a forced kind out of range.
    if (kind >= kPowerupKindCount)
        return nullptr;
    PowerupFactory* factory = system.findFactory(kind);
    return factory != nullptr ? factory->tryCreate() : nullptr;
}

// Builds a weight per kind, removes the excluded one, draws, then applies the triple rules. Kinds
// without a factory or without room weigh 0 in the normal case.
uint32_t PowerupWeightingManager::choosePowerup(const Kart* kart, uint32_t phase, uint32_t position, uint32_t excludedKind)
{
    PowerupSystemHost& host = system.getHost();
    // Overpowered kinds weigh 0 until the race time reaches the timer: with a timer of 30, they
    // are held back at 29.9 and allowed at 30. Without a race manager nothing is held back.
    const bool heldBack = host.hasRaceManager() && overpoweredTimer > host.getRaceTime();
    float w[kPowerupKindCount] = {};
    float total = 0.0f;
    if (position < kPositions && phase < kPhases) {
        for (uint32_t kind = 0; kind < kPowerupKindCount; ++kind) {
            const PowerupFactory* factory = system.findFactory(kind);
            if (factory == nullptr || !factory->hasRoom())
                continue;
            w[kind] = heldBack && kinds[kind].overpowered != 0 ? 0.0f : kinds[kind].weights[phase * kPositions + position];
            total += w[kind];
        }
    }
    // With no usable weight, each enabled kind gets the same share. Only the enabled flag counts
    // here, not room or the overpowered hold.
    if (!(total > 0.0f)) {
        for (uint32_t kind = 0; kind < kPowerupKindCount; ++kind) {
            if (enabledKinds[kind] != 0) {
                w[kind] = kFallbackWeight;
                total += kFallbackWeight;
            }
        }
        if (!(total > 0.0f))
            return kPowerupNone;
    }
    // The excluded kind stays in when it holds the whole total, as removing it would leave nothing
    // to draw. With weights 2 and 3, excluding the second lowers the total to 2; with 0 and 3, it
    // stays.
    if (excludedKind < kPowerupKindCount && w[excludedKind] != total) {
        total -= w[excludedKind];
        w[excludedKind] = 0.0f;
    }
    const uint32_t chosen = pickByWeight(w, coolingDown, random.rangeFloat(0.0f, total));
    if (chosen == kPowerupNone)
        return kPowerupNone;
    // A null kart, or one without a player, is drawn for without the triples-only rule; a null
    // kart also has no team bits.
    const Player* player = kart != nullptr ? kart->getPlayer() : nullptr;
    const bool triplesOnly = player != nullptr && player->getHandlingModifiers().getByteStat(kTriplesOnlyFlag) != 0;
    return applyTripleUpgrades(chosen, kart != nullptr ? kart->teamModifierBits : 0, triplesOnly);
}

// Walks the kinds in order and returns the first whose running sum reaches r. With weights 2, 0
// and 3, a draw of 2 gives kind 0 and 2.5 gives kind 2. Skipped cooling weight is not added to the
// sum, so the empty part lies at the top of the range: with 2 (cooling), 3 and 5, the total is 10,
// a draw of 1 gives kind 1 and a draw above 8 gives kPowerupNone.
uint32_t PowerupWeightingManager::pickByWeight(const float* weights, const uint8_t* cooling, float r)
{
    float sum = 0.0f;
    for (uint32_t kind = 0; kind < kPowerupKindCount; ++kind) {
        // A kind that weighs nothing is never drawn, also by a draw of exactly 0; a kind cooling
        // down keeps its share of the total, so a draw in it gives nothing.
        if (cooling[kind] != 0 || !(weights[kind] > 0.0f))
            continue;
        sum += weights[kind];
        if (sum >= r)
            return kind;
    }
    return kPowerupNone;
}

// Team bits can raise a single to its triple or turn a drawn triple back into its single.
// Triples-only raises all four singles, except that the piercing bit keeps the homing projectile
// single and the infinite bit keeps KERS single.
uint32_t PowerupWeightingManager::applyTripleUpgrades(uint32_t kind, uint32_t teamBits, bool triplesOnly)
{
    if (triplesOnly && (kind == kPowerupRicochetProjectile || kind == kPowerupHomingProjectile ||
                        kind == kPowerupBubbleTrap || kind == kPowerupKers)) {
        switch (kind) {
        case kPowerupRicochetProjectile:
            return kPowerupTripleRicochetProjectile;
        case kPowerupHomingProjectile:
            return (teamBits & kPiercingRedBubbleBit) != 0 ? kPowerupHomingProjectile : kPowerupTripleHomingProjectile;
        case kPowerupBubbleTrap:
            return kPowerupTripleBubbleTrap;
        default:
            return (teamBits & kInfiniteKersBit) != 0 ? kPowerupKers : kPowerupTripleKers;
        }
    }
    // Also reached with triplesOnly set when the draw was already a triple, so a drawn triple KERS
    // still becomes a single under the infinite bit.
    switch (kind) {
    case kPowerupRicochetProjectile:
        return (teamBits & kTripleBubbleBit) != 0 ? kPowerupTripleRicochetProjectile : kind;
    case kPowerupBubbleTrap:
        return (teamBits & kTripleBubbleTrapBit) != 0 ? kPowerupTripleBubbleTrap : kind;
    case kPowerupTripleKers:
        return (teamBits & kInfiniteKersBit) != 0 ? kPowerupKers : kind;
    case kPowerupTripleHomingProjectile:
        return (teamBits & kPiercingRedBubbleBit) != 0 ? kPowerupHomingProjectile : kind;
    default:
        return kind;
    }
}

} // namespace game
