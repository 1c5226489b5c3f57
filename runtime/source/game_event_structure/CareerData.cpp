// Event-mode records from the game values.
#include "game_event_structure/CareerData.h"

#include "base/core/text/QeString.h"
#include "base/core/text/QeStringUtil.h"
#include "game_event_structure/ProfileComponents.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"

#include <cstring>

namespace game {

// Turns the text fields of "eventmodes" game values into an EventModeRecord, and championship
// standings into trophy names and points. A mode is loaded by name or by index, and both ways pass
// its special text through this table, where an entry's position is its number; inserting or
// reordering entries would renumber the ones behind. The trophy functions take career and
// experience pointers that may be null and treat null as nothing won. No state is kept between
// calls.
static const char* const s_specials[] = {
    "None", "MirrorMode", "BouncyBall", "NoDamage", "SceneryDamage", "BigHeads", "8Bit", "LeaderHandicap",
    "SuperPickups",
    // Power-up kinds, from 9 on.
    "RicochetProjectile", "HomingProjectile", "EnergyProjectile", "SafetyCar", "BubbleTrap", "Kers", "WetWeather",
    "TripleRicochetProjectile", "TripleHomingProjectile", "TripleKers", "TripleBubbleTrap", "Balloon", "Bounce", "DRS",
    "Static", "Teleport", "RainCloud", "BottleRocket",
};

int32_t CareerData::specialFromName(const char* text)
{
    // The null test sits in the loop condition, so a null text falls through to -1 like an unknown
    // one. The comparison is exact, including case.
    for (uint32_t i = 0; text != nullptr && i < sizeof(s_specials) / sizeof(s_specials[0]); ++i)
        if (strcmp(s_specials[i], text) == 0)
            return int32_t(i);
    return -1;
}

void CareerData::loadEventModes(EventModeRecord* record, const char* modeName)
{
    // Cleared before the lookup, so a mode that is not found still leaves a defined, empty record.
    memset(record, 0, sizeof(*record));
    GameValueCollection modes("eventmodes", "RaceMode");
    bool found = false;
    const GameValueCollection mode = modes.findRecord(modeName != nullptr ? modeName : "", &found);
    if (!found)
        return;
    GameValue* value = mode.getValue("Name");
    qevo::qeStringCopy(record->name, value != nullptr ? value->asText() : "", sizeof(record->name));
    value = mode.getValue("special");
    // An absent field counts as "None" and gives 0, but an unknown text is stored as -1;
    // loadEventModeAt stores 0 for it instead.
    record->special = specialFromName(value != nullptr ? value->asText() : "None");
    value = mode.getValue("endcondition");
    record->endCondition = value != nullptr ? value->asInt() : 0;
    value = mode.getValue("powerups");
    record->powerups = value != nullptr ? value->asInt() : 0;
    value = mode.getValue("endcondition_timer");
    record->endConditionTimer = value != nullptr ? value->asInt() : 0;
}

uint32_t CareerData::countEventModes(uint32_t limit)
{
    const int32_t count = GameValueCollection("eventmodes", "RaceMode").getCount();
    // The sign is tested before the cast, since a negative count would turn into a huge unsigned
    // one.
    return count <= 0 ? 0 : uint32_t(count) < limit ? uint32_t(count) : limit;
}

bool CareerData::loadEventModeAt(EventModeRecord* record, uint32_t index)
{
    GameValueCollection modes("eventmodes", "RaceMode");
    // Checked before the record is cleared, so a failed call leaves the caller's data as it was.
    if (modes.getCount() <= 0 || index >= uint32_t(modes.getCount()))
        return false;
    const GameValueCollection mode = modes.getRecord(int32_t(index));
    memset(record, 0, sizeof(*record));
    record->powerups = 1;
    GameValue* value = mode.getValue("Name");
    qevo::qeStringCopy(record->name, value != nullptr && value->asText() != nullptr ? value->asText() : "", sizeof(record->name));
    value = mode.getValue("special");
    const int32_t special = specialFromName(value != nullptr && value->asText() != nullptr ? value->asText() : "None");
    // Callers of this loader get 0, "None", for a text the table does not know.
    record->special = special < 0 ? 0 : special;
    value = mode.getValue("endcondition");
    record->endCondition = value != nullptr ? value->asInt() : 0;
    value = mode.getValue("endcondition_timer");
    record->endConditionTimer = value != nullptr ? value->asInt() : 0;
    value = mode.getValue("powerups");
    record->powerups = value != nullptr ? value->asInt() : 0;
    return true;
}

namespace {

// The championships with a trophy of their own; the trophy numbers do not follow the indices.
const struct {
    int32_t championship;
    const char* prefix;
} kOwnTrophies[] = {
    {0, "Championship_Trophies.Trophy1_"},  {5, "Championship_Trophies.Trophy2_"},  {7, "Championship_Trophies.Trophy3_"},
    {24, "Championship_Trophies.Trophy4_"}, {21, "Championship_Trophies.Trophy5_"}, {18, "Championship_Trophies.Trophy6_"},
    {27, "Championship_Trophies.Trophy7_"}, {29, "Championship_Trophies.Trophy8_"},
};
// championshipTrophyAssetName compares against this pointer by address to tell whether an own
// trophy was found, so the fallback must be this very constant and not an equal literal.
const char* const kGenericTrophy = "Championship_Trophies.Generic_";

// Standings outside 1 to 3 give "Grey", among them 0, which stands for a missing record, and 12,
// the value of a new one.
const char* medalOfStanding(int32_t bestStanding)
{
    switch (bestStanding) {
    case 1:
        return "Gold";
    case 2:
        return "Silver";
    case 3:
        return "Bronze";
    default:
        return "Grey";
    }
}

} // namespace

bool CareerData::championshipTrophyAssetName(int32_t index, qevo::QeStringBase& out, int32_t medalMode,
                                             const CareerProfileComponent* career)
{
    // Index 24 finds "Championship_Trophies.Trophy4_"; index 1 is not in the table and keeps the
    // generic prefix.
    const char* prefix = kGenericTrophy;
    for (const auto& own : kOwnTrophies)
        if (own.championship == index)
            prefix = own.prefix;
    const char* medal = "Grey";
    if (medalMode == kTrophyHeldMedal) {
        // The sign test comes before the cast, as -1 would otherwise ask for record 4294967295.
        const ChampionshipRecord* record =
            career != nullptr && index >= 0 ? career->getRecord(uint32_t(index)) : nullptr;
        medal = medalOfStanding(record != nullptr ? record->bestPosition : 0);
    } else if (medalMode == kTrophyBronze) {
        medal = "Bronze";
    } else if (medalMode == kTrophySilver) {
        medal = "Silver";
    } else if (medalMode == kTrophyGold) {
        medal = "Gold";
    }
    // Both parts are appended, so text already in the buffer stays in front of the asset name.
    qevo::qeStringAppend(out.getBuffer(), prefix, out.getCapacity());
    qevo::qeStringAppend(out.getBuffer(), medal, out.getCapacity());
    return prefix != kGenericTrophy;
}

uint32_t CareerData::championshipTally(const CareerProfileComponent* career, int32_t index)
{
    const ChampionshipRecord* record = career != nullptr && index >= 0 ? career->getRecord(uint32_t(index)) : nullptr;
    // A best standing of 1 is gold, worth 3; below the podium nothing.
    if (record == nullptr || record->bestPosition < 1 || record->bestPosition > 3)
        return 0;
    // Standings 1, 2 and 3 give 3, 2 and 1. The range test above is needed, as a standing of 12
    // would make this negative and wrap to a huge tally.
    return uint32_t(4 - record->bestPosition);
}

uint32_t CareerData::trophyTally(const ExperienceProfileComponent* experience)
{
    if (experience == nullptr)
        return 0;
    // Two gold, one silver and four bronze give 2 * 3 + 1 * 2 + 4 = 12.
    return experience->getTrophyCount(3) * 3 + experience->getTrophyCount(2) * 2 + experience->getTrophyCount(1);
}

} // namespace game
