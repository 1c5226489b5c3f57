// Ribbon and skid materials and buffers on the engine's renderer.
#include "kart/ribbons/RibbonGpuServices.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/hashing/QeMd5.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/materials/QeRnMaterialBinding.h"
#include "renderer/scene/materials/QeRnMaterialType.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

namespace game {

namespace {

// Serves ribbons from the engine's renderer: a material URI is hashed to an asset id, looked up
// among the loaded resources and flattened into pass records and vertex-stage registers, while
// mesh buffers are created and destroyed on the device. Both material queries go through one
// checked lookup, so a bad URI, a resource of another type and a material without a type end the
// same way. Without a device, the address of a member stands in for each buffer.
enum ShaderStage : uint32_t { STAGE_VERTEX = 0, STAGE_PIXEL = 1 };

const qevo::QeRnMaterialResource* materialOf(qevo::QeRnResourceLookup* resources, const char* uri)
{
    if (resources == nullptr || uri == nullptr || uri[0] == 0)
        return nullptr;
    qevo::QeRnResource* found = resources->findResource(qevo::qeMd5Hash64(uri));
    // The type is compared before the downcast because the id lookup returns a generic resource,
    // which need not be a material.
    if (found == nullptr || found->getTypeInfo() != &qevo::QeRnMaterialResource::typeInfo)
        return nullptr;
    const qevo::QeRnMaterialResource* material = static_cast<const qevo::QeRnMaterialResource*>(found);
    return material->type != nullptr ? material : nullptr;
}

} // namespace

bool RibbonGpuServices::findMaterial(const char* uri, RibbonMaterialInfo* out)
{
    const qevo::QeRnMaterialResource* material = materialOf(resources, uri);
    if (material == nullptr)
        return false;
    qevo::QeRnBindingTable table;
    qevo::qeRnFillBindingTable(&table, *material);
    *out = RibbonMaterialInfo{};
    // Passes beyond kMaxPasses are dropped. `out` was reset just before, so passCount starts at 0
    // and serves as the append index; when the lookup fails, `out` is left untouched.
    for (uint32_t i = 0; i < table.passCount && out->passCount < RibbonMaterialInfo::kMaxPasses; ++i)
        out->passes[out->passCount++] = RibbonMaterialPass{table.passBits[i], table.stageIds[i], table.blocks[i], table.lengths[i]};
    out->pointsRegister = material->type->findSlot("m_ribbonPoints", STAGE_VERTEX);
    out->uvRegister = material->type->findSlot("m_uvScroll", STAGE_VERTEX);
    out->orientationRegister = material->type->findSlot("m_ribbonOrientation", STAGE_VERTEX);
    return true;
}

int32_t RibbonGpuServices::findRegister(const char* uri, const char* name, uint32_t stage) const
{
    const qevo::QeRnMaterialResource* material = materialOf(resources, uri);
    return material != nullptr ? material->type->findSlot(name, stage) : -1;
}

void* RibbonGpuServices::createVertexBuffer(const float* vertices, uint32_t bytes)
{
    // A non-null result matters here: callers take null as out of memory and would abandon the
    // mesh.
    if (device == nullptr)
        return &token;
    const qevo::QeGfxInitialData data = {bytes, vertices};
    return device->createVertexBuffer(qevo::QeGfxVertexBufferDesc{0, bytes, 0}, &data);
}

void RibbonGpuServices::destroyVertexBuffer(void* buffer)
{
    // The token is a member of this object and must never reach the device, which can happen when
    // a buffer is made without one or the device is forgotten later.
    if (buffer == nullptr || buffer == &token || device == nullptr)
        return;
    device->destroy(static_cast<qevo::QeGfxVertexBuffer*>(buffer));
}

} // namespace game
