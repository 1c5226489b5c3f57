// The pieces of a player's banner in the content store: slogans ("slogans"/"slogan"), banner
// pictures ("banner_pics"/"banner_pic") and banner packs ("banners"/"BannersPack"), which name
// their slogans and pictures. The store loads slogans and pictures before packs, so a pack's
// references resolve while it is built.
#pragma once
#include "base/core/containers/QeArray.h"
#include "databases/DatabaseEntry.h"

namespace game {

class DatabaseStore;
class UnlockablesProfileComponent;

class SlogansDatabaseEntry : public DatabaseEntry {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SlogansDatabaseEntry", parent DatabaseEntry
    const qevo::QeObjectTypeInfo* getType() const override;
    SlogansDatabaseEntry(qevo::QeIAllocPool& allocator, const GameValueCollection& record);

    const char* text; // "name"; "" when absent
};

class BannerPicutreDatabaseEntry : public DatabaseEntry {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "BannerPicutreDatabaseEntry", parent DatabaseEntry
    const qevo::QeObjectTypeInfo* getType() const override;
    BannerPicutreDatabaseEntry(qevo::QeIAllocPool& allocator, const GameValueCollection& record);

    const char* texture;      // "texture_overide"
    const char* textureLight; // "texture_override_light"
};

class BannerPackDatabaseEntry : public DatabaseEntry {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "BannerPackDatabaseEntry", parent DatabaseEntry
    const qevo::QeObjectTypeInfo* getType() const override;
    // Each reference is looked up in `store`, the store being built; a missing one keeps null.
    BannerPackDatabaseEntry(qevo::QeIAllocPool& allocator, const GameValueCollection& record, const DatabaseStore& store);

    qevo::QeArray<SlogansDatabaseEntry*> slogans;        // in record order; null where missing
    qevo::QeArray<BannerPicutreDatabaseEntry*> pictures; // in record order; null where missing
};

// A player's chosen slogan text and banner pictures (normal and light), read after the selected
// indices are refreshed from the UI's selections; null when the index is outside the table.
const char* getSelectedSloganText(UnlockablesProfileComponent& unlockables, const DatabaseStore& store);
const char* getSelectedBannerPicture(UnlockablesProfileComponent& unlockables, const DatabaseStore& store);
const char* getSelectedBannerPictureAlt(UnlockablesProfileComponent& unlockables, const DatabaseStore& store);

} // namespace game
