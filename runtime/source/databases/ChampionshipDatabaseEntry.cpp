// Championship templates.
#include "databases/ChampionshipDatabaseEntry.h"

#include "base/core/QeObjectTypeInfo.h"
#include "databases/DatabaseValueReads.h"
#include "game_values/GameValueCollection.h"

namespace game {

// Reads one championship record into an entry and names DatabaseEntry as its parent type, so the
// store files it under both classes. Texts and event names point into the game values and are
// valid only as long as those are. Event names are kept unresolved; CareerChampionship is what
// looks events up in the store.
const qevo::QeObjectTypeInfo ChampionshipDatabaseEntry::typeInfo("ChampionshipDatabaseEntry", "ChampionshipDatabaseEntry",
                                                                 &DatabaseEntry::typeInfo);

const qevo::QeObjectTypeInfo* ChampionshipDatabaseEntry::getType() const
{
    return &typeInfo;
}

ChampionshipDatabaseEntry::ChampionshipDatabaseEntry(qevo::QeIAllocPool& pool, const GameValueCollection& record)
    : DatabaseEntry(pool, record), eventNames(pool)
{
    displayName = databaseText(record, "Name");
    textA = databaseText(record, "text_a");
    textB = databaseText(record, "text_b");
    // The three coin amounts are items 0 to 2 of one composite value.
    const GameValue* coinValue = databaseValue(record, "coins");
    for (uint32_t i = 0; i < 3; ++i)
        coins[i] = databaseCompositeItem(coinValue, i);
    GameValueCollection events = record.getSubCollection("EventReference");
    const int count = databaseRecordCount(events, kMaxDatabaseReferences);
    for (int i = 0; i < count; ++i)
        eventNames.pushBack(databaseText(events.getRecord(i), "Event")); // a full array drops the name
}

} // namespace game
