// Driver records.
#include "databases/DriverInfoDatabaseEntry.h"

#include "base/core/QeObjectTypeInfo.h"
#include "databases/DatabaseValueReads.h"
#include "game_values/GameValueCollection.h"

namespace game {

const qevo::QeObjectTypeInfo DriverInfoDatabaseEntry::typeInfo("DriverInfoDatabaseEntry", "DriverInfoDatabaseEntry",
                                                               &DatabaseEntry::typeInfo);

const qevo::QeObjectTypeInfo* DriverInfoDatabaseEntry::getType() const
{
    return &typeInfo;
}

DriverInfoDatabaseEntry::DriverInfoDatabaseEntry(qevo::QeIAllocPool& pool, const GameValueCollection& record)
    : DatabaseEntry(pool, record),
      name(databaseValue(record, "Name")),
      headAssetUri(databaseValue(record, "HeadAssetURI")),
      mirroredHeadAssetUri(databaseValue(record, "MirroredHeadAssetURI")),
      helmetMaterialUri(databaseValue(record, "HelmetMaterialURI")),
      bodyMaterialUri(databaseValue(record, "BodyMaterialURI")),
      neckMaterialUri(databaseValue(record, "NeckMaterialURI")),
      femaleBodyMaterialUri(databaseValue(record, "FemaleBodyMaterialURI")),
      separateHead(databaseValue(record, "SeparateHead")),
      isFemale(databaseValue(record, "IsFemale")),
      kartNames(pool)
{
    GameValueCollection karts = record.getSubCollection("KartReference");
    const int count = databaseRecordCount(karts, kMaxDatabaseReferences);
    for (int i = 0; i < count; ++i)
        kartNames.pushBack(databaseText(karts.getRecord(i), "KartReference"));
    fullName = databaseValue(record, "FullName");
    teamHasFemaleAsset = databaseValue(record, "teamHasFemaleAsset");
}

} // namespace game
