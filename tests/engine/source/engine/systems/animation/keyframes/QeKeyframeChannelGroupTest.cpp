/*
 * Tests keyframe evaluation, from the free functions that find a span, solve a cubic or evaluate a
 * Bezier segment up to whole groups read from packets. The group tests go through Rig, which
 * builds a packet in memory, reads it into a group, puts the group in a set, makes a target row
 * from the set's own names and binds the two. Its eval() samples into an output block with four
 * floats per slot, so component k of slot s is values[4 * s + k]. Expected numbers follow by hand
 * from the key data.
 */
#include "engine/systems/animation/keyframes/QeKeyframeChannelGroup.h"

#include "KeyframeTestPackage.h"
#include "QeKeyframeTestFixture.h"
#include "base/core/values/QeValuePackage.h"
#include "engine/systems/animation/keyframes/QeKeyframeBinding.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelSet.h"

#include <cfloat>
#include <cmath>

using namespace qevo;
using kftest::TestChannel;

namespace {

// One packet read into a group, bound onto row 0 of a target list filled from it.
struct Rig {
    std::vector<uint8_t> bytes;
    // The group keeps pointers into these floats after the read, so they have to live as long as
    // the group does.
    kftest::TestData data;
    QeValuePackage package{};
    uint32_t root = 0;
    QeKeyframeChannelGroup* group = nullptr;
    QeKeyframeChannelSet set;
    QeKeyframeTargetList targets;
    QeKeyframeBindingSet bindings;
    QeKeyframeOutputBlock out;
    // Stored because a fatal gtest assertion can't be used in a constructor; a test can assert it
    // before it evaluates.
    QEerrno readResult = QE_OK;

    // The packet range defaults to 0..1 although some tests have keys up to 3 or 4. Sampling goes
    // by the key times, not by this range: pos[x] below still interpolates at time 1.5.
    Rig(uint32_t kind, const std::vector<TestChannel>& channels, float minTime = 0.0f, float maxTime = 1.0f)
    {
        bytes = kftest::buildPacket(kind, minTime, maxTime, channels, data, &root);
        EXPECT_EQ(qeLoadPackage(bytes.data(), uint32_t(bytes.size()), &package), QE_OK);
        group = QeKeyframeChannelGroup::create(kind);
        readResult = group->read(package, root, data.floats.data(), uint32_t(data.floats.size() * 4));
        set.setGroupCount(1);
        set.setGroup(0, group);
        // The row takes its slots from the set's channel names, so this must follow setGroup and
        // precede bind, which needs those slots. The output block comes last because its size is
        // the slot count.
        qeFillNameTable(targets, 0, set);
        EXPECT_EQ(bindings.bind(set, targets), QE_OK);
        out.init(targets.slotCount(0));
    }
    ~Rig()
    {
        // The set holds a plain pointer to the group and doesn't free it, so bindings and set let
        // go before the group is destroyed.
        bindings.clear();
        set.clear();
        qeKeyframeChannelGroupDestroy(group);
    }
    // Each call writes into the same output block, so a pointer from an earlier call shows the
    // newest sample.
    const float* eval(float t)
    {
        set.evaluate(bindings, 0, t, out);
        return out.values;
    }
    int32_t slot(const char* name) const { return targets.findSlotByName(0, name); }
};

} // namespace

using KeyframeGroupTest = KeyframeTest;

// A time equal to an inner key belongs to the span that ends there: 2.0 in {0, 1, 2, 4} gives
// index 1 with fraction 1, not index 2 with fraction 0. Earlier times clamp to the start of span
// 0, later ones to the end of span 2.
TEST(KeyframeSpan, BisectsAndClamps)
{
    const float times[] = {0.0f, 1.0f, 2.0f, 4.0f};
    struct Case {
        float t;
        uint32_t index;
        float fraction;
    };
    const Case cases[] = {{-1.0f, 0, 0.0f}, {0.0f, 0, 0.0f}, {0.5f, 0, 0.5f}, {1.0f, 0, 1.0f},
                          {2.0f, 1, 1.0f},  {3.0f, 2, 0.5f}, {4.0f, 2, 1.0f}, {9.0f, 2, 1.0f}};
    for (const Case& c : cases) {
        uint32_t index = 99;
        float f = -1.0f;
        qeKeyframeFindSpan(times, 4, c.t, &index, &f);
        EXPECT_EQ(index, c.index) << c.t;
        EXPECT_FLOAT_EQ(f, c.fraction) << c.t;
    }
    uint32_t index;
    float f;
    qeKeyframeFindSpan(times, 4, NAN, &index, &f); // ends, fraction in range
    EXPECT_LT(index, 3u);
    EXPECT_TRUE(f >= 0.0f && f <= 1.0f);
    // Two keys at the same time make a span of length zero, where a plain division would be 0 / 0.
    // The fraction has to be 1, which selects the later key.
    const float flat[] = {1.0f, 1.0f};
    qeKeyframeFindSpan(flat, 2, 1.0f, &index, &f);
    EXPECT_EQ(f, 1.0f);
}

// Short channels walk to their span, long ones bisect: every length gives the span the
// bisection of the keyframe layer's definition gives, at keys, between them, outside and for NaN.
TEST(KeyframeSpan, EveryLengthFindsTheBisectedSpan)
{
    for (uint32_t n = 2; n <= 20; ++n) {
        std::vector<float> times;
        // The times are 0, 1.5, 4, 7.5 and so on. The gaps start at 1.5 and grow, so a query 0.25
        // after a key stays inside that key's span.
        for (uint32_t k = 0; k < n; ++k)
            times.push_back(0.5f * float(k * k) + float(k));
        std::vector<float> queries = {-1.0f, NAN, times.back() + 1.0f};
        for (uint32_t k = 0; k < n; ++k) {
            queries.push_back(times[k]);
            queries.push_back(times[k] + 0.25f);
        }
        for (float t : queries) {
            uint32_t lo = 0, hi = n - 1;
            while (hi - lo != 1) {
                uint32_t mid = lo + (hi - lo) / 2;
                if (t > times[mid])
                    lo = mid;
                // With NaN both plain comparisons are false. The negated one still moves hi, so
                // the loop ends at span 0 instead of running forever.
                if (times[mid] >= t || !(t > times[mid]))
                    hi = mid;
            }
            uint32_t index = 99;
            float f = -1.0f;
            qeKeyframeFindSpan(times.data(), n, t, &index, &f);
            EXPECT_EQ(index, lo) << n << " keys, time " << t;
        }
    }
}

TEST(KeyframeCubic, FindsRealRoots)
{
    struct Case {
        float c0, c1, c2, c3;
        std::vector<float> roots;
    };
    // Coefficients run from the constant term up: -6, 11, -6, 1 is x^3 - 6x^2 + 11x - 6 = (x -
    // 1)(x - 2)(x - 3). A repeated root is counted once, so (x - 1)^2 (x + 2) must give two roots,
    // not three.
    const Case cases[] = {
        {-6.0f, 11.0f, -6.0f, 1.0f, {1.0f, 2.0f, 3.0f}}, // three roots
        {-8.0f, 0.0f, 0.0f, 1.0f, {2.0f}},              // one real root
        {0.0f, 0.0f, 0.0f, 2.0f, {0.0f}},               // triple root
        {2.0f, -3.0f, 0.0f, 1.0f, {-2.0f, 1.0f}},       // double root at 1
    };
    for (const Case& c : cases) {
        float roots[3];
        uint32_t n = qeKeyframeSolveCubic(c.c0, c.c1, c.c2, c.c3, roots);
        ASSERT_EQ(n, c.roots.size()) << c.c0;
        for (float expected : c.roots) {
            bool found = false;
            for (uint32_t i = 0; i < n; ++i)
                found = found || std::fabs(roots[i] - expected) < 2e-3f;
            EXPECT_TRUE(found) << "root " << expected << " of case " << c.c0;
        }
    }
}

TEST_F(KeyframeGroupTest, LinearScalarComponentsShareTheBaseSlot)
{
    // The bracketed suffix picks a component of the slot named before it, so the four pos channels
    // fill v[0] to v[3]. "fov" has no suffix and writes component 0 of slot 1, which is v[4].
    Rig rig(QE_KEYFRAME_LINEAR_SCALAR, {{"pos[x]", 3, {0.0f, 2.0f}, {0.0f, 10.0f}},
                                        {"pos[y]", 3, {0.0f, 2.0f}, {1.0f, 3.0f}},
                                        {"pos[z]", 3, {1.0f}, {7.0f}},
                                        {"pos[w]", 3, {0.0f, 1.0f, 2.0f}, {0.0f, 4.0f, 0.0f}},
                                        {"fov", 4, {0.0f, 1.0f}, {5.0f, 6.0f}}});
    ASSERT_EQ(rig.readResult, QE_OK);
    ASSERT_EQ(rig.targets.slotCount(0), 2u); // kind 3 first: "pos", then kind 4: "fov"
    EXPECT_EQ(rig.slot("pos"), 0);
    EXPECT_EQ(rig.slot("fov"), 1);
    struct Case {
        float t;
        float x, y, z, w, fov;
    };
    // At 0.5, pos[x] is a quarter of the way from 0 to 10, so 2.5, while pos[w] is halfway through
    // its first span, so 2. Channels clamp at their own last key: fov stays 6 from time 1 on.
    const Case cases[] = {{-5.0f, 0, 1, 7, 0, 5},  {0.5f, 2.5f, 1.5f, 7, 2, 5.5f}, {1.0f, 5, 2, 7, 4, 6},
                          {1.5f, 7.5f, 2.5f, 7, 2, 6}, {10.0f, 10, 3, 7, 0, 6}};
    for (const Case& c : cases) {
        const float* v = rig.eval(c.t);
        EXPECT_FLOAT_EQ(v[0], c.x) << c.t;
        EXPECT_FLOAT_EQ(v[1], c.y) << c.t;
        EXPECT_FLOAT_EQ(v[2], c.z) << c.t;
        EXPECT_FLOAT_EQ(v[3], c.w) << c.t;
        EXPECT_FLOAT_EQ(v[4], c.fov) << c.t;
        EXPECT_EQ(rig.out.weights[0], 1.0f);
        EXPECT_EQ(rig.out.weights[1], 1.0f);
    }
}

TEST_F(KeyframeGroupTest, LinearVectorAndOneKey)
{
    // Time 1 is a quarter of 0..4, so scl gives {1, 2, 3, 4}, the same as the constant col, and
    // one loop can check both.
    Rig rig(QE_KEYFRAME_LINEAR_VECTOR, {{"scl", 2, {0.0f, 4.0f}, {0, 0, 0, 0, 4, 8, 12, 16}},
                                        {"col", 4, {3.0f}, {1, 2, 3, 4}}});
    ASSERT_EQ(rig.readResult, QE_OK);
    const float* v = rig.eval(1.0f);
    int32_t s = rig.slot("scl"), c = rig.slot("col");
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(v[4 * s + k], float(k + 1));
        EXPECT_FLOAT_EQ(v[4 * c + k], float(k + 1));
    }
}

TEST_F(KeyframeGroupTest, SlerpBlendsSphericallyOrLinearlyWhenClose)
{
    const float h = std::sqrt(0.5f);
    Rig rig(QE_KEYFRAME_QUAT_SLERP, {{"far", 1, {0.0f, 1.0f}, {0, 0, 0, 1, 0, 0, 1, 0}},
                                     {"near", 1, {0.0f, 1.0f}, {0, 0, 0, 1, 0.0447f, 0, 0, 0.999f}}});
    ASSERT_EQ(rig.readResult, QE_OK);
    const float* v = rig.eval(0.5f);
    int32_t far = rig.slot("far"), near = rig.slot("near");
    EXPECT_NEAR(v[4 * far + 2], h, 2e-3f); // 180 degrees about z, half way: 90 degrees
    EXPECT_NEAR(v[4 * far + 3], h, 2e-3f);
    // The linear blend isn't normalized: the result is about 0.99975 long, and scaling it back to
    // 1 would break these tight comparisons.
    EXPECT_FLOAT_EQ(v[4 * near + 0], 0.5f * 0.0447f); // dot 0.999: plain linear blend
    EXPECT_FLOAT_EQ(v[4 * near + 3], 0.5f * 1.0f + 0.5f * 0.999f);
}

TEST_F(KeyframeGroupTest, BezierScalarFollowsItsControls)
{
    // key: value, in-control value, in-control time, out-control value, out-control time
    Rig rig(QE_KEYFRAME_BEZIER_SCALAR,
            {{"even", 3, {0.0f, 3.0f}, {0, 0, 0, 1, 1, /**/ 3, 2, 2, 0, 0}}, // straight line in time and value
             {"ease", 3, {0.0f, 1.0f}, {0, 0, 0, 0, 0.5f, /**/ 1, 1, 0.5f, 0, 0}}});
    ASSERT_EQ(rig.readResult, QE_OK);
    const float* v = rig.eval(1.5f);
    EXPECT_NEAR(v[4 * rig.slot("even")], 1.5f, 1e-5f);
    v = rig.eval(0.5f);
    EXPECT_NEAR(v[4 * rig.slot("ease")], 0.5f, 1e-3f); // symmetric ease: midpoint
    // The time curve 1.5u(1 - u) + u^3 reaches 0.25 at u of about 0.202, where the value 3u^2 -
    // 2u^3 is about 0.106.
    v = rig.eval(0.25f);
    float ease = v[4 * rig.slot("ease")];
    EXPECT_LT(ease, 0.25f); // slow start
    EXPECT_GT(ease, 0.0f);
}

TEST(KeyframeBezier, UsesTheFractionOrUOne)
{
    struct Case {
        float t0, y0, outT, outY, inT, inY, t1, y1, time, fraction, expected;
    };
    // The first row's time 0 disagrees with its fraction 0.5, which shows that the fraction
    // decides: u = 0.5 on the values 0, 2, 1, 3 gives 0.75 + 0.375 + 0.375 = 1.5. A root outside
    // 0..1 ends at y1 on either side, so even time -3 yields 1.
    const Case cases[] = {
        {0, 0, 1, 2, 2, 1, 3, 3, 0.0f, 0.5f, 1.5f},   // evenly spaced control times: u = fraction
        {0, 0, 0.5f, 0.25f, 0.5f, 0.75f, 1, 1, 5.0f, 0.5f, 1.0f},  // root beyond 1: u = 1
        {0, 0, 0.5f, 0.25f, 0.5f, 0.75f, 1, 1, -3.0f, 0.5f, 1.0f}, // root below 0: u = 1
        {0, 2, 0.5f, 0.25f, 0.5f, 0.75f, 1, 1, 0.3f, 0.0f, 2.0f},  // fraction exactly 0: u = 0
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(qeKeyframeBezier(c.t0, c.y0, c.outT, c.outY, c.inT, c.inY, c.t1, c.y1, c.time, c.fraction),
                    c.expected, 1e-5f)
            << c.time;
    }
}

TEST_F(KeyframeGroupTest, BezierVectorEvaluatesEachComponent)
{
    // Per component c a straight line from 0 to c + 1 over times 0..3, controls at the thirds.
    std::vector<float> keys;
    // A vector key takes 20 floats: the five of a scalar key for component 0, then those for 1, 2
    // and 3. All of key 0 must precede key 1.
    for (int c = 0; c < 4; ++c)
        keys.insert(keys.end(), {0.0f, 0.0f, 0.0f, float(c + 1) / 3.0f, 1.0f});
    for (int c = 0; c < 4; ++c)
        keys.insert(keys.end(), {float(c + 1), float(c + 1) * 2.0f / 3.0f, 2.0f, 0.0f, 0.0f});
    Rig rig(QE_KEYFRAME_BEZIER_VECTOR, {{"v", 1, {0.0f, 3.0f}, keys}});
    ASSERT_EQ(rig.readResult, QE_OK);
    const float* v = rig.eval(1.5f);
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(v[c], 0.5f * float(c + 1), 1e-4f) << c;
}

TEST_F(KeyframeGroupTest, UndrivenSlotsKeepValuesWithWeightZero)
{
    Rig rig(QE_KEYFRAME_LINEAR_SCALAR, {{"a", 3, {0.0f}, {2.0f}}});
    // The block grows to two slots while the bindings still cover slot 0 alone, so slot 1 shows
    // what evaluation does to a slot without a channel.
    rig.out.release();
    ASSERT_EQ(rig.out.init(2), QE_OK); // one slot more than bound
    rig.out.values[4] = 9.0f;
    rig.out.weights[1] = 1.0f;
    rig.eval(0.0f);
    EXPECT_EQ(rig.out.weights[1], 0.0f);
    EXPECT_EQ(rig.out.values[4], 9.0f);
    EXPECT_EQ(rig.out.values[0], 2.0f);
}

TEST_F(KeyframeGroupTest, TimeRanges)
{
    QeKeyframeChannelSet empty;
    float lo, hi;
    // With no groups lo comes back above hi, which tells an empty range from a real one. FLT_MIN
    // is the smallest positive normal float, not the most negative.
    empty.getTimeRange(&lo, &hi);
    EXPECT_EQ(lo, FLT_MAX);
    EXPECT_EQ(hi, FLT_MIN);
    // These ranges come from the packets, not from the keys, which sit at time 0 in both.
    Rig a(QE_KEYFRAME_LINEAR_SCALAR, {{"a", 3, {0.0f}, {0.0f}}}, 1.0f, 3.0f);
    Rig b(QE_KEYFRAME_LINEAR_SCALAR, {{"b", 3, {0.0f}, {0.0f}}}, -2.0f, 2.0f);
    QeKeyframeChannelSet both;
    // Place 1 stays unset, so the range has to skip it.
    ASSERT_EQ(both.setGroupCount(3), QE_OK);
    both.setGroup(0, a.group);
    both.setGroup(2, b.group);
    both.getTimeRange(&lo, &hi);
    EXPECT_EQ(lo, -2.0f);
    EXPECT_EQ(hi, 3.0f);
}

TEST_F(KeyframeGroupTest, CreateRejectsUnknownKinds)
{
    QeErrnoScope scope;
    EXPECT_EQ(QeKeyframeChannelGroup::create(5), nullptr);
    EXPECT_EQ(scope.code, QE_EINVAL);
    EXPECT_STREQ(qeKeyframeSemanticKindName(1), "rotation_quaternion");
    EXPECT_EQ(qeKeyframeSemanticKindName(5), nullptr);
}
