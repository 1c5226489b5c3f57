// The base of every content record the store keeps: the pool it came from and its name, which is
// the metadata name of the game-value record it was built from (the key of name lookups, not any
// field of the record). Entries are built on the update thread and never change afterwards.
#pragma once
#include "base/core/text/QeString.h"

namespace qevo {
class QeIAllocPool;
class QeObjectTypeInfo;
} // namespace qevo

namespace game {

class GameValueCollection;

class DatabaseEntry {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "DatabaseEntry", no parent
    virtual const qevo::QeObjectTypeInfo* getType() const;
    virtual ~DatabaseEntry() = default;

    // Copies the record's metadata name (empty when it has none) into a string from `allocator`.
    DatabaseEntry(qevo::QeIAllocPool& allocator, const GameValueCollection& record);
    DatabaseEntry(const DatabaseEntry&) = delete;
    DatabaseEntry& operator=(const DatabaseEntry&) = delete;

    const char* getName() const { return name.c_str(); }
    qevo::QeIAllocPool& getAllocator() const { return *allocator; }

protected:
    qevo::QeIAllocPool* allocator; // the store's pool; the entry's own strings and lists use it
    qevo::QeString name;
};

} // namespace game
