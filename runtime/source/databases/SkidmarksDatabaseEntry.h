// Skid-mark materials of the content store (collection "skidmarks", record type "skidmarks").
#pragma once
#include "databases/DatabaseEntry.h"

namespace game {

struct GameValue;

class SkidmarksDatabaseEntry : public DatabaseEntry {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SkidmarksDatabaseEntry", parent DatabaseEntry
    const qevo::QeObjectTypeInfo* getType() const override;
    SkidmarksDatabaseEntry(qevo::QeIAllocPool& allocator, const GameValueCollection& record);

    GameValue* materialIaid; // "material_iaid": the asset URI of the material
};

} // namespace game
