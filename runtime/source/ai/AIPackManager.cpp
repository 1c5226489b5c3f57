// The pack manager: table refresh, the two orderings, the bands and the forced uses.
#include "ai/AIPackManager.h"

#include "ai/AIPowerupUsage.h"
#include "ai/AIValues.h"
#include "gameplay/race/RaceSeed.h"

#include <algorithm>
#include <cmath>

namespace game {

// Decides which computer drivers must use their power-ups so that the field stays near the players
// they focus on. update has to run before applyBanding: it refreshes the distances, gaps and
// cooldowns in the table and sorts the two orders the banding reads. The banding then walks the
// karts by size of gap and calls holdBack or pushForward, which choose a user and act through
// forceUse. Cooldowns started on the way last over several frames and keep the same kart from
// being picked again at once. Per-player banding is a separate pass that writes factors and forces
// nothing.
AIPackManager::AIPackManager()
{
    random.seed(kSeed);
    random.seed(kSecondSeed);
}

void AIPackManager::seedRandom(uint32_t raceSeed)
{
    random.seed(kSeed);
    seedRaceGenerator(random, raceSeed ^ kSecondSeed);
}

float AIPackManager::value(uint32_t which) const
{
    if (values != nullptr)
        return values->get(AIPackManagerValues::Value(which));
    // The test goes by enum order, so a value added after kBandModifier0 also defaults to 1.
    return which >= AIPackManagerValues::kBandModifier0 ? 1.0f : 0.0f;
}

float AIPackManager::bandFactorOf(float driverDistance, float playerDistance)
{
    // For a player at 500 m the reference is 700 m. A driver at 1000 m has d = 300 and gets -(270
    // / 370), about -0.73. At 790 m the raw -0.16 becomes 0, at 760 m the raw -0.08 becomes 0.1.
    // At 300 m, d = -400 gives 1.
    const float d = std::clamp(driverDistance - (playerDistance + kBandLead), -kBandReach, kBandReach);
    if (!(std::fabs(d) > kBandDeadZone))
        return 0.0f;
    float f = (std::fabs(d) - kBandDeadZone) / (kBandReach - kBandDeadZone);
    if (d > 0.0f) {
        // Ahead: a little ahead still nudges on, a middle lead leaves the speed alone.
        f = -f;
        if (f >= -0.1f)
            f = 0.1f;
        else if (f >= -0.5f)
            f = 0.0f;
    } else if (f > 0.3f) {
        f = 1.0f;
    }
    return f;
}

void AIPackManager::applyPerPlayerBanding(const AIPackKartInput* inputs, float* factors) const
{
    for (uint32_t i = 0; i < kKarts; ++i)
        factors[i] = 0.0f;
    for (uint32_t player = 0; player < kKarts; ++player) {
        if (!inputs[player].localProfile)
            continue;
        uint32_t focused = 0;
        for (uint32_t i = 0; i < kKarts; ++i)
            focused += inputs[i].driverActive && inputs[i].focusPlayer == int32_t(player) ? 1 : 0;
        if (focused < 2)
            continue;
        // A driver has one focus player, so no factor is written for two players.
        for (uint32_t i = 0; i < kKarts; ++i)
            if (inputs[i].driverActive && inputs[i].focusPlayer == int32_t(player))
                factors[i] = bandFactorOf(inputs[i].raceDistance, inputs[player].raceDistance);
    }
}

void AIPackManager::reset(uint32_t laps, bool teamRace)
{
    perPlayerBanding = false;
    for (uint32_t i = 0; i < kKarts; ++i)
        table[i] = AIPackKartState{i, 0, 0.0f, 0.0f, 0.0f, false, 0.0, 0.0, 0.0};
    // At 0 the next updateHitWindow runs out at once and loads the full timer from the values.
    hitWindow = 0.0;
    lapCount = laps;
    teams = teamRace;
}

void AIPackManager::updateHitWindow(double dt)
{
    hitWindow -= dt;
    if (hitWindow > 0.0)
        return;
    hitWindow = double(value(AIPackManagerValues::kPowerupHitTimer));
    for (AIPackKartState& state : table)
        state.hits = 0;
}

void AIPackManager::onKartHit(uint32_t kart)
{
    if (kart < kKarts)
        ++table[kart].hits;
}

float AIPackManager::raceProgressOfDistance(float distance) const
{
    // With a length of 1000 m and 3 laps, a distance of 2500 m gives 1500 / 3000 = 0.5, and 4000 m
    // gives 1.
    const float raceLength = length * float(lapCount);
    const float run = distance - length;
    if (raceLength <= 0.0f || run <= 0.0f)
        return 0.0f;
    return std::clamp(run / raceLength, 0.0f, 1.0f);
}

uint32_t AIPackManager::positionOf(uint32_t kart) const
{
    for (uint32_t i = 0; i < kKarts; ++i) {
        if (raceOrder[i] == kart)
            return i;
    }
    return 0;
}

void AIPackManager::update(const AIPackKartInput* inputs, AIPowerupUsage& usage, double dt)
{
    const double pitTimer = double(value(AIPackManagerValues::kPitTimer));
    for (uint32_t i = 0; i < kKarts; ++i) {
        AIPackKartState& state = table[i];
        state.index = i;
        // Cleared each frame, because the second loop fills the gap only for active drivers that
        // focus on a local profile player.
        state.focusGap = 0.0f;
        state.focusDistance = 0.0f;
        state.raceDistance = inputs[i].raceDistance;
        state.hasUsage = usage.find(i) != nullptr;
        // Once the entry is gone the cooldown goes too, so a later entry can be forced without
        // waiting.
        if (!state.hasUsage)
            state.useCooldown = 0.0;
        state.useCooldown = std::max(0.0, state.useCooldown - dt);
        state.targetCooldown = std::max(0.0, state.targetCooldown - dt);
        state.protection = std::max(0.0, state.protection - dt);
        // Refilled only on reaching 0, so it runs down and restarts while the kart stays in the
        // pit.
        if (state.protection == 0.0 && inputs[i].inPit)
            state.protection = pitTimer;
    }
    for (uint32_t player = 0; player < kKarts; ++player) {
        if (!inputs[player].localProfile)
            continue;
        for (uint32_t j = 0; j < kKarts; ++j) {
            if (!inputs[j].driverActive || inputs[j].focusPlayer != int32_t(player))
                continue;
            // Positive when the driver is behind its player. This needs a loop of its own: a
            // player may have a higher index than its driver, and its distance must already be
            // this frame's.
            table[j].focusGap = table[player].raceDistance - table[j].raceDistance;
            table[j].focusDistance = table[player].raceDistance;
        }
    }
    sortOrders();
}

void AIPackManager::sortOrders()
{
    // Ties keep the larger kart index first.
    std::stable_sort(gapOrder, gapOrder + kKarts, [this](uint32_t a, uint32_t b) {
        // Size counts, not sign: 300 m ahead ranks above 200 m behind.
        const float ga = std::fabs(table[a].focusGap);
        const float gb = std::fabs(table[b].focusGap);
        return ga != gb ? ga > gb : a > b;
    });
    std::stable_sort(raceOrder, raceOrder + kKarts, [this](uint32_t a, uint32_t b) {
        const float da = table[a].raceDistance;
        const float db = table[b].raceDistance;
        return da != db ? da > db : a > b;
    });
}

float AIPackManager::bandModifier(float progress) const
{
    if (progress < 0.25f)
        return value(AIPackManagerValues::kBandModifier0);
    if (progress < kLastQuarter)
        return value(AIPackManagerValues::kBandModifier25);
    return value(AIPackManagerValues::kBandModifier75);
}

void AIPackManager::applyBanding(const AIPackKartInput* inputs, AIPowerupUsage& usage)
{
    const float forwardBand = value(AIPackManagerValues::kForwardBand);
    const float rearBand = value(AIPackManagerValues::kRearBand);
    for (uint32_t order = 0; order < kKarts; ++order) {
        const uint32_t kart = gapOrder[order];
        // A finished kart skips the gap tests and goes straight to the push.
        if (inputs[kart].finished) {
            pushForward(kart, inputs, usage);
            continue;
        }
        const AIPackKartState& state = table[kart];
        const float m = bandModifier(raceProgressOfDistance(state.focusDistance));
        // With a forward band of 100 m and a modifier of 1.5, a driver is held back from 150 m
        // ahead of its player.
        if (state.focusGap <= -(forwardBand * m))
            holdBack(kart, inputs, usage);
        else if (state.focusGap >= rearBand * m)
            pushForward(kart, inputs, usage);
    }
}

// The user must hold a usage entry, as find is not checked here; both callers have tested it.
void AIPackManager::forceUse(uint32_t user, int32_t target, AIPowerupUsage& usage)
{
    AIPowerupUsage::Entry* entry = usage.find(user);
    entry->level = entry->threshold;
    entry->target = target;
    table[user].useCooldown = kUseCooldown;
}

void AIPackManager::holdBack(uint32_t kart, const AIPackKartInput* inputs, AIPowerupUsage& usage)
{
    const uint32_t position = positionOf(kart);
    // The leader (position 0) is never asked.
    for (uint32_t j = position; j-- > 1;) {
        // From position 3 this tries places 2 and 1, the nearest first. From positions 0 and 1 it
        // tries nobody.
        const uint32_t k = raceOrder[j];
        const AIPowerupUsage::Entry* entry = usage.find(k);
        if (entry != nullptr && entry->category == AIPowerupUsage::kAttackBehind && table[k].useCooldown == 0.0) {
            forceUse(k, int32_t(kart), usage);
            return;
        }
    }
    for (uint32_t j = position + 1; j < kKarts; ++j) {
        const uint32_t k = raceOrder[j];
        const AIPowerupUsage::Entry* entry = usage.find(k);
        // The permission check comes last because it takes a random draw and may start the
        // target's cooldown. After one refusal by draw, that cooldown refuses the later attackers
        // as well.
        if (entry != nullptr && entry->category == AIPowerupUsage::kAttackAhead && table[k].useCooldown == 0.0 &&
            mayAttackComputer(kart, k, inputs)) {
            forceUse(k, int32_t(kart), usage);
            return;
        }
    }
}

void AIPackManager::pushForward(uint32_t kart, const AIPackKartInput* inputs, AIPowerupUsage& usage)
{
    const AIPowerupUsage::Entry* entry = usage.find(kart);
    if (entry == nullptr || table[kart].useCooldown != 0.0)
        return;
    const uint32_t position = positionOf(kart);
    if (entry->category == AIPowerupUsage::kAttackAhead && position > 0) {
        const uint32_t ahead = raceOrder[position - 1];
        const bool allowed = inputs[ahead].driverActive ? mayAttackComputer(ahead, kart, inputs)
                                                        : mayAttackHuman(ahead, kart, inputs);
        if (allowed) {
            forceUse(kart, int32_t(ahead), usage);
            return;
        }
    }
    // A boost needs no target, so -1 is passed.
    if (entry->category == AIPowerupUsage::kBoost)
        forceUse(kart, -1, usage);
}

bool AIPackManager::sameTeam(uint32_t a, uint32_t b, const AIPackKartInput* inputs) const
{
    // Team 0 means no team, so two karts without one are not treated as mates.
    return teams && inputs[a].team != 0 && inputs[a].team == inputs[b].team;
}

bool AIPackManager::mayAttackComputer(uint32_t target, uint32_t attacker, const AIPackKartInput* inputs)
{
    if (inputs[target].finished || table[target].targetCooldown != 0.0)
        return false;
    if (sameTeam(target, attacker, inputs))
        return false;
    const float draw = random.rangeFloat(0.0f, 1.0f);
    // With a chance of 0.25, a draw of 0.6 attacks and a draw of 0.1 declines.
    if (draw >= inputs[target].lobtChance)
        return true;
    table[target].targetCooldown = kTargetCooldown;
    return false;
}

bool AIPackManager::mayAttackHuman(uint32_t target, uint32_t attacker, const AIPackKartInput* inputs) const
{
    if (inputs[target].finished || table[target].protection > 0.0)
        return false;
    if (float(table[target].hits) >= value(AIPackManagerValues::kPowerupHitLimit))
        return false;
    if (sameTeam(target, attacker, inputs))
        return false;
    // Progress is that of the player the attacker focuses on, which need not be the target.
    return raceProgressOfDistance(table[attacker].focusDistance) < kLastQuarter;
}

} // namespace game
