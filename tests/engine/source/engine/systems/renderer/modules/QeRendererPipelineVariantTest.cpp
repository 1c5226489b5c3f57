// Reading pipeline variants of the renderer set-up asset: the wanted variant's record, the
// variant names by device, and a table of malformed assets.
#include "engine/systems/renderer/modules/QeRendererPipelineVariant.h"

#include "QeRendAssetWriter.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

using namespace qevo;

namespace {

// The marker lands in A's first byte and fills the whole spot entry, so a record read from an
// asset with several variants shows which one was taken. The two cascades hold different bytes, so
// a swap would show as well.
qetest::RendVariant variant(const char* name, uint8_t marker)
{
    qetest::RendVariant v;
    v.name = name;
    v.a = {marker, 7};
    v.b = {5, 0, 42};
    v.shadowMask = 9;
    v.spots.push_back({});
    v.spots[0].fill(marker);
    v.cascades.resize(2);
    v.cascades[0].fill(0xC0);
    v.cascades[1].fill(0xC1);
    return v;
}

} // namespace

TEST(QeRendererPipelineVariant, TheNamedVariantFillsTheRecord)
{
    // The wanted variant stands second: a reader that took the first entry would leave 3 in byte 0
    // instead of 5.
    const std::vector<uint8_t> asset = qetest::writeRend({variant("win_sm_3_0", 3), variant("win_sm_5_0", 5)});
    uint8_t record[QE_RN_SHADOW_CONFIG_BYTES];
    // No expected byte is 0xEE, so the zero checks below prove that the reader itself clears the
    // unused room and the tail.
    memset(record, 0xEE, sizeof(record));
    ASSERT_EQ(qeRendererReadPipelineVariant(asset.data(), uint32_t(asset.size()), "win_sm_5_0", record), QE_OK);
    // The shadow mask 9 becomes the 1 in byte 5; bytes 6 and 7 are the counts, one spot and two
    // cascades.
    const uint8_t head[8] = {5, 7, 1, 0, 42, 1, 1, 2}; // A raw, B's flags and C's flag as 0 or 1
    EXPECT_EQ(memcmp(record, head, 8), 0);
    for (uint32_t i = 8; i < 16; ++i)
        EXPECT_EQ(record[i], 5) << i;
    // A spot takes 8 bytes and the cascades start at 8 + 8 * 8 = 72, so room for eight spots is
    // kept even when one is used.
    for (uint32_t i = 16; i < 72; ++i)
        EXPECT_EQ(record[i], 0) << "unused spot room " << i;
    for (uint32_t i = 72; i < 100; ++i)
        EXPECT_EQ(record[i], 0xC0) << i;
    for (uint32_t i = 100; i < 128; ++i)
        EXPECT_EQ(record[i], 0xC1) << i;
    for (uint32_t i = 128; i < QE_RN_SHADOW_CONFIG_BYTES; ++i)
        EXPECT_EQ(record[i], 0) << i;
}

TEST(QeRendererPipelineVariant, NameByDevice)
{
    EXPECT_STREQ(qeRendererPipelineVariantName(nullptr), "win_sm_3_0");
}

TEST(QeRendererPipelineVariant, MalformedOrMissingVariantsAreRefused)
{
    const std::vector<uint8_t> good = qetest::writeRend({variant("win_sm_5_0", 5)});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        QEerrno expect;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, QE_EFTYPE});
    cases.push_back({"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 20), QE_EFTYPE});
    cases.push_back({"no variants", qetest::writeRend({}), QE_ENOATTR});
    cases.push_back({"another variant only", qetest::writeRend({variant("win_sm_4_0", 4)}), QE_ENOATTR});
    cases.push_back({"a name that only begins alike", qetest::writeRend({variant("win_sm_5_0x", 4)}), QE_ENOATTR});
    // Changes a single byte of the good asset, so each case has one cause. The offsets add up from
    // a 24-byte header, a 28-byte variant entry, and blocks A and B of 2 and 3 bytes, which puts
    // block C at 57.
    auto edited = [&](const char* what, size_t at, uint8_t value, QEerrno expect) {
        std::vector<uint8_t> b = good;
        b[at] = value;
        cases.push_back({what, b, expect});
    };
    edited("five variants", 20, 5, QE_EFTYPE);
    // Byte 7 is the top byte of a little-endian offset, so 0x7F moves it far past the end.
    edited("a variant offset past the end", 7, 0x7F, QE_EFTYPE);
    edited("block A past the end", 24 + 19, 0x7F, QE_EFTYPE);
    edited("block C past the end", 24 + 27, 0x7F, QE_EFTYPE);
    // One more than the eight spots the record has room for.
    edited("nine spot entries", 24 + 28 + 5 + 3, 9, QE_EFTYPE);
    edited("nine cascade entries", 24 + 28 + 5 + 4, 9, QE_EFTYPE);
    edited("the arrays past the end", 24 + 28 + 5 + 1, 0xFF, QE_EFTYPE);
    {
        std::vector<uint8_t> b = good;
        memset(&b[24], 'x', 16); // no terminator within the name's 16 bytes
        cases.push_back({"an unterminated name", b, QE_EFTYPE});
    }
    cases.push_back({"cut inside the arrays", std::vector<uint8_t>(good.begin(), good.end() - 1), QE_EFTYPE});
    for (const Case& c : cases) {
        uint8_t record[QE_RN_SHADOW_CONFIG_BYTES];
        memset(record, 0xEE, sizeof(record));
        EXPECT_EQ(qeRendererReadPipelineVariant(c.bytes.data(), uint32_t(c.bytes.size()), "win_sm_5_0", record), c.expect)
            << c.what;
        EXPECT_EQ(record[0], 0xEE) << c.what << ": the record is untouched";
    }
}

// The project's set-up asset, as qe_assetc built it from data/render/renderer_setup.rend.
TEST(QeRendererPipelineVariant, TheProjectSetupHoldsEveryVariant)
{
    const std::vector<uint8_t> asset = qetest::readBytes(qetest::binaryDir() + "/data/render/renderer_setup.rend.dat");
    ASSERT_FALSE(asset.empty());
    for (const char* name : {"win_sm_5_0", "win_sm_4_0", "win_sm_3_0"}) {
        uint8_t record[QE_RN_SHADOW_CONFIG_BYTES];
        EXPECT_EQ(qeRendererReadPipelineVariant(asset.data(), uint32_t(asset.size()), name, record), QE_OK) << name;
        EXPECT_EQ(record[6], 1) << "one spot map";
        EXPECT_EQ(record[7], 1) << "one cascade";
        // The first cascade starts at byte 72 however many spots there are, and its extent is at
        // byte 8 within it.
        EXPECT_EQ(record[72 + 8], 60) << "the cascade's extent";
    }
}
