// PVS assets: names with their bit runs, the grid and its cells' bit fields, the cell of a
// position, the current set, and malformed assets.
#include "renderer/scene/resources/QeRnPVS.h"

#include "base/core/QeErrno.h"
#include "engine/source/renderer/scene/resources/QeRnTestAssets.h"

#include <gtest/gtest.h>

using namespace qevo;

namespace qetest {

// Describes a PVS asset for pvAsset() to write. The defaults give a 10 x 10 x 10 box split into 2
// x 1 x 2 cells of 5 x 10 x 5.
struct PvsSpec {
    std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>> names; // name, {first bit, count}
    float max[3] = {10, 10, 10};
    float min[3] = {0, 0, 0};
    uint32_t counts[3] = {2, 1, 2};
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> cells; // key, bits
    uint32_t stride = 4;
    std::vector<uint32_t> strides; // per cell where given, else `stride`
};

// Writes a 16-byte header, the name blocks, a 52-byte grid and then the cells, each a 24-byte head
// followed by its stride in bytes. MalformedAssetsRegisterNothing patches words by their offset in
// this layout, so the two must change together.
inline AssetBytes pvAsset(const PvsSpec& s)
{
    AssetBytes a;
    a.code("PVPC").u32(0).u32(0).u32(uint32_t(s.names.size()));
    for (const auto& n : s.names) {
        // Blocks are padded past their names.
        a.u32(uint32_t(n.first.size() + 3)).u32(uint32_t(n.first.size())).text(n.first, n.first.size() + 3);
        a.u32(n.second.first).u32(n.second.second);
    }
    for (float f : s.max)
        a.f32(f);
    for (float f : s.min)
        a.f32(f);
    for (uint32_t c : s.counts)
        a.u32(c);
    // Half the size of a cell on each axis for the default box and counts, then the number of
    // cells. A spec with another box keeps these same values.
    a.f32(2.5f).f32(5.0f).f32(2.5f).u32(uint32_t(s.cells.size()));
    for (size_t i = 0; i < s.cells.size(); ++i) {
        const auto& c = s.cells[i];
        const uint32_t stride = i < s.strides.size() ? s.strides[i] : s.stride;
        a.u32(c.first).f32(1).f32(2).f32(3).u32(uint32_t(c.second.size())).u32(stride);
        std::vector<uint8_t> bits = c.second;
        // The filler is not zero, so a loader that copied the whole stride instead of the data
        // length would show 0xEE in the cell's bits.
        bits.resize(stride, 0xEE); // stride padding is not data
        a.raw(bits);
    }
    return a;
}

// Adds the PVS factory to the base fixture's manager for the length of a test.
class RnPVSTest : public RnResourceTest {
protected:
    RnPVSTest() : factory(pool) { EXPECT_EQ(manager.registerFactory(&factory), QE_OK); }
    ~RnPVSTest() override
    {
        // Resources are released while their factory is still registered. The factory is a member
        // here and is destroyed before the base class's manager, so it must be unregistered in
        // this destructor.
        manager.releaseAll();
        manager.unregisterFactory(&factory);
    }
    // The cast is unchecked, so the id must name a PVS set. An unknown id gives null.
    QeRnPVSResource* pvs(uint64_t id) { return static_cast<QeRnPVSResource*>(manager.findResource(id)); }
    QeRnPVSFactory factory;
};

TEST_F(RnPVSTest, NamesCellsAndTheCellOfAPosition)
{
    PvsSpec spec;
    // The repeated "tree" has a different bit run, so the lookup shows which of the two entries
    // was kept.
    spec.names = {{"tree", {4, 1}}, {"barn", {5, 3}}, {"tree", {9, 9}}};
    // The keys are in descending order, and both cells must still be found.
    spec.cells = {{3, {0x0F, 0xF0}}, {0, {0x01}}};
    // Catches the error code recorded during the load, which succeeds in spite of the repeated
    // name.
    QeErrnoScope scope;
    ASSERT_EQ(load(pvAsset(spec), {}, 40), QE_OK);
    EXPECT_EQ(scope.code, QE_EEXIST) << "a name given twice is recorded";
    QeRnPVSResource* set = pvs(40);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(factory.getCurrentPVSId(), 40u);
    uint32_t count = 0, first = 0;
    ASSERT_TRUE(set->findName("tree", &count, &first));
    EXPECT_EQ(first, 4u) << "the first entry stays";
    EXPECT_EQ(count, 1u);
    ASSERT_TRUE(set->findName("barn", &count, &first));
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(count, 3u);
    // A prefix of "barn", which must not match: names are compared over their full length.
    EXPECT_FALSE(set->findName("bar", &count, &first));
    EXPECT_EQ(set->boxMax[0], 10.0f);
    EXPECT_EQ(set->counts[2], 2u);

    const QeRnPVSCell* cell = set->findCell(3);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->byteCount, 16u) << "the stride rounded up to 16";
    EXPECT_EQ(cell->bitCount, 128u);
    EXPECT_EQ(cell->bits[0], 0x0F);
    EXPECT_EQ(cell->bits[1], 0xF0);
    EXPECT_EQ(cell->bits[2], 0x00) << "only the data length is copied";
    EXPECT_EQ(cell->extent[1], 5.0f);
    EXPECT_EQ(cell->centre[2], 3.0f);
    // The bits start on a 16-byte boundary and their length is a multiple of 16, so they can be
    // read in whole 16-byte blocks.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cell->bits) % 16, 0u);
    EXPECT_EQ(set->findCell(1), nullptr);

    // Key = ix + nx (iz + nz iy) on a 2 x 1 x 2 grid of 5 x 10 x 5 cells.
    const struct {
        float p[3];
        int32_t key; // -1: no cell
    } cases[] = {
        {{1, 1, 1}, 0},
        {{6, 1, 6}, 3},
        {{10, 10, 10}, 3}, // the maximum face belongs to the last cell
        {{6, 1, 1}, -1},   // key 1: the set has no such cell
        {{-0.1f, 1, 1}, -1},
        {{15.0f, 1, 1}, -1},
        {{1, 10.5f, 1}, 0},  // within a cell of the maximum: still the last cell
        {{1, 20.5f, 1}, -1},
    };
    for (const auto& c : cases) {
        const QeRnPVSCell* at = set->findCellAt(c.p);
        SCOPED_TRACE(testing::Message() << c.p[0] << ", " << c.p[1] << ", " << c.p[2]);
        if (c.key < 0) {
            EXPECT_EQ(at, nullptr);
            continue;
        }
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(at->key, uint32_t(c.key));
    }
}

// An id of 0 means that there is no current set. Releasing an older set leaves the current one,
// and releasing the current one does not bring an earlier one back.
TEST_F(RnPVSTest, TheCurrentSetIsTheLastLoadedAndGoesWithIt)
{
    PvsSpec spec;
    spec.cells = {{0, {1}}};
    ASSERT_EQ(load(pvAsset(spec), {}, 41), QE_OK);
    ASSERT_EQ(load(pvAsset(spec), {}, 42), QE_OK);
    EXPECT_EQ(factory.getCurrentPVSId(), 42u);
    // A set that fails to load leaves the current one.
    AssetBytes broken = pvAsset(spec);
    // One byte short, so the fault lies in the last cell and is met only after the names and the
    // grid have been read.
    broken.bytes.resize(broken.bytes.size() - 1);
    EXPECT_EQ(load(broken, {}, 43), QE_EFTYPE);
    EXPECT_EQ(load(pvAsset(spec), {}, 42), QE_EINVAL) << "an id in use";
    EXPECT_EQ(factory.getCurrentPVSId(), 42u);
    EXPECT_EQ(manager.releaseByAssetId(41), QE_OK);
    EXPECT_EQ(factory.getCurrentPVSId(), 42u);
    EXPECT_EQ(manager.releaseByAssetId(42), QE_OK);
    EXPECT_EQ(factory.getCurrentPVSId(), 0u);
}

TEST_F(RnPVSTest, MalformedAssetsRegisterNothing)
{
    PvsSpec good;
    good.names = {{"a", {0, 1}}};
    good.cells = {{0, {1, 2}}, {1, {3, 4}}};
    const size_t nameBlock = 16;   // the first name's block length
    // Header 16, the two lengths 8, the padded block 4, the bit run 8 and the grid 52, so the
    // first cell is at 88. Counting back from there, the maximum is at -52, the minimum at -40,
    // the grid counts at -28 and the cell count at -4. Within a cell the data length is at +16 and
    // the stride at +20.
    const size_t cellsAt = 16 + 8 + 4 + 8 + 52;
    // Large values also test the arithmetic. A block of 0xFFFFFFF0 bytes starting at 24 would end
    // at 8 in a 32-bit sum, and a stride of 0xFFFFFFFF would round up to 0. The grid of 0xFFFFFFFF
    // x 1 x 2 cells has more cells than a 32-bit key can number.
    struct Case {
        const char* what;
        size_t at;     // patched word (SIZE_MAX: cut to `value` bytes)
        uint32_t value;
    } cases[] = {
        {"no header", SIZE_MAX, 12},
        {"names past the end", 12, 1000},
        {"a name longer than its block", nameBlock + 4, 5},
        {"a block past the end", nameBlock, 0xFFFFFFF0u},
        {"no grid", SIZE_MAX, 16 + 20 + 40},
        {"data longer than the stride", cellsAt + 16, 5},
        {"more cells than bytes", cellsAt - 4, 3},
        {"a huge stride", cellsAt + 20, 0xFFFFFFFFu},
        {"a cut cell", SIZE_MAX, uint32_t(cellsAt + 2 * 28 - 1)},
        {"the second cell's data longer than its stride", cellsAt + 28 + 16, 5},
        {"the second cell's stride past the end", cellsAt + 28 + 20, 5},
        {"a NaN box corner", cellsAt - 52, 0x7FC00000u},
        {"an infinite box corner", cellsAt - 40, 0xFF800000u},
        {"a minimum above the maximum", cellsAt - 40, 0x41700000u}, // min x 15 > max x 10
        {"more grid cells than 32-bit keys", cellsAt - 28, 0xFFFFFFFFu}, // x 1 x 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AssetBytes a = pvAsset(good);
        // Guards the offsets above: if pvAsset() changes its layout, this fails before a patch
        // lands on the wrong word.
        ASSERT_EQ(a.bytes.size(), cellsAt + 2 * 28);
        if (c.at == SIZE_MAX)
            a.bytes.resize(c.value);
        else
            memcpy(a.bytes.data() + c.at, &c.value, 4);
        EXPECT_EQ(load(a, {}, 50), QE_EFTYPE);
        EXPECT_EQ(manager.findResource(50), nullptr);
        EXPECT_EQ(factory.getCurrentPVSId(), 0u);
    }
    // The unpatched asset loads under the id that every case used, so no refusal left it taken.
    EXPECT_EQ(load(pvAsset(good), {}, 50), QE_OK);
}

TEST_F(RnPVSTest, EachCellHasItsOwnLengthAndStride)
{
    PvsSpec spec;
    // Twenty different non-zero bytes, so a shifted, shortened or zeroed copy shows at the byte
    // where it goes wrong.
    std::vector<uint8_t> wide(20);
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = uint8_t(0x40 + i);
    spec.cells = {{0, {0x01}}, {1, wide}, {2, {0x07, 0x08}}};
    // The strides 4, 24 and 2 round up to 16, 32 and 16. The loader must step by each cell's own
    // stride in the asset, not by the rounded size or the first cell's stride, to find the next
    // one.
    spec.strides = {4, 24, 2};
    ASSERT_EQ(load(pvAsset(spec), {}, 44), QE_OK);
    QeRnPVSResource* set = pvs(44);
    ASSERT_NE(set, nullptr);
    const struct {
        uint32_t key, byteCount;
        std::vector<uint8_t> bits; // then zero to byteCount
    } cases[] = {
        {0, 16, {0x01}},
        {1, 32, wide},
        {2, 16, {0x07, 0x08}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const QeRnPVSCell* cell = set->findCell(c.key);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->byteCount, c.byteCount);
        EXPECT_EQ(cell->bitCount, 8 * c.byteCount);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(cell->bits) % 16, 0u);
        // Past the data every byte must be 0, including bytes 20 to 23 of the second cell, which
        // are 0xEE in the asset.
        for (uint32_t i = 0; i < c.byteCount; ++i)
            EXPECT_EQ(cell->bits[i], i < c.bits.size() ? c.bits[i] : 0) << i;
    }
}

TEST_F(RnPVSTest, AFullNameMapKeepsTheFirstNamesAndRecords28)
{
    // Room for two names. This factory takes the place of the fixture's, which is unregistered
    // first so that the set is loaded by the small one.
    QeRnPVSFactory small(pool, 2);
    manager.unregisterFactory(&factory);
    ASSERT_EQ(manager.registerFactory(&small), QE_OK);
    PvsSpec spec;
    // The second "tree" uses up no room, so "barn" still fits and "rock" is the first to find the
    // map full. The recorded code is then QE_ENOSPC, although the repeated name came earlier.
    spec.names = {{"tree", {1, 1}}, {"tree", {7, 7}}, {"barn", {2, 1}}, {"rock", {3, 1}}, {"ant", {4, 1}}};
    spec.cells = {{0, {1}}};
    QeErrnoScope scope;
    ASSERT_EQ(load(pvAsset(spec), {}, 45), QE_OK);
    EXPECT_EQ(scope.code, QE_ENOSPC);
    QeRnPVSResource* set = pvs(45);
    ASSERT_NE(set, nullptr);
    const struct {
        const char* name;
        bool found;
        uint32_t first;
    } cases[] = {{"tree", true, 1}, {"barn", true, 2}, {"rock", false, 0}, {"ant", false, 0}};
    for (const auto& c : cases) {
        uint32_t count = 0, first = 0;
        EXPECT_EQ(set->findName(c.name, &count, &first), c.found) << c.name;
        EXPECT_EQ(first, c.first) << c.name;
    }
    // The small factory is local, so its set is released and it is unregistered before it goes out
    // of scope. The fixture's own factory is then put back, as the destructor expects to
    // unregister it.
    manager.releaseAll();
    manager.unregisterFactory(&small);
    ASSERT_EQ(manager.registerFactory(&factory), QE_OK);
}

} // namespace qetest
