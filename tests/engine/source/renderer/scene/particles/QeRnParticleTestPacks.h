// Particle packs for tests, written field by field, and a fixture with the resource manager,
// two materials (ids 100 and 101, the second of a two-pass type) and a particle manager whose
// pack factory is registered.
#pragma once
#include "base/core/hashing/QeHash.h"
#include "engine/source/renderer/scene/resources/QeRnTestAssets.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/materials/QeRnMaterialType.h"
#include "renderer/scene/particles/QeRnParticleEffectInstance.h"
#include "renderer/scene/particles/QeRnParticleManager.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/resources/QeRnAssetBytes.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qetest {

// Stores v with the lowest byte first on any host: 0x01020304 becomes 04 03 02 01. It overwrites
// in place and never grows the vector, so at + 4 must not exceed its size.
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}
// Copies the bits with memcpy, as reading a float through an integer pointer is undefined in C++,
// and leaves the byte order to put32.
inline void putF(std::vector<uint8_t>& b, size_t at, float f)
{
    uint32_t v;
    memcpy(&v, &f, 4);
    put32(b, at, v);
}

// Callers fill this by position as delay, duration, rate. The records themselves store the
// duration before the delay, so the two orders must not be mixed up.
struct EmitterTiming {
    float delay = 0.0f;
    float duration = 1.0f;
    float rate = 10.0f;
};

// A simple record: material index, layout mask 7, size 1.5 and the timing.
inline std::vector<uint8_t> simpleRecord(uint32_t material, EmitterTiming t = {})
{
    // Fields not written below stay zero. Tests that need other values overwrite them afterwards
    // with put32 or putF.
    std::vector<uint8_t> r(144, 0);
    // An index into the pack's material list, not a resource id.
    put32(r, 0, material);
    // Bits 1, 2 and 4 cover all the layouts the scene set-ups choose.
    put32(r, 16, 7);
    putF(r, 24, 1.5f);
    putF(r, 36, 4.0f); // speed
    putF(r, 48, t.duration);
    putF(r, 52, t.delay);
    putF(r, 56, 2.0f); // lifetime
    putF(r, 128, t.rate);
    putF(r, 140, 100.0f);
    return r;
}

// An advanced record: size X constant 2, size Y curve 0 of its range, the timing.
inline std::vector<uint8_t> advancedRecord(uint32_t material, uint32_t curveCount, uint32_t firstCurve,
                                           EmitterTiming t = {})
{
    std::vector<uint8_t> r(392, 0);
    put32(r, 132, 1); // colour key count
    // A size is a flag followed by one word. Flag 0 makes the word a float constant, and flag 1
    // makes it a curve index.
    put32(r, 144, 0);
    putF(r, 148, 2.0f);
    put32(r, 152, curveCount != 0 ? 1 : 0);
    if (curveCount == 0)
        putF(r, 156, 3.0f);
    else
        put32(r, 156, 0);
    put32(r, 192, material);
    put32(r, 208, curveCount);
    put32(r, 212, firstCurve);
    put32(r, 216, 2); // circle
    put32(r, 224, 7);
    putF(r, 248, 5.0f);
    putF(r, 288, t.duration);
    putF(r, 292, t.delay);
    putF(r, 296, 1.0f);
    putF(r, 368, t.rate);
    return r;
}

// A constant curve: two keys of `value`, no blend, no variance.
inline std::vector<uint8_t> curveRecord(float value, uint32_t keys = 2)
{
    // Starts with both variances, the blend keep and the target base. Key values begin at byte 16
    // and key times at 36, where the first time stays 0. Only two keys are ever written, so a
    // larger count serves just to be refused.
    std::vector<uint8_t> r(64, 0);
    putF(r, 8, 1.0f); // blend keep: no blend
    putF(r, 16, value);
    putF(r, 20, value);
    putF(r, 40, 1.0f); // second key time
    putF(r, 56, 1.0f);
    put32(r, 60, keys);
    return r;
}

struct EffectSpec {
    std::string name;
    std::vector<uint32_t> simple, advanced; // record indices
    // Numbers the emitters with the simple ones first and the advanced ones after them. A list
    // that is not empty needs an entry for every emitter, because pkAsset reads that many without
    // checking.
    std::vector<uint32_t> order;            // empty: 0, 1, 2 ...
    uint32_t curves = 0;
    uint32_t loop = 0;
    // Negative means unused. The 64-bit type leaves the full range of 32-bit values free for a
    // test to write.
    int64_t idOverride = -1;  // else djb2 of the lower-case name
    int64_t nameOffsetOverride = -1;
};

struct PackSpec {
    std::vector<uint64_t> materials;
    std::vector<std::vector<uint8_t>> simple, advanced, curves;
    std::vector<EffectSpec> effects;
    // These go into the header only. The tables are always laid out at 144 and 392 bytes a record,
    // so another value here makes a header that disagrees with its data.
    uint32_t simpleSize = 144, advancedSize = 392;
};

// Lowers A to Z only and hashes without the closing zero, so "Fountain" and "fountain" give the
// same id.
inline uint32_t lowerHash(const std::string& name)
{
    std::string lower = name;
    for (char& c : lower)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return qevo::qeHashDjb2(lower.data(), lower.size());
}

// Header, materials, simple, advanced, curves, effects, names.
inline AssetBytes pkAsset(const PackSpec& s)
{
    // Names and effect entries vary in length, so both are built before the header, which needs
    // their sizes and offsets.
    std::string names;
    std::vector<uint32_t> nameAt;
    for (const EffectSpec& e : s.effects) {
        // Taken before the name is added. After "fountain" and its zero byte, the next name starts
        // at 9.
        nameAt.push_back(uint32_t(names.size()));
        names += e.name;
        names.push_back('\0');
    }
    std::vector<uint8_t> effects;
    uint32_t indexWords = 0;
    for (size_t i = 0; i < s.effects.size(); ++i) {
        const EffectSpec& e = s.effects[i];
        AssetBytes w;
        const uint32_t emitters = uint32_t(e.simple.size() + e.advanced.size());
        // An entry is six words, then the simple indices, the advanced indices and the order list.
        // Two simple and one advanced emitter make 6 + 3 + 3 = 12 words, or 48 bytes.
        w.u32(e.idOverride >= 0 ? uint32_t(e.idOverride) : lowerHash(e.name));
        w.u32(e.nameOffsetOverride >= 0 ? uint32_t(e.nameOffsetOverride) : nameAt[i]);
        w.u32(uint32_t(e.simple.size())).u32(uint32_t(e.advanced.size())).u32(e.curves).u32(e.loop);
        for (uint32_t x : e.simple)
            w.u32(x);
        for (uint32_t x : e.advanced)
            w.u32(x);
        for (uint32_t n = 0; n < emitters; ++n)
            w.u32(e.order.empty() ? n : e.order[n]);
        // Each emitter adds one index and one order entry. Effects of three and one emitters give
        // 2 x 4 = 8 in total.
        indexWords += 2 * emitters;
        effects.insert(effects.end(), w.bytes.begin(), w.bytes.end());
    }
    // The header is 16 words. With two materials, two simple records, one advanced record and one
    // curve, the tables start at 64, 80, 368 and 760, and the effects at 824. These offsets must
    // follow the order in which the tables are appended below.
    const uint32_t materialsAt = 64;
    const uint32_t simpleAt = materialsAt + 8 * uint32_t(s.materials.size());
    const uint32_t advancedAt = simpleAt + 144 * uint32_t(s.simple.size());
    const uint32_t curvesAt = advancedAt + 392 * uint32_t(s.advanced.size());
    const uint32_t effectsAt = curvesAt + 64 * uint32_t(s.curves.size());
    const uint32_t namesAt = effectsAt + uint32_t(effects.size());
    AssetBytes a;
    a.code("PKPC").u32(uint32_t(s.materials.size())).u32(uint32_t(s.simple.size())).u32(uint32_t(s.advanced.size()));
    a.u32(uint32_t(s.curves.size())).u32(uint32_t(s.effects.size())).u32(s.simpleSize).u32(s.advancedSize);
    a.u32(uint32_t(names.size())).u32(materialsAt).u32(simpleAt).u32(advancedAt).u32(curvesAt).u32(effectsAt);
    a.u32(namesAt).u32(indexWords);
    for (uint64_t m : s.materials)
        a.u32(uint32_t(m)).u32(uint32_t(m >> 32));
    for (const auto& r : s.simple)
        a.raw(r);
    for (const auto& r : s.advanced)
        a.raw(r);
    for (const auto& r : s.curves)
        a.raw(r);
    a.raw(effects);
    a.raw(std::vector<uint8_t>(names.begin(), names.end()));
    return a;
}

// Materials 100 (no type) and 101 (a two-pass type); 102 a resource that is no material.
class RnParticleTest : public RnResourceTest {
protected:
    static constexpr uint64_t kPack = 7;

    // Null settings leave the choice to the manager. Derived fixtures pass their own, since the
    // particle manager is built here and cannot be given others later.
    explicit RnParticleTest(const qevo::QeRnParticleSettings* settings = nullptr)
    {
        passes.findOrAddPass("main");
        qevo::QeRnMaterialResource* plain = new (pool.allocate(sizeof(qevo::QeRnMaterialResource), 16))
            qevo::QeRnMaterialResource(&pool);
        EXPECT_EQ(manager.registerResource(100, plain), qevo::QE_OK);
        type = new (pool.allocate(sizeof(qevo::QeRnMaterialTypeResource), 16)) qevo::QeRnMaterialTypeResource(&pool);
        type->passes = qevo::qeRnAllocateTable<qevo::QeRnMaterialPass>(pool, 2);
        type->passCount = 2;
        // Has to be the union of the pass bits set below, as nothing here works it out.
        type->passMask = 0x3;
        type->passes[0].passBit = 0x1;
        type->passes[1].passBit = 0x2;
        type->addRef();
        EXPECT_EQ(manager.registerResource(200, type), qevo::QE_OK);
        qevo::QeRnMaterialResource* typed = new (pool.allocate(sizeof(qevo::QeRnMaterialResource), 16))
            qevo::QeRnMaterialResource(&pool);
        typed->type = type;
        EXPECT_EQ(manager.registerResource(101, typed), qevo::QE_OK);
        // Lets a test refer to an id that exists but is of the wrong type, a different failure
        // from an id that is missing.
        EXPECT_EQ(manager.registerResource(102, new (pool.allocate(sizeof(qevo::QeRnDummyResource), 16))
                                                    qevo::QeRnDummyResource(&pool)),
                  qevo::QE_OK);
        // The worker map is null, so the stages run on the thread that calls update.
        qevo::QeRnParticleManagerDesc desc = {&pool, &manager, &passes, &sceneIds, nullptr, settings, false, nullptr, device};
        pfx.reset(new qevo::QeRnParticleManager(desc));
        EXPECT_EQ(pfx->getCreateError(), qevo::QE_OK);
        // Packs can be loaded only after this, since the factory belongs to the particle manager.
        EXPECT_EQ(manager.registerFactory(&pfx->getPackFactory()), qevo::QE_OK);
    }
    // Effects and descriptions hold references on materials, so they go with the particle manager
    // before the resources are released.
    ~RnParticleTest() override
    {
        shutDownParticles();
        manager.releaseAll();
    }
    // What the renderer's shut-down does: the manager goes before any resource is released.
    void shutDownParticles()
    {
        // The factory lives as long as pfx, so it must be unregistered first or the resource
        // manager would keep a dangling pointer. The null check lets a test shut down early and
        // the destructor call this again.
        if (pfx != nullptr)
            manager.unregisterFactory(&pfx->getPackFactory());
        pfx.reset();
    }
    qevo::QEerrno loadPack(const PackSpec& spec, uint64_t id = kPack) { return load(pkAsset(spec), {}, id); }
    qevo::QeRnParticleResourcePack* pack(uint64_t id = kPack)
    {
        // The cast is unchecked, so the id must be that of a pack. A missing resource stays null,
        // which the tests of refused packs rely on.
        return static_cast<qevo::QeRnParticleResourcePack*>(manager.findResource(id));
    }
    qevo::QeRnMaterialResource* material(uint64_t id)
    {
        // Also unchecked: 102 is registered but is no material. The lookup adds no reference, so
        // the counts the tests read are those of the pack and its descriptions.
        return static_cast<qevo::QeRnMaterialResource*>(manager.findResource(id));
    }

    qevo::QeRnPassTable passes;
    qevo::QeRnSceneIdTable sceneIds;
    qevo::QeRnMaterialTypeResource* type = nullptr;
    // Declared last, so it is destroyed before the tables above that it was given pointers to.
    std::unique_ptr<qevo::QeRnParticleManager> pfx;
};

} // namespace qetest
