// How entries read the fields of their game-value record: absent fields read as empty values.
#pragma once
#include <cstdint>

namespace game {

class GameValueCollection;
struct GameValue;

// The field's handle; an absent field gives an empty handle (never null unless the game-value
// pool is exhausted, when the shared empty handle below stands in).
GameValue* databaseValue(const GameValueCollection& record, const char* field);
// The field's text; "" when absent or not a text.
const char* databaseText(const GameValueCollection& record, const char* field);
int32_t databaseInt(const GameValueCollection& record, const char* field); // 0 when absent
// Counts come from the data: a collection reads at most this many records, and a list of
// references inside one record (events, karts, slogans, pictures) at most the second.
constexpr int kMaxDatabaseRecords = 65535;
constexpr int kMaxDatabaseReferences = 1024;
// The record count of a collection, bounded by `maximum`.
int databaseRecordCount(GameValueCollection& collection, int maximum);

// Item `index` of an integer-list value (a composite such as a time or three coin amounts); 0
// when the value is absent, not an integer list, or shorter.
int32_t databaseCompositeItem(const GameValue* value, uint32_t index);

} // namespace game
