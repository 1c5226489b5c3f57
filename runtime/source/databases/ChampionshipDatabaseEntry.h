// A championship template of the content store (collection "championships", record type
// "ChampionshipTemplate"): its texts, the names of its event templates in order and its coins.
#pragma once
#include "base/core/containers/QeArray.h"
#include "databases/DatabaseEntry.h"

#include <cstdint>

namespace game {

class ChampionshipDatabaseEntry : public DatabaseEntry {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "ChampionshipDatabaseEntry", parent DatabaseEntry
    const qevo::QeObjectTypeInfo* getType() const override;

    // Event names the array cannot take are dropped; reading goes on.
    ChampionshipDatabaseEntry(qevo::QeIAllocPool& allocator, const GameValueCollection& record);

    // Texts of the game values (not copied).
    const char* displayName = "";
    const char* textA = "";
    const char* textB = "";
    qevo::QeArray<const char*> eventNames; // metadata names of the event templates, in record order
    int32_t coins[3] = {};                  // 0 each when the record has no "coins"
};

} // namespace game
