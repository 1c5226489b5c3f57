// Published render-target textures: they read the target's object when filled, so a target
// whose objects were made again (disable, enable) publishes the new one.
#include "renderer/scene/pipeline/QeRnTargetTextureResource.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"

namespace qevo {

// Lets a render target be bound as a texture. The resource keeps a reference to the target record
// and reads its kind and object when asked, so the record must stay at its address while the
// resource lives. Publishing a target again returns the resource it already has.
const QeObjectTypeInfo QeRnTargetTextureResource::typeInfo("RnTargetTexRes", "QeRnTargetTextureResource",
                                                           &QeRnTextureResource::typeInfo);

uint32_t qeRnTargetBindingKind(uint32_t targetKind)
{
    switch (targetKind) {
    case QE_RN_TARGET_2D:
        return 5;
    case QE_RN_TARGET_CUBE:
        return 7;
    case QE_RN_TARGET_DEPTH:
        return 8;
    // Back buffers, 3D, depth-stencil and multisample targets end here and are not published.
    default:
        return 0;
    }
}

QeRnTextureBinding QeRnTargetTextureResource::getBinding() const
{
    // The object is null until the target has been created, while the kind is already set.
    return QeRnTextureBinding{qeRnTargetBindingKind(target.kind), target.object};
}

QeGfxObject* QeRnTargetTextureResource::getGfxObject() const { return target.object; }

QeRnTargetTextureResource* qeRnPublishRenderTarget(QeIAllocPool& pool, QeRnRenderTarget& target)
{
    if (target.publishedTexture != nullptr)
        return static_cast<QeRnTargetTextureResource*>(target.publishedTexture);
    if (qeRnTargetBindingKind(target.kind) == 0)
        return nullptr;
    QeRnTargetTextureResource* resource = qeNewFromPool<QeRnTargetTextureResource>(&pool, &pool, target);
    if (resource != nullptr)
        resource->addRef();
    // After a failed allocation this stores null, so a later call tries again.
    target.publishedTexture = resource;
    return resource;
}

} // namespace qevo
