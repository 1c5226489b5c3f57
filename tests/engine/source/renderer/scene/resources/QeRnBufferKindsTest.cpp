// Vertex and index buffers and shader passes from their asset headers: what they keep, which
// shader variant a device gets, samplers by name, and the malformed headers they refuse.
#include "renderer/scene/resources/QeRnGfxBufferResources.h"

#include "QeRnTestAssets.h"

#include <gtest/gtest.h>

using namespace qevo;
using namespace qetest;

namespace {

// A row of a variant's sampler table. build() writes the name into a 32-byte field followed by
// eight words, of which only the filter varies between samplers, so a row takes 64 bytes.
struct Sampler {
    std::string name;
    uint32_t filter;
};

// One shader-pass variant: fixed fields, vertex code, pixel record, states and samplers.
struct Variant {
    // The four-character code that opens the variant. The tests use SHPC for the first variant of
    // a pass and SH11 for the one that a feature level 11_0 device takes.
    const char* code = "SHPC";
    std::string name;
    std::vector<uint8_t> vs, ps;
    uint32_t areaExtra = 0;
    // Each flag is written as a 0 or 1 word, and the state's words follow only when it is 1, so
    // turning a state on moves everything after it.
    bool rasteriser = false, depthStencil = false, blend = false;
    std::vector<Sampler> samplers;
    // Writes the body first and the eight-byte prefix last, because the prefix holds the body's
    // length. In the finished bytes the name starts at 8, the vertex size is at 40, the vertex
    // code starts at 48 and the pixel record starts at 48 plus the vertex size. The malformed
    // cases patch bytes at these offsets, so a change of layout here must be carried over to them.
    AssetBytes build() const
    {
        AssetBytes rest;
        rest.text(name, 32).u32(uint32_t(vs.size())).u32(uint32_t(vs.size())).raw(vs);
        // The pixel record holds two sizes, the byte code's and that of the area it sits in. The
        // area may not be smaller than the code, which the last patched passes of the malformed
        // test rely on.
        rest.u32(uint32_t(ps.size())).u32(uint32_t(ps.size()) + areaExtra).raw(ps).pad(areaExtra);
        rest.u32(rasteriser);
        if (rasteriser)
            rest.u32(2).u32(3).u32(0).u32(0).f32(0.0f).f32(0.0f);
        rest.u32(depthStencil);
        if (depthStencil) {
            // Six words, then eight for the stencil operations, then the reference: 15 words or 60
            // bytes after the flag. The test looks for the reference 7 in the loaded shader.
            rest.u32(1).u32(1).u32(4).u32(0).u32(0xFF).u32(0xFF);
            for (int i = 0; i < 8; ++i)
                rest.u32(1);
            rest.u32(7); // stencil reference
        }
        rest.u32(blend);
        if (blend)
            rest.u32(0).u32(0).u32(1).u32(5).u32(6).u32(1).u32(2).u32(1).u32(1).u32(0xF).f32(0.5f);
        // The count is written even when it is 0, so a variant without samplers still ends in this
        // word.
        rest.u32(uint32_t(samplers.size()));
        for (const Sampler& s : samplers)
            rest.text(s.name, 32).u32(s.filter).u32(1).u32(1).u32(1).f32(0.0f).u32(1).f32(0.0f).u32(1);
        AssetBytes v;
        v.code(code).u32(uint32_t(rest.bytes.size())).raw(rest.bytes);
        return v;
    }
};

// Puts two variants back to back with nothing between them. The second starts 8 bytes plus the
// first one's body length into the asset, so the length word of the first is what leads to it.
AssetBytes pass(const Variant& low, const Variant& high)
{
    AssetBytes a = low.build();
    return a.raw(high.build().bytes);
}

// A vertex buffer header: n main ranges {offset, stride} and optionally a second buffer.
AssetBytes vertexHeader(uint32_t bytes, const std::vector<std::pair<uint32_t, uint32_t>>& main,
                        const std::vector<std::pair<uint32_t, uint32_t>>& second = {},
                        const std::vector<uint8_t>& secondContents = {})
{
    const uint32_t n = uint32_t(main.size()), m = uint32_t(second.size());
    // The fixed part is 16 bytes: code, a zero word, the vertex byte count and two 16-bit range
    // counts. A second buffer adds two words, the offset and size of its contents, which moves the
    // offset table to 24.
    const uint32_t table = m > 0 ? 24 : 16;
    const uint32_t records = table + 4 * (n + m);
    const uint32_t recordBytes = 28;
    // Contents of the second buffer come after all the records. With one main and two second
    // ranges the table is at 24, the records start at 24 + 12 = 36 and the contents at 36 + 3 x 28
    // = 120.
    const uint32_t contents = records + recordBytes * (n + m);
    AssetBytes h;
    h.code("VBPC").u32(0).u32(bytes).u16(n).u16(m);
    if (m > 0)
        h.u32(contents).u32(uint32_t(secondContents.size()));
    // The table holds each record's offset from the start of the header, main ranges first and
    // then those of the second buffer.
    for (uint32_t k = 0; k < n + m; ++k)
        h.u32(records + recordBytes * k);
    for (uint32_t k = 0; k < n + m; ++k) {
        const auto& r = k < n ? main[k] : second[k - n];
        // A record is 8 + 4 + 4 + 8 + 4 = 28 bytes, which must agree with recordBytes or the table
        // points into the wrong places. Only the last record carries 0xABCD, so a test can tell
        // that the final word came from that record and not from an earlier one.
        h.pad(8).u32(r.first).u32(r.second).pad(8).u32(k == n + m - 1 ? 0xABCD : 0);
    }
    return h.raw(secondContents);
}

} // namespace

// Supplies real shader files to the shader tests, since code that is not a valid container is
// refused. Loading and the manager come from the base class.
class RnBufferKinds : public RnResourceTest {
protected:
    std::vector<uint8_t> vs() const { return shaderBytes("frame.vs.qsh"); }
    std::vector<uint8_t> ps() const { return shaderBytes("frame_texture.ps.qsh"); }
};

TEST_F(RnBufferKinds, VertexBuffersKeepTheirRangesAndSecondBuffer)
{
    // The 96 bytes match the count in both headers; a header that asks for more than the data
    // holds is refused.
    const std::vector<uint8_t> vertices(96, 3);
    ASSERT_EQ(load(vertexHeader(96, {{0, 16}, {64, 8}}), vertices, 1), QE_OK);
    auto* vb = static_cast<QeRnVertexBufferResource*>(manager.findResource(1));
    ASSERT_NE(vb, nullptr);
    ASSERT_EQ(vb->rangeCount, 2u);
    EXPECT_EQ(vb->strides[0], 16u);
    EXPECT_EQ(vb->strides[1], 8u);
    EXPECT_EQ(vb->offsets[1], 64u);
    EXPECT_EQ(vb->secondBuffer, nullptr);

    // Twenty bytes just hold the second ranges: the last one starts at 8 and one element of its
    // 12-byte stride ends at 20.
    const std::vector<uint8_t> extra(20, 9);
    ASSERT_EQ(load(vertexHeader(96, {{0, 16}}, {{0, 4}, {8, 12}}, extra), vertices, 2), QE_OK);
    vb = static_cast<QeRnVertexBufferResource*>(manager.findResource(2));
    ASSERT_NE(vb, nullptr);
    ASSERT_NE(vb->secondBuffer, nullptr);
    ASSERT_EQ(vb->secondRangeCount, 2u);
    EXPECT_EQ(vb->secondStrides[1], 12u);
    EXPECT_EQ(vb->secondOffsets[1], 8u);
    EXPECT_EQ(vb->secondLastWord, 0xABCDu);
    EXPECT_EQ(memcmp(vb->secondContents, extra.data(), extra.size()), 0);
}

TEST_F(RnBufferKinds, SystemBuffersReadTheirContentsByAddress)
{
    // These buffers go through manager.create directly, because it takes the address of the
    // contents, which load() does not expose here.
    std::vector<uint8_t> indices(32, 1);
    AssetBytes si;
    si.code("SIPC").u32(0).u32(32).u32(1);
    ASSERT_EQ(manager.create(indices.data(), 32, si.header(), 7, nullptr, true), QE_OK);
    EXPECT_NE(manager.findResource(7), nullptr);
    AssetBytes sv = vertexHeader(32, {{0, 8}});
    // The system vertex header has the layout of the ordinary one and differs only in its code, so
    // overwriting the first four bytes is enough.
    memcpy(sv.bytes.data(), "SVPC", 4);
    ASSERT_EQ(manager.create(indices.data(), 32, sv.header(), 8, nullptr, true), QE_OK);
    EXPECT_NE(manager.findResource(8), nullptr);
}

// Each header breaks one rule against 64 bytes of data and must give QE_EFTYPE, leave its id
// unregistered and hold no memory afterwards.
TEST_F(RnBufferKinds, MalformedBufferHeadersAreRefused)
{
    const std::vector<uint8_t> data(64, 0);
    AssetBytes shortIb;
    shortIb.code("IBPC").u32(0).u32(16);
    AssetBytes bigIb;
    // One byte more than the 64 supplied, the smallest overrun.
    bigIb.code("IBPC").u32(0).u32(65).u32(1);
    AssetBytes shortVb = vertexHeader(64, {{0, 16}});
    shortVb.bytes.resize(15);
    AssetBytes noStreams;
    noStreams.code("VBPC").u32(0).u32(64).u16(0).u16(0);
    AssetBytes tableCut = vertexHeader(64, {{0, 16}, {32, 16}});
    // Two ranges need table entries at 16 and 20. Cutting at 20 keeps the first and drops the
    // second.
    tableCut.bytes.resize(20);
    AssetBytes recordOutside = vertexHeader(64, {{0, 16}});
    // Byte 16 is the low byte of the only table entry. It turns the record offset from 20 into
    // 240, while the whole header is 48 bytes long.
    recordOutside.bytes[16] = 0xF0;
    AssetBytes secondOutside = vertexHeader(64, {{0, 16}}, {{0, 4}}, std::vector<uint8_t>(8, 1));
    // The contents start at 24 + 8 + 56 = 88 and are 8 bytes long. A size of 255 would end at 343,
    // past the 96 bytes of the asset.
    secondOutside.bytes[20] = 0xFF; // second buffer's size
    struct Case {
        const char* what;
        AssetBytes header;
    } cases[] = {
        {"index header of 15 bytes", [] { AssetBytes a; a.code("IBPC").u32(0).u32(16).pad(3); return a; }()},
        {"index header without its size code", shortIb},
        {"index bytes past the data", bigIb},
        {"vertex header of 15 bytes", shortVb},
        {"no streams", noStreams},
        {"stream table cut short", tableCut},
        {"stream record outside the asset", recordOutside},
        {"range past its buffer", vertexHeader(64, {{0, 16}, {80, 16}})},
        {"ranges out of order", vertexHeader(64, {{32, 16}, {16, 16}})},
        {"vertex bytes past the data", vertexHeader(65, {{0, 16}})},
        {"second buffer outside the asset", secondOutside},
        {"second range past the second buffer", vertexHeader(64, {{0, 16}}, {{9, 4}}, std::vector<uint8_t>(8, 1))},
        {"unknown code", [] { AssetBytes a; a.code("ZZPC").pad(28); return a; }()},
        {"header without a code", [] { AssetBytes a; a.bytes = {'I', 'B'}; return a; }()},
    };
    // Each case gets an id of its own, from 51 up, so a lookup that finds something points to the
    // case that left it.
    uint64_t id = 50;
    for (const Case& c : cases) {
        EXPECT_EQ(load(c.header, data, ++id), QE_EFTYPE) << c.what;
        EXPECT_EQ(manager.findResource(id), nullptr) << c.what;
    }
    // Checked once after all the cases, so a block kept by any refusal shows up, including one
    // taken before the fault was found.
    EXPECT_EQ(manager.outstandingBlocks(), 0u);
}

TEST_F(RnBufferKinds, ShaderPassesPickTheirVariantAndSamplersByName)
{
    // The variants differ in name, code, states and samplers but share their shader code, so the
    // name found afterwards shows which one was taken.
    Variant low, high;
    low.name = "low";
    low.vs = high.vs = vs();
    low.ps = high.ps = ps();
    high.name = "high";
    high.code = "SH11";
    high.rasteriser = high.depthStencil = high.blend = true;
    // The unknown sampler comes first on purpose: the known one must then land in entry 0 of the
    // loaded list, which shows that skipped rows leave no gap.
    high.samplers = {{"nobody", 1}, {"g_sampler", 2}};
    const AssetBytes asset = pass(low, high);

    ASSERT_EQ(load(asset, {}, 1), QE_OK);
    EXPECT_EQ(manager.findSharedResource("low"), nullptr) << "a feature level 11_0 device takes the second";
    auto* shader = static_cast<QeRnShaderResource*>(manager.findSharedResource("high"));
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(manager.findResource(1), shader);
    EXPECT_NE(shader->pixelShader, nullptr);
    EXPECT_NE(shader->rasteriser, nullptr);
    EXPECT_NE(shader->depthStencil, nullptr);
    EXPECT_NE(shader->blend, nullptr);
    EXPECT_EQ(shader->stencilReference, 7u);
    EXPECT_FLOAT_EQ(shader->blendFactor, 0.5f);
    ASSERT_EQ(shader->samplerCount, 1u) << "a sampler neither shader knows is skipped";
    EXPECT_EQ(shader->samplers[0].slot, 0u);

    // The name "high" is still held by id 1, so the same pass is refused under a new id and that
    // id stays free.
    EXPECT_EQ(load(asset, {}, 2), QE_EINVAL) << "a second pass of the same name";
    EXPECT_EQ(manager.findResource(2), nullptr);

    // The level stays lowered for the rest of the test, so the passes below also load their first
    // variant.
    device->setFeatureLevel(0xa000);
    ASSERT_EQ(load(asset, {}, 3), QE_OK);
    EXPECT_EQ(manager.findSharedResource("low"), manager.findResource(3)) << "below 11_0: the first";

    Variant unnamed = low;
    // With its name kept, this copy would clash with the "low" registered under id 3. Without one
    // it is reachable by id alone.
    unnamed.name = "";
    ASSERT_EQ(load(pass(unnamed, unnamed), {}, 4), QE_OK);
    EXPECT_NE(manager.findResource(4), nullptr);
    EXPECT_EQ(manager.findSharedResource(""), nullptr) << "an empty name is not findable";
}

TEST_F(RnBufferKinds, MalformedShaderPassesAreRefused)
{
    Variant good;
    good.name = "p";
    good.vs = vs();
    good.ps = ps();
    good.samplers = {{"g_sampler", 1}};
    // Copies the good variant, changes one thing and builds it again, so the sizes still agree
    // with the contents. Cases that need sizes that disagree patch the finished bytes instead.
    auto with = [&](auto change) {
        Variant v = good;
        change(v);
        return v.build();
    };
    AssetBytes variantPast = good.build();
    variantPast.bytes[4] += 1; // rest size one past the asset
    // Without samplers the asset ends in the blend words and the sampler count. Cutting 8 bytes
    // removes the count and the blend factor, so the cut falls inside the state block.
    AssetBytes statesCut = with([](Variant& v) { v.blend = true; v.samplers.clear(); });
    statesCut.bytes.resize(statesCut.bytes.size() - 8);
    AssetBytes samplersCut = good.build();
    // The last byte belongs to the only sampler's final word, so the table is one byte short of
    // its 64.
    samplersCut.bytes.resize(samplersCut.bytes.size() - 1);
    struct Case {
        const char* what;
        AssetBytes asset;
        // The expected code is kept per case because a missing vertex shader reports QE_EDOOFUS,
        // while damaged data reports QE_EFTYPE.
        QEerrno expected;
    } cases[] = {
        {"no vertex code", with([](Variant& v) { v.vs.clear(); }), QE_EDOOFUS},
        {"vertex code not a container", with([](Variant& v) { v.vs = std::vector<uint8_t>(40, 7); }), QE_EFTYPE},
        {"pixel code not a container", with([](Variant& v) { v.ps = std::vector<uint8_t>(40, 7); }), QE_EFTYPE},
        {"variant past the asset", variantPast, QE_EFTYPE},
        {"state block cut short", statesCut, QE_EFTYPE},
        {"sampler table cut short", samplersCut, QE_EFTYPE},
        {"header of 6 bytes", [] { AssetBytes a; a.code("SHPC").u16(0); return a; }(), QE_EFTYPE},
    };
    device->setFeatureLevel(0xa000); // one variant is enough below 11_0
    uint64_t id = 20;
    for (Case& c : cases) {
        EXPECT_EQ(load(c.asset, {}, ++id), c.expected) << c.what;
        EXPECT_EQ(manager.findResource(id), nullptr) << c.what;
    }
    // Code sizes that run past the variant: the vertex size, and the pixel area.
    AssetBytes vsPast = good.build();
    // Bytes 40 and 41 are the low half of the vertex size, so it becomes at least 65535.
    vsPast.bytes[40] = 0xFF;
    vsPast.bytes[41] = 0xFF;
    EXPECT_EQ(load(vsPast, {}, 40), QE_EFTYPE);
    AssetBytes areaPast = good.build();
    // Start of the pixel record: the 8-byte prefix, the 32-byte name, the two vertex sizes and the
    // vertex code. The byte-code size is at record and the area size at record + 4.
    const size_t record = 48 + good.vs.size();
    // The third byte of the little-endian area size, which raises it to at least 0x7F0000, about
    // 8.3 million bytes.
    areaPast.bytes[record + 6] = 0x7F; // area size
    EXPECT_EQ(load(areaPast, {}, 41), QE_EFTYPE);
    AssetBytes codeOverArea = good.build();
    // The same change to the byte-code size. The area still has its true size, so the code no
    // longer fits in it.
    codeOverArea.bytes[record + 2] = 0x7F; // byte-code size above the area
    EXPECT_EQ(load(codeOverArea, {}, 42), QE_EFTYPE);
    // Shows that the patches caused the refusals. It also shows that no refused pass kept the name
    // "p", since a name already in use would be refused here.
    EXPECT_EQ(load(good.build(), {}, 43), QE_OK) << "the unchanged pass loads";
}
