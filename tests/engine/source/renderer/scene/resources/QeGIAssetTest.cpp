// Global-illumination data assets: entries with their texture bindings and vectors, probe
// volumes copied and usable by the probe lookup, the resource's names and references through
// the asset factory, and malformed assets.
#include "renderer/scene/resources/QeGIAsset.h"

#include "base/core/streams/QeStream.h"
#include "engine/source/renderer/scene/resources/QeRnTestAssets.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/resources/QeRnGIResource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qevo;

namespace qetest {

namespace {

// One texture name pair; entries {name, vector x, texture id}; version 2 adds one volume of
// `counts` probes (spacing 1, identity matrix) whose probe n has coefficient 0 = (n, 0, 0, 0).
struct GiSpec {
    // At the default, the loader is expected to read the volume record; 1 makes it ignore the
    // volume that giAsset still writes.
    uint32_t version = 2;
    // Only id 2 is registered by the fixture, so the defaults cover a bound texture, an id with
    // nothing behind it and an id of 0.
    std::vector<std::tuple<std::string, float, uint64_t>> entries = {{"barn", 1.0f, 2}, {"tree", 2.0f, 99}, {"rock", 3.0f, 0}};
    float counts[3] = {2, 1, 3};
    // An entry takes 32 name bytes, 48 of padding and a 32-byte record, 112 in all. A smaller
    // value would make the unsigned padding length in giAsset wrap around.
    uint32_t stride = 112;
};

// Header and data stay separate because the loader takes two blocks. Tests corrupt single fields
// by byte offset, with volumeAt as the base for those in the volume record.
struct GiImage {
    AssetBytes header;
    AssetBytes data;
    size_t volumeAt; // in data
};

// Builds the data first, noting where entries and volume land, since the header stores those
// offsets. With the default spec the entries start at 64, the volume at 64 + 3 * 112 = 400, the
// coefficients at 512, and the data ends at 512 + 6 * 144 = 1376.
GiImage giAsset(const GiSpec& s)
{
    GiImage g;
    g.data.text("g_giTexture", 32).text("g_giVector", 32);
    const size_t entriesAt = g.data.bytes.size();
    for (const auto& e : s.entries) {
        const size_t start = g.data.bytes.size();
        g.data.text(std::get<0>(e), 32).pad(48);
        // The record is the vector (x, 0, 0, 1), then the 64-bit texture id with its low half
        // first.
        g.data.f32(std::get<1>(e)).f32(0).f32(0).f32(1).u32(uint32_t(std::get<2>(e))).u32(uint32_t(std::get<2>(e) >> 32)).pad(8);
        g.data.pad(start + s.stride - g.data.bytes.size());
    }
    g.volumeAt = g.data.bytes.size();
    const uint32_t probes = uint32_t(s.counts[0] * s.counts[1] * s.counts[2]);
    // The volume record is 112 bytes long and its coefficients follow directly.
    const size_t coefficientsAt = g.volumeAt + 112;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            g.data.f32(r == c ? 1.0f : 0.0f);
    // The coefficient offset lands at byte 72 of the volume record and the spacing at 80; the
    // counts written next start at 96. The malformed cases patch these positions, so they have to
    // move together.
    g.data.pad(8).u32(uint32_t(coefficientsAt)).u32(0).f32(1).f32(1).f32(1).u32(0);
    g.data.f32(s.counts[0]).f32(s.counts[1]).f32(s.counts[2]).u32(0);
    // Each probe is nine 4-float vectors, 144 bytes, of which only the first float varies. That is
    // why the test reads probe n at coefficients[9 * n].
    for (uint32_t n = 0; n < probes; ++n) {
        g.data.f32(float(n)).f32(0).f32(0).f32(0);
        g.data.pad(128);
    }
    // Field offsets the malformed cases rely on: version 0, stride 16, entry count 20, name pair
    // count 24, volume count 28, entries offset 32, volume offset 36. The whole header is 40
    // bytes.
    g.header.u32(s.version).pad(12).u32(s.stride).u32(uint32_t(s.entries.size())).u32(1).u32(1);
    g.header.u32(uint32_t(entriesAt)).u32(uint32_t(g.volumeAt));
    return g;
}

} // namespace

class GIAssetTest : public RnResourceTest {
protected:
    // The base class's SetUp is not called, so device, pool and manager must be ready once the
    // fixture is constructed. A failed assertion here keeps the test body from running.
    void SetUp() override
    {
        texture = device->createTexture2D({0, 4, 4, 1, 0x1007, QE_GFX_FLAG_DYNAMIC, 0}, nullptr);
        ASSERT_NE(texture, nullptr);
        void* memory = pool.allocate(sizeof(QeRnTexture2DResource), alignof(QeRnTexture2DResource));
        ASSERT_EQ(manager.registerResource(2, new (memory) QeRnTexture2DResource(&pool, texture)), QE_OK);
    }
    // Returns the loader's code instead of asserting, so the same helper serves loads that must
    // fail.
    QEerrno load(const GiImage& g, uint64_t id, QeRnGIResource** out)
    {
        return qeRnLoadGIData(manager, g.header.bytes.data(), uint32_t(g.header.bytes.size()), g.data.bytes.data(),
                              uint32_t(g.data.bytes.size()), id, out);
    }
    QeGfxTexture2D* texture = nullptr;
};

TEST_F(GIAssetTest, EntriesBindTheirTexturesAndVolumesFeedTheLookup)
{
    GiImage image = giAsset(GiSpec{});
    QeRnGIResource* gi = nullptr;
    ASSERT_EQ(load(image, 30, &gi), QE_OK);
    ASSERT_NE(gi, nullptr);
    EXPECT_EQ(manager.findSharedResource("GI_Data"), gi);
    EXPECT_EQ(manager.findResource(30), gi);
    ASSERT_EQ(gi->namePairCount, 1u);
    EXPECT_STREQ(gi->namePairs[0].textureName, "g_giTexture");
    EXPECT_STREQ(gi->namePairs[0].vectorName, "g_giVector");
    const QeRnGIEntry* barn = gi->findEntry("barn");
    ASSERT_NE(barn, nullptr);
    EXPECT_EQ(barn->records[0].vector.x, 1.0f);
    EXPECT_EQ(barn->records[0].binding.object, texture);
    EXPECT_EQ(barn->records[0].binding.kind, 2u);
    EXPECT_NE(barn->records[0].binding.sampler, nullptr) << "the data's sampler";
    EXPECT_EQ(barn->records[0].binding.sampler, gi->sampler);
    const QeRnGIEntry* tree = gi->findEntry("tree");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->records[0].vector.x, 2.0f);
    EXPECT_EQ(tree->records[0].binding.object, nullptr) << "an id naming no texture";
    EXPECT_EQ(gi->findEntry("rock")->records[0].binding.object, nullptr);
    // A prefix of "rock" must not match: names are compared whole.
    EXPECT_EQ(gi->findEntry("roc"), nullptr);

    // The data is copied: changing the block afterwards changes nothing.
    ASSERT_EQ(gi->volumeCount, 1u);
    // Zeroing in place keeps the block's memory alive, so a pointer kept into it would read 0 and
    // fail the checks below for probes 1 to 5.
    image.data.bytes.assign(image.data.bytes.size(), 0);
    const QeRnLightProbeVolume& volume = gi->volumes[0];
    EXPECT_EQ(volume.counts[2], 3.0f);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(volume.coefficients) % 16, 0u);
    for (uint32_t n = 0; n < 6; ++n)
        EXPECT_EQ(volume.coefficients[9 * n].x, float(n));
    // Probe (1, 0, 2) has index 5; at its cell's centre its own coefficients are projected.
    QeVector4 block[QE_RN_PROBE_BLOCK_VECTORS] = {};
    // With spacing 1 and an identity matrix, the centre of cell (1, 0, 2) is the index plus 0.5 on
    // each axis. The probe there holds 5, giving about 0.141 in block[0].w.
    const float p[3] = {1.5f, 0.5f, 2.5f};
    ASSERT_TRUE(qeRnLightProbeLookup(gi->volumes, gi->volumeCount, p, block));
    EXPECT_NEAR(block[0].w, 0.1f * 0.2820948f * 5.0f, 1e-5f);

    // The name is one data set's.
    GiImage second = giAsset(GiSpec{});
    QeRnGIResource* other = nullptr;
    // This image is valid and its id is unused, so the shared name "GI_Data", still held by the
    // first resource, is the only conflict. The refused load must not leave id 31 registered.
    EXPECT_EQ(load(second, 31, &other), QE_EINVAL);
    EXPECT_EQ(manager.findResource(31), nullptr);
}

TEST_F(GIAssetTest, VersionOneHasNoVolumes)
{
    GiSpec spec;
    spec.version = 1;
    QeRnGIResource* gi = nullptr;
    // The image is a temporary that dies with this statement, so the checks below also depend on
    // the resource having its own copy.
    ASSERT_EQ(load(giAsset(spec), 30, &gi), QE_OK);
    EXPECT_EQ(gi->volumeCount, 0u) << "whatever its probe count says";
    EXPECT_EQ(gi->entryCount, 3u);
}

TEST_F(GIAssetTest, NamesFillingTheirFieldAreTerminated)
{
    const std::string full = "abcdefghijklmnopqrstuvwxyz012345"; // 32 characters, no room for a terminator
    GiSpec spec;
    spec.entries = {{full, 1.0f, 0}, {"barn", 2.0f, 0}};
    GiImage image = giAsset(spec);
    // Both fields are filled without a zero between them; read as a C string in the block, the
    // texture name would run on into the vector name.
    memcpy(image.data.bytes.data(), full.data(), 32);
    memcpy(image.data.bytes.data() + 32, full.data(), 32);
    QeRnGIResource* gi = nullptr;
    ASSERT_EQ(load(image, 30, &gi), QE_OK);
    const QeRnGIEntry* entry = gi->findEntry(full.c_str());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(strlen(entry->name), 32u);
    EXPECT_EQ(entry->records[0].vector.x, 1.0f);
    EXPECT_EQ(strlen(gi->namePairs[0].textureName), 32u);
    EXPECT_EQ(strlen(gi->namePairs[0].vectorName), 32u);
    EXPECT_EQ(gi->findEntry("barn")->records[0].vector.x, 2.0f);
}

TEST_F(GIAssetTest, TheAssetHoldsOneReferenceUntilItIsDestroyed)
{
    QeGIAssetFactory factory(&pool, manager);
    GiImage image = giAsset(GiSpec{});
    // The blocks only point into the image's vectors, so the image must outlive their use.
    const QeDataBlock data{image.data.bytes.data(), uint32_t(image.data.bytes.size())};
    const QeDataBlock header{image.header.bytes.data(), uint32_t(image.header.bytes.size())};
    QeDSTAsset* asset = factory.onAssetBufferCreate(data, header, 30, QeAssetPlacement{0, 1});
    ASSERT_NE(asset, nullptr);
    // The type check has to pass before the static_cast below is valid.
    ASSERT_TRUE(asset->getTypeInfo()->isA(&QeGIAsset::typeInfo));
    QeRnGIResource* gi = static_cast<QeGIAsset*>(asset)->resource;
    ASSERT_NE(gi, nullptr);
    EXPECT_EQ(gi->refCount, 1u);
    // The resource goes away here, so gi must not be used afterwards; the asset itself is still
    // passed to onAssetBufferDestroy.
    factory.onAssetDestroy(asset, 30);
    EXPECT_EQ(manager.findSharedResource("GI_Data"), nullptr);
    EXPECT_EQ(manager.findResource(30), nullptr);
    factory.onAssetBufferDestroy(asset, 30);

    // Data that does not load gives no asset.
    image.header.bytes.resize(20);
    // Twenty bytes end just before the entry count. A new block is needed because the earlier one
    // still carries the size 40.
    const QeDataBlock shortHeader{image.header.bytes.data(), 20};
    EXPECT_EQ(factory.onAssetBufferCreate(data, shortHeader, 32, QeAssetPlacement{0, 1}), nullptr);
    EXPECT_EQ(manager.findSharedResource("GI_Data"), nullptr);
}

TEST_F(GIAssetTest, MalformedDataRegistersNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        QEerrno code;
        // A plain function pointer accepts only lambdas without captures, so the NaN case, which
        // uses a local, is handled after the loop. The patched byte strings are little-endian: C1
        // 12 is 4801 entries, 00 00 80 47 is 65536.0f and 00 00 80 BF is -1.0f.
        void (*change)(GiSpec&, GiImage&);
    } cases[] = {
        {"short header", QE_EFTYPE, [](GiSpec&, GiImage& g) { g.header.bytes.resize(36); }},
        {"more than 4800 entries", QE_ENOSPC, [](GiSpec&, GiImage& g) { memcpy(&g.header.bytes[20], "\xC1\x12\0\0", 4); }},
        {"a stride too small for the records", QE_EFTYPE, [](GiSpec&, GiImage& g) { g.header.bytes[16] = 100; }},
        {"entries past the data", QE_EFTYPE, [](GiSpec&, GiImage& g) { g.header.bytes[33] = 0x10; }},
        {"name pairs past the data", QE_EFTYPE, [](GiSpec&, GiImage& g) { memcpy(&g.header.bytes[24], "\0\0\1\0", 4); }},
        {"volumes past the data", QE_EFTYPE, [](GiSpec&, GiImage& g) { g.header.bytes[29] = 1; }},
        {"coefficients past the data", QE_EFTYPE,
         [](GiSpec&, GiImage& g) { g.data.bytes.resize(g.data.bytes.size() - 1); }},
        {"coefficient offset past the data", QE_EFTYPE,
         [](GiSpec&, GiImage& g) { memcpy(&g.data.bytes[g.volumeAt + 72], "\xFF\xFF\xFF\x7F", 4); }},
        {"a probe count above 65535", QE_EFTYPE, [](GiSpec&, GiImage& g) { memcpy(&g.data.bytes[g.volumeAt + 96], "\0\0\x80\x47", 4); }},
        {"a negative probe count", QE_EFTYPE, [](GiSpec&, GiImage& g) { memcpy(&g.data.bytes[g.volumeAt + 100], "\0\0\x80\xBF", 4); }},
        {"a huge product of counts", QE_EFTYPE, [](GiSpec&, GiImage& g) {
             // Each count is within the 65535 limit on its own, but the product is about 2.8e14,
             // far beyond 32 bits, so the size check must not wrap.
             const float big = 65535.0f;
             for (int a = 0; a < 3; ++a)
                 memcpy(&g.data.bytes[g.volumeAt + 96 + 4 * a], &big, 4);
         }},
    };
    // All cases share one manager, the same id and the same shared name, so anything left behind
    // by one refusal would disturb the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GiSpec spec;
        GiImage image = giAsset(spec);
        c.change(spec, image);
        QeRnGIResource* gi = nullptr;
        EXPECT_EQ(load(image, 30, &gi), c.code);
        EXPECT_EQ(gi, nullptr);
        EXPECT_EQ(manager.findResource(30), nullptr);
        EXPECT_EQ(manager.findSharedResource("GI_Data"), nullptr);
    }
    // A NaN count is refused too, and 0 probes along an axis is a volume without probes.
    GiImage image = giAsset(GiSpec{});
    // Byte 104 of the volume record is the third count. NaN compares false with any bound, so a
    // test for "too large" or "negative" alone would let it through.
    memcpy(&image.data.bytes[image.volumeAt + 104], &nan, 4);
    QeRnGIResource* gi = nullptr;
    EXPECT_EQ(load(image, 30, &gi), QE_EFTYPE);
    GiSpec spec;
    // 2 * 0 * 3 gives no probes, so the coefficient offset equals the end of the data and must
    // still be accepted. Loading under id 30 again also shows that the refusals above left the id
    // and name free.
    spec.counts[1] = 0;
    ASSERT_EQ(load(giAsset(spec), 30, &gi), QE_OK);
    EXPECT_EQ(gi->volumeCount, 1u);
}

} // namespace qetest
