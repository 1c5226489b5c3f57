// A driver of the content store (collection "driver_info", record type "DriverInfo"): handles
// of its name, head and body assets and flags, and the names of the karts it drives.
#pragma once
#include "base/core/containers/QeArray.h"
#include "databases/DatabaseEntry.h"

namespace game {

class DatabaseStore;
class Player;
struct GameValue;

class DriverInfoDatabaseEntry : public DatabaseEntry {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "DriverInfoDatabaseEntry", parent DatabaseEntry
    const qevo::QeObjectTypeInfo* getType() const override;

    // Kart names the array cannot take are dropped; reading goes on.
    DriverInfoDatabaseEntry(qevo::QeIAllocPool& allocator, const GameValueCollection& record);

    GameValue* name;
    GameValue* headAssetUri;
    GameValue* mirroredHeadAssetUri;
    GameValue* helmetMaterialUri;
    GameValue* bodyMaterialUri;
    GameValue* neckMaterialUri;
    GameValue* femaleBodyMaterialUri;
    GameValue* separateHead; // bool
    GameValue* isFemale;     // bool
    // "KartReference" of each "KartReference" record, in order (texts of the game values).
    qevo::QeArray<const char*> kartNames;
    GameValue* fullName;
    GameValue* teamHasFemaleAsset; // bool
};

// The name text of the kart record of the player's driver (the driver's first kart); "" without
// a driver, a kart or a name.
const char* getDriverKartName(const Player& player, const DatabaseStore& store);

} // namespace game
