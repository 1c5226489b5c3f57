// The event definition's lists and their commit.
#include "gameplay/event_structure/EventDefinitionOptions.h"

#include "base/core/text/QeStringUtil.h"
#include "databases/CustomChampionship.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "game_values/RaceOptionNames.h"

#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>

namespace game {

namespace {

// Fills the option lists the event definition screens scroll through, tracks the modifiers picked,
// and turns the current selections into one championship event. refreshAll builds the lists before
// it resets the selections, and the race mode's lap or point values share one number list, so
// building either replaces the other. Two lists carry a parallel array that maps a shown position
// back to a power-up key or modifier number. Toggling a modifier updates the chosen numbers and
// then the flags, and commitTo reads those flags together with the selection indexes.
const char* const kRaceModeKeys[] = {
    "lng_racemode_race",  "lng_racemode_elimination", "lng_racemode_refuel",  "lng_racemode_trophy",
    "lng_racemode_poleposition", "lng_racemode_gates", "lng_racemode_total", "lng_racemode_corners",
    "lng_racemode_timetrial",
};
// The header sizes its modifier arrays with its own constant, and commitTo hands the flags over as
// a bare array, so the two counts must agree.
static_assert(EventDefinitionOptions::kModifiers == kRaceModifierCount);

// N is deduced from the array, so the bound follows the table when entries are added. Race mode 8
// gives the last of nine keys and 9 gives "".
template <size_t N>
const char* keyAt(const char* const (&keys)[N], int32_t index)
{
    return index >= 0 && uint32_t(index) < N ? keys[index] : "";
}

// The rules whose game values hold each points mode's limits, from mode 3 on.
const char* const kPointRules[] = {"catch_the_trophy", "pole_position_rules", "gates", "total_racing"};
constexpr uint32_t kLapChoices = 9;
constexpr uint32_t kRaceModifierUnlock = 2; // the unlock kind of race modifiers
constexpr uint32_t kGridNone = 3;

// The option table's text at `index`; "" out of range (a negative index included).
const char* tableKey(const char* (*keyOf)(uint32_t), int32_t index)
{
    // The sign is tested before the cast, since -1 would otherwise become 4294967295.
    const char* key = index >= 0 ? keyOf(uint32_t(index)) : nullptr;
    return key != nullptr ? key : "";
}

void fill(EventTextOption& option, const char* (*keyOf)(uint32_t), uint32_t count)
{
    option.list.clear();
    for (uint32_t i = 0; i < count; ++i)
        option.list.append(keyOf(i));
    // The old selection survives a rebuild where it still fits, which is why the index is set to
    // itself after the items are in place.
    option.selection.setIndex(option.selection.getIndex()); // back to a valid index
}

// A point limit's value: `fallback` when absent, 0 when present without a number.
bool readLimit(const char* rules, const char* field, int32_t fallback, int32_t* out)
{
    // For example, "gates.default_points_limit.point_steps".
    char name[128];
    std::snprintf(name, sizeof(name), "%s.default_points_limit.%s", rules, field);
    const GameValue* value = getGameValue(name);
    // A value with a zero name hash counts as absent, just like a null one.
    if (value == nullptr || value->nameHash == 0) {
        *out = fallback;
        return false;
    }
    *out = value->asInt();
    return true;
}

} // namespace

int32_t raceModeOfKey(const char* key)
{
    // The position in the table is the race mode's number, so the order of the keys must not
    // change. A null key skips the loop and reads as unknown.
    for (uint32_t i = 0; key != nullptr && i < sizeof(kRaceModeKeys) / sizeof(kRaceModeKeys[0]); ++i)
        if (std::strcmp(kRaceModeKeys[i], key) == 0)
            return int32_t(i);
    return kRaceModeUnknown;
}

const char* raceModeKey(int32_t mode)
{
    return keyAt(kRaceModeKeys, mode);
}

const char* damageKey(int32_t option)
{
    return tableKey(&damageOptionLabelKey, option);
}

const char* raceModifierKey(int32_t modifier)
{
    return tableKey(&raceModifierLabelKey, modifier);
}

const char* raceModifierIcon(int32_t modifier)
{
    return tableKey(&raceModifierValueName, modifier);
}

bool isPointsRaceMode(int32_t mode)
{
    return mode >= kRaceModeCatchTheTrophy && mode <= kRaceModeTotalRacing;
}

bool readPointLimits(int32_t mode, PointLimits* limits)
{
    if (!isPointsRaceMode(mode) || limits == nullptr)
        return false;
    // The mode check above keeps this index within 0 to 3: mode 5 gives entry 2, "gates".
    const char* rules = kPointRules[mode - kRaceModeCatchTheTrophy];
    *limits = PointLimits();
    bool any = readLimit(rules, "minimum_points_to_win", limits->minimum, &limits->minimum);
    // The |= does not short-circuit, so the remaining values are read even after one has been
    // found.
    any |= readLimit(rules, "maximum_points_to_win", limits->maximum, &limits->maximum);
    any |= readLimit(rules, "default_points_to_win", limits->defaultPoints, &limits->defaultPoints);
    any |= readLimit(rules, "point_steps", limits->step, &limits->step);
    return any;
}

void EventDefinitionOptions::rebuildDamageOptions()
{
    fill(damage, &damageOptionLabelKey, kDamageOptionCount);
}

void EventDefinitionOptions::rebuildGridOptions()
{
    fill(grid, &gridOrderLabelKey, kGridOrderCount);
}

void EventDefinitionOptions::rebuildPowerupOptions()
{
    powerups.list.clear();
    powerupKeyCount = 0;
    GameValueCollection tables("powerup_weighting.weighting.powerup_pickup", "PowerupWeightingTable");
    const int count = tables.getCount();
    // The bound keeps the key array and the text list within their shared capacity.
    for (int i = 0; i < count && powerupKeyCount < EventTextList::kCapacity; ++i) {
        const GameValueCollection table = tables.getRecord(i);
        const GameValue* name = table.findValue("name");
        // A table without a name is skipped before either the list or the key array grows, so
        // position n in one still matches position n in the other.
        if (name == nullptr)
            continue;
        powerups.list.append(name->asText());
        const char* key = table.getMetadataName();
        qevo::qeStringCopy(powerupKeys[powerupKeyCount++], key != nullptr ? key : "", kKeyBytes);
    }
    powerups.selection.setIndex(powerups.selection.getIndex());
}

void EventDefinitionOptions::rebuildModifierOptions(const Player* lead)
{
    modifiers.list.clear();
    uint32_t offered = 0;
    for (uint32_t modifier = 0; modifier < kModifiers; ++modifier) {
        if (lead != nullptr && !lead->hasUnlockable(int32_t(kRaceModifierUnlock), int32_t(modifier)))
            continue;
        // The label and its number are added in step. With only modifiers 1 and 4 unlocked,
        // positions 0 and 1 map to 1 and 4.
        modifiers.list.append(raceModifierLabelKey(modifier));
        offeredModifiers[offered++] = int32_t(modifier);
    }
    modifiers.selection.setIndex(modifiers.selection.getIndex());
}

void EventDefinitionOptions::buildLapOptions(int32_t laps)
{
    numbers.list.clear();
    for (uint32_t lap = 1; lap <= kLapChoices; ++lap) {
        char text[4];
        std::snprintf(text, sizeof(text), "%u", lap);
        numbers.list.append(text);
    }
    // Lap n sits at index n - 1, so 2 laps select index 1. Values below 1 are caught here because
    // the subtraction would wrap when cast.
    numbers.selection.setIndex(laps >= 1 ? uint32_t(laps - 1) : kLapChoices - 1);
}

void EventDefinitionOptions::buildPointOptions(int32_t minimum, int32_t maximum, int32_t step, int32_t defaultPoints)
{
    numbers.list.clear();
    char text[16];
    // A step of zero or less would keep the loop below from ever passing the maximum, so the list
    // holds the default alone.
    if (step <= 0) {
        std::snprintf(text, sizeof(text), "%d", defaultPoints);
        numbers.list.append(text);
        numbers.selection.setIndex(0);
        return;
    }
    uint32_t chosenIndex = 0;
    // 64-bit: a maximum near the top of the range must not wrap the count round.
    for (int64_t value = minimum; value <= maximum; value += step) {
        std::snprintf(text, sizeof(text), "%d", int32_t(value)); // within minimum..maximum
        // A long range is cut off when the list is full, keeping its lowest values.
        if (numbers.list.append(text) != qevo::QE_OK)
            break;
        // With 1000 to 10000 in steps of 1000, a default of 5000 selects index 4. A default that
        // falls between steps, such as 1500, leaves index 0.
        if (value == defaultPoints)
            chosenIndex = numbers.list.count() - 1;
    }
    numbers.selection.setIndex(chosenIndex);
}

void EventDefinitionOptions::resetSelections()
{
    damage.selection.setIndex(0);
    powerups.selection.setIndex(0);
    grid.selection.setIndex(kGridNone);
    modifiers.selection.setIndex(0);
    // The count is emptied before the flags are rebuilt from it, otherwise the old modifiers would
    // stay flagged.
    chosenCount = 0;
    updateModifierFlags();
}

void EventDefinitionOptions::refreshAll(const Player* lead)
{
    rebuildDamageOptions();
    rebuildPowerupOptions();
    rebuildGridOptions();
    rebuildModifierOptions(lead);
    // Starts on "2", at index 1. The reset that follows leaves the number selection alone, so this
    // choice stands.
    buildLapOptions(2);
    resetSelections();
}

EventDefinitionOptions::Toggle EventDefinitionOptions::toggleModifier()
{
    const uint32_t position = modifiers.selection.getIndex();
    // Covers an empty modifier list, where no position is valid.
    if (position >= modifiers.list.count())
        return kToggleRefused;
    const int32_t modifier = offeredModifiers[position];
    for (uint32_t place = 0; place < chosenCount; ++place) {
        if (chosen[place] != modifier)
            continue;
        // Closes the gap while keeping the order chosen: removing 4 from 4, 1, 6 leaves 1, 6.
        for (uint32_t later = place; later + 1 < chosenCount; ++later)
            chosen[later] = chosen[later + 1];
        --chosenCount;
        updateModifierFlags();
        return kToggleRemoved;
    }
    // Tested only after the search, so a chosen modifier can still be removed when three are
    // chosen.
    if (chosenCount >= kMaxChosen)
        return kToggleRefused;
    chosen[chosenCount++] = modifier;
    updateModifierFlags();
    return kToggleAdded;
}

void EventDefinitionOptions::updateModifierFlags()
{
    // Rebuilt from nothing, so a removed modifier loses its flag. Choosing 5 and then 0 sets
    // entries 0 and 5, whatever the order.
    std::memset(modifierFlags, 0, sizeof(modifierFlags));
    for (uint32_t place = 0; place < chosenCount; ++place)
        modifierFlags[chosen[place]] = 1;
}

const char* EventDefinitionOptions::selectedPowerupKey() const
{
    // Checked against the key count, so an empty power-up list gives "".
    const uint32_t index = powerups.selection.getIndex();
    return index < powerupKeyCount ? powerupKeys[index] : "";
}

int32_t EventDefinitionOptions::selectedNumber() const
{
    // The number is parsed back from the shown text, and an empty text reads as 0.
    return int32_t(std::strtol(numbers.list.textAt(numbers.selection.getIndex()), nullptr, 10));
}

qevo::QEerrno EventDefinitionOptions::commitTo(CustomChampionship& championship, const char* trackName,
                                               int32_t raceMode, int32_t kartClass) const
{
    // Clearing first makes the new event the only one. If adding it fails, the championship stays
    // empty and the caller gets the error. Grid and damage go in as plain list positions, so those
    // lists must keep the order of the option numbers. On the lap list, "3" at index 2 gives 3
    // both as index plus one and as the selected number.
    championship.clearEvents();
    return championship.addEvent(trackName, raceMode, int32_t(grid.selection.getIndex()),
                                 int32_t(damage.selection.getIndex()), selectedPowerupKey(), modifierFlags, kartClass,
                                 int32_t(numbers.selection.getIndex()) + 1, selectedNumber());
}

} // namespace game
