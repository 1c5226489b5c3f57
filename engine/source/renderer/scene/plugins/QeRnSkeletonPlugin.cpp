/*
 * Keeps the bone vectors of skeleton objects for skinning, as two palettes per object. The style
 * has to be settled by checkSkinningStyle or setSkinningStyle before objects are made, because
 * createObject copies it into the object and allocates storage to match: memory beside the
 * plugin's shared constant block, or a dynamic texture with a sampler. Posted vectors arrive in
 * handleCommand, which bounds their count and has write store them in the current palette, while
 * swapPalettes switches the current one on every live object. The objects form one linked list,
 * which lets reset destroy them before the block they point at.
 */
#include "renderer/scene/plugins/QeRnSkeletonPlugin.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/interfaces/QeRenderSkeleton.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "renderer/scene/materials/QeRnMaterialType.h"

#include <cstring>

namespace qevo {

namespace {

const uint32_t kPaletteFormat = 0x1007; // four 32-bit floats per texel

uint32_t paletteVectorLimit(uint32_t style)
{
    return style == QE_RN_SKINNING_TEXTURE ? QE_RN_TEXTURE_PALETTE_VECTORS : QE_RN_CONSTANT_PALETTE_VECTORS;
}

} // namespace

void QeRnSkeletonObject::write(QeRnSkinPalette& palette, const uint8_t* vectors, uint32_t count)
{
    if (style == QE_RN_SKINNING_CONSTANTS) {
        // Three vectors per bone: a 10-bone palette takes 30 vectors, and what a longer command
        // brings beyond that is dropped.
        const uint32_t room = palette.boneCount * 3;
        if (palette.matrices != nullptr)
            memcpy(palette.matrices, vectors, 16u * (count < room ? count : room));
        return;
    }
    if (palette.texture.object == nullptr)
        return;
    QeGfxMappedTexture1D* view =
        device->map(QeGfxMapRequestTexture1D{static_cast<QeGfxTexture1D*>(palette.texture.object), QE_GFX_MAP_WRITE});
    if (view == nullptr)
        return;
    // Nothing here bounds the copy by the texture: handleCommand has already cut count to 768, the
    // texel width createObject gives every palette texture whatever its bone count.
    memcpy(view->getData(), vectors, 16u * count);
    device->unmap(view);
}

void QeRnSkeletonObject::handleCommand(const QeRnCommandRecord& record, const void* payload)
{
    if (record.command != QE_RN_SKELETON_VECTORS || style == QE_RN_SKINNING_UNKNOWN)
        return;
    // The payload is a 16-byte head, whose first word is the count, followed by 16-byte vectors:
    // 112 bytes hold (112 - 16) / 16 = 6 of them.
    const uint32_t payloadBytes = record.size - uint32_t(sizeof(QeRnCommandRecord));
    if (payloadBytes < 16)
        return;
    uint32_t count;
    memcpy(&count, payload, 4);
    // The count is the poster's word: never read past the record.
    const uint32_t present = (payloadBytes - 16) / 16;
    if (count > present)
        count = present;
    const uint32_t limit = paletteVectorLimit(style);
    if (count > limit)
        count = limit;
    const uint8_t* vectors = static_cast<const uint8_t*>(payload) + 16;
    // The first vectors go into both palettes, so a swap before the second command shows this pose
    // and not an unwritten palette.
    if (!bothWritten) {
        write(palettes[0], vectors, count);
        write(palettes[1], vectors, count);
        bothWritten = true;
    } else {
        write(palettes[current], vectors, count);
    }
}

QeRnSkeletonPlugin::QeRnSkeletonPlugin(QeIAllocPool* pool, QeGfxDX11& gfx) : QeRnPlugin(pool), device(gfx)
{
    if (qeRnGetPluginHost() != nullptr)
        registerWithHost(&QeRenderSkeleton::typeInfo, this);
}

QeRnSkeletonPlugin::~QeRnSkeletonPlugin()
{
    reset();
    unregisterFromHost();
}

QEerrno QeRnSkeletonPlugin::bindPasses()
{
    if (block != nullptr)
        return QE_OK;
    const QeGfxConstantBlockEntry entry = {"g_skinningMatrices", QE_RN_CONSTANT_PALETTE_VECTORS};
    block = device.createVSConstantBlock(&entry, 1);
    return block != nullptr ? QE_OK : qeSetErrno(QE_ENOMEM);
}

QEerrno QeRnSkeletonPlugin::reset()
{
    // destroyObject unlinks the head each time, which ends the loop. The objects must go before
    // the block, since their palettes hold its pointer.
    while (live != nullptr)
        destroyObject(live);
    style = QE_RN_SKINNING_UNKNOWN;
    device.destroy(block);
    block = nullptr;
    return QE_OK;
}

QeRnObject* QeRnSkeletonPlugin::createObject(const void* payload)
{
    if (allocator == nullptr)
        return nullptr;
    uint32_t bones = 0;
    if (payload != nullptr)
        memcpy(&bones, payload, 4);
    QeRnSkeletonObject* object = qeNewFromPool<QeRnSkeletonObject>(allocator);
    if (object == nullptr)
        return nullptr;
    object->device = &device;
    // The style is fixed for the object's life: one made while it is undecided has no palettes and
    // ignores its vectors even after the plugin's style is known.
    object->style = style;
    for (QeRnSkinPalette& palette : object->palettes) {
        if (style == QE_RN_SKINNING_CONSTANTS) {
            palette.boneCount = bones < QE_RN_CONSTANT_PALETTE_BONES ? bones : QE_RN_CONSTANT_PALETTE_BONES;
            // Borrowed from the plugin, so bindPasses has to run before objects of this style are
            // made; destroyPalettes leaves the block alone.
            palette.block = block;
            if (palette.boneCount != 0) {
                // 48 bytes are three rows of four floats, so the full 45 bones take 2160 bytes,
                // the 135 vectors of the block.
                palette.matrices = static_cast<float*>(allocator->allocate(palette.boneCount * 48u, 16));
                if (palette.matrices != nullptr)
                    memset(palette.matrices, 0, palette.boneCount * 48u);
            }
        } else if (style == QE_RN_SKINNING_TEXTURE) {
            palette.boneCount = bones < QE_RN_TEXTURE_PALETTE_BONES ? bones : QE_RN_TEXTURE_PALETTE_BONES;
            const QeGfxTexture1DDesc desc = {0, QE_RN_TEXTURE_PALETTE_VECTORS, 1, kPaletteFormat, QE_GFX_FLAG_DYNAMIC};
            const QeGfxSamplerStateDesc point = {1, 3, 3, 3, 0.0f, 1, 0.0f, 1};
            palette.texture.kind = 1;
            palette.texture.object = device.createTexture1D(desc, nullptr);
            palette.texture.sampler = device.createSamplerState(point);
        }
    }
    object->next = live;
    live = object;
    ++liveCount;
    return object;
}

void QeRnSkeletonPlugin::destroyPalettes(QeRnSkeletonObject& object)
{
    for (QeRnSkinPalette& palette : object.palettes) {
        if (palette.matrices != nullptr)
            allocator->deallocate(palette.matrices);
        device.destroy(static_cast<QeGfxTexture1D*>(palette.texture.object));
        device.destroy(palette.texture.sampler);
        palette = QeRnSkinPalette();
    }
}

void QeRnSkeletonPlugin::destroyObject(QeRnObject* base)
{
    QeRnSkeletonObject* object = static_cast<QeRnSkeletonObject*>(base);
    if (object == nullptr)
        return;
    // Walking the links rather than the objects lets the head be removed like any other entry.
    for (QeRnSkeletonObject** link = &live; *link != nullptr; link = &(*link)->next)
        if (*link == object) {
            *link = object->next;
            --liveCount;
            break;
        }
    destroyPalettes(*object);
    qeDeleteFromPool(allocator, object);
}

void QeRnSkeletonPlugin::checkSkinningStyle(const QeRnMaterialTypeResource& type)
{
    // The first shader that names a palette decides, and later types change nothing until reset.
    // Within one shader the constant is preferred to the texture.
    for (uint32_t i = 0; i < type.passCount && style == QE_RN_SKINNING_UNKNOWN; ++i) {
        const QeGfxVertexShader* shader = type.passes[i].vertexShader;
        if (shader == nullptr)
            continue;
        if (shader->getConstantRegister("g_skinningMatrices") >= 0)
            style = QE_RN_SKINNING_CONSTANTS;
        else if (shader->getSamplerSlot("s_skinPalette") >= 0 || shader->getTextureSlot("s_skinPaletteTex") >= 0)
            style = QE_RN_SKINNING_TEXTURE;
    }
}

void QeRnSkeletonPlugin::swapPalettes()
{
    for (QeRnSkeletonObject* object = live; object != nullptr; object = object->next)
        object->swapPalettes();
}

} // namespace qevo
