// The deformation lattice against hand-worked figures: refused builds, trilinear displacement
// inside and outside the box, the impact ring's moving and settled marks with the quadrant
// maxima, the impact factor curve, the impact hold, the link limits, and the state record a car
// is created with; blows that bend it and the external block that keeps the bend, the record
// made for a description, the parts that come off (and the flag when all are), the window panes
// that crack and smash, and the bent wheel mounts.
#include "engine/systems/vehicle/QeCarLattice.h"

#include "QeCarTestRig.h"
#include "engine/systems/vehicle/QeCar.h"
#include "engine/systems/vehicle/QeCarDescription.h"
#include "engine/systems/vehicle/QeCarManager.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsReports.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace qevo;

namespace {

std::unique_ptr<QeCarLattice> cube(uint32_t n, float spacing)
{
    auto lattice = std::make_unique<QeCarLattice>();
    EXPECT_EQ(lattice->build(n, n, n, spacing, QeVector4{0.0f, 0.0f, 0.0f, 1.0f}), QE_OK);
    return lattice;
}

void expectPoint(const QeVector4& got, float x, float y, float z)
{
    EXPECT_NEAR(got.x, x, 1e-6f);
    EXPECT_NEAR(got.y, y, 1e-6f);
    EXPECT_NEAR(got.z, z, 1e-6f);
}

// A 4 x 2 x 5 lattice of 0.5 m under the box car: node 7 pushed in by 0.2 m, every node value
// 3, three links; as a state record.
std::vector<uint8_t> bentRecord(QeCarLattice& lattice)
{
    EXPECT_EQ(lattice.build(4, 2, 5, 0.5f, QeVector4{-1.0f, 0.2f, -2.0f, 1.0f}), QE_OK);
    lattice.position(7).x += 0.2f;
    for (uint32_t n = 0; n < lattice.nodeCount(); ++n)
        lattice.setNodeValue(n, 3.0f);
    EXPECT_EQ(lattice.addLink(0, 1), QE_OK);
    EXPECT_EQ(lattice.addLink(7, 3), QE_OK);
    EXPECT_EQ(lattice.addLink(39, 38), QE_OK);
    std::vector<uint8_t> record(QE_LATTICE_RECORD_MAX_BYTES);
    uint32_t written = 0;
    EXPECT_EQ(lattice.writeRecord(record.data(), uint32_t(record.size()), &written), QE_OK);
    record.resize(written);
    return record;
}

void putU32(std::vector<uint8_t>& record, uint32_t offset, uint32_t value)
{
    for (uint32_t i = 0; i < 4; ++i)
        record[offset + i] = uint8_t(value >> (8 * i));
}

void putF32(std::vector<uint8_t>& record, uint32_t offset, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putU32(record, offset, bits);
}

} // namespace

TEST(QeCarLattice, BuildPlacesTheNodesOrRefusesTheGrid)
{
    struct Case {
        uint32_t nx, ny, nz;
        float spacing;
        QEerrno expected;
    };
    const Case cases[] = {
        {3, 2, 2, 0.5f, QE_OK},        {20, 20, 1, 1.0f, QE_OK},  {21, 20, 1, 1.0f, QE_EINVAL},
        {0, 2, 2, 1.0f, QE_EINVAL},    {2, 2, 2, 0.0f, QE_EINVAL}, {2, 2, 2, -1.0f, QE_EINVAL},
        {2, 2, 2, NAN, QE_EINVAL},     {2, 2, 2, INFINITY, QE_EINVAL},
        {65536, 65536, 2, 1.0f, QE_EINVAL}, // the product overflows 32 bits
        {1u << 22, 1u << 22, 1u << 22, 1.0f, QE_EINVAL}, // and 64 bits, to 0
    };
    auto lattice = std::make_unique<QeCarLattice>();
    for (const Case& c : cases) {
        QeErrnoScope scope;
        EXPECT_EQ(lattice->build(c.nx, c.ny, c.nz, c.spacing, QeVector4{1.0f, 2.0f, 3.0f, 1.0f}), c.expected)
            << c.nx << "x" << c.ny << "x" << c.nz << " h " << c.spacing;
        if (c.expected != QE_OK) {
            EXPECT_EQ(lattice->nodeCount(), 0u);
            expectPoint(lattice->displace(QeVector4{7.0f, 8.0f, 9.0f, 1.0f}), 7.0f, 8.0f, 9.0f);
        }
    }
    ASSERT_EQ(lattice->build(3, 2, 2, 0.5f, QeVector4{1.0f, 2.0f, 3.0f, 1.0f}), QE_OK);
    expectPoint(lattice->restPosition(lattice->nodeIndex(2, 1, 1)), 2.0f, 2.5f, 3.5f);
    expectPoint(lattice->position(lattice->nodeIndex(1, 0, 1)), 1.5f, 2.0f, 3.5f);
}

TEST(QeCarLattice, DisplacementIsTrilinearAndClampedToTheBox)
{
    auto lattice = cube(3, 1.0f);
    for (const QeVector4& p : {QeVector4{0.3f, 1.7f, 1.1f, 1.0f}, QeVector4{-4.0f, 9.0f, 0.5f, 1.0f}})
        expectPoint(lattice->displace(p), p.x, p.y, p.z); // all nodes at rest

    lattice->position(lattice->nodeIndex(1, 1, 1)).y += 0.5f;
    lattice->position(lattice->nodeIndex(2, 2, 2)).x += 0.3f;
    struct Case {
        QeVector4 point;
        float x, y, z;
    };
    const Case cases[] = {
        {{1.0f, 1.0f, 1.0f, 1.0f}, 1.0f, 1.5f, 1.0f},    // on the moved node
        {{0.5f, 1.0f, 1.0f, 1.0f}, 0.5f, 1.25f, 1.0f},   // half way along x
        {{1.5f, 1.5f, 1.0f, 1.0f}, 1.5f, 1.625f, 1.0f},  // a quarter of the centre node, and 1/4 of (2,2,1)'s 0
        {{2.0f, 2.0f, 2.0f, 1.0f}, 2.3f, 2.0f, 2.0f},    // the far corner
        {{10.0f, 10.0f, 10.0f, 1.0f}, 10.3f, 10.0f, 10.0f}, // beyond it: moved as the corner
        {{-1.0f, 1.0f, 1.0f, 1.0f}, -1.0f, 1.0f, 1.0f},  // moved as (0, 1, 1), a node at rest
        {{1.0f, 1.0f, 7.0f, 1.0f}, 1.0f, 1.0f, 7.0f},    // as (1, 1, 2): at rest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y << "," << c.point.z);
        const QeVector4 moved = lattice->displace(c.point);
        expectPoint(moved, c.x, c.y, c.z);
        EXPECT_EQ(moved.w, 1.0f);
    }
    // A single node per axis moves everything by that node's displacement.
    auto single = cube(1, 2.0f);
    single->position(0).z -= 0.25f;
    expectPoint(single->displace(QeVector4{5.0f, -3.0f, 1.0f, 1.0f}), 5.0f, -3.0f, 0.75f);
}

TEST(QeCarLattice, ImpactRingMarksMovingAndSettledWithQuadrantMaxima)
{
    auto lattice = cube(3, 1.0f);
    lattice->position(lattice->nodeIndex(0, 0, 0)).x += 0.3f;
    lattice->position(lattice->nodeIndex(0, 0, 0)).y += 0.4f; // 0.5 in the low-x low-z quarter
    lattice->position(lattice->nodeIndex(2, 1, 2)).z += 0.2f; // high x, high z
    lattice->position(lattice->nodeIndex(1, 0, 0)).z += 0.1f; // x index 1 of 3 is in the low half

    lattice->recordImpactSpeed(2.0f);
    lattice->historyStep();
    EXPECT_FALSE(lattice->isMoving()) << "2 m/s is not above 3";
    lattice->recordImpactSpeed(4.0f);
    lattice->recordImpactSpeed(3.5f);
    EXPECT_FLOAT_EQ(lattice->historyMaximum(), 4.0f) << "a slot keeps its step's largest";
    for (uint32_t step = 1; step <= QE_LATTICE_HISTORY; ++step) {
        lattice->historyStep();
        EXPECT_EQ(lattice->isMoving(), step < QE_LATTICE_HISTORY) << "step " << step;
    }
    EXPECT_FLOAT_EQ(lattice->quadrantMaximum(QE_LATTICE_LOW_X_LOW_Z), 0.5f);
    EXPECT_FLOAT_EQ(lattice->quadrantMaximum(QE_LATTICE_LOW_X_HIGH_Z), 0.0f);
    EXPECT_FLOAT_EQ(lattice->quadrantMaximum(QE_LATTICE_HIGH_X_LOW_Z), 0.0f);
    EXPECT_FLOAT_EQ(lattice->quadrantMaximum(QE_LATTICE_HIGH_X_HIGH_Z), 0.2f);
}

TEST(QeCarLattice, ImpactFactorCurve)
{
    struct Case {
        float speed; // m/s
        float scale;
        float factor;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 0.093f},           {-3.0f, 1.0f, 0.093f},          {10.0f / 2.232f, 1.0f, 0.103f},
        {15.0f / 2.232f, 1.0f, 0.128f}, {125.0f / 2.232f, 1.0f, 0.58f}, {150.0f / 2.232f, 1.0f, 0.597f},
        {1000.0f, 1.0f, 0.597f},        {0.0f, 2.0f, 0.186f},           {NAN, 1.0f, 0.093f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(qeCarImpactFactor(c.speed, c.scale), c.factor, 1e-5f) << c.speed << " m/s, scale " << c.scale;
}

TEST(QeCarLattice, HoldRunsOutThenTheStrengthHalvesAway)
{
    auto lattice = cube(2, 1.0f);
    lattice->hold(0.1f, 0.004f, 5.0f, 7);
    struct Step {
        float strength, energy;
        int32_t point;
    };
    const Step steps[] = {{0.004f, 5.0f, 7}, {0.002f, 0.0f, -1}, {0.001f, 0.0f, -1}, {0.0f, 0.0f, -1}};
    for (const Step& s : steps) {
        lattice->holdStep(0.05f);
        EXPECT_FLOAT_EQ(lattice->impactStrength(), s.strength);
        EXPECT_FLOAT_EQ(lattice->impactEnergy(), s.energy);
        EXPECT_EQ(lattice->lastImpactPoint(), s.point);
    }
}

TEST(QeCarLattice, LinkLimitsAtResetStayWithinTwoTenthsAndTwoSpacings)
{
    auto lattice = std::make_unique<QeCarLattice>();
    ASSERT_EQ(lattice->build(4, 1, 1, 1.0f, QeVector4{0.0f, 0.0f, 0.0f, 1.0f}), QE_OK);
    ASSERT_EQ(lattice->addLink(0, 1), QE_OK);
    ASSERT_EQ(lattice->addLink(1, 2), QE_OK);
    ASSERT_EQ(lattice->addLink(2, 3), QE_OK);
    {
        QeErrnoScope scope;
        EXPECT_EQ(lattice->addLink(3, 4), QE_EINVAL) << "node 4 is outside the lattice";
    }
    lattice->position(1).x = 0.05f; // 0 to 1: 0.05 long
    lattice->position(3).x = 7.0f;  // 2 to 3: 5 long
    lattice->resetLinkLimits();
    EXPECT_FLOAT_EQ(lattice->link(0).maxLength, 0.2f);
    EXPECT_FLOAT_EQ(lattice->link(1).maxLength, 1.95f);
    EXPECT_FLOAT_EQ(lattice->link(2).maxLength, 2.0f);
}

TEST(QeCarLattice, TheCarsStepAdvancesTheRingAndRunsTheHold)
{
    carrig::CarRig rig{qetest::projectMaterials(), carrig::Ground::Flat, 0};
    QEerrno err = QE_OK;
    QeCar* car = rig.addCar(qetest::boxCarFiles(), QeVector4{0.0f, 0.5f, 0.0f, 1.0f}, &err);
    ASSERT_NE(car, nullptr) << err;
    QeCarLattice& lattice = car->lattice();
    EXPECT_FALSE(lattice.isEnabled()) << "no lattice record: disabled";
    EXPECT_EQ(lattice.nodeCount(), 0u);
    lattice.recordImpactSpeed(4.0f);
    lattice.hold(1.0f, 0.5f, 2.0f, 3);
    uint32_t movingSteps = 0;
    for (uint32_t step = 0; step < QE_LATTICE_HISTORY; ++step) {
        rig.step(1.0f / 60.0f);
        movingSteps += lattice.isMoving() ? 1u : 0u;
    }
    EXPECT_EQ(movingSteps, QE_LATTICE_HISTORY - 1) << "the impact stays in the ring for nine more steps";
    EXPECT_FALSE(lattice.isMoving());
    EXPECT_FLOAT_EQ(lattice.impactStrength(), 0.5f) << "the hold of 1 s has not run out";
    for (uint32_t step = 0; step < 60; ++step)
        rig.step(1.0f / 60.0f);
    EXPECT_LT(lattice.impactStrength(), 0.5f);
    EXPECT_EQ(lattice.lastImpactPoint(), -1);
}

TEST(QeCarLattice, WheelsBurstWhenTheirMountsMovePastTheBurstDistance)
{
    carrig::CarRig rig{qetest::projectMaterials(), carrig::Ground::Flat, 0};
    QEerrno err = QE_OK;
    QeCar* car = rig.addCar(qetest::boxCarFiles(), QeVector4{0.0f, 0.5f, 0.0f, 1.0f}, &err);
    ASSERT_NE(car, nullptr) << err;
    QeCarLattice& lattice = car->lattice();
    // A 5 x 3 x 7 grid of 1 m over the whole car; the box car's burst distances are 0.45 m.
    ASSERT_EQ(lattice.build(5, 3, 7, 1.0f, QeVector4{-2.0f, -1.0f, -3.0f, 1.0f}), QE_OK);
    auto bendAll = [&](float dy) {
        for (uint32_t n = 0; n < lattice.nodeCount(); ++n)
            lattice.position(n).y = lattice.restPosition(n).y + dy;
    };
    struct Case {
        bool enabled;
        float bend;
        uint8_t burst;
    };
    const Case cases[] = {{false, 0.6f, 0x0}, {true, 0.3f, 0x0}, {true, 0.6f, 0xF}, {true, 0.0f, 0xF}};
    for (const Case& c : cases) {
        lattice.setEnabled(c.enabled);
        bendAll(c.bend);
        rig.step(1.0f / 60.0f);
        EXPECT_EQ(car->damageEffects().burstTyres, c.burst) << (c.enabled ? "enabled" : "disabled") << ", bent "
                                                             << c.bend << " (a burst tyre stays burst)";
    }
    car->reset(false);
    EXPECT_EQ(car->damageEffects().burstTyres, 0) << "a full reset mends the tyres";
}

TEST(QeCarLattice, ContactSoftnessFromTheNodeValuesAndTheHoldsStrongestImpact)
{
    // 3 x 1 x 3 nodes of 1 m, each node value 2: at a node, s = 1000 kg * 15 / 2 = 7500.
    auto lattice = std::make_unique<QeCarLattice>();
    ASSERT_EQ(lattice->build(3, 1, 3, 1.0f, QeVector4{0.0f, 0.0f, 0.0f, 1.0f}), QE_OK);
    for (uint32_t n = 0; n < lattice->nodeCount(); ++n)
        lattice->setNodeValue(n, 2.0f);
    const QeVector4 atCentre{1.0f, 0.0f, 1.0f, 1.0f};

    EXPECT_EQ(lattice->contactSoftness(atCentre, 8.0f, 1000.0f, 50.0f, false), FLT_MAX) << "disabled: full stiffness";
    EXPECT_FLOAT_EQ(lattice->historyMaximum(), 5.0f) << "a body under 100 kg: at most 5 m/s";
    EXPECT_EQ(lattice->contactSoftness(atCentre, 7.0f, 1000.0f, 1000.0f, false), FLT_MAX);
    EXPECT_FLOAT_EQ(lattice->historyMaximum(), 7.0f);

    lattice->setEnabled(true);
    struct Case {
        QeVector4 point;
        float speed;     // m/s along the normal
        bool sameClass;
        float softness;
    };
    const float mph10 = 10.0f / 2.232f;
    const Case cases[] = {
        {atCentre, 0.0f, false, 7500.0f / 0.093f},              // the centre node alone is within reach
        {atCentre, mph10, false, 7500.0f / 0.103f},             // a stronger impact of the hold
        {atCentre, 0.0f, false, 7500.0f / 0.103f},              // the hold keeps its strongest
        {{1.0f, 5.0f, 1.0f, 1.0f}, 0.0f, false, 7500.0f / 0.103f}, // none within reach: the nearest node's
        {atCentre, 0.0f, true, 0.5f * 7500.0f / 0.103f},        // same material class
    };
    lattice->setClassFactors(0.5f, 1.0f);
    for (const Case& c : cases)
        EXPECT_NEAR(lattice->contactSoftness(c.point, c.speed, 1000.0f, 1000.0f, c.sameClass), c.softness, 0.5f)
            << c.point.x << "," << c.point.y << "," << c.point.z << " at " << c.speed;
    EXPECT_FLOAT_EQ(lattice->strongestImpactSpeed(), mph10);

    // Between two nodes (values 2 and 4, each 0.5 m away): a mean of 3, s = 5000.
    lattice->setNodeValue(lattice->nodeIndex(2, 0, 1), 4.0f);
    EXPECT_NEAR(lattice->contactSoftness(QeVector4{1.5f, 0.0f, 1.0f, 1.0f}, 0.0f, 1000.0f, 1000.0f, false),
                5000.0f / 0.103f, 0.5f);
    // A hold that runs out forgets its strongest impact.
    lattice->holdStep(0.1f);
    EXPECT_NEAR(lattice->contactSoftness(atCentre, 0.0f, 1000.0f, 1000.0f, false), 7500.0f / 0.093f, 0.5f);
    lattice->setNodeValue(lattice->nodeIndex(1, 0, 1), 0.0f);
    EXPECT_EQ(lattice->contactSoftness(atCentre, 0.0f, 1000.0f, 1000.0f, false), FLT_MAX) << "no stiffness measure";
}

TEST(QeCarLattice, AQuarterBentBeyondTheRingsImpactsKeepsFullStiffness)
{
    auto lattice = std::make_unique<QeCarLattice>();
    ASSERT_EQ(lattice->build(3, 1, 3, 1.0f, QeVector4{0.0f, 0.0f, 0.0f, 1.0f}), QE_OK);
    for (uint32_t n = 0; n < lattice->nodeCount(); ++n)
        lattice->setNodeValue(n, 2.0f);
    lattice->setEnabled(true);
    lattice->position(lattice->nodeIndex(0, 0, 0)).y -= 1.0f; // the low-x low-z quarter bent by 1 m
    lattice->recordImpactSpeed(4.0f);
    for (uint32_t step = 0; step <= QE_LATTICE_HISTORY; ++step)
        lattice->historyStep();
    ASSERT_FLOAT_EQ(lattice->quadrantMaximum(QE_LATTICE_LOW_X_LOW_Z), 1.0f);
    EXPECT_EQ(lattice->contactSoftness(QeVector4{0.2f, 0.0f, 0.2f, 1.0f}, 0.0f, 1000.0f, 1000.0f, false), FLT_MAX);
    EXPECT_NE(lattice->contactSoftness(QeVector4{2.0f, 0.0f, 2.0f, 1.0f}, 0.0f, 1000.0f, 1000.0f, false), FLT_MAX)
        << "the high-x high-z quarter is straight";
    // An impact of the ring above 1e-5 m/s per metre of bend softens the bent quarter again.
    EXPECT_NE(lattice->contactSoftness(QeVector4{0.2f, 0.0f, 0.2f, 1.0f}, 0.001f, 1000.0f, 1000.0f, false), FLT_MAX);
}

TEST(QeCarLattice, ACarCreatedWithAStateRecordHasItsLatticeEnabled)
{
    auto source = std::make_unique<QeCarLattice>();
    const std::vector<uint8_t> record = bentRecord(*source);
    EXPECT_EQ(record.size(), 40u + 40u * 21u + 3u * 4u);
    uint32_t written = 0;
    std::vector<uint8_t> small(record.size() - 1);
    EXPECT_EQ(source->writeRecord(small.data(), uint32_t(small.size()), &written), QE_ENOMEM);
    QeCarLattice empty;
    EXPECT_EQ(empty.writeRecord(small.data(), uint32_t(small.size()), &written), QE_EINVAL);

    carrig::CarRig rig{qetest::projectMaterials(), carrig::Ground::Flat, 0};
    carrig::CarFiles files = qetest::boxCarFiles();
    files.lattice = record;
    QEerrno err = QE_OK;
    QeCar* car = rig.addCar(files, QeVector4{0.0f, 0.5f, 0.0f, 1.0f}, &err);
    ASSERT_NE(car, nullptr) << err;
    QeCarLattice& lattice = car->lattice();
    EXPECT_TRUE(lattice.isEnabled());
    ASSERT_EQ(lattice.nodeCount(), 40u);
    EXPECT_EQ(lattice.linkCount(), 3u);
    EXPECT_EQ(lattice.link(1).a, 7u);
    EXPECT_EQ(lattice.link(1).b, 3u);
    // Node 7 is (3, 1, 0): at (0.5, 0.7, -2) at rest, pushed to x 0.7.
    expectPoint(lattice.restPosition(7), 0.5f, 0.7f, -2.0f);
    expectPoint(lattice.displace(QeVector4{0.5f, 0.7f, -2.0f, 1.0f}), 0.7f, 0.7f, -2.0f);
    // Link 7-3 runs 0.5 m up at rest; node 7 pushed 0.2 m across makes it sqrt(0.29) m, which is
    // its limit after creation.
    EXPECT_NEAR(lattice.link(1).maxLength, std::sqrt(0.29f), 1e-6f);
    // The recorded values reach the softness: at a node, s = mass * 15 / 3.
    const float mass = car->body().mass;
    EXPECT_NEAR(lattice.contactSoftness(QeVector4{-1.0f, 0.2f, -2.0f, 1.0f}, 1.0f, mass, 1000.0f, false) *
                    qeCarImpactFactor(1.0f),
                mass * 15.0f / 3.0f, mass * 1e-4f);

    // Without a record, and with its present flag clear, the lattice stays disabled.
    std::vector<uint8_t> absent(record);
    putU32(absent, 0, QE_LATTICE_RECORD_ABSENT);
    files.lattice = absent;
    QeCar* plain = rig.addCar(files, QeVector4{5.0f, 0.5f, 0.0f, 1.0f}, &err);
    ASSERT_NE(plain, nullptr) << err;
    EXPECT_FALSE(plain->lattice().isEnabled());
    EXPECT_EQ(plain->lattice().nodeCount(), 0u);
}

TEST(QeCarLattice, MalformedStateRecordsAreRefusedAndMakeNoCar)
{
    auto source = std::make_unique<QeCarLattice>();
    const std::vector<uint8_t> good = bentRecord(*source);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        void (*spoil)(std::vector<uint8_t>&, float nan);
    };
    const Case cases[] = {
        {"only a flag", [](std::vector<uint8_t>& r, float) { r.resize(4); }},
        {"cut inside the header", [](std::vector<uint8_t>& r, float) { r.resize(39); }},
        {"cut inside the links", [](std::vector<uint8_t>& r, float) { r.pop_back(); }},
        {"unknown present flag", [](std::vector<uint8_t>& r, float) { putU32(r, 0, 2); }},
        {"401 nodes", [](std::vector<uint8_t>& r, float) {
             r.resize(QE_LATTICE_RECORD_MAX_BYTES + 64);
             putU32(r, 4, 401);
             putU32(r, 8, 1);
             putU32(r, 12, 1);
         }},
        {"node counts overflowing 32 bits", [](std::vector<uint8_t>& r, float) {
             putU32(r, 4, 65536);
             putU32(r, 8, 65536);
             putU32(r, 12, 1);
         }},
        {"node counts whose product wraps 64 bits to 0", [](std::vector<uint8_t>& r, float) {
             putU32(r, 4, 1u << 22);
             putU32(r, 8, 1u << 22);
             putU32(r, 12, 1u << 22);
         }},
        {"no nodes along y", [](std::vector<uint8_t>& r, float) { putU32(r, 8, 0); }},
        {"1201 links", [](std::vector<uint8_t>& r, float) { putU32(r, 20, 1201); }},
        {"a link to node 40 of 40", [](std::vector<uint8_t>& r, float) { r[r.size() - 2] = 40; }},
        {"a link from node 256", [](std::vector<uint8_t>& r, float) { r[r.size() - 3] = 1; }},
        {"spacing 0", [](std::vector<uint8_t>& r, float) { putF32(r, 16, 0.0f); }},
        {"spacing NaN", [](std::vector<uint8_t>& r, float n) { putF32(r, 16, n); }},
        {"origin NaN", [](std::vector<uint8_t>& r, float n) { putF32(r, 28, n); }},
        {"a node position NaN", [](std::vector<uint8_t>& r, float n) { putF32(r, 40 + 7 * 16 + 4, n); }},
        {"a node value infinite", [](std::vector<uint8_t>& r, float) {
             putF32(r, 40 + 40 * 16 + 5 * 4, std::numeric_limits<float>::infinity());
         }},
    };
    carrig::CarRig rig{qetest::projectMaterials(), carrig::Ground::Flat, 0};
    for (const Case& c : cases) {
        std::vector<uint8_t> record(good);
        c.spoil(record, nan);
        // A lattice that refuses the record keeps what it had.
        auto kept = std::make_unique<QeCarLattice>();
        ASSERT_EQ(kept->build(2, 2, 2, 1.0f, QeVector4{0.0f, 0.0f, 0.0f, 1.0f}), QE_OK);
        EXPECT_EQ(kept->readRecord(record.data(), uint32_t(record.size())), QE_EIO) << c.what;
        EXPECT_EQ(kept->nodeCount(), 8u) << c.what;
        EXPECT_FALSE(kept->isEnabled()) << c.what;
        carrig::CarFiles files = qetest::boxCarFiles();
        files.lattice = record;
        QEerrno err = QE_OK;
        EXPECT_EQ(rig.addCar(files, QeVector4{0.0f, 0.5f, 0.0f, 1.0f}, &err), nullptr) << c.what;
        EXPECT_EQ(err, QE_EIO) << c.what;
        EXPECT_EQ(QeCarManager::count(), 0u) << c.what << ": nothing is listed";
    }
    EXPECT_EQ(source->readRecord(good.data(), uint32_t(good.size())), QE_OK) << "the unspoilt record reads";
}

TEST(QeCarLattice, TheHullsContactsReachTheLatticeBeforeTheSolve)
{
    // Dropped on its roof from 1 m, the box car's hull meets the ground: each contact's normal
    // speed enters the lattice's ring and, the lattice being enabled, its softness sets the hold's
    // factor.
    auto source = std::make_unique<QeCarLattice>();
    carrig::CarRig rig{qetest::projectMaterials(), carrig::Ground::Flat, 0};
    carrig::CarFiles files = qetest::boxCarFiles();
    files.lattice = bentRecord(*source);
    QEerrno err = QE_OK;
    QeCar* car = rig.addCar(files, QeVector4{0.0f, 1.0f, 0.0f, 1.0f}, &err);
    ASSERT_NE(car, nullptr) << err;
    ASSERT_TRUE(car->lattice().isEnabled());
    QeMatrix4 onItsRoof;
    qeMatrixIdentity(&onItsRoof);
    onItsRoof.row[0] = QeVector4{-1.0f, 0.0f, 0.0f, 0.0f};
    onItsRoof.row[1] = QeVector4{0.0f, -1.0f, 0.0f, 0.0f};
    onItsRoof.row[3] = QeVector4{0.0f, 2.0f, 0.0f, 1.0f};
    ASSERT_EQ(car->setWorldMatrix(onItsRoof), QE_OK);
    float largest = 0.0f, factor = 0.0f;
    for (int frame = 0; frame < 90; ++frame) {
        rig.step(1.0f / 60.0f);
        largest = std::fmax(largest, car->lattice().historyMaximum());
        factor = std::fmax(factor, car->lattice().strongestImpactFactor());
    }
    EXPECT_GT(largest, 0.5f) << "the landing's normal speed, m/s";
    EXPECT_LT(largest, 10.0f);
    EXPECT_GT(factor, 0.0f) << "a softness was asked of the enabled lattice";
    EXPECT_TRUE(std::isfinite(car->body().matrix.row[3].y));
}

namespace {

// A 5 x 1 x 5 lattice of 1 m in the x-z plane, enabled, with or without its neighbour links.
std::unique_ptr<QeCarLattice> sheet(bool linked)
{
    auto lattice = std::make_unique<QeCarLattice>();
    EXPECT_EQ(lattice->build(5, 1, 5, 1.0f, QeVector4{0.0f, 0.0f, 0.0f, 1.0f}), QE_OK);
    if (linked)
        for (uint32_t k = 0; k < 5; ++k)
            for (uint32_t i = 0; i < 5; ++i) {
                const uint16_t here = uint16_t(lattice->nodeIndex(i, 0, k));
                if (i + 1 < 5) {
                    EXPECT_EQ(lattice->addLink(here, uint16_t(lattice->nodeIndex(i + 1, 0, k))), QE_OK);
                }
                if (k + 1 < 5) {
                    EXPECT_EQ(lattice->addLink(here, uint16_t(lattice->nodeIndex(i, 0, k + 1))), QE_OK);
                }
            }
    lattice->resetLinkLimits();
    lattice->setEnabled(true);
    return lattice;
}

float moved(const QeCarLattice& lattice, uint32_t node)
{
    return qeVec3Length(qeVec4Subtract(lattice.position(node), lattice.restPosition(node)));
}

} // namespace

TEST(QeCarLattice, ABlowBendsTheNodesItReachesTheNearestMostAndLinksDrawTheirNeighboursAlong)
{
    // Into the sheet's left edge at its middle node, 0.5 m deep: the reach is 2 spacings and
    // twice the depth, 3 m; a node's share falls linearly with its distance.
    const QeCarDent blow{QeVector4{0.0f, 0.0f, 2.0f, 1.0f}, QeVector4{1.0f, 0.0f, 0.0f, 0.0f}, 0.5f, 10.0f};
    auto free = sheet(false);
    EXPECT_EQ(free->dent(blow), int32_t(free->nodeIndex(0, 0, 2)));
    EXPECT_NEAR(free->position(free->nodeIndex(0, 0, 2)).x, 0.5f, 1e-6f);
    EXPECT_NEAR(free->position(free->nodeIndex(1, 0, 2)).x, 1.0f + 0.5f * (2.0f / 3.0f), 1e-6f);
    EXPECT_NEAR(free->position(free->nodeIndex(0, 0, 4)).x, 0.5f * (1.0f / 3.0f), 1e-6f);
    EXPECT_EQ(moved(*free, free->nodeIndex(3, 0, 2)), 0.0f) << "3 m away: out of reach";
    EXPECT_EQ(moved(*free, free->nodeIndex(4, 0, 0)), 0.0f);
    EXPECT_FLOAT_EQ(free->position(free->nodeIndex(0, 0, 2)).w, 1.0f);

    // Linked, the edge's neighbours are drawn along: the link from the dented node to the next
    // along z is shorter than it is unlinked.
    auto linked = sheet(true);
    linked->dent(blow);
    auto length = [](const QeCarLattice& l, uint32_t a, uint32_t b) {
        return qeVec3Length(qeVec4Subtract(l.position(a), l.position(b)));
    };
    const uint32_t a = linked->nodeIndex(0, 0, 2), b = linked->nodeIndex(0, 0, 3);
    EXPECT_LT(length(*linked, a, b), length(*free, a, b));
    EXPECT_LT(length(*linked, a, b), 1.0f + 0.01f) << "near its limit, the rest length";

    // No node moves past the limit; a disabled lattice, no depth or a broken blow moves nothing.
    auto limited = sheet(false);
    limited->dent(QeCarDent{blow.point, blow.direction, 0.5f, 0.2f});
    EXPECT_NEAR(moved(*limited, limited->nodeIndex(0, 0, 2)), 0.2f, 1e-6f);
    const QeCarDent refused[] = {
        {blow.point, blow.direction, 0.0f, 10.0f},
        {blow.point, blow.direction, std::numeric_limits<float>::quiet_NaN(), 10.0f},
        {QeVector4{std::numeric_limits<float>::infinity(), 0.0f, 0.0f, 1.0f}, blow.direction, 0.5f, 10.0f},
        {blow.point, blow.direction, 0.5f, 0.0f},
    };
    for (const QeCarDent& r : refused) {
        auto untouched = sheet(true);
        EXPECT_EQ(untouched->dent(r), -1);
        for (uint32_t n = 0; n < untouched->nodeCount(); ++n)
            EXPECT_EQ(moved(*untouched, n), 0.0f);
    }
    auto disabled = sheet(true);
    disabled->setEnabled(false);
    EXPECT_EQ(disabled->dent(blow), -1);
    EXPECT_EQ(moved(*disabled, disabled->nodeIndex(0, 0, 2)), 0.0f);
}

TEST(QeCarLattice, TheRecordForADescriptionSpansItsBoxWithTheStrengthBoxesCrush)
{
    QeCarDescription d;
    std::memset(&d, 0, sizeof d);
    const float lo[3] = {-0.9f, 0.2f, -2.0f}, hi[3] = {0.9f, 1.4f, 2.0f};
    std::memcpy(d.latticeMin, lo, sizeof lo);
    std::memcpy(d.latticeMax, hi, sizeof hi);
    // The front metre is a crush 0.4 box (centre z 1.5, half sizes 1 x 1 x 0.5).
    QeCarStrengthBox& box = d.strengthBoxes[d.strengthBoxCount++];
    for (uint32_t i = 0; i < 16; ++i)
        box.transform[i] = i % 5 == 0 ? 1.0f : 0.0f;
    box.transform[13] = 0.8f;
    box.transform[14] = 1.5f;
    box.size[0] = box.size[1] = 1.0f;
    box.size[2] = 0.5f;
    box.crush = 0.4f;

    std::vector<uint8_t> record(QE_LATTICE_RECORD_MAX_BYTES);
    uint32_t written = 0;
    ASSERT_EQ(qeCarLatticeRecordFromDescription(d, 0.4f, record.data(), uint32_t(record.size()), &written), QE_OK);
    auto lattice = std::make_unique<QeCarLattice>();
    ASSERT_EQ(lattice->readRecord(record.data(), written), QE_OK);
    EXPECT_TRUE(lattice->isEnabled());
    // 1.8 x 1.2 x 4 m at 0.4 m: 6 x 4 x 11 nodes, a link to each next neighbour.
    EXPECT_EQ(lattice->nodeCount(), 6u * 4u * 11u);
    EXPECT_EQ(lattice->linkCount(), 5u * 4u * 11u + 6u * 3u * 11u + 6u * 4u * 10u);
    expectPoint(lattice->restPosition(0), -0.9f, 0.2f, -2.0f);
    for (uint32_t n = 0; n < lattice->nodeCount(); ++n)
        ASSERT_EQ(moved(*lattice, n), 0.0f) << "every node at rest";
    // The softness at a node: mass * 15 / its value (the hold's factor 0.093 at rest).
    auto valueAt = [&](float x, float y, float z) {
        const float s = lattice->contactSoftness(QeVector4{x, y, z, 1.0f}, 0.0f, 1000.0f, 1000.0f, false);
        return 1000.0f * 15.0f / (s * qeCarImpactFactor(0.0f));
    };
    EXPECT_NEAR(valueAt(-0.9f, 0.2f, 2.0f), 0.4f, 1e-4f) << "inside the strength box";
    EXPECT_NEAR(valueAt(-0.9f, 0.2f, -2.0f), 0.1f, 1e-4f) << "outside every box: the default crush";

    // Too fine a spacing grows until 400 nodes hold the box; broken boxes and small buffers.
    ASSERT_EQ(qeCarLatticeRecordFromDescription(d, 0.05f, record.data(), uint32_t(record.size()), &written), QE_OK);
    ASSERT_EQ(lattice->readRecord(record.data(), written), QE_OK);
    EXPECT_LE(lattice->nodeCount(), QE_LATTICE_MAX_NODES);
    EXPECT_GT(lattice->spacing(), 0.05f);
    EXPECT_EQ(qeCarLatticeRecordFromDescription(d, 0.0f, record.data(), uint32_t(record.size()), &written), QE_EINVAL);
    EXPECT_EQ(qeCarLatticeRecordFromDescription(d, 0.4f, record.data(), 100, &written), QE_ENOMEM);
    QeCarDescription flat = d;
    flat.latticeMax[1] = flat.latticeMin[1];
    EXPECT_EQ(qeCarLatticeRecordFromDescription(flat, 0.4f, record.data(), uint32_t(record.size()), &written),
              QE_EINVAL);
}

TEST(QeCarParts, APartComesOffWhenItsAnchorMovesPastItsReleaseDistance)
{
    QeCarDescription d;
    std::memset(&d, 0, sizeof d);
    d.detachablePartCount = 2;
    d.detachableParts[0] = QeCarDescription::DetachablePart{{1.0f, 1.0f, 1.0f}, 0.15f};
    d.detachableParts[1] = QeCarDescription::DetachablePart{{1.0f, 1.0f, 1.0f}, 0.25f};
    QeCarParts parts;
    parts.setUp(d);
    EXPECT_EQ(parts.count(), 2u);
    EXPECT_EQ(parts.part(2).state, QE_CAR_PART_NONE);
    auto lattice = cube(3, 1.0f);
    struct Case {
        bool enabled;
        float bend; // every node moved up by it
        bool reattach;
        uint32_t cameOff;
        uint8_t first, second;
    };
    const Case cases[] = {
        {false, 0.5f, false, 0, QE_CAR_PART_ATTACHED, QE_CAR_PART_ATTACHED}, // disabled: not evaluated
        {true, 0.1f, false, 0, QE_CAR_PART_ATTACHED, QE_CAR_PART_ATTACHED},
        {true, 0.2f, false, 1, QE_CAR_PART_DETACHED, QE_CAR_PART_ATTACHED},
        {true, 0.3f, false, 1, QE_CAR_PART_DETACHED, QE_CAR_PART_DETACHED}, // only the second comes off now
        {true, 0.0f, false, 0, QE_CAR_PART_DETACHED, QE_CAR_PART_DETACHED}, // straightened, still off
        {true, 0.0f, true, 0, QE_CAR_PART_ATTACHED, QE_CAR_PART_ATTACHED},  // re-attachment allowed
    };
    for (const Case& c : cases) {
        lattice->setEnabled(c.enabled);
        for (uint32_t n = 0; n < lattice->nodeCount(); ++n)
            lattice->position(n).y = lattice->restPosition(n).y + c.bend;
        EXPECT_EQ(parts.update(*lattice, c.reattach), c.cameOff) << c.bend;
        EXPECT_EQ(parts.part(0).state, c.first) << c.bend;
        EXPECT_EQ(parts.part(1).state, c.second) << c.bend;
    }
    EXPECT_EQ(parts.detachedCount(), 0u);
}

TEST(QeCarParts, TheLastPartOffRaisesTheAllGoneFlagWhenTheDescriptionAsksForIt)
{
    auto lattice = cube(3, 1.0f);
    lattice->setEnabled(true);
    for (const uint8_t asked : {uint8_t(1), uint8_t(0)}) {
        QeCarDescription d;
        std::memset(&d, 0, sizeof d);
        d.detachablePartCount = 2;
        d.detachableParts[0] = QeCarDescription::DetachablePart{{1.0f, 1.0f, 1.0f}, 0.15f};
        d.detachableParts[1] = QeCarDescription::DetachablePart{{1.0f, 1.0f, 1.0f}, 0.25f};
        d.flagWhenAllGone = asked;
        QeCarParts parts;
        parts.setUp(d);
        const struct {
            float bend;
            bool reattach;
            bool allGone;
        } steps[] = {{0.2f, false, false}, {0.3f, false, asked != 0}, {0.0f, false, asked != 0}, {0.0f, true, false}};
        for (const auto& step : steps) {
            for (uint32_t n = 0; n < lattice->nodeCount(); ++n)
                lattice->position(n).y = lattice->restPosition(n).y + step.bend;
            parts.update(*lattice, step.reattach);
            EXPECT_EQ(parts.allGone(), step.allGone) << "asked " << int(asked) << ", bend " << step.bend;
        }
    }
}

TEST(QeCarParts, APaneCracksThenSmashesAsTheLatticeTurnsItsPlane)
{
    // A pane in the plane z = 1 (normal +z); the lattice shears z by k per metre of height, which
    // turns the pane's normal by atan(k): 0.57, 1.43 and 2.86 degrees against the crack (1) and
    // smash (2 degrees) cosines.
    QeCarDescription d;
    std::memset(&d, 0, sizeof d);
    d.crackCosTheta = 0.9998477f;
    d.smashCosTheta = 0.9993908f;
    d.windowCount = 1;
    const float corners[3][3] = {{1.0f, 1.0f, 1.0f}, {2.0f, 1.0f, 1.0f}, {1.0f, 2.0f, 1.0f}};
    std::memcpy(d.windowCorners[0], corners, sizeof corners);
    QeCarParts parts;
    parts.setUp(d);
    ASSERT_EQ(parts.windowCount(), 1u);
    auto lattice = cube(3, 1.0f);
    struct Case {
        bool enabled;
        float shear;
        bool reattach;
        uint8_t state;
    };
    const Case cases[] = {
        {false, 0.05f, false, QE_CAR_WINDOW_INTACT}, // disabled: the undeformed plane
        {true, 0.01f, false, QE_CAR_WINDOW_INTACT},
        {true, 0.025f, false, QE_CAR_WINDOW_CRACKED},
        {true, 0.01f, false, QE_CAR_WINDOW_CRACKED}, // a crack stays
        {true, 0.05f, false, QE_CAR_WINDOW_SMASHED},
        {true, 0.0f, false, QE_CAR_WINDOW_SMASHED},
        {true, 0.0f, true, QE_CAR_WINDOW_INTACT}, // a full reset makes it whole
    };
    for (const Case& c : cases) {
        lattice->setEnabled(c.enabled);
        for (uint32_t n = 0; n < lattice->nodeCount(); ++n)
            lattice->position(n).z = lattice->restPosition(n).z + c.shear * lattice->restPosition(n).y;
        parts.update(*lattice, c.reattach);
        EXPECT_EQ(parts.window(0).state, c.state) << c.shear;
    }
}

TEST(QeCarLattice, ABentLatticeGoesIntoTheExternalStateBlockThatACarBuiltAgainStartsFrom)
{
    // The box car with a lattice, its nose bent by a 10 m/s blow; `resetFirst`: a full reset
    // after the blow. Then a new handling table makes the car again from its external block.
    auto rebuiltNose = [](bool resetFirst, float* bent) {
        carrig::CarRig rig{qetest::projectMaterials(), carrig::Ground::Flat, 0};
        carrig::CarFiles files = qetest::boxCarFiles();
        files.latticeSpacing = 0.4f;
        QEerrno err = QE_OK;
        QeCar* car = rig.addCar(files, QeVector4{0.0f, 0.5f, 0.0f, 1.0f}, &err);
        EXPECT_NE(car, nullptr) << err;
        if (car == nullptr)
            return -1.0f;
        rig.step(1.0f / 60.0f);
        QeMatrix4 m;
        car->chassis()->getWorldMatrix(&m);
        QePhysicsContactReport report{};
        report.geomA = car->mainHull();
        report.point = qeMatrixTransformPoint(m, QeVector4{0.0f, 0.8f, 2.0f, 1.0f});
        report.normal = QeVector4{0.0f, 0.0f, -1.0f, 0.0f};
        report.impulse = 10.0f * car->body().mass;
        car->onHullContact(report);
        rig.step(1.0f / 60.0f);
        const uint32_t nose = car->lattice().nodeIndex(2, 1, 10);
        *bent = moved(car->lattice(), nose);
        if (resetFirst)
            car->reset(false);
        QeCar* rebuilt = rig.rebuildCar(car, car->handling(), &err);
        EXPECT_NE(rebuilt, nullptr) << err;
        if (rebuilt == nullptr)
            return -1.0f;
        EXPECT_TRUE(rebuilt->lattice().isEnabled());
        return moved(rebuilt->lattice(), nose);
    };
    float bent = 0.0f;
    const float kept = rebuiltNose(false, &bent);
    EXPECT_GT(bent, 0.1f);
    EXPECT_NEAR(kept, bent, 1e-6f) << "the dent is kept";
    EXPECT_EQ(rebuiltNose(true, &bent), 0.0f) << "the reset's whole body is what the block holds";
}

TEST(QeCarLattice, ABentMountTurnsTheWheelsAxleIntoToeCamberAndWheelDamage)
{
    carrig::CarRig rig{qetest::projectMaterials(), carrig::Ground::Flat, 0};
    carrig::CarFiles files = qetest::boxCarFiles();
    files.latticeSpacing = 0.4f;
    const std::string damageFile = qetest::readText("data/cars/boxcar/boxcar.hdm.xml");
    files.damageDocuments["cars/boxcar.hdm"].assign(damageFile.begin(), damageFile.end());
    QEerrno err = QE_OK;
    QeCar* car = rig.addCar(files, QeVector4{0.0f, 0.5f, 0.0f, 1.0f}, &err);
    ASSERT_NE(car, nullptr) << err;
    QeCarLattice& lattice = car->lattice();
    ASSERT_TRUE(lattice.isEnabled());
    // Bends that are linear in the car's frame, which the trilinear lattice carries exactly: a
    // wheel's hub 0.78 m out moves by k x 0.78 against the axle's centre, an angle atan(0.1).
    const float k = 0.1f, angle = std::atan(k), shift = 0.78f * k;
    struct Case {
        const char* bend;
        QeVector4 perX; // displacement per metre of x
        QeVector4 uniform;
        float toeLeft, camberLeft, shiftLeft;
    };
    const Case cases[] = {
        {"straight", {}, {}, 0.0f, 0.0f, 0.0f},
        {"yawed", {0.0f, 0.0f, -k, 0.0f}, {}, -0.4f * angle, 0.0f, shift}, // the left hub back: toe out
        {"rolled", {0.0f, k, 0.0f, 0.0f}, {}, 0.0f, angle, shift},
        {"shifted", {}, {0.0f, 0.0f, -0.3f, 0.0f}, 0.0f, 0.0f, 0.3f}, // moved whole: no turn
    };
    for (const Case& c : cases) {
        for (uint32_t n = 0; n < lattice.nodeCount(); ++n) {
            const QeVector4& r = lattice.restPosition(n);
            lattice.position(n) = qeVec4Add(qeVec4Add(r, qeVec4Scale(c.perX, r.x)), c.uniform);
        }
        car->wheelMounts();
        const QeCarWheel& left = car->wheel(QE_CAR_WHEEL_FRONT_LEFT);
        const QeCarWheel& right = car->wheel(QE_CAR_WHEEL_FRONT_RIGHT);
        EXPECT_NEAR(left.mountToe, c.toeLeft, 1e-4f) << c.bend;
        EXPECT_NEAR(left.mountCamber, c.camberLeft, 1e-4f) << c.bend;
        EXPECT_NEAR(left.mountShift, c.shiftLeft, 1e-4f) << c.bend;
        EXPECT_NEAR(right.mountToe, -c.toeLeft, 1e-4f) << c.bend << ": the right hub moves the other way";
        EXPECT_NEAR(right.mountCamber, -c.camberLeft, 1e-4f) << c.bend;
    }

    // In the step: the mount's toe reaches the steering's damage toe, and the wheel's damage
    // level is at least its mount's bend (the angle against parameter 26's degrees, the hub's
    // shift against parameter 27's metres).
    for (uint32_t n = 0; n < lattice.nodeCount(); ++n) {
        const QeVector4& r = lattice.restPosition(n);
        lattice.position(n) = qeVec4Add(r, QeVector4{0.0f, 0.0f, -k * r.x, 0.0f});
    }
    rig.step(1.0f / 60.0f);
    rig.step(1.0f / 60.0f);
    const QeCarDamage& damage = car->damageModel();
    const float* v = damage.params.values;
    const float expected = std::fmin(1.0f, std::fmax(angle / (v[QE_DP_WHEEL_VISUAL_ANGLE] * 0.017453292f),
                                                     shift / v[QE_DP_WHEEL_VISUAL_DISPLACEMENT]));
    ASSERT_GT(expected, 0.0f);
    ASSERT_LT(expected, 1.0f);
    EXPECT_GE(damage.levels[QE_DAMAGE_WHEEL_FIRST + 2] + 1e-5f, expected);
    EXPECT_NEAR(car->damageEffects().toe[QE_CAR_WHEEL_FRONT_LEFT] - damage.effects.misalignAngle[QE_CAR_WHEEL_FRONT_LEFT],
                -0.4f * angle, 1e-4f);

    // A full reset straightens the body and its mounts.
    car->reset(false);
    for (uint32_t n = 0; n < lattice.nodeCount(); ++n)
        ASSERT_EQ(moved(lattice, n), 0.0f);
    EXPECT_EQ(car->wheel(QE_CAR_WHEEL_FRONT_LEFT).mountToe, 0.0f);
}

TEST(QeCarLattice, AStrongBlowToTheMainHullBendsTheBodyAtTheNextStepAndAFullResetUndoesIt)
{
    carrig::CarRig rig{qetest::projectMaterials(), carrig::Ground::Flat, 0};
    carrig::CarFiles files = qetest::boxCarFiles();
    files.latticeSpacing = 0.4f;
    QEerrno err = QE_OK;
    QeCar* car = rig.addCar(files, QeVector4{0.0f, 0.5f, 0.0f, 1.0f}, &err);
    ASSERT_NE(car, nullptr) << err;
    rig.step(1.0f / 60.0f);
    QeCarLattice& lattice = car->lattice();
    ASSERT_TRUE(lattice.isEnabled());
    QeMatrix4 m;
    car->chassis()->getWorldMatrix(&m);
    const float mass = car->body().mass;
    // A report from a wall ahead (the second geometry) against the hull's nose: the normal runs
    // from the wall to the hull, backwards.
    QePhysicsContactReport report{};
    report.geomA = car->mainHull();
    report.point = qeMatrixTransformPoint(m, QeVector4{0.0f, 0.8f, 2.0f, 1.0f});
    report.normal = QeVector4{0.0f, 0.0f, -1.0f, 0.0f};
    struct Case {
        float speed; // m/s the report's impulse takes from the chassis
        float frontMove;
    };
    // 3 cm per m/s above 3 m/s at the nose's nearest node (links draw it back a little).
    const Case cases[] = {{2.0f, 0.0f}, {10.0f, 0.21f}};
    const uint32_t nose = lattice.nodeIndex(2, 1, 10);
    for (const Case& c : cases) {
        report.impulse = c.speed * mass;
        car->onHullContact(report);
        EXPECT_FLOAT_EQ(lattice.historyMaximum(), std::fmax(c.speed, 0.0f)) << "the ring hears every report";
        rig.step(1.0f / 60.0f);
        const QeVector4 d = qeVec4Subtract(lattice.position(nose), lattice.restPosition(nose));
        EXPECT_NEAR(-d.z, c.frontMove, 0.05f) << c.speed;
        EXPECT_LE(std::fabs(d.x) + std::fabs(d.y), 0.05f) << c.speed << ": pushed straight back";
    }
    EXPECT_GE(lattice.lastImpactPoint(), 0) << "the blow is held";
    EXPECT_EQ(moved(lattice, lattice.nodeIndex(2, 1, 0)), 0.0f) << "the tail is out of reach";
    car->reset(true);
    EXPECT_GT(moved(lattice, nose), 0.1f) << "a reset that keeps the state keeps the dent";
    car->reset(false);
    EXPECT_EQ(moved(lattice, nose), 0.0f);
}

TEST(QeCarLattice, AFullResetBringsTheLatticeBackAsItsRecordMadeIt)
{
    auto source = std::make_unique<QeCarLattice>();
    carrig::CarRig rig{qetest::projectMaterials(), carrig::Ground::Flat, 0};
    carrig::CarFiles files = qetest::boxCarFiles();
    files.lattice = bentRecord(*source);
    QEerrno err = QE_OK;
    QeCar* car = rig.addCar(files, QeVector4{0.0f, 0.5f, 0.0f, 1.0f}, &err);
    ASSERT_NE(car, nullptr) << err;
    QeCarLattice& lattice = car->lattice();
    lattice.position(0).z += 0.3f;
    car->reset(false);
    expectPoint(lattice.position(0), -1.0f, 0.2f, -2.0f);
    expectPoint(lattice.position(7), 0.7f, 0.7f, -2.0f); // the record's own bend stays
}
