// A kart of the content store (collection "kart_info", record type "KartInfo"): handles of its
// name, team modifier, display name and the asset URIs of its model, texture, wheels, mirrored
// model and avatar. A player's kart takes its entry by position and hands "Name" to the binding
// of its handling values.
#pragma once
#include "databases/DatabaseEntry.h"

namespace game {

struct GameValue;

class KartInfoDatabaseEntry : public DatabaseEntry {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartInfoDatabaseEntry", parent DatabaseEntry
    const qevo::QeObjectTypeInfo* getType() const override;

    KartInfoDatabaseEntry(qevo::QeIAllocPool& allocator, const GameValueCollection& record);

    // Handles of the record's values, read when used; an absent field is an empty value.
    GameValue* name;
    GameValue* teamModifier;
    GameValue* assetUri;
    GameValue* textureUri;
    GameValue* fullName;
    GameValue* wheelMaterialUri;
    GameValue* mirroredAssetUri;
    GameValue* avatarMaterialUri;
};

} // namespace game
