// The list-valued game values: a float curve, a float list or an unsigned list, written as one
// text of comma-separated items. The payload keeps the parsed list beside the text it came from;
// while the edit mark is set, a read whose edit text differs from the parsed text parses again,
// so a tool's edit is seen by the next read and later reads cost a flag test and a compare.
// Reads that index past the end of a list give 0, since race rules index lists by position.
// Payloads are read and edited on the update thread only.
#pragma once
#include "game_values/GameValuePayload.h"

#include <cstdint>

namespace game {

// Calls item(context, text) for every comma-separated item of `text`, in order; the text after
// the last comma is an item even when empty, so "" gives one empty item. Items longer than
// GameValueTokens::kMaxItem characters are cut to that length.
void splitCommaList(const char* text, void* context, void (*item)(void* context, const char* text));

struct GameValue;

// A curve-shaped value at x clamped to 0..1: a graph or float list through its Catmull-Rom
// samples, a keyed curve (read just below 1 at the end, since it repeats with period 1), a float
// or integer as a constant; 0 without a value, for a keyed curve without keys or another kind.
float gameValueCurveAt(const GameValue* value, float x);

class GameValueRef : public GameValueEditable {
public:
    // type: GAME_VALUE_GRAPH (float curve), GAME_VALUE_FLOAT_LIST or GAME_VALUE_INT_LIST. The
    // texts and the list come from `pool`; the text is parsed at once.
    GameValueRef(qevo::QeIAllocPool& pool, const char* text, int type);
    int getType() const override { return type; }

    // The current list of each variant; an edit is parsed first. Another variant's list is empty.
    const qevo::CatmullRomCurve& get();
    const qevo::QeArray<float>& getVector(); // the float list, or the curve's points
    const qevo::QeArray<uint32_t>& getArray();

    // The curve at x (clamped to [0, 1]): point 1 at 0, point n - 2 at 1. A curve of fewer than
    // four points has no segment and gives its last point, 0 when it has none.
    // Inline: curves are sampled many times a frame and a read without an edit is one flag test.
    float evaluate(float x)
    {
        if (dirty)
            refresh();
        const uint32_t n = floats.size();
        if (n < 4)
            return n == 0 ? 0.0f : floats.begin()[n - 1];
        return qevo::qeCatmullRomEvaluate(floats.begin(), n, x);
    }
    float getVectorAt(uint32_t index);   // 0 past the end
    uint32_t getArrayAt(uint32_t index); // 0 past the end

    uint32_t getParseCount() const { return parseCount; } // parses since construction

private:
    void refresh();
    void parse(const char* text);
    static void addItem(void* self, const char* item);

    int type;
    qevo::QeArray<float> floats;   // float list and curve points
    qevo::QeArray<uint32_t> words; // unsigned list
    qevo::CatmullRomCurve curve;   // the points, once parsed, for evaluation
    uint32_t parseCount = 0;
};

// The three variants by name, as the record kinds build them.
class GameValueFloatList final : public GameValueRef {
public:
    GameValueFloatList(qevo::QeIAllocPool& pool, const char* text) : GameValueRef(pool, text, GAME_VALUE_FLOAT_LIST) {}
    const qevo::QeArray<float>& getValues() { return getVector(); }
};

class GameValueIntList final : public GameValueRef {
public:
    GameValueIntList(qevo::QeIAllocPool& pool, const char* text) : GameValueRef(pool, text, GAME_VALUE_INT_LIST) {}
    const qevo::QeArray<uint32_t>& getValues() { return getArray(); }
};

// Evenly spaced samples of a uniform Catmull-Rom spline; the first and last are outer control
// points.
class GameValueGraph final : public GameValueRef {
public:
    GameValueGraph(qevo::QeIAllocPool& pool, const char* text) : GameValueRef(pool, text, GAME_VALUE_GRAPH) {}
    const qevo::QeArray<float>& getValues() { return getVector(); }
};

// The number an item reads as: leading blanks, an optional sign, decimal digits with a fraction
// and an exponent; reading stops at the first character that does not fit and no digits give 0
// (so "nan", "inf" and hexadecimal read as 0).
float gameValueReadReal(const char* item);
// A decimal integer, clamped to the 32-bit signed range, kept as its unsigned bits ("-1" gives
// 4294967295).
uint32_t gameValueReadWord(const char* item);

} // namespace game
