// Payload construction and the parsers of list, graph, curve and colour texts.
#include "game_values/GameValuePayload.h"

#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeNumberText.h"
#include "base/core/text/QeStringUtil.h"

#include <cstring>

namespace game {

using qevo::QEerrno;
using qevo::QeIAllocPool;

// done is set while the last item is handed out, not after it, which is what lets wasLast describe
// the item just given. "a,,b" gives "a", an empty item and "b".
bool GameValueTokens::next(char (&item)[kMaxItem + 1])
{
    if (done)
        return false;
    const char* end = strchr(cursor, ',');
    if (end == nullptr) {
        end = cursor + strlen(cursor);
        done = true;
    }
    size_t n = static_cast<size_t>(end - cursor);
    // Only the copy is shortened. The cursor still moves past the whole item, so the surplus is
    // not read as another item.
    if (n > kMaxItem)
        n = kMaxItem;
    memcpy(item, cursor, n);
    item[n] = '\0';
    cursor = done ? end : end + 1;
    return true;
}

GameValuePayload::~GameValuePayload() {}

QEerrno GameValueEditable::setEditText(const char* text, uint32_t maxLength)
{
    const size_t length = strnlen(text, maxLength);
    char stack[256];
    char* copy = stack;
    // The tool's bytes need not be terminated within the bound: cut them into a private copy.
    if (length >= sizeof(stack)) {
        // Up to 255 characters fit the stack buffer with their zero; a longer text borrows a block
        // from the pool, given back below whether or not assign succeeds.
        copy = static_cast<char*>(editText.getPool().allocate(static_cast<uint32_t>(length + 1), 1));
        if (copy == nullptr)
            return qevo::QE_ENOMEM;
    }
    memcpy(copy, text, length);
    copy[length] = '\0';
    const QEerrno err = editText.assign(copy);
    if (copy != stack)
        editText.getPool().deallocate(copy);
    if (err == qevo::QE_OK)
        dirty = true;
    return err;
}

// The mark stays set after an edit is taken, so the compare is what stops later reads from parsing
// again. An edit back to the text last parsed costs no parse.
bool GameValueEditable::takeEdit()
{
    if (!dirty || strcmp(editText.c_str(), parsedText.c_str()) == 0)
        return false;
    // When the pool refuses the copy, the texts still differ and the next read parses again.
    parsedText.assign(editText.c_str());
    return true;
}

static float readFloat(const char* item)
{
    return qevo::qeStringToFloat(item);
}

static int32_t readInt(const char* item)
{
    return qevo::qeStringToLong(item, nullptr, 10);
}

GameValueCurve::GameValueCurve(QeIAllocPool& pool, const char* text) : GameValueEditable(pool, text)
{
    parse(text);
}

void GameValueCurve::parse(const char* text)
{
    float times[qevo::KeyframeCurve::kMaxKeys];
    float values[qevo::KeyframeCurve::kMaxKeys];
    uint32_t keys = 0;
    bool haveTime = false;
    float time = 0.0f;
    GameValueTokens tokens(text);
    char item[GameValueTokens::kMaxItem + 1];
    while (keys < qevo::KeyframeCurve::kMaxKeys && tokens.next(item)) {
        const float number = readFloat(item);
        // A number is a time only if none is waiting and more text follows. "0,5,0.5,7,9" gives
        // the keys (0, 5) and (0.5, 7), and then 9, last and without a time, is keyed at 1. "9"
        // alone is keyed at 0.
        if (!haveTime && !tokens.wasLast()) {
            time = number;
            haveTime = true;
            continue;
        }
        times[keys] = haveTime ? time : (keys == 0 ? 0.0f : 1.0f);
        values[keys] = number;
        ++keys;
        haveTime = false;
    }
    curve.setKeys(times, values, keys, 1.0f);
}

const qevo::KeyframeCurve& GameValueCurve::getCurve()
{
    if (takeEdit())
        parse(editText.c_str());
    return curve;
}

// The casts to uint8_t keep the low byte of each shift. 0x80FF4020 gives red 255, green 64, blue
// 32 and alpha 128.
GameValueRgba gameValueUnpackArgb(uint32_t argb)
{
    return GameValueRgba{static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb),
                         static_cast<uint8_t>(argb >> 24)};
}

GameValueColour::GameValueColour(const char* text)
{
    // Written signed ("-16777216") or unsigned ("4278190080"): either way the low 32 bits.
    packed = gameValueUnpackArgb(static_cast<uint32_t>(qevo::qeStringToInt64(text, nullptr, 10)));
}

GameValueRgba GameValueColour::getPacked()
{
    // dirty is not cleared here, so the compare keeps later reads from unpacking the same number
    // again.
    if (dirty && editValue != lastConverted) {
        packed = gameValueUnpackArgb(static_cast<uint32_t>(editValue));
        lastConverted = editValue;
    }
    return packed;
}

// Number kinds are made first and filled after the null test, so a refusal by the pool comes back
// as null. Texts, lists, graphs and curves are also handed the pool, because they keep strings or
// arrays of their own in it.
GameValuePayload* gameValueCreatePayload(QeIAllocPool& pool, uint8_t kind, const char* text)
{
    switch (kind) {
    case GAME_RECORD_INT: {
        GameValueInt* p = qevo::qeNewFromPool<GameValueInt>(&pool);
        if (p != nullptr)
            p->value = readInt(text);
        return p;
    }
    case GAME_RECORD_FLOAT: {
        GameValueFloat* p = qevo::qeNewFromPool<GameValueFloat>(&pool);
        if (p != nullptr)
            p->value = readFloat(text);
        return p;
    }
    case GAME_RECORD_STRING:
    case GAME_RECORD_STRING + 1:
    case GAME_RECORD_STRING + 2:
        return qevo::qeNewFromPool<GameValueString>(&pool, pool, text);
    case GAME_RECORD_BOOL: {
        GameValueBool* p = qevo::qeNewFromPool<GameValueBool>(&pool);
        // "TRUE" and "True" count as true; other texts, "1" among them, give 0.
        if (p != nullptr)
            p->value = qevo::qeStringCompareNoCase(text, "true") == 0 ? 1 : 0;
        return p;
    }
    case GAME_RECORD_FLAG:
        // The record's text is not read for a flag, which starts at 0 whatever it says.
        return qevo::qeNewFromPool<GameValueFlag>(&pool);
    case GAME_RECORD_INT_LIST:
        return qevo::qeNewFromPool<GameValueIntList>(&pool, pool, text);
    case GAME_RECORD_FLOAT_LIST:
        return qevo::qeNewFromPool<GameValueFloatList>(&pool, pool, text);
    case GAME_RECORD_GRAPH:
        return qevo::qeNewFromPool<GameValueGraph>(&pool, pool, text);
    case GAME_RECORD_CURVE:
        return qevo::qeNewFromPool<GameValueCurve>(&pool, pool, text);
    case GAME_RECORD_COLOUR:
        return qevo::qeNewFromPool<GameValueColour>(&pool, text);
    default:
        return nullptr;
    }
}

} // namespace game
