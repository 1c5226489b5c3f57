// The texture resource a render target publishes under its shader symbol: binding kind 5 (2D
// render target), 7 (cube) or 8 (depth) with the target's current graphics object. The target
// record owns it (it goes with the record); the scene manager owns the graphics object.
#pragma once
#include "renderer/scene/resources/QeRnResource.h"

namespace qevo {

struct QeRnRenderTarget;

class QeRnTargetTextureResource : public QeRnTextureResource {
public:
    static const QeObjectTypeInfo typeInfo; // "RnTargetTexRes", parent "RnTexRes"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QeRnTargetTextureResource(QeIAllocPool* pool, const QeRnRenderTarget& target) : QeRnTextureResource(pool), target(target) {}
    void releaseGpuObjects(QeGfxDX11&) override {} // the scene manager's objects
    QeRnTextureBinding getBinding() const override;
    QeGfxObject* getGfxObject() const override;

private:
    const QeRnRenderTarget& target;
};

// Binding kind of a target kind: 5, 7 or 8; 0 for a kind that publishes nothing.
uint32_t qeRnTargetBindingKind(uint32_t targetKind);
// The target's published resource, made from `pool` with its count raised once when it has
// none; null when its kind publishes nothing or memory runs out.
QeRnTargetTextureResource* qeRnPublishRenderTarget(QeIAllocPool& pool, QeRnRenderTarget& target);

} // namespace qevo
