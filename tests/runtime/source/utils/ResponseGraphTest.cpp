// The smoothing filter over game values, and the cubic spline segment.
#include "utils/ResponseGraph.h"
#include "utils/SplineSegment.h"

#include "game_values/GameValueDatabase.h"
#include "game_values/GameValuePayload.h"
#include "runtime/source/game_values/GameValueTestFile.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace game;
using qevo::QeVector4;

// Sets up a database with one set of "kart.steer" values for the ResponseGraph tests, which bind a
// graph to that name prefix, feed it inputs and read back the filtered value. No database is
// passed to bind, so the fixture has to fill its own before a graph is bound. The SplineSegment
// tests do not use the fixture and set the polynomial's coefficients directly.
class ResponseGraphValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(database.initialise(&pool, nullptr), qevo::QE_OK);
        const std::vector<uint8_t> file = gvtest::gvdbFile(1, {
            {"kart.steer.smoothing", GAME_RECORD_FLOAT, "2", ""},
            {"kart.steer.default", GAME_RECORD_FLOAT, "1", ""},
            {"kart.steer.minInput", GAME_RECORD_FLOAT, "-1", ""},
            {"kart.steer.maxInput", GAME_RECORD_FLOAT, "1", ""},
            {"kart.steer.minOutput", GAME_RECORD_FLOAT, "-30", ""},
            {"kart.steer.maxOutput", GAME_RECORD_FLOAT, "30", ""},
        });
        ASSERT_EQ(database.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
    }
    void TearDown() override { database.shutdown(); }

    // Declared before the database, which is given a pointer to it, so that it is destroyed after
    // it.
    qetest::QeTestPool pool;
    GameValueDatabase database;
};

TEST_F(ResponseGraphValues, BindReadsTheParametersAndResets)
{
    ResponseGraph graph;
    graph.bind("kart.steer");
    EXPECT_EQ(graph.getValue(), 1.0f);
    EXPECT_EQ(graph.getSmoothing(), 2.0f);
    EXPECT_EQ(graph.getMinInput(), -1.0f);
    EXPECT_EQ(graph.getMaxInput(), 1.0f);
    EXPECT_EQ(graph.getMinOutput(), -30.0f);
    EXPECT_EQ(graph.getMaxOutput(), 30.0f);
}

TEST_F(ResponseGraphValues, UpdateMovesByTheSmoothingRateOrJumps)
{
    struct Case {
        bool smoothing;
        float input;
        float dt;
        float expect;
    };
    // With smoothing, a step covers the fraction smoothing * dt of the gap: from 1 towards 5 it is
    // 1 + 4 * 2 * 0.1 = 1.8. Without smoothing the value jumps to the input even when dt is 0. An
    // input of 5 is used as it is, although maxInput is 1.
    const Case cases[] = {
        {true, 5.0f, 0.1f, 1.0f + (5.0f - 1.0f) * 2.0f * 0.1f},
        {true, -3.0f, 0.25f, 1.0f + (-3.0f - 1.0f) * 2.0f * 0.25f},
        {true, 1.0f, 0.5f, 1.0f},
        {false, 5.0f, 0.1f, 5.0f},
        {false, -3.0f, 0.0f, -3.0f},
    };
    for (const Case& c : cases) {
        ResponseGraph graph(c.smoothing);
        graph.bind("kart.steer");
        EXPECT_FLOAT_EQ(graph.update(c.input, c.dt), c.expect) << c.input << " " << c.smoothing;
    }
    ResponseGraph graph;
    graph.bind("kart.steer");
    graph.update(5.0f, 0.1f);
    // Back from 1.8 to the bound default.
    graph.reset();
    EXPECT_EQ(graph.getValue(), 1.0f);
}

TEST_F(ResponseGraphValues, MissingValuesReadZero)
{
    ResponseGraph graph;
    graph.bind("kart.nothing");
    EXPECT_EQ(graph.getValue(), 0.0f);
    EXPECT_EQ(graph.getSmoothing(), 0.0f);
    EXPECT_EQ(graph.update(9.0f, 1.0f), 0.0f) << "a smoothing of 0 never moves";
    // Neither an overlong name nor a null one is an error; the parameters read 0.
    graph.bind(std::string(200, 'p').c_str()); // names too long to look up
    EXPECT_EQ(graph.getDefault(), 0.0f);
    graph.bind(nullptr);
    EXPECT_EQ(graph.getDefault(), 0.0f);
}

TEST(SplineSegment, EvaluateAndTangent)
{
    // The curve is half of c0 + c1 t + c2 t^2 + c3 t^3, so at 0.5 the point is (2, 0.5, 0.75).
    // c[3] is zero, which leaves the cubic term unchecked here.
    SplineSegment s;
    s.c[0] = QeVector4{2.0f, 0.0f, 0.0f, 0.0f};
    s.c[1] = QeVector4{4.0f, 2.0f, 0.0f, 0.0f};
    s.c[2] = QeVector4{0.0f, 0.0f, 6.0f, 0.0f};
    s.c[3] = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    const QeVector4 p = s.evaluate(0.5f);
    EXPECT_FLOAT_EQ(p.x, 0.5f * (2.0f + 4.0f * 0.5f));
    EXPECT_FLOAT_EQ(p.y, 0.5f * (2.0f * 0.5f));
    EXPECT_FLOAT_EQ(p.z, 0.5f * (6.0f * 0.25f));
    const QeVector4 t = s.evaluateTangent(0.0f); // derivative (2, 1, 0)
    EXPECT_FLOAT_EQ(t.x, 2.0f / std::sqrt(5.0f));
    EXPECT_FLOAT_EQ(t.y, 1.0f / std::sqrt(5.0f));
    EXPECT_FLOAT_EQ(t.z, 0.0f);

    // All coefficients of a new segment are zero, so there is no direction to normalise; the
    // tangent must be zero and not NaN.
    SplineSegment still;
    const QeVector4 zero = still.evaluateTangent(0.3f);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
}

TEST(SplineSegment, LengthIsOneHundredFirstStepsAndCached)
{
    SplineSegment s;
    s.c[1] = QeVector4{6.0f, 8.0f, 0.0f, 0.0f}; // speed 0.5 x |(6, 8)| = 5
    // Makes the speed change along the curve, so the first step differs from the later ones. That
    // step is (0.035, 0.04), which gives a length of about 5.32.
    s.c[2] = QeVector4{100.0f, 0.0f, 0.0f, 0.0f};
    const QeVector4 a = s.evaluate(0.0f);
    const QeVector4 b = s.evaluate(0.01f);
    const float expect = 100.0f * std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
    EXPECT_FLOAT_EQ(s.getLength(), expect);
    // Changing the coefficients does not refresh the length, so they have to be set before the
    // first getLength call.
    s.c[1] = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_FLOAT_EQ(s.getLength(), expect) << "cached";
    EXPECT_FLOAT_EQ(s.length, expect);
}
