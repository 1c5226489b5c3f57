// The kart distance table over a position source the test holds.
#include "gameplay/GameplayDataHelperSystem.h"

#include "base/core/QeObjectTypeInfo.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace game;
using qevo::QeVector4;

namespace {

// Tests a table that keeps, for each kart entered, its last known position and its distance to the
// other karts. addKart and removeKart change the entries on both sides of a pair; update then asks
// the position source for each kart and refreshes the distances, which getDistance reads. The
// fixture supplies the heaps and a position map that tests edit between updates to move a kart or
// make its object vanish.
struct KartId {
    uint8_t bytes[16];
};

// Ids differ at both ends and are zero between: kartId(3) starts with 0x03 and ends with 0xA3.
KartId kartId(uint8_t n)
{
    KartId id;
    memset(id.bytes, 0, sizeof(id.bytes));
    id.bytes[0] = n;
    id.bytes[15] = uint8_t(0xA0 + n);
    return id;
}

class TablePositions final : public KartPositionSource {
public:
    bool findPosition(const uint8_t id[16], QeVector4* out) override
    {
        // Looks at the first byte alone, so test ids must differ there. A kart without an entry
        // answers false and leaves the output untouched.
        auto it = positions.find(id[0]);
        if (it == positions.end())
            return false;
        *out = it->second;
        return true;
    }
    std::map<uint8_t, QeVector4> positions; // by the id's first byte
};

class KartDistanceTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both pools and the position source have to be in place before initialise, which fails
        // without a heap context.
        heaps.setUp({"DATAHELPER", "SYSTEM_MODULES"});
        system.setMemoryContexts(&heaps.table);
        system.setPositionSource(&positions);
        ASSERT_EQ(system.initialise(), qevo::QE_OK);
    }

    // The system holds pointers to the two members above it; being declared last, it is destroyed
    // first.
    gametest::GameSystemTestHeaps heaps;
    TablePositions positions;
    GameplayDataHelperSystem system;
};

} // namespace

TEST(GameplayDataHelperSystem, TypePoolsAndActivation)
{
    EXPECT_STREQ(GameplayDataHelperSystem::typeInfo.getShortName(), "GDataHelperSyst");
    EXPECT_EQ(GameplayDataHelperSystem::typeInfo.getParent(), &GameSubsystem::typeInfo);
    GameplayDataHelperSystem bare;
    EXPECT_EQ(bare.initialise(), qevo::QE_EFAULT) << "no heap contexts";
    const KartId a = kartId(1);
    // A failed initialise leaves no table to add to, yet update still succeeds and activation
    // still works.
    EXPECT_EQ(bare.addKart(a.bytes), qevo::QE_EFAULT);
    EXPECT_EQ(bare.update(0.016f), qevo::QE_OK);
    EXPECT_EQ(bare.active, 0);
    bare.onGameValuesChanged();
    EXPECT_EQ(bare.active, 1);
}

TEST_F(KartDistanceTable, EntriesKnowEveryOtherKart)
{
    const KartId a = kartId(1), b = kartId(2), c = kartId(3);
    ASSERT_EQ(system.addKart(a.bytes), qevo::QE_OK);
    ASSERT_EQ(system.addKart(b.bytes), qevo::QE_OK);
    ASSERT_EQ(system.addKart(c.bytes), qevo::QE_OK);
    EXPECT_EQ(system.getKartCount(), 3u);
    for (const KartId* k : {&a, &b, &c})
        EXPECT_EQ(system.getOtherCount(k->bytes), 2u);
    EXPECT_EQ(system.addKart(b.bytes), qevo::QE_EEXIST);
    EXPECT_EQ(system.getOtherCount(a.bytes), 2u) << "a repeated kart changes nothing";

    system.removeKart(b.bytes);
    EXPECT_EQ(system.getKartCount(), 2u);
    EXPECT_EQ(system.getOtherCount(a.bytes), 1u);
    EXPECT_EQ(system.getOtherCount(c.bytes), 1u);
    EXPECT_EQ(system.getOtherCount(b.bytes), 0u);
    float d = -1.0f;
    // Once either kart of the pair is gone, getDistance answers false, not a stale distance.
    EXPECT_FALSE(system.getDistance(a.bytes, b.bytes, &d));
    system.removeKart(b.bytes); // not entered: nothing changes
    EXPECT_EQ(system.getKartCount(), 2u);
}

TEST_F(KartDistanceTable, DistancesAfterOneUpdateInBothEntries)
{
    const KartId a = kartId(1), b = kartId(2);
    positions.positions[1] = QeVector4{10.0f, 2.0f, 5.0f, 0.0f};
    positions.positions[2] = QeVector4{13.0f, 2.0f, 9.0f, 0.0f}; // 3 m along x, 4 m along z
    ASSERT_EQ(system.addKart(a.bytes), qevo::QE_OK);
    ASSERT_EQ(system.addKart(b.bytes), qevo::QE_OK);
    float ab = -1.0f, ba = -1.0f;
    // The pair exists as soon as both karts are entered, so the call succeeds; the -1 it started
    // from shows that the 0 was really written.
    ASSERT_TRUE(system.getDistance(a.bytes, b.bytes, &ab));
    EXPECT_EQ(ab, 0.0f) << "no distance before the first update";
    EXPECT_EQ(system.update(0.016f), qevo::QE_OK);
    ASSERT_TRUE(system.getDistance(a.bytes, b.bytes, &ab));
    ASSERT_TRUE(system.getDistance(b.bytes, a.bytes, &ba));
    // The heights are equal, so the distance is the root of 3 * 3 + 4 * 4, which is 5, and it
    // reads the same from either kart.
    EXPECT_FLOAT_EQ(ab, 5.0f);
    EXPECT_FLOAT_EQ(ba, 5.0f);
}

TEST_F(KartDistanceTable, AMissingObjectKeepsItsLastPosition)
{
    const KartId a = kartId(1), b = kartId(2);
    ASSERT_EQ(system.addKart(a.bytes), qevo::QE_OK); // no object yet: the origin
    positions.positions[2] = QeVector4{0.0f, 0.0f, 2.0f, 0.0f};
    ASSERT_EQ(system.addKart(b.bytes), qevo::QE_OK);
    system.update(0.016f);
    QeVector4 p{};
    ASSERT_TRUE(system.getPosition(a.bytes, &p));
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.z, 0.0f);
    float d = 0.0f;
    ASSERT_TRUE(system.getDistance(a.bytes, b.bytes, &d));
    EXPECT_FLOAT_EQ(d, 2.0f);

    // This update stores z = -6 for the first kart. After its object is erased the next update
    // keeps that value while the other kart moves to 4, so the distance is 4 - (-6) = 10.
    positions.positions[1] = QeVector4{0.0f, 0.0f, -6.0f, 0.0f};
    system.update(0.016f);
    positions.positions.erase(1); // the object went away
    positions.positions[2] = QeVector4{0.0f, 0.0f, 4.0f, 0.0f};
    system.update(0.016f);
    ASSERT_TRUE(system.getPosition(a.bytes, &p));
    EXPECT_EQ(p.z, -6.0f);
    ASSERT_TRUE(system.getDistance(b.bytes, a.bytes, &d));
    EXPECT_FLOAT_EQ(d, 10.0f);
}

TEST_F(KartDistanceTable, ShutdownFreesEveryEntry)
{
    // Twelve karts give each entry eleven others, a fuller table for shutdown to release.
    for (uint8_t n = 1; n <= 12; ++n) {
        const KartId k = kartId(n);
        ASSERT_EQ(system.addKart(k.bytes), qevo::QE_OK);
    }
    EXPECT_EQ(system.getOtherCount(kartId(5).bytes), 11u);
    system.update(0.016f);
    EXPECT_EQ(system.shutdown(), qevo::QE_OK);
    EXPECT_EQ(system.getKartCount(), 0u);
    const KartId k = kartId(1);
    EXPECT_EQ(system.addKart(k.bytes), qevo::QE_EFAULT) << "no table after shutdown";
}
