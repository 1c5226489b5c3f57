// The power-up usage entries: creation, the random rise of their levels, the queries.
#include "ai/AIPowerupUsage.h"

#include "ai/AIValues.h"
#include "gameplay/race/RaceSeed.h"

#include <algorithm>

namespace game {

namespace {

// The fallbacks of a table never loaded: starting 0, threshold 50, min 0, max 10; interval 5.
constexpr float kFallbackLevels[AIPowerupUsageValues::kLevels] = {0.0f, 50.0f, 0.0f, 10.0f};
constexpr double kFallbackInterval = 5.0;

} // namespace

// Slot k starts from kSecondSeed ^ (k * kKartSeedStep), so slot 0 gets kSecondSeed itself. This
// stands until seedRandom replaces it with the race's seed.
AIPowerupUsage::AIPowerupUsage()
{
    for (uint32_t k = 0; k < kKarts; ++k)
        randoms[k].seed(kSecondSeed ^ (k * kKartSeedStep));
}

// The product wraps at 32 bits, but because the step is odd the twelve products differ, and so do
// the twelve seeds passed on. Running this again in the middle of a race would restart each kart's
// sequence.
void AIPowerupUsage::seedRandom(uint32_t raceSeed)
{
    for (uint32_t k = 0; k < kKarts; ++k)
        seedRaceGenerator(randoms[k], raceSeed ^ kSecondSeed ^ (k * kKartSeedStep));
}

// A kind listed in neither group counts as a boost: 5, 9, 13, 15 and everything from 17 up.
uint32_t AIPowerupUsage::categoryOf(uint32_t kind)
{
    switch (kind) {
    case 0: case 1: case 2: case 3: case 6: case 7: case 8: case 12: case 16: return kAttackAhead;
    case 4: case 10: case 11: case 14: return kAttackBehind;
    default: return kBoost;
    }
}

double AIPowerupUsage::interval() const
{
    return values != nullptr ? double(values->interval()) : kFallbackInterval;
}

// `which` indexes the fallback table directly, so it must be below kLevels. The fallbacks ignore
// the kind: with steps of 0 to 10 every 5 s, a level climbs from 0 to 50 in about 50 s on average.
float AIPowerupUsage::levelOf(uint32_t kind, uint32_t which) const
{
    if (values == nullptr)
        return kFallbackLevels[which];
    return values->level(kind, AIPowerupUsageValues::Level(which));
}

float AIPowerupUsage::dump() const
{
    return values != nullptr ? values->dump() : 0.5f;
}

void AIPowerupUsage::onPowerupReceived(uint32_t driver, uint32_t kind)
{
    // A kart holds one power-up at a time: an entry left from the last one is replaced.
    Entry* entry = find(driver);
    // With all entries taken, a driver without one gets none, and isReady then answers true for it
    // while mustUse answers false.
    if (entry == nullptr) {
        if (count == kCapacity)
            return;
        entry = &entries[count++];
    }
    *entry = Entry{driver, -1, kind, levelOf(kind, AIPowerupUsageValues::kThreshold),
                   levelOf(kind, AIPowerupUsageValues::kStarting), 0.0, interval(), 1.0f, categoryOf(kind)};
}

void AIPowerupUsage::onPowerupChanged(uint32_t driver, bool holderEmpty)
{
    Entry* entry = find(driver);
    if (entry == nullptr)
        return;
    if (!holderEmpty) {
        // With threshold 50, a level of 80 drops to 16.7 and a level of 30 to 10. The kind, scale
        // and countdown carry on unchanged.
        entry->level = (entry->level < entry->threshold ? entry->level : entry->threshold) * kChangedLevelShare;
        return;
    }
    const uint32_t at = uint32_t(entry - entries);
    // Shifting down, rather than moving the last entry into the gap, keeps the order that find
    // searches in. Pointers to this entry or later ones no longer name the same driver afterwards.
    for (uint32_t i = at + 1; i < count; ++i)
        entries[i - 1] = entries[i];
    --count;
}

void AIPowerupUsage::update(double dt)
{
    for (uint32_t i = 0; i < count; ++i) {
        Entry& e = entries[i];
        e.countdown -= dt;
        // At most one step is taken per call, and the countdown restarts from the full interval: a
        // dt of 12 s with an interval of 5 s still gives one step.
        if (e.countdown <= 0.0) {
            const float lo = e.scale * levelOf(e.kind, AIPowerupUsageValues::kMin);
            const float hi = e.scale * levelOf(e.kind, AIPowerupUsageValues::kMax);
            // When the bounds meet, as with a scale of 0, lo is added without drawing, so the
            // level stands still and the generator does not advance.
            e.level += lo < hi ? randoms[e.driver < kKarts ? e.driver : 0].rangeFloat(lo, hi) : lo;
            e.countdown = interval();
        }
        // A single update below the threshold sets the time back to 0, so only an unbroken stretch
        // counts towards mustUse.
        e.timeAbove = e.level >= e.threshold ? e.timeAbove + dt : 0.0;
    }
}

// With a share of 0.8, attacks step at 0.8 of their size and a boost outside a timed section at
// 0.2. Inside one, the boost's level is put at the threshold, which makes isReady true at once.
void AIPowerupUsage::applyCornersRule(Entry& entry, const AIUsageRuleInput& kart)
{
    const float share = std::clamp(kart.cornersShare, 0.0f, 1.0f);
    if (entry.category != kBoost)
        entry.scale = share;
    else if (!kart.timedSection)
        entry.scale = 1.0f - share;
    else
        entry.level = entry.threshold;
}

void AIPowerupUsage::applyRaceModeRule(int32_t raceMode, const AIUsageRuleInput* karts)
{
    if (raceMode != kRaceModeOwnTheCorners && raceMode != kRaceModeTotalRacing)
        return;
    for (uint32_t kart = 0; kart < kKarts; ++kart) {
        Entry* entry = find(kart);
        if (entry == nullptr)
            continue;
        // The scale is assigned, not multiplied, so calling this every frame does not compound it.
        // A totalShare of 0.5 gives 1.5, which turns steps of 0 to 10 into 0 to 15.
        if (raceMode == kRaceModeOwnTheCorners)
            applyCornersRule(*entry, karts[kart]);
        else if (entry->category == kAttackAhead)
            entry->scale = 1.0f + std::clamp(karts[kart].totalShare, 0.0f, 1.0f);
    }
}

void AIPowerupUsage::applyPitRule(const AIUsageRuleInput* karts)
{
    for (uint32_t kart = 0; kart < kKarts; ++kart) {
        Entry* entry = find(kart);
        if (entry != nullptr && entry->category == kBoost && karts[kart].pitLaneChosen)
            entry->level = entry->threshold;
    }
}

AIPowerupUsage::Entry* AIPowerupUsage::find(uint32_t driver)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].driver == driver)
            return &entries[i];
    }
    return nullptr;
}

// The cast lets both overloads share one search; it is sound because the search changes nothing.
const AIPowerupUsage::Entry* AIPowerupUsage::find(uint32_t driver) const
{
    return const_cast<AIPowerupUsage*>(this)->find(driver);
}

bool AIPowerupUsage::isReady(uint32_t driver) const
{
    const Entry* entry = find(driver);
    return entry == nullptr || entry->level >= entry->threshold;
}

// The time must exceed 5 s, not just reach it. A driver without an entry is never forced.
bool AIPowerupUsage::mustUse(uint32_t driver) const
{
    const Entry* entry = find(driver);
    return entry != nullptr && entry->timeAbove > kMustUseTime;
}

int32_t AIPowerupUsage::findTarget(uint32_t driver) const
{
    const Entry* entry = find(driver);
    return entry != nullptr ? entry->target : -1;
}

} // namespace game
