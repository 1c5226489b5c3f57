// Reading and binding kart game values.
#include "kart/values/KartValueBinding.h"

#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "game_values/GameValueRef.h"

namespace game {

// Turns game value handles into plain numbers, flags, list items and curve samples, and fills
// arrays of handles by name. Apart from kartValueFlag, which leaves the work to asBool, the
// readers fetch the payload anew at each call and check its type before casting, so a payload of
// an unexpected kind gives zero or false and is not misread. The two bind functions only store
// what the lookup gives; reading is a separate, later step.
float kartValueFloat(const GameValue* value)
{
    GameValuePayload* p = value != nullptr ? value->getPayload() : nullptr;
    if (p == nullptr)
        return 0.0f;
    // One payload read and one type look for every kind: asFloat would read both again.
    switch (p->getType()) {
    case GAME_VALUE_FLOAT:
        return static_cast<const GameValueFloat*>(p)->value;
    case GAME_VALUE_INT:
        return static_cast<float>(static_cast<const GameValueInt*>(p)->value);
    case GAME_VALUE_FLOAT_LIST:
    case GAME_VALUE_GRAPH:
        return static_cast<GameValueRef*>(p)->getVectorAt(0);
    case GAME_VALUE_INT_LIST:
        return static_cast<float>(static_cast<GameValueRef*>(p)->getArrayAt(0));
    default:
        return 0.0f;
    }
}

bool kartValueFlag(const GameValue* value)
{
    return value != nullptr && value->asBool();
}

// Unlike kartValueFlag this writes to the payload: the first caller to find the flag set gets
// true, and later callers get false until something sets it again, so a trigger suits a single
// consumer. An integer payload of 1 is no flag: it gives false and stays 1.
bool kartTakeFlag(const GameValue* value)
{
    GameValuePayload* p = value != nullptr ? value->getPayload() : nullptr;
    if (p == nullptr)
        return false;
    uint8_t* flag = nullptr;
    if (p->getType() == GAME_VALUE_BOOL)
        flag = &static_cast<GameValueBool*>(p)->value;
    else if (p->getType() == GAME_VALUE_FLAG)
        flag = &static_cast<GameValueFlag*>(p)->value;
    if (flag == nullptr || *flag == 0)
        return false;
    *flag = 0;
    return true;
}

uint32_t kartValueListSize(const GameValue* value)
{
    GameValuePayload* p = value != nullptr ? value->getPayload() : nullptr;
    if (p == nullptr)
        return 0;
    // A graph payload counts as 0 items here, although kartValueFloat does read a first item from
    // one.
    if (p->getType() == GAME_VALUE_FLOAT_LIST)
        return static_cast<GameValueRef*>(p)->getVector().size();
    if (p->getType() == GAME_VALUE_INT_LIST)
        return static_cast<GameValueRef*>(p)->getArray().size();
    return 0;
}

float kartValueListItem(const GameValue* value, uint32_t index)
{
    GameValuePayload* p = value != nullptr ? value->getPayload() : nullptr;
    if (p == nullptr)
        return 0.0f;
    if (p->getType() == GAME_VALUE_FLOAT_LIST)
        return static_cast<GameValueRef*>(p)->getVectorAt(index);
    if (p->getType() == GAME_VALUE_INT_LIST)
        return static_cast<float>(static_cast<GameValueRef*>(p)->getArrayAt(index));
    return 0.0f;
}

float kartValueGraph(const GameValue* value, float x)
{
    GameValuePayload* p = value != nullptr ? value->getPayload() : nullptr;
    if (p == nullptr || p->getType() != GAME_VALUE_GRAPH)
        return 0.0f;
    if (!(x > 0.0f)) // NaN too
        x = 0.0f;
    else if (x > 1.0f)
        x = 1.0f;
    return static_cast<GameValueRef*>(p)->evaluate(x);
}

// The order of names carries over to out, so an array indexed by an enum needs its names in enum
// order.
void kartBindKeys(const char* const* names, uint32_t count, GameValue** out)
{
    for (uint32_t i = 0; i < count; ++i)
        out[i] = getGameValue(names[i]);
}

void kartBindRecord(GameValueCollection& collection, const char* recordName, const char* const* fields, uint32_t count,
                    GameValue** out)
{
    // A missing record still overwrites every slot with null, so binding again cannot leave
    // handles of an earlier record behind.
    bool found = false;
    const GameValueCollection record = collection.findRecord(recordName, &found);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = found ? record.getValue(fields[i]) : nullptr;
}

} // namespace game
