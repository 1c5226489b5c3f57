// Collections: record, field, metadata and count names formatted over the flat store.
#include "game_values/GameValueCollection.h"

#include "base/core/text/QeStringUtil.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueDatabase.h"

#include <cstring>

namespace game {

// The lookups do not test the valid flag: on this collection they still format names such as
// "Invalid.Invalid.field". Callers tell it apart with isValid.
GameValueCollection::GameValueCollection() : count(-1), valid(false)
{
    qevo::qeStringCopy(prefix, "Invalid", kTextBytes);
    qevo::qeStringCopy(name, "Invalid", kTextBytes);
}

GameValueCollection::GameValueCollection(const char* newPrefix, const char* newName) : count(-1), valid(true)
{
    qevo::qeStringCopy(prefix, newPrefix, kTextBytes);
    qevo::qeStringCopy(name, newName, kTextBytes);
}

// The index is not checked against the count. Record 2 of ("a", "Kart") is ("a", "Kart_2"), with a
// count of its own not yet read.
GameValueCollection GameValueCollection::getRecord(int index) const
{
    char record[kTextBytes];
    qevo::qeStringFormat(record, kTextBytes, "%s_%d", name, index);
    return GameValueCollection(prefix, record);
}

// From ("a", "Kart_2"), type "Part" gives ("a.Kart_2", "Part"). Its getCount then looks up
// "a.Kart_2._Part_instancecount_", the same name hasSubCollection tests.
GameValueCollection GameValueCollection::getSubCollection(const char* typeName) const
{
    char path[kTextBytes];
    qevo::qeStringFormat(path, kTextBytes, "%s.%s", prefix, name);
    return GameValueCollection(path, typeName);
}

int GameValueCollection::getCount()
{
    // -1 marks a count not read yet. Once read it stays for this object and its copies, even if
    // the stored value changes later.
    if (count >= 0)
        return count;
    char countName[kTextBytes];
    qevo::qeStringFormat(countName, kTextBytes, "%s._%s_instancecount_", prefix, name);
    // Set before the lookup, so an absent count is cached as 0 as well and is not searched for
    // again.
    count = 0;
    if (GameValueDatabase::hasValue(countName)) {
        GameValue* value = getGameValue(countName);
        count = value != nullptr ? value->asInt() : 0;
        if (count < 0) // a negative count in the data reads as no records
            count = 0;
    }
    return count;
}

bool GameValueCollection::hasSubCollection(const char* typeName) const
{
    char countName[kTextBytes];
    qevo::qeStringFormat(countName, kTextBytes, "%s.%s._%s_instancecount_", prefix, name, typeName);
    return GameValueDatabase::hasValue(countName);
}

GameValue* GameValueCollection::getValue(const char* field) const
{
    char path[kTextBytes];
    qevo::qeStringFormat(path, kTextBytes, "%s.%s.%s", prefix, name, field);
    return getGameValue(path);
}

GameValue* GameValueCollection::findValue(const char* field) const
{
    char path[kTextBytes];
    qevo::qeStringFormat(path, kTextBytes, "%s.%s.%s", prefix, name, field);
    // Tests for the name first, so a miss comes back as null and not as the empty handle getValue
    // would return.
    return GameValueDatabase::hasValue(path) ? getGameValue(path) : nullptr;
}

const char* GameValueCollection::getMetadataName() const
{
    GameValue* value = getValue("_metadata_");
    return value != nullptr ? value->asText() : nullptr;
}

GameValueCollection GameValueCollection::findRecord(const char* metadataName, bool* found)
{
    const int index = findRecordIndex(metadataName);
    if (found != nullptr)
        *found = index >= 0;
    return index >= 0 ? getRecord(index) : GameValueCollection();
}

// A linear search that formats and looks up one metadata name per record, so keep the index if it
// is needed repeatedly. With duplicates the lowest index wins. metadataName must not be null, as
// it goes straight to strcmp.
int GameValueCollection::findRecordIndex(const char* metadataName)
{
    const int n = getCount();
    for (int i = 0; i < n; ++i) {
        const char* text = getRecord(i).getMetadataName();
        if (text != nullptr && strcmp(text, metadataName) == 0)
            return i;
    }
    return -1;
}

} // namespace game
