// Event templates.
#include "databases/EventDatabaseEntry.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeStringUtil.h"
#include "databases/DatabaseValueReads.h"

namespace game {

// Reads one event record into plain members during construction, so later reads need no field
// lookup. Members start at their presets; the constructor overwrites them, except that grid order
// and damage keep theirs when the name is unknown.
const qevo::QeObjectTypeInfo EventDatabaseEntry::typeInfo("EventDatabaseEntry", "EventDatabaseEntry", &DatabaseEntry::typeInfo);

const qevo::QeObjectTypeInfo* EventDatabaseEntry::getType() const
{
    return &typeInfo;
}

EventDatabaseEntry::EventDatabaseEntry(qevo::QeIAllocPool& pool, const GameValueCollection& record)
    : DatabaseEntry(pool, record)
{
    track = databaseText(record, "Track");
    raceMode = databaseText(record, "RaceMode");
    // A result of kGridOrderCount or above means no known name, so the preset 1 stays.
    const uint32_t grid = gridOrderFromName(databaseText(record, "grid_order"));
    if (grid < kGridOrderCount)
        gridOrder = int32_t(grid);
    const uint32_t damage = damageOptionFromName(databaseText(record, "damage_options"));
    if (damage < kDamageOptionCount)
        damageOption = int32_t(damage);
    qevo::qeStringCopy(powerupOptions, databaseText(record, "powerup_options"), sizeof(powerupOptions));
    for (uint32_t i = 0; i < kRaceModifierCount; ++i)
        modifiers[i] = databaseInt(record, raceModifierFieldName(i)) != 0;
    // An absent field gives 0 here, which replaces the preset 3.
    lapsOrPoints = databaseInt(record, "lap_count_or_points_to_win");
}

} // namespace game
