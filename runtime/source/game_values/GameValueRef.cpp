// Parsing and reading the list-valued game values.
#include "game_values/GameValueRef.h"

#include "base/core/maths/QeKeyframeCurve.h"
#include "base/core/text/QeNumberText.h"
#include "game_values/GameValue.h"

#include <cstdlib>

namespace game {

using qevo::QeIAllocPool;

float gameValueCurveAt(const GameValue* value, float x)
{
    GameValuePayload* p = value != nullptr ? value->getPayload() : nullptr;
    if (p == nullptr)
        return 0.0f;
    // The comparisons are ordered so that a NaN fails the first one and reads as 0.
    const float t = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
    switch (p->getType()) {
    case GAME_VALUE_GRAPH:
    case GAME_VALUE_FLOAT_LIST: {
        const qevo::QeArray<float>& points = static_cast<GameValueRef*>(p)->getVector();
        return qevo::qeCatmullRomEvaluate(points.begin(), points.size(), t);
    }
    case GAME_VALUE_CURVE: {
        const qevo::KeyframeCurve& curve = static_cast<GameValueCurve*>(p)->getCurve();
        if (curve.keyCount() == 0)
            return 0.0f;
        float result = 0.0f;
        // 0.99999994 is the largest float below 1. At 1 itself the curve would wrap round and give
        // its start.
        curve.evaluate(t < 1.0f ? t : 0.99999994f, &result);
        return result;
    }
    case GAME_VALUE_FLOAT:
        return value->asFloat();
    case GAME_VALUE_INT:
        return float(value->asInt());
    default:
        return 0.0f;
    }
}

// One buffer serves all items, so the callback must read or copy the text before it returns.
void splitCommaList(const char* text, void* context, void (*item)(void* context, const char* text))
{
    GameValueTokens tokens(text);
    char buffer[GameValueTokens::kMaxItem + 1];
    while (tokens.next(buffer))
        item(context, buffer);
}

static bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// " -1.5e2x" passes "-1.5e2" on and gives -150, while "0x10" stops after its first digit and gives
// 0.
float gameValueReadReal(const char* item)
{
    // Only the decimal prefix reaches strtof: it would also take "nan", "inf" and hexadecimal,
    // and a NaN in a tuning list would spread through every sum it joins.
    char number[GameValueTokens::kMaxItem + 1];
    uint32_t n = 0;
    const char* p = item;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const char* start = p;
    if (*p == '+' || *p == '-')
        ++p;
    bool digits = false;
    for (; isDigit(*p); ++p)
        digits = true;
    if (*p == '.') {
        ++p;
        for (; isDigit(*p); ++p)
            digits = true;
    }
    if (!digits)
        return 0.0f;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-')
            ++e;
        // The exponent is taken only when a digit follows, so "3e+" reads as 3.
        if (isDigit(*e)) {
            for (p = e; isDigit(*p); ++p) {
            }
        }
    }
    for (const char* c = start; c < p && n < GameValueTokens::kMaxItem; ++c)
        number[n++] = *c;
    number[n] = '\0';
    return strtof(number, nullptr);
}

uint32_t gameValueReadWord(const char* item)
{
    return static_cast<uint32_t>(qevo::qeStringToLong(item, nullptr, 10));
}

GameValueRef::GameValueRef(QeIAllocPool& pool, const char* text, int valueType)
    : GameValueEditable(pool, text), type(valueType), floats(pool), words(pool), curve(pool)
{
    // The type chooses the one list that addItem will fill; the other stays empty.
    if (type == GAME_VALUE_INT_LIST)
        words.reserve(4);
    else
        floats.reserve(4);
    parse(text);
}

void GameValueRef::addItem(void* context, const char* item)
{
    GameValueRef* self = static_cast<GameValueRef*>(context);
    // A full pool drops this item only; the ones after it are still tried.
    if (self->type == GAME_VALUE_INT_LIST)
        self->words.pushBack(gameValueReadWord(item));
    else
        self->floats.pushBack(gameValueReadReal(item));
}

// Both lists are emptied first, so a parse replaces the old items instead of adding to them. An
// empty text still has one item, which reads as 0, so it makes a list of one zero, not an empty
// list.
void GameValueRef::parse(const char* text)
{
    floats.clear();
    words.clear();
    splitCommaList(text, this, &addItem);
    if (type == GAME_VALUE_GRAPH && curve.setEntries(floats.begin(), floats.size()) != qevo::QE_OK)
        floats.clear(); // the curve and its points agree, even when the pool refuses
    // The constructor's parse counts as well, so a value that was not edited reports 1.
    ++parseCount;
}

void GameValueRef::refresh()
{
    if (takeEdit())
        parse(editText.c_str());
}

const qevo::CatmullRomCurve& GameValueRef::get()
{
    refresh();
    return curve;
}

// The reference is to the member itself. A read after an edit clears and refills that array, so
// pointers to its elements must not be kept across an edit.
const qevo::QeArray<float>& GameValueRef::getVector()
{
    refresh();
    return floats;
}

const qevo::QeArray<uint32_t>& GameValueRef::getArray()
{
    refresh();
    return words;
}

// The edit is taken before the index is looked up, because a new text can make the list shorter or
// longer.
float GameValueRef::getVectorAt(uint32_t index)
{
    refresh();
    const float* value = floats.at(index);
    return value != nullptr ? *value : 0.0f;
}

uint32_t GameValueRef::getArrayAt(uint32_t index)
{
    refresh();
    const uint32_t* value = words.at(index);
    return value != nullptr ? *value : 0u;
}

} // namespace game
