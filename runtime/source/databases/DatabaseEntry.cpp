// The entry base: its type record and the name copy.
#include "databases/DatabaseEntry.h"

#include "base/core/QeObjectTypeInfo.h"
#include "game_values/GameValueCollection.h"

namespace game {

// Gives store entries their root type and their own copy of the record's metadata name, whose text
// the store uses as a lookup key.
const qevo::QeObjectTypeInfo DatabaseEntry::typeInfo("DatabaseEntry", "DatabaseEntry", &qevo::QeObjectTypeInfo::nullClass);

// Turns a missing name into empty text, so getName can be hashed.
static const char* metadataOf(const GameValueCollection& record)
{
    const char* text = record.getMetadataName();
    return text != nullptr ? text : "";
}

DatabaseEntry::DatabaseEntry(qevo::QeIAllocPool& pool, const GameValueCollection& record)
    : allocator(&pool), name(pool, metadataOf(record))
{
}

const qevo::QeObjectTypeInfo* DatabaseEntry::getType() const
{
    return &typeInfo;
}

} // namespace game
