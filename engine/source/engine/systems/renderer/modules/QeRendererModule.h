// The renderer module ("RendererModule"): builds the renderer with its pools, resource manager
// and asset factories, loads the render pipeline when the renderer set-up asset ('REND') arrives
// and unloads it when the asset goes, and drives each frame on the render thread. It also owns
// the render console commands and the debug view options. Everything but selectSceneList,
// setDebugDraw and the console commands (flags of one byte) runs on the render thread.
#pragma once
#include "base/core/QeErrno.h"
#include "renderer/device/memory/QeGfxHeapCompactor.h"
#include "renderer/device/memory/QeGfxTransientHeap.h"
#include "engine/systems/renderer/modules/QeRendererPipelineVariant.h"
#include "renderer/scene/frame/QeRnDisplayHook.h"
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class DnetCore;
class QeApplicationServices;
class QeBlitter;
class QeBundleSection;
class QeCoreRendererModule;
class QePoolAssetAllocator;
class QeGMDHAssetFactory;
class QeGIAssetFactory;
class QeRendererFlushModule;
class QeDSTAsset;
class QeDSTAssetSystem;
class QeGfxDX11;
class QeIAllocPool;
class QeRenderer;
class QeRendererAssetBufferFactory;
class QeRendererFenceModule;
class QeRendererModule;
class QeRendererParticleLiveEdit;
class QeRendererSceneScript;
class QeRendererScenePipeline;
class QeRenderPipelineAssetFactory;
class QeRnDebugDisplay;
class QeRendererStatisticsOverlays;
class QeRnDebugParameters;
struct QeRnDebugOption;
class QeRnGfxBufferResources;
class QeRnPostProcessSystem;
class QeRnResourceFactories;

// The overlay presenter the renderer calls while it composes the final image: the debug drawing's
// screen layers, then the core renderer's screen items (the debug text).
class QeRendererOverlayCallbacks final : public QeRnDisplayHook {
public:
    explicit QeRendererOverlayCallbacks(QeRendererModule& owner) : module(owner) {}
    void begin() override;
    void drawOwn() override {}
    void draw(QeGfxDX11& device) override;
    bool isActive() override;
    QeDebugDraw* getDebugDraw() override; // the process's playback while debug drawing is on

private:
    QeRendererModule& module;
};

class QeRendererModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "RendererModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    QeRendererModule();
    ~QeRendererModule() override;

    // Required, in order: "Application", "InputSystem", "RendererFence", "Properties",
    // "WorldObjects" (22 at the first missing one); optional: "CoreRenderer", "DebugDraw",
    // "DebugConsole", "VideoModule", "UIModule".
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // Without a device (a headless run with no backend) nothing is built and frames do nothing.
    // 88 when a pool of "RENDER" is missing; the asset system's code when a factory cannot be
    // registered; 12 when an object cannot be allocated.
    QEerrno initialise() override;
    QEerrno onContextEntered() override; // debug drawing back on when the active flag is set
    QEerrno update(const QeFrameTiming& timing) override; // the render frame
    QEerrno shutdown() override;

    // The engine application hands over the tool link (null when it is off) after start-up.
    void setToolLink(DnetCore* link) { toolLink = link; }
    DnetCore* getToolLink() const { return toolLink; }

    // Copies at most 31 characters as the pending scene list; the next update selects it, and
    // every later pipeline load selects it again. 0.
    QEerrno selectSceneList(const char* name);
    QEerrno setLayoutName(const char* name) { return selectSceneList(name); } // the viewport layouts' name for it
    const char* getLayoutName() const { return layoutName; }
    bool isLayoutChanged() const { return layoutChanged; }
    void clearLayoutChanged() { layoutChanged = false; }

    // The asset id of the 'REND' asset last created, which keys the scene asset groups; 0 while
    // there is none.
    uint64_t getSceneId() const { return uint64_t(sceneIdWords[1]) << 32 | sceneIdWords[0]; }
    void setSceneId(uint64_t id)
    {
        sceneIdWords[0] = uint32_t(id);
        sceneIdWords[1] = uint32_t(id >> 32);
    }

    // The renderer's debug view options: the module's own set once initialised, or one handed
    // over (not owned). Null before either.
    QeRnDebugParameters* getDebugParameters() const { return debugParameters; }
    void setDebugParameters(QeRnDebugParameters* parameters) { debugParameters = parameters; }
    // Adds the renderer's debug view options to `parameters` in their fixed order; the first error.
    static QEerrno addDebugViewOptions(QeRnDebugParameters& parameters);

    // The 'REND' factory's hand-over: a set-up asset arrived (kept with one reference) or left.
    void onSetupAssetCreated(QeDSTAsset* asset, const uint8_t* data, uint32_t size, uint64_t assetId);
    void onSetupAssetDestroyed();
    // Reads the device's variant of the set-up asset, loads the pipeline and enables the
    // renderer: 0; 87 without the variant, 79 for a malformed asset (the renderer stays
    // disabled); otherwise the pipeline script's code (the renderer is enabled anyway).
    QEerrno loadSceneSetup();
    // Disables the renderer, empties the pipeline and drops the asset.
    void unloadSceneSetup();
    // Back-buffer resize (the first two values unused): applied at once while the pipeline is
    // loaded, else kept (the newest only) for right after the next load.
    void onBackBufferResized(uint32_t a, uint32_t b, uint32_t width, uint32_t height);
    void onBackBufferReleasing(uint32_t a, uint32_t b, uint32_t width, uint32_t height);

    // Debug drawing: set directly by game code (prints nothing); the console and property flags
    // decide it through applyDebugDrawState, which prints the new state.
    void setDebugDraw(bool on);
    void applyDebugDrawState();
    // The console commands' actions (registered with the debug console at initialise).
    QEerrno onDebugViewCommand(const char* text);
    QEerrno toggleConsoleDebugDraw();
    QEerrno toggleDebugShadowing();
    QEerrno registerCommands();
    // Prints a line on the debug console (the render-target viewer prints through it too).
    void printText(const char* text);

    bool isDebugDrawActive() const { return debugDrawActive; }
    bool isDebugShadowing() const { return debugShadowing; }
    bool isSceneSetupLoaded() const { return setupLoaded; }
    bool isSetupRequested() const { return setupRequested; }
    bool isReleaseRequested() const { return releaseRequested; }
    QEerrno getLastLoadError() const { return lastLoadError; }
    const uint8_t* getShadowConfiguration() const { return shadowConfiguration; }
    QeRenderer* getRenderer() const { return renderer; }
    QeRnResourceFactories* getResources() const { return resources; }
    QeRnDebugDisplay* getDebugDisplay() const { return debugDisplay; }
    QeRendererStatisticsOverlays* getStatisticsOverlays() const { return statisticsOverlays; }
    QeRendererScenePipeline* getPipeline() const { return pipeline; }
    QeCoreRendererModule* getCoreRenderer() const { return coreRenderer; }
    QeGfxDX11* getDevice() const { return device; }
    QeRenderPipelineAssetFactory* getPipelineFactory() const { return pipelineFactory; }
    QeBundleSection* getVramSection() const { return vramSection; }
    QeBundleSection* getSystemSection() const { return systemSection; }
    const QeGfxTransientHeap& getTransientHeap() const { return transientHeap; }

private:
    friend class QeRendererOverlayCallbacks;

    // Set-up steps, in the order initialise runs them.
    void readDebugSettings();
    QEerrno takePools();
    QEerrno createRenderer(); // the resource factories, then the renderer over them
    QEerrno createScenePipeline();
    QEerrno createAssetFactories(QeDSTAssetSystem* assets);
    QEerrno createDebugTools(); // the debug display, debug draw, console commands, view options
    QEerrno createStatisticsOverlays();
    QeBlitter* coreBlitter() const; // the core renderer's, null without one
    void createBundleSections();
    void applyDebugViewOptions();
    void findViewOptions();
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void releaseAll();
    // The particle editor's server and player, made on the first frame with a tool link and the
    // renderer's particle manager; shut down before the renderer goes.
    void createParticleLiveEdit();
    void shutdownParticleLiveEdit();
    // Registers the render component factories with the builder's list and installs the model
    // flush; without the builder or the pool nothing is registered.
    void registerComponentFactories();
    static void onResizeHook(void* user, uint32_t width, uint32_t height, uint32_t effectiveWidth,
                             uint32_t effectiveHeight);
    static void onReleasingHook(void* user, uint32_t width, uint32_t height, uint32_t effectiveWidth,
                                uint32_t effectiveHeight);

    QeApplicationServices* application = nullptr;
    QeModule* input = nullptr;
    QeRendererFenceModule* fence = nullptr;
    QeModule* properties = nullptr;
    QeModule* worldObjects = nullptr;
    QeCoreRendererModule* coreRenderer = nullptr; // optional links from here on
    QeModule* debugDrawModule = nullptr;
    QeModule* debugConsole = nullptr;
    QeModule* video = nullptr;
    QeModule* ui = nullptr;
    QeRendererFlushModule* flushModule = nullptr;
    QeModule* builder = nullptr; // "GameObjectBuilder": where the render component factories go

    QeIAllocPool* pool = nullptr;        // ("RENDER", "ROR_ERIRERAR"): the module's own objects
    QeIAllocPool* scbPool = nullptr;     // "ZOD_ARE"
    QeIAllocPool* pvsPool = nullptr;     // "REZ_ADA_REVUVI_VUVIZ"
    QeIAllocPool* stagingPool = nullptr; // "ZIR_AVEDUROZ_ERUVUZA": the load heap's block
    QeGfxDX11* device = nullptr;         // the window's
    QeDSTAssetSystem* assets = nullptr;  // the application storage's

    QeRnResourceFactories* resources = nullptr;       // in pool, as everything below
    QeRnGfxBufferResources* bufferResources = nullptr;
    QeRnPostProcessSystem* postProcess = nullptr; // its descriptions are released before it goes
    QeRendererAssetBufferFactory* assetBuffer = nullptr;
    QeRenderPipelineAssetFactory* pipelineFactory = nullptr;
    QeGMDHAssetFactory* hierarchyFactory = nullptr; // 'GMDH': hierarchical model assets
    QeGIAssetFactory* giFactory = nullptr;          // 'GIAS': global-illumination data
    QeRenderer* renderer = nullptr;
    QeRendererSceneScript* sceneScript = nullptr;
    QeRendererScenePipeline* pipeline = nullptr;
    QeRnDebugDisplay* debugDisplay = nullptr;
    QeRendererStatisticsOverlays* statisticsOverlays = nullptr;
    QeRnDebugParameters* ownParameters = nullptr;
    QeRnDebugParameters* debugParameters = nullptr; // ownParameters, or handed over
    // The options the frame's view options come from. Options are only ever added and stay
    // where they are, so the records are looked up again only for another set or a grown one.
    enum ViewOption : uint32_t {
        kViewTogglePvs,
        kViewPfxWireframe,
        kViewPvsInvert,
        kViewBlankOnNoPvs,
        kViewToggleTrack,
        kViewToggleSkinnedObjects,
        kViewToggleForceMaxLOD,
        kViewToggleParallelSubmission,
        kViewLightProbeDisplay,
        kViewTogglePostprocessing,
        kViewLodGroupRange,
        kViewCullingThreshold,
        kViewOptionCount
    };
    const QeRnDebugOption* viewOptions[kViewOptionCount] = {}; // null: no such option yet
    const QeRnDebugParameters* viewOptionsSet = nullptr;
    uint32_t viewOptionsSetCount = 0; // the set's option count when they were looked up
    QePoolAssetAllocator* systemAllocator = nullptr;
    QeBundleSection* vramSection = nullptr;   // resources' data in the load heap; null without storage
    QeBundleSection* systemSection = nullptr; // "rnsy": system memory from pool
    QeGfxHeapCompactor compactor;             // over the load heap
    QeGfxTransientHeap transientHeap;
    QeRendererOverlayCallbacks overlays;
    DnetCore* toolLink = nullptr;
    QeRendererParticleLiveEdit* particleLiveEdit = nullptr; // in pool; while a tool link exists
    bool particleLiveEditRefused = false;                   // its set-up failed once: not tried again
    bool assetTypesRegistered = false;
    bool modelFlushInstalled = false;
    bool commandsRegistered = false;

    bool debugDrawActive = false;
    bool consoleDebugDraw = false;
    bool propertyDebugDraw = false;
    bool debugShadowing = false;
    bool pfxDebugInfo = false;
    bool pfxDebugWireframe = false;
    bool dumpRequest = false;

    uint32_t sceneIdWords[2] = {}; // low word first
    char layoutName[32] = {};      // the pending scene list
    bool layoutChanged = false;    // until an update selects it

    // The set-up asset and the load state.
    QeDSTAsset* setupAsset = nullptr; // one reference, the module's
    const uint8_t* setupData = nullptr;
    uint32_t setupSize = 0;
    bool setupRequested = false;
    bool releaseRequested = false;
    bool setupLoaded = false;
    QEerrno lastLoadError = QE_OK;
    uint8_t shadowConfiguration[QE_RN_SHADOW_CONFIG_BYTES] = {};
};

} // namespace qevo
