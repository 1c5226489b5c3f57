// Shadow configuration: reading the record, order checks that keep the previous configuration,
// bias defaults in depth-buffer units, map formats on a device missing a format, and the set-up
// record the scripts read.
#include "renderer/scene/shadows/QeRnShadowConfig.h"

#include "renderer/scene/pipeline/QeRnShadowSetup.h"
#include "renderer/scene/plugins/QeRnPlugin.h"
#include "renderer/scene/shadows/QeRnShadowPlugin.h"
#include "support/QeTestHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Configuration records are built byte by byte and given to the shadow plugin, whose entries and
// set-up are then read back. Configuring parses the record, checks the order of its entries, fills
// in bias defaults, chooses each map's format and names the maps and filter targets. Validation
// and format choice are also called directly, without a plugin. The fixture sets a plugin host
// before each test and clears it after the test's plugins are gone. A format probe must be
// installed before configure, because that is when formats are chosen.
struct MapSpec {
    uint16_t width, height;
    uint8_t quality, technique, preFilter;
    uint32_t extent; // cascades only
};

// A 296-byte record: spots at 8, cascades at 72.
std::vector<uint8_t> shadowRecord(const std::vector<MapSpec>& spots, const std::vector<MapSpec>& cascades, uint8_t mask = 0)
{
    std::vector<uint8_t> r(QE_RN_SHADOW_CONFIG_RECORD_BYTES, 0);
    r[5] = mask;
    // The counts come from the vector sizes, not from how many entries fitted, and a test may
    // overwrite them afterwards to claim more maps than it wrote.
    r[6] = uint8_t(spots.size());
    r[7] = uint8_t(cascades.size());
    // Height comes before width, each low byte first: a map 512 wide and 256 high is written as 00
    // 01 00 02.
    auto put = [&r](uint32_t at, const MapSpec& m) {
        r[at] = uint8_t(m.height);
        r[at + 1] = uint8_t(m.height >> 8);
        r[at + 2] = uint8_t(m.width);
        r[at + 3] = uint8_t(m.width >> 8);
        r[at + 4] = m.quality;
        r[at + 5] = m.technique;
        r[at + 6] = m.preFilter;
    };
    // Spots take 8 bytes each, so 8 to 72 has room for eight. Cascades take 28, so 72 to 296 also
    // has room for eight. The bounds stop the writes there when a list is longer.
    for (size_t i = 0; i < spots.size() && 8 + 8 * i + 8 <= 72; ++i)
        put(uint32_t(8 + 8 * i), spots[i]);
    for (size_t i = 0; i < cascades.size() && 72 + 28 * i + 28 <= r.size(); ++i) {
        put(uint32_t(72 + 28 * i), cascades[i]);
        // The extent is at offset 8 of a cascade, byte 80 for the first. It is copied in the
        // machine's own byte order.
        memcpy(&r[72 + 28 * i + 8], &cascades[i].extent, 4);
    }
    return r;
}

// Stands for a device that lacks this one format and accepts every other; the user pointer and the
// flag are ignored.
bool refuseRG16F(void*, uint32_t format, bool)
{
    return format != QE_RN_SHADOW_FORMAT_RG16F;
}

class RnShadowConfigTest : public ::testing::Test {
protected:
    void SetUp() override { qeRnSetPluginHost(&host); }
    // The host is a member and dies with the fixture, so the global pointer to it is cleared
    // first.
    void TearDown() override { qeRnSetPluginHost(nullptr); }

    qetest::QeTestHeap heap{"shadow config", 4u << 20};
    QeRnPluginHost host{heap, nullptr, nullptr};
};

TEST_F(RnShadowConfigTest, RefusedConfigurationsKeepThePreviousOne)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
    };
    std::vector<uint8_t> fiveMaps = shadowRecord({{512, 512, 1, 0, 0, 0}}, {{1024, 1024, 1, 0, 0, 50}});
    // The record was built with one spot and one cascade. Changing the counts to 2 and 3 makes
    // five maps while the length stays valid, so the count is what gets it refused.
    fiveMaps[6] = 2;
    fiveMaps[7] = 3;
    const Case cases[] = {
        {"more than four maps", fiveMaps},
        {"technique above 2", shadowRecord({}, {{1024, 1024, 1, 3, 0, 100}})},
        {"short record", std::vector<uint8_t>(100, 0)},
    };
    QeRnShadowPlugin plugin(nullptr, nullptr, nullptr);
    // The configuration that has to survive everything below: a spot, then a cascade of extent 80.
    // Those are the values the loop looks for.
    ASSERT_EQ(plugin.configure(shadowRecord({{512, 512, 1, 0, 0, 0}}, {{1024, 1024, 1, 0, 0, 80}}).data(), 296), QE_OK);
    QeRnShadowConfig spotAfterCascade;
    qeRnShadowConfigDefaults(&spotAfterCascade);
    spotAfterCascade.entries[0].kind = QE_RN_SHADOW_CASCADE;
    spotAfterCascade.entries[1].kind = QE_RN_SHADOW_SPOT;
    // The same order rule, reached through setConfig and not through a record.
    EXPECT_EQ(plugin.setConfig(spotAfterCascade), QE_EINVAL);
    for (const Case& c : cases) {
        EXPECT_EQ(plugin.configure(c.record.data(), uint32_t(c.record.size())), QE_EINVAL) << c.what;
        EXPECT_EQ(plugin.getConfig().entries[0].kind, uint32_t(QE_RN_SHADOW_SPOT)) << c.what;
        EXPECT_EQ(plugin.getConfig().entries[1].cascadeExtent, 80.0f) << c.what;
        // The derived set-up has to survive too, not just the entries it was made from.
        EXPECT_STREQ(plugin.getSetup()->maps[1].name.c_str(), "shadowCascade0") << c.what;
    }
    EXPECT_EQ(plugin.getConfig().entries[0].kind, uint32_t(QE_RN_SHADOW_SPOT)) << "spot after a cascade";
}

TEST_F(RnShadowConfigTest, ValidationChecksTheOrderOfEntries)
{
    struct Case {
        const char* what;
        uint32_t kinds[4];
        QEerrno expect;
    };
    // Used entries must come first and without gaps, with all spots ahead of all cascades. An
    // empty configuration is valid.
    const Case cases[] = {
        {"spot after a cascade", {QE_RN_SHADOW_CASCADE, QE_RN_SHADOW_SPOT, 0, 0}, QE_EINVAL},
        {"used after unused", {QE_RN_SHADOW_SPOT, 0, QE_RN_SHADOW_CASCADE, 0}, QE_EINVAL},
        {"unknown kind", {3, 0, 0, 0}, QE_EINVAL},
        {"spots then cascades", {QE_RN_SHADOW_SPOT, QE_RN_SHADOW_SPOT, QE_RN_SHADOW_CASCADE, 0}, QE_OK},
        {"nothing", {0, 0, 0, 0}, QE_OK},
    };
    for (const Case& c : cases) {
        QeRnShadowConfig config;
        qeRnShadowConfigDefaults(&config);
        // Technique and pre-filter start at 1 in every entry, so that validation resetting them
        // for spots can be seen.
        for (uint32_t i = 0; i < 4; ++i) {
            config.entries[i].kind = c.kinds[i];
            config.entries[i].technique = 1;
            config.entries[i].preFilterMode = 1;
        }
        // Copied before validation, which may change its argument, to prove that a refused
        // configuration is left byte for byte as it was.
        QeRnShadowConfig before = config;
        EXPECT_EQ(qeRnShadowConfigValidate(config), c.expect) << c.what;
        if (c.expect != QE_OK) {
            EXPECT_EQ(memcmp(&before, &config, sizeof(config)), 0) << c.what << ": untouched";
            continue;
        }
        for (const QeRnShadowConfigEntry& e : config.entries)
            if (e.kind == QE_RN_SHADOW_SPOT) {
                EXPECT_EQ(e.technique, 0u) << c.what << ": spots take depth maps";
                EXPECT_EQ(e.preFilterMode, 0u) << c.what;
            }
    }
}

TEST_F(RnShadowConfigTest, BiasesComeOutInDepthBufferUnits)
{
    QeRnShadowPlugin plugin(nullptr, nullptr, nullptr);
    // The two cascades differ in technique and extent, and the fourth entry stays unused, so each
    // kind of default appears once.
    const std::vector<uint8_t> record =
        shadowRecord({{512, 512, 1, 0, 0, 0}}, {{1024, 1024, 1, 0, 0, 100}, {1024, 1024, 1, 2, 0, 200}});
    ASSERT_EQ(plugin.configure(record.data(), uint32_t(record.size())), QE_OK);
    const QeRnShadowConfigEntry* e = plugin.getConfig().entries;
    // The device truncates the bias to an integer depth bias.
    EXPECT_EQ(int32_t(e[0].depthBias), 50000) << "spot";
    EXPECT_EQ(int32_t(e[1].depthBias), 3000) << "technique-0 cascade";
    EXPECT_EQ(int32_t(e[2].depthBias), 1000) << "technique-2 cascade";
    EXPECT_EQ(int32_t(e[3].depthBias), 3000) << "unused entry of technique 0";
    // Covers the three entries in use and leaves out the unused fourth.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(e[i].slopeScaledDepthBias, 1.25f);
    EXPECT_EQ(e[2].cascadeExtent, 200.0f);
    EXPECT_EQ(e[1].width, 1024u);
}

TEST_F(RnShadowConfigTest, MapFormatFollowsTechniqueQualityAndDevice)
{
    struct Case {
        uint32_t technique, quality;
        bool refuseRG16F;
        uint32_t format;
        bool depth;
        const char* pass;
    };
    // Quality 0 picks the 16-bit format of a technique and the other values here the larger one; 7
    // gives the same result as 2. The refusing row falls back to a depth format even though
    // quality 2 would have chosen RG32F, so technique 1 depends on RG16F whatever the quality. The
    // pass name follows the technique alone, even after the fallback.
    const Case cases[] = {
        {0, 2, false, QE_RN_SHADOW_FORMAT_DEPTH24, true, "shadow"},
        {0, 0, false, QE_RN_SHADOW_FORMAT_DEPTH16, true, "shadow"},
        {0, 7, false, QE_RN_SHADOW_FORMAT_DEPTH24, true, "shadow"},
        {1, 2, false, QE_RN_SHADOW_FORMAT_RG32F, false, "shadowLinLinSqr"},
        {1, 0, false, QE_RN_SHADOW_FORMAT_RG16F, false, "shadowLinLinSqr"},
        {1, 2, true, QE_RN_SHADOW_FORMAT_DEPTH_STENCIL, true, "shadowLinLinSqr"},
        {2, 1, false, QE_RN_SHADOW_FORMAT_R32F, false, "shadowLin"},
        {2, 0, false, QE_RN_SHADOW_FORMAT_R16F, false, "shadowLin"},
    };
    for (const Case& c : cases) {
        QeRnShadowMapFormat format = {};
        // A null probe refuses nothing, so the format then follows from technique and quality.
        ASSERT_EQ(qeRnShadowChooseMapFormat(c.technique, c.quality, c.refuseRG16F ? refuseRG16F : nullptr, nullptr, &format),
                  QE_OK);
        EXPECT_EQ(format.format, c.format) << c.technique << "/" << c.quality;
        EXPECT_EQ(format.isDepth, c.depth) << c.technique << "/" << c.quality;
        EXPECT_STREQ(format.passName, c.pass);
    }
    QeRnShadowMapFormat format = {};
    // Techniques run from 0 to 2, so 3 is refused.
    EXPECT_EQ(qeRnShadowChooseMapFormat(3, 1, nullptr, nullptr, &format), QE_EINVAL);
}

TEST_F(RnShadowConfigTest, LinearCascadeWithoutRG16FBecomesADepthMapWithoutPreFilter)
{
    QeRnShadowPlugin plugin(nullptr, nullptr, nullptr);
    // Installed before configure, which uses it to choose the formats.
    plugin.setFormatProbe(refuseRG16F, nullptr);
    const std::vector<uint8_t> record = shadowRecord({}, {{1024, 1024, 2, 1, 1, 100}}, 1);
    ASSERT_EQ(plugin.configure(record.data(), uint32_t(record.size())), QE_OK);
    const QeRnShadowSetup& setup = *plugin.getSetup();
    EXPECT_EQ(setup.maps[0].format, uint32_t(QE_RN_SHADOW_FORMAT_DEPTH_STENCIL));
    EXPECT_EQ(setup.maps[0].isDepthFormat, 1);
    // The record asked for a pre-filter, but the fallback to a depth format drops it, and with it
    // the intermediate targets.
    EXPECT_EQ(setup.maps[0].preFilter.isPreFiltered, 0);
    EXPECT_EQ(setup.anyPreFilter, 0);
    // With no pre-filtered target to take it over, the map keeps the symbol itself.
    EXPECT_STREQ(setup.maps[0].symbolName.c_str(), "s_shadowCascade0");
    EXPECT_STREQ(setup.intermediates[0].name.c_str(), "");
}

TEST_F(RnShadowConfigTest, SetupNamesMapsAndPreFilterTargets)
{
    QeRnShadowPlugin plugin(nullptr, nullptr, nullptr);
    // One case of each: a spot asking for things spots cannot have, two equal pre-filtered
    // cascades, and a larger cascade without pre-filter.
    const std::vector<uint8_t> record = shadowRecord(
        {{512, 256, 1, 1, 1, 0}}, {{1024, 1024, 1, 1, 1, 100}, {1024, 1024, 1, 1, 1, 300}, {2048, 2048, 0, 0, 0, 20}}, 1);
    ASSERT_EQ(plugin.configure(record.data(), uint32_t(record.size())), QE_OK);
    const QeRnShadowSetup& s = *plugin.getSetup();
    const char* const names[] = {"shadowSpot0", "shadowCascade0", "shadowCascade1", "shadowCascade2"};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(s.maps[i].name.c_str(), names[i]);
        EXPECT_EQ(s.maps[i].inUse, 1);
    }
    // The spot's technique was forced to 0: a depth map, no pre-filter.
    EXPECT_STREQ(s.maps[0].symbolName.c_str(), "s_shadowSpot0");
    EXPECT_STREQ(s.maps[0].techniqueName.c_str(), "shadow");
    EXPECT_EQ(s.maps[0].width, 512u);
    EXPECT_EQ(s.maps[0].height, 256u);
    // Pre-filtered cascades hand their symbol to the pre-filtered target.
    EXPECT_STREQ(s.maps[1].symbolName.c_str(), "");
    EXPECT_STREQ(s.maps[1].preFilter.symbolName.c_str(), "s_shadowCascade0");
    // A quarter of the map on each side: 1024 / 4 = 256. The intermediate targets have the same
    // size.
    EXPECT_EQ(s.maps[1].preFilter.width, 256u);
    EXPECT_EQ(s.maps[1].format, uint32_t(QE_RN_SHADOW_FORMAT_RG32F));
    EXPECT_EQ(s.maps[1].preFilter.format, s.maps[1].format);
    EXPECT_STREQ(s.maps[1].techniqueName.c_str(), "shadowLinLinSqr");
    EXPECT_EQ(s.anyPreFilter, 1);
    // Two cascades of one size share two intermediate targets.
    EXPECT_STREQ(s.intermediates[0].name.c_str(), "shadowInterm1");
    EXPECT_STREQ(s.intermediates[1].name.c_str(), "shadowInterm2");
    // The third cascade has no pre-filter, and the first two share a pair, so no further target is
    // named.
    EXPECT_STREQ(s.intermediates[2].name.c_str(), "");
    EXPECT_EQ(s.intermediates[1].width, 256u);
    EXPECT_EQ(s.cascadeCount, 3u);
    // The mask flag in the record takes effect here because there are cascades; the next test
    // shows the same flag without any.
    EXPECT_EQ(s.usesShadowMask, 1);
    EXPECT_STREQ(s.shadowMaskName.c_str(), "shadowMask");
    EXPECT_STREQ(s.shadowMaskSymbolName.c_str(), "s_shadowMask");
}

TEST_F(RnShadowConfigTest, MaskNeedsACascade)
{
    QeRnShadowPlugin plugin(nullptr, nullptr, nullptr);
    const std::vector<uint8_t> record = shadowRecord({{512, 512, 1, 0, 0, 0}}, {}, 1);
    ASSERT_EQ(plugin.configure(record.data(), uint32_t(record.size())), QE_OK);
    // The record's mask flag is set, but with a spot alone it is accepted and has no effect.
    EXPECT_EQ(plugin.getSetup()->usesShadowMask, 0);
    EXPECT_EQ(plugin.getSetup()->cascadeCount, 0u);
    EXPECT_EQ(plugin.getSetup()->maps[1].inUse, 0);
}

} // namespace
