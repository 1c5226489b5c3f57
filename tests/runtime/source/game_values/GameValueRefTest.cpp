// List-valued game values: how texts split into items, what each variant reads an item as, the
// curve's segments and ends, reads past the end, and when a live edit is parsed again.
#include "game_values/GameValueRef.h"

#include "base/core/maths/QeCatmullRomCurve.h"
#include "base/core/memory/QePoolNew.h"
#include "game_values/GameValue.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace game;

namespace {

// Payloads made here are handed back to the pool in the destructor, before the live count is read,
// so a test that passes also shows that its lists released what they allocated. A payload created
// without make() has to be pushed into `made` by the test itself, or the count stays above zero.
struct RefFixture : ::testing::Test {
    ~RefFixture() override
    {
        // A destructor's body runs before the members are destroyed, so the pool is still alive
        // while the payloads go back to it.
        for (GameValuePayload* p : made)
            qevo::qeDeleteFromPool(&pool, p);
        EXPECT_EQ(pool.getLiveCount(), 0) << "a list gives back its texts and its array";
    }
    // The cast is unchecked, so `kind` must be one of the three list-valued records (graph, float
    // list, int list); other kinds go through gameValueCreatePayload directly.
    GameValueRef* make(uint8_t kind, const char* text)
    {
        GameValuePayload* p = gameValueCreatePayload(pool, kind, text);
        EXPECT_NE(p, nullptr) << text;
        made.push_back(p);
        return static_cast<GameValueRef*>(p);
    }
    // Doubles hold a uint32_t and a float exactly, so one expected type serves both variants:
    // 4294967295 survives here, where a float would round it.
    std::vector<double> read(GameValueRef* ref)
    {
        std::vector<double> out;
        if (ref->getType() == GAME_VALUE_INT_LIST) {
            for (uint32_t w : ref->getArray())
                out.push_back(w);
        } else {
            for (float f : ref->getVector())
                out.push_back(f);
        }
        return out;
    }
    qetest::QeTestPool pool;
    std::vector<GameValuePayload*> made;
};

} // namespace

TEST_F(RefFixture, RecordKindsBuildTheirVariant)
{
    // The types are compared with plain numbers instead of enum names, so renumbering them fails
    // this test.
    EXPECT_EQ(make(GAME_RECORD_GRAPH, "0,1,2,3")->getType(), 7);
    EXPECT_EQ(make(GAME_RECORD_FLOAT_LIST, "1")->getType(), 5);
    EXPECT_EQ(make(GAME_RECORD_INT_LIST, "1")->getType(), 6);
}

TEST_F(RefFixture, TextsSplitAndReadAsEachVariantSays)
{
    struct Case {
        uint8_t kind;
        const char* text;
        std::vector<double> expect;
    };
    // The first 63 characters are the sixty ones and "234"; the expected value is worked out from
    // that prefix and then narrowed to float.
    const std::string seventy = std::string(60, '1') + "2345678901"; // 70 digits: cut to 63
    const double seventyCut = std::stod(seventy.substr(0, 63));
    const std::string longWord = "7" + std::string(69, ' ') + ",8";   // the cut drops the blanks only
    // An empty item counts and reads as 0, so "1,," style gaps keep later items in place. Float
    // items take plain decimals: "0x10" stops after its 0, and "1e" reads as 1. Int items stop at
    // the first character that is no digit, -1 wraps to 4294967295, and a number too large stops
    // at 2147483647.
    const Case cases[] = {
        {GAME_RECORD_FLOAT_LIST, "1,,2", {1, 0, 2}},
        {GAME_RECORD_FLOAT_LIST, "1,", {1, 0}},
        {GAME_RECORD_FLOAT_LIST, "", {0}},
        {GAME_RECORD_FLOAT_LIST, " 2.5,3", {2.5, 3}},
        {GAME_RECORD_FLOAT_LIST, "-1.5e2,+.5,7.", {-150, 0.5, 7}},
        {GAME_RECORD_FLOAT_LIST, "abc,nan,inf,0x10,1e", {0, 0, 0, 0, 1}},
        {GAME_RECORD_FLOAT_LIST, ",,", {0, 0, 0}},
        {GAME_RECORD_FLOAT_LIST, seventy.c_str(), {float(seventyCut)}},
        {GAME_RECORD_FLOAT_LIST, longWord.c_str(), {7, 8}},
        {GAME_RECORD_INT_LIST, "1.5,2", {1, 2}},
        {GAME_RECORD_INT_LIST, "-1", {4294967295.0}},
        {GAME_RECORD_INT_LIST, " 42x, -0,", {42, 0, 0}},
        {GAME_RECORD_INT_LIST, "99999999999", {2147483647}},
        {GAME_RECORD_GRAPH, "0,0.25,1", {0, 0.25, 1}},
    };
    for (const Case& c : cases) {
        const std::vector<double> got = read(make(c.kind, c.text));
        // The sizes must match before the loop, which indexes the expected items by the size of
        // the list that was read.
        ASSERT_EQ(got.size(), c.expect.size()) << "\"" << c.text << "\"";
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_FLOAT_EQ(float(got[i]), float(c.expect[i])) << "\"" << c.text << "\" item " << i;
    }
}

TEST_F(RefFixture, CurvesHaveNMinusThreeSegmentsAndEndOnTheInnerPoints)
{
    // Six points, three segments: x = 1/3 and 2/3 fall on points 2 and 3.
    GameValueRef* curve = make(GAME_RECORD_GRAPH, "9,1,2,4,8,-9");
    // The two outer points, 9 and -9, shape the curve but are not reached: x = 0 lands on s[1],
    // which is 1.
    EXPECT_FLOAT_EQ(curve->evaluate(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(curve->evaluate(1.0f / 3.0f), 2.0f);
    EXPECT_FLOAT_EQ(curve->evaluate(2.0f / 3.0f), 4.0f);
    EXPECT_EQ(curve->evaluate(1.0f), 8.0f) << "x = 1 is s[n-2] exactly";
    EXPECT_EQ(curve->get().entryCount(), 6u);
    EXPECT_FLOAT_EQ(curve->evaluate(1.0f), curve->get().evaluate(1.0f));

    struct Short {
        const char* text;
        float expect;
    };
    // Fewer than four points leave no segment, so x has no effect and the last point is the
    // answer: "1,2" gives 2 at x = 0 as well. The empty text still splits into one item, which
    // reads as 0.
    const Short shorts[] = {{"", 0.0f}, {"5", 5.0f}, {"1,2", 2.0f}, {"1,2,3", 3.0f}};
    for (const Short& s : shorts) {
        GameValueRef* c = make(GAME_RECORD_GRAPH, s.text);
        for (float x : {0.0f, 0.5f, 1.0f})
            EXPECT_EQ(c->evaluate(x), s.expect) << "\"" << s.text << "\" at " << x;
    }
}

TEST_F(RefFixture, ReadsPastTheEndGiveZero)
{
    GameValueRef* floats = make(GAME_RECORD_FLOAT_LIST, "1.5,2.5");
    GameValueRef* words = make(GAME_RECORD_INT_LIST, "7,-1");
    EXPECT_EQ(floats->getVectorAt(1), 2.5f);
    EXPECT_EQ(floats->getVectorAt(2), 0.0f);
    // With the largest index, a bounds check that adds one first would wrap to 0 and let the read
    // through.
    EXPECT_EQ(floats->getVectorAt(0xFFFFFFFFu), 0.0f);
    EXPECT_EQ(words->getArrayAt(1), 0xFFFFFFFFu);
    EXPECT_EQ(words->getArrayAt(2), 0u);
    EXPECT_EQ(words->getVectorAt(0), 0.0f) << "another variant's list is empty";
}

TEST_F(RefFixture, AnEditIsParsedOnceAndOnlyWhileTheFlagIsSet)
{
    GameValueRef* curve = make(GAME_RECORD_GRAPH, "0,0,1,1");
    // Creating the payload counts as the first parse, so the later counts are given relative to
    // it.
    const uint32_t loaded = curve->getParseCount();
    EXPECT_EQ(loaded, 1u);

    // Assigning to editText directly leaves the dirty flag alone, so the curve still answers from
    // "0,0,1,1", whose s[2] is 1.
    ASSERT_EQ(curve->editText.assign("0,5,5,0"), qevo::QE_OK);
    EXPECT_EQ(curve->evaluate(1.0f), 1.0f) << "without the flag the edit is not seen";
    EXPECT_EQ(curve->getParseCount(), loaded);

    curve->dirty = true;
    EXPECT_EQ(curve->evaluate(1.0f), 5.0f) << "the first read after the flag parses the edit";
    EXPECT_EQ(curve->getParseCount(), loaded + 1);
    for (int i = 0; i < 3; ++i)
        curve->evaluate(0.5f);
    EXPECT_EQ(curve->getParseCount(), loaded + 1) << "later reads compare the texts and parse nothing";
    EXPECT_STREQ(curve->parsedText.c_str(), "0,5,5,0");

    // setEditText raises the flag itself, unlike the plain assignment above, so the next read
    // takes up the new text.
    ASSERT_EQ(curve->setEditText("1,2", 1023), qevo::QE_OK);
    EXPECT_EQ(curve->evaluate(0.0f), 2.0f) << "an edit down to two points samples its last";
    EXPECT_EQ(curve->getParseCount(), loaded + 2);
}

TEST_F(RefFixture, AFullPoolDropsItemsAndTheRestStillParse)
{
    GameValueRef* list = make(GAME_RECORD_FLOAT_LIST, "1,2,3,4");
    ASSERT_EQ(list->setEditText("1,2,3,4,5,6,7,8,9,10,11,12", 1023), qevo::QE_OK);
    // From here allocations fail. The array already has room for four items, so 1 to 4 are stored
    // and 5 to 12 are dropped.
    pool.failAfter(0); // the array keeps its four places; the parsed text cannot take its copy
    EXPECT_EQ(list->getVector().size(), 4u);
    EXPECT_EQ(list->getVectorAt(3), 4.0f);
    // A negative count lifts the failure. The parsed text still differs from the edit, and that
    // difference is what makes the next read try again.
    pool.failAfter(-1);
    EXPECT_EQ(list->getVector().size(), 12u) << "the copy failed, so the next read parses again";
    EXPECT_EQ(list->getVectorAt(11), 12.0f);
    EXPECT_STREQ(list->parsedText.c_str(), list->editText.c_str());
}

TEST(SplitCommaList, EveryItemInOrderAndTheLastAlways)
{
    struct Case {
        const char* text;
        std::vector<std::string> items;
    };
    // The number of items is the number of commas plus one, so even the empty text yields one
    // empty item.
    const Case cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a,", {"a", ""}},
        {",b", {"", "b"}},
        {"a,,b", {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        // The lambda captures nothing and so converts to a plain function pointer; the vector
        // reaches it through the context pointer. push_back copies the item into a string, so the
        // item's characters need not outlast the call.
        splitCommaList(c.text, &got, [](void* context, const char* item) {
            static_cast<std::vector<std::string>*>(context)->push_back(item);
        });
        EXPECT_EQ(got, c.items) << "\"" << c.text << "\"";
    }
    // Ten thousand commas must give 10001 calls, so a long text may not be cut short by a fixed
    // limit on items.
    const std::string many(10000, ',');
    size_t count = 0;
    splitCommaList(many.c_str(), &count, [](void* context, const char*) { ++*static_cast<size_t*>(context); });
    EXPECT_EQ(count, many.size() + 1);
}

// Any curve-shaped value read at a point: the sampled graph and the keyed curve through their own
// readers with x held in 0..1, a number as a constant, nothing as 0.
TEST_F(RefFixture, ACurveShapedValueReadsAtAPointWhateverItsKind)
{
    struct Case {
        uint8_t kind;
        const char* text;
        float x;
        float expect;
    };
    // Outside 0..1, x is held at the nearer end: 7 reads the graph's s[4], 8, and -3 reads s[1],
    // 1. A float list with the same numbers is sampled like a graph, and a text that is no curve
    // gives 0.
    const Case cases[] = {
        {GAME_RECORD_GRAPH, "9,1,2,4,8,-9", 1.0f / 3.0f, 2.0f},
        {GAME_RECORD_GRAPH, "9,1,2,4,8,-9", 7.0f, 8.0f},
        {GAME_RECORD_FLOAT_LIST, "9,1,2,4,8,-9", -3.0f, 1.0f},
        {GAME_RECORD_CURVE, "0,0,1,1", 0.5f, 0.5f},
        {GAME_RECORD_CURVE, "0,0,1,1", 1.0f, 1.0f},
        {GAME_RECORD_CURVE, "0,0,1,1", 2.0f, 1.0f},
        {GAME_RECORD_FLOAT, "2.5", 0.3f, 2.5f},
        {GAME_RECORD_INT, "3", 0.3f, 3.0f},
        {GAME_RECORD_STRING, "high", 0.3f, 0.0f},
    };
    for (const Case& c : cases) {
        // The value on the stack merely points to its payload; the fixture frees it, which is why
        // it is pushed into `made` below.
        GameValue value{1u, gameValueCreatePayload(pool, c.kind, c.text)};
        ASSERT_NE(value.payload, nullptr) << c.text;
        made.push_back(value.payload);
        // The kind is printed as an int because a uint8_t would be streamed as a character.
        EXPECT_NEAR(gameValueCurveAt(&value, c.x), c.expect, 1e-4f) << int(c.kind) << " \"" << c.text << "\" at " << c.x;
    }
    GameValue empty{0u, nullptr};
    EXPECT_EQ(gameValueCurveAt(&empty, 0.5f), 0.0f);
    EXPECT_EQ(gameValueCurveAt(nullptr, 0.5f), 0.0f);
}
