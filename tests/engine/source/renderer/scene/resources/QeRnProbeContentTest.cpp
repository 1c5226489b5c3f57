// The project's visibility set and light-probe volume, built from data/render/ by qe_assetc,
// load through the engine's loaders and answer for the test scene.
#include "renderer/scene/resources/QeGIAsset.h"
#include "renderer/scene/resources/QeRnGIResource.h"
#include "renderer/scene/resources/QeRnPVS.h"

#include "engine/source/renderer/scene/resources/QeRnTestAssets.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;

namespace qetest {

namespace {

// Each test runs the asset compiler on a source under data/render/, reads back a file it wrote to
// a scratch folder and feeds those bytes to a loader. The resource that comes out is then asked
// about chosen world points. Visibility data goes through the fixture's load and a factory
// registered here, while the probe volume goes through its own load function with header and data
// apart. A failing compiler run shows the tool's output, stdout and stderr together.
std::vector<uint8_t> built(const char* source, const char* output)
{
    const std::string folder = scratchDir("probe_content");
    std::string log;
    const std::string command = toolPath("qe_assetc") + " " + sourcePath(source) + " " + folder + " 2>&1";
    EXPECT_EQ(runCommand(command, &log), 0) << log;
    return readBytes(folder + "/" + output);
}

} // namespace

class RnProbeContentTest : public RnResourceTest {
protected:
    // The base fixture is built first, so its pool and manager already exist here. It does not
    // register this factory, and a visibility header needs it before load.
    RnProbeContentTest() : factory(pool) { EXPECT_EQ(manager.registerFactory(&factory), QE_OK); }
    ~RnProbeContentTest() override
    {
        // Resources go before their factory is unregistered and destroyed. The base destructor
        // calls releaseAll as well, but by then the factory member is gone.
        manager.releaseAll();
        manager.unregisterFactory(&factory);
    }
    QeRnPVSFactory factory;
};

TEST_F(RnProbeContentTest, TheTestAreaSetHidesTheKartOnlyFromTheFarCorner)
{
    AssetBytes asset;
    asset.bytes = built("data/render/test_area.pvs", "test_area.pv.hdr");
    ASSERT_FALSE(asset.bytes.empty());
    ASSERT_EQ(load(asset, {}, 60), QE_OK);
    const auto* set = static_cast<const QeRnPVSResource*>(manager.findResource(60));
    ASSERT_NE(set, nullptr);
    uint32_t count = 0, kartBit = 0;
    ASSERT_TRUE(set->findName("TestSceneKart", &count, &kartBit));
    EXPECT_EQ(count, 1u);
    const struct {
        float p[3];
        bool kartSeen;
    } cases[] = {{{0, 1, 0}, true}, {{-150, 1, -150}, true}, {{150, 1, 150}, false}, {{200, 30, 200}, false}};
    for (const auto& c : cases) {
        const QeRnPVSCell* cell = set->findCellAt(c.p);
        ASSERT_NE(cell, nullptr) << c.p[0];
        // Names map to bits, lowest bit first in each byte: bit 10 is byte 1, shift 2.
        EXPECT_EQ((cell->bits[kartBit / 8] >> (kartBit % 8) & 1) != 0, c.kartSeen) << c.p[0];
    }
}

TEST_F(RnProbeContentTest, TheTestVolumeLightsTheKartWarmerTowardsPlusX)
{
    const std::vector<uint8_t> header = built("data/render/test_probes.gi", "test_probes.gi.hdr");
    // One call returns one output file, so the compiler runs a second time for the data half.
    const std::vector<uint8_t> data = built("data/render/test_probes.gi", "test_probes.gi.dat");
    QeRnGIResource* gi = nullptr;
    ASSERT_EQ(qeRnLoadGIData(manager, header.data(), uint32_t(header.size()), data.data(), uint32_t(data.size()), 61, &gi),
              QE_OK);
    ASSERT_EQ(gi->volumeCount, 1u);
    EXPECT_NE(gi->findEntry("TestSceneKart"), nullptr);
    QeVector4 west[QE_RN_PROBE_BLOCK_VECTORS] = {}, east[QE_RN_PROBE_BLOCK_VECTORS] = {};
    const float westPoint[3] = {-15, 1, 0}, eastPoint[3] = {15, 1, 0};
    ASSERT_TRUE(qeRnLightProbeLookup(gi->volumes, gi->volumeCount, westPoint, west));
    ASSERT_TRUE(qeRnLightProbeLookup(gi->volumes, gi->volumeCount, eastPoint, east));
    EXPECT_GT(west[0].w, 0.0f) << "the ambient term";
    EXPECT_LT(east[0].x, 0.0f) << "red from +x: x = -k1 A3 with A3 > 0";
    // The sign differs between the points, negative at x = 15 and positive at x = -15, so a lookup
    // giving both points the same values fails.
    EXPECT_GT(west[0].x, 0.0f);
}

} // namespace qetest
