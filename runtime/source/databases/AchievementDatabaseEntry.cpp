// Achievement records.
#include "databases/AchievementDatabaseEntry.h"

#include "base/core/QeObjectTypeInfo.h"
#include "databases/DatabaseValueReads.h"

namespace game {

// Gives achievement entries their own type record under DatabaseEntry and builds each one from a
// content record, the base part first and then the platform's number.
const qevo::QeObjectTypeInfo AchievementDatabaseEntry::typeInfo("AchievementDatabaseEntry", "AchievementDatabaseEntry",
                                                                &DatabaseEntry::typeInfo);

const qevo::QeObjectTypeInfo* AchievementDatabaseEntry::getType() const
{
    // Lets code holding a base pointer learn the entry's real type.
    return &typeInfo;
}

AchievementDatabaseEntry::AchievementDatabaseEntry(qevo::QeIAllocPool& pool, const GameValueCollection& record)
    : DatabaseEntry(pool, record), platformAchievementId(databaseInt(record, "steam_id"))
{
}

} // namespace game
