// Buyable items and the unlockable type records.
#include "databases/BuyableDatabaseEntry.h"

#include "base/core/QeObjectTypeInfo.h"
#include "databases/DatabaseValueReads.h"

namespace game {

// Defines the run-time types of buyable and unlockable content and reads the fields that buyables
// share. Each type record points to its parent's, which forms two trees under DatabaseEntry: one
// headed by BuyableDatabaseEntry, the other by UnlockableDatabaseEntry. The buyable kinds differ
// here only in the type they report; cost, level and description are read once, in the common
// base. Objects in one source file are initialised in order of definition, so keep each parent's
// record above those of its children.
const qevo::QeObjectTypeInfo BuyableDatabaseEntry::typeInfo("BuyableDatabaseEntry", "BuyableDatabaseEntry",
                                                            &DatabaseEntry::typeInfo);

const qevo::QeObjectTypeInfo* BuyableDatabaseEntry::getType() const
{
    // Reached only by entries whose class does not override it again.
    return &typeInfo;
}

// The three fields are kept as the values databaseValue returns, without converting them to a
// number or text here.
BuyableDatabaseEntry::BuyableDatabaseEntry(qevo::QeIAllocPool& pool, const GameValueCollection& record)
    : DatabaseEntry(pool, record),
      cost(databaseValue(record, "cost")),
      level(databaseValue(record, "level")),
      description(databaseValue(record, "description"))
{
}

// The parent is BuyableDatabaseEntry, not DatabaseEntry, so a kart is two steps below the root and
// can also be recognised as a buyable.
const qevo::QeObjectTypeInfo BuyableKartDatabaseEntry::typeInfo("BuyableKartDatabaseEntry", "BuyableKartDatabaseEntry", &BuyableDatabaseEntry::typeInfo);

const qevo::QeObjectTypeInfo* BuyableKartDatabaseEntry::getType() const
{
    // The name resolves to this class's own record, which hides the inherited one. A new kind
    // needs both its own record and this override, or its entries would report themselves as plain
    // buyables.
    return &typeInfo;
}

const qevo::QeObjectTypeInfo BuyableHeadwearDatabaseEntry::typeInfo("BuyableHeadwearDatabaseEntry", "BuyableHeadwearDatabaseEntry", &BuyableDatabaseEntry::typeInfo);

const qevo::QeObjectTypeInfo* BuyableHeadwearDatabaseEntry::getType() const
{
    return &typeInfo;
}

const qevo::QeObjectTypeInfo BuyableBoostVfxDatabaseEntry::typeInfo("BuyableBoostVfxDatabaseEntry", "BuyableBoostVfxDatabaseEntry", &BuyableDatabaseEntry::typeInfo);

const qevo::QeObjectTypeInfo* BuyableBoostVfxDatabaseEntry::getType() const
{
    return &typeInfo;
}

const qevo::QeObjectTypeInfo BuyableHornDatabaseEntry::typeInfo("BuyableHornDatabaseEntry", "BuyableHornDatabaseEntry", &BuyableDatabaseEntry::typeInfo);

const qevo::QeObjectTypeInfo* BuyableHornDatabaseEntry::getType() const
{
    return &typeInfo;
}

const qevo::QeObjectTypeInfo BuyableHubBackdropDatabaseEntry::typeInfo("BuyableHubBackdropDatabaseEntry", "BuyableHubBackdropDatabaseEntry", &BuyableDatabaseEntry::typeInfo);

const qevo::QeObjectTypeInfo* BuyableHubBackdropDatabaseEntry::getType() const
{
    return &typeInfo;
}

const qevo::QeObjectTypeInfo BuyableBannerSetDatabaseEntry::typeInfo("BuyableBannerSetDatabaseEntry", "BuyableBannerSetDatabaseEntry", &BuyableDatabaseEntry::typeInfo);

const qevo::QeObjectTypeInfo* BuyableBannerSetDatabaseEntry::getType() const
{
    return &typeInfo;
}

const qevo::QeObjectTypeInfo BuyableSkidmarksDatabaseEntry::typeInfo("BuyableSkidmarksDatabaseEntry", "BuyableSkidmarksDatabaseEntry", &BuyableDatabaseEntry::typeInfo);

const qevo::QeObjectTypeInfo* BuyableSkidmarksDatabaseEntry::getType() const
{
    return &typeInfo;
}

// Sits directly under DatabaseEntry, so following the parents of an unlockable never leads to a
// buyable type, even where the kinds match, as with karts.
const qevo::QeObjectTypeInfo UnlockableDatabaseEntry::typeInfo("UnlockableDatabaseEntry", "UnlockableDatabaseEntry",
                                                               &DatabaseEntry::typeInfo);
// These names differ from the buyable ones only in their prefix; when adding a kind, check that
// the parent pointer belongs to the same tree as the name.
const qevo::QeObjectTypeInfo UnlockableKartDatabaseEntry::typeInfo("UnlockableKartDatabaseEntry", "UnlockableKartDatabaseEntry", &UnlockableDatabaseEntry::typeInfo);
const qevo::QeObjectTypeInfo UnlockableHeadwearDatabaseEntry::typeInfo("UnlockableHeadwearDatabaseEntry", "UnlockableHeadwearDatabaseEntry", &UnlockableDatabaseEntry::typeInfo);
const qevo::QeObjectTypeInfo UnlockableBoostVfxDatabaseEntry::typeInfo("UnlockableBoostVfxDatabaseEntry", "UnlockableBoostVfxDatabaseEntry", &UnlockableDatabaseEntry::typeInfo);
const qevo::QeObjectTypeInfo UnlockableHornDatabaseEntry::typeInfo("UnlockableHornDatabaseEntry", "UnlockableHornDatabaseEntry", &UnlockableDatabaseEntry::typeInfo);
const qevo::QeObjectTypeInfo UnlockableHubBackdropDatabaseEntry::typeInfo("UnlockableHubBackdropDatabaseEntry", "UnlockableHubBackdropDatabaseEntry", &UnlockableDatabaseEntry::typeInfo);
const qevo::QeObjectTypeInfo UnlockableBannerSetDatabaseEntry::typeInfo("UnlockableBannerSetDatabaseEntry", "UnlockableBannerSetDatabaseEntry", &UnlockableDatabaseEntry::typeInfo);

} // namespace game
