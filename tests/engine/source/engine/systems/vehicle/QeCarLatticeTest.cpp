// The deformation lattice against hand-worked figures: refused builds, trilinear displacement
// inside and outside the box, the impact ring's moving and settled marks with the quadrant
// maxima, the impact factor curve, the impact hold, the link limits, and the state record a car
// is created with.
#include "engine/systems/vehicle/QeCarLattice.h"

#include "QeCarTestRig.h"
#include "engine/systems/vehicle/QeCar.h"
#include "engine/systems/vehicle/QeCarManager.h"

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
