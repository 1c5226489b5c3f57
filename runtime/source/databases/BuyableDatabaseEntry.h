// The items a player can buy (collection "buyable", one record type per kind): cost, level and
// description handles, and the kind. The unlockable classes exist as type records only: no
// collection creates them, so queries for them find nothing.
#pragma once
#include "databases/DatabaseEntry.h"

#include <cstdint>

namespace game {

struct GameValue;

class BuyableDatabaseEntry : public DatabaseEntry {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "BuyableDatabaseEntry", parent DatabaseEntry
    const qevo::QeObjectTypeInfo* getType() const override;
    // 0 kart, 1 headwear, 2 boost effect, 3 horn, 4 hub backdrop, 5 banner set, 6 skidmarks.
    virtual uint32_t getBuyableKind() const = 0;

    GameValue* cost;        // integer
    GameValue* level;       // integer
    GameValue* description; // text

protected:
    BuyableDatabaseEntry(qevo::QeIAllocPool& allocator, const GameValueCollection& record);
};

class BuyableKartDatabaseEntry final : public BuyableDatabaseEntry {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // parent BuyableDatabaseEntry; record type "buyable_kart"
    const qevo::QeObjectTypeInfo* getType() const override;
    uint32_t getBuyableKind() const override { return 0; }
    BuyableKartDatabaseEntry(qevo::QeIAllocPool& allocator, const GameValueCollection& record)
        : BuyableDatabaseEntry(allocator, record)
    {
    }
};

class BuyableHeadwearDatabaseEntry final : public BuyableDatabaseEntry {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // parent BuyableDatabaseEntry; record type "buyable_headwear"
    const qevo::QeObjectTypeInfo* getType() const override;
    uint32_t getBuyableKind() const override { return 1; }
    BuyableHeadwearDatabaseEntry(qevo::QeIAllocPool& allocator, const GameValueCollection& record)
        : BuyableDatabaseEntry(allocator, record)
    {
    }
};

class BuyableBoostVfxDatabaseEntry final : public BuyableDatabaseEntry {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // parent BuyableDatabaseEntry; record type "buyable_boost_vfx"
    const qevo::QeObjectTypeInfo* getType() const override;
    uint32_t getBuyableKind() const override { return 2; }
    BuyableBoostVfxDatabaseEntry(qevo::QeIAllocPool& allocator, const GameValueCollection& record)
        : BuyableDatabaseEntry(allocator, record)
    {
    }
};

class BuyableHornDatabaseEntry final : public BuyableDatabaseEntry {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // parent BuyableDatabaseEntry; record type "buyable_horn"
    const qevo::QeObjectTypeInfo* getType() const override;
    uint32_t getBuyableKind() const override { return 3; }
    BuyableHornDatabaseEntry(qevo::QeIAllocPool& allocator, const GameValueCollection& record)
        : BuyableDatabaseEntry(allocator, record)
    {
    }
};

class BuyableHubBackdropDatabaseEntry final : public BuyableDatabaseEntry {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // parent BuyableDatabaseEntry; record type "buyable_hub_backdrop"
    const qevo::QeObjectTypeInfo* getType() const override;
    uint32_t getBuyableKind() const override { return 4; }
    BuyableHubBackdropDatabaseEntry(qevo::QeIAllocPool& allocator, const GameValueCollection& record)
        : BuyableDatabaseEntry(allocator, record)
    {
    }
};

class BuyableBannerSetDatabaseEntry final : public BuyableDatabaseEntry {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // parent BuyableDatabaseEntry; record type "buyable_banner_set"
    const qevo::QeObjectTypeInfo* getType() const override;
    uint32_t getBuyableKind() const override { return 5; }
    BuyableBannerSetDatabaseEntry(qevo::QeIAllocPool& allocator, const GameValueCollection& record)
        : BuyableDatabaseEntry(allocator, record)
    {
    }
};

class BuyableSkidmarksDatabaseEntry final : public BuyableDatabaseEntry {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // parent BuyableDatabaseEntry; record type "buyable_skidmarks"
    const qevo::QeObjectTypeInfo* getType() const override;
    uint32_t getBuyableKind() const override { return 6; }
    BuyableSkidmarksDatabaseEntry(qevo::QeIAllocPool& allocator, const GameValueCollection& record)
        : BuyableDatabaseEntry(allocator, record)
    {
    }
};

// Type records only.
struct UnlockableDatabaseEntry {
    static const qevo::QeObjectTypeInfo typeInfo; // parent DatabaseEntry
};
struct UnlockableKartDatabaseEntry {
    static const qevo::QeObjectTypeInfo typeInfo; // parent UnlockableDatabaseEntry
};
struct UnlockableHeadwearDatabaseEntry {
    static const qevo::QeObjectTypeInfo typeInfo; // parent UnlockableDatabaseEntry
};
struct UnlockableBoostVfxDatabaseEntry {
    static const qevo::QeObjectTypeInfo typeInfo; // parent UnlockableDatabaseEntry
};
struct UnlockableHornDatabaseEntry {
    static const qevo::QeObjectTypeInfo typeInfo; // parent UnlockableDatabaseEntry
};
struct UnlockableHubBackdropDatabaseEntry {
    static const qevo::QeObjectTypeInfo typeInfo; // parent UnlockableDatabaseEntry
};
struct UnlockableBannerSetDatabaseEntry {
    static const qevo::QeObjectTypeInfo typeInfo; // parent UnlockableDatabaseEntry
};

} // namespace game
