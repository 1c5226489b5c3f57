// Shadow cameras, map bindings and the per-camera shadow state.
#include "renderer/scene/shadows/QeRnShadowState.h"

#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/plugins/QeRnLightData.h"
#include "renderer/scene/shadows/QeRnShadowConfig.h"
#include "renderer/scene/shadows/QeRnShadowView.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace qevo {

// writeConstants copies each block as one run of bytes, the vertex block from worldToShadow and
// the pixel block from mapDim. The 64 is the last array of the run, four vectors of 16 bytes. A
// field inserted into either run fails the build here instead of shifting the shader's registers.
static_assert(offsetof(QeRnShadowConstants, pointOfInterest) - offsetof(QeRnShadowConstants, worldToShadow) + 64 ==
                  QeRnShadowState::VERTEX_BYTES,
              "the vertex block's data is the matrices and points in one run");
static_assert(offsetof(QeRnShadowConstants, depthAdjust) - offsetof(QeRnShadowConstants, mapDim) + 64 ==
                  QeRnShadowState::PIXEL_BYTES,
              "the pixel block's data is the dimensions and depth adjusts in one run");

namespace {

const char kCameraPrefix[] = "shadowCamera";
// The length of kCameraPrefix without its terminator; the two change together.
const uint32_t kCameraPrefixLength = 12;
const uint8_t kLightingFlag = 0x1;
const float kDegreesPerRadian = 57.2957795f;

// A zero vector comes back as zero instead of dividing by its length. The result's w is 0, as for
// a direction.
QeVector4 normalized(const QeVector4& v)
{
    const float length = qeVec3Length(v);
    return length > 0.0f ? QeVector4{v.x / length, v.y / length, v.z / length, 0.0f} : QeVector4{0, 0, 0, 0};
}

// World to camera, the projection for `aspect`, then clip space to texture space.
void worldToShadowOf(const QeRnSceneCamera& camera, float aspect, QeMatrix4* out)
{
    QeMatrix4 projection, texture, viewProjection;
    camera.getProjection(&projection, aspect);
    qeRnShadowTextureMatrix(&texture);
    // Vectors are rows here, with the translation in row 3, so the transform applied first stands
    // on the left.
    qeMatrixMultiply(&viewProjection, camera.view, projection);
    qeMatrixMultiply(out, viewProjection, texture);
}

// The first camera update of a frame runs the view's gather and selection.
bool runViewIfAsked(QeRnShadowState& state)
{
    // True only for the camera update that ran the gather, which tells the caller that the view's
    // cursor has to be set to its start.
    QeRnShadowView* view = state.getView();
    if (view == nullptr || !view->isGatherRequested())
        return false;
    view->run(state.getProvider().getFrameSeconds());
    return true;
}

} // namespace

QeRnShadowProvider::~QeRnShadowProvider() = default;
QeRnShadowCamera::~QeRnShadowCamera() = default;

// "shadowCamera2" gives 2, while "shadowCamera" and "shadowCamera7" give -1. Only one character
// after the prefix is read, so "shadowCamera12" gives 1. That read stays within the string, since
// a matching prefix is followed at least by the terminator.
int32_t qeRnShadowCameraPointIndex(const char* cameraName)
{
    if (cameraName == nullptr || strncmp(cameraName, kCameraPrefix, kCameraPrefixLength) != 0)
        return -1;
    const char digit = cameraName[kCameraPrefixLength];
    return digit >= '0' && digit <= '3' ? digit - '0' : -1;
}

// Maps clip x and y from -1..1 to 0..1 with y flipped: (-1, 1) becomes (0, 0) and (1, -1) becomes
// (1, 1). Depth passes unchanged. The offsets sit in row 3 and so scale with w, which keeps the
// result right for perspective maps once it is divided by w.
void qeRnShadowTextureMatrix(QeMatrix4* out)
{
    memset(out, 0, sizeof(*out));
    out->row[0].x = 0.5f;
    out->row[1].y = -0.5f;
    out->row[2].z = 1.0f;
    out->row[3] = QeVector4{0.5f, 0.5f, 0.0f, 1.0f};
}

QeRnCascadeShadowCamera::QeRnCascadeShadowCamera(float extentIn, float secondIn)
    : usedPoint{0, 0, 0, 0}, halfExtent(extentIn * 0.5f), extent(extentIn), second(secondIn)
{
    qeMatrixIdentity(&worldToShadow);
    qeMatrixIdentity(&viewToShadow);
    memset(pointsOfInterest, 0, sizeof(pointsOfInterest));
}

// Copies the whole array, so `points` must hold as many vectors as the member does.
void QeRnCascadeShadowCamera::setPointsOfInterest(const QeVector4* points)
{
    memcpy(pointsOfInterest, points, sizeof(pointsOfInterest));
}

void QeRnCascadeShadowCamera::update(QeRnSceneCamera& camera, float aspect, const QeRnRenderTarget& sampled,
                                     QeRnShadowState& state)
{
    // Done before the light test below: the spot cameras that follow need the selection even when
    // the key light is off. A cascade uses no spot record itself, so the cursor is rewound for
    // them.
    if (runViewIfAsked(state))
        state.getView()->rewind();
    const QeRnLightData& key = state.getProvider().getKeyLight();
    // With the flag clear the last placement stays, and render() still passes it on, so the map
    // keeps its slot.
    if ((key.flags & kLightingFlag) == 0)
        return;
    halfExtent = extent * 0.5f;
    // A camera whose name gives no index is centred on the world origin.
    const int32_t index = qeRnShadowCameraPointIndex(camera.name.c_str());
    usedPoint = index >= 0 ? pointsOfInterest[index] : QeVector4{0.0f, 0.0f, 0.0f, 0.0f};

    const QeVector4 back = normalized(QeVector4{-key.direction.x, -key.direction.y, -key.direction.z, 0.0f});
    // Keeps the reference axis away from parallel with `back`, where the cross product would
    // vanish. A light pointing straight down has back (0, 1, 0), so the reference is (0, 0, -1),
    // giving right (1, 0, 0) and up (0, 0, -1).
    const QeVector4 reference = std::fabs(back.y) > 0.5f ? QeVector4{0, 0, -1, 0} : QeVector4{0, 1, 0, 0};
    const QeVector4 right = normalized(qeVec3Cross(reference, back));
    const QeVector4 up = qeVec3Cross(back, right);

    // Whole texels along right and up: the map's texels stay on the same world positions.
    const float texelX = extent / float(sampled.width != 0 ? sampled.width : 1);
    const float texelY = extent / float(sampled.height != 0 ? sampled.height : 1);
    // With an extent of 64 and a map 1024 wide a texel is 0.0625 units, so a point at 10.1 along
    // `right` snaps down to 10.0625.
    const float a = std::floor(qeVec3Dot(right, usedPoint) / texelX) * texelX;
    const float b = std::floor(qeVec3Dot(up, usedPoint) / texelY) * texelY;
    // Not snapped: movement along the light changes depth only, not which texel a position falls
    // on.
    const float c = qeVec3Dot(back, usedPoint);
    const QeVector4 position = {a * right.x + b * up.x + c * back.x, a * right.y + b * up.y + c * back.y,
                                a * right.z + b * up.z + c * back.z, 1.0f};

    // The depth range reaches four extents to both sides of the point, -256 to 256 for an extent
    // of 64, so casters well towards the light are still inside the map.
    camera.setOrthographic(-halfExtent, halfExtent, halfExtent, -halfExtent, -4.0f * extent, 4.0f * extent);
    camera.setViewMatrix(QeMatrix4{{right, up, back, position}});
    camera.updateProjection();
    worldToShadowOf(camera, aspect, &worldToShadow);
    const QeRnShadowView* view = state.getView();
    // Goes from the main camera's view space through the world into the map. Without a view camera
    // the previous matrix stays.
    if (view != nullptr && view->getCamera() != nullptr)
        qeMatrixMultiply(&viewToShadow, view->getCamera()->cameraToWorld, worldToShadow);
}

void QeRnCascadeShadowCamera::accept(QeRnShadowState& visitor) const
{
    visitor.acceptCascade(*this);
}

QeRnSpotShadowCamera::QeRnSpotShadowCamera()
{
    qeMatrixIdentity(&worldToShadow);
}

// The update that runs the gather takes the first record and each later one takes the next, so the
// order in which the spot cameras are updated decides which light each map gets.
void QeRnSpotShadowCamera::update(QeRnSceneCamera& camera, float aspect, const QeRnRenderTarget&, QeRnShadowState& state)
{
    QeRnShadowView* view = state.getView();
    if (runViewIfAsked(state))
        view->cursorToFirst();
    else if (view != nullptr)
        view->nextRecord();
    const QeRnShadowSelection* record = view != nullptr ? view->getCursorRecord() : nullptr;
    // The empty record's placeholder has no cone: the map keeps its last placement, faded out.
    if (record == nullptr || record == view->getEmptyRecord()) {
        // The slot is still filled by render(), with a fade of 0.
        light = nullptr;
        fade = 0.0f;
        return;
    }
    light = record->light;
    const QeRnLightData& l = *light;
    // The camera looks along the light; the light's up vector is taken as it is.
    const QeVector4 right = normalized(qeVec3Cross(l.direction, l.up));
    // `up` is neither normalised nor made perpendicular, so the light data has to supply it that
    // way for an unskewed view.
    const QeVector4 up = {l.up.x, l.up.y, l.up.z, 0.0f};
    const QeVector4 back = {-l.direction.x, -l.direction.y, -l.direction.z, 0.0f};
    const QeVector4 position = {l.position.x, l.position.y, l.position.z, 1.0f};
    // coneA is doubled and turned into degrees: 0.5 radians gives an opening of about 57.3. The
    // near plane lies at a tenth of the range, so a range of 20 covers depths 2 to 20.
    camera.setPerspective(2.0f * l.coneA * kDegreesPerRadian, l.range * 0.1f, l.range, 1.0f);
    camera.setViewMatrix(QeMatrix4{{right, up, back, position}});
    camera.updateProjection();
    worldToShadowOf(camera, aspect, &worldToShadow);
    fade = float(record->fade);
}

void QeRnSpotShadowCamera::accept(QeRnShadowState& visitor) const
{
    visitor.acceptSpot(*this);
}

void QeRnShadowMapBinding::render(QeRnScene& scene)
{
    // A shadow scene serves the main camera named as its point-of-interest camera.
    const QeRnSceneCamera* served = scene.poiCamera != nullptr ? scene.poiCamera : scene.camera;
    QeRnShadowState* state = provider != nullptr ? provider->findState(served) : nullptr;
    // Leaves before any update, so a scene without a state or camera takes neither a spot record
    // nor a slot.
    if (state == nullptr || scene.camera == nullptr || camera == nullptr || sampled == nullptr)
        return;
    // The order matters: update() places the camera whose clip distances are read next, accept()
    // and acceptBinding() both write the slot at the state's current count, and endMap() closes
    // that slot last.
    camera->update(*scene.camera, scene.aspect, *sampled, *state);
    depthRange = scene.camera->farClip - scene.camera->nearClip;
    camera->accept(*state);
    state->acceptBinding(*this);
    state->endMap();
}

QEerrno QeRnShadowMapBinding::emitRasteriserState(QeFrameBuffer& buffer) const
{
    // The record holds the pointer, not the state behind it, so the rasteriser object must live
    // until the buffer has been played back.
    QeGfxRasteriserState* state = rasteriser;
    return buffer.writeRecord(QE_RN_CMD_RASTERISER, &state, sizeof(state), nullptr, 0) ? QE_OK : qeSetErrno(QE_ENOMEM);
}

QeRnShadowState::QeRnShadowState(QeRnShadowProvider& providerIn, QeRnShadowView* viewIn, float aspectIn,
                                 QeRnRenderTarget* gBufferDepthIn)
    : provider(providerIn), aspect(aspectIn), view(viewIn), gBufferDepth(gBufferDepthIn)
{
    clearFrame();
    for (QeRnShadowSpotRecord& r : spotRecords) {
        memset(static_cast<void*>(&r), 0, sizeof(r));
        qeMatrixIdentity(&r.worldToShadow);
    }
}

// Also zeroes the count and the kinds, so the frame's first map goes into slot 0 and unused slots
// hold zeros.
void QeRnShadowState::clearFrame()
{
    memset(static_cast<void*>(&constants), 0, sizeof(constants));
}

// Turns the spot maps gathered so far into the scene's spot records. It has to run after the
// shadow scenes that fill the slots. Records keep their map's slot number; those of cascades and
// unused slots stay empty with an identity matrix.
QEerrno QeRnShadowState::beginScene(const QeRnScene& scene)
{
    aspect = scene.aspect;
    QEerrno result = QE_OK;
    for (uint32_t i = 0; i < 4; ++i) {
        QeRnShadowSpotRecord& r = spotRecords[i];
        memset(static_cast<void*>(&r), 0, sizeof(r));
        qeMatrixIdentity(&r.worldToShadow);
        if (i >= constants.count || constants.kinds[i] != QE_RN_SHADOW_SPOT)
            continue;
        const QeRnRenderTarget* target = constants.sampled[i];
        const uint32_t kind = target != nullptr ? target->kind : 0;
        const uint32_t bindingKind = kind == QE_RN_TARGET_2D      ? uint32_t(QE_RN_SHADOW_TEXTURE_2D)
                                     : kind == QE_RN_TARGET_DEPTH ? uint32_t(QE_RN_SHADOW_TEXTURE_DEPTH)
                                     : kind == QE_RN_TARGET_CUBE  ? uint32_t(QE_RN_SHADOW_TEXTURE_CUBE)
                                                                  : 0u;
        // An unusable target leaves its record empty and sets the result, but the loop goes on so
        // that the other maps still get theirs.
        if (bindingKind == 0 || target->object == nullptr) {
            result = qeSetErrno(QE_EPERM);
            continue;
        }
        r.bindingKind = bindingKind;
        r.texture = target->object;
        r.pointOfInterest = constants.pointOfInterest[i];
        r.mapDim = constants.mapDim[i];
        r.depthAdjust = constants.depthAdjust[i];
        r.worldToShadow = constants.worldToShadow[i];
    }
    if (view != nullptr)
        view->rewind();
    // Only the count restarts, for the next maps to fill from slot 0. The arrays keep their values
    // because writeConstants sends them whole, without looking at the count.
    constants.count = 0;
    return result;
}

QEerrno QeRnShadowState::writeConstants(QeFrameBuffer& buffer, QeGfxConstantBlock* vertexBlock,
                                        QeGfxConstantBlock* pixelBlock) const
{
    QEerrno err = qeRnWriteConstantBlock(buffer, QE_RN_CMD_VS_BLOCK_DATA, vertexBlock, constants.worldToShadow, VERTEX_BYTES);
    if (err == QE_OK)
        err = qeRnWriteConstantBlock(buffer, QE_RN_CMD_PS_BLOCK_DATA, pixelBlock, constants.mapDim, PIXEL_BYTES);
    return err;
}

void QeRnShadowState::acceptBinding(const QeRnShadowMapBinding& binding)
{
    const uint32_t i = constants.count;
    // A fifth map is dropped, here and in the two camera visitors, rather than written past the
    // arrays.
    if (i >= 4 || binding.sampled == nullptr)
        return;
    const float width = float(binding.sampled->width), height = float(binding.sampled->height);
    constants.sampled[i] = binding.sampled;
    constants.samplers[i] = binding.sampler;
    // Height comes first: a map 2048 wide and 1024 high gives (1024, 2048, 1/1024, 1/2048).
    constants.mapDim[i] = QeVector4{height, width, 1.0f / height, 1.0f / width};
    // Only w is written, as the camera visitor has already put its own value into z of the same
    // vector.
    constants.depthAdjust[i].w = binding.depthRange;
}

void QeRnShadowState::acceptCascade(const QeRnCascadeShadowCamera& camera)
{
    const uint32_t i = constants.count;
    if (i >= 4)
        return;
    constants.worldToShadow[i] = camera.worldToShadow;
    constants.pointOfInterest[i] = camera.usedPoint;
    constants.depthAdjust[i].z = camera.halfExtent;
    constants.viewToShadow[i] = camera.viewToShadow;
    constants.kinds[i] = QE_RN_SHADOW_CASCADE;
}

void QeRnShadowState::acceptSpot(const QeRnSpotShadowCamera& camera)
{
    const uint32_t i = constants.count;
    if (i >= 4)
        return;
    constants.worldToShadow[i] = camera.worldToShadow;
    // z holds the fade for a spot but half the extent for a cascade; `kinds` tells which. The
    // point of interest and viewToShadow of this slot are left as they were.
    constants.depthAdjust[i].z = camera.fade;
    constants.kinds[i] = QE_RN_SHADOW_SPOT;
}

} // namespace qevo
