// The steering request solver: resolve's three ways of combining the sides, the bank of four and
// who gets replaced, dropped requests, the in-line attract floor and the exponential.
#include "ai/AISteeringSolver.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace game;
using qevo::QeVector4;

namespace {

// A kart at the origin facing +z, up +y, self radius 1, offset angles 45°.
AISteeringSolver facingZ(float selfRadius = 1.0f)
{
    AISteeringSolver solver;
    solver.beginFrame(SteeringFrame{{0, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, selfRadius, 45.0f, 45.0f});
    return solver;
}

// A repel request 2 m straight ahead of radius 1: the kart would touch it, so its weight is the
// full combined radius 2, capped at `response`.
SteeringRequest ahead(int32_t priority, float response)
{
    SteeringRequest request;
    request.set({0, 0, 2, 0}, 1.0f, priority, response, 1.0f, 0.0f, false);
    return request;
}

} // namespace

TEST(AISteeringSolver, ResolveCombinesTheSides)
{
    struct Slot {
        float x, weight;
    };
    struct Case {
        const char* what;
        Slot slots[2];
        uint32_t count;
        int32_t combine;
        float value; // the bank's value; the result moves by minus that along the side axis
    };
    static const Case cases[] = {
        {"sum", {{3, 0.4f}, {-3, 0.3f}}, 2, AISteeringSolver::kCombineSum, 0.1f},
        {"difference", {{3, 0.4f}, {-3, 0.3f}}, 2, AISteeringSolver::kCombineDifference, 0.1f},
        {"stronger", {{3, 0.4f}, {-3, 0.3f}}, 2, AISteeringSolver::kCombineStronger, 0.4f},
        {"stronger, left alone", {{-3, 0.3f}, {0, 0}}, 1, AISteeringSolver::kCombineStronger, -0.3f},
    };
    for (const Case& c : cases) {
        AISteeringSolver solver = facingZ();
        for (uint32_t i = 0; i < c.count; ++i) {
            solver.repel[i].clear();
            solver.repel[i].local = {c.slots[i].x, 0.0f, 10.0f, 0.0f};
            solver.repel[i].weight = c.slots[i].weight;
        }
        solver.repelCount = c.count;
        solver.resolve(c.combine);
        EXPECT_NEAR(-solver.result.x, c.value, 1e-6f) << c.what;
        EXPECT_EQ(solver.repelRight + solver.repelLeft, 0) << c.what << ": 10 m ahead is not alongside";
    }
}

TEST(AISteeringSolver, TheBankKeepsTheFourMostImportant)
{
    struct Case {
        const char* what;
        int32_t priority;
        float response;
        int32_t added;
        int32_t keptPriority; // of slot 0 afterwards
    };
    // The bank holds four priority-5 slots; slot 0 is the weakest (0.5), the rest 0.9.
    static const Case cases[] = {
        {"more important", 3, 0.2f, AISteeringSolver::kStored, 3},
        {"as important, stronger", 5, 0.7f, AISteeringSolver::kStored, 5},
        {"as important, weaker", 5, 0.4f, AISteeringSolver::kDropped, 5},
        {"less important", 7, 1.0f, AISteeringSolver::kDropped, 5},
    };
    for (const Case& c : cases) {
        AISteeringSolver solver = facingZ();
        ASSERT_EQ(solver.addRepel(ahead(5, 0.5f)), AISteeringSolver::kStored);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(solver.addRepel(ahead(5, 0.9f)), AISteeringSolver::kStored);
        EXPECT_EQ(solver.addRepel(ahead(c.priority, c.response)), c.added) << c.what;
        EXPECT_EQ(solver.repelCount, 4u);
        EXPECT_EQ(solver.repel[0].priority, c.keptPriority) << c.what;
        EXPECT_EQ(solver.repelRequests, 5);
    }
}

TEST(AISteeringSolver, WeightlessRequestsAreDropped)
{
    AISteeringSolver solver = facingZ();
    SteeringRequest aside;
    aside.set({10, 0, 2, 0}, 1.0f, 1, 1.0f, 1.0f, 0.0f, false); // 10 m aside: beyond both radii
    EXPECT_EQ(solver.addRepel(aside), AISteeringSolver::kDropped);
    EXPECT_EQ(solver.repelCount, 0u);
    EXPECT_EQ(solver.mostRepelRequests, 1);

    // Both radii 0: no size to steer round, and no 0/0 weight.
    AISteeringSolver pointLike = facingZ(0.0f);
    SteeringRequest point;
    point.set({0, 0, 2, 0}, 0.0f, 1, 1.0f, 1.0f, 0.0f, false);
    EXPECT_EQ(pointLike.addRepel(point), AISteeringSolver::kDropped);
    EXPECT_EQ(pointLike.addAttract(point), AISteeringSolver::kDropped);
    EXPECT_EQ(pointLike.repelCount + pointLike.attractCount, 0u);

    // An attract target in line with the kart within its own radius pulls only the floor.
    SteeringSlot inLine;
    inLine.clear();
    inLine.flags = kSlotAttract;
    inLine.target = {0, 0, 0.5f, 0};
    inLine.radius = 1.0f;
    EXPECT_EQ(solver.evaluate(inLine), AISteeringSolver::kDropped);
    EXPECT_EQ(inLine.weight, 0.00001f);

    SteeringRequest through;
    through.set({2, 0, 6, 0}, 2.0f, 1, 1.0f, 1.0f, 0.0f, false); // 2 m aside, 6 ahead
    ASSERT_EQ(solver.addAttract(through), AISteeringSolver::kStored);
    solver.resolve(AISteeringSolver::kCombineSum);
    EXPECT_GT(solver.result.x, 0.0f) << "an attractor to the side pulls toward it";
}

TEST(AISteeringSolver, ExponentialIsThePolynomialAboveItsFloor)
{
    EXPECT_EQ(qeExpApprox(0.0f), 1.0f);
    EXPECT_NEAR(qeExpApprox(1.0f), std::exp(1.0f), 1e-4f);
    EXPECT_NEAR(qeExpApprox(2.0f), 7.3810f, 1e-3f);
    EXPECT_EQ(qeExpApprox(-20.0f) > 0.0f, true) << "never below 2^-23";
    AISteeringSolver solver;
    EXPECT_FLOAT_EQ(solver.repelNormaliser, 2.0f / (qeExpApprox(2.0f) + 1.0f));
}
