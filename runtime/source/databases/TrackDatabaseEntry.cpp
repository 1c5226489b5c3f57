// Track records: medal times with their localised overrides, and the pack flags.
#include "databases/TrackDatabaseEntry.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeStringUtil.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabaseValueReads.h"
#include "databases/TimeTextParse.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"

namespace game {

// Builds a track's record from its content-store fields in one pass of the constructor. The name
// is read first, because it forms the key of each medal's localised time; where that text gives no
// time, the record's own composite is used. The pack named by the record is then looked up in the
// catalogue for its content flags. Times stay split into minutes, seconds and milliseconds until
// getTrophyTimeMs joins them.
const qevo::QeObjectTypeInfo TrackDatabaseEntry::typeInfo("TrackDatabaseEntry", "TrackDatabaseEntry", &DatabaseEntry::typeInfo);

const qevo::QeObjectTypeInfo* TrackDatabaseEntry::getType() const
{
    return &typeInfo;
}

TrackDatabaseEntry::TrackDatabaseEntry(qevo::QeIAllocPool& pool, const GameValueCollection& record, const DatabaseStore& store)
    : DatabaseEntry(pool, record), trackName(pool), overrideId(pool), uiGroup(pool)
{
    trackName.assign(databaseText(record, "name"));
    static const char* const suffixes[3] = {"_gold", "_silver", "_bronze"};
    static const char* const fields[3] = {"gold_trophy_time", "silver_trophy_time", "bronze_trophy_time"};
    for (uint32_t medal = 0; medal < 3; ++medal) {
        // The longest suffix and the terminator take 8 bytes.
        qevo::QeString key(pool, qevo::qeStringLength(trackName.c_str()) + 8, "");
        qevo::qeFormatToBuffer(key, "%s%s", trackName.c_str(), suffixes[medal]);
        // A parsed text wins even when its parts are all 0, as with "::"; a failed one has zeroed
        // the three slots, which the composite below then fills.
        if (qeParseTimeText(store.localisedText(key.c_str()), &trophyMinutes[medal], &trophySeconds[medal],
                            &trophyMilliseconds[medal]))
            continue;
        // A missing composite reads as 0 rather than through an absent payload.
        const GameValue* time = databaseValue(record, fields[medal]);
        trophyMinutes[medal] = uint32_t(databaseCompositeItem(time, 0));
        trophySeconds[medal] = uint32_t(databaseCompositeItem(time, 1));
        trophyMilliseconds[medal] = uint32_t(databaseCompositeItem(time, 2));
    }
    leaderboardId = databaseInt(record, "leaderboard_id");
    overrideId.assign(databaseText(record, "override_id"));
    uiGroup.assign(databaseText(record, "ui_group"));
    defaultLapCount = databaseInt(record, "default_lap_count");

    const GameValue* dlcEntry = record.findValue("dlc_entry");
    const char* packName = dlcEntry != nullptr ? dlcEntry->asText() : "";
    // A track that names no pack, or one the catalogue does not list, keeps contentFlags at its
    // initial 0.
    if (packName[0] != '\0') {
        GameValueCollection catalogue("dlc_catalogue", "dlc_entry");
        bool found = false;
        const GameValueCollection pack = catalogue.findRecord(packName, &found);
        if (found)
            contentFlags = uint32_t(databaseInt(pack, "bitFlags"));
    }
}

uint32_t TrackDatabaseEntry::getTrophyTimeMs(uint32_t medal) const
{
    if (medal >= 3)
        return 0;
    // A time of 1:02:345 gives 60000 + 2000 + 345 = 62345.
    return trophyMinutes[medal] * 60000u + trophySeconds[medal] * 1000u + trophyMilliseconds[medal];
}

} // namespace game
