/*
 * Pins the generator to known MT19937 output and checks seeding and the two range helpers.
 * Sequences are compared draw by draw, so the result of a check depends on how many numbers were
 * taken before it. The last range checks run a second generator from the same seed to show which
 * raw draw a result comes from.
 */
#include "base/core/maths/QeRandom.h"

#include <gtest/gtest.h>

using namespace qevo;

// Reference values: CPython's MT19937 (random.setstate) loaded with the 69069-seeded state;
// the first ten are the published output of the original generator for seed 4357.
TEST(QeRandom, DefaultSeedReferenceSequence)
{
    static const uint32_t first[] = {3510405877u, 4290933890u, 2191955339u, 564929546u, 152112058u,
                                     4262624192u, 2687398418u, 268830360u, 1763988213u, 578848526u};
    QeRandom unseeded; // seeds itself with 4357 on the first draw
    QeRandom seeded;
    seeded.seed(4357);
    for (uint32_t expect : first) {
        EXPECT_EQ(unseeded.next(), expect);
        EXPECT_EQ(seeded.next(), expect);
    }
    // Ten draws are already taken, so 613 more make the next one zero-based draw 623, the last of
    // the first 624-word block; the draws after it need a regenerated state.
    for (int i = 10; i < 623; ++i)
        seeded.next();
    static const uint32_t acrossBlock[] = {730882493u, 2222118351u, 4107301035u, 2687550208u}; // draws 623..626
    for (uint32_t expect : acrossBlock)
        EXPECT_EQ(seeded.next(), expect);
    for (int i = 627; i < 1999; ++i)
        seeded.next();
    EXPECT_EQ(seeded.next(), 842677508u); // draw 1999
}

TEST(QeRandom, SeedingForcesTheLowBitAndRestarts)
{
    QeRandom a, b, c;
    a.seed(4357);
    // 4356 is even and becomes 4357 once its low bit is set, so both streams agree.
    b.seed(4356);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(a.next(), b.next());
    c.seed(0x12345678);
    static const uint32_t expect[] = {3031011108u, 2406650583u, 3449048285u, 328225484u, 1867768097u};
    for (uint32_t e : expect)
        EXPECT_EQ(c.next(), e);
    c.seed(0x12345678);
    EXPECT_EQ(c.next(), expect[0]);
    EXPECT_EQ(c.index, 1u);
}

TEST(QeRandom, Ranges)
{
    QeRandom r;
    r.seed(7);
    uint32_t before = r.index;
    EXPECT_EQ(r.rangeInt(5, 5), 5);
    EXPECT_EQ(r.index, before); // no draw
    for (int i = 0; i < 10000; ++i) {
        int32_t v = r.rangeInt(-3, 4);
        ASSERT_GE(v, -3);
        ASSERT_LT(v, 4);
        float f = r.rangeFloat(1.0f, 2.0f);
        ASSERT_GE(f, 1.0f);
        ASSERT_LT(f, 2.0f);
    }
    QeRandom s, t;
    s.seed(99);
    t.seed(99);
    // Each range call takes exactly one draw, which keeps s and t in step for the next line.
    EXPECT_EQ(s.rangeInt(10, 20), int32_t(10 + t.next() % 10));
    EXPECT_FLOAT_EQ(s.rangeFloat(0.0f, 8.0f), float(t.next() * (1.0 / 4294967296.0) * 8.0));
}
