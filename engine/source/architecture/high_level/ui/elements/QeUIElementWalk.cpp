// The element walk of the base kind: world transform, opacity, draw override, animation slots,
// outline, draw items, then the children.
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "architecture/high_level/ui/QeUIRenderPlugin.h"
#include "architecture/high_level/ui/animation/QeUIElementAnimation.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "architecture/high_level/ui/elements/QeUIGeometryCache.h"
#include "architecture/high_level/ui/elements/QeUIWalk.h"
#include "architecture/high_level/ui/layout/QeUIOverride.h"
#include "base/core/containers/QeArray.h"

#include <xmmintrin.h>

namespace qevo {

const QeMatrix4 kQeUIIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

QeUIDebugLineSink::~QeUIDebugLineSink() {}

static constexpr float kOpacityScale = 1.0f / 65535.0f;

static QeVector4 unpackColour(uint32_t packed)
{
    return QeVector4{float(packed & 0xFF) / 255.0f, float((packed >> 8) & 0xFF) / 255.0f,
                     float((packed >> 16) & 0xFF) / 255.0f, float(packed >> 24) / 255.0f};
}

// The override the element's driving node puts on it this frame.
static const QeUIOverride* findDrawOverride(const QeUIElementBinding* binding, const QeUIWalkContext& walk)
{
    if (binding == nullptr || binding->owner == nullptr || walk.overrides == nullptr)
        return nullptr;
    const uint32_t key = binding->owner->getOverrideKey();
    return key != 0 ? walk.overrides->find(key) : nullptr;
}

// The override of the picture the element's driving node binds (its bound object names it), for
// an element that draws and whose draw override names no texture of its own.
static const QeUIOverride* findPictureOverride(const QeUIElementBinding* binding, const QeUIOverride* drawOverride,
                                               const QeUIWalkContext& walk)
{
    if (binding == nullptr || binding->owner == nullptr || walk.overrides == nullptr || qeUINamesTexture(drawOverride))
        return nullptr;
    uint32_t key = 0;
    return binding->owner->getBoundObject(&key) && key != 0 ? walk.overrides->find(key) : nullptr;
}

void QeUIElementBase::applyAnimationSlots(const QeMatrix4& parentWorld, QeMatrix4* world, QeUIColourRecord* colour)
{
    if (getAnimationCount() != 0)
        QeUIElementAnimation::update(*this, parentWorld, world, colour);
}

void QeUIElementBase::walkChildren(const QeMatrix4& world, uint32_t depth, uint32_t context, QeUIWalkContext& walk)
{
    // Every kind's walk passes a hidden element over first thing: it is not called.
    for (uint32_t i = 0; children != nullptr && i < children->size(); ++i) {
        QeUIElementBase* child = (*children)[i];
        if (!child->skipsWalk())
            child->update(world, kQeUIIdentity, depth + 1, context, walk);
    }
}

void QeUIElementBase::drawDebugBox(const QeMatrix4& world, QeUIWalkContext& walk) const
{
    if (walk.debugLines == nullptr)
        return;
    QeUIBox box;
    getExtents(&box);
    QeVector4 corners[8];
    for (uint32_t c = 0; c < 8; ++c)
        corners[c] = QeVector4{(c & 1) ? box.max.x : box.min.x, (c & 2) ? box.max.y : box.min.y,
                               (c & 4) ? box.max.z : box.min.z, 1.0f};
    // Each edge joins two corners differing in one axis bit.
    static const uint8_t kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                          {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    QeVector4 points[24];
    for (uint32_t e = 0; e < 12; ++e) {
        points[2 * e] = corners[kEdges[e][0]];
        points[2 * e + 1] = corners[kEdges[e][1]];
    }
    const QeVector4 colour = getGeometryCount() > 0 ? QeVector4{1, 0, 0, 1} : QeVector4{0, 0, 1, 1};
    walk.debugLines->drawLines(world, colour, points, 24);
}

// local x parentWorld. Most laid-out transforms only move: with the identity's first three rows
// the product keeps the parent's rows and moves its origin by the same sums the full product makes.
static void placeUnder(QeMatrix4* out, const QeMatrix4& local, const QeMatrix4& parentWorld)
{
    const QeVector4* r = local.row;
    const __m128 same = _mm_and_ps(_mm_and_ps(_mm_cmpeq_ps(_mm_loadu_ps(&r[0].x), _mm_setr_ps(1, 0, 0, 0)),
                                              _mm_cmpeq_ps(_mm_loadu_ps(&r[1].x), _mm_setr_ps(0, 1, 0, 0))),
                                   _mm_cmpeq_ps(_mm_loadu_ps(&r[2].x), _mm_setr_ps(0, 0, 1, 0)));
    if (_mm_movemask_ps(same) != 0xF) {
        qeMatrixMultiply(out, local, parentWorld);
        return;
    }
    const QeVector4& v = r[3];
    const QeVector4* b = parentWorld.row;
    const QeVector4 origin{v.x * b[0].x + v.y * b[1].x + v.z * b[2].x + v.w * b[3].x,
                           v.x * b[0].y + v.y * b[1].y + v.z * b[2].y + v.w * b[3].y,
                           v.x * b[0].z + v.y * b[1].z + v.z * b[2].z + v.w * b[3].z,
                           v.x * b[0].w + v.y * b[1].w + v.z * b[2].w + v.w * b[3].w};
    out->row[0] = b[0];
    out->row[1] = b[1];
    out->row[2] = b[2];
    out->row[3] = origin;
}

void QeUIElementBase::place(const QeMatrix4& parentWorld, const QeMatrix4& preTransform, const QeUIWalkContext& walk,
                            QeUIPlacement* out) const
{
    // An element drawn into an off-screen target is placed in that target's own space. Children
    // come with the identity itself as pre-transform, which leaves the transform as it is.
    QeMatrix4 scaled;
    if (&preTransform != &kQeUIIdentity)
        qeMatrixMultiply(&scaled, preTransform, transform);
    const QeMatrix4& local = &preTransform != &kQeUIIdentity ? scaled : transform;
    const bool offScreen = (explicitSettings & explicitPass) != 0 &&
                           (getPass() == passOffScreen2d || getPass() == passOffScreen3d);
    if (offScreen)
        out->world = local;
    else
        placeUnder(&out->world, local, parentWorld);
    out->entryAlpha = walk.globalAlpha;
    out->alpha = out->entryAlpha;
    if (binding != nullptr)
        out->alpha *= float((binding->state >> QeUIElementBinding::kOpacityShift) & 0xFFFF) * kOpacityScale;
    out->drawOverride = findDrawOverride(binding, walk);
}

// An element with no draw item, child, animation slot or outline of its own (a layout's place
// marker) leaves nothing behind its walk. Its node is still asked for its override key in the walk's
// order: a node may write a shared override record there that a later element reads.
bool QeUIElementBase::walksToNothing(uint32_t depth, const QeUIWalkContext& walk) const
{
    if (getGeometryCount() != 0 || getChildCount() != 0 || getAnimationCount() != 0)
        return false;
    return walk.debugLines == nullptr || walk.lightEditorOn || depth >= QeUIWalkContext::kOutlineDepth;
}

void QeUIElementBase::update(const QeMatrix4& parentWorld, const QeMatrix4& preTransform, uint32_t depth,
                             uint32_t context, QeUIWalkContext& walk)
{
    if (skipsWalk())
        return;
    if (walksToNothing(depth, walk)) {
        if (binding != nullptr && binding->owner != nullptr && walk.overrides != nullptr)
            binding->owner->getOverrideKey();
        return;
    }
    QeUIPlacement placed;
    place(parentWorld, preTransform, walk, &placed);
    walkPlaced(placed, parentWorld, depth, context, walk);
}

void QeUIElementBase::walkPlaced(const QeUIPlacement& placed, const QeMatrix4& parentWorld, uint32_t depth,
                                 uint32_t context, QeUIWalkContext& walk)
{
    QeMatrix4 world = placed.world;
    float alpha = placed.alpha;
    const QeUIOverride* picture =
        getGeometryCount() > 0 && walk.plugin != nullptr ? findPictureOverride(binding, placed.drawOverride, walk) : nullptr;
    // A node that puts no override of its own on the element draws it with its picture's.
    const QeUIOverride* drawOverride = placed.drawOverride != nullptr ? placed.drawOverride : picture;
    QeUIColourRecord colour;
    if (drawOverride != nullptr) {
        if ((drawOverride->setBits & QeUIOverride::tintSet) != 0)
            colour.colour = colour.modulate = unpackColour(drawOverride->tint);
        if ((drawOverride->setBits & QeUIOverride::hsvSet) != 0)
            colour.shift = QeVector4{drawOverride->hue, drawOverride->saturation, drawOverride->value, 0.0f};
        if ((drawOverride->setBits & QeUIOverride::fadeSet) != 0)
            alpha *= drawOverride->fade;
    }
    walk.globalAlpha = alpha;

    applyAnimationSlots(parentWorld, &world, &colour);

    if (drawOverride != nullptr && (drawOverride->setBits & QeUIOverride::transformSet) != 0) {
        QeMatrix4 overridden;
        qeMatrixMultiply(&overridden, drawOverride->transform, world);
        world = overridden;
    }

    if (walk.debugLines != nullptr && !walk.lightEditorOn && depth < QeUIWalkContext::kOutlineDepth)
        drawDebugBox(world, walk);

    if (getGeometryCount() > 0 && walk.plugin != nullptr) {
        if (walk.globalAlpha != 1.0f)
            colour.colour.w *= walk.globalAlpha;
        QeUIBox extents;
        getExtents(&extents);
        const QeUIItemSettings settings{&world,
                                        drawOverride,
                                        &colour,
                                        QeVector4{extents.max.x - extents.min.x, extents.max.y - extents.min.y,
                                                  extents.max.z - extents.min.z, 0.0f},
                                        context,
                                        drawSettings,
                                        getInputSlot(),
                                        getOutputSlot(),
                                        uint8_t((flags & staticControl) != 0 ? 1 : 0),
                                        picture != drawOverride ? picture : nullptr};
        for (uint32_t i = 0; i < getGeometryCount(); ++i)
            walk.plugin->submitItem(*this, geometries[i], settings);
    }

    if (children != nullptr && children->size() > 0) {
        const QeUIElementBase* camera = findCameraChild();
        if (camera != nullptr && walk.plugin != nullptr) {
            walk.plugin->setLightBinding(camera->getLightBinding());
            for (uint32_t i = 0; i < getChildCount(); ++i) {
                const QeUIElementBase* lit = getChild(i);
                if (lit->isCamera())
                    continue;
                QeMatrix4 rigTransform;
                qeMatrixMultiply(&rigTransform, lit->getTransform(), world);
                walk.plugin->applyLightRig(camera->getLightBinding(), lit->getElementId(), rigTransform);
                break;
            }
        }
        walkChildren(world, depth, context, walk);
    }
    walk.globalAlpha = placed.entryAlpha;
}

} // namespace qevo
