// Material-type and material asset images for tests, written field by field, and a decoder that
// turns a command block into one line per record ("17 obj", "44 5 3 1.5", "39").
#pragma once
#include "base/core/memory/QeAllocPool.h"
#include "engine/source/renderer/scene/resources/QeRnTestAssets.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/materials/QeRnMaterialType.h"
#include "renderer/scene/pipeline/QeRnParameterSystem.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/plugins/QeRnSkeletonPlugin.h"
#include "renderer/scene/resources/QeRnMaterialResources.h"

#include <new>

#include <cstring>
#include <string>
#include <vector>

namespace qetest {

// Turns plain descriptions into the byte images the material loaders read, and turns the command
// blocks they build back into text. Passes and reflection groups are written into a section body,
// and two bodies make a type asset; material entries are written straight into a material asset.
// The fixture holds the services the loaders need, loads such images under chosen ids and hands
// back the typed resources. The writers fix the byte offsets that the malformed-asset tests patch,
// so a change of layout here must be carried over to them.
struct TyPass {
    std::string name = "main";
    std::string stage = "default";
    uint32_t overridesBlend = 0, blended = 0;
    std::vector<uint8_t> vs, ps;
    bool rasteriser = false, depthStencil = false, blend = false, blendEnable = false;
    std::vector<std::string> samplers;
};

struct TyEntry {
    std::string name;
    std::string type = "float4";
    uint32_t elements = 1;
};

struct TyGroup {
    std::string kind;
    std::vector<TyEntry> entries;
};

// Section contents after its first two words.
inline std::vector<uint8_t> tySectionBody(const std::vector<TyPass>& passes, const std::vector<TyGroup>& groups)
{
    // Two input elements of six words each, after their count. With the size and code words of
    // tyAsset in front, the pass count is always 52 bytes into the body.
    AssetBytes s;
    s.u32(2).u32(0).u32(1).u32(0).u32(10).u32(0).u32(1);  // POSITION float4
    s.u32(0).u32(5).u32(0).u32(8).u32(16).u32(1);         // TEXCOORD0 float2
    s.u32(uint32_t(passes.size()));
    for (const TyPass& p : passes) {
        AssetBytes r;
        r.text(p.name, 32).text(p.stage, 32).u32(p.overridesBlend).u32(p.blended);
        // The size is written twice, first as the code's size and then as the size of the area
        // holding it. They are equal here; tests patch one or the other to break the pair.
        r.u32(uint32_t(p.vs.size())).u32(uint32_t(p.vs.size())).raw(p.vs);
        r.u32(uint32_t(p.ps.size())).u32(uint32_t(p.ps.size())).raw(p.ps);
        // Each optional state block starts with a presence word, and an absent block is that zero
        // word alone.
        r.u32(p.rasteriser ? 1 : 0);
        if (p.rasteriser)
            r.u32(0).u32(3).u32(0).u32(0).f32(0.0f).f32(0.0f);
        r.u32(p.depthStencil ? 1 : 0);
        if (p.depthStencil) {
            r.u32(1).u32(1).u32(4).u32(0).u32(255).u32(255);
            for (int face = 0; face < 2; ++face)
                r.u32(1).u32(1).u32(1).u32(8);
            r.u32(7);
        }
        r.u32(p.blend ? 1 : 0);
        if (p.blend)
            r.u32(0).u32(0).u32(p.blendEnable ? 1 : 0).u32(5).u32(6).u32(1).u32(2).u32(1).u32(1).u32(15).u32(0xFFFFFFFF);
        r.u32(0).u32(1).u32(3).u8s({1, 2, 3}); // one absent and one skipped block
        r.u32(uint32_t(p.samplers.size()));
        for (const std::string& name : p.samplers)
            r.text(name, 32).u32(1).u32(3).u32(3).u32(3).f32(0.0f).u32(1).f32(0.0f).u32(1);
        // The record size counts its own four bytes, hence the + 4.
        s.u32(uint32_t(r.bytes.size() + 4)).raw(r.bytes);
    }
    s.u32(uint32_t(groups.size()));
    for (const TyGroup& g : groups) {
        // The group kind gives stage and sort, such as pixel_c for pixel constants or vertex_s for
        // vertex textures.
        s.text(g.kind, 8).u32(uint32_t(g.entries.size()));
        for (const TyEntry& e : g.entries)
            s.text(e.name, 32).text(e.type, 8).u32(e.elements);
    }
    return s.bytes;
}

// Each section is a four-character code, the body's size in bytes and the body, so the first
// section's size word is at byte 4.
inline AssetBytes tyAsset(const std::vector<uint8_t>& body0, const std::vector<uint8_t>& body1)
{
    AssetBytes a;
    a.code("TYPC").u32(uint32_t(body0.size())).raw(body0);
    a.code("TY01").u32(uint32_t(body1.size())).raw(body1);
    return a;
}

// One material parameter. Kind 1 uses value and kind 2 uses texture and filter; a filter of 0
// leaves the sampler to the pass's default.
struct MtEntry {
    uint8_t kind;
    std::string name;
    float value[4] = {0, 0, 0, 0};
    uint64_t texture = 0;
    uint8_t filter = 0;
};

// Writes a 16-byte header, with the type id split into low and high words, and then 48 bytes per
// entry: a kind byte, a 31-byte name and 16 bytes of value. Both kinds fill the same 16 bytes, so
// entries can be found by position.
inline AssetBytes mtAsset(uint64_t typeId, const std::vector<MtEntry>& entries)
{
    AssetBytes a;
    a.code("MTPC").u32(uint32_t(entries.size())).u32(uint32_t(typeId)).u32(uint32_t(typeId >> 32));
    for (const MtEntry& e : entries) {
        a.bytes.push_back(e.kind);
        a.text(e.name, 31);
        if (e.kind == 2)
            a.u32(uint32_t(e.texture)).u32(uint32_t(e.texture >> 32)).u8s({e.filter, 3, 3, 4}).f32(0.0f);
        else
            a.f32(e.value[0]).f32(e.value[1]).f32(e.value[2]).f32(e.value[3]);
    }
    return a;
}

// One line per record of a block the material code writes.
inline std::vector<std::string> decodeBlock(const uint8_t* base, uint32_t length)
{
    std::vector<std::string> out;
    uint32_t at = 0;
    // Read through memcpy because fields follow a 4-byte header, which leaves pointers off their
    // natural alignment on 64-bit targets.
    auto word = [&](uint32_t offset) {
        uint32_t w;
        memcpy(&w, base + offset, 4);
        return w;
    };
    auto address = [&](uint32_t offset) {
        const void* p;
        memcpy(&p, base + offset, sizeof(p));
        return p;
    };
    // Records with pointers differ in length between 32-bit and 64-bit builds, so their ends are
    // worked out from this.
    const uint32_t P = sizeof(void*);
    while (at + 4 <= length) {
        uint16_t code;
        // Only the low half of the header word is the code. A code without a branch below, such as
        // 39, prints alone and takes just its four bytes.
        memcpy(&code, base + at, 2);
        std::string line = std::to_string(code);
        const uint32_t p = at + 4;
        uint32_t end = p;
        if (code == 17 || code == 25 || code == 12 || code == 10) {
            line += address(p) != nullptr ? " obj" : " none";
            end = p + P;
        } else if (code == 15 || code == 16 || code == 37 || code == 41 || code == 42 || code == 47) {
            // The pointer is skipped and only the word after it is printed, since addresses change
            // from run to run.
            line += " " + std::to_string(word(p + P));
            end = p + P + 4;
        } else if (code == 43 || code == 44) {
            const uint32_t count = word(p + 4);
            // Constant data starts at the next multiple of 16 from the block's start. For a record
            // at offset 0, p is 4, so 4 + 8 rounds up to 16, and three registers end at 64.
            const uint32_t data = (p + 8 + 15) & ~15u;
            float first;
            memcpy(&first, base + data, 4);
            char text[64];
            snprintf(text, sizeof(text), " %u %u %g", word(p), count, double(first));
            line += text;
            end = data + 16 * count;
        } else if (code == 11) {
            end = p + 4;
        } else if (code == 9) {
            line += " " + std::to_string(word(p) >> 8) + " " + std::to_string(word(p + 4)) + " " + std::to_string(word(p + 8));
            end = p + 12 + P;
        } else if (code == 52 || code == 53 || code == 45 || code == 46 || code == 55 || code == 56 || code == 6) {
            // The middle word is printed as signed, so an absent register reads as -1.
            line += " " + std::to_string(word(p)) + " " + std::to_string(int32_t(word(p + 4))) + " " +
                    std::to_string(word(p + 8));
            end = p + 12;
        } else if (code >= 20 && code <= 36) {
            line += " " + std::to_string(word(p)) + (address(p + 4) != nullptr ? " obj" : " none");
            end = p + 4 + P;
        }
        out.push_back(line);
        // 39 and 40 both end a block; bytes after them are not records and must not be decoded.
        if (code == 39 || code == 40)
            break;
        at = (end + 3) & ~3u;
    }
    return out;
}

// The resource manager with the buffer and material factories over the null device, and the
// material fixture shaders.
class RnMaterialTest : public RnResourceTest {
protected:
    RnMaterialTest()
        : parameters(pool), skeletons(&pool, *device),
          resources(manager, qevo::QeRnMaterialEnvironment{&pool, &pool, &passes, &parameters, &skeletons, nullptr, nullptr})
    {
        vs = shaderBytes("material.vs.qsh");
        ps = shaderBytes("material.ps.qsh");
        EXPECT_FALSE(vs.empty());
        EXPECT_FALSE(ps.empty());
        EXPECT_EQ(resources.getCreateError(), qevo::QE_OK);
    }
    // Runs before the members are destroyed, so the resources go while the pool, tables and
    // plug-in they were made with still exist.
    ~RnMaterialTest() override { manager.releaseAll(); }

    TyPass pass(const char* name = "main") const
    {
        TyPass p;
        p.name = name;
        p.vs = vs;
        p.ps = ps;
        return p;
    }
    qevo::QEerrno loadType(const std::vector<TyPass>& list, const std::vector<TyGroup>& groups, uint64_t id)
    {
        // The same body fills both sections, which makes the result independent of the device's
        // feature level.
        const std::vector<uint8_t> body = tySectionBody(list, groups);
        return load(tyAsset(body, body), {}, id);
    }
    qevo::QeRnMaterialTypeResource* type(uint64_t id)
    {
        // The cast is unchecked: the id must name a material type. An id that is not registered
        // gives null.
        return static_cast<qevo::QeRnMaterialTypeResource*>(manager.findResource(id));
    }
    qevo::QeRnMaterialResource* material(uint64_t id) { return static_cast<qevo::QeRnMaterialResource*>(manager.findResource(id)); }
    // A 2D texture resource registered under id.
    void addTexture(uint64_t id)
    {
        qevo::QeGfxTexture2DDesc desc = {0, 4, 4, 1, 0x1007, qevo::QE_GFX_FLAG_DYNAMIC, 0};
        qevo::QeGfxTexture2D* texture = device->createTexture2D(desc, nullptr);
        // A failed assertion leaves only this helper, not the calling test, which goes on without
        // the texture.
        ASSERT_NE(texture, nullptr);
        void* memory = pool.allocate(sizeof(qevo::QeRnTexture2DResource), alignof(qevo::QeRnTexture2DResource));
        ASSERT_EQ(manager.registerResource(id, new (memory) qevo::QeRnTexture2DResource(&pool, texture)), qevo::QE_OK);
    }

    // The order of these members matters: resources takes the addresses of the three above it, so
    // it must be built after them and destroyed before them.
    qevo::QeRnPassTable passes;
    qevo::QeRnParameterSystem parameters;
    qevo::QeRnSkeletonPlugin skeletons;
    qevo::QeRnMaterialResources resources;
    std::vector<uint8_t> vs, ps;
};

} // namespace qetest
