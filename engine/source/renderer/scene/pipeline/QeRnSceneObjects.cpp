// Pipeline object records: target-set sizes, camera projections, viewport and pixel rectangle.
#include "renderer/scene/pipeline/QeRnSceneObjects.h"

#include "base/core/memory/QePoolNew.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/resources/QeRnResource.h"

#include <cmath>
#include <cstring>

namespace qevo {

namespace {
// Holds the behaviour of the pipeline records: setters store values, and separate update steps
// derive what drawing reads. A target set takes its size from its targets, and a scene turns that
// size and its viewport into a pixel rectangle and aspect, so a size change has to be carried on
// in that order. Camera setters leave the projection and view matrices alone until
// updateProjection runs. Records only point at each other, but a render target deletes its
// published texture.
float clampInto(float value, float minimum, float maximum)
{
    return value < minimum ? minimum : (value > maximum ? maximum : value);
}

// Truncates to whole pixels after clamping: 0.5 of 1281 gives 640, and a fraction above 1 gives
// the full size. The clamp also keeps negative values away from the unsigned cast.
uint32_t pixelSpan(float fraction, float size)
{
    return static_cast<uint32_t>(clampInto(fraction * size, 0.0f, size));
}
} // namespace

QeRnRenderTarget::~QeRnRenderTarget()
{
    // The resource is deleted through the pool it remembers, without a look at its reference
    // count, so nothing may use it after the record is gone.
    if (publishedTexture != nullptr)
        qeDeleteFromPool(publishedTexture->pool, publishedTexture);
}

void QeRnRenderTarget::setup(uint32_t kindValue, uint32_t w, uint32_t h, uint32_t d, uint32_t formatCode,
                             uint32_t msaa, uint32_t mips, const char* symbol, int32_t scope)
{
    kind = kindValue;
    width = w;
    height = h;
    depth = d;
    format = formatCode;
    msaaLevel = msaa;
    mipCount = mips;
    shaderSymbol.init(symbol);
    scopeIndex = scope;
}

void QeRnRenderTargetSet::setColourTarget(QeRnRenderTarget* target, uint32_t index, bool restore)
{
    if (index > 3)
        return;
    // A null target empties the slot, and the size is then worked out again from what is left.
    colour[index] = target;
    restoreColour[index] = restore ? 1 : 0;
    updateSize();
}

void QeRnRenderTargetSet::setDepthTarget(QeRnRenderTarget* target, bool restore)
{
    depth = target;
    restoreDepth = restore ? 1 : 0;
    updateSize();
}

void QeRnRenderTargetSet::updateSize()
{
    // Starting from zero lets the size shrink when a larger target leaves. Width and height are
    // maximised separately: a 1280x720 colour target with a 1024x1024 depth target gives
    // 1280x1024.
    width = 0;
    height = 0;
    const QeRnRenderTarget* targets[5] = {colour[0], colour[1], colour[2], colour[3], depth};
    for (const QeRnRenderTarget* t : targets)
        if (t != nullptr) {
            width = t->width > width ? t->width : width;
            height = t->height > height ? t->height : height;
        }
}

QeRnSceneCamera::QeRnSceneCamera()
{
    qeMatrixIdentity(&projection);
    qeMatrixIdentity(&view);
    qeMatrixIdentity(&cameraToWorld);
}

void QeRnSceneCamera::setPerspective(float fovDegrees, float nearValue, float farValue, float aspect)
{
    // With the default fovMin, an angle of 0 or less is stored as 0, which updateProjection takes
    // as orthographic.
    fov = clampInto(fovDegrees, fovMin, fovMax);
    nearClip = clampInto(nearValue, nearMin, nearMax);
    farClip = clampInto(farValue, farMin, farMax);
    pixelAspect = aspect;
}

void QeRnSceneCamera::setOrthographic(float left, float top, float right, float bottom, float nearValue, float farValue)
{
    orthoLeft = left;
    orthoTop = top;
    orthoRight = right;
    orthoBottom = bottom;
    nearClip = nearValue;
    farClip = farValue;
    fov = 0.0f;
}

void QeRnSceneCamera::updateProjection()
{
    // Elements not set below stay zero, including row[3].w in the perspective case. Near and far
    // must differ, as both branches divide by depthRange.
    memset(&projection, 0, sizeof(projection));
    const float depthRange = nearClip - farClip;
    if (fov != 0.0f) {
        // The tangent of 90 degrees minus half the angle is the cotangent of the half angle: a
        // field of view of 90 gives 1, 60 gives about 1.73.
        const float c = std::tan(3.14159265358979f / 2.0f - fov * (3.14159265358979f / 180.0f) * 0.5f);
        projection.row[0].x = pixelAspect * c;
        projection.row[1].y = c;
        // Row vectors, looking down negative z, with depth from 0 to 1. For near 1 and far 101
        // this and row[3].z are both -1.01: z = -1 gives 0, and z = -101 gives 101, which w = 101
        // divides to 1.
        projection.row[2].z = farClip / depthRange;
        projection.row[2].w = -1.0f;
        projection.row[3].z = nearClip * farClip / depthRange;
    } else {
        projection.row[0].x = 2.0f / (orthoRight - orthoLeft);
        projection.row[1].y = 2.0f / (orthoTop - orthoBottom);
        projection.row[2].z = 1.0f / depthRange;
        projection.row[3].z = nearClip / depthRange;
        projection.row[3].w = 1.0f;
    }
    // World-to-camera: the inverse of the affine placement, its 3x3 part through cross products.
    const QeVector4& r0 = cameraToWorld.row[0];
    const QeVector4& r1 = cameraToWorld.row[1];
    const QeVector4& r2 = cameraToWorld.row[2];
    const QeVector4& p = cameraToWorld.row[3];
    const QeVector4 c0 = qeVec3Cross(r1, r2);
    const QeVector4 c1 = qeVec3Cross(r2, r0);
    const QeVector4 c2 = qeVec3Cross(r0, r1);
    const float det = qeVec3Dot(r0, c0);
    // A placement whose axes span no volume has no inverse; the zero factor then gives a zero 3x3
    // part instead of infinities.
    const float inv = det != 0.0f ? 1.0f / det : 0.0f;
    // The inverse's columns are the cross products: row i of the inverse is (c0[i], c1[i], c2[i]).
    view.row[0] = QeVector4{c0.x * inv, c1.x * inv, c2.x * inv, 0.0f};
    view.row[1] = QeVector4{c0.y * inv, c1.y * inv, c2.y * inv, 0.0f};
    view.row[2] = QeVector4{c0.z * inv, c1.z * inv, c2.z * inv, 0.0f};
    // The position goes through the inverted axes and is negated, so the three rows above must be
    // ready: an unrotated camera at (0, 0, 5) gives (0, 0, -5).
    view.row[3] = QeVector4{-(p.x * view.row[0].x + p.y * view.row[1].x + p.z * view.row[2].x),
                            -(p.x * view.row[0].y + p.y * view.row[1].y + p.z * view.row[2].y),
                            -(p.x * view.row[0].z + p.y * view.row[1].z + p.z * view.row[2].z), 1.0f};
}

void QeRnSceneCamera::getProjection(QeMatrix4* out, float aspect) const
{
    *out = projection;
    // The stored projection stays unchanged, so one camera can serve scenes of different shapes.
    // The aspect must not be 0.
    out->row[0].x /= aspect;
}

void QeRnViewport::set(float l, float t, float w, float h)
{
    left = l;
    top = t;
    width = w;
    height = h;
    // Zero drops an earlier pixel rectangle, so updatePixelRectangle goes back to the fractions.
    pixelWidth = 0;
}

// The name, list link and both frame buffers are left as they are, so a linked scene can be set up
// again in place.
void QeRnScene::setup(const Setup& s)
{
    condition = s.condition;
    callback = s.callback;
    camera = s.camera;
    poiCamera = s.poiCamera != nullptr ? s.poiCamera : s.camera;
    viewport = s.viewport;
    targetSet = s.targetSet;
    resolveTarget = s.resolveTarget;
    // Techniques past the limit are dropped and unused slots nulled, so none remains from an
    // earlier setup.
    techniqueCount = s.techniqueCount < MAX_TECHNIQUES ? s.techniqueCount : MAX_TECHNIQUES;
    for (uint32_t i = 0; i < MAX_TECHNIQUES; ++i)
        techniques[i] = i < techniqueCount ? s.techniques[i] : nullptr;
    drawCallBufferSize = s.drawCallBufferSize;
    sceneTypeMask = s.sceneTypeMask;
    memcpy(sceneIdMask, s.sceneIdMask, sizeof(sceneIdMask));
    samplerContext = s.samplerContext;
    scopeList = s.scopeList;
    sortType = s.sortType;
    userData = s.userData;
    memcpy(clearColour, s.clearColour, sizeof(clearColour));
    clearDepth = s.clearDepth;
    clearStencil = s.clearStencil;
    begin = s.begin;
    end = s.end;
    // Runs last because it reads the viewport and target set stored above.
    updatePixelRectangle();
}

void QeRnScene::updatePixelRectangle()
{
    // Without a set there is no size to scale, so the old rectangle and aspect stay.
    if (targetSet == nullptr)
        return;
    const float w = static_cast<float>(targetSet->width);
    const float h = static_cast<float>(targetSet->height);
    if (viewport != nullptr && viewport->pixelWidth != 0) {
        pixelX = static_cast<uint32_t>(viewport->pixelLeft);
        pixelY = static_cast<uint32_t>(viewport->pixelTop);
        pixelWidth = static_cast<uint32_t>(viewport->pixelWidth);
        pixelHeight = static_cast<uint32_t>(viewport->pixelHeight);
    } else {
        // A scene without a viewport covers the whole set through the defaults. On a 1920x1080
        // set, left 0.5 and width 0.5 at full height give x 960, width 960, height 1080 and an
        // aspect of about 0.89.
        const QeRnViewport whole;
        const QeRnViewport& v = viewport != nullptr ? *viewport : whole;
        pixelX = pixelSpan(v.left, w);
        pixelY = pixelSpan(v.top, h);
        pixelWidth = pixelSpan(v.width, w);
        pixelHeight = pixelSpan(v.height, h);
    }
    aspect = static_cast<float>(pixelWidth) / static_cast<float>(pixelHeight);
}

void QeRnScene::resolve(QeGfxDX11& device)
{
    // Only colour slot 0 is resolved. The kind test is what makes the cast below valid, and the
    // object tests skip targets not yet created.
    if (resolveTarget == nullptr || targetSet == nullptr || targetSet->colour[0] == nullptr ||
        targetSet->colour[0]->kind != QE_RN_TARGET_MSAA || targetSet->colour[0]->object == nullptr ||
        resolveTarget->object == nullptr)
        return;
    QeGfxMSAARenderTarget* source = static_cast<QeGfxMSAARenderTarget*>(targetSet->colour[0]->object);
    if (resolveTarget->kind == QE_RN_TARGET_2D)
        device.resolve(source, static_cast<QeGfxRenderTarget2D*>(resolveTarget->object), 0u);
    else if (resolveTarget->kind == QE_RN_TARGET_BACK_BUFFER)
        device.resolve(source, static_cast<QeGfxBackBuffer*>(resolveTarget->object));
}

QeRnScene* QeRnSceneList::last() const
{
    // An empty list gives null, which insertAfter takes as the head, so inserting after last()
    // appends in either case.
    QeRnScene* s = first;
    while (s != nullptr && s->next != nullptr)
        s = s->next;
    return s;
}

void QeRnSceneList::insertAfter(QeRnScene* scene, QeRnScene* after)
{
    if (after == nullptr) {
        scene->next = first;
        first = scene;
    } else {
        // The new scene takes over the rest of the list first; the other order would lose the
        // tail. A scene has a single next link, so it can be in one list at a time.
        scene->next = after->next;
        after->next = scene;
    }
}

} // namespace qevo
