// Driver records.
#include "databases/DriverInfoDatabaseEntry.h"

#include "base/core/QeObjectTypeInfo.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabaseValueReads.h"
#include "databases/KartInfoDatabaseEntry.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"

namespace game {

// Reads a driver record into value handles and a list of kart names, and resolves a player's
// driver choice to the name text of a kart. getDriverKartName goes from the position of the choice
// to the driver entry, from its first kart name to the kart entry, and from there to the text. The
// choice is a position in load order, so it must belong to the store that is passed in.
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
    // The same key names the nested collection and the field inside each of its records.
    GameValueCollection karts = record.getSubCollection("KartReference");
    const int count = databaseRecordCount(karts, kMaxDatabaseReferences);
    for (int i = 0; i < count; ++i)
        kartNames.pushBack(databaseText(karts.getRecord(i), "KartReference"));
    fullName = databaseValue(record, "FullName");
    teamHasFemaleAsset = databaseValue(record, "teamHasFemaleAsset");
}

const char* getDriverKartName(const Player& player, const DatabaseStore& store)
{
    // Negative choices are refused before the cast below, which would turn -2 into 4294967294.
    if (player.driverChoice < 0 || player.driverChoice == Player::kNoDriver)
        return "";
    const auto* driver = static_cast<const DriverInfoDatabaseEntry*>(
        store.getAt(&DriverInfoDatabaseEntry::typeInfo, uint32_t(player.driverChoice)));
    // The empty test has to come before index 0 is read.
    if (driver == nullptr || driver->kartNames.isEmpty() || driver->kartNames[0] == nullptr)
        return "";
    const auto* kart =
        static_cast<const KartInfoDatabaseEntry*>(store.find(&KartInfoDatabaseEntry::typeInfo, driver->kartNames[0]));
    // A missing kart, handle or text becomes null here and leaves as an empty string, so callers
    // get a usable pointer.
    const char* name = kart != nullptr && kart->name != nullptr ? kart->name->asText() : nullptr;
    return name != nullptr ? name : "";
}

} // namespace game
