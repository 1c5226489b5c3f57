// One rendered frame: views from the active set-up's main scenes, their scene parameters and
// scene buffers, the visibility jobs of every scene job source, the sort jobs, then submission
// in scene order, cost factors and statistics. Render thread; the jobs run on the chain
// "rendering" between its kicks and the render thread's waits.
#include "renderer/scene/frame/QeRenderer.h"

#include "renderer/device/debug/QeRnFrameProfile.h"

#include "renderer/scene/particles/QeRnParticleManager.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QeMemoryAllocOnly.h"
#include "renderer/device/blitter/QeBlitter.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/frame/QeRnDisplayHook.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/frame/QeRnSubmission.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "renderer/scene/particles/QeRnParticleManager.h"
#include "renderer/scene/pipeline/QeRnParameterSystem.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/plugins/QeRnLightData.h"
#include "renderer/scene/plugins/QeRnLightPlugin.h"
#include "renderer/scene/plugins/QeRnNewModelPlugin.h"
#include "renderer/scene/plugins/QeRnPlugin.h"
#include "renderer/scene/shadows/QeRnShadowPlugin.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobBatch.h"
#include "tasks/jobs/QeJobChain.h"

#include <chrono>
#include <cstring>
#include <new>

namespace qevo {

// One name for each scene parameter slot, sized by QE_RN_SCENE_PARAMETER_COUNT. When the count
// grows without a name added here, the compiler accepts it and the last entries become null
// pointers, so both must change together.
const char* const kQeRnSceneParameterNames[QE_RN_SCENE_PARAMETER_COUNT] = {
    "g_sceneProjection",  "g_sceneView",       "g_sceneViewInverse",    "g_sceneViewProjection",
    "g_sceneViewProjectionInverse", "g_sceneZRange", "g_sceneEyePositionWS", "g_sceneViewportDim",
    "g_sceneFogParams0",  "g_sceneFogParams1", "g_sceneFogParams2",     "g_sceneFogParams3",
    "g_sceneLightDirection", "g_sceneHDR",     "g_sceneLightColour",    "g_sceneEnvAmbient",
    "g_time",
};

namespace {

// A scene without a camera or point-of-interest camera joins no view and is skipped this frame.
bool isDrawable(const QeRnScene& scene) { return scene.camera != nullptr && scene.poiCamera != nullptr; }

// A scene without a condition counts as active. countScenes and createSceneWork both ask this, and
// the second fills arrays sized by the first, so a condition must not change between the two
// passes.
bool isActive(const QeRnScene& scene) { return scene.condition == nullptr || scene.condition->enabled != 0; }

// A scene without a scope list uses list 0. Setting the constants, emitting the constant blocks
// and picking the symbol row for the draw jobs all go through this index, so the three agree on
// one list.
uint32_t scopeListIndex(const QeRnScene& scene)
{
    return scene.scopeList != nullptr ? static_cast<const QeRnScopeList*>(scene.scopeList)->listIndex : 0;
}

// Commands the frame keeps free for closing the batch after the sort jobs: sync, signal, pause
// point, then sync and return.
const uint32_t kCloseCommands = 5;

// Room for n more commands in the batch list (and the closing ones); the list never checks.
bool hasRoom(const QeJobCommandList& list, uint32_t n, uint32_t keep)
{
    // The sum is done in 64 bits so a large count cannot wrap round and pass. With capacity 64, n
    // = 3 and keep = 5, a count of 56 still fits (64 <= 64) and a count of 57 does not.
    return list.items != nullptr && uint64_t(list.count) + n + keep <= list.capacity;
}

// Returns zeroed memory without running constructors; callers whose type needs one construct the
// elements in place. Null means either a count of zero or a failure, so callers look at the count
// before they report an error.
template <class T>
T* allocateArray(QeIAllocPool* pool, uint32_t count)
{
    // The byte size is computed in 64 bits first, because the pool is asked with a 32-bit size and
    // a truncated product would give a block smaller than the array.
    if (pool == nullptr || count == 0 || uint64_t(count) * sizeof(T) > 0xFFFFFFF0u)
        return nullptr;
    void* memory = pool->allocate(count * uint32_t(sizeof(T)), alignof(T) > 16 ? alignof(T) : 16);
    if (memory != nullptr)
        memset(memory, 0, count * sizeof(T));
    return static_cast<T*>(memory);
}

// Unpacks a colour whose lowest byte is the first component; the top byte is ignored. For 0xFF8040
// and scale 1 the result is 64/255 = 0.251, 128/255 = 0.502 and 1.0. The scale is not clamped and
// does not touch w.
void channel(float out[4], uint32_t packed, float scale, float w)
{
    out[0] = float(packed & 0xFF) / 255.0f * scale;
    out[1] = float((packed >> 8) & 0xFF) / 255.0f * scale;
    out[2] = float((packed >> 16) & 0xFF) / 255.0f * scale;
    out[3] = w;
}

} // namespace

// Overwrites the pause command with zeros so that the chain can run past it, then wakes the chain.
// Everything the chain is to execute next, including the next pause point or the return, must
// already be in the list, because it may run on at once.
void QeRenderer::releasePause(QeJobCommand* pause)
{
    if (pause != nullptr)
        qeJobCommandStore(pause, 0, 0);
    renderingChain->wake();
}

// Rebuilds the reflection camera from the main one each frame, before the views are made. A camera
// at (3, 2, 5) gives a mirror at (3, -2, 5). Negating y in all four rows also flips the sign of
// the determinant, which describeVisibilityRequest looks for.
void QeRenderer::updateReflectionCamera()
{
    QeRnSceneCamera* source = sceneManager->findCamera("camera0");
    QeRnSceneCamera* mirror = sceneManager->findCamera("cameraRefl");
    if (source == nullptr || mirror == nullptr || source == mirror)
        return;
    // The assignment below copies the whole camera, name included. Without restoring the name, the
    // next findCamera("cameraRefl") would no longer match this camera.
    const QeFixedString32 name = mirror->name;
    *mirror = *source;
    mirror->name = name;
    // A mirror in the plane y = 0; its view matrix follows when its projection is recomputed.
    for (QeVector4& row : mirror->cameraToWorld.row)
        row.y = -row.y;
}

// Stores this scene's values in the parameter system under the scene's own scope list. They reach
// the command buffer only when writeSceneBuffer emits the constant blocks afterwards. The clip
// distances and the pixel size are divided by here, so they must not be zero.
void QeRenderer::setSceneConstants(QeRnScene& scene, const QeRnView& view)
{
    QeRnParameterSystem* system = parameterSystem;
    if (system == nullptr || !system->isBuilt())
        return;
    const uint32_t list = scopeListIndex(scene);
    const QeRnSceneCamera& camera = *scene.camera;
    QeMatrix4 projection;
    camera.getProjection(&projection, scene.aspect);
    QeMatrix4 inverse;
    // A view-projection that cannot be inverted gives the identity, so the shaders never receive
    // an unset matrix.
    if (!qeMatrixInverse(&inverse, view.viewProjection))
        qeMatrixIdentity(&inverse);
    const QeRnLightData& key = lightPlugin != nullptr ? lightPlugin->getKeyLight() : qeRnDefaultKeyLight();
    const uint32_t* h = sceneParameters;
    system->setListMatrix(h[QE_RN_SCENE_PROJECTION], &projection.row[0].x, list);
    system->setListMatrix(h[QE_RN_SCENE_VIEW], &camera.view.row[0].x, list);
    system->setListMatrix(h[QE_RN_SCENE_VIEW_INVERSE], &camera.cameraToWorld.row[0].x, list);
    system->setListMatrix(h[QE_RN_SCENE_VIEW_PROJECTION], &view.viewProjection.row[0].x, list);
    system->setListMatrix(h[QE_RN_SCENE_VIEW_PROJECTION_INVERSE], &inverse.row[0].x, list);
    const float w = float(scene.pixelWidth), ht = float(scene.pixelHeight);
    // Row 3 of cameraToWorld is the camera's position; the matrices here keep the translation in
    // the last row.
    const QeVector4& p = camera.cameraToWorld.row[3];
    // The rows pair up by position with vectorHandles below, and the loop's count of 5 must match
    // both arrays. A 1280 by 720 scene gives the third row as 1280, 720, 0.00078 and 0.00139.
    const float vectors[][4] = {
        {camera.nearClip, camera.farClip, 1.0f / camera.nearClip, 1.0f / camera.farClip},
        {p.x, p.y, p.z, 0.0f},
        {w, ht, 1.0f / w, 1.0f / ht},
        {0.5f, 0.56f, 0.6f, 1.0f / 1200.0f},
        {0.06f, 0.07f, 0.1f, 1.0f / 300.0f},
    };
    const uint32_t vectorHandles[] = {QE_RN_SCENE_Z_RANGE, QE_RN_SCENE_EYE_POSITION, QE_RN_SCENE_VIEWPORT_DIM,
                                      QE_RN_SCENE_FOG_PARAMS0, QE_RN_SCENE_FOG_PARAMS1};
    for (uint32_t i = 0; i < 5; ++i)
        system->setListVector(h[vectorHandles[i]], vectors[i], list);
    float value[4];
    // The fog takes the key light's colour scaled by 1.4, so a full component ends above one; the
    // light colour further down uses the same source unscaled, with the intensity in w.
    channel(value, key.colour, 1.4f, 1.0f);
    system->setListVector(h[QE_RN_SCENE_FOG_PARAMS2], value, list);
    const float fog3[4] = {1.5f, 1.0f, 0.0f, 0.0f};
    system->setListVector(h[QE_RN_SCENE_FOG_PARAMS3], fog3, list);
    const float direction[4] = {key.direction.x, key.direction.y, key.direction.z, 0.0f};
    system->setListVector(h[QE_RN_SCENE_LIGHT_DIRECTION], direction, list);
    const float hdr[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    system->setListVector(h[QE_RN_SCENE_HDR], hdr, list);
    channel(value, key.colour, 1.0f, key.intensity);
    system->setListVector(h[QE_RN_SCENE_LIGHT_COLOUR], value, list);
    channel(value, key.ambient, 1.0f, key.specularIntensity);
    system->setListVector(h[QE_RN_SCENE_ENV_AMBIENT], value, list);
    // Every copy of every scope: the default scope's range holds them all.
    const float a = float(time1Total), b = float(time2Total);
    // The first total fills x and y, the second z and w.
    const float time[4] = {a, a, b, b};
    system->setGroupVector(h[QE_RN_SCENE_TIME], time);
}

// Fills the command buffer that the scene's draw jobs later read: viewport, the plugins' commands,
// constant blocks, end record. The pixel rectangle must be up to date, which countScenes sees to
// for scenes with a target set, and the view-projection must already be computed.
void QeRenderer::writeSceneBuffer(QeRnSceneWork& work, const QeRnView& view)
{
    QeRnScene& scene = *work.scene;
    QeFrameBuffer& buffer = scene.sceneCommands;
    QEerrno err = qeRnWriteViewport(buffer, int32_t(scene.pixelX), int32_t(scene.pixelY), int32_t(scene.pixelWidth),
                                    int32_t(scene.pixelHeight), 0.0f, 1.0f);
    setSceneConstants(scene, view);
    // The plugins run after the scene constants are set and before the blocks are emitted, so a
    // parameter value that a plugin sets for this list still goes out with this scene.
    for (uint32_t i = 0; host != nullptr && i < host->getPluginCount(); ++i)
        host->getPlugin(i)->prepareScene(buffer, work);
    // The first error is kept and the later writes are skipped, so one test at the end covers the
    // viewport, the constants and the end record.
    if (err == QE_OK && parameterSystem != nullptr)
        err = parameterSystem->emitConstantBlocks(buffer, scopeListIndex(scene));
    if (err == QE_OK)
        err = qeRnWriteEnd(buffer);
    // Resetting the buffer also drops the viewport and whatever the plugins wrote, not just the
    // constants. The end record then lands at the start, and the readers find an empty but
    // finished buffer.
    if (err != QE_OK) {
        // The buffer must still end: cut it back to an end record at its start.
        buffer.used = 0;
        qeRnWriteEnd(buffer);
        qeTraceChannel("RENDER", "QeRenderer: the scene buffer of \"%s\" is full; the scene is drawn without its constants\n",
                       scene.name.c_str());
    }
}

namespace {

// Counts the active scenes, and among them the main ones, which are those without a callback. It
// also refreshes the pixel rectangle of each main scene that has a target set; the viewport and
// the viewport constants use those numbers later in the frame.
void countScenes(const QeRnSceneList& setup, uint32_t* allCount, uint32_t* mainCount)
{
    *allCount = 0;
    *mainCount = 0;
    for (QeRnScene* scene = setup.first; scene != nullptr; scene = scene->next) {
        if (!isActive(*scene))
            continue;
        ++*allCount;
        if (scene->callback == nullptr) {
            ++*mainCount;
            if (scene->targetSet != nullptr)
                scene->updatePixelRectangle();
        }
    }
}

// Gathers what the visibility jobs need to know about one view. The frustum comes from the view's
// own camera, while the eye position comes from the point-of-interest camera, so the two can
// differ.
void describeVisibilityRequest(const QeRnView& view, QeRnVisibilityRequest* request)
{
    const QeMatrix4& placement = view.camera->cameraToWorld;
    // A mirrored camera (negative determinant) turns the frustum's planes inside out.
    const float det = qeVec3Dot(placement.row[0], qeVec3Cross(placement.row[1], placement.row[2]));
    memset(static_cast<void*>(request), 0, sizeof(*request));
    // For an identity camera mirrored in y the rows are (1,0,0), (0,-1,0) and (0,0,1). The cross
    // product of the last two is (-1,0,0), the determinant is -1, and the planes are turned back.
    request->frustum.setFromMatrix(view.viewProjection, det < 0.0f);
    request->viewProjection = view.viewProjection;
    request->view = view.camera->view;
    const QeVector4& eye = view.poiCamera->cameraToWorld.row[3];
    request->eye = QeVector4{eye.x, eye.y, eye.z, 1.0f};
    memcpy(request->sceneIdMask, view.sceneIdMask, sizeof(request->sceneIdMask));
    request->poiIndex = view.poiIndex;
    request->mainViewIndex = view.mainViewIndex;
    request->passBits = view.passBits;
    request->sceneCount = view.sceneCount;
}

void describeSceneVisibility(const QeRnScene& scene, const QeRnView& view, QeRnSceneVisDesc* desc)
{
    desc->drawCalls.shareFrom(scene.drawCalls);
    memcpy(desc->sceneIdMask, scene.sceneIdMask, sizeof(desc->sceneIdMask));
    // The first technique alone decides the pass bit used for visibility; without one the scene
    // contributes no bit. describeChunk, by contrast, passes on up to four techniques.
    desc->passBits = scene.techniqueCount != 0 && scene.techniques[0] != nullptr ? scene.techniques[0]->passBit : 0;
    desc->mainViewIndex = view.mainViewIndex;
    desc->sortKind = scene.sortType;
    desc->typeMask = scene.sceneTypeMask;
}

} // namespace

// Makes one work entry for each active scene and a second, separate one for each main scene. Only
// the main entry later receives the view, visible list, item count and timings. Both arrays keep
// the order of the set-up, which submitScenes relies on to match them. On failure nothing stays
// allocated and the frame is dropped.
bool QeRenderer::createSceneWork(const QeRnSceneList& setup, QeRnFrameScenes& frame)
{
    countScenes(setup, &frame.allCount, &frame.mainCount);
    frame.allWork = allocateArray<QeRnSceneWork>(allocator, frame.allCount);
    frame.mainWork = allocateArray<QeRnSceneWork>(allocator, frame.mainCount);
    if ((frame.allCount != 0 && frame.allWork == nullptr) || (frame.mainCount != 0 && frame.mainWork == nullptr)) {
        allocator->deallocate(frame.allWork);
        allocator->deallocate(frame.mainWork);
        qeSetErrno(QE_ENOMEM);
        return false;
    }
    // Reset before the loop, because allocateDrawCallBuffer adds each scene's share to it.
    drawCallBytesAllocated = 0;
    uint32_t all = 0, main = 0;
    for (QeRnScene* scene = setup.first; scene != nullptr; scene = scene->next) {
        if (!isActive(*scene))
            continue;
        // The array is only zeroed memory, so the object is constructed in place. releaseFrame
        // calls the matching destructor by hand before it frees the block.
        new (&frame.allWork[all]) QeRnSceneWork();
        frame.allWork[all++].scene = scene;
        if (scene->callback != nullptr)
            continue;
        QeRnSceneWork& work = *new (&frame.mainWork[main++]) QeRnSceneWork();
        work.scene = scene;
        allocateDrawCallBuffer(*scene);
    }
    return true;
}

// Uses the scene's own size when it has one and the default from the settings otherwise. A failed
// allocation leaves the scene with a null range of capacity 0 and does not stop the frame.
// releaseDrawCallBuffers gives the memory back.
void QeRenderer::allocateDrawCallBuffer(QeRnScene& scene)
{
    const uint32_t bytes = scene.drawCallBufferSize != 0 ? scene.drawCallBufferSize : settings.defaultSCBDrawcallMemorySize;
    uint8_t* memory = bytes != 0 ? static_cast<uint8_t*>(scbPool->allocate(bytes, 16)) : nullptr;
    scene.drawCalls.setRange(memory, memory != nullptr ? bytes : 0);
    drawCallBytesAllocated += memory != nullptr ? bytes : 0;
}

// The arrays are sized for the worst case, in which no two main scenes share a view. With three
// main scenes that is three views and nine scene slots, and view 1 owns slots 3 to 5. If an
// allocation fails the view count stays 0: the frame goes on, but its scenes have no view and are
// not submitted.
void QeRenderer::createViews(QeRnFrameScenes& frame)
{
    const uint32_t mainCount = frame.mainCount;
    frame.views = allocateArray<QeRnView>(allocator, mainCount);
    frame.viewScenes = allocateArray<QeRnSceneWork*>(allocator, mainCount * mainCount);
    frame.poiCameras = allocateArray<QeRnSceneCamera*>(allocator, mainCount);
    frame.viewCount = 0;
    frame.poiCount = 0;
    if (mainCount != 0 && (frame.views == nullptr || frame.viewScenes == nullptr || frame.poiCameras == nullptr))
        qeSetErrno(QE_ENOMEM);
    else if (mainCount != 0)
        frame.viewCount = buildViews(frame.mainWork, mainCount, frame.views, frame.viewScenes, frame.poiCameras,
                                     &frame.poiCount);
}

// Groups the drawable main scenes into views and returns the number of views. Scenes share a view
// when camera, point-of-interest camera and aspect are all equal, so that visibility is requested
// once for the group. It relies on the view array being zeroed, because scene counts and masks are
// only added to.
uint32_t QeRenderer::buildViews(QeRnSceneWork* mainWork, uint32_t mainCount, QeRnView* views, QeRnSceneWork** viewScenes,
                                QeRnSceneCamera** poiCameras, uint32_t* poiCount)
{
    // Zero when the type bit is not available; the test at the end of the loop then leaves each
    // view with a main view index of -1.
    const uint32_t mainBit = qeRnIdBitOrZero(sceneManager->getSceneTypes().find("MAIN_SCENE"));
    uint32_t viewCount = 0;
    int32_t nextMainView = 0;
    *poiCount = 0;
    for (uint32_t s = 0; s < mainCount; ++s) {
        QeRnSceneWork& work = mainWork[s];
        QeRnScene& scene = *work.scene;
        if (!isDrawable(scene))
            continue;
        uint32_t poi = 0;
        // A linear search keeps each point-of-interest camera in the list once. When it finds
        // nothing, poi equals the old count, which is exactly the index the camera is then stored
        // at.
        while (poi < *poiCount && poiCameras[poi] != scene.poiCamera)
            ++poi;
        if (poi == *poiCount)
            poiCameras[(*poiCount)++] = scene.poiCamera;
        QeRnView* view = nullptr;
        for (uint32_t v = 0; v < viewCount && view == nullptr; ++v)
            if (views[v].camera == scene.camera && views[v].poiCamera == scene.poiCamera && views[v].aspect == scene.aspect)
                view = &views[v];
        if (view == nullptr) {
            view = &views[viewCount];
            view->camera = scene.camera;
            view->poiCamera = scene.poiCamera;
            view->poiIndex = poi;
            view->aspect = scene.aspect;
            view->viewNumber = viewCount;
            view->mainViewIndex = -1;
            // Each view owns a row of mainCount slots. A scene joins one view only, so a row
            // cannot overflow even if all scenes share the view.
            view->scenes = viewScenes + size_t(viewCount) * mainCount;
            ++viewCount;
        }
        const uint32_t passBits = scene.techniqueCount != 0 && scene.techniques[0] != nullptr ? scene.techniques[0]->passBit : 0;
        // The view collects the union of its scenes' pass bits and id masks; the per-scene
        // descriptors keep the individual values.
        view->passBits |= passBits;
        for (uint32_t w = 0; w < 4; ++w)
            view->sceneIdMask[w] |= scene.sceneIdMask[w];
        view->scenes[view->sceneCount++] = &work;
        work.view = view;
        // The first scene of the main type numbers its view, and further ones in the same view
        // change nothing. If only the second and third views hold such scenes, the indices become
        // -1, 0 and 1.
        if ((scene.sceneTypeMask & mainBit) != 0 && mainBit != 0 && view->mainViewIndex < 0)
            view->mainViewIndex = nextMainView++;
    }
    return viewCount;
}

// Lets the shadow plugin prepare its scenes for this frame's views. The change of set-up comes in
// as a parameter because renderScenes has already cleared the request by now. The scan is repeated
// only after a change or when this set-up has not been scanned yet.
void QeRenderer::updateShadows(const QeRnSceneList& setup, QeRnFrameScenes& frame, bool setupChanged)
{
    if (shadowPlugin == nullptr)
        return;
    if (setupChanged || !shadowPlugin->hasScanned(setup))
        shadowPlugin->scanScenes(setup);
    shadowPlugin->beginFrame(frame.viewCount);
    for (uint32_t v = 0; v < frame.viewCount; ++v)
        shadowPlugin->setViewKey(frame.views[v].camera, frame.views[v].mainViewIndex);
    shadowPlugin->runScenes(setup);
}

// The projection is fetched with the view's aspect, because two views may use one camera with
// different aspects. The product is view times projection, in that order, to match matrices with
// the translation in the last row.
void QeRenderer::updateViewProjections(QeRnFrameScenes& frame)
{
    for (uint32_t v = 0; v < frame.viewCount; ++v) {
        QeRnView& view = frame.views[v];
        view.camera->updateProjection();
        QeMatrix4 projection;
        view.camera->getProjection(&projection, view.aspect);
        qeMatrixMultiply(&view.viewProjection, view.camera->view, projection);
    }
}

void QeRenderer::writeSceneBuffers(QeRnFrameScenes& frame)
{
    // Scenes that joined no view are passed over here, as they are in createVisibleLists and
    // submitScenes; writeSceneBuffer needs the view's matrix.
    for (uint32_t s = 0; s < frame.mainCount; ++s)
        if (frame.mainWork[s].view != nullptr)
            writeSceneBuffer(frame.mainWork[s], *frame.mainWork[s].view);
}

void QeRenderer::createVisibleLists(QeRnFrameScenes& frame)
{
    // Each list has a fixed capacity from the settings. When there is no frame pool the lists stay
    // null, which the later steps treat as a scene with no items.
    for (uint32_t s = 0; s < frame.mainCount && framePool != nullptr; ++s)
        if (frame.mainWork[s].view != nullptr)
            frame.mainWork[s].list = QeRnVisibleList::create(*framePool, settings.maximumVisibleItemsPerScene);
}

// Turns the debug toggles into flag bits for the model plugin. This must precede runVisibility,
// where the sources add their jobs and the chain starts.
void QeRenderer::passVisibilityOptions()
{
    if (newModelPlugin == nullptr)
        return;
    const uint8_t flags = (frameOptions.toggleTrack ? QE_RN_VIS_TRACK_LIMITED : 0) |
                          (frameOptions.toggleSkinnedObjects ? QE_RN_VIS_SKIP_SKINNED : 0) |
                          (frameOptions.toggleForceMaxLOD ? QE_RN_VIS_FORCE_LAST_LOD : 0);
    newModelPlugin->setFrameOptions(frameOptions.cullingThreshold, flags, frameOptions.lodGroupRange,
                                    sceneManager->getLocalPlayerCount());
}

// Appends a sync, an optional done signal and a new pause point, and returns the previous pause
// point without releasing it. The caller releases that one afterwards, so the chain cannot run
// beyond what has been written. It takes three commands with the signal and two without, and
// callers reserve room for that.
QeJobCommand* QeRenderer::addPausePoint(QeJobCommandList& list, bool signalDone)
{
    QeJobCommand* previous = pausePoint;
    list.addSync();
    // The signal stands between the sync and the pause: the jobs before it have finished when the
    // render thread is told so, and the chain then holds until more work is appended.
    if (signalDone) {
        const QeJobCommand done = renderingChain->getSignalDoneCommand();
        list.addCommand(done.word0, done.word1);
    }
    pausePoint = list.addLightweightSync();
    return previous;
}

// Closes the batch for good: the sync and return are written behind the pause point before it is
// released, and then the render thread waits for the end. With the pause point cleared, nothing
// more may be appended this frame.
void QeRenderer::endBatch(QeJobCommandList& list)
{
    list.addSync();
    list.addReturn();
    releasePause(pausePoint);
    pausePoint = nullptr;
    renderingChain->waitDone();
}

// Has the scene job sources add their jobs for all views, then runs them and waits. One descriptor
// array serves all views, and each view takes a run of consecutive entries through descNext.
void QeRenderer::runVisibility(QeRnFrameScenes& frame)
{
    uint32_t descTotal = 0;
    for (uint32_t v = 0; v < frame.viewCount; ++v)
        descTotal += frame.views[v].sceneCount;
    QeRnSceneVisDesc* descs = allocateArray<QeRnSceneVisDesc>(allocator, descTotal);
    if (descs != nullptr)
        for (uint32_t i = 0; i < descTotal; ++i)
            new (&descs[i]) QeRnSceneVisDesc();
    else if (descTotal != 0)
        qeSetErrno(QE_ENOMEM);
    // The sources start their frame even when there are no views, before the first request reaches
    // them.
    for (uint32_t i = 0; i < host->getSceneJobSourceCount(); ++i)
        host->getSceneJobSource(i)->beginFrame(frame.viewCount, frame.poiCount);
    uint32_t descNext = 0;
    for (uint32_t v = 0; v < frame.viewCount; ++v)
        addViewSceneJobs(frame.views[v], descs, descTotal, &descNext);
    startVisibilityJobs();
    // The descriptors may go only now: startVisibilityJobs has either waited for the jobs that
    // read them or not run those jobs at all.
    for (uint32_t i = 0; descs != nullptr && i < descTotal; ++i)
        descs[i].~QeRnSceneVisDesc();
    if (descs != nullptr)
        allocator->deallocate(descs);
}

// Builds one view's request and offers it to each source. The request and the job description live
// on this stack frame and are gone before the chain is kicked, so a source must copy whatever its
// jobs need from them.
void QeRenderer::addViewSceneJobs(QeRnView& view, QeRnSceneVisDesc* descs, uint32_t descTotal, uint32_t* descNext)
{
    QeRnVisibilityRequest request;
    describeVisibilityRequest(view, &request);
    uint32_t descStart = 0, descCount = 0;
    // Without descriptors, or without enough of them left, the view keeps a count of 0. The
    // sources are still called, but with no scene to work on.
    if (descs == nullptr || *descNext + view.sceneCount > descTotal) {
        qeSetErrno(QE_EINVAL);
    } else {
        descStart = *descNext;
        descCount = view.sceneCount;
        *descNext += view.sceneCount;
    }
    // The view's visible lists, then its scenes, in one block of the frame pool.
    void** arrays = framePool != nullptr ? static_cast<void**>(framePool->allocate(
                                               (2 * view.sceneCount + 1) * uint32_t(sizeof(void*)), 16))
                                         : nullptr;
    // With three scenes the block has seven pointers: 0 to 2 are the visible lists and 3 to 5 the
    // scenes, both in the view's scene order. The view keeps a pointer into it, so it is valid
    // until the frame pool is reset.
    view.lists = reinterpret_cast<QeRnVisibleList**>(arrays);
    QeRnScene** scenes = arrays != nullptr ? reinterpret_cast<QeRnScene**>(arrays + view.sceneCount) : nullptr;
    for (uint32_t s = 0; s < view.sceneCount; ++s) {
        QeRnSceneWork& work = *view.scenes[s];
        if (arrays != nullptr) {
            view.lists[s] = work.list;
            scenes[s] = work.scene;
        }
        if (s < descCount)
            describeSceneVisibility(*work.scene, view, &descs[descStart + s]);
    }
    // Without its list array a view gives its sources no scene.
    const QeRnSceneJobRequest jobs = {&request, view.lists, descs, descStart, view.lists != nullptr ? descCount : 0,
                                      &jobBatch->list, scenes, view.viewNumber};
    for (uint32_t i = 0; i < host->getSceneJobSourceCount(); ++i)
        host->getSceneJobSource(i)->addSceneJobs(jobs);
}

void QeRenderer::startVisibilityJobs()
{
    // A list the sources filled to the end cannot be closed: the chain is not started and this
    // frame's jobs do not run.
    QeJobCommandList& list = jobBatch->list;
    // Three commands are for the pause point added next, and kCloseCommands more stay free for the
    // end of the batch. Returning here leaves pausePoint null, which is how renderScenes learns
    // that the stage did not run.
    if (!hasRoom(list, 3, kCloseCommands)) {
        qeTraceChannel("RENDER", "QeRenderer: the job command list is full; this frame's visibility jobs do not run\n");
        return;
    }
    addPausePoint(list, true);
    // The render thread waits for the visibility stage; the chain then stops at the pause point
    // while the sort jobs are appended behind it.
    if (renderingChain->kick() == QE_OK)
        renderingChain->waitDone();
    else
        pausePoint = nullptr;
}

// The billboards are written into the mapped buffer pair and unmapped before any draw is recorded.
void QeRenderer::fillParticles()
{
    // When the mapping fails no fill job is added and there is nothing to unmap.
    if (particleManager == nullptr || !particleManager->mapFrameBuffers())
        return;
    QeJobCommandList& list = jobBatch->list;
    // The count is compared after both submissions, so a frame in which no fill job was added
    // skips the extra pause point and the wait.
    const uint32_t before = list.count;
    particleManager->submitFillJobs(list, 0);
    particleManager->submitFillJobs(list, 1);
    if (list.count != before && hasRoom(list, 3, kCloseCommands)) {
        // The argument is evaluated first, so the new pause point stands behind the fill jobs
        // before the old one is released. The wait then ends when the fill jobs are done, ahead of
        // the unmapping.
        releasePause(addPausePoint(list, true));
        renderingChain->waitDone();
    }
    particleManager->unmapFrameBuffers();
}

// Reads how many items visibility left in each list and adds a sort job where one is useful. The
// jobs do not start here; they lie behind the current pause point until releaseSortJobs.
void QeRenderer::addSortJobs(QeRnFrameScenes& frame, bool running)
{
    QeJobCommandList& list = jobBatch->list;
    for (uint32_t s = 0; s < frame.mainCount; ++s) {
        QeRnVisibleList* visible = frame.mainWork[s].list;
        const uint32_t count = visible != nullptr ? visible->getCount() : 0;
        // Stored before any of the exits below, because splitting into chunks and the cost factors
        // need the count even for a scene that is not sorted.
        frame.mainWork[s].itemCount = count;
        // Fewer than two items are already in order. A scene that gets no sort job for another
        // reason is still drawn, in the order in which visibility wrote its items.
        if (count < 2 || !running || !hasRoom(list, 1, kCloseCommands) || framePool == nullptr)
            continue;
        // The sort's scratch comes from the frame pool.
        QeRnSortRecord* record = static_cast<QeRnSortRecord*>(framePool->allocate(sizeof(QeRnSortRecord), 16));
        // Room for half the items, rounded up: seven items get a scratch of four.
        QeRnVisibleItem* scratch =
            static_cast<QeRnVisibleItem*>(framePool->allocate((count + 1) / 2 * uint32_t(sizeof(QeRnVisibleItem)), 16));
        QeJob* job = record != nullptr && scratch != nullptr ? host->allocateJobDescriptors(1) : nullptr;
        if (job == nullptr) {
            qeSetErrno(QE_ENOMEM);
            continue;
        }
        *record = QeRnSortRecord{visible->items, count, scratch};
        job->userData = reinterpret_cast<uintptr_t>(record);
        job->setEntry(&qeRnSortVisibleList);
        list.addJob(job);
    }
}

void QeRenderer::releaseSortJobs(bool serial)
{
    // The sort runs past the visibility pause point. Serial submission waits for it here and
    // ends the batch at once; parallel submission appends its draw jobs behind the new pause point.
    QeJobCommandList& list = jobBatch->list;
    // The done signal is added only for the serial case, since only there does a wait follow
    // directly. Serial use then takes four commands with the return, and parallel use two here and
    // two in endBatch, both within the five kept free.
    releasePause(addPausePoint(list, serial));
    if (serial) {
        renderingChain->waitDone();
        list.addReturn();
        releasePause(pausePoint);
        pausePoint = nullptr;
    }
}

// What the submission carries from scene to scene: the chunks recorded by draw jobs that are not
// submitted yet, and whether the batch still has a pause point to append behind.
struct QeRnFrameSubmission {
    struct RecordedChunk {
        QeRnChunkRecord record;
        QeRnDrawJobParams* params;
    };
    QeRnSubmitState state;
    RecordedChunk* recorded; // deferredContextCount of them; null: every chunk is drawn here
    // Also the index of the next free deferred context: entry i was recorded on context i. It may
    // drop to 0 only once the recorded chunks have been submitted.
    uint32_t used;
    // True while a pause point is pending. Once false it stays false for the frame, and the
    // remaining chunks are drawn on the immediate context.
    bool chainOpen;
};

namespace {

// Recorded chunks go out in recording order once their jobs have run.
void submitRecorded(QeRnFrameSubmission& submission)
{
    for (uint32_t i = 0; i < submission.used; ++i)
        qeRnSubmitChunk(submission.state, submission.recorded[i].record, *submission.recorded[i].params);
    // From here on the deferred contexts can be given to new chunks.
    submission.used = 0;
}

// Collects what submission needs to know about a chunk beyond its draw parameters. The scene must
// have a view. Pass bits past the technique count, or for a null technique, stay 0.
QeRnChunkRecord describeChunk(const QeRnSceneWork& work, const QeRnDrawJobParams& params)
{
    const QeRnScene& scene = *work.scene;
    QeRnChunkRecord chunk = {};
    chunk.viewProjection = work.view->viewProjection;
    for (uint32_t p = 0; p < scene.techniqueCount && p < 4; ++p)
        chunk.passBits[p] = scene.techniques[p] != nullptr ? scene.techniques[p]->passBit : 0;
    chunk.sceneIndex = params.sceneIndex;
    chunk.scene = params.scene;
    chunk.deferred = params.deferred;
    return chunk;
}

// Submits the chunk's state first and then draws it on this thread. The time covers the drawing
// alone and is added up, because a scene may consist of several chunks. The draw jobs are given
// the same counter, so the cost factor sees both kinds of chunk.
void drawChunkNow(QeRnFrameSubmission& submission, const QeRnChunkRecord& chunk, const QeRnDrawJobParams& params,
                  QeRnSceneWork& work)
{
    qeRnSubmitChunk(submission.state, chunk, params);
    const auto start = std::chrono::steady_clock::now();
    qeRnDrawChunk(params);
    work.drawMicroseconds.fetch_add(uint32_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count()));
}

} // namespace

// Runs the draw jobs queued so far, waits for them and submits what they recorded. Afterwards no
// recorded chunk is pending and the contexts are free again, whether the batch goes on or had to
// end.
void QeRenderer::flushRecorded(QeRnFrameSubmission& submission)
{
    QeJobCommandList& list = jobBatch->list;
    // Three commands for the next pause point, and two for the sync and return that endBatch still
    // has to write later.
    if (!hasRoom(list, 3, 2)) {
        submission.chainOpen = false; // no room to pause again: the batch ends here
        endBatch(list);
    } else {
        releasePause(addPausePoint(list, true));
        renderingChain->waitDone();
    }
    submitRecorded(submission);
}

// Fills the parameters for one chunk, used alike by a draw job and by drawing on the spot. They
// point into the scene and its work entry, so both, along with the draw-call buffer, must stay as
// they are until the draw jobs have finished.
void QeRenderer::describeDrawJob(QeRnDrawJobParams& params, QeRnSceneWork& work, uint32_t sceneIndex, uint32_t first,
                                 uint32_t count, QeGfxDeferredContext* deferred)
{
    QeRnScene& scene = *work.scene;
    params = QeRnDrawJobParams{};
    params.sceneIndex = sceneIndex;
    params.deferred = deferred;
    params.context = deferred != nullptr ? static_cast<QeGfxContext*>(deferred) : static_cast<QeGfxContext*>(device);
    params.targetSetup = scene.targetSet != nullptr ? scene.targetSet->setupObject : nullptr;
    params.passCount = scene.techniqueCount;
    // A scene without a visible list gets no items, whatever count was passed in.
    params.items = work.list != nullptr ? work.list->items + first : nullptr;
    params.itemCount = work.list != nullptr ? count : 0;
    // The row belongs to the same scope list that setSceneConstants wrote for this scene; another
    // index would bind another scene's resources.
    params.resourceTable = parameterSystem != nullptr ? parameterSystem->getSymbolRow(scopeListIndex(scene)) : nullptr;
    params.resourceCount = params.resourceTable != nullptr ? parameterSystem->getSymbolCount() : 0;
    params.drawMicroseconds = &work.drawMicroseconds;
    params.sceneBuffer = scene.sceneCommands.base;
    params.sceneBufferBytes = scene.sceneCommands.used;
    params.drawCalls = scene.drawCalls.base;
    params.drawCallBytes = scene.drawCalls.capacity;
    params.scene = &scene;
}

void QeRenderer::traceContextsExhausted()
{
    // Limits the messages to one frame in a hundred: frame 300 reports, frames 301 to 399 do not.
    if (frameCount % 100 != 0)
        return;
    qeTraceChannel("RENDER", "QeRenderer: All deferred contexts have been used this frame. This will likely cause performance loss!\n");
    qeTraceChannel("RENDER", "QeRenderer: Consider increasing the number of deferred contexts (=%d).\n",
                   int(settings.deferredContextCount));
}

// Sends one range of a scene's items on its way, either as a draw job or drawn at once. Chunks
// must come in scene order; recorded chunks are submitted before any chunk drawn here, which keeps
// the output in that order.
void QeRenderer::submitChunk(QeRnFrameSubmission& submission, QeRnSceneWork& work, uint32_t sceneIndex, uint32_t first,
                             uint32_t count)
{
    // Each recorded chunk occupies one deferred context. With four contexts, the fifth chunk first
    // waits for the other four and submits them, then starts again at context 0.
    if (submission.chainOpen && submission.used == deferredContextCount) {
        traceContextsExhausted();
        flushRecorded(submission);
    }
    // A chunk is recorded by a draw job on a deferred context when the batch is open and has room;
    // otherwise it is drawn here on the immediate context.
    const QeRnScene& scene = *work.scene;
    QeJobCommandList& list = jobBatch->list;
    QeRnDrawJobParams local;
    QeRnDrawJobParams* params = submission.chainOpen ? static_cast<QeRnDrawJobParams*>(host->allocateFrameMemory(
                                                           sizeof(QeRnDrawJobParams)))
                                                     : nullptr;
    // One command for the job itself. The three kept back are enough for endBatch's sync and
    // return, even when flushRecorded finds no room to pause again.
    QeJob* job = params != nullptr && hasRoom(list, 1, 3) ? host->allocateJobDescriptors(1) : nullptr;
    const bool record = job != nullptr && submission.recorded != nullptr && scene.targetSet != nullptr &&
                        scene.targetSet->setupObject != nullptr;
    if (!record) {
        // The chunk is finished before this call returns, so parameters on the stack are enough. A
        // recorded chunk takes them from frame memory instead, because its job reads them later.
        params = &local;
        if (submission.used != 0)
            flushRecorded(submission); // what was recorded goes first, so the output keeps scene order
    }
    describeDrawJob(*params, work, sceneIndex, first, count, record ? deferredContexts[submission.used] : nullptr);
    const QeRnChunkRecord chunk = describeChunk(work, *params);
    if (record) {
        job->bindings[0] = QeJobBinding::make(1, sizeof(QeRnDrawJobParams), params);
        job->setEntry(&qeRnDrawJob);
        list.addJob(job);
        submission.recorded[submission.used++] = QeRnFrameSubmission::RecordedChunk{chunk, params};
    } else {
        drawChunkNow(submission, chunk, *params, work);
    }
}

void QeRenderer::submitScene(QeRnFrameSubmission& submission, QeRnSceneWork& work, uint32_t sceneIndex)
{
    // The scene's items are cut into one chunk per deferred context it was given.
    const uint32_t contexts = work.contextCount != 0 ? work.contextCount : 1;
    // Rounded up, so the chunks cover all items: 10 items on 4 contexts give 3, 3, 3 and 1. Fewer
    // chunks than contexts can result: 6 items on 4 contexts give 2, 2 and 2.
    const uint32_t perChunk = (work.itemCount + contexts - 1) / contexts;
    uint32_t first = 0;
    // The body runs once even for an empty scene, so a scene with nothing visible still submits
    // one chunk with its target and scene buffer.
    do {
        const uint32_t left = work.itemCount - first;
        const uint32_t count = perChunk < left ? perChunk : left;
        submitChunk(submission, work, sceneIndex, first, count);
        first += count;
    } while (first < work.itemCount);
}

// Walks the main scenes in order, submits each one's chunks and ends the batch. When it returns,
// the chain has finished its work for this frame, which the steps that free buffers and lists
// depend on.
void QeRenderer::submitScenes(QeRnFrameScenes& frame, bool running, bool serial)
{
    const bool parallel = running && !serial && deferredContextCount != 0;
    qeRnDistributeContexts(frame.mainWork, frame.mainCount, deferredContextCount, settings.minimumDrawCallsPerContext,
                           parallel);
    QeRnFrameSubmission submission = {};
    QeRnSubmitState& state = submission.state;
    state.device = device;
    state.debugDraw = displayHook != nullptr && displayHook->isActive() ? displayHook->getDebugDraw() : nullptr;
    state.passMask = qeRnIdBitOrTop(passTable->findPass("main")) | qeRnIdBitOrTop(passTable->findPass("FEKartDriver"));
    state.currentIndex = -1;
    state.allWork = frame.allWork;
    state.sceneCount = frame.allCount;
    state.firstSubmission = true;
    submission.recorded = parallel ? allocateArray<QeRnFrameSubmission::RecordedChunk>(allocator, deferredContextCount)
                                   : nullptr;
    submission.chainOpen = running && !serial;

    uint32_t sceneIndex = 0; // the main scene's index among all scenes
    for (uint32_t s = 0; s < frame.mainCount; ++s) {
        QeRnSceneWork& work = frame.mainWork[s];
        // Both arrays follow the set-up's order, so the index only moves forward. For a main
        // scene, a callback scene and another main scene, the main ones get indices 0 and 2.
        while (sceneIndex < frame.allCount && frame.allWork[sceneIndex].scene != work.scene)
            ++sceneIndex;
        if (work.view != nullptr) // without one the scene is skipped this frame
            submitScene(submission, work, sceneIndex);
    }
    // The batch is ended before the last chunks are submitted, because their draw jobs may still
    // be recording until endBatch has waited.
    if (submission.chainOpen)
        endBatch(jobBatch->list);
    else if (running && serial)
        renderingChain->waitDone(); // the return of the serial batch
    // Otherwise no batch ran this frame, or it ended in a flush that found no room to pause again.
    submitRecorded(submission);
    qeRnFinishScene(state, frame.allCount, true);
    allocator->deallocate(submission.recorded);
}

void QeRenderer::updateCostFactors(QeRnFrameScenes& frame)
{
    // Measured microseconds per item, smoothed.
    for (uint32_t s = 0; s < frame.mainCount; ++s) {
        QeRnSceneWork& work = frame.mainWork[s];
        // With an old factor of 2.0 and 500 microseconds for 100 items, the new one is 0.01 * 5 +
        // 0.99 * 2 = 2.03. A scene without items keeps its factor. The counters must be complete,
        // so this comes after submitScenes.
        if (work.itemCount != 0)
            work.scene->costFactor = 0.01f * (float(work.drawMicroseconds.load()) / float(work.itemCount)) +
                                     0.99f * work.scene->costFactor;
    }
}

// Replaces the previous frame's statistics and decides whether the warning mark is shown. It must
// run before releaseDrawCallBuffers, which clears the ranges it reads. The entries point at the
// scenes' own names, so they may not be read after a scene is gone.
void QeRenderer::recordSceneStatistics(QeRnFrameScenes& frame)
{
    const uint32_t mainCount = frame.mainCount;
    allocator->deallocate(sceneStatistics);
    sceneStatistics = allocateArray<QeRendererSceneStatistics>(allocator, mainCount);
    sceneStatisticsCount = sceneStatistics != nullptr ? mainCount : 0;
    drawCallBytesUsed = 0;
    bool warning = false;
    for (uint32_t s = 0; s < mainCount; ++s) {
        QeRnScene& scene = *frame.mainWork[s].scene;
        const uint32_t used = scene.drawCalls.counterAddress->load(std::memory_order_relaxed);
        // The counter can run past the end of the buffer, so the number shown and added up is cut
        // to the capacity.
        const uint32_t shown = used < scene.drawCalls.capacity ? used : scene.drawCalls.capacity;
        // Warns from 95 per cent on: a capacity of 1000 bytes does so at 950. A scene without a
        // buffer is left out, since 0 of 0 would pass the first test.
        if (shown >= uint32_t(0.95 * scene.drawCalls.capacity) && scene.drawCalls.capacity != 0)
            warning = true;
        // Warns slightly before the list is full: with a maximum of 1024 items, from 1019 on.
        if (frame.mainWork[s].list != nullptr && frame.mainWork[s].list->getCount() + 5 >= settings.maximumVisibleItemsPerScene)
            warning = true;
        drawCallBytesUsed += shown;
        if (sceneStatistics != nullptr)
            sceneStatistics[s] = QeRendererSceneStatistics{scene.name.c_str(), scene.drawCalls.capacity, shown};
    }
    bufferWarning = warning;
}

void QeRenderer::releaseDrawCallBuffers(QeRnFrameScenes& frame)
{
    for (uint32_t s = 0; s < frame.mainCount; ++s) {
        QeRnScene& scene = *frame.mainWork[s].scene;
        if (scene.drawCalls.base != nullptr)
            scbPool->deallocate(scene.drawCalls.base);
        // The scene outlives the frame, so its range must not keep pointing at freed memory;
        // createSceneWork sets a new one next frame.
        scene.drawCalls.setRange(nullptr, 0);
    }
}

void QeRenderer::drawWarningMarks()
{
    // A full buffer or list marks the screen red; a job array that had to grow, cyan.
    const bool grown = jobBatch->grown;
    for (uint32_t mark = 0; mark < 2 && blitter != nullptr; ++mark) {
        if (!(mark == 0 ? bufferWarning : grown))
            continue;
        QeBlitQuad quad;
        quad.reset();
        // Both marks use the same strip, the full width and a twentieth of the height, so when
        // both conditions hold they cover each other.
        quad.setRectangle(0.0f, 0.95f, 1.0f, 1.0f);
        for (float* colour : quad.colours) {
            colour[0] = mark == 0 ? 1.0f : 0.0f;
            colour[1] = colour[2] = mark == 0 ? 0.0f : 1.0f;
            colour[3] = 1.0f;
        }
        blitter->setTexture(nullptr);
        blitter->addQuads(&quad, 1);
    }
}

// Ends the frame for everything that lived only in it. The chain must be finished, as jobs read
// the scene buffers, lists and work entries. The sources drop their frame state before the visible
// lists are destroyed, and the destructors run by hand before the arrays are freed.
void QeRenderer::releaseFrame(QeRnFrameScenes& frame)
{
    for (uint32_t s = 0; s < frame.mainCount; ++s)
        frame.mainWork[s].scene->sceneCommands.reset();
    for (uint32_t i = 0; i < host->getSceneJobSourceCount(); ++i)
        host->getSceneJobSource(i)->resetFrame();
    for (uint32_t s = 0; s < frame.mainCount; ++s) {
        QeRnVisibleList::destroy(frame.mainWork[s].list);
        frame.mainWork[s].~QeRnSceneWork();
    }
    for (uint32_t s = 0; s < frame.allCount; ++s)
        frame.allWork[s].~QeRnSceneWork();
    allocator->deallocate(frame.poiCameras);
    allocator->deallocate(frame.viewScenes);
    allocator->deallocate(frame.views);
    allocator->deallocate(frame.mainWork);
    allocator->deallocate(frame.allWork);
}

// Uses the steady clock, so a change of the system time cannot distort a measurement.
static double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the whole frame in a fixed order, since most steps read what an earlier one left in the
// frame record or in pausePoint. The early exits happen before any view or job exists.
void QeRenderer::renderScenes()
{
    const auto start = std::chrono::steady_clock::now();
    // Cleared first, so a frame that leaves early does not keep the previous frame's times.
    lastSceneBuildSeconds = lastSubmitSeconds = 0.0;
    // The frame pool held the previous frame's visible lists.
    if (framePool != nullptr)
        framePool->reset();
    QeRnSceneList* setup = sceneManager != nullptr ? getActiveSceneSetup() : nullptr;
    if (setup == nullptr || host == nullptr || jobBatch == nullptr || jobBatch->slots == nullptr)
        return;
    // Remembered before the request is cleared, because updateShadows still needs to know about it
    // further down.
    const bool setupChanged = sceneSetupChanged;
    if (sceneSetupChanged)
        clearSceneSetupChanged();
    sceneManager->resolveTechniquePassBits();
    updateReflectionCamera();

    QeRnFrameScenes frame = {};
    if (!createSceneWork(*setup, frame))
        return;
    createViews(frame);
    // The shadow cameras are placed before the view-projections are taken from them.
    updateShadows(*setup, frame, setupChanged);
    // The batch must be started before runVisibility lets the sources append to its list. With
    // pausePoint null, a non-null value after that stage can only come from this frame.
    jobBatch->begin();
    pausePoint = nullptr;
    // The scene constants read the view-projections, and the visibility jobs append to the
    // visible lists, so both come first.
    updateViewProjections(frame);
    writeSceneBuffers(frame);
    createVisibleLists(frame);
    passVisibilityOptions();
    runVisibility(frame);
    // Without a pause point the visibility stage did not run: nothing more goes on the chain.
    const bool running = pausePoint != nullptr;
    if (running)
        fillParticles();
    addSortJobs(frame, running);
    const bool serial = frameOptions.toggleParallelSubmission; // the debug toggle turns it off
    if (running)
        releaseSortJobs(serial);
    // This time includes the render thread's waits for the visibility and particle jobs, and in
    // serial mode for the sort as well.
    lastSceneBuildSeconds = secondsSince(start);
    const auto submitStart = std::chrono::steady_clock::now();
    submitScenes(frame, running, serial);
    lastSubmitSeconds = secondsSince(submitStart);
    const auto cleanupStart = std::chrono::steady_clock::now();
    // These steps need the draw jobs finished, and releaseFrame comes last because the others
    // still read the work entries and visible lists.
    updateCostFactors(frame);
    recordSceneStatistics(frame);
    releaseDrawCallBuffers(frame);
    drawWarningMarks();
    releaseFrame(frame);
    recordStageTimes(secondsSince(start), secondsSince(cleanupStart));
}

void QeRenderer::recordStageTimes(double frameSeconds, double cleanupSeconds)
{
    // Microseconds of the render thread; the stages inside the build run on the jobs.
    const auto micro = [](double seconds) { return float(seconds * 1e6); };
    device->setStageTime(QeRnFrameProfile::DRAW_SCENE, micro(frameSeconds));
    device->setStageTime(QeRnFrameProfile::SCENE_SETUP, micro(lastSceneBuildSeconds));
    device->setStageTime(QeRnFrameProfile::SCENE_SUBMIT, micro(lastSubmitSeconds));
    device->setStageTime(QeRnFrameProfile::SCENE_CLEANUP, micro(cleanupSeconds));
}

} // namespace qevo
