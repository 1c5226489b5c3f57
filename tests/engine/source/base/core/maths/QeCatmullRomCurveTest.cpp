/*
 * Checks a curve that copies its entries into a heap and evaluates them for t from 0 to 1. With
 * four or more entries the first and last only shape the ends, and t runs from the second entry to
 * the last but one. Shorter lists are read as straight lines over all their entries. Values of t
 * outside the range are clamped, and an empty curve gives 0.
 */
#include "base/core/maths/QeCatmullRomCurve.h"

#include "base/core/memory/QeMemoryHeap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qevo;

namespace {

// The buffer is declared before the heap, so it is built first and destroyed last. A curve must in
// turn be declared after its TestHeap.
struct TestHeap {
    TestHeap() : buffer(4096 + 16), heap(buffer.data(), 4096, QeHeapDesc(QeAllocDesc("curve test"), 32)) {}
    std::vector<uint8_t> buffer;
    QeMemoryHeap heap;
};

} // namespace

TEST(CatmullRomCurve, SamplesOfSquares)
{
    TestHeap heap;
    CatmullRomCurve curve(heap.heap);
    const float squares[] = {0, 1, 4, 9, 16};
    ASSERT_EQ(curve.setEntries(squares, 5), QE_OK);
    struct Sample {
        float t, expect;
    };
    // Five entries leave two spans between entries 1 and 3. t = 0.25 is half way through the
    // first, at 1.5, and 1.5 squared is 2.25.
    static const Sample samples[] = {{0, 1}, {0.25f, 2.25f}, {0.5f, 4}, {0.75f, 6.25f}, {1, 9}};
    for (const Sample& s : samples)
        EXPECT_FLOAT_EQ(curve.evaluate(s.t), s.expect) << s.t;
}

TEST(CatmullRomCurve, PassesThroughItsControlPoints)
{
    TestHeap heap;
    CatmullRomCurve curve(heap.heap);
    const float points[] = {3, -1, 2.5f, 7, 0.25f, -4, 10, 2};
    const uint32_t n = 8;
    ASSERT_EQ(curve.setEntries(points, n), QE_OK);
    for (uint32_t k = 1; k <= n - 2; ++k) {
        // Eight entries give 5 spans, so entry 3 lies at t = 2 / 5.
        const float t = float(k - 1) / float(n - 3);
        EXPECT_NEAR(curve.evaluate(t), points[k], 1e-5f) << "entry " << k;
    }
    // Continuous across a span boundary.
    const float t = 2.0f / float(n - 3);
    // The two samples lie just either side of entry 3, in different spans.
    EXPECT_NEAR(curve.evaluate(t - 1e-6f), curve.evaluate(t + 1e-6f), 1e-3f);
}

TEST(CatmullRomCurve, OutOfRangeAndShortCurvesStayInside)
{
    TestHeap heap;
    CatmullRomCurve curve(heap.heap);
    EXPECT_EQ(curve.evaluate(0.5f), 0.0f); // no entries
    const float squares[] = {0, 1, 4, 9, 16};
    ASSERT_EQ(curve.setEntries(squares, 5), QE_OK);
    EXPECT_FLOAT_EQ(curve.evaluate(-3.0f), 1.0f);
    EXPECT_FLOAT_EQ(curve.evaluate(7.0f), 9.0f);
    // NaN is read as the start of the curve.
    EXPECT_FLOAT_EQ(curve.evaluate(std::nanf("")), 1.0f);
    // The largest float below 1, where a rounding slip could select a span past the last one.
    EXPECT_NEAR(curve.evaluate(0.99999994f), 9.0f, 1e-4f);
}

// Too short for a span: a straight line through the entries at equal steps of t, never a read
// past the end (the sanitizer build would catch one).
TEST(CatmullRomCurve, ShortListsReadAsStraightLines)
{
    struct Case {
        std::vector<float> entries;
        float t, expect;
    };
    // With {1, 3, 2}, t = 0.75 is position 1.5, half way from 3 to 2, hence 2.5.
    const Case cases[] = {
        {{}, 0.5f, 0.0f},       {{4}, 0.0f, 4.0f},       {{4}, 1.0f, 4.0f},          {{2, 6}, 0.0f, 2.0f},
        {{2, 6}, 0.25f, 3.0f},  {{2, 6}, 1.0f, 6.0f},    {{1, 3, 2}, 0.25f, 2.0f},   {{1, 3, 2}, 0.5f, 3.0f},
        {{1, 3, 2}, 0.75f, 2.5f}, {{1, 3, 2}, 1.0f, 2.0f}, {{1, 3, 2}, -1.0f, 1.0f}, {{1, 3, 2}, 0.99999994f, 2.0f},
    };
    for (const Case& c : cases) {
        TestHeap heap;
        CatmullRomCurve curve(heap.heap);
        ASSERT_EQ(curve.setEntries(c.entries.data(), uint32_t(c.entries.size())), QE_OK);
        EXPECT_NEAR(curve.evaluate(c.t), c.expect, 1e-5f) << c.entries.size() << " entries at " << c.t;
        // An exact-size copy on the heap, so a read past the end is an error the sanitizer reports.
        std::vector<float> exact(c.entries);
        EXPECT_NEAR(qeCatmullRomEvaluate(exact.data(), uint32_t(exact.size()), c.t), c.expect, 1e-5f);
    }
    const float nanT = std::nanf("");
    const float two[] = {2, 6};
    EXPECT_EQ(qeCatmullRomEvaluate(two, 2, nanT), 2.0f);
}

TEST(CatmullRomCurve, PoolRefusalLeavesItEmpty)
{
    std::vector<uint8_t> buffer(256 + 16);
    QeMemoryHeap small(buffer.data(), 256, QeHeapDesc(QeAllocDesc("tiny"), 32));
    CatmullRomCurve curve(small);
    // 1000 floats need 4000 bytes, far more than the 256-byte heap has.
    std::vector<float> many(1000, 1.0f);
    EXPECT_EQ(curve.setEntries(many.data(), 1000), QE_ENOMEM);
    EXPECT_EQ(curve.entryCount(), 0u);
    EXPECT_EQ(curve.evaluate(0.5f), 0.0f);
}
