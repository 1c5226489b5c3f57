// Slogans, banner pictures and banner packs.
#include "databases/BannerDatabaseEntries.h"

#include "base/core/QeObjectTypeInfo.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabaseValueReads.h"
#include "game_event_structure/ProfileComponents.h"
#include "game_values/GameValueCollection.h"

namespace game {

// Builds slogan, banner picture and banner pack entries from content records, and answers which
// slogan or picture a player has selected. A pack stores no text of its own: it looks up each
// named reference in the store and keeps pointers to the entries found, so those must be loaded
// first and must live as long as the pack. The selection functions refresh the player's indices,
// then fetch the entry by position in its type's table.
const qevo::QeObjectTypeInfo SlogansDatabaseEntry::typeInfo("SlogansDatabaseEntry", "SlogansDatabaseEntry",
                                                            &DatabaseEntry::typeInfo);
const qevo::QeObjectTypeInfo BannerPicutreDatabaseEntry::typeInfo("BannerPicutreDatabaseEntry",
                                                                  "BannerPicutreDatabaseEntry", &DatabaseEntry::typeInfo);
const qevo::QeObjectTypeInfo BannerPackDatabaseEntry::typeInfo("BannerPackDatabaseEntry", "BannerPackDatabaseEntry",
                                                               &DatabaseEntry::typeInfo);

const qevo::QeObjectTypeInfo* SlogansDatabaseEntry::getType() const
{
    return &typeInfo;
}

// The entry keeps the pointer that databaseText returns and makes no copy of the characters
// itself.
SlogansDatabaseEntry::SlogansDatabaseEntry(qevo::QeIAllocPool& pool, const GameValueCollection& record)
    : DatabaseEntry(pool, record), text(databaseText(record, "name"))
{
}

const qevo::QeObjectTypeInfo* BannerPicutreDatabaseEntry::getType() const
{
    return &typeInfo;
}

BannerPicutreDatabaseEntry::BannerPicutreDatabaseEntry(qevo::QeIAllocPool& pool, const GameValueCollection& record)
    : DatabaseEntry(pool, record),
      texture(databaseText(record, "texture_overide")),
      textureLight(databaseText(record, "texture_override_light"))
{
}

const qevo::QeObjectTypeInfo* BannerPackDatabaseEntry::getType() const
{
    return &typeInfo;
}

// Appends the store's entry of each reference's name (null when absent) to `out`; a full array
// drops it and reading goes on.
template <class Entry>
static void readReferences(const GameValueCollection& record, const char* typeName, const char* field,
                           const DatabaseStore& store, qevo::QeArray<Entry*>& out)
{
    // A pack without this kind of reference is valid and leaves `out` empty.
    if (!record.hasSubCollection(typeName))
        return;
    GameValueCollection references = record.getSubCollection(typeName);
    // The limit is handed to the count, which bounds the loop below.
    const int count = databaseRecordCount(references, kMaxDatabaseReferences);
    for (int i = 0; i < count; ++i) {
        const char* name = databaseText(references.getRecord(i), field);
        // The look-up is keyed by Entry's own type record, which is what makes the downcast
        // correct. A null result is pushed as well, so later references keep their positions: if
        // the second of three is missing, the array holds entry, null, entry.
        out.pushBack(static_cast<Entry*>(store.find(&Entry::typeInfo, name)));
    }
}

BannerPackDatabaseEntry::BannerPackDatabaseEntry(qevo::QeIAllocPool& pool, const GameValueCollection& record,
                                                 const DatabaseStore& store)
    : DatabaseEntry(pool, record), slogans(pool), pictures(pool)
{
    // Both arrays already have their pool from the initialiser list, so they can grow here.
    readReferences(record, "SloganReference", "slogan", store, slogans);
    readReferences(record, "BannerPictureReference", "banner_pic", store, pictures);
}

// The entry at a selected index; a negative index, like one past the table, has none.
template <class Entry>
static const Entry* selectedEntry(const DatabaseStore& store, int32_t index)
{
    // The sign is tested before the cast, since -1 would become 4294967295 as an unsigned index.
    return index >= 0 ? static_cast<const Entry*>(store.getAt(&Entry::typeInfo, uint32_t(index))) : nullptr;
}

const char* getSelectedSloganText(UnlockablesProfileComponent& unlockables, const DatabaseStore& store)
{
    // Must come before the index is read, or the text would follow the previous selection.
    unlockables.refreshSelectedFromLists();
    const SlogansDatabaseEntry* slogan = selectedEntry<SlogansDatabaseEntry>(store, unlockables.selectedSlogan);
    return slogan != nullptr ? slogan->text : nullptr;
}

const char* getSelectedBannerPicture(UnlockablesProfileComponent& unlockables, const DatabaseStore& store)
{
    unlockables.refreshSelectedFromLists();
    const BannerPicutreDatabaseEntry* picture = selectedEntry<BannerPicutreDatabaseEntry>(store, unlockables.selectedBanner);
    // The string belongs to the entry, so the caller must not free it or keep it longer than the
    // store's entry.
    return picture != nullptr ? picture->texture : nullptr;
}

const char* getSelectedBannerPictureAlt(UnlockablesProfileComponent& unlockables, const DatabaseStore& store)
{
    unlockables.refreshSelectedFromLists();
    const BannerPicutreDatabaseEntry* picture = selectedEntry<BannerPicutreDatabaseEntry>(store, unlockables.selectedBanner);
    // Same entry as getSelectedBannerPicture, but its light texture, so both functions agree on
    // one selection.
    return picture != nullptr ? picture->textureLight : nullptr;
}

} // namespace game
