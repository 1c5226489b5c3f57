// Field reads over the game-value collections.
#include "databases/DatabaseValueReads.h"

#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "game_values/GameValuePayload.h"

namespace game {

// Turns field lookups into reads that callers can chain without a null test. The text and integer
// reads go through databaseValue, which swaps a null lookup for one shared empty handle. Nothing
// may be written through that handle, since it serves every such lookup.
static GameValue s_emptyValue = {0, nullptr};

GameValue* databaseValue(const GameValueCollection& record, const char* field)
{
    GameValue* value = record.getValue(field);
    return value != nullptr ? value : &s_emptyValue;
}

const char* databaseText(const GameValueCollection& record, const char* field)
{
    return databaseValue(record, field)->asText();
}

int32_t databaseInt(const GameValueCollection& record, const char* field)
{
    return databaseValue(record, field)->asInt();
}

int databaseRecordCount(GameValueCollection& collection, int maximum)
{
    const int count = collection.getCount();
    return count < maximum ? count : maximum;
}

int32_t databaseCompositeItem(const GameValue* value, uint32_t index)
{
    GameValuePayload* payload = value != nullptr ? value->getPayload() : nullptr;
    // The type is tested before the downcast, so a text payload gives 0 instead of being read as a
    // list.
    if (payload == nullptr || payload->getType() != GAME_VALUE_INT_LIST)
        return 0;
    return int32_t(static_cast<GameValueIntList*>(payload)->getArrayAt(index));
}

} // namespace game
