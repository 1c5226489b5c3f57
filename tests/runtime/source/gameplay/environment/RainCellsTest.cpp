// Rain cells: keys, which grid squares a covered volume gives a cell, the drop lists that leave
// out the covered drops (all of them under a roof), the shared drop mesh, and the hand-over of
// finished lists to the render side in order.
#include "gameplay/environment/RainCells.h"

#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeHalfFloat.h"
#include "support/QeTestPool.h"
#include "runtime/source/gameplay/environment/RainVolumeBox.h"

#include <gtest/gtest.h>

#include <vector>

using namespace game;

namespace {

using gametest::rainBox;

// Squares of 10 by 10, 8 high. The tests write these sizes out in their expected positions, so a
// change here has to be made there too.
RainValues rainValues(int32_t drops = 256)
{
    RainValues values;
    values.dropCount = drops;
    values.cellX = values.cellZ = 10.0f;
    values.cellY = 8.0f;
    return values;
}

TEST(RainCells, KeysInterleaveTheGridCoordinates)
{
    // The bits of x go to the even places and those of z to the odd ones. For (3, 5), x = 11 gives
    // 1 + 4 and z = 101 gives 2 + 32, which makes 39. A coordinate of -1 has every bit set and so
    // fills all the places of its half.
    const struct {
        int32_t x, z;
        uint32_t key;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}, {1, 1, 3}, {2, 0, 4}, {3, 5, 39}, {-1, 0, 0x55555555u}, {0, -1, 0xAAAAAAAAu}};
    for (const auto& c : cases)
        EXPECT_EQ(rainCellKey(c.x, c.z), c.key) << c.x << "," << c.z;
    // The division rounds down and not towards zero: -0.5 belongs to square -1, otherwise the
    // squares on both sides of the origin would share number 0. A position too large for an int is
    // held at INT32_MAX, as a plain conversion would be undefined.
    const struct {
        float position;
        int32_t cell;
    } coordinates[] = {{0.0f, 0}, {9.99f, 0}, {10.0f, 1}, {-0.5f, -1}, {-10.0f, -1}, {-10.5f, -2}, {1e30f, INT32_MAX}};
    for (const auto& c : coordinates)
        EXPECT_EQ(rainCellCoordinate(c.position, 10.0f), c.cell) << c.position;
}

struct CellCase {
    const char* what;
    std::vector<RainVolume> volumes;
    std::vector<std::pair<int32_t, int32_t>> cells; // grid squares that get a cell
};

TEST(RainCells, CoveredVolumesGiveTheSquaresTheyReachACell)
{
    // The box gives its range in x and then in z. With squares of 10, a roof from 5 to 15 on both
    // axes reaches squares 0 and 1 on each, hence four cells. The two small roofs both lie within
    // square (0, 0), so they have to share one cell.
    const CellCase cases[] = {
        {"a roof over the corner of four squares", {rainBox(5, 15, 5, 15)}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {"a shelter smaller than a square", {rainBox(2, 4, 2, 4)}, {{0, 0}}},
        {"an open volume keeps no rain out", {rainBox(5, 15, 5, 15, false)}, {}},
        {"two roofs share a square", {rainBox(1, 9, 1, 4), rainBox(1, 9, 6, 9)}, {{0, 0}}},
    };
    for (const CellCase& c : cases) {
        qetest::QeTestPool pool;
        RainCellSet set(pool);
        ASSERT_EQ(set.prepare(c.volumes.data(), uint32_t(c.volumes.size()), rainValues()), qevo::QE_OK) << c.what;
        EXPECT_EQ(set.getCellCount(), c.cells.size()) << c.what;
        for (const auto& square : c.cells) {
            const RainCell* cell = set.findCell(rainCellKey(square.first, square.second));
            ASSERT_NE(cell, nullptr) << c.what << " " << square.first << "," << square.second;
            EXPECT_TRUE(cell->needsOwnMesh) << c.what;
            EXPECT_EQ(cell->origin.x, float(square.first) * 10.0f) << c.what;
        }
        if (c.volumes.size() == 2) {
            EXPECT_EQ(set.getCell(0)->count, 2u) << "both roofs listed once";
        }
        // Once per track.
        ASSERT_EQ(set.prepare(c.volumes.data(), uint32_t(c.volumes.size()), rainValues()), qevo::QE_OK);
        EXPECT_EQ(set.getCellCount(), c.cells.size()) << c.what;
    }
}

// The drops a list keeps, as the shared layout numbers them.
std::vector<uint32_t> keptDrops(const RainMeshDescription& d)
{
    // A drop has four vertices in the shared mesh, so its first index divided by 4 is its number:
    // 12, 13 and 15 in places 0, 1 and 5 mean drop 3. A list without drops may have null indices,
    // since the loop then reads nothing.
    std::vector<uint32_t> drops;
    for (uint32_t i = 0; i < d.dropCount; ++i) {
        const uint16_t* six = d.indices + i * kRainDropIndices;
        EXPECT_EQ(six[0] % 4, 0u);
        EXPECT_EQ(six[1], six[0] + 1);
        EXPECT_EQ(six[5], six[0] + 3);
        drops.push_back(six[0] / 4u);
    }
    return drops;
}

TEST(RainCells, ListsLeaveOutTheCoveredDrops)
{
    const struct {
        const char* what;
        RainVolume roof;
        bool expectSome;
    } cases[] = {
        {"a roof over half the square", rainBox(0, 5, -20, 30), true},
        {"a roof over all of it: no drops", rainBox(-100, 100, -100, 100), false},
    };
    for (const auto& c : cases) {
        qetest::QeTestPool pool;
        RainCellSet set(pool);
        RainMeshQueue queue;
        const RainValues values = rainValues();
        ASSERT_EQ(set.prepare(&c.roof, 1, values), qevo::QE_OK);
        const RainCell* cell = set.findCell(rainCellKey(0, 0));
        ASSERT_NE(cell, nullptr) << c.what;
        uint32_t built = 0;
        // Each call builds at most one list and returns false when no cell is left, so the work
        // can be spread out. The number of successful calls must equal the number of cells,
        // including those that end up without drops.
        while (set.buildNext(queue))
            ++built;
        EXPECT_EQ(built, set.getCellCount()) << c.what << ": one list a cell";
        EXPECT_EQ(set.getBuiltCount(), built);
        queue.handOver();
        RainMeshDescription* const lists = queue.take();
        // Walks with a second pointer, because the head is needed again at the end to destroy the
        // whole chain.
        RainMeshDescription* list = lists;
        while (list != nullptr && list->key != cell->key)
            list = list->next;
        ASSERT_NE(list, nullptr) << c.what << ": square (0, 0) has its list";
        // Replay the shared layout: each drop is kept exactly when it falls outside the roof.
        RainDropSequence sequence(values.cellX, values.cellZ);
        std::vector<uint32_t> expected;
        for (uint32_t d = 0; d < uint32_t(values.dropCount); ++d) {
            float x, z, phase;
            // Has to be called for covered drops too. Each call moves the sequence on, so leaving
            // one out would shift the positions of the drops that follow, and the numbers would no
            // longer match the shared mesh.
            sequence.next(&x, &z, &phase);
            if (!rainPointInside(c.roof, cell->origin.x + x, 0.0f, cell->origin.z + z))
                expected.push_back(d);
        }
        EXPECT_EQ(keptDrops(*list), expected) << c.what;
        EXPECT_EQ(!expected.empty(), c.expectSome) << c.what;
        EXPECT_EQ(list->indices == nullptr, expected.empty()) << c.what;
        EXPECT_EQ(list->coveredMask, 1u);
        for (RainMeshDescription* p = lists; p != nullptr;) {
            // The link is read before the description is destroyed, as it is part of the memory
            // being freed.
            RainMeshDescription* next = p->next;
            destroyRainMeshDescription(pool, p);
            p = next;
        }
        set.drop();
        EXPECT_EQ(set.getCellCount(), 0u);
        EXPECT_FALSE(set.isPrepared());
    }
}

TEST(RainCells, SharedMeshLaysOutFourCornersADrop)
{
    qetest::QeTestPool pool;
    qevo::QeArray<uint16_t> vertices(pool), indices(pool);
    const RainValues values = rainValues(3);
    ASSERT_EQ(buildSharedRainMesh(values, &vertices, &indices), qevo::QE_OK);
    ASSERT_EQ(vertices.size(), 3u * 4u * 6u);
    ASSERT_EQ(indices.size(), 3u * kRainDropIndices);
    RainDropSequence sequence(values.cellX, values.cellZ);
    static const float kCorners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (uint32_t d = 0; d < 3; ++d) {
        float x, z, phase;
        sequence.next(&x, &z, &phase);
        EXPECT_GE(x, 0.0f);
        EXPECT_LT(x, values.cellX);
        for (uint32_t corner = 0; corner < 4; ++corner) {
            // A vertex is six half floats: x, height, z, phase and the corner's two coordinates.
            // The four corners of a drop share the first four values and differ just in the last
            // two.
            const uint16_t* v = &vertices[(d * 4 + corner) * 6];
            EXPECT_EQ(v[0], qevo::qeFloatToHalf(x));
            EXPECT_EQ(v[1], qevo::qeFloatToHalf(values.cellY));
            EXPECT_EQ(v[2], qevo::qeFloatToHalf(z));
            EXPECT_EQ(v[3], qevo::qeFloatToHalf(phase));
            EXPECT_EQ(v[4], qevo::qeFloatToHalf(kCorners[corner][0]));
            EXPECT_EQ(v[5], qevo::qeFloatToHalf(kCorners[corner][1]));
        }
        // Two triangles for each drop, (0, 1, 2) and (0, 2, 3), moved on by four vertices a drop.
        // Drop 2 gives 8, 9, 10 and 8, 10, 11.
        const uint16_t expected[6] = {uint16_t(4 * d), uint16_t(4 * d + 1), uint16_t(4 * d + 2),
                                      uint16_t(4 * d), uint16_t(4 * d + 2), uint16_t(4 * d + 3)};
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(indices[d * 6 + i], expected[i]);
    }
    // More drops than 16-bit indices reach are cut to what they reach.
    ASSERT_EQ(buildSharedRainMesh(rainValues(100000), &vertices, &indices), qevo::QE_OK);
    // A 16-bit index reaches 65536 vertices, which is 65536 / 4 = 16384 drops, and the last index
    // is 4 * 16383 + 3 = 65535. The arrays still held the three drops from above, so the exact
    // size also shows that the build replaces their contents.
    EXPECT_EQ(indices.size(), 16384u * kRainDropIndices);
    EXPECT_EQ(indices[indices.size() - 1], 65535);
}

TEST(RainCells, QueueHandsOverInPostingOrderOnlyAtTheHandOver)
{
    // Zeroed so that the next links start out null. The queue chains the descriptions through
    // those links, so they are declared before it and outlive it.
    RainMeshDescription d[4] = {};
    for (uint32_t i = 0; i < 4; ++i)
        d[i].key = i;
    RainMeshQueue queue;
    queue.post(&d[0]);
    queue.post(&d[1]);
    EXPECT_EQ(queue.take(), nullptr) << "nothing before the hand-over";
    queue.handOver();
    queue.post(&d[2]);
    // The first batch hasn't been taken yet, so this hand-over has to append to it and not replace
    // it. The single take below must give 0, 1 and 2 in posting order, while the fourth
    // description stays pending.
    queue.handOver();
    queue.post(&d[3]); // after the last hand-over: not yet the render side's
    std::vector<uint32_t> keys;
    for (RainMeshDescription* p = queue.take(); p != nullptr; p = p->next)
        keys.push_back(p->key);
    EXPECT_EQ(keys, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_TRUE(queue.hasPending());
}

} // namespace
