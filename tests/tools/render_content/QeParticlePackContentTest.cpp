// Particle packs from their line source: the header, tables and effect entries the engine's
// pack loader reads, and malformed sources refused with their line.
#include "QeRenderContent.h"
#include "base/core/hashing/QeHash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t packWord(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    memcpy(&v, b.data() + at, 4);
    return v;
}

float packReal(const std::vector<uint8_t>& b, size_t at)
{
    float v;
    memcpy(&v, b.data() + at, 4);
    return v;
}

bool buildPack(const std::string& source, std::vector<qetool::RenderAsset>* out, std::string* error)
{
    auto none = [](const std::string&, std::vector<uint8_t>*) { return false; };
    auto ids = [](const std::string& name) { return uint64_t(name.size()) << 40 | 7u; };
    return qetool::buildRenderAssets("pfx", source, none, out, error, ids);
}

const char kTwoEffects[] = "material smoke.mt\n"
                           "material spray.mt\n"
                           "effect Exhaust loop\n"
                           "emitter 0\n"
                           "  size 0.25\n"
                           "  offset 1 2 3\n"
                           "  flags local screen\n"
                           "  draw_distance 10\n"
                           "effect fountain\n"
                           "emitter 1\n"
                           "  rate 50\n"
                           "emitter 0\n";

} // namespace

TEST(QeParticlePackContent, WritesTheTablesAndEntriesTheLoaderReads)
{
    std::vector<qetool::RenderAsset> assets;
    std::string error;
    ASSERT_TRUE(buildPack(kTwoEffects, &assets, &error)) << error;
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0].kind, "pk");
    EXPECT_TRUE(assets[0].data.empty()) << "the whole pack is the staging part";
    const std::vector<uint8_t>& h = assets[0].header;
    ASSERT_GE(h.size(), 64u);
    EXPECT_EQ(memcmp(h.data(), "PKPC", 4), 0);
    // Materials, simple, advanced, curves, effects; record sizes; name bytes.
    const uint32_t expectHeader[] = {2, 3, 0, 0, 2, 144, 392};
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(packWord(h, 4 + 4 * i), expectHeader[i]) << "word " << i + 1;
    const std::string names = std::string("Exhaust") + '\0' + "fountain" + '\0';
    EXPECT_EQ(packWord(h, 32), names.size());
    const uint32_t materialsAt = packWord(h, 36), simpleAt = packWord(h, 40), effectsAt = packWord(h, 52),
                   namesAt = packWord(h, 56);
    EXPECT_EQ(packWord(h, 60), 6u) << "two index words per emitter";
    EXPECT_EQ(materialsAt, 64u);
    EXPECT_EQ(packWord(h, materialsAt), 7u);
    EXPECT_EQ(packWord(h, materialsAt + 4), uint32_t(strlen("smoke.mt")) << 8);
    EXPECT_EQ(simpleAt, materialsAt + 16);
    EXPECT_EQ(namesAt + names.size(), h.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h[namesAt]), names.size()), names);

    // The first emitter: material 0, its fields, every layout, the draw distance squared.
    EXPECT_EQ(packWord(h, simpleAt), 0u);
    EXPECT_EQ(packWord(h, simpleAt + 16), 0xFFFFFFFFu);
    EXPECT_EQ(packWord(h, simpleAt + 20), 3u);
    EXPECT_EQ(packReal(h, simpleAt + 24), 0.25f);
    EXPECT_EQ(packReal(h, simpleAt + 64), 1.0f);
    EXPECT_EQ(packReal(h, simpleAt + 72), 3.0f);
    EXPECT_EQ(packReal(h, simpleAt + 140), 100.0f);
    EXPECT_EQ(packReal(h, simpleAt + 144 + 128), 50.0f) << "the second emitter's rate";
    EXPECT_EQ(packReal(h, simpleAt + 2 * 144 + 128), 10.0f) << "the default rate";

    // Entries: id (djb2 of the lower-case name), name offset, counts, loop, indices, order.
    struct Entry {
        const char* lower;
        uint32_t nameAt, simple, loop;
        std::vector<uint32_t> indices;
    };
    const Entry entries[] = {{"exhaust", 0, 1, 1, {0, 0}}, {"fountain", 8, 2, 0, {1, 2, 0, 1}}};
    size_t at = effectsAt;
    for (const Entry& e : entries) {
        EXPECT_EQ(packWord(h, at), qevo::qeHashDjb2(e.lower, strlen(e.lower))) << e.lower;
        EXPECT_EQ(packWord(h, at + 4), e.nameAt) << e.lower;
        EXPECT_EQ(packWord(h, at + 8), e.simple) << e.lower;
        EXPECT_EQ(packWord(h, at + 12), 0u) << e.lower;
        EXPECT_EQ(packWord(h, at + 16), 0u) << e.lower;
        EXPECT_EQ(packWord(h, at + 20), e.loop) << e.lower;
        for (size_t i = 0; i < e.indices.size(); ++i)
            EXPECT_EQ(packWord(h, at + 24 + 4 * i), e.indices[i]) << e.lower << " index word " << i;
        at += 24 + 4 * e.indices.size();
    }
    EXPECT_EQ(at, namesAt);

    std::vector<qetool::RenderAsset> again;
    ASSERT_TRUE(buildPack(kTwoEffects, &again, &error));
    EXPECT_EQ(again[0].header, h) << "the same source gives the same bytes";
}

TEST(QeParticlePackContent, RefusesMalformedSources)
{
    struct Case {
        const char* source;
        const char* message; // part of the error
    };
    const Case cases[] = {
        {"", "at least one effect"},
        {"material a.mt\neffect e\n", "has no emitter"},
        {"material a.mt\nemitter 0\n", "before any effect"},
        {"effect e\nemitter 0\n", "before any material"},
        {"material a.mt\neffect e\nemitter 1\n", "line 3"},
        {"material a.mt\neffect e\nsize 2\n", "outside an emitter"},
        {"material a.mt\neffect e\neffect E\nemitter 0\n", "named twice"},
        {"material a.mt\neffect e once\nemitter 0\n", "optionally"},
        {"material a.mt\neffect e\nemitter 0\nsize big\n", "not a number"},
        {"material a.mt\neffect e\nemitter 0\noffset 1 2\n", "takes 3 values"},
        {"material a.mt\neffect e\nemitter 0\norientation 6\n", "from 0 to 5"},
        {"material a.mt\neffect e\nemitter 0\nflags sideways\n", "not an emitter flag"},
        {"material a.mt\neffect e\nemitter 0\ndraw_distance -1\n", "negative"},
        {"material a.mt\neffect e\nemitter 0\nwobble 1\n", "unknown directive"},
        {"material a.mt\neffect a_name_far_too_long_for_the_pack_name_block_of_sixty_four_bytes_\nemitter 0\n",
         "at most 63"},
    };
    for (const Case& c : cases) {
        std::vector<qetool::RenderAsset> assets;
        std::string error;
        EXPECT_FALSE(buildPack(c.source, &assets, &error)) << c.source;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.source << " gave: " << error;
        EXPECT_TRUE(assets.empty()) << c.source;
    }
}
