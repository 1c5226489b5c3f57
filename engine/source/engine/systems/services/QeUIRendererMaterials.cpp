/*
 * Turns shader code and texels into materials that the UI's quads draw with, in one family for
 * elements and one for glyphs. Each create call makes its shaders, looks up registers and slots by
 * name, and records device pointers into byte blocks held inside this object, which the materials
 * point to, so the object must stay in place while they are used. Pictures and targets need
 * createElement first, and glyph pages need createGlyph. Both families share one blend, depth,
 * rasteriser and sampler state, which outlive either family until destroy() or forget().
 */
#include "engine/systems/services/QeUIRendererMaterials.h"

#include "renderer/device/blitter/QeTgaTexture.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/device/gfx/QeGfxObjects.h"

#include <cassert>
#include <cstring>
#include <vector>

namespace qevo {

namespace {

// The two texture formats are not interchangeable: colours (panel, white, pictures) use the sRGB
// one so that sampling yields linear light, while glyph pages use the plain one so that their
// distances reach the shader unchanged.
enum : uint32_t {
    kFormatFloat2 = 8,
    kFormatFloat3 = 9,
    kFormatBGRA8 = 0x1001,
    kFormatBGRA8Srgb = 0x100C,
    kBlendOne = 2,
    kBlendSrcAlpha = 5,
    kBlendInvSrcAlpha = 6,
    kBlendAdd = 1,
    kCompareAlways = 8,
    kCullNone = 1,
    kFilterMinMagMipLinear = 7,
    kAddressClamp = 3,
    kCompareNone = 1,
};

// Elements that name no texture draw as a half-transparent blue-grey panel (the software
// picture of ui_headless_frame draws them the same). Its colour is authored as seen, so it is
// sampled as sRGB into the linear light the shaders and the sRGB back buffer work in.
const uint8_t kUntexturedPanel[4] = {153, 128, 128, 128}; // B, G, R, A
// A plain colour is the tint alone: the element shader's texel is white.
const uint8_t kPlainColour[4] = {255, 255, 255, 255};

} // namespace

// There is no device here to free anything with, so destroy() or forget() must have run before.
// The assertion checks this only in builds that keep assertions.
QeUIRendererMaterials::~QeUIRendererMaterials()
{
    assert(bound == nullptr && panel == nullptr && white == nullptr && glyphBound == nullptr && glyphPageCount == 0 &&
           pictureCount == 0);
}

namespace {

// The shaders, states, texture and sampler of one material pass, without the end record.
bool writeMaterialState(QeFrameBuffer& state, QeGfxBoundVertexShader* bound, QeGfxPixelShader* pixelShader,
                        QeGfxRasteriserState* rasteriser, QeGfxBlendState* blend, QeGfxDepthStencilState* depth,
                        int32_t textureSlot, const QeGfxObject* texture, int32_t samplerSlot, QeGfxSamplerState* sampler)
{
    const uint32_t blendWords = 0xFFFFFFFFu;
    // A byte array instead of a struct keeps the pointer and its word packed: with 8-byte pointers
    // the record is 12 bytes, where a struct would be padded to 16.
    uint8_t withWord[sizeof(void*) + 4];
    // The payload is the pointer's own value, hence the address of each parameter. The block does
    // not keep the objects alive, so they must outlast it. After the first failed write the chain
    // of ok skips every later one.
    bool ok = state.writeRecord(QE_RN_CMD_VERTEX_SHADER, &bound, sizeof(void*), nullptr, 0) &&
              state.writeRecord(QE_RN_CMD_PIXEL_SHADER, &pixelShader, sizeof(void*), nullptr, 0) &&
              state.writeRecord(QE_RN_CMD_RASTERISER, &rasteriser, sizeof(void*), nullptr, 0);
    memcpy(withWord, &blend, sizeof(void*));
    memcpy(withWord + sizeof(void*), &blendWords, 4);
    ok = ok && state.writeRecord(QE_RN_CMD_BLEND, withWord, sizeof withWord, nullptr, 0);
    const uint32_t stencilRef = 0;
    memcpy(withWord, &depth, sizeof(void*));
    memcpy(withWord + sizeof(void*), &stencilRef, 4);
    ok = ok && state.writeRecord(QE_RN_CMD_DEPTH_STENCIL, withWord, sizeof withWord, nullptr, 0);
    // Here the slot comes before the pointer, the reverse of the blend and depth records. The
    // pointer then sits at offset 4, which may be unaligned, so it is copied with memcpy and not
    // assigned.
    uint8_t slotWords[4 + sizeof(void*)];
    const uint32_t texSlot = uint32_t(textureSlot), sampSlot = uint32_t(samplerSlot);
    memcpy(slotWords, &texSlot, 4);
    memcpy(slotWords + 4, &texture, sizeof(void*));
    ok = ok && state.writeRecord(uint16_t(QE_RN_CMD_PS_TEXTURE_FIRST), slotWords, sizeof slotWords, nullptr, 0);
    memcpy(slotWords, &sampSlot, 4);
    memcpy(slotWords + 4, &sampler, sizeof(void*));
    return ok && state.writeRecord(QE_RN_CMD_PS_SAMPLER, slotWords, sizeof slotWords, nullptr, 0);
}

// The mesh vertex as the shaders read it, bound to `vertexShader`.
QeGfxVertexLayout* createMeshLayout(QeGfxDX11& device, QeGfxVertexShader* vertexShader)
{
    // Offsets follow the order in which the mesh builders fill QeUIMeshVertex: three floats of
    // position at 0, three of normal at 12, two of texture coordinate at 24. A change to that
    // struct must be made here too, or the shaders read the wrong fields.
    const QeGfxVertexElement elements[] = {{0, QE_GFX_SEMANTIC_POSITION, 0, kFormatFloat3, 0, 1},
                                           {0, QE_GFX_SEMANTIC_NORMAL, 0, kFormatFloat3, 12, 1},
                                           {0, QE_GFX_SEMANTIC_TEXCOORD, 0, kFormatFloat2, 24, 1}};
    // A failed vertex shader gives a null layout, which in turn gives a null bound shader, so
    // callers need to test only the bound shader for all three steps.
    return vertexShader != nullptr ? device.createVertexLayout(elements, 3, vertexShader) : nullptr;
}

} // namespace

// Makes only the states that are still null. The second family therefore reuses what the first one
// made, and a call after a partial failure retries just the missing ones.
QEerrno QeUIRendererMaterials::createSharedStates(QeGfxDX11& device)
{
    // Colour blends as source * alpha + target * (1 - alpha), while alpha adds up as source +
    // target * (1 - alpha): 0.5 drawn over 0.5 leaves 0.75.
    if (blend == nullptr)
        blend = device.createBlendState(QeGfxBlendStateDesc{0, 0, 1, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendAdd,
                                                            kBlendOne, kBlendInvSrcAlpha, kBlendAdd, 15});
    // The comparison always passes, so depth never rejects a quad and the order of drawing alone
    // decides which one ends on top.
    const QeGfxStencilFaceDesc keep{1, 1, 1, kCompareAlways};
    if (depth == nullptr)
        depth = device.createDepthStencilState(
            QeGfxDepthStencilStateDesc{0, 0, kCompareAlways, 0, 255, 255, keep, keep});
    // Without culling a quad shows from both sides, so neither the corner order of the mesh
    // builders nor a mirroring model matrix can make it vanish.
    if (rasteriser == nullptr)
        rasteriser = device.createRasteriserState(QeGfxRasteriserStateDesc{0, kCullNone, 1, 0, 0.0f, 0.0f});
    // One sampler for panels, pictures and glyph pages: a glyph's distance field is read between
    // its texels, so its edge stays smooth at any size.
    if (sampler == nullptr)
        sampler = device.createSamplerState(QeGfxSamplerStateDesc{
            kFilterMinMagMipLinear, kAddressClamp, kAddressClamp, kAddressClamp, 0.0f, 1, 0.0f, kCompareNone});
    return blend != nullptr && depth != nullptr && rasteriser != nullptr && sampler != nullptr ? QE_OK : QE_ENOMEM;
}

// Reads the shaders, shared states, slots and modifier register from the members, so createElement
// must have set all of them before the first call.
bool QeUIRendererMaterials::writeElementState(QeFrameBuffer& state, const QeGfxObject* texture) const
{
    // Elements take their colour from the tint; the modifier stays white.
    static const float kOne[4] = {1, 1, 1, 1};
    bool ok = writeMaterialState(state, bound, pixelShader, rasteriser, blend, depth, elementTextureSlot, texture,
                                 elementSamplerSlot, sampler);
    // The register is negative when the pixel shader has no modifier, and then no constant is
    // recorded. Otherwise the two words are the first register and the number of registers,
    // followed by four floats for that one register.
    if (elementModifierRegister >= 0) {
        const uint32_t words[2] = {uint32_t(elementModifierRegister), 1};
        ok = ok && state.writeRecord(QE_RN_CMD_PS_INLINE, words, sizeof words, kOne, sizeof kOne);
    }
    return ok && state.writeRecord(QE_RN_CMD_END, nullptr, 0, nullptr, 0);
}

bool QeUIRendererMaterials::writeGlyphState(QeFrameBuffer& state, const QeGfxObject* texture) const
{
    return writeMaterialState(state, glyphBound, glyphPixelShader, rasteriser, blend, depth, glyphTextureSlot, texture,
                              glyphSamplerSlot, sampler) &&
           state.writeRecord(QE_RN_CMD_END, nullptr, 0, nullptr, 0);
}

// Records the state into the slot's own bytes, so calling it again on the same slot rewrites the
// block in place, which is how bindTarget changes a texture.
bool QeUIRendererMaterials::writeTexturedState(TexturedMaterial& slot, const QeGfxObject* texture, bool glyphPage) const
{
    QeFrameBuffer state;
    state.setRange(slot.stateBytes, sizeof slot.stateBytes);
    if (glyphPage ? !writeGlyphState(state, texture) : !writeElementState(state, texture))
        return false;
    // The family's material serves as the template for stage and constant ranges, and only the
    // state is the slot's own. Copies of slot.material still point at this slot's bytes, so they
    // are good only as long as the slot is.
    slot.material = glyphPage ? glyph : element;
    slot.material.stateBlock = slot.stateBytes;
    slot.material.stateBytes = state.used;
    return true;
}

// The slot owns the texture made here. On failure it holds none, so the caller can use the same
// slot for the next attempt.
QEerrno QeUIRendererMaterials::makeTexturedMaterial(QeGfxDX11& device, TexturedMaterial& slot,
                                                    const QeGfxTexture2DDesc& desc, const QeGfxInitialData& data,
                                                    bool glyphPage)
{
    slot.texture = device.createTexture2D(desc, &data);
    if (slot.texture == nullptr)
        return QE_ENOMEM;
    // The texture exists by now but no material can draw it, so it is destroyed before the slot is
    // cleared; clearing first would lose the only pointer to it.
    if (!writeTexturedState(slot, slot.texture, glyphPage)) {
        device.destroy(slot.texture);
        slot = TexturedMaterial{};
        return QE_ENOMEM;
    }
    return QE_OK;
}

// Makes a texture and element material in the next free picture slot. The index is written only on
// success.
QEerrno QeUIRendererMaterials::addPicture(QeGfxDX11& device, const uint8_t* texels, uint32_t width, uint32_t height,
                                          uint32_t* index)
{
    // A null bound shader means createElement has not succeeded, so there would be no template to
    // copy.
    if (bound == nullptr || texels == nullptr || width == 0 || height == 0 || index == nullptr)
        return QE_EINVAL;
    if (pictureCount >= kMaxPictures)
        return QE_ENOSPC;
    // Every level down to 1 x 1, so a picture drawn smaller than it is made stays smooth.
    uint32_t levels = 0;
    // For a 4 x 4 picture the levels are 4 x 4, 2 x 2 and 1 x 1: 21 texels of 4 bytes, 84 bytes in
    // 3 levels.
    const uint64_t chainBytes = qeTgaMipChainBytes(width, height, &levels);
    std::vector<uint8_t> chain(chainBytes);
    qeTgaBuildMipChain(QeTgaImage{width, height, const_cast<uint8_t*>(texels)}, chain.data());
    const QeGfxInitialData data = {chainBytes, chain.data()};
    // The slot is filled before pictureCount goes up, so a failed picture takes no index and
    // leaves the earlier ones as they were.
    const QEerrno made = makeTexturedMaterial(
        device, pictures[pictureCount], QeGfxTexture2DDesc{0, width, height, levels, kFormatBGRA8Srgb, 0, 0}, data, false);
    if (made != QE_OK)
        return made;
    *index = pictureCount++;
    return QE_OK;
}

// Points a target slot at a texture owned elsewhere, or at the panel when there is none. The block
// holds a bare pointer, so the caller must bind again whenever that texture is replaced or
// destroyed. The slot's own texture member stays untouched, which keeps destroyElement from
// freeing what is not ours.
QEerrno QeUIRendererMaterials::bindTarget(uint32_t index, const QeGfxObject* target)
{
    if (bound == nullptr || index >= kMaxTargets)
        return QE_EINVAL;
    return writeTexturedState(targets[index], target != nullptr ? target : panel, false) ? QE_OK : QE_ENOMEM;
}

// Starts by destroying the previous element family, including its pictures and target bindings.
// Callers have to add and bind those again after each call, and earlier picture indices no longer
// hold.
QEerrno QeUIRendererMaterials::createElement(QeGfxDX11& device, const void* vertexCode, uint32_t vertexBytes,
                                             const void* pixelCode, uint32_t pixelBytes, uint32_t stageId)
{
    destroyElement(device);
    vertexShader = device.createVertexShader(vertexCode, vertexBytes);
    pixelShader = device.createPixelShader(pixelCode, pixelBytes);
    layout = createMeshLayout(device, vertexShader);
    bound = layout != nullptr ? device.createBoundVertexShader(vertexShader, layout) : nullptr;
    // One texel is enough for a flat colour, since every texture coordinate then reads the same
    // value.
    const QeGfxInitialData texels = {sizeof kUntexturedPanel, kUntexturedPanel};
    panel = device.createTexture2D(QeGfxTexture2DDesc{0, 1, 1, 1, kFormatBGRA8Srgb, 0, 0}, &texels);
    const QeGfxInitialData whiteTexels = {sizeof kPlainColour, kPlainColour};
    white = device.createTexture2D(QeGfxTexture2DDesc{0, 1, 1, 1, kFormatBGRA8Srgb, 0, 0}, &whiteTexels);
    // All results are tested together because destroyElement skips null members and so cleans up
    // whatever part was made.
    if (createSharedStates(device) != QE_OK || bound == nullptr || pixelShader == nullptr || panel == nullptr ||
        white == nullptr) {
        destroyElement(device);
        return QE_ENOMEM;
    }
    const int32_t model = vertexShader->getConstantRegister("g_instanceModel");
    const int32_t tint = pixelShader->getConstantRegister("g_FontTintColor");
    const int32_t fill = pixelShader->getConstantRegister("g_loadFillControl");
    const int32_t modifier = pixelShader->getConstantRegister("g_baseColourModifier");
    const int32_t textureSlot = pixelShader->getTextureSlot("s_dynamic_texture_0");
    const int32_t samplerSlot = pixelShader->getSamplerSlot("s_dynamic_sampler_0");
    // The fill and modifier registers are left out of this test on purpose: a shader without them
    // is still accepted, and their negative values are handled further down.
    if (model < 0 || tint < 0 || textureSlot < 0 || samplerSlot < 0) {
        destroyElement(device);
        return QE_EINVAL;
    }

    // These must be stored before the two writeElementState calls, which read them from the
    // members.
    elementTextureSlot = textureSlot;
    elementSamplerSlot = samplerSlot;
    elementModifierRegister = modifier;
    QeFrameBuffer state, plainState;
    state.setRange(stateBytes, sizeof stateBytes);
    plainState.setRange(plainStateBytes, sizeof plainStateBytes);
    if (!writeElementState(state, panel) || !writeElementState(plainState, white)) {
        destroyElement(device);
        return QE_ENOMEM;
    }
    element = QeUIRendererMaterial{};
    element.stateBlock = stateBytes;
    element.stateBytes = state.used;
    element.stageId = stageId;
    // A range names an offset in the instance constants, a number of registers, then the vertex
    // and the pixel register, with -1 for a stage that does not take the value. The model matrix
    // fills 4 registers, the tint 1.
    element.ranges[0] = QeUIRendererConstantRange{kModelOffset, 4, int16_t(model), -1};
    element.ranges[1] = QeUIRendererConstantRange{kTintOffset, 1, -1, int16_t(tint)};
    element.ranges[2] = QeUIRendererConstantRange{kFillOffset, 1, -1, int16_t(fill)};
    // The fill range is last so that a shader without that constant can drop it by counting 2
    // ranges; its register of -1 is then outside the count.
    element.rangeCount = fill >= 0 ? 3 : 2;
    // The plain material has the same stage and ranges and differs only in its state block, which
    // binds the white texel in place of the panel.
    plainElement = element;
    plainElement.stateBlock = plainStateBytes;
    plainElement.stateBytes = plainState.used;
    return QE_OK;
}

// Like createElement, this first destroys the old family, here with all its glyph pages, so pages
// must be added again afterwards.
QEerrno QeUIRendererMaterials::createGlyph(QeGfxDX11& device, const void* vertexCode, uint32_t vertexBytes,
                                           const void* pixelCode, uint32_t pixelBytes, uint32_t stageId)
{
    destroyGlyph(device);
    glyphVertexShader = device.createVertexShader(vertexCode, vertexBytes);
    glyphPixelShader = device.createPixelShader(pixelCode, pixelBytes);
    glyphLayout = createMeshLayout(device, glyphVertexShader);
    glyphBound = glyphLayout != nullptr ? device.createBoundVertexShader(glyphVertexShader, glyphLayout) : nullptr;
    if (createSharedStates(device) != QE_OK || glyphBound == nullptr || glyphPixelShader == nullptr) {
        destroyGlyph(device);
        return QE_ENOMEM;
    }
    // Each pixel-stage value the shader reads, with its place in the instance constants.
    struct PixelValue {
        const char* name;
        uint16_t offset;
    };
    // Unlike the element's fill and modifier, each of these is required: one missing name makes
    // the whole call fail with QE_EINVAL.
    const PixelValue values[] = {{"g_FontTintColor", kGlyphTint},       {"g_FontInsideColour", kGlyphInside},
                                 {"g_FontOutlineColour", kGlyphOutline}, {"g_boldness", kGlyphBoldness},
                                 {"g_outlineBoldness", kGlyphOutlineBoldness}, {"g_softness", kGlyphSoftness},
                                 {"g_outlineSoftness", kGlyphOutlineSoftness}, {"g_stringFadeInfoX", kGlyphStringFade}};
    // This material is only a template and gets no state block here, because the texture differs
    // per page; addGlyphPage supplies the state for each one.
    glyph = QeUIRendererMaterial{};
    glyph.stageId = stageId;
    const int32_t model = glyphVertexShader->getConstantRegister("g_instanceModel");
    glyphTextureSlot = glyphPixelShader->getTextureSlot("s_dynamic_texture_0");
    glyphSamplerSlot = glyphPixelShader->getSamplerSlot("s_dynamic_sampler_0");
    bool complete = model >= 0 && glyphTextureSlot >= 0 && glyphSamplerSlot >= 0;
    // The model and the eight pixel values make 9 ranges, so the ranges array needs room for that
    // many, and for one more with each value added to the table.
    glyph.ranges[glyph.rangeCount++] = QeUIRendererConstantRange{kGlyphModel, 4, int16_t(model), -1};
    for (const PixelValue& value : values) {
        const int32_t reg = glyphPixelShader->getConstantRegister(value.name);
        complete = complete && reg >= 0;
        glyph.ranges[glyph.rangeCount++] = QeUIRendererConstantRange{value.offset, 1, -1, int16_t(reg)};
    }
    // Ranges with a register of -1 may have been stored by now. Clearing the family here keeps
    // them from being used.
    if (!complete) {
        destroyGlyph(device);
        return QE_EINVAL;
    }
    return QE_OK;
}

// Takes one distance byte per texel, rows without gaps, and needs a successful createGlyph. Index
// and count change only on success, as with pictures.
QEerrno QeUIRendererMaterials::addGlyphPage(QeGfxDX11& device, const uint8_t* distances, uint32_t width,
                                            uint32_t height, uint32_t* index)
{
    if (glyphBound == nullptr || distances == nullptr || width == 0 || height == 0 || index == nullptr)
        return QE_EINVAL;
    if (glyphPageCount >= kMaxGlyphPages)
        return QE_ENOSPC;
    // The shader reads the distance from red; every channel carries it.
    std::vector<uint8_t> texels(size_t(width) * height * 4);
    // A distance of 200 becomes the texel 200, 200, 200, 200. The size_t cast keeps width * height
    // from wrapping at 32 bits.
    for (size_t i = 0; i < size_t(width) * height; ++i)
        memset(&texels[i * 4], distances[i], 4);
    const QeGfxInitialData data = {uint32_t(texels.size()), texels.data()};
    const QEerrno made = makeTexturedMaterial(device, glyphPages[glyphPageCount],
                                              QeGfxTexture2DDesc{0, width, height, 1, kFormatBGRA8, 0, 0}, data, true);
    if (made != QE_OK)
        return made;
    *index = glyphPageCount++;
    return QE_OK;
}

// The order of the words is the contract with whoever reads them: total size first, then the
// offsets. The parameter is really a pointer, so the caller must provide kGlyphLayoutWords
// entries.
void QeUIRendererMaterials::glyphLayoutWords(int32_t words[kGlyphLayoutWords])
{
    const int32_t layout[kGlyphLayoutWords] = {
        kGlyphConstantBytes, kGlyphModel,      kGlyphModelRotation, kGlyphTint,          kGlyphOutline,
        kGlyphInside,        kGlyphLowLight,   kGlyphHighLight,     kGlyphDropShadow,    kGlyphDropOffset,
        kGlyphBoldness,      kGlyphOutlineBoldness, kGlyphSoftness, kGlyphOutlineSoftness, kGlyphStringFade,
        kGlyphStaticControl};
    // The size is taken from the local array, since sizeof words would give only the size of a
    // pointer.
    memcpy(words, layout, sizeof layout);
}

// Objects go before those they were made from: pages, bound shader, layout, then shaders. The
// shared states stay because the element family may still use them. Null members are skipped, so
// it also serves half-made families and repeated calls.
void QeUIRendererMaterials::destroyGlyph(QeGfxDX11& device)
{
    for (uint32_t i = 0; i < glyphPageCount; ++i) {
        if (glyphPages[i].texture != nullptr)
            device.destroy(glyphPages[i].texture);
        glyphPages[i] = GlyphPage{};
    }
    glyphPageCount = 0;
    if (glyphBound != nullptr) device.destroy(glyphBound);
    if (glyphLayout != nullptr) device.destroy(glyphLayout);
    if (glyphPixelShader != nullptr) device.destroy(glyphPixelShader);
    if (glyphVertexShader != nullptr) device.destroy(glyphVertexShader);
    glyphBound = nullptr;
    glyphLayout = nullptr;
    glyphPixelShader = nullptr;
    glyphVertexShader = nullptr;
    glyph = QeUIRendererMaterial{};
    glyphTextureSlot = -1;
    glyphSamplerSlot = -1;
}

// Frees pictures, panel, white texel and shaders, and leaves the shared states for the glyph
// family.
void QeUIRendererMaterials::destroyElement(QeGfxDX11& device)
{
    for (uint32_t i = 0; i < pictureCount; ++i) {
        if (pictures[i].texture != nullptr)
            device.destroy(pictures[i].texture);
        pictures[i] = TexturedMaterial{};
    }
    pictureCount = 0;
    // Targets have no count, so all slots are cleared. Their textures belong to others and are
    // only let go of, not destroyed.
    for (TexturedMaterial& target : targets)
        target = TexturedMaterial{};
    if (panel != nullptr) device.destroy(panel);
    if (white != nullptr) device.destroy(white);
    if (bound != nullptr) device.destroy(bound);
    if (layout != nullptr) device.destroy(layout);
    if (pixelShader != nullptr) device.destroy(pixelShader);
    if (vertexShader != nullptr) device.destroy(vertexShader);
    panel = nullptr;
    white = nullptr;
    bound = nullptr;
    layout = nullptr;
    pixelShader = nullptr;
    vertexShader = nullptr;
    // Blocks filled by describeElement point at these two members, so they see an empty material
    // from here until createElement succeeds again.
    element = QeUIRendererMaterial{};
    plainElement = QeUIRendererMaterial{};
}

// Drops every pointer without destroying anything, for when the device itself disposes of its
// objects. While the device lives on, use destroy() instead, or the objects stay allocated with
// nobody holding them.
void QeUIRendererMaterials::forget()
{
    for (uint32_t i = 0; i < glyphPageCount; ++i)
        glyphPages[i] = GlyphPage{};
    glyphPageCount = 0;
    glyphBound = nullptr;
    glyphLayout = nullptr;
    glyphPixelShader = nullptr;
    glyphVertexShader = nullptr;
    glyph = QeUIRendererMaterial{};
    for (uint32_t i = 0; i < pictureCount; ++i)
        pictures[i] = TexturedMaterial{};
    pictureCount = 0;
    for (TexturedMaterial& target : targets)
        target = TexturedMaterial{};
    panel = nullptr;
    white = nullptr;
    bound = nullptr;
    layout = nullptr;
    pixelShader = nullptr;
    vertexShader = nullptr;
    element = QeUIRendererMaterial{};
    plainElement = QeUIRendererMaterial{};
    sampler = nullptr;
    rasteriser = nullptr;
    depth = nullptr;
    blend = nullptr;
}

// Both families go first because their state blocks refer to the shared states, which are freed
// only here.
void QeUIRendererMaterials::destroy(QeGfxDX11& device)
{
    destroyGlyph(device);
    destroyElement(device);
    if (sampler != nullptr) device.destroy(sampler);
    if (rasteriser != nullptr) device.destroy(rasteriser);
    if (depth != nullptr) device.destroy(depth);
    if (blend != nullptr) device.destroy(blend);
    sampler = nullptr;
    rasteriser = nullptr;
    depth = nullptr;
    blend = nullptr;
}

// Stores addresses, not copies: the blocks point into this object and info points at the caller's
// blocks, so all of them must stay in place as long as info is used. It may run before
// createElement, as the members' addresses do not change.
void QeUIRendererMaterials::describeElement(QeUIDrawInfo& info, QeUIMaterialBlock& block, uint32_t passMask,
                                            QeUIMaterialBlock* plainBlock) const
{
    block = QeUIMaterialBlock{0, passMask, &element};
    if (plainBlock != nullptr)
        *plainBlock = QeUIMaterialBlock{0, passMask, &plainElement};
    // Without a plain block this is null, and info then offers no plain material.
    info.plainMaterials = plainBlock;
    // Every parameter starts as -1, meaning no place in the constants, and then the three that
    // elements carry get their offsets.
    for (int16_t& offset : info.offsets)
        offset = -1;
    info.offsets[kQeUIParamInstanceModel] = int16_t(kModelOffset);
    info.offsets[kQeUIParamFontTintColor] = int16_t(kTintOffset);
    info.offsets[kQeUIParamLoadFillControl] = int16_t(kFillOffset);
    info.constantSize = kElementConstantBytes;
    info.materialCount = 1;
    info.materials = &block;
}

bool QeUIRendererMaterials::createRectangle(QeGfxDX11& device, float x0, float y0, float x1, float y1, float z,
                                            QeUIRendererMesh& out)
{
    // The texture's top row (v = 0) lies along y1 and its bottom row along y0. For a rectangle
    // from (0, 0) to (100, 50), the corner (0, 50) gets texture coordinate (0, 0).
    const QeUIMeshVertex corners[4] = {{{x0, y1, z}, {0, 0, 1}, {0, 0}},
                                       {{x1, y1, z}, {0, 0, 1}, {1, 0}},
                                       {{x1, y0, z}, {0, 0, 1}, {1, 1}},
                                       {{x0, y0, z}, {0, 0, 1}, {0, 1}}};
    return createMesh(device, corners, out);
}

// Overwrites out without freeing what it held, so a mesh already made must go through destroyMesh
// first. On return out is either whole or empty.
bool QeUIRendererMaterials::createMesh(QeGfxDX11& device, const QeUIMeshVertex (&corners)[4], QeUIRendererMesh& out)
{
    // Two triangles share the diagonal from corner 0 to corner 2, so the four corners must be
    // given in order around the edge.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    const QeGfxInitialData vertexData = {sizeof corners, corners};
    const QeGfxInitialData indexData = {sizeof indices, indices};
    out = QeUIRendererMesh{};
    out.vertices = device.createVertexBuffer(QeGfxVertexBufferDesc{0, uint32_t(sizeof corners), 0}, &vertexData);
    out.indices = device.createIndexBuffer(QeGfxIndexBufferDesc{0, uint32_t(sizeof indices), 1, 0}, &indexData);
    out.stride = uint32_t(sizeof(QeUIMeshVertex));
    out.primitiveCount = 2;
    // If only one buffer was made, destroyMesh frees it and clears the stride and count as well.
    if (out.vertices == nullptr || out.indices == nullptr) {
        destroyMesh(device, out);
        return false;
    }
    return true;
}

// The quad starts at its top left corner in the origin and runs right along x and down along
// negative z, unlike the element rectangle, which lies in x and y.
bool QeUIRendererMaterials::createGlyphQuad(QeGfxDX11& device, float width, float height, const float uv[4],
                                            QeUIRendererMesh& out)
{
    // uv holds left, top, right, bottom. With width 10, height 20 and uv {0.25, 0.5, 0.5, 0.75},
    // the third corner is (10, 0, -20) and reads (0.5, 0.75).
    const QeUIMeshVertex corners[4] = {{{0, 0, 0}, {0, -1, 0}, {uv[0], uv[1]}},
                                       {{width, 0, 0}, {0, -1, 0}, {uv[2], uv[1]}},
                                       {{width, 0, -height}, {0, -1, 0}, {uv[2], uv[3]}},
                                       {{0, 0, -height}, {0, -1, 0}, {uv[0], uv[3]}}};
    return createMesh(device, corners, out);
}

void QeUIRendererMaterials::destroyMesh(QeGfxDX11& device, QeUIRendererMesh& mesh)
{
    if (mesh.vertices != nullptr)
        device.destroy(mesh.vertices);
    if (mesh.indices != nullptr)
        device.destroy(mesh.indices);
    // Clearing the mesh makes a second call on it do nothing.
    mesh = QeUIRendererMesh{};
}

} // namespace qevo
