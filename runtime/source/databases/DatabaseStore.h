// The content store: typed entries built from the game-value collections, kept per entry class
// in load order and by name. A query for a class also finds the entries of its subclasses, since
// every entry stands in the list of each class of its type chain. The first entry loaded under a
// name keeps it; a later one of the same name is reachable by position only.
// Built, queried and destroyed on the update thread; entries never change after construction and
// stay valid until the store is destroyed.
#pragma once
#include "base/core/containers/QeHashMap.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
class QeObjectTypeInfo;
} // namespace qevo

namespace game {

class DatabaseEntry;
class RaceEventSettings;
struct DatabaseTypeList;

// The localised texts the track entries read their trophy-time overrides from; a null function,
// or a null answer, means no text for the key.
struct LocalisedTextLookup {
    const char* (*lookup)(void* context, const char* key);
    void* context;
};

class DatabaseStore {
public:
    // Keeps the pool (every entry, list and map comes from it) and loads the eighteen
    // collections in their fixed order. Records the pool cannot hold are skipped (counted).
    DatabaseStore(qevo::QeIAllocPool& pool, const LocalisedTextLookup& texts);
    // Destroys every entry once, then the lists and the type map.
    ~DatabaseStore();
    DatabaseStore(const DatabaseStore&) = delete;
    DatabaseStore& operator=(const DatabaseStore&) = delete;

    // Entry `index` of the class's list; null without a list or past its end.
    DatabaseEntry* getAt(const qevo::QeObjectTypeInfo* type, uint32_t index) const;
    // Names in the class's name map; 0 without a list.
    uint32_t count(const qevo::QeObjectTypeInfo* type) const;
    DatabaseEntry* find(const qevo::QeObjectTypeInfo* type, const char* name) const;
    // The first position below count(type) holding the entry of that name; -1 when none.
    int indexOf(const qevo::QeObjectTypeInfo* type, const char* name) const;
    // indexOf of the tracks and the event's track name.
    int indexOfEventTrack(const RaceEventSettings& event) const;

    // The localised text of a key, or null.
    const char* localisedText(const char* key) const;
    qevo::QeIAllocPool& getPool() const { return *pool; }
    // Records left out because an allocation failed while building.
    uint32_t getSkippedCount() const { return skipped; }

    // The store built before this one, which stays alive for the entries handed out from it;
    // kept by the databases system, which destroys the chain at shutdown.
    DatabaseStore* older = nullptr;

    // Adds one constructed entry to the list of every class of its type chain. The list of
    // `DatabaseEntry` owns it: when the entry cannot go there it is destroyed and 12 returned.
    qevo::QEerrno addEntry(DatabaseEntry* entry);

private:
    DatabaseTypeList* listOf(const qevo::QeObjectTypeInfo* type) const;
    DatabaseTypeList* makeList(const qevo::QeObjectTypeInfo* type);

    qevo::QeIAllocPool* pool;
    LocalisedTextLookup texts;
    // Entry class record -> its list; queries look up without changing it.
    mutable qevo::QeHashMap<const qevo::QeObjectTypeInfo*, DatabaseTypeList*> types;
    uint32_t skipped = 0;
};

} // namespace game
