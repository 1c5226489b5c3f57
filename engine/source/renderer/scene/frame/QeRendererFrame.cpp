// One rendered frame: views from the active set-up's main scenes, their scene parameters and
// scene buffers, the visibility jobs of every scene job source, the sort jobs, then submission
// in scene order, cost factors and statistics. Render thread; the jobs run on the chain
// "rendering" between its kicks and the render thread's waits.
#include "renderer/scene/frame/QeRenderer.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QeMemoryAllocOnly.h"
#include "renderer/device/blitter/QeBlitter.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/frame/QeRnSubmission.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "renderer/scene/pipeline/QeRnParameterSystem.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/plugins/QeRnLightData.h"
#include "renderer/scene/plugins/QeRnLightPlugin.h"
#include "renderer/scene/plugins/QeRnNewModelPlugin.h"
#include "renderer/scene/plugins/QeRnPlugin.h"
#include "tasks/jobs/QeJob.h"
#include "tasks/jobs/QeJobBatch.h"
#include "tasks/jobs/QeJobChain.h"

#include <chrono>
#include <cstring>
#include <new>

namespace qevo {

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

bool isActive(const QeRnScene& scene) { return scene.condition == nullptr || scene.condition->enabled != 0; }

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
    return list.items != nullptr && uint64_t(list.count) + n + keep <= list.capacity;
}

template <class T>
T* allocateArray(QeIAllocPool* pool, uint32_t count)
{
    if (pool == nullptr || count == 0 || uint64_t(count) * sizeof(T) > 0xFFFFFFF0u)
        return nullptr;
    void* memory = pool->allocate(count * uint32_t(sizeof(T)), alignof(T) > 16 ? alignof(T) : 16);
    if (memory != nullptr)
        memset(memory, 0, count * sizeof(T));
    return static_cast<T*>(memory);
}

void channel(float out[4], uint32_t packed, float scale, float w)
{
    out[0] = float(packed & 0xFF) / 255.0f * scale;
    out[1] = float((packed >> 8) & 0xFF) / 255.0f * scale;
    out[2] = float((packed >> 16) & 0xFF) / 255.0f * scale;
    out[3] = w;
}

} // namespace

void QeRenderer::releasePause(QeJobCommand* pause)
{
    if (pause != nullptr)
        qeJobCommandStore(pause, 0, 0);
    renderingChain->wake();
}

void QeRenderer::updateReflectionCamera()
{
    QeRnSceneCamera* source = sceneManager->findCamera("camera0");
    QeRnSceneCamera* mirror = sceneManager->findCamera("cameraRefl");
    if (source == nullptr || mirror == nullptr || source == mirror)
        return;
    const QeFixedString32 name = mirror->name;
    *mirror = *source;
    mirror->name = name;
    // A mirror in the plane y = 0; its view matrix follows when its projection is recomputed.
    for (QeVector4& row : mirror->cameraToWorld.row)
        row.y = -row.y;
}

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
    const QeVector4& p = camera.cameraToWorld.row[3];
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
    const float time[4] = {a, a, b, b};
    system->setGroupVector(h[QE_RN_SCENE_TIME], time);
}

void QeRenderer::writeSceneBuffer(QeRnSceneWork& work, const QeRnView& view)
{
    QeRnScene& scene = *work.scene;
    QeFrameBuffer& buffer = scene.sceneCommands;
    QEerrno err = qeRnWriteViewport(buffer, int32_t(scene.pixelX), int32_t(scene.pixelY), int32_t(scene.pixelWidth),
                                    int32_t(scene.pixelHeight), 0.0f, 1.0f);
    setSceneConstants(scene, view);
    for (uint32_t i = 0; host != nullptr && i < host->getPluginCount(); ++i)
        host->getPlugin(i)->prepareScene(buffer, work);
    if (err == QE_OK && parameterSystem != nullptr)
        err = parameterSystem->emitConstantBlocks(buffer, scopeListIndex(scene));
    if (err == QE_OK)
        err = qeRnWriteEnd(buffer);
    if (err != QE_OK) {
        // The buffer must still end: cut it back to an end record at its start.
        buffer.used = 0;
        qeRnWriteEnd(buffer);
        qeTraceChannel("RENDER", "QeRenderer: the scene buffer of \"%s\" is full; the scene is drawn without its constants\n",
                       scene.name.c_str());
    }
}

uint32_t QeRenderer::buildViews(QeRnSceneWork* mainWork, uint32_t mainCount, QeRnView* views, QeRnSceneWork** viewScenes,
                                QeRnSceneCamera** poiCameras, uint32_t* poiCount)
{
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
            view->scenes = viewScenes + size_t(viewCount) * mainCount;
            ++viewCount;
        }
        const uint32_t passBits = scene.techniqueCount != 0 && scene.techniques[0] != nullptr ? scene.techniques[0]->passBit : 0;
        view->passBits |= passBits;
        for (uint32_t w = 0; w < 4; ++w)
            view->sceneIdMask[w] |= scene.sceneIdMask[w];
        view->scenes[view->sceneCount++] = &work;
        work.view = view;
        if ((scene.sceneTypeMask & mainBit) != 0 && mainBit != 0 && view->mainViewIndex < 0)
            view->mainViewIndex = nextMainView++;
    }
    return viewCount;
}

void QeRenderer::runVisibility(QeRnView* views, uint32_t viewCount, uint32_t poiCount, uint32_t mainCount)
{
    QeIAllocPool* listPool = framePool;
    uint32_t descTotal = 0;
    for (uint32_t v = 0; v < viewCount; ++v)
        descTotal += views[v].sceneCount;
    QeRnSceneVisDesc* descs = allocateArray<QeRnSceneVisDesc>(allocator, descTotal);
    if (descs != nullptr)
        for (uint32_t i = 0; i < descTotal; ++i)
            new (&descs[i]) QeRnSceneVisDesc();
    else if (descTotal != 0)
        qeSetErrno(QE_ENOMEM);
    const uint32_t sources = host->getSceneJobSourceCount();
    for (uint32_t i = 0; i < sources; ++i)
        host->getSceneJobSource(i)->beginFrame(viewCount, poiCount);

    QeJobCommandList& list = jobBatch->list;
    QeRnVisibilityRequest request;
    uint32_t descNext = 0;
    for (uint32_t v = 0; v < viewCount; ++v) {
        QeRnView& view = views[v];
        const QeMatrix4& placement = view.camera->cameraToWorld;
        const float det = qeVec3Dot(placement.row[0], qeVec3Cross(placement.row[1], placement.row[2]));
        memset(static_cast<void*>(&request), 0, sizeof(request));
        request.frustum.setFromMatrix(view.viewProjection, det < 0.0f);
        request.viewProjection = view.viewProjection;
        request.view = view.camera->view;
        const QeVector4& eye = view.poiCamera->cameraToWorld.row[3];
        request.eye = QeVector4{eye.x, eye.y, eye.z, 1.0f};
        memcpy(request.sceneIdMask, view.sceneIdMask, sizeof(request.sceneIdMask));
        request.poiIndex = view.poiIndex;
        request.mainViewIndex = view.mainViewIndex;
        request.passBits = view.passBits;
        request.sceneCount = view.sceneCount;

        uint32_t descStart = 0, descCount = 0;
        if (descs == nullptr || descNext + view.sceneCount > descTotal) {
            qeSetErrno(QE_EINVAL);
        } else {
            descStart = descNext;
            descCount = view.sceneCount;
            descNext += view.sceneCount;
        }
        // The view's visible lists, then its scenes, in one block of the list pool.
        void** arrays = listPool != nullptr ? static_cast<void**>(listPool->allocate(
                                                  (2 * view.sceneCount + 1) * uint32_t(sizeof(void*)), 16))
                                            : nullptr;
        view.lists = reinterpret_cast<QeRnVisibleList**>(arrays);
        QeRnScene** scenes = arrays != nullptr ? reinterpret_cast<QeRnScene**>(arrays + view.sceneCount) : nullptr;
        for (uint32_t s = 0; s < view.sceneCount; ++s) {
            QeRnSceneWork& work = *view.scenes[s];
            QeRnScene& scene = *work.scene;
            if (arrays != nullptr) {
                view.lists[s] = work.list;
                scenes[s] = &scene;
            }
            if (s >= descCount)
                continue;
            QeRnSceneVisDesc& desc = descs[descStart + s];
            desc.drawCalls.shareFrom(scene.drawCalls);
            memcpy(desc.sceneIdMask, scene.sceneIdMask, sizeof(desc.sceneIdMask));
            desc.passBits = scene.techniqueCount != 0 && scene.techniques[0] != nullptr ? scene.techniques[0]->passBit : 0;
            desc.mainViewIndex = view.mainViewIndex;
            desc.sortKind = scene.sortType;
            desc.typeMask = scene.sceneTypeMask;
        }
        // Without its list array a view gives its sources no scene.
        const QeRnSceneJobRequest jobs = {&request, view.lists, descs, descStart, view.lists != nullptr ? descCount : 0,
                                          &list, scenes, view.viewNumber};
        for (uint32_t i = 0; i < sources; ++i)
            host->getSceneJobSource(i)->addSceneJobs(jobs);
    }

    // Close the visibility stage and let it run. A list the sources filled to the end cannot be
    // closed: the chain is not started and this frame's jobs do not run.
    if (hasRoom(list, 3, kCloseCommands)) {
        list.addSync();
        const QeJobCommand done = renderingChain->getSignalDoneCommand();
        list.addCommand(done.word0, done.word1);
        pausePoint = list.addLightweightSync();
        if (renderingChain->kick() == QE_OK)
            renderingChain->waitDone();
        else
            pausePoint = nullptr;
    } else {
        qeTraceChannel("RENDER", "QeRenderer: the job command list is full; this frame's visibility jobs do not run\n");
    }
    for (uint32_t i = 0; descs != nullptr && i < descTotal; ++i)
        descs[i].~QeRnSceneVisDesc();
    if (descs != nullptr)
        allocator->deallocate(descs);
    (void)mainCount;
}

void QeRenderer::endFrame(QeRnSceneWork* mainWork, uint32_t mainCount)
{
    // Cost factors: measured microseconds per item, smoothed.
    for (uint32_t s = 0; s < mainCount; ++s) {
        QeRnSceneWork& work = mainWork[s];
        if (work.itemCount != 0)
            work.scene->costFactor = 0.01f * (float(work.drawMicroseconds.load()) / float(work.itemCount)) +
                                     0.99f * work.scene->costFactor;
    }
    // Statistics and warnings.
    allocator->deallocate(sceneStatistics);
    sceneStatistics = allocateArray<QeRendererSceneStatistics>(allocator, mainCount);
    sceneStatisticsCount = sceneStatistics != nullptr ? mainCount : 0;
    drawCallBytesUsed = 0;
    bool warning = false;
    for (uint32_t s = 0; s < mainCount; ++s) {
        QeRnScene& scene = *mainWork[s].scene;
        const uint32_t used = scene.drawCalls.counterAddress->load(std::memory_order_relaxed);
        const uint32_t shown = used < scene.drawCalls.capacity ? used : scene.drawCalls.capacity;
        if (shown >= uint32_t(0.95 * scene.drawCalls.capacity) && scene.drawCalls.capacity != 0)
            warning = true;
        if (mainWork[s].list != nullptr && mainWork[s].list->getCount() + 5 >= settings.maximumVisibleItemsPerScene)
            warning = true;
        drawCallBytesUsed += shown;
        if (sceneStatistics != nullptr)
            sceneStatistics[s] = QeRendererSceneStatistics{scene.name.c_str(), scene.drawCalls.capacity, shown};
        if (scene.drawCalls.base != nullptr)
            scbPool->deallocate(scene.drawCalls.base);
        scene.drawCalls.setRange(nullptr, 0);
    }
    bufferWarning = warning;
    // A full buffer or list marks the screen red; a job array that had to grow, cyan.
    const bool grown = jobBatch->grown;
    for (uint32_t mark = 0; mark < 2 && blitter != nullptr; ++mark) {
        if (!(mark == 0 ? warning : grown))
            continue;
        QeBlitQuad quad;
        quad.reset();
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

namespace {
struct RecordedChunk {
    QeRnChunkRecord record;
    QeRnDrawJobParams* params;
};
} // namespace

void QeRenderer::submitScenes(QeRnSceneWork* allWork, uint32_t allCount, QeRnSceneWork* mainWork, uint32_t mainCount,
                              bool running, bool serial)
{
    const bool parallel = running && !serial && deferredContextCount != 0;
    qeRnDistributeContexts(mainWork, mainCount, deferredContextCount, settings.minimumDrawCallsPerContext, parallel);
    QeRnSubmitState state = {};
    state.device = device;
    state.passMask = qeRnIdBitOrTop(passTable->findPass("main")) | qeRnIdBitOrTop(passTable->findPass("FEKartDriver"));
    state.currentIndex = -1;
    state.allWork = allWork;
    state.sceneCount = allCount;
    state.firstSubmission = true;
    QeJobCommandList& list = jobBatch->list;
    RecordedChunk* recorded = parallel ? allocateArray<RecordedChunk>(allocator, deferredContextCount) : nullptr;
    uint32_t used = 0;
    bool chainOpen = running && !serial;

    // Recorded chunks go out in recording order once their jobs have run.
    auto submitRecorded = [&]() {
        for (uint32_t i = 0; i < used; ++i)
            qeRnSubmitChunk(state, recorded[i].record, *recorded[i].params);
        used = 0;
    };
    // Runs the jobs appended so far and submits their chunks; the batch stays open.
    auto flush = [&]() {
        if (!hasRoom(list, 3, 2)) {
            chainOpen = false; // no room to pause again: the batch ends here
            list.addSync();
            list.addReturn();
            releasePause(pausePoint);
            pausePoint = nullptr;
            renderingChain->waitDone();
        } else {
            QeJobCommand* previous = pausePoint;
            list.addSync();
            const QeJobCommand done = renderingChain->getSignalDoneCommand();
            list.addCommand(done.word0, done.word1);
            pausePoint = list.addLightweightSync();
            releasePause(previous);
            renderingChain->waitDone();
        }
        submitRecorded();
    };

    uint32_t sceneIndex = 0;
    for (uint32_t s = 0; s < mainCount; ++s) {
        QeRnSceneWork& work = mainWork[s];
        while (sceneIndex < allCount && allWork[sceneIndex].scene != work.scene)
            ++sceneIndex;
        if (work.view == nullptr)
            continue; // skipped this frame
        QeRnScene& scene = *work.scene;
        const uint32_t contexts = work.contextCount != 0 ? work.contextCount : 1;
        const uint32_t perChunk = (work.itemCount + contexts - 1) / contexts;
        const uint32_t list_ = scene.scopeList != nullptr ? static_cast<const QeRnScopeList*>(scene.scopeList)->listIndex : 0;
        uint32_t first = 0;
        do {
            const uint32_t left = work.itemCount - first;
            const uint32_t count = perChunk < left ? perChunk : left;
            if (chainOpen && used == deferredContextCount) {
                if (frameCount % 100 == 0) {
                    qeTraceChannel("RENDER", "QeRenderer: All deferred contexts have been used this frame. This will likely cause performance loss!\n");
                    qeTraceChannel("RENDER", "QeRenderer: Consider increasing the number of deferred contexts (=%d).\n",
                                   int(settings.deferredContextCount));
                }
                flush();
            }
            QeRnDrawJobParams local;
            QeRnDrawJobParams* params = chainOpen ? static_cast<QeRnDrawJobParams*>(host->allocateFrameMemory(sizeof(QeRnDrawJobParams))) : nullptr;
            QeJob* job = params != nullptr && hasRoom(list, 1, 3) ? host->allocateJobDescriptors(1) : nullptr;
            const bool record = job != nullptr && recorded != nullptr && scene.targetSet != nullptr &&
                                scene.targetSet->setupObject != nullptr;
            if (!record) {
                params = &local;
                if (used != 0)
                    flush(); // what was recorded goes first, so the output keeps scene order
            }
            *params = QeRnDrawJobParams{};
            params->sceneIndex = sceneIndex;
            params->deferred = record ? deferredContexts[used] : nullptr;
            params->context = record ? static_cast<QeGfxContext*>(deferredContexts[used]) : static_cast<QeGfxContext*>(device);
            params->targetSetup = scene.targetSet != nullptr ? scene.targetSet->setupObject : nullptr;
            params->passCount = scene.techniqueCount;
            params->items = work.list != nullptr ? work.list->items + first : nullptr;
            params->itemCount = work.list != nullptr ? count : 0;
            params->resourceTable = parameterSystem != nullptr ? parameterSystem->getSymbolRow(list_) : nullptr;
            params->resourceCount = params->resourceTable != nullptr ? parameterSystem->getSymbolCount() : 0;
            params->drawMicroseconds = &work.drawMicroseconds;
            params->sceneBuffer = scene.sceneCommands.base;
            params->sceneBufferBytes = scene.sceneCommands.used;
            params->drawCalls = scene.drawCalls.base;
            params->drawCallBytes = scene.drawCalls.capacity;
            params->scene = &scene;
            QeRnChunkRecord chunk = {};
            chunk.viewProjection = work.view->viewProjection;
            for (uint32_t p = 0; p < scene.techniqueCount && p < 4; ++p)
                chunk.passBits[p] = scene.techniques[p] != nullptr ? scene.techniques[p]->passBit : 0;
            chunk.sceneIndex = sceneIndex;
            chunk.scene = &scene;
            chunk.deferred = params->deferred;
            if (record) {
                job->bindings[0] = QeJobBinding::make(1, sizeof(QeRnDrawJobParams), params);
                job->setEntry(&qeRnDrawJob);
                list.addJob(job);
                recorded[used++] = RecordedChunk{chunk, params};
            } else {
                qeRnSubmitChunk(state, chunk, *params);
                const auto start = std::chrono::steady_clock::now();
                qeRnDrawChunk(*params);
                work.drawMicroseconds.fetch_add(uint32_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                                             std::chrono::steady_clock::now() - start).count()));
            }
            first += count;
        } while (first < work.itemCount);
    }
    if (chainOpen) {
        list.addSync();
        list.addReturn();
        releasePause(pausePoint);
        pausePoint = nullptr;
        renderingChain->waitDone();
    } else if (running && !serial) {
        // The batch ended in a flush that found no room to pause again.
    } else if (running) {
        renderingChain->waitDone(); // the return of the serial batch
    }
    submitRecorded();
    qeRnFinishScene(state, allCount, true);
    allocator->deallocate(recorded);
}

void QeRenderer::renderScenes()
{
    QeIAllocPool* listPool = framePool;
    // 1. The list pool held the previous frame's visible lists.
    if (listPool != nullptr)
        listPool->reset();
    QeRnSceneList* setup = sceneManager != nullptr ? getActiveSceneSetup() : nullptr;
    if (setup == nullptr || host == nullptr || jobBatch == nullptr || jobBatch->slots == nullptr)
        return;
    if (sceneSetupChanged)
        clearSceneSetupChanged(); // the shadow plugin's scene scan joins here
    updateReflectionCamera();

    // 5-6. Scenes in list order; main scenes get their draw-call buffers.
    uint32_t allCount = 0, mainCount = 0;
    for (QeRnScene* scene = setup->first; scene != nullptr; scene = scene->next) {
        if (!isActive(*scene))
            continue;
        ++allCount;
        if (scene->callback == nullptr) {
            ++mainCount;
            if (scene->targetSet != nullptr)
                scene->updatePixelRectangle();
        }
    }
    QeRnSceneWork* allWork = allocateArray<QeRnSceneWork>(allocator, allCount);
    QeRnSceneWork* mainWork = allocateArray<QeRnSceneWork>(allocator, mainCount);
    if ((allCount != 0 && allWork == nullptr) || (mainCount != 0 && mainWork == nullptr)) {
        allocator->deallocate(allWork);
        allocator->deallocate(mainWork);
        qeSetErrno(QE_ENOMEM);
        return;
    }
    drawCallBytesAllocated = 0;
    uint32_t a = 0, m = 0;
    for (QeRnScene* scene = setup->first; scene != nullptr; scene = scene->next) {
        if (!isActive(*scene))
            continue;
        new (&allWork[a]) QeRnSceneWork();
        allWork[a++].scene = scene;
        if (scene->callback != nullptr)
            continue;
        QeRnSceneWork& work = *new (&mainWork[m++]) QeRnSceneWork();
        work.scene = scene;
        const uint32_t bytes = scene->drawCallBufferSize != 0 ? scene->drawCallBufferSize : settings.defaultSCBDrawcallMemorySize;
        uint8_t* memory = bytes != 0 ? static_cast<uint8_t*>(scbPool->allocate(bytes, 16)) : nullptr;
        scene->drawCalls.setRange(memory, memory != nullptr ? bytes : 0);
        drawCallBytesAllocated += memory != nullptr ? bytes : 0;
    }

    // 7. Views, with their scene arrays and the distinct point-of-interest cameras.
    QeRnView* views = allocateArray<QeRnView>(allocator, mainCount);
    QeRnSceneWork** viewScenes = allocateArray<QeRnSceneWork*>(allocator, mainCount * mainCount);
    QeRnSceneCamera** poiCameras = allocateArray<QeRnSceneCamera*>(allocator, mainCount);
    uint32_t viewCount = 0, poiCount = 0;
    if (mainCount != 0 && (views == nullptr || viewScenes == nullptr || poiCameras == nullptr))
        qeSetErrno(QE_ENOMEM);
    else if (mainCount != 0)
        viewCount = buildViews(mainWork, mainCount, views, viewScenes, poiCameras, &poiCount);

    // 9. The frame's job batch.
    QeJobCommandList& list = jobBatch->begin();
    pausePoint = nullptr;

    // 11. Camera matrices and the views' view-projections.
    for (uint32_t v = 0; v < viewCount; ++v) {
        QeRnView& view = views[v];
        view.camera->updateProjection();
        QeMatrix4 projection;
        view.camera->getProjection(&projection, view.aspect);
        qeMatrixMultiply(&view.viewProjection, view.camera->view, projection);
    }
    // 13. Scene buffers: viewport, scene constants, plugins, constant blocks, end.
    for (uint32_t s = 0; s < mainCount; ++s)
        if (mainWork[s].view != nullptr)
            writeSceneBuffer(mainWork[s], *mainWork[s].view);
    // 15. Visible lists.
    for (uint32_t s = 0; s < mainCount && listPool != nullptr; ++s)
        if (mainWork[s].view != nullptr)
            mainWork[s].list = QeRnVisibleList::create(*listPool, settings.maximumVisibleItemsPerScene);

    // 16-20. Visibility.
    if (newModelPlugin != nullptr) {
        const uint8_t flags = (frameOptions.toggleTrack ? QE_RN_VIS_TRACK_LIMITED : 0) |
                              (frameOptions.toggleSkinnedObjects ? QE_RN_VIS_SKIP_SKINNED : 0) |
                              (frameOptions.toggleForceMaxLOD ? QE_RN_VIS_FORCE_LAST_LOD : 0);
        newModelPlugin->setFrameOptions(frameOptions.cullingThreshold, flags, frameOptions.lodGroupRange,
                                        sceneManager->getLocalPlayerCount());
    }
    runVisibility(views, viewCount, poiCount, mainCount);

    // 21. One sort job per non-empty list; its scratch comes from the list pool.
    const bool running = pausePoint != nullptr;
    for (uint32_t s = 0; s < mainCount; ++s) {
        QeRnVisibleList* visible = mainWork[s].list;
        const uint32_t count = visible != nullptr ? visible->getCount() : 0;
        mainWork[s].itemCount = count;
        if (count < 2 || !running || !hasRoom(list, 1, kCloseCommands) || listPool == nullptr)
            continue;
        QeRnSortRecord* record = static_cast<QeRnSortRecord*>(listPool->allocate(sizeof(QeRnSortRecord), 16));
        QeRnVisibleItem* scratch =
            static_cast<QeRnVisibleItem*>(listPool->allocate((count + 1) / 2 * uint32_t(sizeof(QeRnVisibleItem)), 16));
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

    // 23. The sort runs past the visibility pause point; serial submission waits for it here
    // and ends the batch at once.
    const bool serial = frameOptions.toggleParallelSubmission;
    if (running) {
        QeJobCommand* previous = pausePoint;
        list.addSync();
        if (serial) {
            const QeJobCommand done = renderingChain->getSignalDoneCommand();
            list.addCommand(done.word0, done.word1);
        }
        pausePoint = list.addLightweightSync();
        releasePause(previous);
        if (serial) {
            renderingChain->waitDone();
            list.addReturn();
            releasePause(pausePoint);
            pausePoint = nullptr;
        }
    }

    // 24. Submission.
    submitScenes(allWork, allCount, mainWork, mainCount, running, serial);

    // 25-26.
    endFrame(mainWork, mainCount);
    for (uint32_t s = 0; s < mainCount; ++s)
        mainWork[s].scene->sceneCommands.reset();
    for (uint32_t i = 0; i < host->getSceneJobSourceCount(); ++i)
        host->getSceneJobSource(i)->resetFrame();
    for (uint32_t s = 0; s < mainCount; ++s) {
        QeRnVisibleList::destroy(mainWork[s].list);
        mainWork[s].~QeRnSceneWork();
    }
    for (uint32_t s = 0; s < allCount; ++s)
        allWork[s].~QeRnSceneWork();
    allocator->deallocate(poiCameras);
    allocator->deallocate(viewScenes);
    allocator->deallocate(views);
    allocator->deallocate(mainWork);
    allocator->deallocate(allWork);
}

} // namespace qevo
