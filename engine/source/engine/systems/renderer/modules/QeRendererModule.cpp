// The renderer module: links, set-up, the render frame, the pipeline's load and unload, shut-down.
#include "engine/systems/renderer/modules/QeRendererModule.h"

#include "engine/systems/debug/QeDebugConsoleModule.h"
#include "engine/systems/debug/QeDebugDrawModule.h"
#include "engine/systems/debug/QePropertiesModule.h"
#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleSection.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/services/QeSpotLightComponent.h"
#include "engine/systems/services/QeUIModule.h"
#include "engine/systems/services/QeVideoModule.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "engine/systems/world/rendering/QeHierarchicalModelAsset.h"
#include "engine/systems/world/rendering/QeHierarchicalModelComponent.h"
#include "engine/systems/world/rendering/QeLightComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "renderer/core_renderer/QeCoreRendererModule.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/window/QeWindow.h"
#include "engine/systems/renderer/modules/QeParticleEffectComponent.h"
#include "engine/systems/renderer/modules/QeRenderPipelineAssetFactory.h"
#include "engine/systems/renderer/modules/QeRendererFenceModule.h"
#include "engine/systems/renderer/modules/QeRendererFlushModule.h"
#include "engine/systems/renderer/modules/QeRendererParticleLiveEdit.h"
#include "engine/systems/renderer/modules/QeRendererStatisticsOverlays.h"
#include "renderer/scene/frame/QeRenderer.h"
#include "renderer/scene/pipeline/QeRnDebugDisplay.h"
#include "renderer/scene/pipeline/QeRnDebugParameters.h"
#include "renderer/scene/resources/QeGIAsset.h"
#include "renderer/scene/resources/QeRendererAssetBuffer.h"
#include "renderer/scene/post/QeRnPostProcessSystem.h"
#include "renderer/scene/resources/QeRnGfxBufferResources.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"
#include "renderer/scene/shadows/QeRnShadowPlugin.h"
#include "engine/systems/renderer/script/QeRendererScenePipeline.h"
#include "engine/systems/renderer/script/QeRendererSceneScript.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleCreator.h"

#include <cstring>

namespace qevo {

// Builds a renderer and its helpers in dependency order, then drives one frame per update and
// takes everything down in roughly the reverse order. Links must be resolved before initialise,
// which creates nothing drawable when there is no device. Set-up assets, layout choices and the
// tool link are only recorded as flags and pointers when they arrive; update acts on them at a
// fixed point of the frame, before rendering. The overlay callbacks read the module's links and
// debug flag while the renderer composes its image. Failed set-up steps leave what they made in
// the members, and releaseAll collects it.
const QeObjectTypeInfo QeRendererModule::typeInfo("RendererModule", "QeRendererModule", &QeModule::typeInfo);

namespace {

// Constructed during static initialisation; nothing else here refers to it.
QeModuleCreatorOf<QeRendererModule> s_creator("QeRendererModule");

// The first letter sits in the lowest byte: 0x52, 0x45, 0x4E and 0x44 give 0x444E4552, which lies
// in little-endian memory as the letters in reading order.
constexpr uint32_t kRendType = uint32_t('R') | uint32_t('E') << 8 | uint32_t('N') << 16 | uint32_t('D') << 24;

// The cast is unchecked, so `T` must be the class `type` describes or one of its bases. Several
// links are kept as plain QeModule pointers and cast to their real class where they are used,
// which relies on the type asked for here.
template <class T>
T* link(QeModuleSystem& system, const char* name, const QeObjectTypeInfo& type)
{
    return static_cast<T*>(qeFindModuleOfType(&system, name, type));
}

} // namespace

const QeObjectTypeInfo* QeRendererModule::getTypeInfo() const
{
    return &typeInfo;
}

// The overlays only store the reference, so handing out the module before its construction has
// finished reads none of its members.
QeRendererModule::QeRendererModule() : overlays(*this) {}

QeRendererModule::~QeRendererModule()
{
    releaseAll();
}

// Stops at the first required link that is missing; links found before it stay set and the later
// ones stay null.
QEerrno QeRendererModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    if (application == nullptr)
        return qeSetErrno(QE_EINVAL);
    input = link<QeModule>(system, "InputSystem", QeInputSystemModule::typeInfo);
    if (input == nullptr)
        return qeSetErrno(QE_EINVAL);
    fence = link<QeRendererFenceModule>(system, "RendererFence", QeRendererFenceModule::typeInfo);
    if (fence == nullptr)
        return qeSetErrno(QE_EINVAL);
    properties = link<QeModule>(system, "Properties", QePropertiesModule::typeInfo);
    if (properties == nullptr)
        return qeSetErrno(QE_EINVAL);
    worldObjects = link<QeModule>(system, "WorldObjects", QeWorldObjectModule::typeInfo);
    if (worldObjects == nullptr)
        return qeSetErrno(QE_EINVAL);
    // The links from here on are stored untested. Null means the module is not part of this run,
    // so their users test for it.
    coreRenderer = link<QeCoreRendererModule>(system, "CoreRenderer", QeCoreRendererModule::typeInfo);
    debugDrawModule = link<QeModule>(system, "DebugDraw", QeDebugDrawModule::typeInfo);
    debugConsole = link<QeModule>(system, "DebugConsole", QeDebugConsoleModule::typeInfo);
    video = link<QeModule>(system, "VideoModule", QeVideoModule::typeInfo);
    ui = link<QeModule>(system, "UIModule", QeUIModule::typeInfo);
    flushModule = link<QeRendererFlushModule>(system, "RendererFlush", QeRendererFlushModule::typeInfo);
    builder = link<QeModule>(system, "GameObjectBuilder", QeGameObjectBuilderModule::typeInfo);
    return QE_OK;
}

// Each step uses what earlier ones left in the members, so the order matters. An error returns at
// once without undoing anything: shutdown or the destructor does that through releaseAll.
QEerrno QeRendererModule::initialise()
{
    // Null until resolveDependencies has found the application services.
    if (application == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    // Comes first because the debug tools and the statistics overlays, made at the end, read these
    // flags.
    readDebugSettings();
    // Objects are built with their render components even when nothing is drawn.
    registerComponentFactories();
    QeWindow* window = application->getWindow();
    device = window != nullptr ? window->getDevice() : nullptr;
    if (device == nullptr)
        return QE_OK; // nothing to render with: the module stays idle
    QEerrno err = takePools();
    if (err != QE_OK)
        return err;
    // Kept from before the renderer makes its first resources; without room the VRAM overlay
    // and report stay empty.
    device->keepResourceStatistics(QeRendererStatisticsOverlays::kResourceStatisticsRoom);
    err = createRenderer();
    if (err != QE_OK)
        return err;
    // The hooks carry a raw pointer to this module, so releaseAll must remove them. A resize that
    // arrives before the scene pipeline exists is ignored by onBackBufferResized.
    if (window != nullptr)
        window->setResizeHooks(&QeRendererModule::onReleasingHook, &QeRendererModule::onResizeHook, this);
    err = createScenePipeline();
    if (err != QE_OK)
        return err;
    // Kept in a member because releaseAll has to unregister the factories from the same system.
    // Null is allowed: the factories are then made but not registered.
    assets = application->getStorage() != nullptr ? application->getStorage()->getAssetSystem() : nullptr;
    err = createAssetFactories(assets);
    if (err != QE_OK)
        return err;
    // Needs the asset buffer made by the step above, since the \"vram\" section is created over
    // it.
    createBundleSections();
    // The heap belongs to the resource factories, so releaseAll detaches the compactor before
    // deleting them.
    if (resources->getLoadHeap() != nullptr)
        compactor.attach(resources->getLoadHeap());
    return createDebugTools();
}

// Without a configuration the four flags keep their initial false.
void QeRendererModule::readDebugSettings()
{
    const QeConfig* config = application->getConfig();
    if (config == nullptr)
        return;
    config->getBool("Debug.dumpMemoryCSV", &dumpRequest, false);
    config->getBool("DebugDraw.enabled", &debugDrawActive, false);
    config->getBool("Renderer.PFX.debugInfo", &pfxDebugInfo, false);
    config->getBool("Renderer.PFX.debugWireframe", &pfxDebugWireframe, false);
}

// All four are fetched before the test, so a failure can leave some of them set. Only `pool`
// matters for clean-up, as the module's own objects are allocated from it.
QEerrno QeRendererModule::takePools()
{
    pool = application->getPool("RENDER", "ROR_ERIRERAR");
    scbPool = application->getPool("RENDER", "ZOD_ARE");
    pvsPool = application->getPool("RENDER", "REZ_ADA_REVUVI_VUVIZ");
    stagingPool = application->getPool("RENDER", "ZIR_AVEDUROZ_ERUVUZA");
    if (pool == nullptr || scbPool == nullptr || pvsPool == nullptr || stagingPool == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    return QE_OK;
}

// The resource factories come first because the buffer resources, the post-processing and the
// renderer all take them. An object can be allocated and still report a creation error; it then
// stays in its member until releaseAll, and its own code is returned instead of QE_ENOMEM.
QEerrno QeRendererModule::createRenderer()
{
    const QeConfig* config = application->getConfig();
    QePropertyRegistry* registry =
        properties != nullptr ? static_cast<QePropertiesModule*>(properties)->getRegistry() : nullptr;
    resources = qeNewFromPool<QeRnResourceFactories>(pool, *pool, *scbPool, *stagingPool, *device, registry);
    if (resources == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (resources->getCreateError() != QE_OK)
        return resources->getCreateError();
    bufferResources = qeNewFromPool<QeRnGfxBufferResources>(pool, *resources, *pool, config);
    if (bufferResources == nullptr)
        return qeSetErrno(QE_ENOMEM);
    postProcess = qeNewFromPool<QeRnPostProcessSystem>(pool, *pool, *device, *resources);
    if (postProcess == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (postProcess->getCreateError() != QE_OK)
        return postProcess->getCreateError();

    QeRendererDesc desc;
    desc.allocator = pool;
    desc.scbPool = scbPool;
    desc.pvsPool = pvsPool;
    desc.device = device;
    desc.resources = resources;
    desc.postProcess = postProcess;
    desc.config = config;
    // Points into this module, which outlives the renderer because releaseAll deletes the renderer
    // first.
    desc.displayHook = &overlays;
    desc.frameEnd = fence != nullptr ? &fence->getFenceEvent() : nullptr;
    desc.workerMap = application->getWorkerMap();
    desc.registry = registry;
    desc.blitter = coreBlitter();
    renderer = qeNewFromPool<QeRenderer>(pool, desc);
    if (renderer == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The renderer needs the post-processing in its descriptor, while the post-processing needs
    // two objects the renderer owns. These back links close the circle after construction, and
    // releaseAll clears them before the renderer is deleted.
    postProcess->setParameterSystem(renderer->getParameterSystem());
    postProcess->setSceneManager(renderer->getSceneManager());
    return renderer->getConstructError();
}

// Shared by the renderer, the debug display and the statistics overlays, which all receive null
// when there is no core renderer.
QeBlitter* QeRendererModule::coreBlitter() const
{
    return coreRenderer != nullptr ? coreRenderer->getBlitter() : nullptr;
}

// Makes the script and the pipeline over it but loads nothing: loading waits for a set-up asset
// and happens in loadSceneSetup. Needs the renderer, whose scene manager, parameter system and
// shadow set-up go into the descriptor.
QEerrno QeRendererModule::createScenePipeline()
{
    sceneScript = qeNewFromPool<QeRendererSceneScript>(pool);
    if (sceneScript == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QEerrno err = sceneScript->construct(*pool, application->getStorageManager());
    if (err != QE_OK)
        return err;
    QeRendererScenePipelineDesc pipelineDesc;
    pipelineDesc.script = sceneScript;
    pipelineDesc.sceneManager = renderer->getSceneManager();
    pipelineDesc.parameters = renderer->getParameterSystem();
    pipelineDesc.renderer = renderer;
    pipelineDesc.postProcess = postProcess;
    // Without a shadow plugin the descriptor keeps its default for the shadow set-up.
    if (renderer->getShadowPlugin() != nullptr)
        pipelineDesc.shadows = renderer->getShadowPlugin()->getSetup();
    pipeline = qeNewFromPool<QeRendererScenePipeline>(pool, pipelineDesc);
    if (pipeline == nullptr)
        return qeSetErrno(QE_ENOMEM);
    return QE_OK;
}

QEerrno QeRendererModule::createDebugTools()
{
    debugDisplay = qeNewFromPool<QeRnDebugDisplay>(pool, *pool, *device, coreBlitter());
    if (debugDisplay == nullptr)
        return qeSetErrno(QE_ENOMEM);

    // Turns on debug drawing asked for by the configuration; onContextEntered repeats this from
    // the same flag.
    if (debugDrawActive)
        QeDebugDraw::instance().enable();

    // Commands need the debug console; a run without one has none.
    registerCommands();

    QEerrno err = createStatisticsOverlays();
    if (err != QE_OK)
        return err;

    // A set handed over through setDebugParameters before this point is kept, and no own set is
    // made. Otherwise both pointers name the same object, which is how releaseAll tells an owned
    // set from a borrowed one.
    if (debugParameters == nullptr) {
        ownParameters = qeNewFromPool<QeRnDebugParameters>(pool);
        if (ownParameters == nullptr)
            return qeSetErrno(QE_ENOMEM);
        debugParameters = ownParameters;
        err = addDebugViewOptions(*debugParameters);
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

// Runs after the renderer, resources and asset system are in place, because the descriptor passes
// their pointers as they are now.
QEerrno QeRendererModule::createStatisticsOverlays()
{
    statisticsOverlays = qeNewFromPool<QeRendererStatisticsOverlays>(pool);
    if (statisticsOverlays == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeRendererStatisticsOverlaysDesc desc;
    desc.pool = pool;
    desc.scbPool = scbPool;
    desc.device = device;
    desc.renderer = renderer;
    desc.resources = resources;
    desc.assets = assets;
    desc.storage = application->getStorageManager();
    desc.config = application->getConfig();
    desc.blitter = coreBlitter();
    desc.textScreen = coreRenderer != nullptr ? coreRenderer->getTextScreen() : nullptr;
    desc.reportName = typeInfo.getShortName();
    // Comes from the Debug.dumpMemoryCSV setting. The report itself waits for update, which asks
    // for it only while a scene set-up is loaded.
    desc.writeReport = dumpRequest;
    return statisticsOverlays->initialise(desc);
}

// Makes all four factories before registering any, so they also exist without an asset system. The
// set-up asset's type is registered last, after the types for buffers, model hierarchies and
// global illumination.
QEerrno QeRendererModule::createAssetFactories(QeDSTAssetSystem* system)
{
    assetBuffer = qeNewFromPool<QeRendererAssetBufferFactory>(pool, *pool, *resources, application->getConfig());
    pipelineFactory = qeNewFromPool<QeRenderPipelineAssetFactory>(pool, pool, *this);
    // Two allocations share one test; if just one failed, the other stays in its member for
    // releaseAll.
    if (assetBuffer == nullptr || pipelineFactory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    hierarchyFactory = qeNewFromPool<QeGMDHAssetFactory>(pool, pool);
    giFactory = qeNewFromPool<QeGIAssetFactory>(pool, pool, *resources);
    if (hierarchyFactory == nullptr || giFactory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (system == nullptr)
        return QE_OK; // no storage set-up: assets come in through the factories directly
    QEerrno err = assetBuffer->registerAssetTypes(*system);
    if (err != QE_OK)
        return err;
    // Set only once the buffer types are in, so releaseAll does not try to unregister them after a
    // failure above.
    assetTypesRegistered = true;
    err = system->registerFactory(hierarchyFactory, qeFourCC("GMDH"));
    if (err == QE_OK)
        err = system->registerFactory(giFactory, qeFourCC("GIAS"));
    if (err != QE_OK)
        return err;
    return system->registerFactory(pipelineFactory, kRendType);
}

// Runs before takePools, even in a run without a device, so it fetches its pool itself. That is
// also why releaseAll undoes the model flush before it looks at `pool`.
void QeRendererModule::registerComponentFactories()
{
    QeIAllocPool* componentPool = application->getPool("RENDER", "ROR_ERIRERAR");
    QeGameObjectDefinitions* definitions =
        builder != nullptr ? static_cast<QeGameObjectBuilderModule*>(builder)->getDefinitions() : nullptr;
    if (componentPool == nullptr || definitions == nullptr)
        return;
    QeComponentFactory* records[] = {&g_hierarchicalModelComponentFactory, &g_modelComponentFactory,
                                     &g_keyDirLightComponentFactory,       &g_pointLightComponentFactory,
                                     &g_spotLightComponentFactory,         &g_projLightComponentFactory,
                                     &g_particleEffectComponentFactory};
    // The records are static: linking one twice into the list would make it a loop.
    for (QeComponentFactory* record : records) {
        // Compares the record itself, not just its name: a different record registered under the
        // same type name does not count as this one.
        if (definitions->factories.find(record->typeName) != record)
            definitions->factories.add(*record, *componentPool);
    }
    // On failure the records stay in the builder's list, but no flush is installed and the flag
    // stays false, so releaseAll leaves the pending list alone.
    if (g_modelComponentFactory.openPending(*componentPool) != QE_OK)
        return;
    if (flushModule != nullptr)
        flushModule->setModelFlush(&qeFlushPendingModels, &g_modelComponentFactory);
    // Set even without a flush module, because the pending list was opened and has to be closed
    // either way.
    modelFlushInstalled = true;
}

void QeRendererModule::createBundleSections()
{
    QeApplicationStorage* storage = application->getStorage();
    if (storage == nullptr || storage->getBundleLoader() == nullptr)
        return;
    systemAllocator = qeNewFromPool<QePoolAssetAllocator>(pool, pool, 16u);
    // Sections that cannot be made stay null: their bundles then do not load, nothing else fails.
    vramSection = storage->createBundleSection(pool, "vram", assetBuffer, 0x20000, 15.0f);
    // The section places its data through this allocator, so it is not made without one.
    // releaseAll deletes the two in the opposite order.
    if (systemAllocator != nullptr)
        systemSection = storage->createBundleSection(pool, "rnsy", systemAllocator, 0x20000, 15.0f);
}

QEerrno QeRendererModule::onContextEntered()
{
    if (debugDrawActive)
        QeDebugDraw::instance().enable();
    return QE_OK;
}

// Only records the arrival; the next update does the loading. `data` is kept as a pointer, not
// copied, so it must stay readable until loadSceneSetup has run.
void QeRendererModule::onSetupAssetCreated(QeDSTAsset* asset, const uint8_t* data, uint32_t size, uint64_t assetId)
{
    setupAsset = asset;
    setupData = data;
    setupSize = size;
    // Takes effect at once, before the pipeline is loaded. The id is stored as two words:
    // 0x0000000500000007 becomes 7 and then 5, and getSceneId joins them again.
    setSceneId(assetId);
    setupRequested = true;
}

// The id drops to 0 immediately, while the pipeline stays loaded until update finds no pending
// resource releases.
void QeRendererModule::onSetupAssetDestroyed()
{
    releaseRequested = true;
    setSceneId(0);
}

// Reads the variant into a local record first, so a refused asset leaves the current shadow
// configuration untouched. Such a failure returns before anything is enabled, yet the asset
// reference stays held until the unload or releaseAll.
QEerrno QeRendererModule::loadSceneSetup()
{
    // Cleared before anything can fail, so a bad asset is tried once and not again every frame.
    setupRequested = false;
    uint8_t record[QE_RN_SHADOW_CONFIG_BYTES];
    lastLoadError = qeRendererReadPipelineVariant(setupData, setupSize, qeRendererPipelineVariantName(device), record);
    if (lastLoadError != QE_OK)
        return lastLoadError;
    memcpy(shadowConfiguration, record, sizeof(record));
    // The shadow set-up the script reads follows the configuration; a refused one keeps the last.
    if (renderer != nullptr && renderer->getShadowPlugin() != nullptr)
        renderer->getShadowPlugin()->configure(record, sizeof(record));
    // A script error does not stop the load: the asset is still marked ready, the renderer enabled
    // and the set-up counted as loaded. The code is only remembered and returned at the end.
    const QEerrno ran = pipeline != nullptr ? pipeline->load() : QE_OK;
    if (setupAsset != nullptr)
        setupAsset->setState(QE_ASSET_READY);
    setupLoaded = true;
    if (renderer != nullptr)
        renderer->enable();
    // Enabling forgets the active scene list, but the layout chosen before the pipeline arrived
    // (the game splits the screen while the race loads) still holds: select it again.
    if (layoutName[0] != '\0')
        layoutChanged = true;
    lastLoadError = ran;
    return ran;
}

// Mirrors the load: there the pipeline is filled before the renderer is enabled, here the renderer
// is disabled before the pipeline is emptied. The layout name is kept, so the next load can select
// it again.
void QeRendererModule::unloadSceneSetup()
{
    if (renderer != nullptr)
        renderer->disable();
    if (pipeline != nullptr)
        pipeline->unload();
    if (setupAsset != nullptr)
        setupAsset->release();
    setupAsset = nullptr;
    setupData = nullptr;
    setupSize = 0;
    setupLoaded = false;
    // Both requests are cleared together, which also settles the case where an asset arrived and
    // left before it was loaded.
    setupRequested = false;
    releaseRequested = false;
}

// Only the effective size reaches the pipeline: a hook call with 1920 by 1080 and an effective
// 1280 by 720 resizes it to 1280 by 720.
void QeRendererModule::onBackBufferResized(uint32_t, uint32_t, uint32_t width, uint32_t height)
{
    if (pipeline != nullptr)
        pipeline->resize(width, height);
}

void QeRendererModule::onBackBufferReleasing(uint32_t, uint32_t, uint32_t, uint32_t)
{
    // The global samplers hold no back-buffer binding; nothing to let go.
}

// `user` is the module pointer given to setResizeHooks in initialise.
void QeRendererModule::onResizeHook(void* user, uint32_t width, uint32_t height, uint32_t effectiveWidth,
                                    uint32_t effectiveHeight)
{
    static_cast<QeRendererModule*>(user)->onBackBufferResized(width, height, effectiveWidth, effectiveHeight);
}

void QeRendererModule::onReleasingHook(void* user, uint32_t width, uint32_t height, uint32_t effectiveWidth,
                                       uint32_t effectiveHeight)
{
    static_cast<QeRendererModule*>(user)->onBackBufferReleasing(width, height, effectiveWidth, effectiveHeight);
}

// Runs the frame's housekeeping, then pending load or unload requests, then the layout choice and
// the overlays, and renders last, so changes picked up here already apply to the frame drawn at
// the end.
QEerrno QeRendererModule::update(const QeFrameTiming& timing)
{
    // True in a run without a device, where initialise stopped before making a renderer.
    if (renderer == nullptr)
        return QE_OK;
    if (systemSection != nullptr)
        systemSection->update();
    if (vramSection != nullptr)
        vramSection->update();
    transientHeap.beginFrame();
    compactor.step();
    if (debugParameters != nullptr)
        applyDebugViewOptions();
    // Comes before the request test because an unload waits until no releases are pending;
    // finishing them here can let it go ahead in this same frame.
    if (resources != nullptr)
        resources->processPendingReleases();
    // Acts only while exactly one request is set. Both set: the asset left before it was loaded;
    // dropping it clears both, or the next set-up asset could never load.
    if (setupRequested != releaseRequested) {
        // With only the arrival flag set the load runs, and its result is left in lastLoadError.
        // With only the departure flag set the unload runs, unless releases are still pending: the
        // flag then stays set and the next frame tests again.
        if (setupRequested)
            loadSceneSetup();
        else if (resources == nullptr || !resources->hasPendingReleases())
            unloadSceneSetup();
    } else if (setupRequested && !setupLoaded) {
        unloadSceneSetup();
    }
    // Placed after the load, which raises this flag when a layout name is known, so a freshly
    // loaded pipeline gets its scene list before its first frame.
    if (layoutChanged) {
        renderer->setActiveSceneSetup(layoutName);
        layoutChanged = false;
    }
    if (statisticsOverlays != nullptr) {
        // `input` is a required link, so it is not tested here.
        QeInputSystem* inputSystem = static_cast<QeInputSystemModule*>(input)->getInputSystem();
        statisticsOverlays->drawFrame(debugParameters, inputSystem, pfxDebugInfo);
        if (setupLoaded)
            statisticsOverlays->writeReportOnce();
    }
    // Tested every frame because the tool link is handed over after start-up. A refused set-up is
    // not repeated.
    if (particleLiveEdit == nullptr && toolLink != nullptr && !particleLiveEditRefused)
        createParticleLiveEdit();
    if (particleLiveEdit != nullptr)
        particleLiveEdit->update();
    renderer->renderFrame(timing.gameDelta, timing.realDelta);
    return QE_OK;
}

void QeRendererModule::createParticleLiveEdit()
{
    QeRnParticleManager* particles = renderer->getParticleManager();
    // Leaves the refused flag clear, so the next frame tries again.
    if (particles == nullptr)
        return;
    const QeRendererParticleLiveEditDesc desc = {pool, application != nullptr ? application->getConfig() : nullptr,
                                                 toolLink, particles};
    particleLiveEdit = qeNewFromPool<QeRendererParticleLiveEdit>(pool, desc);
    if (particleLiveEdit == nullptr || particleLiveEdit->getCreateError() != QE_OK) {
        // Covers both a failed allocation and an object that reports a creation error. With the
        // pointer null again, update skips the editor, and the flag below stops further attempts.
        qeDeleteFromPoolAndNull(pool, particleLiveEdit);
        particleLiveEditRefused = true;
    }
}

void QeRendererModule::shutdownParticleLiveEdit()
{
    qeDeleteFromPoolAndNull(pool, particleLiveEdit);
}

// Must cope with any stage of a failed initialise and with a second run, since shutdown and the
// destructor both call it. Outside references go first: hooks, bundle sections, asset factories
// and the model flush. The module's objects follow, users before what they use.
void QeRendererModule::releaseAll()
{
    shutdownParticleLiveEdit();
    if (commandsRegistered)
        QeDebugConsole::unregisterCommands(this);
    commandsRegistered = false;
    if (renderer != nullptr)
        renderer->swapDisplayLists();
    // A device is required in the test because the hooks are only installed once one has been
    // found.
    if (application != nullptr && application->getWindow() != nullptr && device != nullptr)
        application->getWindow()->setResizeHooks(nullptr, nullptr, nullptr);
    // Also covers an asset whose load failed or never ran, as its reference is held from arrival.
    if (setupAsset != nullptr)
        setupAsset->release();
    setupAsset = nullptr;
    QeBundleLoader* loader = application != nullptr && application->getStorage() != nullptr
                                 ? application->getStorage()->getBundleLoader()
                                 : nullptr;
    // Each section leaves the loader before it is deleted, so the loader keeps no pointer to freed
    // memory. The system allocator goes after the section that uses it.
    for (QeBundleSection** section : {&systemSection, &vramSection}) {
        if (*section != nullptr && loader != nullptr)
            loader->removeSection(*section);
        qeDeleteFromPoolAndNull(pool, *section);
    }
    qeDeleteFromPoolAndNull(pool, systemAllocator);
    compactor.detach();
    // The asset system must forget the factories while they still exist; they are deleted further
    // down.
    if (assets != nullptr) {
        if (assetTypesRegistered && assetBuffer != nullptr)
            assetBuffer->unregisterAssetTypes(*assets);
        if (pipelineFactory != nullptr)
            assets->unregisterFactory(pipelineFactory);
        if (hierarchyFactory != nullptr)
            assets->unregisterFactory(hierarchyFactory);
        if (giFactory != nullptr)
            assets->unregisterFactory(giFactory);
    }
    if (modelFlushInstalled) {
        // The flush job may still run: it takes the list's lock, so after closing it finds none.
        if (flushModule != nullptr)
            flushModule->setModelFlush(nullptr, nullptr);
        g_modelComponentFactory.closePending();
        modelFlushInstalled = false;
    }
    assetTypesRegistered = false;
    // A run without a device ends here. Everything above can be needed without the module's pool,
    // everything below was allocated from it.
    if (pool == nullptr)
        return;
    // Clears the pointer only for the module's own set. A set handed over from outside stays in
    // place and is not deleted.
    if (debugParameters == ownParameters)
        debugParameters = nullptr;
    qeDeleteFromPoolAndNull(pool, ownParameters);
    qeDeleteFromPoolAndNull(pool, statisticsOverlays);
    qeDeleteFromPoolAndNull(pool, debugDisplay);
    // Unloaded while the renderer, scene manager and parameter system it was given still exist.
    if (pipeline != nullptr)
        pipeline->unload();
    qeDeleteFromPoolAndNull(pool, pipeline);
    qeDeleteFromPoolAndNull(pool, sceneScript);
    if (renderer != nullptr)
        renderer->shutdown();
    if (postProcess != nullptr) {
        // The scene manager and parameter system go with the renderer.
        postProcess->setSceneManager(nullptr);
        postProcess->setParameterSystem(nullptr);
    }
    qeDeleteFromPoolAndNull(pool, renderer);
    // Runs between the renderer and the post-processing: the resource factories still refer to
    // descriptions the post-processing owns, so these are released before their owner is deleted.
    if (resources != nullptr)
        resources->releaseAll();
    qeDeleteFromPoolAndNull(pool, postProcess);
    qeDeleteFromPoolAndNull(pool, bufferResources);
    qeDeleteFromPoolAndNull(pool, pipelineFactory);
    qeDeleteFromPoolAndNull(pool, hierarchyFactory);
    qeDeleteFromPoolAndNull(pool, giFactory);
    qeDeleteFromPoolAndNull(pool, assetBuffer);
    // Last of the objects, because the post-processing, buffer resources, asset buffer and
    // global-illumination factory were all built over it.
    qeDeleteFromPoolAndNull(pool, resources);
    setupLoaded = false;
}

// The destructor runs the same release again and then finds the owned pointers null and the flags
// cleared.
QEerrno QeRendererModule::shutdown()
{
    releaseAll();
    return QE_OK;
}

void QeRendererOverlayCallbacks::begin()
{
    if (module.debugDrawActive)
        qeDebugDrawRenderFrame();
}

// Later submissions cover earlier ones, so the order of the calls is the stacking order: video,
// debug layers, then the core renderer's items on top.
void QeRendererOverlayCallbacks::draw(QeGfxDX11& device)
{
    // The video goes under every other overlay.
    if (module.video != nullptr)
        static_cast<QeVideoModule*>(module.video)->render(device);
    if (module.debugDrawActive) {
        // World space first (the frame-sync module's camera), so the screen layers lie on top.
        const QeMatrix4 world = QeDebugDraw::instance().getCameraMatrix(0);
        const QeMatrix4 screen = QeDebugDraw::instance().getCameraMatrix(2);
        // Layer 3 uses no camera: the identity leaves its coordinates as they were given.
        QeMatrix4 identity;
        qeMatrixIdentity(&identity);
        qeDebugDrawSubmit(&device, 0, &world, false);
        qeDebugDrawSubmit(&device, 2, &screen, false);
        qeDebugDrawSubmit(&device, 3, &identity, false);
    }
    if (module.coreRenderer != nullptr)
        module.coreRenderer->draw(&device);
    if (module.debugDrawActive)
        qeDebugDrawBeginFrame();
}

// Null tells the caller that debug drawing is off.
QeDebugDraw* QeRendererOverlayCallbacks::getDebugDraw()
{
    return module.debugDrawActive ? &QeDebugDraw::instance() : nullptr;
}

// True as soon as a core renderer or debug draw module is linked, even with no video open and
// debug drawing off. Only a run without both depends on the video and the flag.
bool QeRendererOverlayCallbacks::isActive()
{
    const bool videoOpen = module.video != nullptr && static_cast<QeVideoModule*>(module.video)->isVideoOpen();
    return videoOpen || module.debugDrawActive || module.coreRenderer != nullptr || module.debugDrawModule != nullptr;
}

} // namespace qevo
