/*
 * Turns the bytes of a material type asset into a registered resource in two stages. parse first
 * walks the chosen section and reduces it to a Layout of checked offsets; the later steps read
 * through those offsets without checking again. The loader then creates each pass's device
 * objects, builds the slot table by asking the finished shaders about the asset's names, and
 * records one command block per pass. That order matters, because slots need the shaders and
 * blocks need the states and global textures. Partial results stay in the resource, so a single
 * exit can discard them.
 */
#include "renderer/scene/materials/QeRnMaterialType.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/device/shader_reflection/QeGfxShaderReflection.h"
#include "renderer/scene/pipeline/QeRnDebugDisplay.h"
#include "renderer/scene/pipeline/QeRnParameterSystem.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/plugins/QeRnSkeletonPlugin.h"
#include "renderer/scene/resources/QeRnAssetBytes.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

namespace qevo {

const QeObjectTypeInfo QeRnMaterialTypeResource::typeInfo("RnMatTypeRes", "QeRnMaterialTypeResource",
                                                          &QeRnResource::typeInfo);

namespace {

const uint32_t kFeatureLevel11 = 0xb000;
// Also the size of the loader's stack array of elements, so parse has to refuse a larger count
// before that array is filled.
const uint32_t kMaxVertexElements = 63;
// A size word, two 32-byte names and four words: 4 + 64 + 16 = 84, which is where the vertex byte
// code begins.
const uint32_t kPassFixedBytes = 84;
// A 32-byte name, an 8-byte type name and an element count.
const uint32_t kReflectionEntryBytes = 44;

// Where the parts of one pass record lie, every range checked against the record.
struct PassRecord {
    // 32 characters from the asset and room for a terminator, as for the stage.
    char name[33];
    char stage[33];
    uint32_t overridesBlend; // non-zero: `blended` decides, the blend block does not
    uint32_t blended;
    // This and the offsets below count from the start of the section, not of the record, so they
    // can be used with Layout::section directly.
    uint64_t vertexCode;
    uint32_t vertexSize;
    uint64_t pixelCode;
    uint32_t pixelSize;
    // 0 can stand for absent because offset 0 of a section is its header, where no state block can
    // lie.
    uint64_t blocks[3]; // rasteriser, depth-stencil, blend; 0 when absent
    uint64_t samplerTable;
    uint32_t samplerCount;
};

// Views the asset bytes and owns nothing, so it is usable just while the asset is in memory.
// Entries of `passes` from passCount on are left uninitialised.
struct Layout {
    QeRnAssetBytes section{nullptr, 0};
    uint32_t elementCount = 0;
    uint64_t elements = 0;
    uint32_t passCount = 0;
    PassRecord passes[QE_RN_MAX_PASSES];
    uint64_t reflection = 0; // the group count
};

// Returns the error it sets, which lets a failed check trace its reason and leave in one
// statement.
QEerrno malformed(uint64_t id, const char* why)
{
    qeTrace("Material type 0x%016" PRIx64 " refused: %s\n", id, why);
    return qeSetErrno(QE_EFTYPE);
}

// Creating the reflection is the test: the object is destroyed at once and just the success of its
// creation is used.
bool validContainer(QeIAllocPool& pool, const uint8_t* code, uint32_t size)
{
    QeGfxShaderReflection* reflection = nullptr;
    if (QeGfxShaderReflection::create(pool, code, size, &reflection) != QE_OK)
        return false;
    QeGfxShaderReflection::destroy(reflection);
    return true;
}

// Checks one pass record of `size` bytes at `at`; null when sound, else why not.
const char* readPass(const QeRnAssetBytes& s, uint64_t at, uint64_t size, QeIAllocPool& scratch, PassRecord* p)
{
    // Narrows the view to this record, so the has() calls below stop a field from reaching into
    // the next pass. The caller has already checked that the record lies in the section.
    const QeRnAssetBytes r{s.base + at, size};
    if (!r.has(0, kPassFixedBytes))
        return "pass record shorter than its fixed fields";
    r.name(4, 32, p->name);
    r.name(36, 32, p->stage);
    p->overridesBlend = r.word(68);
    p->blended = r.word(72);
    p->vertexSize = r.word(76);
    // The area is the room the code takes up in the record, the size is how much of it is code.
    // The walk advances by the area, so the size may be smaller but not larger.
    const uint32_t vertexArea = r.word(80);
    p->vertexCode = at + kPassFixedBytes;
    // Summed in 64 bits so that a huge area cannot wrap. With a vertex area of 1024, the pixel
    // size is at 84 + 1024 = 1108, the pixel area at 1112 and the pixel code at 1116.
    const uint64_t pixel = kPassFixedBytes + uint64_t(vertexArea);
    if (p->vertexSize > vertexArea || !r.has(kPassFixedBytes, vertexArea) || !r.has(pixel, 8))
        return "vertex byte code outside its record";
    p->pixelSize = r.word(pixel);
    const uint32_t pixelArea = r.word(pixel + 4);
    p->pixelCode = at + pixel + 8;
    if (p->pixelSize > pixelArea || !r.has(pixel + 8, pixelArea))
        return "pixel byte code outside its record";
    uint64_t cursor = pixel + 8 + pixelArea;
    const uint32_t words[3] = {QE_RN_RASTERISER_WORDS, QE_RN_DEPTH_STENCIL_WORDS, QE_RN_BLEND_WORDS};
    // Each state block is a presence word, followed by its fixed number of words if that word is
    // non-zero. An absent block therefore takes 4 bytes, and the cursor moves past it all the
    // same.
    for (uint32_t b = 0; b < 3; ++b) {
        if (!r.has(cursor, 4))
            return "state block outside its record";
        const bool present = r.word(cursor) != 0;
        cursor += 4;
        p->blocks[b] = 0;
        if (present) {
            if (!r.has(cursor, 4ull * words[b]))
                return "state block outside its record";
            // Points past the presence word, at the first word of the block proper.
            p->blocks[b] = at + cursor;
            cursor += 4ull * words[b];
        }
    }
    for (uint32_t b = 0; b < 2; ++b) { // blocks nothing reads, skipped by their lengths
        if (!r.has(cursor, 4))
            return "skipped block outside its record";
        const bool present = r.word(cursor) != 0;
        cursor += 4;
        if (present) {
            // The first test covers the length word, which has to be in range before the second
            // test can read it.
            if (!r.has(cursor, 4) || !r.has(cursor + 4, r.word(cursor)))
                return "skipped block outside its record";
            cursor += 4ull + r.word(cursor);
        }
    }
    // The product is taken in 64 bits, so a large sampler count fails the range check instead of
    // wrapping to a small size.
    if (!r.has(cursor, 4) || !r.has(cursor + 4, uint64_t(QE_RN_SAMPLER_RECORD_BYTES) * r.word(cursor)))
        return "sampler table outside its record";
    p->samplerCount = r.word(cursor);
    p->samplerTable = at + cursor + 4;
    // Containers are opened after the ranges are known to be good. A size of 0 passes here: for
    // the pixel shader it means none, for the vertex shader the loader refuses it with an error of
    // its own.
    if (p->vertexSize != 0 && !validContainer(scratch, s.base + p->vertexCode, p->vertexSize))
        return "vertex byte code is not a shader container";
    if (p->pixelSize != 0 && !validContainer(scratch, s.base + p->pixelCode, p->pixelSize))
        return "pixel byte code is not a shader container";
    return nullptr;
}

// Group kinds in asset order of the names; stage 0 vertex, 1 pixel.
bool groupKind(const QeRnAssetBytes& s, uint64_t at, uint32_t* stage, bool* sampler)
{
    char kind[9];
    s.name(at, 8, kind);
    static const char* const names[4] = {"vertex_c", "pixel_c", "vertex_s", "pixel_s"};
    // The index encodes both answers: its low bit is the stage, and 2 or more means sampler.
    // "pixel_s" is index 3, giving stage 1 and sampler true.
    for (uint32_t k = 0; k < 4; ++k)
        if (strcmp(kind, names[k]) == 0) {
            *stage = k & 1u;
            *sampler = k >= 2;
            return true;
        }
    // Not an error: buildSlotTable ignores the entries of an unknown group and steps over them.
    return false;
}

QEerrno parse(const QeRnCreationContext& context, Layout* layout)
{
    const uint64_t id = context.assetId();
    const QeRnAssetBytes all{context.header.address, context.header.size};
    // The word at 4 is the section's length without its 8-byte header. Section 0 is checked even
    // when section 1 is wanted, because its length tells where section 1 starts.
    if (all.base == nullptr || !all.has(0, 8) || !all.has(8, all.word(4)))
        return malformed(id, "section 0 outside the asset");
    uint64_t start = 0;
    if (context.device->getFeatureLevel() == kFeatureLevel11) {
        // With a length word of 1000, section 1 starts at 1008.
        start = 8ull + all.word(4);
        if (!all.has(start, 8) || !all.has(start + 8, all.word(start + 4)))
            return malformed(id, "section 1 outside the asset");
    }
    // The view includes the 8-byte header, so the element count is at offset 8 and the elements
    // start at 12 in either section.
    const QeRnAssetBytes s{all.base + start, 8ull + all.word(start + 4)};
    layout->section = s;
    if (!s.has(8, 4))
        return malformed(id, "no vertex element count");
    layout->elementCount = s.word(8);
    layout->elements = 12;
    // An element is six words, 24 bytes. Three elements end at 12 + 72 = 84, where the pass count
    // follows.
    if (layout->elementCount > kMaxVertexElements || !s.has(12, 24ull * layout->elementCount))
        return malformed(id, "vertex elements outside the section");
    uint64_t at = 12 + 24ull * layout->elementCount;
    if (!s.has(at, 4))
        return malformed(id, "no pass count");
    layout->passCount = s.word(at);
    // Must come before the loop, which writes into the fixed array layout->passes.
    if (layout->passCount > QE_RN_MAX_PASSES)
        return malformed(id, "more passes than a binding table holds");
    at += 4;
    for (uint32_t i = 0; i < layout->passCount; ++i) {
        if (!s.has(at, 4))
            return malformed(id, "pass record outside the section");
        // The size counts its own word, since the record starts at that word and the next one
        // starts `size` bytes later. The lower bound also keeps a size of 0 from leaving the walk
        // in place.
        const uint32_t size = s.word(at);
        if (size < kPassFixedBytes || !s.has(at, size))
            return malformed(id, "pass record size outside the section");
        if (const char* why = readPass(s, at, size, *context.allocator, &layout->passes[i]))
            return malformed(id, why);
        at += size;
    }
    // buildSlotTable repeats the walk below from this offset and relies on its checks.
    layout->reflection = at;
    if (!s.has(at, 4))
        return malformed(id, "no reflection group count");
    const uint32_t groups = s.word(at);
    at += 4;
    // The group count has no limit of its own. Each group must have its 12 header bytes (kind and
    // entry count) inside the section, so an inflated count is refused once the section runs out.
    for (uint32_t g = 0; g < groups; ++g) {
        if (!s.has(at, 12) || !s.has(at + 12, uint64_t(kReflectionEntryBytes) * s.word(at + 8)))
            return malformed(id, "reflection group outside the section");
        at += 12 + uint64_t(kReflectionEntryBytes) * s.word(at + 8);
    }
    return QE_OK;
}

// Object constants are written into "$Globals"; a variable of another buffer (the renderer's
// scene block) is fed by its constant block and is no slot of the type.
int32_t stageConstant(const QeRnMaterialPass& pass, uint32_t stage, const char* name)
{
    // No null test is needed for the vertex shader: the loader refuses passes without one, and a
    // failed creation ends the load before slots are built.
    if (stage == 0)
        return pass.vertexShader->getGlobalsRegister(name);
    return pass.pixelShader != nullptr ? pass.pixelShader->getGlobalsRegister(name) : -1;
}

// A sampler and its texture are found by one asset name: "diffuse" asks for sampler "diffuse" and
// texture "diffuseTex". The result may be negative while the texture exists. For stage 1 the
// caller must have checked that the pass has a pixel shader.
int32_t stageSampler(const QeRnMaterialPass& pass, uint32_t stage, const char* name, int32_t* textureSlot)
{
    // Enough for 32 characters, "Tex" and the terminator, 36 in all.
    char textureName[40];
    snprintf(textureName, sizeof(textureName), "%sTex", name);
    if (stage == 0) {
        *textureSlot = pass.vertexShader->getTextureSlot(textureName);
        return pass.vertexShader->getSamplerSlot(name);
    }
    *textureSlot = pass.pixelShader->getTextureSlot(textureName);
    return pass.pixelShader->getSamplerSlot(name);
}

// One slot per reflection name some pass knows, with the binding of each stage that knows it.
QEerrno buildSlotTable(QeRnMaterialTypeResource& type, const QeRnAssetBytes& s, uint64_t at, QeIAllocPool& pool)
{
    // The first walk just adds up the entries of all groups. That is an upper bound for the slots,
    // since names shared between groups are merged and names no pass knows are dropped; slotCount
    // tells how many are in use.
    const uint32_t groups = s.word(at);
    uint64_t total = 0;
    uint64_t cursor = at + 4;
    for (uint32_t g = 0; g < groups; ++g) {
        total += s.word(cursor + 8);
        cursor += 12 + uint64_t(kReflectionEntryBytes) * s.word(cursor + 8);
    }
    // `slots` stays null here, which lookups tolerate because slotCount is 0 too.
    if (total == 0)
        return QE_OK;
    type.slots = qeRnAllocateTable<QeRnShaderSlot>(pool, total);
    if (type.slots == nullptr)
        return qeSetErrno(QE_ENOMEM);
    cursor = at + 4;
    for (uint32_t g = 0; g < groups; ++g) {
        uint32_t stage = 0;
        bool sampler = false;
        const bool known = groupKind(s, cursor, &stage, &sampler);
        const uint32_t entries = s.word(cursor + 8);
        for (uint32_t e = 0; known && e < entries; ++e) {
            const uint64_t entry = cursor + 12 + uint64_t(kReflectionEntryBytes) * e;
            char name[33], typeName[9];
            s.name(entry, 32, name);
            s.name(entry + 32, 8, typeName);
            const uint32_t elements = s.word(entry + 40);
            QeRnShaderBinding binding = {0, 0, 0};
            // Kind 0 means not found yet, so the first pass whose shader knows the name supplies
            // the binding for the stage and later passes are not asked.
            for (uint32_t p = 0; p < type.passCount && binding.kind == 0; ++p) {
                const QeRnMaterialPass& pass = type.passes[p];
                if (stage == 1 && pass.pixelShader == nullptr)
                    continue;
                if (!sampler) {
                    const int32_t reg = stageConstant(pass, stage, name);
                    if (reg < 0)
                        continue;
                    // Counted in registers: an array of 10 float4x4 takes 40 and one of 10
                    // float4x3 takes 30, while other types count one per element.
                    uint32_t count = elements;
                    if (strcmp(typeName, "float4x4") == 0)
                        count = elements * 4;
                    else if (strcmp(typeName, "float4x3") == 0)
                        count = elements * 3;
                    binding = {1, int16_t(reg), int16_t(count)};
                } else {
                    int32_t textureSlot = -1;
                    const int32_t samplerSlot = stageSampler(pass, stage, name, &textureSlot);
                    // The texture decides whether there is a binding; a sampler slot of -1 is
                    // stored as it is.
                    if (textureSlot != -1)
                        binding = {2, int16_t(samplerSlot), int16_t(textureSlot)};
                }
            }
            if (binding.kind == 0)
                continue;
            // A name listed for both stages gets one slot. The group met first creates it, the
            // other finds it here and fills in its own half.
            int32_t index = type.findSlotIndex(name);
            if (index < 0) {
                index = int32_t(type.slotCount++);
                // A name of 32 characters leaves no terminator in the slot, which is why
                // findSlotIndex compares with a limit of 32.
                memcpy(type.slots[index].name, name, 32);
            }
            (stage == 0 ? type.slots[index].vertex : type.slots[index].pixel) = binding;
        }
        cursor += 12 + uint64_t(kReflectionEntryBytes) * entries;
    }
    return QE_OK;
}

// Writes one record per global texture. The result can be ignored by buildPassBlocks, which asks
// the recorder once at the end whether something failed.
bool writeGlobals(QeRnBlockRecorder& rec, uint16_t code, const QeRnGlobalTextureList& list)
{
    for (uint32_t k = 0; k < list.count; ++k) {
        const QeRnGlobalTextureBinding& g = list.entries[k];
        // The sampler slot is widened as a signed value, so -1 for no sampler becomes 0xFFFFFFFF
        // and not 255.
        const uint32_t words[3] = {g.textureSlot, uint32_t(int32_t(g.samplerSlot)), g.index};
        if (!rec.write(code, words, sizeof(words)))
            return false;
    }
    return true;
}

QEerrno buildPassBlocks(QeRnMaterialTypeResource& type, QeIAllocPool& scratch)
{
    // One recorder serves all passes and is cleared for each, with the finished bytes handed to
    // the pass's own block.
    QeRnBlockRecorder rec(scratch);
    for (uint32_t i = 0; i < type.passCount; ++i) {
        const QeRnMaterialPass& p = type.passes[i];
        rec.clear();
        rec.writeAddress(QE_RN_CMD_VERTEX_SHADER, p.boundVertexShader);
        // Written even when null, unlike the states below, so a pass without a pixel shader says
        // so explicitly. An absent state leaves no command in the block.
        rec.writeAddress(QE_RN_CMD_PIXEL_SHADER, p.pixelShader);
        if (p.blend != nullptr)
            rec.writeAddressWord(QE_RN_CMD_BLEND, p.blend, p.blendFactor);
        if (p.depthStencil != nullptr)
            rec.writeAddressWord(QE_RN_CMD_DEPTH_STENCIL, p.depthStencil, p.stencilReference);
        if (p.rasteriser != nullptr)
            rec.writeAddress(QE_RN_CMD_RASTERISER, p.rasteriser);
        // Samplers are not recorded in the block but go into a table with 16 entries per pass:
        // register 3 of pass 2 is entry 2 * 16 + 3 = 35. If two records name the same register,
        // the later one stays.
        for (uint32_t k = 0; k < p.samplerCount; ++k)
            type.defaultSamplers[i * QE_RN_SAMPLER_REGISTERS + p.samplers[k].slot] = p.samplers[k].state;
        writeGlobals(rec, QE_RN_CMD_VS_RESOURCE, p.vertexGlobals);
        writeGlobals(rec, QE_RN_CMD_PS_RESOURCE, p.pixelGlobals);
        rec.write(QE_RN_CMD_END, nullptr, 0);
        if (rec.hasFailed())
            return qeSetErrno(QE_ENOMEM);
        // On failure the blocks built so far are left for the type's destructor to free.
        const QEerrno err = type.passBlocks[i].build(*type.commandAllocator, rec.bytes(), rec.length());
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

// A record that overrides blending says itself whether the pass is blended; otherwise the blend
// block decides, except in the "blendLOD" stage.
bool isBlended(const PassRecord& r, const QeRnAssetBytes& s, bool blendLOD)
{
    // With overridesBlend 1 and blended 0 the pass counts as not blended, even if its blend block
    // enables blending.
    if (r.overridesBlend != 0)
        return r.blended != 0;
    // The presence test has to come first: with an offset of 0 the read would land on the
    // section's vertex element count.
    return r.blocks[2] != 0 && s.word(r.blocks[2] + 8) != 0 && !blendLOD;
}

// A null object with no error code recorded is reported as out of memory, so a failed creation
// cannot be returned as success.
QEerrno failure(const QeErrnoScope& scope) { return scope.code != QE_OK ? scope.code : QE_ENOMEM; }

// Creates the objects in order of dependence: the layout needs the vertex shader, the bound shader
// needs both. Each is stored in the pass as soon as it exists and nothing is undone on failure,
// which is left to the loader.
QEerrno createPass(QeGfxDX11& device, const Layout& layout, const PassRecord& r, const QeGfxVertexElement* elements,
                   QeRnMaterialPass* pass)
{
    const QeRnAssetBytes& s = layout.section;
    QeErrnoScope scope;
    pass->vertexShader = device.createVertexShader(s.base + r.vertexCode, r.vertexSize);
    if (pass->vertexShader == nullptr)
        return failure(scope);
    pass->vertexLayout = device.createVertexLayout(elements, layout.elementCount, pass->vertexShader);
    if (pass->vertexLayout == nullptr)
        return failure(scope);
    pass->boundVertexShader = device.createBoundVertexShader(pass->vertexShader, pass->vertexLayout);
    if (pass->boundVertexShader == nullptr)
        return failure(scope);
    if (r.pixelSize != 0 && (pass->pixelShader = device.createPixelShader(s.base + r.pixelCode, r.pixelSize)) == nullptr)
        return failure(scope);
    if (r.blocks[0] != 0 &&
        (pass->rasteriser = device.createRasteriserState(qeRnReadRasteriserBlock(s, r.blocks[0]))) == nullptr)
        return failure(scope);
    if (r.blocks[1] != 0) {
        if ((pass->depthStencil = device.createDepthStencilState(qeRnReadDepthStencilBlock(s, r.blocks[1]))) == nullptr)
            return failure(scope);
        // Kept beside the state object because buildPassBlocks records it together with the
        // state's address; the blend factor is handled the same way.
        pass->stencilReference = s.word(r.blocks[1] + 56);
    }
    if (r.blocks[2] != 0) {
        if ((pass->blend = device.createBlendState(qeRnReadBlendBlock(s, r.blocks[2]))) == nullptr)
            return failure(scope);
        pass->blendFactor = s.word(r.blocks[2] + 40);
    }
    return QE_OK;
}

// A sampler record's register: the pixel shader's first, else the vertex shader's; records
// neither shader names are dropped and not counted.
QEerrno createSamplers(QeGfxDX11& device, QeIAllocPool& pool, const QeRnAssetBytes& s, const PassRecord& r,
                       QeRnMaterialPass* pass)
{
    if (r.samplerCount == 0)
        return QE_OK;
    // Sized for all records of the asset, although samplerCount ends up lower when some are
    // dropped.
    pass->samplers = qeRnAllocateTable<QeRnSamplerBinding>(pool, r.samplerCount);
    if (pass->samplers == nullptr)
        return QE_ENOMEM;
    for (uint32_t k = 0; k < r.samplerCount; ++k) {
        const uint64_t entry = r.samplerTable + uint64_t(QE_RN_SAMPLER_RECORD_BYTES) * k;
        char name[33];
        s.name(entry, 32, name);
        int32_t slot = pass->pixelShader != nullptr ? pass->pixelShader->getSamplerSlot(name) : -1;
        if (slot < 0)
            slot = pass->vertexShader->getSamplerSlot(name);
        // The upper limit protects the 16 entries that defaultSamplers has for each pass.
        if (slot < 0 || slot >= int32_t(QE_RN_SAMPLER_REGISTERS))
            continue;
        QeErrnoScope scope;
        QeGfxSamplerState* state = device.createSamplerState(qeRnReadSamplerRecord(s, entry));
        if (state == nullptr)
            return failure(scope);
        // Counted after the creation succeeded, so releaseGpuObjects finds no entry without a
        // state.
        pass->samplers[pass->samplerCount++] = QeRnSamplerBinding{uint32_t(slot), state};
    }
    return QE_OK;
}

// Emptying the list makes a second call harmless: the destructor can run after releaseGpuObjects
// has freed the same lists.
void freeList(QeIAllocPool* pool, QeRnGlobalTextureList& list)
{
    if (list.entries != nullptr)
        pool->deallocate(list.entries);
    list = QeRnGlobalTextureList();
}

} // namespace

// Frees memory but no device objects, which need the device and so are left to releaseGpuObjects.
// The loop is safe to enter after a failed load because passCount stays 0 until all pass tables
// exist.
QeRnMaterialTypeResource::~QeRnMaterialTypeResource()
{
    for (uint32_t i = 0; i < passCount; ++i) {
        freeList(pool, passes[i].vertexGlobals);
        freeList(pool, passes[i].pixelGlobals);
        if (passes[i].samplers != nullptr)
            pool->deallocate(passes[i].samplers);
        if (passBlocks != nullptr)
            passBlocks[i].free(*commandAllocator);
    }
    // Freed last, since the loop above still reads the passes and their blocks.
    void* tables[4] = {passes, defaultSamplers, passBlocks, slots};
    for (void* table : tables)
        if (table != nullptr)
            pool->deallocate(table);
}

void QeRnMaterialTypeResource::releaseGpuObjects(QeGfxDX11& device)
{
    for (uint32_t i = 0; i < passCount; ++i) {
        QeRnMaterialPass& p = passes[i];
        freeList(pool, p.vertexGlobals);
        freeList(pool, p.pixelGlobals);
        device.destroy(p.rasteriser);
        device.destroy(p.depthStencil);
        device.destroy(p.blend);
        device.destroy(p.pixelShader);
        // The bound shader goes before the layout and the vertex shader it was made from.
        device.destroy(p.boundVertexShader);
        device.destroy(p.vertexLayout);
        device.destroy(p.vertexShader);
        for (uint32_t k = 0; k < p.samplerCount; ++k)
            device.destroy(p.samplers[k].state);
        p.rasteriser = nullptr;
        p.depthStencil = nullptr;
        p.blend = nullptr;
        p.pixelShader = nullptr;
        p.boundVertexShader = nullptr;
        p.vertexLayout = nullptr;
        p.vertexShader = nullptr;
        // Keeps the states from being destroyed twice; the array itself remains for the
        // destructor.
        p.samplerCount = 0;
    }
}

int32_t QeRnMaterialTypeResource::findSlotIndex(const char* name) const
{
    for (uint32_t i = 0; i < slotCount; ++i)
        if (strncmp(slots[i].name, name, 32) == 0)
            return int32_t(i);
    return -1;
}

// The value is a register for a constant and a sampler slot for a texture, so a texture without a
// sampler gives -1 as well.
int32_t QeRnMaterialTypeResource::findSlot(const char* name, uint32_t stage) const
{
    const int32_t index = findSlotIndex(name);
    if (index < 0)
        return -1;
    const QeRnShaderBinding& b = stage == 0 ? slots[index].vertex : slots[index].pixel;
    return b.kind == 1 || b.kind == 2 ? b.first : -1;
}

QEerrno qeRnLoadMaterialType(const QeRnMaterialEnvironment& env, const QeRnCreationContext& context,
                             QeRnMaterialTypeResource** out)
{
    *out = nullptr;
    Layout layout;
    QEerrno err = parse(context, &layout);
    if (err != QE_OK)
        return err;
    const QeRnAssetBytes& s = layout.section;
    // Checked before an object is created, so this refusal has nothing to undo.
    for (uint32_t i = 0; i < layout.passCount; ++i)
        if (layout.passes[i].vertexSize == 0) {
            qeTrace("Material type 0x%016" PRIx64 " refused: pass %u has no vertex shader\n", context.assetId(), i);
            return qeSetErrno(QE_EDOOFUS);
        }
    QeGfxVertexElement elements[kMaxVertexElements];
    for (uint32_t e = 0; e < layout.elementCount; ++e) {
        const uint64_t at = layout.elements + 24ull * e;
        elements[e] = {s.word(at), s.word(at + 4), s.word(at + 8), s.word(at + 12), s.word(at + 16), s.word(at + 20)};
    }

    // The resource and its tables come from this pool, while the context's allocator serves as
    // scratch for parsing and recording.
    QeIAllocPool& pool = *env.objects;
    void* memory = pool.allocate(sizeof(QeRnMaterialTypeResource), alignof(QeRnMaterialTypeResource));
    if (memory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeRnMaterialTypeResource* type = new (memory) QeRnMaterialTypeResource(&pool);
    type->commandAllocator = env.commandBlocks;
    const uint32_t n = layout.passCount;
    type->passes = qeRnAllocateTable<QeRnMaterialPass>(pool, n);
    type->defaultSamplers = qeRnAllocateTable<QeGfxSamplerState*>(pool, uint64_t(n) * QE_RN_SAMPLER_REGISTERS);
    type->passBlocks = qeRnAllocateTable<QeRnCommandBlock>(pool, n);
    // A type without passes is valid, so null tables count as a failure just when there was
    // something to allocate.
    if (n != 0 && (type->passes == nullptr || type->defaultSamplers == nullptr || type->passBlocks == nullptr))
        err = QE_ENOMEM;
    // The blocks are constructed before passCount is set, so the destructor can call free() on
    // those a failed load did not reach.
    if (type->passBlocks != nullptr)
        for (uint32_t i = 0; i < n; ++i)
            new (&type->passBlocks[i]) QeRnCommandBlock();
    // From here on the destructor and releaseGpuObjects visit all passes, including ones not yet
    // created.
    if (err == QE_OK)
        type->passCount = n;

    QeGfxDX11& device = *context.device;
    for (uint32_t i = 0; i < type->passCount && err == QE_OK; ++i) {
        const PassRecord& r = layout.passes[i];
        QeRnMaterialPass& pass = type->passes[i];
        pass.passBit = qeRnIdBitOrTop(env.passTable->findOrAddPass(r.name));
        pass.stageId = env.passTable->findOrAddStage(r.stage);
        // The type's mask is the union of its passes' bits, and blendedPassMask below is the part
        // of it that is blended.
        type->passMask |= pass.passBit;
        const bool blendLOD = strcmp(r.stage, "blendLOD") == 0;
        if (blendLOD)
            type->blendLOD = 1;
        if (isBlended(r, s, blendLOD))
            type->blendedPassMask |= pass.passBit;
        err = createPass(device, layout, r, elements, &pass);
        if (err == QE_OK)
            err = createSamplers(device, pool, s, r, &pass);
        // Runs after createPass because it looks for symbols in the finished shaders. Without a
        // parameter system both lists stay empty and the pass block gets no global texture
        // commands.
        if (err == QE_OK && env.parameters != nullptr)
            err = env.parameters->bindGlobalTextures(pass.vertexShader, pass.pixelShader, pool, &pass.vertexGlobals,
                                                     &pass.pixelGlobals);
    }
    if (err == QE_OK)
        err = buildSlotTable(*type, s, layout.reflection, pool);
    if (err == QE_OK)
        err = buildPassBlocks(*type, *context.allocator);
    if (err == QE_OK) {
        if (env.debugDisplay != nullptr)
            env.debugDisplay->checkShaders(*type);
        if (env.skeletons != nullptr)
            env.skeletons->checkSkinningStyle(*type);
        // The last step that can fail, so a registered type does not have to be withdrawn again.
        err = context.manager->registerResource(context.assetId(), type);
    }
    // The one exit for failures after construction. Helpers may return a code without setting it,
    // so it is set here, after the discard, where the clean-up cannot replace it.
    if (err != QE_OK) {
        qeRnDiscardResource(type, device);
        return qeSetErrno(err);
    }
    static std::atomic<uint32_t> serials{0};
    // The remainder is 0 to 0x3FFFFFFE, so adding 1 gives 1 to 0x3FFFFFFF: the first type gets 1,
    // and a counter value of 0x3FFFFFFF gives 1 again. Failed loads use up no number.
    type->serial = serials.fetch_add(1, std::memory_order_relaxed) % 0x3FFFFFFFu + 1;
    *out = type;
    return QE_OK;
}

} // namespace qevo
