#include "base/core/maths/QeCatmullRomCurve.h"

#include "base/core/memory/QeMemoryHeap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qevo;

namespace {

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
        const float t = float(k - 1) / float(n - 3);
        EXPECT_NEAR(curve.evaluate(t), points[k], 1e-5f) << "entry " << k;
    }
    // Continuous across a span boundary.
    const float t = 2.0f / float(n - 3);
    EXPECT_NEAR(curve.evaluate(t - 1e-6f), curve.evaluate(t + 1e-6f), 1e-3f);
}

TEST(CatmullRomCurve, OutOfRangeAndShortCurvesStayInside)
{
    TestHeap heap;
    CatmullRomCurve curve(heap.heap);
    EXPECT_EQ(curve.evaluate(0.5f), 0.0f); // no entries
    const float three[] = {1, 2, 3};
    ASSERT_EQ(curve.setEntries(three, 3), QE_OK);
    EXPECT_EQ(curve.evaluate(0.5f), 0.0f); // fewer than 4
    const float squares[] = {0, 1, 4, 9, 16};
    ASSERT_EQ(curve.setEntries(squares, 5), QE_OK);
    EXPECT_FLOAT_EQ(curve.evaluate(-3.0f), 1.0f);
    EXPECT_FLOAT_EQ(curve.evaluate(7.0f), 9.0f);
    EXPECT_FLOAT_EQ(curve.evaluate(std::nanf("")), 1.0f);
    EXPECT_NEAR(curve.evaluate(0.99999994f), 9.0f, 1e-4f);
}

TEST(CatmullRomCurve, PoolRefusalLeavesItEmpty)
{
    std::vector<uint8_t> buffer(256 + 16);
    QeMemoryHeap small(buffer.data(), 256, QeHeapDesc(QeAllocDesc("tiny"), 32));
    CatmullRomCurve curve(small);
    std::vector<float> many(1000, 1.0f);
    EXPECT_EQ(curve.setEntries(many.data(), 1000), QE_ENOMEM);
    EXPECT_EQ(curve.entryCount(), 0u);
    EXPECT_EQ(curve.evaluate(0.5f), 0.0f);
}
