// Particle packs from their line source: the header, tables and effect entries the engine's
// pack loader reads, and malformed sources refused with their line.
#include "QeRenderContent.h"
#include "base/core/hashing/QeHash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Source text goes through buildPack, and the single asset header that comes back is read with
// packWord and packReal at byte offsets. The tests take table positions from the offset words in
// the header (bytes 36 to 56), so only offsets inside a record are fixed numbers. kTwoEffects
// exercises simple emitters and defaults, kMixed exercises advanced emitters and curves, and a
// table of bad sources exercises refusals. The read helpers do not check bounds, so an offset must
// lie at least four bytes before the end of the vector.
uint32_t packWord(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    // Copying the bytes avoids a misaligned or wrongly typed read through a cast pointer; the
    // value takes the host's byte order.
    memcpy(&v, b.data() + at, 4);
    return v;
}

float packReal(const std::vector<uint8_t>& b, size_t at)
{
    float v;
    memcpy(&v, b.data() + at, 4);
    return v;
}

// Builds a "pfx" source with a reader that finds no file and with made-up asset ids. Materials in
// a pack are therefore references by id: the tests succeed although no material can be opened.
bool buildPack(const std::string& source, std::vector<qetool::RenderAsset>* out, std::string* error)
{
    auto none = [](const std::string&, std::vector<uint8_t>*) { return false; };
    // The name's length goes in from bit 40 up and 7 in the low word, so both halves of a stored
    // id can be checked. "smoke.mt" has 8 characters, which gives a low word of 7 and a high word
    // of 8 << 8 = 2048.
    auto ids = [](const std::string& name) { return uint64_t(name.size()) << 40 | 7u; };
    return qetool::buildRenderAssets("pfx", source, none, out, error, ids);
}

// Three simple emitters over two effects. The capital in "Exhaust" separates the stored name from
// the lower-case one that is hashed, and the last emitter sets no field so that its record shows
// the defaults.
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
    // An assertion, not an expectation, because the lines below index into the result.
    ASSERT_TRUE(buildPack(kTwoEffects, &assets, &error)) << error;
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0].kind, "pk");
    EXPECT_TRUE(assets[0].data.empty()) << "the whole pack is the staging part";
    const std::vector<uint8_t>& h = assets[0].header;
    ASSERT_GE(h.size(), 64u);
    EXPECT_EQ(memcmp(h.data(), "PKPC", 4), 0);
    // Materials, simple, advanced, curves, effects; record sizes; name bytes.
    const uint32_t expectHeader[] = {2, 3, 0, 0, 2, 144, 392};
    // The seven words sit at bytes 4 to 28, right behind the four-byte tag.
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(packWord(h, 4 + 4 * i), expectHeader[i]) << "word " << i + 1;
    // The terminators are appended as characters because a literal with a NUL inside would be cut
    // there on conversion to a string. The block is 8 + 9 = 17 bytes, so "fountain" starts at
    // offset 8.
    const std::string names = std::string("Exhaust") + '\0' + "fountain" + '\0';
    EXPECT_EQ(packWord(h, 32), names.size());
    const uint32_t materialsAt = packWord(h, 36), simpleAt = packWord(h, 40), effectsAt = packWord(h, 52),
                   namesAt = packWord(h, 56);
    // Three emitters in the pack, two words each: one for the record index and one for the place
    // in the source order.
    EXPECT_EQ(packWord(h, 60), 6u) << "two index words per emitter";
    EXPECT_EQ(materialsAt, 64u);
    EXPECT_EQ(packWord(h, materialsAt), 7u);
    EXPECT_EQ(packWord(h, materialsAt + 4), uint32_t(strlen("smoke.mt")) << 8);
    // Two material ids of eight bytes each separate the tables.
    EXPECT_EQ(simpleAt, materialsAt + 16);
    // The name block ends the header exactly, with no padding behind it.
    EXPECT_EQ(namesAt + names.size(), h.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h[namesAt]), names.size()), names);

    // The first emitter: material 0, its fields, every layout, the draw distance squared.
    EXPECT_EQ(packWord(h, simpleAt), 0u);
    // No layout was named in the source, and that leaves all bits set.
    EXPECT_EQ(packWord(h, simpleAt + 16), 0xFFFFFFFFu);
    // Both flags together give 3; the advanced test below shows "screen" alone as 2.
    EXPECT_EQ(packWord(h, simpleAt + 20), 3u);
    EXPECT_EQ(packReal(h, simpleAt + 24), 0.25f);
    EXPECT_EQ(packReal(h, simpleAt + 64), 1.0f);
    EXPECT_EQ(packReal(h, simpleAt + 72), 3.0f);
    // Distances are stored squared: draw_distance 10 becomes 100.
    EXPECT_EQ(packReal(h, simpleAt + 140), 100.0f);
    // Records are 144 bytes apart and the rate lies at byte 128 of each, so one step of 144
    // reaches the emitter with rate 50 and two steps reach the one without a rate.
    EXPECT_EQ(packReal(h, simpleAt + 144 + 128), 50.0f) << "the second emitter's rate";
    EXPECT_EQ(packReal(h, simpleAt + 2 * 144 + 128), 10.0f) << "the default rate";

    // Entries: id (djb2 of the lower-case name), name offset, counts, loop, indices, order.
    struct Entry {
        // This is the text that gets hashed for the id, while the name block keeps the source's
        // spelling.
        const char* lower;
        uint32_t nameAt, simple, loop;
        // Record indices come first, followed by as many order words, so the list is twice as long
        // as the emitter count.
        std::vector<uint32_t> indices;
    };
    // For "fountain" the words 1, 2 select the second and third simple records of the pack, and 0,
    // 1 keep them in source order. Record indices count through the whole pack, places start again
    // in each effect.
    const Entry entries[] = {{"exhaust", 0, 1, 1, {0, 0}}, {"fountain", 8, 2, 0, {1, 2, 0, 1}}};
    size_t at = effectsAt;
    for (const Entry& e : entries) {
        EXPECT_EQ(packWord(h, at), qevo::qeHashDjb2(e.lower, strlen(e.lower))) << e.lower;
        EXPECT_EQ(packWord(h, at + 4), e.nameAt) << e.lower;
        EXPECT_EQ(packWord(h, at + 8), e.simple) << e.lower;
        // Bytes 12 and 16 count advanced emitters and curves, and this source has neither.
        EXPECT_EQ(packWord(h, at + 12), 0u) << e.lower;
        EXPECT_EQ(packWord(h, at + 16), 0u) << e.lower;
        EXPECT_EQ(packWord(h, at + 20), e.loop) << e.lower;
        for (size_t i = 0; i < e.indices.size(); ++i)
            EXPECT_EQ(packWord(h, at + 24 + 4 * i), e.indices[i]) << e.lower << " index word " << i;
        // Entries vary in length, so the next one is found by adding up: 24 + 2 * 4 = 32 bytes for
        // the first, 24 + 4 * 4 = 40 for the second.
        at += 24 + 4 * e.indices.size();
    }
    // Ending on the name block proves that the entries are packed without gaps and that none
    // follows the second.
    EXPECT_EQ(at, namesAt);

    std::vector<qetool::RenderAsset> again;
    ASSERT_TRUE(buildPack(kTwoEffects, &again, &error));
    // Comparing the whole header also covers bytes that no check above reads, such as padding and
    // unset fields.
    EXPECT_EQ(again[0].header, h) << "the same source gives the same bytes";
}

// A simple emitter between two advanced ones: each kind in its own table, the curves of both
// advanced emitters in one table, and the entry's order words giving emitter numbers in source
// order (the simple one first among the records).
const char kMixed[] = "material a.mt\n"
                      "material b.mt\n"
                      "effect lines loop\n"
                      "advanced 1\n"
                      "  flags screen\n"
                      "  alpha curve 0 0 0.5 0.8 1 0\n"
                      "  size_x 0.02\n"
                      "  colour 0.6 0.2 0.95\n"
                      "  shape rectangle outline 0.9 1.6 0\n"
                      "  draw_distance 20\n"
                      "emitter 0\n"
                      "advanced 0\n"
                      "  colour curve 0 0 1 0.5 1 0.5 1 0.25\n"
                      "  colour_spread 0.5 0 0.1\n"
                      "  size curve 0 1 1 2\n"
                      "  angles 0 0.7 0 6.25\n"
                      "  fade 5 10\n";

TEST(QeParticlePackContent, WritesAdvancedEmittersAndTheirCurves)
{
    std::vector<qetool::RenderAsset> assets;
    std::string error;
    ASSERT_TRUE(buildPack(kMixed, &assets, &error)) << error;
    const std::vector<uint8_t>& h = assets[0].header;
    // Materials, simple, advanced, curves, effects.
    const uint32_t expectHeader[] = {2, 1, 2, 2, 1, 144, 392};
    // The source has three "curve" directives but the table holds two: the colour curve is stored
    // as keys inside its emitter's record, while alpha and size go to the curve table.
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(packWord(h, 4 + 4 * i), expectHeader[i]) << "word " << i + 1;
    const uint32_t simpleAt = packWord(h, 40), advancedAt = packWord(h, 44), curvesAt = packWord(h, 48),
                   effectsAt = packWord(h, 52);
    // The tables follow each other without gaps, so each position is the previous one plus count
    // times record size: 1 * 144, then 2 * 392, then 2 * 64.
    EXPECT_EQ(advancedAt, simpleAt + 144);
    EXPECT_EQ(curvesAt, advancedAt + 2 * 392);
    EXPECT_EQ(effectsAt, curvesAt + 2 * 64);

    // The first advanced record: material 1, screen flag, every layout, the alpha curve (curve 0
    // of its range), size X constant, one white-blue colour key, a rectangle outline.
    const size_t a0 = advancedAt;
    EXPECT_EQ(packWord(h, a0 + 192), 1u);
    EXPECT_EQ(packWord(h, a0 + 228), 2u);
    EXPECT_EQ(packWord(h, a0 + 224), 0xFFFFFFFFu);
    // A value that may be a curve takes two words: a switch, then either the constant itself or a
    // curve index. Alpha has 1 and index 0 here, size X has 0 and the real number 0.02.
    EXPECT_EQ(packWord(h, a0 + 136), 1u) << "alpha is a curve";
    EXPECT_EQ(packWord(h, a0 + 140), 0u);
    EXPECT_EQ(packWord(h, a0 + 144), 0u) << "size X is a constant";
    EXPECT_EQ(packReal(h, a0 + 148), 0.02f);
    EXPECT_EQ(packReal(h, a0 + 156), 1.0f) << "size Y keeps its default";
    EXPECT_EQ(packWord(h, a0 + 132), 1u) << "one colour key";
    // Colour keys take 12 bytes each from byte 48 on, in the order hue, saturation, lightness;
    // their times are kept apart, from byte 108 on.
    EXPECT_EQ(packReal(h, a0 + 48), 0.6f);
    EXPECT_EQ(packReal(h, a0 + 56), 0.95f);
    EXPECT_EQ(packReal(h, a0 + 24), 1.0f) << "no blend: keep 1";
    EXPECT_EQ(packWord(h, a0 + 216), 1u);
    EXPECT_EQ(packWord(h, a0 + 220), 1u);
    EXPECT_EQ(packReal(h, a0 + 376), 1.6f);
    // A plain draw_distance fills both ends of the fade range with the same square, 20 * 20 = 400.
    EXPECT_EQ(packReal(h, a0 + 384), 400.0f);
    EXPECT_EQ(packReal(h, a0 + 388), 400.0f);
    EXPECT_EQ(packWord(h, a0 + 208), 1u) << "curve count";
    EXPECT_EQ(packWord(h, a0 + 212), 0u) << "first curve";
    // The second: two colour keys, the spread, both sizes one curve each, tilt and turn, fades.
    const size_t a1 = advancedAt + 392;
    EXPECT_EQ(packWord(h, a1 + 132), 2u);
    // Times are four bytes apart, so the second one lies at 108 + 4.
    EXPECT_EQ(packReal(h, a1 + 108 + 4), 1.0f) << "the second key's time";
    // One key of 12 bytes is skipped, then 8 bytes lead to the third component.
    EXPECT_EQ(packReal(h, a1 + 48 + 12 + 8), 0.25f) << "the second key's lightness";
    EXPECT_EQ(packReal(h, a1 + 12), 0.5f) << "hue spread";
    // A single "size" directive sets the switch and the index of both extents.
    EXPECT_EQ(packWord(h, a1 + 144), 1u) << "\"size\" with a curve";
    EXPECT_EQ(packWord(h, a1 + 152), 1u);
    // The index counts from the emitter's own first curve, not from the start of the table. With
    // the first curve at 1, index 0 means curve 1 of the pack.
    EXPECT_EQ(packWord(h, a1 + 156), 0u) << "both extents share the emitter's curve 0";
    EXPECT_EQ(packReal(h, a1 + 256), 0.7f);
    EXPECT_EQ(packReal(h, a1 + 260), 6.25f);
    // Here the two ends of the fade differ: 5 and 10 are stored as 25 and 100.
    EXPECT_EQ(packReal(h, a1 + 384), 25.0f);
    EXPECT_EQ(packReal(h, a1 + 388), 100.0f);
    EXPECT_EQ(packWord(h, a1 + 212), 1u) << "its curves follow the first emitter's";

    // Curve 0: the alpha keys.
    EXPECT_EQ(packWord(h, curvesAt + 60), 3u);
    // Values start at byte 16 and times at byte 36, five slots each. The key "0.5 0.8" is the
    // second, so both halves lie one word further on.
    EXPECT_EQ(packReal(h, curvesAt + 16 + 4), 0.8f);
    EXPECT_EQ(packReal(h, curvesAt + 36 + 4), 0.5f);
    EXPECT_EQ(packReal(h, curvesAt + 56), 1.0f);
    EXPECT_EQ(packReal(h, curvesAt + 8), 1.0f) << "no blend: keep 1";

    // The entry: one simple and two advanced records, two curves; emitter 0 is advanced record
    // 0 (place 1), emitter 1 the simple one (place 0), emitter 2 advanced record 1 (place 2).
    EXPECT_EQ(packWord(h, effectsAt + 8), 1u);
    EXPECT_EQ(packWord(h, effectsAt + 12), 2u);
    EXPECT_EQ(packWord(h, effectsAt + 16), 2u);
    EXPECT_EQ(packWord(h, effectsAt + 20), 1u);
    // The first three words are record indices, simple 0 and then advanced 0 and 1, each counted
    // in its own table. The last three are the places described above.
    const uint32_t words[] = {0, 0, 1, 1, 0, 2};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(packWord(h, effectsAt + 24 + 4 * i), words[i]) << "index word " << i;
}

// Feeds one faulty source at a time through the builder and checks both the message and that
// nothing is handed out.
TEST(QeParticlePackContent, RefusesMalformedSources)
{
    struct Case {
        const char* source;
        const char* message; // part of the error
    };
    // Each source is valid up to its fault, so that the intended rule is the one that stops it.
    // "emitter 1" with a single material fails because material numbers start at 0, and "effect E"
    // after "effect e" counts as a repeat because case is ignored in names.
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
        {"material a.mt\neffect e\nadvanced 2\n", "line 3"},
        {"material a.mt\neffect e\nadvanced 0\nspread 1\n", "unknown directive"},
        {"material a.mt\neffect e\nadvanced 0\nalpha\n", "takes a value"},
        {"material a.mt\neffect e\nadvanced 0\nalpha curve 0\n", "takes a value"},
        {"material a.mt\neffect e\nadvanced 0\nalpha curve 0 1 0.1 1 0.2 1 0.3 1 0.4 1 0.5 1\n", "at most 5 keys"},
        {"material a.mt\neffect e\nadvanced 0\nalpha curve 0.5 1 0.2 0\n", "must rise"},
        {"material a.mt\neffect e\nadvanced 0\nalpha curve 0 1 1.5 0\n", "from 0 to 1"},
        {"material a.mt\neffect e\nadvanced 0\nalpha curve 0 nan\n", "not a number"},
        {"material a.mt\neffect e\nadvanced 0\ncolour 1 1\n", "hue, saturation"},
        {"material a.mt\neffect e\nadvanced 0\ncolour curve 0 1 1\n", "hue, saturation"},
        {"material a.mt\neffect e\nadvanced 0\nshape star surface 1 1 1\n", "not a shape"},
        {"material a.mt\neffect e\nadvanced 0\nshape box inside 1 1 1\n", "not a shape mode"},
        {"material a.mt\neffect e\nadvanced 0\nshape box volume 1 1\n", "takes 5 values"},
        {"material a.mt\neffect e\nadvanced 0\nfade 10 5\n", "not before the start"},
        {"material a.mt\neffect e\nadvanced 0\nflags upside\n", "not an emitter flag"},
        {"material a.mt\neffect e\nadvanced 0\norientation 9\n", "from 0 to 5"},
    };
    for (const Case& c : cases) {
        std::vector<qetool::RenderAsset> assets;
        std::string error;
        EXPECT_FALSE(buildPack(c.source, &assets, &error)) << c.source;
        // A search instead of an equality check, because the message may carry a line number and
        // further words around the expected part.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.source << " gave: " << error;
        EXPECT_TRUE(assets.empty()) << c.source;
    }
}
