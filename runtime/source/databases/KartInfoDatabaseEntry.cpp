// Kart records.
#include "databases/KartInfoDatabaseEntry.h"

#include "base/core/QeObjectTypeInfo.h"
#include "databases/DatabaseValueReads.h"

namespace game {

// Looks up the fields of a kart record once, at construction, and keeps the handles so that users
// read the values later. getDriverKartName finds such an entry by name and takes the text of its
// name handle.
const qevo::QeObjectTypeInfo KartInfoDatabaseEntry::typeInfo("KartInfoDatabaseEntry", "KartInfoDatabaseEntry",
                                                             &DatabaseEntry::typeInfo);

const qevo::QeObjectTypeInfo* KartInfoDatabaseEntry::getType() const
{
    return &typeInfo;
}

// databaseValue replaces a null lookup, so no handle set here is null, even for a field the record
// lacks.
KartInfoDatabaseEntry::KartInfoDatabaseEntry(qevo::QeIAllocPool& pool, const GameValueCollection& record)
    : DatabaseEntry(pool, record),
      name(databaseValue(record, "Name")),
      teamModifier(databaseValue(record, "TeamModifier")),
      assetUri(databaseValue(record, "AssetURI")),
      textureUri(databaseValue(record, "TextureURI")),
      fullName(databaseValue(record, "FullName")),
      wheelMaterialUri(databaseValue(record, "WheelMaterialURI")),
      mirroredAssetUri(databaseValue(record, "MirroredAssetURI")),
      avatarMaterialUri(databaseValue(record, "AvatarMaterialURI"))
{
}

} // namespace game
