// Records of a named type over the flat game-value names: record i of (prefix, name) is
// (prefix, "name_i"), its field f is "prefix.name_i.f", its metadata name the text value
// "prefix.name_i._metadata_", and the record count the integer "prefix._name_instancecount_".
// A record's nested collection of type T has prefix "prefix.name_i". Names are formatted into
// 128-byte buffers: a longer one is cut to 127 characters and looked up as cut.
// A value object, copied freely; lookups go to the single database.
#pragma once
#include <cstdint>

namespace game {

struct GameValue;

class GameValueCollection {
public:
    static constexpr uint32_t kTextBytes = 128;

    GameValueCollection(); // "Invalid", "Invalid", not valid
    GameValueCollection(const char* prefix, const char* name); // each cut to 127 characters

    GameValueCollection getRecord(int index) const;
    GameValueCollection getSubCollection(const char* typeName) const;
    // The record count, read once and cached: 0 when the count value is absent or has no payload.
    int getCount();
    bool hasSubCollection(const char* typeName) const;
    GameValue* getValue(const char* field) const;  // an empty handle on a miss
    GameValue* findValue(const char* field) const; // null when the name does not exist
    // The record's metadata text; "" when the value has no text payload; null only when the
    // lookup itself fails.
    const char* getMetadataName() const;
    // The first record whose metadata equals metadataName byte for byte; else the invalid
    // collection. *found (when given) says which.
    GameValueCollection findRecord(const char* metadataName, bool* found);
    int findRecordIndex(const char* metadataName); // -1 when absent, also with no count value

    const char* getPrefix() const { return prefix; }
    const char* getName() const { return name; }
    bool isValid() const { return valid; }

private:
    char prefix[kTextBytes];
    char name[kTextBytes];
    int count;
    bool valid;
};

} // namespace game
