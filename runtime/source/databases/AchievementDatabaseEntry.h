// Platform achievements of the content store (collection "unlocks.unlockables.Achievements",
// record type "Achievement"): the achievement layer maps a position to the platform's number.
#pragma once
#include "databases/DatabaseEntry.h"

#include <cstdint>

namespace game {

class AchievementDatabaseEntry : public DatabaseEntry {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "AchievementDatabaseEntry", parent DatabaseEntry
    const qevo::QeObjectTypeInfo* getType() const override;
    AchievementDatabaseEntry(qevo::QeIAllocPool& allocator, const GameValueCollection& record);

    int32_t platformAchievementId; // "steam_id"; 0 when absent
};

} // namespace game
