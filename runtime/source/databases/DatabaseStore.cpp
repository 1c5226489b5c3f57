// The store: the eighteen collections in load order, the per-class lists and the queries.
#include "databases/DatabaseStore.h"
#include "databases/DatabaseValueReads.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"
#include "databases/AchievementDatabaseEntry.h"
#include "databases/BannerDatabaseEntries.h"
#include "databases/BuyableDatabaseEntry.h"
#include "databases/ChampionshipDatabaseEntry.h"
#include "databases/DatabaseEntry.h"
#include "databases/DriverInfoDatabaseEntry.h"
#include "databases/EventDatabaseEntry.h"
#include "databases/KartInfoDatabaseEntry.h"
#include "databases/PPDefinitionDatabaseEntry.h"
#include "databases/RaceEventSettings.h"
#include "databases/SkidmarksDatabaseEntry.h"
#include "databases/TrackDatabaseEntry.h"
#include "game_values/GameValueCollection.h"

namespace game {

// One class's entries in load order and by name (the first of a name keeps it).
struct DatabaseTypeList {
    // Both containers hold pointers only, so destroying a list leaves its entries alive.
    explicit DatabaseTypeList(qevo::QeIAllocPool& pool, const qevo::QeObjectTypeInfo* t)
        : type(t), entries(pool), names(pool, 8, 65535, 4.0f, false)
    {
    }
    const qevo::QeObjectTypeInfo* type;
    qevo::QeArray<DatabaseEntry*> entries;
    // An entry must outlive its use here, since the key points into it.
    qevo::QeHashMap<const char*, DatabaseEntry*> names; // keys are the entries' own name texts
};

namespace {

// One signature for every record class lets the load table hold plain function pointers.
typedef DatabaseEntry* (*CreateEntry)(qevo::QeIAllocPool& pool, const GameValueCollection& record,
                                      const DatabaseStore& store);

// For classes built from their record alone; the store parameter is there only to fit CreateEntry.
template <class T>
DatabaseEntry* create(qevo::QeIAllocPool& pool, const GameValueCollection& record, const DatabaseStore&)
{
    return qevo::qeNewFromPool<T>(&pool, pool, record);
}

// The store passed on is still being filled, so a constructor can find only what was loaded before
// it: a track can find karts but no events.
template <class T>
DatabaseEntry* createWithStore(qevo::QeIAllocPool& pool, const GameValueCollection& record, const DatabaseStore& store)
{
    return qevo::qeNewFromPool<T>(&pool, pool, record, store);
}

// One row of the load table. A collection may take several rows, one per record type, as "buyable"
// does.
struct CollectionSource {
    const char* collection;
    const char* recordType;
    CreateEntry create;
};

// Load order matters: banner packs resolve slogans and pictures loaded before them.
const CollectionSource s_sources[] = {
    {"buyable", "buyable_kart", &create<BuyableKartDatabaseEntry>},
    {"buyable", "buyable_headwear", &create<BuyableHeadwearDatabaseEntry>},
    {"buyable", "buyable_boost_vfx", &create<BuyableBoostVfxDatabaseEntry>},
    {"buyable", "buyable_horn", &create<BuyableHornDatabaseEntry>},
    {"buyable", "buyable_hub_backdrop", &create<BuyableHubBackdropDatabaseEntry>},
    {"buyable", "buyable_banner_set", &create<BuyableBannerSetDatabaseEntry>},
    {"buyable", "buyable_skidmarks", &create<BuyableSkidmarksDatabaseEntry>},
    {"skidmarks", "skidmarks", &create<SkidmarksDatabaseEntry>},
    {"driver_info", "DriverInfo", &create<DriverInfoDatabaseEntry>},
    {"kart_info", "KartInfo", &create<KartInfoDatabaseEntry>},
    {"tracks", "Track", &createWithStore<TrackDatabaseEntry>},
    {"events", "EventTemplate", &create<EventDatabaseEntry>},
    {"championships", "ChampionshipTemplate", &create<ChampionshipDatabaseEntry>},
    {"unlocks.unlockables.Achievements", "Achievement", &create<AchievementDatabaseEntry>},
    {"postprocess_definitions", "Definition", &create<PPDefinitionDatabaseEntry>},
    {"banner_pics", "banner_pic", &create<BannerPicutreDatabaseEntry>},
    {"slogans", "slogan", &create<SlogansDatabaseEntry>},
    {"banners", "BannersPack", &createWithStore<BannerPackDatabaseEntry>},
};

// The null class and a type that is its own parent both count as having no parent, so the walk in
// addEntry ends at a root instead of looping.
bool hasParent(const qevo::QeObjectTypeInfo* type)
{
    const qevo::QeObjectTypeInfo* parent = type->getParent();
    return parent != nullptr && parent != &qevo::QeObjectTypeInfo::nullClass && parent != type;
}

} // namespace

// Creates and files entries one at a time, so each is ready for lookup before the next record is
// read. A refused entry is counted and loading goes on, which gives a shorter store rather than a
// failed one.
DatabaseStore::DatabaseStore(qevo::QeIAllocPool& storePool, const LocalisedTextLookup& lookup)
    : pool(&storePool), texts(lookup), types(storePool, 8, 65535, 4.0f, false)
{
    for (const CollectionSource& source : s_sources) {
        GameValueCollection collection(source.collection, source.recordType);
        const int count = databaseRecordCount(collection, kMaxDatabaseRecords);
        for (int i = 0; i < count; ++i) {
            DatabaseEntry* entry = source.create(*pool, collection.getRecord(i), *this);
            // addEntry has already deleted an entry it refuses, so there is nothing to free here.
            if (entry == nullptr || addEntry(entry) != qevo::QE_OK)
                ++skipped;
        }
    }
    if (skipped != 0)
        qevo::qeTraceChannel("GAME", "Content databases: %u records left out, the pool is full\n", skipped);
}

DatabaseStore::~DatabaseStore()
{
    // The root class's list holds every entry exactly once.
    if (DatabaseTypeList* all = listOf(&DatabaseEntry::typeInfo)) {
        // Entries are deleted through this list alone. The class lists point to the same objects,
        // and deleting through them too would free an entry twice.
        for (uint32_t i = 0; i < all->entries.size(); ++i)
            qevo::qeDeleteFromPool(pool, all->entries.begin()[i]);
    }
    typedef qevo::QeHashMap<const qevo::QeObjectTypeInfo*, DatabaseTypeList*>::Node Node;
    // The map's values are pointers to separate pool objects, so clearing the map would not free
    // the lists.
    for (Node* n = types.first(); n != types.end(); n = types.next(n))
        qevo::qeDeleteFromPool(pool, n->value.value);
    types.clear();
}

DatabaseTypeList* DatabaseStore::listOf(const qevo::QeObjectTypeInfo* type) const
{
    DatabaseTypeList** list = types.findValue(type);
    return list != nullptr ? *list : nullptr;
}

// Returns the class's list, creating it on first use, or null when the pool or the map refuses. A
// list the map refuses is deleted at once, since nothing could find it again.
DatabaseTypeList* DatabaseStore::makeList(const qevo::QeObjectTypeInfo* type)
{
    if (DatabaseTypeList* list = listOf(type))
        return list;
    DatabaseTypeList* list = qevo::qeNewFromPool<DatabaseTypeList>(pool, *pool, type);
    if (list == nullptr)
        return nullptr;
    if (types.insert(type, list) != qevo::QE_OK) {
        qevo::qeDeleteFromPool(pool, list);
        return nullptr;
    }
    return list;
}

// Takes ownership and files the entry under the root class, its own class and the classes between.
// A horn goes into three lists: DatabaseEntry, BuyableHornDatabaseEntry and BuyableDatabaseEntry.
// On failure the entry is already destroyed and the caller must not use it.
qevo::QEerrno DatabaseStore::addEntry(DatabaseEntry* entry)
{
    // The owning list first: an entry that cannot be owned would never be destroyed.
    DatabaseTypeList* all = makeList(&DatabaseEntry::typeInfo);
    if (all == nullptr || all->entries.pushBack(entry) != qevo::QE_OK) {
        qevo::qeDeleteFromPool(pool, entry);
        return qevo::QE_ENOMEM;
    }
    all->names.insert(entry->getName(), entry); // a taken name or a full map: by position only
    // Stops before the root class, whose list was filled above; going on would list the entry
    // there twice and the destructor would delete it twice.
    for (const qevo::QeObjectTypeInfo* type = entry->getType(); type != &DatabaseEntry::typeInfo && hasParent(type);
         type = type->getParent()) {
        DatabaseTypeList* list = makeList(type);
        // The entry is already owned, so a missing list only hides it from queries for this class,
        // and its parent classes are still tried.
        if (list == nullptr)
            continue;
        list->entries.pushBack(entry); // a full array leaves it out of this list
        list->names.insert(entry->getName(), entry);
    }
    return qevo::QE_OK;
}

DatabaseEntry* DatabaseStore::getAt(const qevo::QeObjectTypeInfo* type, uint32_t index) const
{
    DatabaseTypeList* list = listOf(type);
    DatabaseEntry* const* entry = list != nullptr ? list->entries.at(index) : nullptr;
    return entry != nullptr ? *entry : nullptr;
}

uint32_t DatabaseStore::count(const qevo::QeObjectTypeInfo* type) const
{
    DatabaseTypeList* list = listOf(type);
    return list != nullptr ? list->names.size() : 0;
}

// Names are looked up within one class's list. If a kart and a horn share a name, asking for the
// horn class gives the horn, while asking for BuyableDatabaseEntry gives the kart, which loads
// first.
DatabaseEntry* DatabaseStore::find(const qevo::QeObjectTypeInfo* type, const char* name) const
{
    DatabaseTypeList* list = listOf(type);
    if (list == nullptr || name == nullptr)
        return nullptr;
    DatabaseEntry** entry = list->names.findValue(name);
    return entry != nullptr ? *entry : nullptr;
}

// The name is resolved once and the scan then compares pointers, not texts. A null or unknown name
// gives -1 without a scan.
int DatabaseStore::indexOf(const qevo::QeObjectTypeInfo* type, const char* name) const
{
    const DatabaseEntry* entry = find(type, name);
    if (entry == nullptr)
        return -1;
    const uint32_t n = count(type);
    for (uint32_t i = 0; i < n; ++i)
        if (getAt(type, i) == entry)
            return int(i);
    return -1;
}

// An event refers to its track by name, so a track the store lacks gives -1.
int DatabaseStore::indexOfEventTrack(const RaceEventSettings& event) const
{
    return indexOf(&TrackDatabaseEntry::typeInfo, event.getTrackName());
}

// Null when no lookup function was supplied, so callers need their own fallback.
const char* DatabaseStore::localisedText(const char* key) const
{
    return texts.lookup != nullptr ? texts.lookup(texts.context, key) : nullptr;
}

} // namespace game
