// The device's resource statistics: kept once asked for, each list largest first, totals and
// entries following creation and destruction; and the frame profile's lines.
#include "renderer/device/gfx/QeGfxResourceStatistics.h"

#include "QeGfxTestDevice.h"
#include "renderer/device/debug/QeRnFrameProfile.h"
#include "renderer/device/gfx/QeGfxDX11.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qevo;

namespace {

// Adds nothing to the shared device fixture; it only gives these tests a suite name of their own.
class QeGfxResourceStatisticsDevice : public qetest::GfxDeviceTest {};

} // namespace

// Follows one set of resources from creation to destruction, checking that lists and byte totals
// move together.
TEST_F(QeGfxResourceStatisticsDevice, ObjectsAreListedLargestFirstWhileTheyLive)
{
    EXPECT_EQ(device->getResourceStatistics(), nullptr) << "kept only when asked for";
    // Made before statistics are kept, so its 64 bytes must never show up in a list or a total.
    QeGfxVertexBuffer* before = device->createVertexBuffer({1, 64, QE_GFX_FLAG_DYNAMIC}, nullptr);
    ASSERT_EQ(device->keepResourceStatistics(16), QE_OK);
    EXPECT_EQ(device->keepResourceStatistics(16), QE_EALREADY);
    // Held as a reference across the calls below, so each check reads the live figures rather than
    // a snapshot.
    const QeGfxResourceStatistics& stats = *device->getResourceStatistics();

    // The smaller buffer is created first, so finding asset 3 ahead of asset 2 proves the list is
    // ordered by size and not by creation.
    QeGfxVertexBuffer* small = device->createVertexBuffer({2, 100, QE_GFX_FLAG_DYNAMIC}, nullptr);
    QeGfxVertexBuffer* large = device->createVertexBuffer({3, 1000, QE_GFX_FLAG_DYNAMIC}, nullptr);
    QeGfxIndexBuffer* indices = device->createIndexBuffer({4, 60, 1, QE_GFX_FLAG_DYNAMIC}, nullptr);
    QeGfxTexture2D* texture = device->createTexture2D({5, 256, 256, 1, 0x1009, QE_GFX_FLAG_DYNAMIC, 0}, nullptr);
    QeGfxRenderTarget2D* target = device->createRenderTarget2D({6, 16, 8, 1, 0x2000, 0});
    ASSERT_TRUE(before && small && large && indices && texture && target);

    ASSERT_EQ(stats.count(QE_GFX_RESOURCES_VERTEX_BUFFERS), 2u) << "the buffer made before is not listed";
    EXPECT_EQ(qeGfxResourceAssetId(stats.entry(QE_GFX_RESOURCES_VERTEX_BUFFERS, 0)), 3u);
    EXPECT_EQ(qeGfxResourceAssetId(stats.entry(QE_GFX_RESOURCES_VERTEX_BUFFERS, 1)), 2u);
    EXPECT_EQ(stats.vertexBufferBytes, 1100u);
    EXPECT_EQ(stats.indexBufferBytes, 60u);
    ASSERT_EQ(stats.count(QE_GFX_RESOURCES_TEXTURES), 1u);
    EXPECT_EQ(stats.entry(QE_GFX_RESOURCES_TEXTURES, 0).kind, uint32_t(QE_GFX_RESOURCE_2D));
    // BC1 stores each 4x4 block in 8 bytes: 64 * 64 * 8 = 32768.
    EXPECT_EQ(stats.entry(QE_GFX_RESOURCES_TEXTURES, 0).bytes, 32768u) << "one level of a 256 x 256 BC1 texture";
    EXPECT_EQ(stats.textureBytes, 32768u);
    EXPECT_EQ(stats.reportTextureBytes, 32768u);
    EXPECT_EQ(stats.renderTargetBytes, 16u * 8u * 4u);

    device->destroy(large);
    EXPECT_EQ(stats.count(QE_GFX_RESOURCES_VERTEX_BUFFERS), 1u);
    EXPECT_EQ(stats.vertexBufferBytes, 100u);
    device->destroy(texture);
    device->destroy(target);
    EXPECT_EQ(stats.textureBytes, 0u);
    EXPECT_EQ(stats.renderTargetBytes, 0u);
    device->destroy(small);
    device->destroy(indices);
    // Destroying the unlisted buffer must leave the totals alone; subtracting its 64 bytes would
    // spoil the zero checked next.
    device->destroy(before);
    EXPECT_EQ(stats.vertexBufferBytes + stats.indexBufferBytes, 0u);
}

// With room for two entries, the third is refused with QE_ENOSPC and its 20 bytes stay out of the
// total, which remains 10 + 30 = 40. It does not displace the smaller 10-byte entry.
TEST(QeGfxResourceStatistics, AFullListCountsNothingMore)
{
    qetest::QeTestPool pool;
    QeGfxResourceStatistics stats;
    ASSERT_EQ(stats.initialise(pool, 2), QE_OK);
    // Entries carry a pointer to the asset id, so this array has to stay alive while the entries
    // are in use.
    const uint64_t ids[3] = {1, 2, 3};
    EXPECT_EQ(stats.add(QE_GFX_RESOURCES_INDEX_BUFFERS, {QE_GFX_RESOURCE_BUFFER, &ids[0], 0, 10}), QE_OK);
    EXPECT_EQ(stats.add(QE_GFX_RESOURCES_INDEX_BUFFERS, {QE_GFX_RESOURCE_BUFFER, &ids[1], 0, 30}), QE_OK);
    EXPECT_EQ(stats.add(QE_GFX_RESOURCES_INDEX_BUFFERS, {QE_GFX_RESOURCE_BUFFER, &ids[2], 0, 20}), QE_ENOSPC);
    EXPECT_EQ(stats.indexBufferBytes, 40u);
    EXPECT_EQ(qeGfxResourceAssetId(stats.entry(QE_GFX_RESOURCES_INDEX_BUFFERS, 0)), 2u);
    stats.remove(QE_GFX_RESOURCES_INDEX_BUFFERS, &ids[2]); // never listed: nothing changes
    EXPECT_EQ(stats.indexBufferBytes, 40u);
    stats.addShaderBytes(true, 100);
    // The size is a signed change, so unloading is reported as a negative amount: 100 - 40 = 60.
    stats.addShaderBytes(true, -40);
    EXPECT_EQ(stats.vertexShaderBytes, 60u);
    stats.release();
    // The lists come from the pool, so a live count of zero shows that release gave everything
    // back.
    EXPECT_EQ(pool.getLiveCount(), 0);
}

// Times are cut to whole numbers, not rounded, and an index past the last stage gives an empty
// line.
TEST(QeRnFrameProfile, EachStageIsOneNamedLine)
{
    QeGfxDrawStatistics statistics = {};
    // The .75 tells truncation from rounding: stage 1 holds 100.75 and must print 100, not 101.
    for (uint32_t s = 0; s < 9; ++s)
        statistics.stageTimes[s] = float(s * 100) + 0.75f;
    const QeRnFrameProfile profile(statistics);
    const char* const expected[9] = {"Draw Scene : 0",   "Scene Setup : 100",   "Scene Update : 200",
                                     "Scene SCB : 300",  "Scene Vis : 400",     "Scene Sort : 500",
                                     "Particle File : 600", "Scene Submit : 700", "Scene Cleanup : 800"};
    char line[64];
    for (uint32_t s = 0; s < 9; ++s) {
        profile.formatLine(line, sizeof(line), s);
        EXPECT_STREQ(line, expected[s]);
    }
    // The buffer still holds the text of stage 8, so an empty result means the call really wrote a
    // terminator.
    profile.formatLine(line, sizeof(line), 9);
    EXPECT_STREQ(line, "");
}
