// Skid-mark records.
#include "databases/SkidmarksDatabaseEntry.h"

#include "base/core/QeObjectTypeInfo.h"
#include "databases/DatabaseValueReads.h"

namespace game {

// Gives skid-mark records their run-time type under DatabaseEntry and builds one from a game-value
// record, holding a pointer to the material's game value and leaving the reading of its text to
// the user.
const qevo::QeObjectTypeInfo SkidmarksDatabaseEntry::typeInfo("SkidmarksDatabaseEntry", "SkidmarksDatabaseEntry",
                                                              &DatabaseEntry::typeInfo);

const qevo::QeObjectTypeInfo* SkidmarksDatabaseEntry::getType() const
{
    return &typeInfo;
}

SkidmarksDatabaseEntry::SkidmarksDatabaseEntry(qevo::QeIAllocPool& pool, const GameValueCollection& record)
    : DatabaseEntry(pool, record), materialIaid(databaseValue(record, "material_iaid"))
{
}

} // namespace game
