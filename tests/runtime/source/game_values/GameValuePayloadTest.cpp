// Payloads from record texts: numbers, bools, colours, lists, graphs and keyframe curves, and
// the re-parse after a live edit.
#include "game_values/GameValuePayload.h"

#include "base/core/memory/QePoolNew.h"
#include "game_values/GameValueDivide.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace game;

namespace {

// Creates payloads straight from a record kind and text, without a database, and owns them until
// the test ends. The destructor deletes each one through its base type and then expects the pool
// to be empty, so lists and curves must also free what they parsed.
struct PayloadFixture : ::testing::Test {
    ~PayloadFixture() override
    {
        for (GameValuePayload* p : made)
            qevo::qeDeleteFromPool(&pool, p);
        EXPECT_EQ(pool.getLiveCount(), 0) << "payloads give back everything they took";
    }
    template <class T>
    T* make(uint8_t kind, const char* text, int type)
    {
        GameValuePayload* p = gameValueCreatePayload(pool, kind, text);
        if (p == nullptr)
            return nullptr;
        made.push_back(p);
        EXPECT_EQ(p->getType(), type) << text;
        return static_cast<T*>(p);
    }
    // Copies the values, so the result can be compared with a vector and stays valid when a later
    // edit makes the payload parse again.
    std::vector<float> floats(const qevo::QeArray<float>& a) { return std::vector<float>(a.begin(), a.end()); }
    qetest::QeTestPool pool;
    std::vector<GameValuePayload*> made;
};

} // namespace

// Text that is no number reads as 0 and an int that is too large stops at INT32_MAX. A bool
// accepts the word true in either case and nothing else, so "1" is false. Expected values are
// doubles, which hold every int32 and these floats exactly, so plain equality is enough.
TEST_F(PayloadFixture, ScalarKindsReadTheirText)
{
    struct Case {
        uint8_t kind;
        const char* text;
        int type;
        double expect;
    };
    const Case cases[] = {
        {GAME_RECORD_INT, "42", GAME_VALUE_INT, 42},
        {GAME_RECORD_INT, "-7", GAME_VALUE_INT, -7},
        {GAME_RECORD_INT, "abc", GAME_VALUE_INT, 0},
        {GAME_RECORD_INT, "99999999999", GAME_VALUE_INT, INT32_MAX},
        {GAME_RECORD_FLOAT, "1.5", GAME_VALUE_FLOAT, 1.5},
        {GAME_RECORD_FLOAT, "  -2.25", GAME_VALUE_FLOAT, -2.25},
        {GAME_RECORD_FLOAT, "", GAME_VALUE_FLOAT, 0},
        {GAME_RECORD_BOOL, "TRUE", GAME_VALUE_BOOL, 1},
        {GAME_RECORD_BOOL, "true", GAME_VALUE_BOOL, 1},
        {GAME_RECORD_BOOL, "yes", GAME_VALUE_BOOL, 0},
        {GAME_RECORD_BOOL, "1", GAME_VALUE_BOOL, 0},
        {GAME_RECORD_FLAG, "1", GAME_VALUE_FLAG, 0},
    };
    for (const Case& c : cases) {
        GameValuePayload* p = make<GameValuePayload>(c.kind, c.text, c.type);
        ASSERT_NE(p, nullptr) << c.text;
        double got = 0;
        // The table asks for the base type, so the class that holds the value is chosen here from
        // the type the payload reports.
        switch (p->getType()) {
        case GAME_VALUE_INT: got = static_cast<GameValueInt*>(p)->value; break;
        case GAME_VALUE_FLOAT: got = static_cast<GameValueFloat*>(p)->value; break;
        case GAME_VALUE_BOOL: got = static_cast<GameValueBool*>(p)->value; break;
        case GAME_VALUE_FLAG: got = static_cast<GameValueFlag*>(p)->value; break;
        }
        EXPECT_EQ(got, c.expect) << int(c.kind) << " \"" << c.text << "\"";
    }
    for (uint8_t kind : {2, 3, 4}) {
        GameValueString* s = make<GameValueString>(kind, "a, b,c", GAME_VALUE_STRING);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->text.c_str(), "a, b,c") << "texts stay as written, commas included";
    }
    EXPECT_EQ(gameValueCreatePayload(pool, 12, "1"), nullptr) << "kinds above 11 have no payload";
    EXPECT_EQ(gameValueCreatePayload(pool, 255, "1"), nullptr);
}

// The number is split by bits as alpha, red, green, blue from the top: 305419896 is 0x12345678 and
// gives alpha 0x12, red 0x34, green 0x56, blue 0x78. Signed and unsigned spellings of the same
// bits agree, as -16777216 and 4278190080 are both 0xFF000000.
TEST_F(PayloadFixture, ColoursUnpackToRedGreenBlueAlpha)
{
    struct Case {
        const char* text;
        GameValueRgba expect;
    };
    const Case cases[] = {
        {"-16777216", {0, 0, 0, 255}},
        {"4278190080", {0, 0, 0, 255}},
        {"-65536", {255, 0, 0, 255}},
        {"16711935", {255, 0, 255, 0}},
        {"305419896", {0x34, 0x56, 0x78, 0x12}},
    };
    for (const Case& c : cases) {
        GameValueColour* colour = make<GameValueColour>(GAME_RECORD_COLOUR, c.text, GAME_VALUE_COLOUR);
        ASSERT_NE(colour, nullptr);
        const GameValueRgba got = colour->getPacked();
        EXPECT_EQ(got.r, c.expect.r) << c.text;
        EXPECT_EQ(got.g, c.expect.g) << c.text;
        EXPECT_EQ(got.b, c.expect.b) << c.text;
        EXPECT_EQ(got.a, c.expect.a) << c.text;
    }
    GameValueColour* colour = make<GameValueColour>(GAME_RECORD_COLOUR, "-16777216", GAME_VALUE_COLOUR);
    // Alpha 0x7F and full green. The loaded colour has green 0, so that channel tells which of the
    // two values getPacked used.
    colour->editValue = 0x7F00FF00;
    EXPECT_EQ(colour->getPacked().g, 0) << "an edit counts only with the edit mark";
    colour->dirty = true;
    const GameValueRgba edited = colour->getPacked();
    EXPECT_EQ(edited.r, 0);
    EXPECT_EQ(edited.g, 255);
    EXPECT_EQ(edited.a, 0x7F);
}

// The number of items is the number of commas plus one, and an empty item counts as 0: "5," gives
// 5 and 0, and an empty text gives a single 0.
TEST_F(PayloadFixture, ListsSplitAtEveryComma)
{
    struct Case {
        uint8_t kind;
        const char* text;
        std::vector<float> expect;
    };
    // 63 characters of an item are kept, so the digits left are "12". The string must outlive the
    // table, which stores a pointer to its characters.
    const std::string longItem = std::string(61, ' ') + "123"; // 64 characters: the last is cut
    const Case cases[] = {
        {GAME_RECORD_FLOAT_LIST, "1.5,,2", {1.5f, 0.0f, 2.0f}},
        {GAME_RECORD_FLOAT_LIST, "", {0.0f}},
        {GAME_RECORD_FLOAT_LIST, " 3, 4", {3.0f, 4.0f}},
        {GAME_RECORD_FLOAT_LIST, "5,", {5.0f, 0.0f}},
        {GAME_RECORD_FLOAT_LIST, longItem.c_str(), {12.0f}},
        {GAME_RECORD_INT_LIST, "1,-2,x", {1, -2, 0}},
        {GAME_RECORD_GRAPH, "0.5", {0.5f}},
        {GAME_RECORD_GRAPH, "0,0.25,1", {0.0f, 0.25f, 1.0f}},
        {GAME_RECORD_GRAPH, "", {0.0f}},
    };
    for (const Case& c : cases) {
        std::vector<float> got;
        if (c.kind == GAME_RECORD_INT_LIST) {
            const auto& v = make<GameValueIntList>(c.kind, c.text, GAME_VALUE_INT_LIST)->getValues();
            for (int32_t i : v)
                got.push_back(float(i));
        } else if (c.kind == GAME_RECORD_GRAPH) {
            got = floats(make<GameValueGraph>(c.kind, c.text, GAME_VALUE_GRAPH)->getValues());
        } else {
            got = floats(make<GameValueFloatList>(c.kind, c.text, GAME_VALUE_FLOAT_LIST)->getValues());
        }
        EXPECT_EQ(got, c.expect) << int(c.kind) << " \"" << c.text << "\"";
    }
    // A graph keeps all four numbers as values, while a curve reads the same text as two time and
    // value pairs. The check covers both ends of the range: the first value at 0 and the last at
    // 1.
    GameValueGraph* ramp = make<GameValueGraph>(GAME_RECORD_GRAPH, "0,0,1,1", GAME_VALUE_GRAPH);
    EXPECT_FLOAT_EQ(ramp->evaluate(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(ramp->evaluate(1.0f), 1.0f);
}

// Numbers are taken in pairs of time and value, and a number left over at the end is a value by
// itself: "0.5" is one key of value 0.5, and "0,0,1" is a key 0 at time 0 followed by a key of
// value 1. The last row has seven pairs but yields five keys.
TEST_F(PayloadFixture, CurvesKeyTimeValuePairsAndEndOnAValue)
{
    struct Case {
        const char* text;
        std::vector<float> times, values; // times of keys after the first only when given
    };
    const Case cases[] = {
        {"0,0,1,1", {0, 1}, {0, 1}},
        {"0,0,0.5,1,1,0", {0, 0.5f, 1}, {0, 1, 0}},
        {"0.5", {0}, {0.5f}},
        {"0,0,1", {0, 1}, {0, 1}},
        {"0,1,0.2,2,0.4,3,0.6,4,0.8,5,0.9,6,1,7", {0, 0.2f, 0.4f, 0.6f, 0.8f}, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        GameValueCurve* curve = make<GameValueCurve>(GAME_RECORD_CURVE, c.text, GAME_VALUE_CURVE);
        ASSERT_NE(curve, nullptr);
        const qevo::KeyframeCurve& k = curve->getCurve();
        ASSERT_EQ(k.keyCount(), c.values.size()) << c.text;
        // Starts at a value no row expects, so an evaluate that leaves it unwritten is noticed.
        float v = -1.0f;
        k.evaluate(c.times[0], &v);
        EXPECT_FLOAT_EQ(v, c.values[0]) << c.text;
    }
}

// setEditText stores the text and sets the mark; the parsing waits for the next getValues or
// getCurve. parsedText holds the text the current values came from.
TEST_F(PayloadFixture, AnEditedTextIsParsedByTheNextRead)
{
    GameValueFloatList* list = make<GameValueFloatList>(GAME_RECORD_FLOAT_LIST, "1,2", GAME_VALUE_FLOAT_LIST);
    ASSERT_EQ(list->setEditText("7,8,9", 1023), qevo::QE_OK);
    EXPECT_TRUE(list->dirty);
    EXPECT_EQ(floats(list->getValues()), (std::vector<float>{7, 8, 9}));
    EXPECT_STREQ(list->parsedText.c_str(), "7,8,9");
    EXPECT_TRUE(list->dirty) << "the mark stays, so later edits are seen too";

    // Four characters and no terminator, so the bound of 3 is what ends the text: "3,4" is read
    // and the 5 is not. This second edit also shows that the mark left set does not hide a new
    // text.
    const char unterminated[4] = {'3', ',', '4', '5'};
    ASSERT_EQ(list->setEditText(unterminated, 3), qevo::QE_OK) << "the bound cuts bytes without a terminator";
    EXPECT_EQ(floats(list->getValues()), (std::vector<float>{3, 4}));

    // Curves follow the same path: two keys before the edit, one after it.
    GameValueCurve* curve = make<GameValueCurve>(GAME_RECORD_CURVE, "0,0,1,1", GAME_VALUE_CURVE);
    curve->setEditText("0.25", 1023);
    EXPECT_EQ(curve->getCurve().keyCount(), 1u);
}

// A tuning value may be missing and read as 0, so the division must give 0 in place of an infinity
// or a NaN. Negative zero compares equal to zero and belongs to the same case. Ordinary divisors,
// negative results included, divide as usual.
TEST(GameValueDivide, ZeroOrNonFiniteDivisorsGiveZero)
{
    const float divisors[] = {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
    for (float d : divisors)
        EXPECT_EQ(divideByTuning(3.0f, d), 0.0f) << d;
    EXPECT_EQ(divideByTuning(3.0f, 2.0f), 1.5f);
    EXPECT_EQ(divideByTuning(-1.0f, 0.5f), -2.0f);
}
