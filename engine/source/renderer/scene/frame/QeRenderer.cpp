// Renderer construction in its fixed order, the frame entry with its wait loop, enable, disable
// and shut-down. Shut-down destroys what construction made in reverse order.
#include "renderer/scene/frame/QeRenderer.h"

#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QeMemoryAllocOnly.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/threads/QeSyncObject.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/frame/QeRnDisplayHook.h"
#include "renderer/scene/interfaces/QeRenderInterface.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "renderer/scene/pipeline/QeRnParameterSystem.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/particles/QeRnParticleManager.h"
#include "renderer/scene/plugins/QeRnCameraPlugin.h"
#include "renderer/scene/plugins/QeRnLightPlugin.h"
#include "renderer/scene/plugins/QeRnMeshGroupPlugin.h"
#include "renderer/scene/plugins/QeRnModelPlugin.h"
#include "renderer/scene/plugins/QeRnNewModelPlugin.h"
#include "renderer/scene/plugins/QeRnPlugin.h"
#include "renderer/scene/plugins/QeRnSkeletonPlugin.h"
#include "renderer/scene/resources/QeRnMaterialResources.h"
#include "renderer/scene/resources/QeRnPVS.h"
#include "renderer/scene/resources/QeRnPVSPointRecorder.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"
#include "renderer/scene/shadows/QeRnShadowPlugin.h"
#include "tasks/jobs/QeJobBatch.h"
#include "tasks/jobs/QeJobChain.h"
#include "tasks/jobs/QeRnJobBuffers.h"
#include "tasks/jobs/QeWorkerMap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace qevo {

namespace {

// The pools of the renderer made last, until it is shut down.
QeMemoryHeap* s_particlePool = nullptr;
// The pool objects belong to the renderer that made them; these two pointers only publish them.
// createPools sets each one after its pool was made, and destroyPools clears it if it still names
// that renderer's pool.
QeMemoryAllocOnly* s_framePool = nullptr;

// Each entry is a name and a count of 16-byte registers. The five entries of 4 and ten of 1 make
// 30 registers, so the vertex block holds 480 bytes.
const QeGfxConstantBlockEntry kSceneVSEntries[] = {
    {"g_sceneProjection", 4},   {"g_sceneView", 4},          {"g_sceneViewInverse", 4},
    {"g_sceneViewProjection", 4}, {"g_sceneViewProjectionInverse", 4}, {"g_sceneZRange", 1},
    {"g_sceneEyePositionWS", 1}, {"g_sceneViewportDim", 1},  {"g_sceneFogParams0", 1},
    {"g_sceneFogParams1", 1},   {"g_sceneFogParams2", 1},    {"g_sceneFogParams3", 1},
    {"g_sceneLightDirection", 1}, {"g_sceneHDR", 1},         {"g_time", 1},
};
// The pixel stage leaves out the fog parameters and adds the light colour and the ambient term:
// five entries of 4 and eight of 1, so 28 registers or 448 bytes.
const QeGfxConstantBlockEntry kScenePSEntries[] = {
    {"g_sceneProjection", 4},   {"g_sceneView", 4},          {"g_sceneViewInverse", 4},
    {"g_sceneViewProjection", 4}, {"g_sceneViewProjectionInverse", 4}, {"g_sceneZRange", 1},
    {"g_sceneEyePositionWS", 1}, {"g_sceneViewportDim", 1},  {"g_sceneLightDirection", 1},
    {"g_sceneLightColour", 1},  {"g_sceneEnvAmbient", 1},    {"g_sceneHDR", 1},
    {"g_time", 1},
};

// The texel array in createDefaultLightmap is laid out for this format, so the two must change
// together.
const uint32_t kLightmapFormat = 0x1001; // four bytes a texel

// Every texture among the resources about to go leaves the parameter slots that bind it.
void forgetTextureBindings(QeRnParameterSystem& parameters, const QeRnPendingRelease* entries, uint32_t count)
{
    // The list mixes resource kinds, so the type test comes before the cast; null entries and
    // other kinds are passed over.
    for (uint32_t i = 0; i < count; ++i) {
        const QeRnResource* resource = entries[i].resource;
        if (resource != nullptr && resource->getTypeInfo()->isA(&QeRnTextureResource::typeInfo))
            parameters.releaseBindingsOf(static_cast<const QeRnTextureResource*>(resource)->getGfxObject());
    }
}
// Capacity asked for the list of objects whose destruction executeDisplayList puts off until the
// pass jobs have ended.
const uint32_t kDeferredDestroyRoom = 1000;
const float kLightProbeRadius = 2.0f; // world units

// The value already in *value doubles as the fallback, so a key that is not configured keeps the
// default set before the call. A null config leaves the value alone.
void readSize(const QeConfig* config, const char* key, uint32_t* value)
{
    if (config != nullptr)
        config->getSize(key, value, *value);
}

// A clock past 1000 s starts again at 0; the shaders only need a slowly wrapping time.
double accumulate(double total, double step)
{
    // The test is for strictly more than 1000: 999.99 plus 0.02 gives 1000.01 and returns 0, while
    // a total of exactly 1000 is kept for one more step. The excess is dropped, not carried over.
    total += step;
    return total > 1000.0 ? 0.0 : total;
}

} // namespace

// Null before a renderer has made its pool and again after that renderer is shut down, so a caller
// must ask anew rather than keep the pointer across renderers.
QeIAllocPool* qeRendererParticlePool() { return s_particlePool; }
QeIAllocPool* qeRendererFramePool() { return s_framePool; }

// Starts from the defaults of the settings type, lets the configuration replace them one key at a
// time, and writes *out once at the end, so whatever *out held before is lost. A null config gives
// the defaults, still with the light limits at 0.
void qeRendererReadSettings(const QeConfig* config, QeRendererSettings* out)
{
    QeRendererSettings s;
    // These two defaults matter only when "keepLightLimits" is set; otherwise they are replaced by
    // 0 below, whatever was configured.
    s.maximumForwardLitObjectsPerScene = 4096;
    s.maximumVisibleLightsPerScene = 1024;
    readSize(config, "Renderer.Global.deferredContextCount", &s.deferredContextCount);
    readSize(config, "Renderer.Global.jobWorkspaceBufferSize", &s.jobWorkspaceBufferSize);
    readSize(config, "Renderer.Global.mainJobChainCommandListCount", &s.mainJobChainCommandListCount);
    readSize(config, "Renderer.Global.jobDescriptorCount", &s.jobDescriptorCount);
    readSize(config, "Renderer.Global.messageQueueSize", &s.messageQueueSize);
    readSize(config, "Renderer.Global.maximumVisibleItemsPerScene", &s.maximumVisibleItemsPerScene);
    readSize(config, "Renderer.Global.minimumDrawCallsPerContext", &s.minimumDrawCallsPerContext);
    readSize(config, "Renderer.Global.maximumFowardLitObjectsPerScene", &s.maximumForwardLitObjectsPerScene);
    readSize(config, "Renderer.Global.maximumVisibleLightsPerScene", &s.maximumVisibleLightsPerScene);
    readSize(config, "Renderer.Global.defaultSCBDrawcallMemorySize", &s.defaultSCBDrawcallMemorySize);
    readSize(config, "Renderer.Global.defaultSCBSceneMemorySize", &s.defaultSCBSceneMemorySize);
    readSize(config, "Renderer.Global.maximumLodGroups", &s.maximumLodGroups);
    readSize(config, "Renderer.Global.maximumLodGroupLevels", &s.maximumLodGroupLevels);
    readSize(config, "Renderer.Global.maximumLodLevels", &s.maximumLodLevels);
    // The threshold is a float, so it cannot go through readSize and needs its own null test.
    if (config != nullptr)
        config->getFloat("Renderer.Global.cullingThreshold", &s.cullingThreshold, s.cullingThreshold);
    readSize(config, "Renderer.defaultLightmapIntensity", &s.defaultLightmapIntensity);
    readSize(config, "Renderer.Global.displayListPoolSize", &s.displayListPoolSize);
    readSize(config, "Renderer.Global.particlePluginPoolSize", &s.particlePluginPoolSize);
    readSize(config, "Renderer.maxObjects", &s.maxObjects);
    readSize(config, "Renderer.Resource.maxMeshGroup", &s.maxMeshGroup);
    readSize(config, "Renderer.Resource.maxPVS", &s.maxPVS);
    readSize(config, "Renderer.Resource.maxModelLOD", &s.maxModelLOD);
    readSize(config, "Renderer.Resource.maxModel", &s.maxModel);
    readSize(config, "Renderer.Resource.maxDummy", &s.maxDummy);
    readSize(config, "Renderer.Resource.maxMaterialType", &s.maxMaterialType);
    readSize(config, "Renderer.Resource.maxMaterial", &s.maxMaterial);
    readSize(config, "Renderer.maxModels", &s.maxModels);
    // Without "keepLightLimits" the light plugin is built with no room for lights, so only the
    // key light lights the scene; the setting lets the configured limits through.
    bool keepLightLimits = false;
    if (config != nullptr)
        config->getBool("Renderer.Global.keepLightLimits", &keepLightLimits, false);
    // This has to follow the reads above. A configured light limit of 2048, for example, still
    // ends as 0 here unless the flag is true. createPlugins then passes both values to the light
    // plugin.
    if (!keepLightLimits) {
        s.maximumForwardLitObjectsPerScene = 0;
        s.maximumVisibleLightsPerScene = 0;
    }
    *out = s;
}

// Builds the path of the points file in the caller's buffer: the configured folder when it can be
// read, otherwise the first usable user data folder, otherwise the bare file name in the working
// directory. Nothing is created on disk here; emptyPvsPointsFile does that.
QEerrno qeRendererPvsPointsPath(const QeConfig* config, char* path, uint32_t size)
{
    static const char* const kFile = "PVSExternalPoints.xml";
    char folder[512];
    QEerrno err = config != nullptr ? config->getString("Renderer.pvsExternalPointsFolder", folder, sizeof(folder), "")
                                    : QE_ENOENT;
    // Takes the result of whichever snprintf runs, so one length check at the end covers the four
    // forms of the path.
    int written;
    if (err == QE_OK) {
        const size_t n = strlen(folder);
        // The folder may be written with or without its final slash: "data" and "data/" both give
        // "data/PVSExternalPoints.xml". An empty folder gets no slash, since that would turn a
        // relative name into one at the file system root.
        const bool needsSlash = n != 0 && folder[n - 1] != '/';
        written = snprintf(path, size, "%s%s%s", folder, needsSlash ? "/" : "", kFile);
    } else {
        // The user data folder of the project (D5).
        const char* xdg = getenv("XDG_DATA_HOME");
        const char* home = getenv("HOME");
        // A relative XDG_DATA_HOME is passed over, as the XDG base directory rules ask, and HOME
        // is tried next under the same test for a leading slash.
        if (xdg != nullptr && xdg[0] == '/')
            written = snprintf(path, size, "%s/tumblewheel/%s", xdg, kFile);
        else if (home != nullptr && home[0] == '/')
            written = snprintf(path, size, "%s/.local/share/tumblewheel/%s", home, kFile);
        else
            written = snprintf(path, size, "%s", kFile);
    }
    // snprintf returns the length the full text would need without its terminator, so a result
    // equal to size already means the last character was cut. With size 22 the bare 21-character
    // name just fits; with 21 it fails.
    if (written < 0 || static_cast<uint32_t>(written) >= size)
        return qeSetErrno(QE_ENAMETOOLONG);
    return QE_OK;
}

// The pointers from the descriptor are borrowed: shutdown destroys what was made through them but
// not the allocator, device, resource manager or worker map themselves, so those must outlive the
// renderer. Without a separate scbPool the general allocator takes its place.
QeRenderer::QeRenderer(const QeRendererDesc& desc)
    : allocator(desc.allocator), scbPool(desc.scbPool != nullptr ? desc.scbPool : desc.allocator), pvsPool(desc.pvsPool),
      device(desc.device),
      resources(desc.resources), postProcess(desc.postProcess), displayHook(desc.displayHook),
      frameEnd(desc.frameEnd), workerMap(desc.workerMap), registry(desc.registry), blitter(desc.blitter)
{
    construct(desc);
}

QeRenderer::~QeRenderer()
{
    // An explicit shutdown may have run earlier, while the borrowed objects were still alive; the
    // flag keeps the teardown from running twice.
    if (!isShutDown)
        shutdown();
}

// Construction goes on after a failure, so members can stay null and later code tests them. Each
// failure is traced, but constructError keeps the first one, which is often the cause of those
// that follow.
void QeRenderer::noteFailure(const char* what, QEerrno err)
{
    qeTraceChannel("RENDER", "QeRenderer: %s failed (%d)\n", what, static_cast<int>(err));
    if (constructError == QE_OK)
        constructError = err;
}

// The order follows the dependencies: the host takes the job batch and the scene manager, the
// proxy manager takes the display list, the constant blocks register with the parameter system,
// and the plugins use the kind pools, the pass table and the default lightmap. A step moved ahead
// of what it uses would find a null pointer.
void QeRenderer::construct(const QeRendererDesc& desc)
{
    if (allocator == nullptr || device == nullptr) {
        noteFailure("construction without an allocator or a device", QE_EINVAL);
        // Nothing has been built and there may be no allocator to free with. Marking the renderer
        // as shut down makes enable, renderFrame and the destructor return without touching the
        // missing pointers.
        isShutDown = true;
        return;
    }
    emptyPvsPointsFile(desc.config);
    deferredDestroys = qeNewFromPool<QeArray<DeferredDestroy>>(allocator, *allocator);
    if (deferredDestroys == nullptr || deferredDestroys->setCapacity(kDeferredDestroyRoom, 0xFFFFFFFFu) != QE_OK)
        noteFailure("the deferred-destroy list", QE_ENOMEM);
    // Must come before createPools, which takes its block sizes and object counts from the
    // settings.
    qeRendererReadSettings(desc.config, &settings);
    createPools();
    createJobArea();
    createDisplayList();
    createBackBufferSetup();
    createSceneManager();
    createPluginHost();
    createParameterSystem();
    createSceneConstantBlocks();
    createDefaultLightmap();
    createPlugins();
    createParticleManager(desc.config);
}

// Leaves an empty file behind and makes the recorder that writes to it. If no path can be formed
// there is no recorder, and recordPvsPoint then reports QE_ENOENT; that case is not noted as a
// construction failure.
void QeRenderer::emptyPvsPointsFile(const QeConfig* config)
{
    // The point recorder appends to the file while the renderer lives.
    char path[600];
    // The buffer has room for the longest configured folder: 511 characters, a slash, the
    // 21-character name and the terminator come to 534 bytes.
    if (qeRendererPvsPointsPath(config, path, sizeof(path)) != QE_OK)
        return;
    // The path is cut at its last slash for the mkdir call and then put back together. mkdir makes
    // one level only, so the parent folder must exist already.
    char* slash = strrchr(path, '/');
    if (slash != nullptr) {
        *slash = 0;
        mkdir(path, 0700); // the user data folder may not exist yet; other failures show at fopen
        *slash = '/';
    }
    // Opening with "wb" cuts an existing file to zero length, which drops the points of an earlier
    // run. A file that cannot be opened is traced, and the recorder is made all the same.
    FILE* file = fopen(path, "wb");
    if (file != nullptr)
        fclose(file);
    else
        qeTraceChannel("RENDER", "QeRenderer: cannot create \"%s\"\n", path);
    pvsPoints = qeNewFromPool<QeRnPVSPointRecorder>(allocator, *allocator, path);
    if (pvsPoints == nullptr)
        noteFailure("the PVS point recorder", QE_ENOMEM);
}

QEerrno QeRenderer::recordPvsPoint(const float position[3])
{
    return pvsPoints != nullptr ? pvsPoints->record(position) : qeSetErrno(QE_ENOENT);
}

// Each pool is made in two parts, a raw block and a pool object that manages it, both from the
// renderer's allocator. destroyPools has to free both, so a change to one function needs the
// matching change in the other.
void QeRenderer::createPools()
{
    // Published while the renderer lives. They come from its allocator, so a pool kept past its
    // renderer would point into freed memory when a second application runs in the same process.
    void* particleMemory = allocator->allocate(settings.particlePluginPoolSize, 16);
    if (particleMemory != nullptr)
        particlePool = qeNewFromPool<QeMemoryHeap>(allocator, particleMemory, settings.particlePluginPoolSize,
                                                   QeHeapDesc(QeAllocDesc("Plugin_Particle"), 32));
    if (particlePool == nullptr) {
        // The block was allocated separately from the pool object, so when there is no pool object
        // to reach it through later it has to go back here.
        allocator->deallocate(particleMemory);
        noteFailure("the particle pool", QE_ENOMEM);
    } else {
        particlePool->setName("Plugin_Particle");
        s_particlePool = particlePool;
    }
    // The counts are matched to the resource kinds by position, so their order must follow the
    // pool indices, such as QE_RN_KIND_POOL_PVS for the last.
    const uint32_t kindCounts[QE_RN_KIND_POOL_COUNT] = {settings.maxMeshGroup, settings.maxMaterialType,
                                                        settings.maxMaterial,  settings.maxModel,
                                                        settings.maxModelLOD,  settings.maxPVS};
    kindPools = qeNewFromPool<QeRnResourceKindPools>(allocator, *allocator, pvsPool != nullptr ? *pvsPool : *allocator,
                                                     kindCounts);
    if (kindPools == nullptr || kindPools->getCreateError() != QE_OK)
        noteFailure("the resource object pools", QE_ENOMEM);
    void* frameMemory = allocator->allocate(settings.displayListPoolSize, 16);
    if (frameMemory != nullptr)
        framePool = qeNewFromPool<QeMemoryAllocOnly>(allocator, frameMemory, settings.displayListPoolSize,
                                                     QeAllocDesc("RendererFrame"));
    if (framePool == nullptr) {
        allocator->deallocate(frameMemory);
        noteFailure("the frame pool", QE_ENOMEM);
    } else {
        s_framePool = framePool;
    }
}

void QeRenderer::createJobArea()
{
    // The chain is looked up by name in the worker map and claimed for this renderer;
    // releaseJobArea gives it back.
    renderingChain = workerMap != nullptr ? workerMap->findJobChain("rendering") : nullptr;
    if (renderingChain == nullptr || renderingChain->claim() != QE_OK) {
        // A chain that could not be claimed is forgotten, so that releaseJobArea does not release
        // a claim this renderer never held. jobBatch is not made either, and runPassJobs then goes
        // straight to endJobs.
        renderingChain = nullptr;
        noteFailure("claiming the job chain \"rendering\"", QE_ENOENT);
        return;
    }
    jobBatch = qeNewFromPool<QeJobBatch>(allocator, allocator, renderingChain, settings.mainJobChainCommandListCount,
                                         settings.jobDescriptorCount, settings.jobWorkspaceBufferSize);
    if (jobBatch == nullptr || QeRnJobBuffers::allocate(*jobBatch) != QE_OK)
        noteFailure("the job area", QE_ENOMEM);
}

void QeRenderer::createDisplayList()
{
    // The list works inside this block and does not free it, so the pointer is kept apart for
    // destroyDisplayList.
    displayListBlock = allocator->allocate(settings.messageQueueSize, 128);
    if (displayListBlock != nullptr)
        displayList = qeNewFromPool<QeRnDisplayList>(allocator, displayListBlock, settings.messageQueueSize);
    if (displayList == nullptr)
        noteFailure("the display list", QE_ENOMEM);
}

void QeRenderer::createBackBufferSetup()
{
    // The set-up wraps the device's back buffer; renderFrame uses it for the display hook. It is
    // destroyed together with the constant blocks.
    QeGfxRenderTargetSetupDescBackBuffer backBufferDesc = {0, device->getBackBuffer(), nullptr};
    backBufferSetup = device->createRenderTargetSetup(backBufferDesc);
    if (backBufferSetup == nullptr)
        noteFailure("the back-buffer target set-up", QE_ENOMEM);
}

void QeRenderer::createSceneManager()
{
    // The scene manager is given a reference to the pass table, so the table is made first and
    // destroyed last. If the table fails, the scene manager is not tried and one failure is noted
    // for both.
    passTable = qeNewFromPool<QeRnPassTable>(allocator);
    if (passTable != nullptr)
        sceneManager = qeNewFromPool<QeRnSceneManager>(allocator, *allocator, scbPool != nullptr ? *scbPool : *allocator,
                                                       *device, *passTable, settings.defaultSCBDrawcallMemorySize,
                                                       settings.defaultSCBSceneMemorySize);
    if (sceneManager == nullptr)
        noteFailure("the scene manager", QE_ENOMEM);
}

void QeRenderer::createPluginHost()
{
    // The host and the proxy manager are both published: plugins and the update thread find them.
    host = qeNewFromPool<QeRnPluginHost>(allocator, *allocator, resources, workerMap);
    if (host != nullptr) {
        // createJobArea and createSceneManager have already run, so these are the final pointers;
        // each may be null if its step failed.
        host->setJobBatch(jobBatch);
        host->setSceneManager(sceneManager);
        host->setPassTable(passTable);
        qeRnSetPluginHost(host);
    } else {
        noteFailure("the plugin host", QE_ENOMEM);
    }
    proxyManager = qeNewFromPool<QeRnProxyObjectManager>(allocator, *allocator, resources, displayList, settings.maxObjects);
    if (proxyManager != nullptr)
        qeRnSetProxyObjectManager(proxyManager);
    else
        noteFailure("the proxy manager", QE_ENOMEM);
}

void QeRenderer::createParameterSystem()
{
    // The first plugin; it registers its scope factory itself.
    for (uint32_t& handle : sceneParameters)
        handle = QeRnParameterSystem::NO_PARAMETER;
    // The handles above are reset first because real ones exist only after buildParameters has
    // run.
    parameterSystem = qeNewFromPool<QeRnParameterSystem>(allocator, *allocator);
    if (parameterSystem == nullptr)
        noteFailure("the parameter system", QE_ENOMEM);
    else if (host != nullptr)
        host->setParameterSystem(parameterSystem);
}

void QeRenderer::createSceneConstantBlocks()
{
    // The blocks are created on the device and then registered with the parameter system.
    // destroySceneConstantBlocks frees them after the parameter system is gone, so nothing refers
    // to a destroyed block.
    sceneVSBlock = device->createVSConstantBlock(kSceneVSEntries, sizeof(kSceneVSEntries) / sizeof(kSceneVSEntries[0]));
    scenePSBlock = device->createPSConstantBlock(kScenePSEntries, sizeof(kScenePSEntries) / sizeof(kScenePSEntries[0]));
    if (sceneVSBlock == nullptr || scenePSBlock == nullptr)
        noteFailure("the scene constant blocks", QE_ENOMEM);
    else if (parameterSystem != nullptr &&
             (parameterSystem->addConstantBlock(sceneVSBlock) != QE_OK || parameterSystem->addConstantBlock(scenePSBlock) != QE_OK))
        noteFailure("registering the scene constant blocks", QE_ENOMEM);
}

// Adds a constant block that the renderer will own until shutdown and returns it, or null on
// failure. It may be called while disabled, in which case the parameters are built by the next
// enable, or while enabled, in which case they are rebuilt at once.
QeGfxConstantBlock* QeRenderer::addParameterBlock(bool pixelStage, const QeGfxConstantBlockEntry* entries, uint32_t count)
{
    // A full block table is refused before the device creates anything, so there is nothing to
    // undo.
    if (parameterSystem == nullptr || device == nullptr || parameterBlockCount >= MAX_PARAMETER_BLOCKS) {
        qeSetErrno(QE_ENOSPC);
        return nullptr;
    }
    QeGfxConstantBlock* block = nullptr;
    if (pixelStage)
        block = device->createPSConstantBlock(entries, count);
    else
        block = device->createVSConstantBlock(entries, count);
    if (block == nullptr)
        return nullptr;
    // A block the parameter system did not take is destroyed on the spot and does not enter
    // parameterBlocks. The casts pick the destroy overload for the stage the block was created
    // for.
    if (parameterSystem->addConstantBlock(block) != QE_OK) {
        if (pixelStage)
            device->destroy(static_cast<QeGfxPSConstantBlock*>(block));
        else
            device->destroy(static_cast<QeGfxVSConstantBlock*>(block));
        return nullptr;
    }
    // From here on the block is destroyed by destroySceneConstantBlocks; the caller must not
    // destroy it.
    parameterBlocks[parameterBlockCount++] = block;
    // A block's record: its header, padding to the data's 16-byte alignment, then the vectors.
    constexpr uint32_t kRecordOverhead = 32;
    uint32_t registers = 0;
    for (uint32_t i = 0; i < count; ++i)
        registers += entries[i].registerCount;
    // Counts the worst case. With 8-byte addresses the code, padding, block address and size fill
    // 16 bytes; a record starting 4 bytes past a 16-byte boundary has its data 28 bytes after its
    // start, which the 32 covers. A block of 5 registers therefore adds 5 * 16 + 32 = 112 bytes.
    parameterBlockBytes += registers * 16u + kRecordOverhead;
    // The size passed is the new total, the default plus the sum over the blocks added so far, not
    // the increase. A failure is traced and the block is still returned.
    if (sceneManager != nullptr &&
        sceneManager->reserveSceneBuffers(settings.defaultSCBSceneMemorySize + parameterBlockBytes) != QE_OK)
        qeTraceChannel("RENDER", "QeRenderer: no memory to grow the scene buffers for a parameter block\n");
    // A rebuild can change the parameter handles, so buildParameters also looks the scene handles
    // up again.
    if (enabled)
        buildParameters();
    return block;
}

// Lets a caller that cached parameter handles see that the layout has changed. It is 0 without a
// parameter system.
uint32_t QeRenderer::getParameterLayoutSerial() const
{
    return parameterSystem != nullptr ? parameterSystem->getLayoutSerial() : 0;
}

// Builds the parameter layout and then refreshes the cached scene handles, in that order because
// the handles are found in the built layout.
void QeRenderer::buildParameters()
{
    if (parameterSystem != nullptr && parameterSystem->build(sceneManager) != QE_OK)
        qeTraceChannel("RENDER", "QeRenderer: the parameter system could not be built; scene constants are not set\n");
    // The index ties a handle to its name: sceneParameters[i] belongs to
    // kQeRnSceneParameterNames[i], so both must keep the same order. The lookup runs even after a
    // failed build.
    for (uint32_t i = 0; i < QE_RN_SCENE_PARAMETER_COUNT; ++i)
        sceneParameters[i] = parameterSystem != nullptr ? parameterSystem->findParameter(0, kQeRnSceneParameterNames[i])
                                                        : QeRnParameterSystem::NO_PARAMETER;
}

void QeRenderer::createDefaultLightmap()
{
    // 2x2 grey texels and a trilinear clamping sampler.
    const uint8_t level = static_cast<uint8_t>(settings.defaultLightmapIntensity & 0xFF);
    // Four texels of four bytes: three equal colour channels and an alpha of 255.
    const uint8_t texels[16] = {level, level, level, 255, level, level, level, 255,
                                level, level, level, 255, level, level, level, 255};
    const QeGfxInitialData data = {sizeof(texels), texels};
    lightmapTexture = device->createTexture2D({0, 2, 2, 1, kLightmapFormat, 0, 0}, &data);
    QeGfxSamplerStateDesc sampler = {7, 3, 3, 3, 0.0f, 1, 0.0f, 1};
    lightmapSampler = device->createSamplerState(sampler);
    if (lightmapTexture == nullptr || lightmapSampler == nullptr)
        noteFailure("the default lightmap", QE_ENOMEM);
}

void QeRenderer::createPlugins()
{
    // Plugins join the host as they are made, and the host calls them in that order every frame:
    // skeletons, lights, shadows, mesh groups, cameras, models, new models. The material factories take the
    // skeleton plugin, so they come after it.
    if (host != nullptr)
        skeletonPlugin = qeNewFromPool<QeRnSkeletonPlugin>(allocator, allocator, *device);
    // A plugin is left out when the host is missing, so one earlier failure can lead to several
    // notes here; constructError still holds the first.
    if (skeletonPlugin == nullptr)
        noteFailure("the skeleton plugin", QE_ENOMEM);
    if (host != nullptr)
        lightPlugin = qeNewFromPool<QeRnLightPlugin>(allocator, allocator, device,
                                                     settings.maximumVisibleLightsPerScene,
                                                     settings.maximumForwardLitObjectsPerScene);
    if (lightPlugin == nullptr)
        noteFailure("the light plugin", QE_ENOMEM);
    if (parameterSystem != nullptr && qeRnRegisterLightBufferSymbols(*parameterSystem) != QE_OK)
        noteFailure("the light buffers' shader symbols", QE_ENOMEM);
    // The shadow plugin is given the light plugin's pointer, so it is made after it and destroyed
    // before it.
    if (host != nullptr)
        shadowPlugin = qeNewFromPool<QeRnShadowPlugin>(allocator, allocator, device, lightPlugin);
    if (shadowPlugin == nullptr)
        noteFailure("the shadow plugin", QE_ENOMEM);
    if (resources != nullptr && passTable != nullptr) {
        const QeRnMaterialEnvironment env = {allocator, scbPool != nullptr ? scbPool : allocator, passTable,
                                             parameterSystem, skeletonPlugin, nullptr, nullptr};
        materialResources = qeNewFromPool<QeRnMaterialResources>(allocator, *resources, env, kindPools);
        if (materialResources == nullptr || materialResources->getCreateError() != QE_OK)
            noteFailure("the material factories", QE_ENOMEM);
        // The factory is given the PVS pool from kindPools, so it must be destroyed before
        // destroyPools deletes that object; shutdown keeps this order.
        pvsFactory = qeNewFromPool<QeRnPVSFactory>(allocator, pvsPool != nullptr ? *pvsPool : *allocator,
                                                   QE_RN_PVS_MAX_NAMES,
                                                   kindPools != nullptr ? kindPools->get(QE_RN_KIND_POOL_PVS) : nullptr);
        if (pvsFactory == nullptr || resources->registerFactory(pvsFactory) != QE_OK)
            noteFailure("the PVS factory", QE_ENOMEM);
    }
    if (host != nullptr)
        meshGroupPlugin = qeNewFromPool<QeRnMeshGroupPlugin>(allocator, allocator);
    if (meshGroupPlugin == nullptr)
        noteFailure("the mesh-group plugin", QE_ENOMEM);
    if (host != nullptr)
        cameraPlugin = qeNewFromPool<QeRnCameraPlugin>(allocator, allocator);
    if (cameraPlugin == nullptr)
        noteFailure("the camera plugin", QE_ENOMEM);
    if (host != nullptr) {
        modelPlugin = qeNewFromPool<QeRnModelPlugin>(allocator, allocator);
        newModelPlugin = qeNewFromPool<QeRnNewModelPlugin>(allocator, allocator, settings.maximumLodGroups,
                                                           settings.maximumLodGroupLevels, settings.maximumLodLevels, device,
                                                           settings.maxModels);
        if (newModelPlugin != nullptr) {
            // The binding holds raw pointers to the default lightmap's texture and sampler. That
            // is why the lightmap is made before the plugins and destroyed after them.
            newModelPlugin->setGITextureBinding(QeRnTextureBinding{2, lightmapTexture, lightmapSampler});
            // Poses are held as long as the renderer is disabled; enable lets them go and disable
            // holds them again.
            newModelPlugin->holdPoses(!enabled);
        }
    }
    if (modelPlugin == nullptr || newModelPlugin == nullptr)
        noteFailure("the model plugins", QE_ENOMEM);
}

// 0 stands for no PVS factory here.
uint64_t QeRenderer::getCurrentPVSId() const { return pvsFactory != nullptr ? pvsFactory->getCurrentPVSId() : 0; }

// Makes what is needed for drawing and can be called again after disable. GPU objects come first,
// then the resource listener, the plugins' passes, the deferred contexts and the parameters;
// enabled is set after these, so addParameterBlock does not rebuild early.
void QeRenderer::enable()
{
    if (isShutDown)
        return;
    if (sceneManager != nullptr)
        sceneManager->createGpuObjects();
    // `this` is handed over as the user pointer and comes back in onResourceEvent. The handle is
    // kept so that disable can remove the listener before the renderer goes away.
    if (resources != nullptr)
        listenerHandle = resources->addListener(&QeRenderer::onResourceEvent, this);
    for (uint32_t i = 0; host != nullptr && i < host->getPluginCount(); ++i)
        host->getPlugin(i)->bindPasses();
    if (settings.deferredContextCount != 0) {
        deferredContexts = static_cast<QeGfxDeferredContext**>(
            allocator->allocate(settings.deferredContextCount * static_cast<uint32_t>(sizeof(QeGfxDeferredContext*)), 8));
        for (uint32_t i = 0; deferredContexts != nullptr && i < settings.deferredContextCount; ++i) {
            QeGfxDeferredContext* context = device->createDeferredContext();
            // The first context that cannot be created ends the loop. deferredContextCount counts
            // only those that exist, so fewer contexts than configured is not treated as an error.
            if (context == nullptr)
                break;
            deferredContexts[deferredContextCount++] = context;
        }
    }
    // Built on every enable: a new pipeline load may have changed what is registered.
    buildParameters();
    enabled = true;
    // Scene lists may differ after a new pipeline load, so the cached pointer is dropped and
    // getActiveSceneSetup looks it up again.
    activeSceneSetup = nullptr;
    if (newModelPlugin != nullptr)
        newModelPlugin->holdPoses(false);
}

// Goes by the number of contexts actually made, not the configured one, and resets both members,
// so a second call does nothing.
void QeRenderer::destroyDeferredContexts()
{
    for (uint32_t i = 0; i < deferredContextCount; ++i)
        device->destroy(deferredContexts[i]);
    if (deferredContexts != nullptr)
        allocator->deallocate(deferredContexts);
    deferredContexts = nullptr;
    deferredContextCount = 0;
}

// Undoes enable but keeps the plugins, the display list and the pools, so renderFrame can still
// execute commands and draw the hook while disabled. The plugins are reset before the scene
// manager gives up its GPU objects.
void QeRenderer::disable()
{
    enabled = false;
    destroyDeferredContexts();
    for (uint32_t i = 0; host != nullptr && i < host->getPluginCount(); ++i)
        host->getPlugin(i)->reset();
    if (newModelPlugin != nullptr)
        newModelPlugin->holdPoses(true);
    if (sceneManager != nullptr)
        sceneManager->releaseGpuObjects();
    // A handle of 0 means no listener is registered, which makes a repeated disable harmless to
    // the resource manager.
    if (resources != nullptr && listenerHandle != 0)
        resources->removeListener(listenerHandle);
    listenerHandle = 0;
}

// Static because the resource manager calls it through a plain function pointer; `user` is the
// renderer given in enable. The texture bindings are dropped first, then the plugins and the scene
// job sources are told about the same entries, each in registration order.
void QeRenderer::onResourceEvent(void* user, const QeRnPendingRelease* entries, uint32_t count)
{
    QeRenderer* renderer = static_cast<QeRenderer*>(user);
    if (renderer->parameterSystem != nullptr)
        forgetTextureBindings(*renderer->parameterSystem, entries, count);
    QeRnPluginHost* h = renderer->host;
    for (uint32_t i = 0; h != nullptr && i < h->getPluginCount(); ++i)
        h->getPlugin(i)->onResourceEvent(entries, count);
    for (uint32_t i = 0; h != nullptr && i < h->getSceneJobSourceCount(); ++i)
        h->getSceneJobSource(i)->onResourceEvent(entries, count);
}

// Swaps the command list and the skeleton palettes together, so that commands and palettes of the
// same frame are read together. Scope registrations are completed after the swap and are given the
// swapped list.
void QeRenderer::swapDisplayLists()
{
    if (displayList != nullptr)
        displayList->swap();
    if (skeletonPlugin != nullptr)
        skeletonPlugin->swapPalettes();
    if (parameterSystem != nullptr)
        parameterSystem->completeScopeRegistrations(displayList);
}

void QeRenderer::traceMissingFactory(const QeObjectTypeInfo* kind)
{
    // tracedKinds fills from the front, so the first empty slot ends the search and takes the new
    // kind. Each kind is traced once; when the table is full, further kinds are not traced.
    for (const QeObjectTypeInfo*& seen : tracedKinds) {
        if (seen == kind)
            return;
        if (seen == nullptr) {
            seen = kind;
            qeTraceChannel("RENDER", "QeRenderer: no factory for the render interface kind \"%s\"; its object is not made\n",
                           kind != nullptr ? kind->getShortName() : "?");
            return;
        }
    }
}

// Drains the readable side of the display list, runs the plugins' pass jobs, then carries out the
// destructions met on the way. Because these wait until the end, a record after the destroy record
// of the same object still finds a live object, and so do the jobs.
void QeRenderer::executeDisplayList()
{
    if (displayList == nullptr || host == nullptr)
        return;
    while (const QeRnCommandRecord* record = displayList->nextRecord()) {
        QeRnProxyObject* proxy = record->proxy;
        // The payload lies directly behind the record header; its layout depends on the command.
        const void* payload = record + 1;
        // Creation stores the new object in its proxy, which is how later records reach it. If
        // there is no factory the proxy keeps no object, and its commands are skipped by the last
        // branch.
        if (record->command == QE_RN_COMMAND_CREATE) {
            QeRnObjectFactory* factory = host->findFactory(proxy->kind);
            if (factory != nullptr)
                proxy->renderObject = factory->createObject(payload);
            else
                traceMissingFactory(proxy->kind);
        } else if (record->command == QE_RN_COMMAND_DESTROY) {
            // Without a factory only the proxy goes back; otherwise it would leak.
            DeferredDestroy entry = {host->findFactory(proxy->kind), proxy};
            if (deferredDestroys == nullptr || deferredDestroys->pushBack(entry) != QE_OK) {
                qeTraceChannel("RENDER", "QeRenderer: deferred-destroy list full; an object is destroyed late\n");
                continue;
            }
        } else if (proxy->renderObject != nullptr) {
            static_cast<QeRnObject*>(proxy->renderObject)->handleCommand(*record, payload);
        }
    }
    // Runs before the destructions below, because jobs may still work on objects that are about to
    // go.
    runPassJobs();
    if (deferredDestroys == nullptr)
        return;
    for (uint32_t i = 0; i < deferredDestroys->size(); ++i) {
        DeferredDestroy& entry = (*deferredDestroys)[i];
        // The object goes before its proxy, since the pointer to the object is read from the
        // proxy.
        if (entry.factory != nullptr)
            entry.factory->destroyObject(static_cast<QeRnObject*>(entry.proxy->renderObject));
        proxyManager->releaseProxy(entry.proxy);
    }
    // The entries point at proxies that have been released, so the list has to be emptied before
    // the next call.
    deferredDestroys->clear();
}

// Collects the jobs of the plugins into one command list, runs it and waits, then lets each plugin
// finish in endJobs. When it returns after a successful kick, the submitted work is done.
void QeRenderer::runPassJobs()
{
    if (host == nullptr)
        return;
    bool anyJobs = false;
    // One plugin with work is enough, so the search stops there; submitJobs is then called on all
    // plugins, including those without work.
    for (uint32_t i = 0; i < host->getPluginCount() && !anyJobs; ++i)
        anyJobs = host->getPlugin(i)->hasJobsToSubmit();
    // Without a batch endJobs still runs: plugins do the queued work on this thread then.
    if (anyJobs && jobBatch != nullptr && jobBatch->slots != nullptr) {
        QeJobCommandList& list = jobBatch->begin();
        for (uint32_t i = 0; i < host->getPluginCount(); ++i)
            host->getPlugin(i)->submitJobs(*jobBatch);
        // The return closes the list and must follow the last submitted job, before the chain is
        // started.
        list.addReturn();
        // Waiting is tied to a successful kick; a chain that was not started would have nothing to
        // finish.
        if (renderingChain->kick() == QE_OK)
            renderingChain->waitDone();
    }
    for (uint32_t i = 0; i < host->getPluginCount(); ++i)
        host->getPlugin(i)->endJobs();
}

// Runs one frame: commands first, then the scenes when enabled, then the display hook, and last
// the wait for the update thread. The commands are executed even while disabled, so objects go on
// being created and destroyed. The two times are steps in seconds, not totals.
void QeRenderer::renderFrame(double time1, double time2)
{
    if (isShutDown)
        return;
    executeDisplayList();
    // Asked once and kept, so begin and draw stay paired even if the hook changes its state during
    // the frame.
    const bool hookActive = displayHook != nullptr && displayHook->isActive();
    if (hookActive)
        displayHook->begin();
    if (enabled) {
        time1Total = accumulate(time1Total, time1);
        time2Total = accumulate(time2Total, time2);
        if (host != nullptr)
            host->setFrameSeconds(float(time1));
        if (particleManager != nullptr) {
            // The first call after enable may look up the default set-up here. If none is found
            // the particle manager gets an empty name.
            const QeRnSceneList* setup = getActiveSceneSetup();
            particleManager->setSceneSetup(setup != nullptr ? setup->name.c_str() : "");
            particleManager->setWireframe(frameOptions.particleWireframe);
            particleManager->update(static_cast<float>(time1));
        }
        renderScenes();
        // The display list may change emitters from here on: no particle job may still run.
        if (particleManager != nullptr)
            particleManager->completeUpdateJobs();
        drawLightProbeDebug(kLightProbeRadius);
    }
    if (hookActive && backBufferSetup != nullptr) {
        device->setRenderTargetSetup(backBufferSetup, false);
        // While disabled no scene has drawn into the back buffer, so it is cleared before the hook
        // draws over it.
        if (!enabled)
            device->clear(0xF, 0, 0.0f, 0);
        displayHook->draw(*device);
        device->endRenderTargetSetup();
    }
    // Keep the display list flowing while the update thread finishes its frame: every half it
    // fills is executed here, until the fence says its frame is done.
    if (frameEnd != nullptr && displayList != nullptr) {
        // The position in this array is the meaning of `index`: 0 is a filled half of the display
        // list, 1 the end of the update thread's frame. Both the fence and a failed wait leave the
        // loop.
        QeSyncObject* objects[2] = {&displayList->getBufferFull(), frameEnd};
        for (;;) {
            uint32_t index = 0;
            if (qeWaitForMultiple(objects, 2, QE_WAIT_INFINITE, false, &index) != QE_OK || index != 0)
                break;
            // Only the command list is swapped here. The skeleton palettes change in
            // swapDisplayLists and stay as they are for the rest of this frame.
            displayList->swap();
            executeDisplayList();
            // Set after the records have been executed, so a writer waiting for a free half does
            // not go on while they are still being read.
            displayList->getBufferFree().set();
        }
    }
    ++frameCount;
}

// Can be called directly or through the destructor and does its work once. Objects that hold
// pointers to others go first: plugins before the lightmap, the parameter system and the host, and
// the pools last, since the objects made in them must be gone by then.
void QeRenderer::shutdown()
{
    if (isShutDown)
        return;
    // Disabling first removes the resource listener, so the releaseAll further down no longer
    // calls into plugins that have been deleted.
    if (enabled)
        disable();
    // The last records may still destroy objects through the plugins.
    executeDisplayList();
    destroyPlugins();
    // The statistics array comes from the renderer's allocator, so it is returned before that
    // allocator is no longer used.
    allocator->deallocate(sceneStatistics);
    sceneStatistics = nullptr;
    sceneStatisticsCount = 0;
    destroyDefaultLightmap();
    destroyParameterSystem();
    destroyPluginHost();
    destroySceneManager();
    destroySceneConstantBlocks();
    destroyDisplayList();
    // No display list is executed after this point, so no pass jobs can start once the chain is
    // given back.
    releaseJobArea();
    qeDeleteFromPoolAndNull(allocator, deferredDestroys);
    qeDeleteFromPoolAndNull(allocator, pvsPoints);
    // Particle packs live in the particle pool: every resource goes while the pools are still there.
    if (resources != nullptr)
        resources->releaseAll();
    destroyPools();
    isShutDown = true;
}

// Effects, prototypes and particle blocks live in the "Plugin_Particle" pool; the manager itself
// in the renderer's allocator, next to the other plugins.
void QeRenderer::createParticleManager(const QeConfig* config)
{
    // A missing particle pool was already noted in createPools. Without a manager renderFrame
    // skips the particle steps.
    if (particlePool == nullptr || resources == nullptr)
        return;
    // No scene ids yet: the defaults must take theirs first, at the pipeline's load.
    const QeRnParticleManagerDesc pfxDesc = {particlePool, resources, passTable, nullptr, config, nullptr, true,
                                             workerMap, device};
    particleManager = qeNewFromPool<QeRnParticleManager>(allocator, pfxDesc);
    // Three things can fail: the allocation, the manager's own set-up and the registration of its
    // pack factory. They share one error path that deletes the manager, so a non-null
    // particleManager has its factory registered.
    QEerrno err = particleManager != nullptr ? particleManager->getCreateError() : QE_ENOMEM;
    if (err == QE_OK)
        err = resources->registerFactory(&particleManager->getPackFactory());
    if (err != QE_OK) {
        noteFailure("the particle manager", err);
        qeDeleteFromPoolAndNull(allocator, particleManager);
    }
}

void QeRenderer::destroyPlugins()
{
    // Its prototypes hold references on packs, so it goes before anything releases resources.
    if (particleManager != nullptr && resources != nullptr)
        resources->unregisterFactory(&particleManager->getPackFactory());
    qeDeleteFromPoolAndNull(allocator, particleManager);
    qeDeleteFromPoolAndNull(allocator, newModelPlugin);
    qeDeleteFromPoolAndNull(allocator, modelPlugin);
    qeDeleteFromPoolAndNull(allocator, cameraPlugin);
    qeDeleteFromPoolAndNull(allocator, meshGroupPlugin);
    qeDeleteFromPoolAndNull(allocator, materialResources);
    // Same rule as for the pack factory: unregister first, delete second.
    if (pvsFactory != nullptr && resources != nullptr)
        resources->unregisterFactory(pvsFactory);
    qeDeleteFromPoolAndNull(allocator, pvsFactory);
    qeDeleteFromPoolAndNull(allocator, shadowPlugin);
    qeDeleteFromPoolAndNull(allocator, lightPlugin);
    qeDeleteFromPoolAndNull(allocator, skeletonPlugin);
}

void QeRenderer::destroyDefaultLightmap()
{
    if (lightmapSampler != nullptr)
        device->destroy(lightmapSampler);
    if (lightmapTexture != nullptr)
        device->destroy(lightmapTexture);
    lightmapSampler = nullptr;
    lightmapTexture = nullptr;
}

void QeRenderer::destroyParameterSystem()
{
    // The host lives on until destroyPluginHost, so its pointer is cleared before the parameter
    // system is deleted.
    if (host != nullptr)
        host->setParameterSystem(nullptr);
    qeDeleteFromPoolAndNull(allocator, parameterSystem);
}

void QeRenderer::destroyPluginHost()
{
    // Another renderer may have published its own manager since; only a pointer that still names
    // this one is cleared. The proxy manager goes while the display list it was built with still
    // exists.
    if (qeRnGetProxyObjectManager() == proxyManager)
        qeRnSetProxyObjectManager(nullptr);
    qeDeleteFromPoolAndNull(allocator, proxyManager);
    // The host lets go of what is registered with it before its global pointer and then the object
    // itself are removed.
    if (host != nullptr)
        host->clear();
    if (qeRnGetPluginHost() == host)
        qeRnSetPluginHost(nullptr);
    qeDeleteFromPoolAndNull(allocator, host);
}

void QeRenderer::destroySceneManager()
{
    // disable has already done this for a renderer that was enabled; calling it here as well
    // covers one that never was.
    if (sceneManager != nullptr)
        sceneManager->releaseGpuObjects();
    qeDeleteFromPoolAndNull(allocator, sceneManager);
    qeDeleteFromPoolAndNull(allocator, passTable);
    activeSceneSetup = nullptr;
}

void QeRenderer::destroySceneConstantBlocks()
{
    // The back-buffer set-up is a device object like the blocks and is released in the same place.
    if (backBufferSetup != nullptr)
        device->destroy(backBufferSetup);
    if (scenePSBlock != nullptr)
        device->destroy(scenePSBlock);
    if (sceneVSBlock != nullptr)
        device->destroy(sceneVSBlock);
    for (uint32_t i = 0; i < parameterBlockCount; ++i) {
        // The array stores the base type, but the device destroys by stage, so the run-time type
        // decides which cast is right.
        if (parameterBlocks[i]->getTypeInfo()->isA(&QeGfxPSConstantBlock::typeInfo))
            device->destroy(static_cast<QeGfxPSConstantBlock*>(parameterBlocks[i]));
        else
            device->destroy(static_cast<QeGfxVSConstantBlock*>(parameterBlocks[i]));
        parameterBlocks[i] = nullptr;
    }
    parameterBlockCount = 0;
    backBufferSetup = nullptr;
    scenePSBlock = nullptr;
    sceneVSBlock = nullptr;
}

void QeRenderer::destroyDisplayList()
{
    // The list object goes before the block it works in.
    qeDeleteFromPoolAndNull(allocator, displayList);
    allocator->deallocate(displayListBlock);
    displayListBlock = nullptr;
}

void QeRenderer::releaseJobArea()
{
    // The batch was built on the chain, so it is released and deleted before the claim on the
    // chain ends.
    if (jobBatch != nullptr)
        jobBatch->release();
    qeDeleteFromPoolAndNull(allocator, jobBatch);
    if (renderingChain != nullptr)
        renderingChain->release();
    renderingChain = nullptr;
}

void QeRenderer::destroyPools()
{
    // Compared before clearing, because a renderer made later may have published its own pool and
    // must keep it.
    if (s_particlePool == particlePool)
        s_particlePool = nullptr;
    if (s_framePool == framePool)
        s_framePool = nullptr;
    if (particlePool != nullptr) {
        // The address of the block is known only to the pool object, so it is read before that
        // object is deleted and the block freed after it.
        void* memory = particlePool->getBase();
        qeDeleteFromPoolAndNull(allocator, particlePool);
        allocator->deallocate(memory);
    }
    if (framePool != nullptr) {
        void* memory = framePool->getBase();
        qeDeleteFromPoolAndNull(allocator, framePool);
        allocator->deallocate(memory);
    }
    qeDeleteFromPoolAndNull(allocator, kindPools);
}

// Unknown names give a null list, which getActiveSceneSetup later replaces with the default
// set-up. sceneSetupChanged is raised only when the list really differs, so selecting the active
// one again has no effect.
void QeRenderer::setActiveSceneSetup(const char* name)
{
    QeRnSceneList* list = sceneManager != nullptr ? sceneManager->findSceneList(name) : nullptr;
    if (list != activeSceneSetup) {
        activeSceneSetup = list;
        sceneSetupChanged = true;
    }
}

QeRnSceneList* QeRenderer::getActiveSceneSetup()
{
    // Looks the default up on demand. Since it goes through setActiveSceneSetup, finding it also
    // marks the set-up as changed. The result can still be null if there is no scene list named
    // "msaa".
    if (activeSceneSetup == nullptr)
        setActiveSceneSetup("msaa");
    return activeSceneSetup;
}

void QeRenderer::registerDefaultPassNames()
{
    if (passTable == nullptr)
        return;
    // The default names are added before the plugins' own, and the plugins follow in host order.
    qeRnAddDefaultPassNames(*passTable);
    for (uint32_t i = 0; host != nullptr && i < host->getPluginCount(); ++i)
        host->getPlugin(i)->registerStageNames(*passTable);
}

void QeRenderer::registerDefaultSceneIds()
{
    if (sceneManager == nullptr)
        return;
    // The defaults go in first and the plugins add theirs after them, in host order; swapping the
    // two would give the first ids to plugins.
    qeRnAddDefaultSceneIds(sceneManager->getSceneIds());
    for (uint32_t i = 0; host != nullptr && i < host->getPluginCount(); ++i)
        host->getPlugin(i)->registerSceneIds(sceneManager->getSceneIds());
}

} // namespace qevo
