// Particle packs: entries, records and materials of a loaded pack, and malformed packs.
#include "renderer/scene/particles/QeRnParticlePack.h"

#include "base/core/QeErrno.h"
#include "engine/source/renderer/scene/particles/QeRnParticleTestPacks.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qevo;

namespace qetest {

namespace {

// The good pack that the tests start from. Simple record 0 names material index 0, which is id
// 100, and the advanced record names index 1, id 101. Simple record 1 names index 5 on purpose:
// only two references exist, and such a pack still loads.
PackSpec fountainPack()
{
    PackSpec s;
    s.materials = {100, 101};
    s.simple = {simpleRecord(0), simpleRecord(5)};
    s.advanced = {advancedRecord(1, 1, 0)};
    s.curves = {curveRecord(3.0f)};
    // The fields run name, simple, advanced, order, curves, loop. The first effect therefore has
    // emitters 0 to 2, one curve and a loop flag, and the second has a single simple emitter and
    // no loop.
    s.effects = {{"fountain", {0, 1}, {0}, {}, 1, 1}, {"puff", {1}, {}, {}, 0, 0}};
    return s;
}

} // namespace

class RnParticlePackTest : public RnParticleTest {};

TEST_F(RnParticlePackTest, EntriesPointIntoTheCopiedTablesAndMaterialsAreHeld)
{
    ASSERT_EQ(loadPack(fountainPack()), QE_OK);
    QeRnParticleResourcePack* p = pack();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getTypeInfo(), &QeRnParticleResourcePack::typeInfo);
    EXPECT_EQ(p->simpleCount, 2u);
    EXPECT_EQ(p->advancedCount, 1u);
    EXPECT_EQ(p->curveCount, 1u);
    EXPECT_EQ(p->effectCount, 2u);
    const QeRnParticleEffectEntry* fountain = p->findEffectByName("fountain");
    ASSERT_NE(fountain, nullptr);
    EXPECT_EQ(fountain->id, lowerHash("fountain"));
    EXPECT_STREQ(fountain->name, "fountain");
    EXPECT_EQ(fountain->simpleCount, 2u);
    EXPECT_EQ(fountain->advancedIndices[0], 0u);
    // The order list was left empty, so pkAsset wrote 0, 1, 2 for the two simple emitters and the
    // advanced one.
    EXPECT_EQ(fountain->order[2], 2u);
    // The same address is expected, not an equal entry: a lookup returns a pointer into the pack's
    // own table, valid only while the pack lives.
    EXPECT_EQ(p->findEffectById(lowerHash("puff")), &p->effects[1]);
    // The id is a hash of the lower-case name, so only the lookup by id ignores case.
    EXPECT_EQ(p->findEffectByName("Fountain"), nullptr) << "names are matched as stored";
    EXPECT_EQ(material(100)->refCount, 1u) << "the pack holds one reference on each material";
    EXPECT_EQ(material(101)->refCount, 1u);
    EXPECT_EQ(manager.releaseByAssetId(kPack), QE_OK);
    // The material stays registered at zero references, which is why it can still be found and
    // read here.
    EXPECT_EQ(material(100)->refCount, 0u) << "released with the pack";
}

TEST_F(RnParticlePackTest, DescriptionsTakeMaterialsByIndexAndBindTheirPasses)
{
    ASSERT_EQ(loadPack(fountainPack()), QE_OK);
    QeRnParticleEffectPrototype* proto = pfx->getResources().findPrototypeByName(kPack, "fountain");
    ASSERT_NE(proto, nullptr);
    ASSERT_EQ(proto->simple.size(), 2u);
    EXPECT_EQ(proto->simple[0].look.material, material(100));
    // A bad material index in a record leaves the look empty and does not fail the load. A bad
    // material id in the pack's reference list does fail it.
    EXPECT_EQ(proto->simple[1].look.material, nullptr) << "index 5 is past the two references";
    EXPECT_EQ(proto->simple[1].look.passView, nullptr);
    EXPECT_FLOAT_EQ(proto->simple[0].size, 1.5f);
    // The record's float at byte 140 is taken as it stands, already squared.
    EXPECT_FLOAT_EQ(proto->simple[0].maxDrawDistanceSquared, 100.0f);
    const QeRnAdvancedEmitterDesc& adv = proto->advanced[0];
    EXPECT_EQ(adv.look.material, material(101));
    EXPECT_EQ(adv.look.binding.passMask, 0x3u);
    EXPECT_EQ(adv.look.binding.passCount, 2u);
    EXPECT_EQ(adv.look.binding.passBits[1], 0x2u);
    EXPECT_EQ(adv.curveCount, 1u);
    // Size Y is flagged as a curve with index 0 inside the emitter's range, and that curve has the
    // value 3 at both keys. Size X is the constant 2, so the same arguments do not affect it.
    EXPECT_FLOAT_EQ(adv.sizeY.evaluate(adv.firstCurve, adv.curveCount, 0.5f, 0.5f), 3.0f);
    EXPECT_FLOAT_EQ(adv.sizeX.evaluate(adv.firstCurve, adv.curveCount, 0.5f, 0.5f), 2.0f);
    EXPECT_TRUE(proto->loops());
    // Only simple emitter 0 resolves to material 100, so the description adds one reference to the
    // one held by the pack.
    EXPECT_EQ(material(100)->refCount, 2u) << "pack and description";
}

TEST(RnParticleCurve, BlendsTowardsItsTargetAndSpreadsByVariance)
{
    // The base record is constant, so each overwrite below switches on one term of the evaluation.
    std::vector<uint8_t> r = curveRecord(2.0f);
    putF(r, 0, 0.5f);  // relative variance
    putF(r, 4, 1.0f);  // absolute variance
    putF(r, 8, 0.0f);  // keep nothing: all blend
    putF(r, 12, 6.0f); // target base
    QeRnParticleCurve c{};
    ASSERT_TRUE(c.readRecord(QeRnAssetBytes{r.data(), r.size()}, 0));
    // t 0.5: v = 2 + (6 - 2) x 0.5 = 4; r 0.5 gives no spread, r 1 gives (0.5 x 4 + 1) x 1.
    EXPECT_FLOAT_EQ(c.evaluate(0.5f, 0.5f), 4.0f);
    EXPECT_FLOAT_EQ(c.evaluate(0.5f, 1.0f), 7.0f);
}

// One way to break a good pack. Each case sets one of the two edits: editSpec runs before the pack
// is written, and editBytes changes the finished bytes, for header values and offsets that pkAsset
// works out itself.
struct MalformedCase {
    const char* what;
    std::function<void(PackSpec&)> editSpec;
    std::function<void(AssetBytes&)> editBytes;
};

TEST_F(RnParticlePackTest, MalformedPacksAreRefusedWith88AndLeaveNothing)
{
    // Builds an edit that overwrites one 32-bit header word. The index counts words, so it is
    // multiplied by 4. The inner lambda captures by value because it runs after this call has
    // returned.
    auto word = [](uint32_t index, uint32_t value) {
        return [=](AssetBytes& a) { put32(a.bytes, 4u * index, value); };
    };
    // Most index cases go one step past the limit: with two simple records index 2 is the first
    // bad one, and with three emitters order entry 3 is. Curves starting at 1 with a count of 1
    // would end at 2, in a table of one. The huge counts are chosen so that count times record
    // size does not fit in 32 bits.
    const MalformedCase cases[] = {
        {"simple record size 140", [](PackSpec& s) { s.simpleSize = 140; }, nullptr},
        {"advanced record size 400", [](PackSpec& s) { s.advancedSize = 400; }, nullptr},
        {"missing material", [](PackSpec& s) { s.materials[1] = 999; }, nullptr},
        {"reference to a non-material", [](PackSpec& s) { s.materials[0] = 102; }, nullptr},
        {"simple index past its table", [](PackSpec& s) { s.effects[0].simple[1] = 2; }, nullptr},
        {"advanced index past its table", [](PackSpec& s) { s.effects[0].advanced[0] = 1; }, nullptr},
        {"order entry past the emitters", [](PackSpec& s) { s.effects[0].order = {0, 1, 3}; }, nullptr},
        {"name offset past the name block", [](PackSpec& s) { s.effects[1].nameOffsetOverride = 400; }, nullptr},
        {"effect curve count past the table", [](PackSpec& s) { s.effects[0].curves = 2; }, nullptr},
        {"advanced curves past the table", [](PackSpec& s) { s.advanced[0] = advancedRecord(1, 1, 1); }, nullptr},
        {"advanced curves above the entry's count", [](PackSpec& s) { s.effects[0].curves = 0; }, nullptr},
        {"curve of six keys", [](PackSpec& s) { s.curves[0] = curveRecord(1.0f, 6); }, nullptr},
        {"colour curve of six keys", [](PackSpec& s) { put32(s.advanced[0], 132, 6); }, nullptr},
        {"two effects of one name", [](PackSpec& s) { s.effects[1].name = "fountain"; }, nullptr},
        {"shorter than the header", nullptr, [](AssetBytes& a) { a.bytes.resize(40); }},
        {"simple table past the end", nullptr, word(QE_RN_PK_SIMPLE_AT, 0xFFFFFF00u)},
        {"name block past the end", nullptr, word(QE_RN_PK_NAME_BYTES, 0x7FFFFFFFu)},
        {"huge effect count", nullptr, word(QE_RN_PK_EFFECT_COUNT, 0x10000000u)},
        {"huge curve count", nullptr, word(QE_RN_PK_CURVE_COUNT, 0xFFFFFFFFu)},
        {"unterminated last name", nullptr, [](AssetBytes& a) { a.bytes.back() = 'x'; }},
        {"entry emitter counts past the end", nullptr,
         [](AssetBytes& a) {
             // The first effect entry starts at the offset held in the header, and its simple
             // count follows the id and the name offset, hence + 8. A count of 0x40000000
             // four-byte indices is 2^32 bytes, which would wrap to 0 in 32-bit arithmetic.
             QeRnAssetBytes b{a.bytes.data(), a.bytes.size()};
             put32(a.bytes, b.word(4u * QE_RN_PK_EFFECTS_AT) + 8, 0x40000000u);
         }},
    };
    for (const MalformedCase& c : cases) {
        // A fresh pack for each round keeps every case down to its own single defect.
        PackSpec spec = fountainPack();
        if (c.editSpec)
            c.editSpec(spec);
        AssetBytes bytes = pkAsset(spec);
        if (c.editBytes)
            c.editBytes(bytes);
        // Opened inside the loop, so an error recorded by one case cannot satisfy the next.
        QeErrnoScope scope;
        EXPECT_NE(load(bytes, {}, kPack), QE_OK) << c.what;
        EXPECT_EQ(scope.code, QE_EDOOFUS) << c.what;
        EXPECT_EQ(pack(), nullptr) << c.what;
        // References taken before the defect was found must be given back. In the missing material
        // case, for example, the first id is good and only the second fails.
        EXPECT_EQ(material(100)->refCount, 0u) << c.what;
        EXPECT_EQ(material(101)->refCount, 0u) << c.what;
    }
}

TEST_F(RnParticlePackTest, AMaterialOfMoreThanTenPassesIsRefused)
{
    QeRnMaterialTypeResource* wide = new (pool.allocate(sizeof(QeRnMaterialTypeResource), 16))
        QeRnMaterialTypeResource(&pool);
    wide->passes = qeRnAllocateTable<QeRnMaterialPass>(pool, 11);
    // Eleven is the first count over the limit of ten.
    wide->passCount = 11;
    wide->addRef();
    ASSERT_EQ(manager.registerResource(201, wide), QE_OK);
    QeRnMaterialResource* m = new (pool.allocate(sizeof(QeRnMaterialResource), 16)) QeRnMaterialResource(&pool);
    m->type = wide;
    ASSERT_EQ(manager.registerResource(103, m), QE_OK);
    PackSpec spec = fountainPack();
    // Index 0 is the material that simple record 0 uses. The load itself is refused, before any
    // description is made from the pack.
    spec.materials[0] = 103;
    QeErrnoScope scope;
    EXPECT_NE(loadPack(spec), QE_OK);
    EXPECT_EQ(scope.code, QE_EDOOFUS);
    EXPECT_EQ(pack(), nullptr);
}

} // namespace qetest
