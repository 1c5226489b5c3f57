// The terrain asset through the module's registered 'TRN~' factory: tile names give places,
// the project's hills built as 'BIGF' and as 'JPAK' fill the ground grid alike and answer
// downward casts with the source's heights, destroying the asset clears the grid and its fixed
// object, and malformed buffers give no asset and no ground.
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsTerrainAsset.h"

#include "../QePhysicsModuleTestSupport.h"
#include "QeToolFile.h"
#include "base/core/streams/QeStream.h"
#include "builder/GroundBuilder.h"
#include "builder/GroundTerrain.h"
#include "physics/world/ground/QeGroundRegistry.h"
#include "physics/world/world/QePhysicsPool.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace qevo;

namespace {

TEST(TerrainTileName, NamesGiveThePlaceOnTheSquare)
{
    struct Case {
        const char* name;
        uint32_t x, z, size, depth;
    };
    const Case cases[] = {
        {"tr_10_01", 32768, 16384, 16384, 2},
        {"tr", 0, 0, 65536, 0},
        {"xy", 0, 0, 65536, 0},
        {"tr_11", 32768, 32768, 32768, 1},
        {"tr_00_00_11", 8192, 8192, 8192, 3},
        {"tr_01.qtree", 0, 32768, 32768, 1}, // reading stops after the groups
        {"tr_1x_x1", 32768, 16384, 16384, 2}, // only '1' adds
        {"tr_11_11_11_11_11_11_11_11_11_11_11_11_11_11_11_11", 65535, 65535, 1, 16},
    };
    for (const Case& c : cases) {
        QePhysicsTilePlace place = {};
        ASSERT_TRUE(qePhysicsTilePlaceFromName(c.name, uint32_t(std::strlen(c.name)), &place)) << c.name;
        EXPECT_EQ(place.x, c.x) << c.name;
        EXPECT_EQ(place.z, c.z) << c.name;
        EXPECT_EQ(place.size, c.size) << c.name;
        EXPECT_EQ(place.depth, c.depth) << c.name;
    }
    for (const char* bad : {"", "t", "tr_1", "tr_10_0", "tr_00_00_00_00_00_00_00_00_00_00_00_00_00_00_00_00_00"}) {
        QePhysicsTilePlace place = {};
        EXPECT_FALSE(qePhysicsTilePlaceFromName(bad, uint32_t(std::strlen(bad)), &place)) << bad;
    }
    // The terrain step names the tiles the reader places.
    for (uint32_t depth : {0u, 1u, 3u}) {
        const uint32_t last = (1u << depth) - 1;
        const std::string name = qetool::terrainTileName(last, 0, depth);
        QePhysicsTilePlace place = {};
        ASSERT_TRUE(qePhysicsTilePlaceFromName(name.c_str(), uint32_t(name.size()), &place)) << name;
        EXPECT_EQ(place.x, last * (65536u >> depth)) << name;
        EXPECT_EQ(place.z, 0u) << name;
        EXPECT_EQ(place.depth, depth) << name;
    }
}

class TerrainTest : public physmodtest::PhysicsModuleTest {
protected:
    void SetUp() override
    {
        PhysicsModuleTest::SetUp();
        ASSERT_EQ(module.initialise(), QE_OK);
        std::string text, error;
        ASSERT_TRUE(qetool::readFile(qetest::sourcePath("data/physics/ground/sine_hills.txt").c_str(), &text));
        ASSERT_TRUE(qetool::parseGroundSource(text, &hills, &error)) << error;
        ASSERT_TRUE(qetool::buildTerrain(hills, qetool::TerrainFormat::Bigf, &bigf, &error)) << error;
        ASSERT_TRUE(qetool::buildTerrain(hills, qetool::TerrainFormat::Jpak, &jpak, &error)) << error;
    }
    void TearDown() override
    {
        registry().clear();
        PhysicsModuleTest::TearDown();
    }
    QeAssetFactory& factory() { return *assets.findFactory(qeFourCC("TRN~")); }
    QeGroundRegistry& registry() { return QeGroundRegistry::instance(); }
    QeDSTAsset* create(std::vector<uint8_t>& bytes)
    {
        return factory().onAssetBufferCreate(QeDataBlock{bytes.data(), uint32_t(bytes.size())}, QeDataBlock{nullptr, 0},
                                             1, QeAssetPlacement{0, 1});
    }
    void destroy(QeDSTAsset* asset)
    {
        factory().onAssetDestroy(asset, 1);
        factory().onAssetBufferDestroy(asset, 1);
    }
    uint32_t fixedObjectsInUse() const { return module.getWorld()->getFixedObjectPool()->getCount(); }
    // The height a straight-down cast at (x, z) meets, or NAN without a hit.
    float heightAt(float x, float z)
    {
        QeVector4 normal = {};
        float fraction = 1.0f;
        QePhysicsMaterial* material = nullptr;
        const QeVector4 start = {x, 100.0f, z, 1.0f}, end = {x, -100.0f, z, 1.0f};
        if (registry().rayCast(start, end, &normal, &fraction, &material) == nullptr)
            return NAN;
        return 100.0f - 200.0f * fraction;
    }

    qetool::GroundSource hills;
    std::vector<uint8_t> bigf, jpak;
};

TEST_F(TerrainTest, TheHillsFillTheGridAndCastsMeetTheirHeights)
{
    // The hills: 65 x 65 heights 2 m apart from (-64, -64), cut into 4 x 4 tiles of 32 m.
    const uint32_t fixedBefore = fixedObjectsInUse();
    std::vector<float> bigfHeights, jpakHeights;
    for (std::vector<uint8_t>* bytes : {&bigf, &jpak}) {
        QeDSTAsset* asset = create(*bytes);
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->getTypeInfo(), &QePhysicsTerrainAsset::typeInfo);
        EXPECT_TRUE(asset->getTypeInfo()->isA(&QeDSTAsset::typeInfo));
        EXPECT_TRUE(registry().hasGround());
        ASSERT_NE(registry().firstFixedObject(), nullptr);
        EXPECT_EQ(registry().firstFixedObject(), static_cast<QePhysicsTerrainAsset*>(asset)->getFixedObject());
        EXPECT_EQ(fixedObjectsInUse(), fixedBefore + 1);
        std::vector<float>& heights = bytes == &bigf ? bigfHeights : jpakHeights;
        // Grid points inside tiles and on their edges; the quantisation step of the blocks is
        // at most the extent's height over 65535, far below 1 mm here.
        for (uint32_t i : {3u, 16u, 17u, 30u, 47u, 60u}) {
            for (uint32_t j : {5u, 16u, 31u, 33u, 62u}) {
                const float x = -64.0f + 2.0f * float(i), z = -64.0f + 2.0f * float(j);
                const float expected = hills.vertices[3 * (j * 65 + i) + 1];
                const float found = heightAt(x, z);
                EXPECT_NEAR(found, expected, 2e-3f) << x << ", " << z;
                heights.push_back(found);
            }
        }
        destroy(asset);
        EXPECT_FALSE(registry().hasGround());
        EXPECT_EQ(registry().firstFixedObject(), nullptr);
        EXPECT_TRUE(std::isnan(heightAt(0.0f, 0.0f)));
        EXPECT_EQ(fixedObjectsInUse(), fixedBefore);
    }
    EXPECT_EQ(bigfHeights, jpakHeights);
}

TEST_F(TerrainTest, AReplacedTerrainIsNotClearedByTheOldOne)
{
    QeDSTAsset* first = create(bigf);
    ASSERT_NE(first, nullptr);
    QeDSTAsset* second = create(jpak);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(registry().firstFixedObject(), static_cast<QePhysicsTerrainAsset*>(second)->getFixedObject());
    destroy(first);
    EXPECT_TRUE(registry().hasGround());
    EXPECT_FALSE(std::isnan(heightAt(1.0f, 1.0f)));
    destroy(second);
    EXPECT_FALSE(registry().hasGround());
}

TEST_F(TerrainTest, AnUnknownContainerHoldsNoTile)
{
    std::vector<uint8_t> other = {'Z', 'I', 'P', '!', 0, 0, 0, 0};
    QeDSTAsset* asset = create(other);
    ASSERT_NE(asset, nullptr);
    EXPECT_FALSE(registry().hasGround());
    destroy(asset);
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

TEST_F(TerrainTest, MalformedContainersGiveNoAssetAndNoGround)
{
    // BIGF: header 36, entries of 24 from 36 (name 0-15, size 16, offset 20 from the data start at 8).
    // JPAK: header 32, entries of 32 from 32 (name offset 0, size 4, offset 8), count at 8.
    struct Case {
        const char* what;
        bool jpak;
        size_t cut;                 // keep this many bytes; 0: all
        size_t at;                  // then write value at this offset (0: nothing)
        uint32_t value;
    };
    const Case cases[] = {
        {"BIGF cut inside its header", false, 20, 0, 0},
        {"JPAK cut inside its header", true, 16, 0, 0},
        {"BIGF count past the buffer", false, 0, 4, 100000},
        {"JPAK count past the buffer", true, 0, 8, 0x7FFFFFFF},
        {"BIGF data start past the end", false, 0, 8, 0xFFFFFFF0},
        {"BIGF tile size past the end", false, 0, 36 + 16, 0x00FFFFFF},
        {"BIGF tile offset past the end", false, 0, 36 + 20, 0x7FFFFFFF},
        {"BIGF name without its end", false, 0, 36, 0x41414141},
        {"BIGF name of no place", false, 0, 36 + 2, 0x00315F}, // "tr_1"
        {"BIGF tile that is no ground", false, 0, 36 + 16, 40},
        {"JPAK name offset outside", true, 0, 32, 0xFFFFFF00},
        {"JPAK tile size past the end", true, 0, 32 + 4, 0x7FFFFFFF},
        {"JPAK tile offset past the end", true, 0, 32 + 8, 0xFFFFFFFF},
    };
    const uint32_t fixedBefore = fixedObjectsInUse();
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.jpak ? jpak : bigf;
        if (c.cut != 0)
            bytes.resize(c.cut);
        if (c.at != 0)
            put32(bytes, c.at, c.value);
        if (!c.jpak && c.at == 36)
            std::memset(bytes.data() + 36, 'A', 16);
        QeErrnoScope scope;
        EXPECT_EQ(create(bytes), nullptr) << c.what;
        EXPECT_EQ(scope.code, QE_EIO) << c.what;
        EXPECT_FALSE(registry().hasGround()) << c.what;
        EXPECT_EQ(fixedObjectsInUse(), fixedBefore) << c.what;
    }
    // A JPAK name that runs to the end of the buffer.
    std::vector<uint8_t> bytes = jpak;
    put32(bytes, 32, uint32_t(bytes.size() - 3));
    bytes[bytes.size() - 3] = bytes[bytes.size() - 2] = bytes[bytes.size() - 1] = 'x';
    EXPECT_EQ(create(bytes), nullptr);
    EXPECT_FALSE(registry().hasGround());
}

} // namespace
