// The renderer: the one object that owns the render-thread side of rendering (the display list
// and proxy manager, the plugin host, the job area, the per-frame pools, the scene constant
// blocks and the default lightmap) and drives the frame. Built and used on the render thread;
// only swapDisplayLists runs elsewhere, from the frame-sync step while the update thread is
// idle. Construction never fails as a whole: a step that fails leaves its member null, traces
// it, and getConstructError reports the first failure.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeBlitter;
class QeConfig;
class QeGfxConstantBlock;
class QeGfxDX11;
class QeGfxPSConstantBlock;
class QeGfxRenderTargetSetup;
class QeGfxSamplerState;
class QeGfxTexture2D;
class QeGfxVSConstantBlock;
class QeGfxDeferredContext;
class QeIAllocPool;
class QeJobBatch;
class QeJobChain;
class QeMemoryAllocOnly;
class QeMemoryHeap;
struct QeGfxConstantBlockEntry;
struct QeJobCommand;
class QeObjectTypeInfo;
class QePropertyRegistry;
class QeRnDisplayHook;
class QeRnDisplayList;
class QeRnObjectFactory;
class QeRnCameraPlugin;
class QeRnLightPlugin;
class QeRnMeshGroupPlugin;
class QeRnModelPlugin;
class QeRnNewModelPlugin;
class QeRnMaterialResources;
class QeRnResourceKindPools;
class QeRnPVSFactory;
class QeRnPVSPointRecorder;
class QeRnParticleManager;
class QeRnShadowPlugin;
class QeRnSkeletonPlugin;
class QeRnParameterSystem;
class QeRnPassTable;
class QeRnPluginHost;
class QeRnPostProcessSystem;
class QeRnProxyObjectManager;
class QeRnResourceFactories;
class QeRnSceneManager;
struct QeRnScene;
struct QeRnSceneCamera;
struct QeRnSceneList;
struct QeRnSceneWork;
struct QeRnDrawJobParams;
struct QeRnFrameScenes;
struct QeRnFrameSubmission;
struct QeRnSceneVisDesc;
class QeJobCommandList;
struct QeRnView;
class QeSyncObject;
class QeWorkerMap;
struct QeRnProxyObject;
template <class T>
class QeArray;

// Construction arguments, in the order the renderer module hands them over.
struct QeRendererDesc {
    QeIAllocPool* allocator = nullptr;  // "ROR_ERIRERAR": all of the renderer's own objects
    QeIAllocPool* scbPool = nullptr;    // "ZOD_ARE"
    QeIAllocPool* pvsPool = nullptr;    // "REZ_ADA_REVUVI_VUVIZ"
    QeGfxDX11* device = nullptr;
    QeRnResourceFactories* resources = nullptr; // may be null
    QeRnPostProcessSystem* postProcess = nullptr;
    const QeConfig* config = nullptr;           // null: every setting at its default
    QeRnDisplayHook* displayHook = nullptr;     // null: no overlay steps
    QeSyncObject* frameEnd = nullptr;           // set by the fence; null: the frame does not wait
    QeWorkerMap* workerMap = nullptr;           // must declare the job chain "rendering"
    QePropertyRegistry* registry = nullptr;
    QeBlitter* blitter = nullptr;
};

// Read once at construction; missing or unparsable keys give the defaults.
struct QeRendererSettings {
    uint32_t deferredContextCount = 20;
    uint32_t jobWorkspaceBufferSize = 0x100000;
    uint32_t mainJobChainCommandListCount = 2048;
    uint32_t jobDescriptorCount = 1280;
    uint32_t messageQueueSize = 0x100000;
    uint32_t maximumVisibleItemsPerScene = 7000;
    uint32_t minimumDrawCallsPerContext = 16;
    // Read, then 0 unless "Renderer.Global.keepLightLimits" is true.
    uint32_t maximumForwardLitObjectsPerScene = 0;
    uint32_t maximumVisibleLightsPerScene = 0;
    uint32_t defaultSCBDrawcallMemorySize = 409600;
    uint32_t defaultSCBSceneMemorySize = 2048;
    uint32_t maximumLodGroups = 128;
    uint32_t maximumLodGroupLevels = 2;
    uint32_t maximumLodLevels = 128;
    float cullingThreshold = 6.0f;
    uint32_t defaultLightmapIntensity = 128;
    uint32_t displayListPoolSize = 0x100000;
    uint32_t particlePluginPoolSize = 0x280000;
    uint32_t maxObjects = 1024;
    uint32_t maxMeshGroup = 16;
    uint32_t maxPVS = 1;
    uint32_t maxModelLOD = 16;
    uint32_t maxModel = 16;
    uint32_t maxDummy = 16;
    uint32_t maxMaterialType = 16;
    uint32_t maxMaterial = 16;
    uint32_t maxModels = 1024;
};

// Debug-view options the frame reads (the renderer module's "dv" console command sets them).
struct QeRendererFrameOptions {
    bool toggleTrack = false;
    bool toggleSkinnedObjects = false;
    bool toggleForceMaxLOD = false;
    float lodGroupRange = 100.0f;
    float cullingThreshold = 6.0f;      // the setting until an option replaces it
    bool toggleParallelSubmission = false; // set: serial submission on the immediate context
    // Switches the renderer module copies from its options and console commands each frame.
    bool usePvs = true;
    bool pvsInvert = false;
    bool blankOnNoPvs = false;
    bool particleWireframe = false;
    bool debugShadowing = false;
    bool lightProbeDisplay = false; // "toggleLightProbeDisplay"
    bool togglePostprocessing = false; // set: post-processes run their bypass programs
};

// What the last frame left for the statistics overlay.
struct QeRendererSceneStatistics {
    const char* name; // the scene's
    uint32_t capacity;
    uint32_t used;
};

// The 17 scene constants, in the order their handles are kept.
enum QeRnSceneParameter : uint32_t {
    QE_RN_SCENE_PROJECTION, QE_RN_SCENE_VIEW, QE_RN_SCENE_VIEW_INVERSE, QE_RN_SCENE_VIEW_PROJECTION,
    QE_RN_SCENE_VIEW_PROJECTION_INVERSE, QE_RN_SCENE_Z_RANGE, QE_RN_SCENE_EYE_POSITION, QE_RN_SCENE_VIEWPORT_DIM,
    QE_RN_SCENE_FOG_PARAMS0, QE_RN_SCENE_FOG_PARAMS1, QE_RN_SCENE_FOG_PARAMS2, QE_RN_SCENE_FOG_PARAMS3,
    QE_RN_SCENE_LIGHT_DIRECTION, QE_RN_SCENE_HDR, QE_RN_SCENE_LIGHT_COLOUR, QE_RN_SCENE_ENV_AMBIENT, QE_RN_SCENE_TIME,
    QE_RN_SCENE_PARAMETER_COUNT
};
extern const char* const kQeRnSceneParameterNames[QE_RN_SCENE_PARAMETER_COUNT];

// The settings block from `config` (null: defaults).
void qeRendererReadSettings(const QeConfig* config, QeRendererSettings* out);
// Where "PVSExternalPoints.xml" goes: the setting "Renderer.pvsExternalPointsFolder"; absent, the
// user data folder ($XDG_DATA_HOME/tumblewheel); empty, the working folder. Written into `path`
// with the file name; 63 when it does not fit.
QEerrno qeRendererPvsPointsPath(const QeConfig* config, char* path, uint32_t size);

// The particle and frame pools of the renderer made last (null before it and after its shutdown).
QeIAllocPool* qeRendererParticlePool();
QeIAllocPool* qeRendererFramePool();

class QeRenderer {
public:
    explicit QeRenderer(const QeRendererDesc& desc);
    ~QeRenderer(); // shutdown when the owner did not call it
    QeRenderer(const QeRenderer&) = delete;
    QeRenderer& operator=(const QeRenderer&) = delete;

    QEerrno getConstructError() const { return constructError; }

    // Creates the deferred contexts and binds the plugins' passes; frames render afterwards.
    void enable();
    // Releases what enable made; frames then only execute records and clear the back buffer.
    void disable();
    // Per frame on the render thread; times in seconds.
    void renderFrame(double time1, double time2);
    // Frame sync, while the update thread is idle: the written half becomes the one to execute.
    void swapDisplayLists();
    // Executes the half handed over last, runs the plugins' jobs, then the deferred destroys.
    void executeDisplayList();
    void shutdown();

    // The scene list of that name becomes active (none when absent); the changed flag is set
    // when that changes the choice.
    void setActiveSceneSetup(const char* name);
    // The active list; with none chosen, the list "msaa" becomes active (null without one).
    QeRnSceneList* getActiveSceneSetup();
    bool isSceneSetupChanged() const { return sceneSetupChanged; }
    void clearSceneSetupChanged() { sceneSetupChanged = false; }
    // The default pass and stage names, then every plugin's own.
    void registerDefaultPassNames();
    // The scene ids "main" and "depth", then every plugin's own.
    void registerDefaultSceneIds();
    QeRnSceneManager* getSceneManager() const { return sceneManager; }
    QeRnPassTable* getPassTable() const { return passTable; }

    bool isEnabled() const { return enabled; }
    // The parameter system's layout serial: a build moves every scope's parameter indices and a
    // name laid out later is found only from then on, so whoever keeps indices resolves them
    // again when this changes.
    uint32_t getParameterLayoutSerial() const;
    const QeRendererSettings& getSettings() const { return settings; }
    QeRnDisplayList* getDisplayList() const { return displayList; }
    QeRnProxyObjectManager* getProxyManager() const { return proxyManager; }
    QeRnPluginHost* getPluginHost() const { return host; }
    uint32_t getFrameCount() const { return frameCount; }
    double getTime1() const { return time1Total; }
    double getTime2() const { return time2Total; }
    // The last frame's scene stages, wall seconds on the render thread: the build (scene work,
    // views, scene buffers, the visibility and sort jobs queued, and with serial submission
    // waited for) and the submission (draws recorded and executed, scenes closed). 0 before
    // the first frame and for a frame without an active scene set-up.
    double getLastSceneBuildSeconds() const { return lastSceneBuildSeconds; }
    double getLastSubmitSeconds() const { return lastSubmitSeconds; }
    uint32_t getDeferredContextCount() const { return deferredContextCount; }
    QeGfxTexture2D* getDefaultLightmap() const { return lightmapTexture; }
    QeGfxSamplerState* getDefaultLightmapSampler() const { return lightmapSampler; }
    QeRnParameterSystem* getParameterSystem() const { return parameterSystem; }
    QeRnPostProcessSystem* getPostProcessSystem() const { return postProcess; }
    QeRnSkeletonPlugin* getSkeletonPlugin() const { return skeletonPlugin; }
    QeRnLightPlugin* getLightPlugin() const { return lightPlugin; }
    QeRnShadowPlugin* getShadowPlugin() const { return shadowPlugin; }
    QeRnMeshGroupPlugin* getMeshGroupPlugin() const { return meshGroupPlugin; }
    QeRnModelPlugin* getModelPlugin() const { return modelPlugin; }
    // The id of the PVS loaded last (0: none, or it was released). Any thread.
    uint64_t getCurrentPVSId() const;
    // A camera position outside every PVS cell, appended to "PVSExternalPoints.xml" unless a
    // written point lies within 2.0 (QeRnPVSPointRecorder.h has the codes); 2 when the file's
    // path could not be made. Render thread.
    QEerrno recordPvsPoint(const float position[3]);
    const QeRnPVSPointRecorder* getPvsPointRecorder() const { return pvsPoints; }
    // Spheres of `radius` at every light probe of the "GI_Data" resource, into the calling
    // thread's debug-draw context, when the option "toggleLightProbeDisplay" is on and the
    // debug-draw group "LightProbes" is enabled. Render thread; the frame calls it with 2.0.
    void drawLightProbeDebug(float radius);
    QeRnParticleManager* getParticleManager() const { return particleManager; } // null when it could not be made
    QeRnNewModelPlugin* getNewModelPlugin() const { return newModelPlugin; }
    // The handle of a scene constant in the parameter system (NO_PARAMETER before the enable).
    uint32_t getSceneParameter(uint32_t which) const { return sceneParameters[which]; }
    QeRendererFrameOptions& getFrameOptions() { return frameOptions; }
    // The last frame's draw-call buffers: bytes allocated and used, and per main scene.
    uint32_t getDrawCallBytesAllocated() const { return drawCallBytesAllocated; }
    uint32_t getDrawCallBytesUsed() const { return drawCallBytesUsed; }
    uint32_t getSceneStatisticsCount() const { return sceneStatisticsCount; }
    const QeRendererSceneStatistics* getSceneStatistics() const { return sceneStatistics; }
    bool hadBufferWarning() const { return bufferWarning; }
    QeGfxVSConstantBlock* getSceneVSBlock() const { return sceneVSBlock; }
    QeGfxPSConstantBlock* getScenePSBlock() const { return scenePSBlock; }
    // A block of parameters that a game system names and writes through its scopes, made on the
    // renderer's device (pixel stage when `pixelStage`, else vertex stage), registered with the
    // parameter system and owned by the renderer. Shaders made afterwards whose constant buffer
    // holds exactly these entries read the copy of their scene's scope list. Added after the
    // enable, the parameters are laid out again at once; scope indices resolved before that must
    // be looked up again. Every scene's buffer carries a copy of each block, so the scene buffers
    // grow by the block's bytes beyond "defaultSCBSceneMemorySize" (which holds the renderer's own
    // constants and the plug-ins' records). Null when the block cannot be made or
    // MAX_PARAMETER_BLOCKS are taken.
    static constexpr uint32_t MAX_PARAMETER_BLOCKS = 4;
    QeGfxConstantBlock* addParameterBlock(bool pixelStage, const QeGfxConstantBlockEntry* entries, uint32_t count);

private:
    struct DeferredDestroy {
        QeRnObjectFactory* factory; // null: the kind had no factory; only the proxy goes back
        QeRnProxyObject* proxy;
    };

    void construct(const QeRendererDesc& desc);
    // Construction steps, in the order construct runs them.
    void emptyPvsPointsFile(const QeConfig* config);
    void createPools();
    void createJobArea();
    void createDisplayList();
    void createBackBufferSetup();
    void createSceneManager();
    void createPluginHost();
    void createParameterSystem();
    void createSceneConstantBlocks();
    void buildParameters(); // lays the parameters out and finds the scene constants
    void createDefaultLightmap();
    void createPlugins();
    void createParticleManager(const QeConfig* config);
    // Shut-down steps, in the order shutdown runs them.
    void destroyPlugins();
    void destroyDefaultLightmap();
    void destroyParameterSystem();
    void destroyPluginHost();
    void destroySceneManager();
    void destroySceneConstantBlocks();
    void destroyDisplayList();
    void releaseJobArea();
    void destroyPools();
    void noteFailure(const char* what, QEerrno err);
    void runPassJobs();
    // The frame (QeRendererFrame.cpp): scene work, views, scene buffers, visibility, sorting,
    // submission, then the frame's statistics.
    void renderScenes();
    void updateReflectionCamera();
    // Shadow cameras placed and shadow states filled for the frame's scene list.
    void updateShadows(const QeRnSceneList& setup, QeRnFrameScenes& frame, bool setupChanged);
    // False when the work arrays could not be allocated; the frame then draws nothing.
    bool createSceneWork(const QeRnSceneList& setup, QeRnFrameScenes& frame);
    void allocateDrawCallBuffer(QeRnScene& scene);
    void createViews(QeRnFrameScenes& frame);
    uint32_t buildViews(QeRnSceneWork* mainWork, uint32_t mainCount, QeRnView* views, QeRnSceneWork** viewScenes,
                        QeRnSceneCamera** poiCameras, uint32_t* poiCount);
    void updateViewProjections(QeRnFrameScenes& frame);
    void setSceneConstants(QeRnScene& scene, const QeRnView& view);
    void writeSceneBuffer(QeRnSceneWork& work, const QeRnView& view);
    void writeSceneBuffers(QeRnFrameScenes& frame);
    void createVisibleLists(QeRnFrameScenes& frame);
    void passVisibilityOptions();
    void runVisibility(QeRnFrameScenes& frame);
    void fillParticles();
    void addViewSceneJobs(QeRnView& view, QeRnSceneVisDesc* descs, uint32_t descTotal, uint32_t* descNext);
    // Closes the visibility stage with a pause point and runs it; pausePoint stays null when the
    // stage could not be closed or the chain not started.
    void startVisibilityJobs();
    // One sort job per list of two or more items, when the visibility stage runs.
    void addSortJobs(QeRnFrameScenes& frame, bool running);
    void releaseSortJobs(bool serial);
    // Chunks recorded by draw jobs (or drawn here when serial), executed in scene order.
    void submitScenes(QeRnFrameScenes& frame, bool running, bool serial);
    void submitScene(QeRnFrameSubmission& submission, QeRnSceneWork& work, uint32_t sceneIndex);
    void submitChunk(QeRnFrameSubmission& submission, QeRnSceneWork& work, uint32_t sceneIndex, uint32_t first,
                     uint32_t count);
    void describeDrawJob(QeRnDrawJobParams& params, QeRnSceneWork& work, uint32_t sceneIndex, uint32_t first,
                         uint32_t count, QeGfxDeferredContext* deferred);
    // Runs the draw jobs appended so far and submits their chunks; the batch stays open when it
    // has room for another pause point.
    void flushRecorded(QeRnFrameSubmission& submission);
    void traceContextsExhausted();
    void updateCostFactors(QeRnFrameScenes& frame);
    void recordSceneStatistics(QeRnFrameScenes& frame);
    void releaseDrawCallBuffers(QeRnFrameScenes& frame);
    void drawWarningMarks();
    void releaseFrame(QeRnFrameScenes& frame);
    // The frame's stage times into the device's frame profile.
    void recordStageTimes(double frameSeconds, double cleanupSeconds);
    // Appends a sync, the chain's done signal when asked, and a new pause point; returns the
    // pause point it replaces.
    QeJobCommand* addPausePoint(QeJobCommandList& list, bool signalDone);
    // Ends the batch with a return, lets the chain run to it and waits.
    void endBatch(QeJobCommandList& list);
    // Turns the pause point into a no-op and lets the chain go on.
    void releasePause(QeJobCommand* pause);
    void traceMissingFactory(const QeObjectTypeInfo* kind);
    void destroyDeferredContexts();
    static void onResourceEvent(void* user, const struct QeRnPendingRelease* entries, uint32_t count);

    QeIAllocPool* allocator;
    QeIAllocPool* scbPool;
    QeIAllocPool* pvsPool;
    QeGfxDX11* device;
    QeRnResourceFactories* resources;
    QeRnPostProcessSystem* postProcess;
    QeRnDisplayHook* displayHook;
    QeSyncObject* frameEnd;
    QeWorkerMap* workerMap;
    QePropertyRegistry* registry;
    QeBlitter* blitter;
    QeRendererSettings settings;
    QEerrno constructError = QE_OK;

    QeJobChain* renderingChain = nullptr; // claimed while the renderer lives
    QeJobBatch* jobBatch = nullptr;       // the job area, from allocator
    double time1Total = 0.0;
    double time2Total = 0.0;
    uint32_t frameCount = 0;
    double lastSceneBuildSeconds = 0.0;
    double lastSubmitSeconds = 0.0;

    QeMemoryHeap* particlePool = nullptr;    // from allocator, with their memory
    QeMemoryAllocOnly* framePool = nullptr;  // the frame's scene lists, reset each frame
    void* displayListBlock = nullptr; // messageQueueSize bytes, 128-byte aligned
    QeRnDisplayList* displayList = nullptr;
    QeRnProxyObjectManager* proxyManager = nullptr; // published
    QeRnPluginHost* host = nullptr;                 // published
    QeArray<DeferredDestroy>* deferredDestroys = nullptr; // room for 1000 at construction
    const QeObjectTypeInfo* tracedKinds[16] = {};         // kinds already reported without a factory

    QeGfxRenderTargetSetup* backBufferSetup = nullptr;
    QeGfxVSConstantBlock* sceneVSBlock = nullptr;
    QeGfxPSConstantBlock* scenePSBlock = nullptr;
    QeGfxConstantBlock* parameterBlocks[MAX_PARAMETER_BLOCKS] = {};
    uint32_t parameterBlockCount = 0;
    uint32_t parameterBlockBytes = 0; // the scene-buffer room the added blocks' records take
    QeGfxTexture2D* lightmapTexture = nullptr;
    QeGfxSamplerState* lightmapSampler = nullptr;

    QeRnParameterSystem* parameterSystem = nullptr; // from allocator; the first plugin
    uint32_t sceneParameters[QE_RN_SCENE_PARAMETER_COUNT];
    QeRendererFrameOptions frameOptions;
    uint32_t drawCallBytesAllocated = 0;
    uint32_t drawCallBytesUsed = 0;
    QeRendererSceneStatistics* sceneStatistics = nullptr; // from allocator, one per main scene
    uint32_t sceneStatisticsCount = 0;
    bool bufferWarning = false;
    QeJobCommand* pausePoint = nullptr; // the batch's open pause point

    QeRnPassTable* passTable = nullptr;       // from allocator
    QeRnSceneManager* sceneManager = nullptr; // from allocator
    QeRnCameraPlugin* cameraPlugin = nullptr; // from allocator
    QeRnSkeletonPlugin* skeletonPlugin = nullptr;       // from allocator
    QeRnLightPlugin* lightPlugin = nullptr;             // from allocator
    QeRnShadowPlugin* shadowPlugin = nullptr;           // from allocator
    QeRnMeshGroupPlugin* meshGroupPlugin = nullptr;     // from allocator
    QeRnModelPlugin* modelPlugin = nullptr;             // from allocator
    QeRnNewModelPlugin* newModelPlugin = nullptr;       // from allocator
    QeRnMaterialResources* materialResources = nullptr; // from allocator; "TY" and "MT"
    QeRnPVSFactory* pvsFactory = nullptr;               // from allocator; its sets from pvsPool
    QeRnResourceKindPools* kindPools = nullptr; // from allocator; kept until every resource went
    QeRnPVSPointRecorder* pvsPoints = nullptr;          // from allocator; null without a path
    QeRnParticleManager* particleManager = nullptr;     // from allocator; its effects from particlePool
    QeRnSceneList* activeSceneSetup = nullptr;
    bool sceneSetupChanged = false;

    QeGfxDeferredContext** deferredContexts = nullptr;
    uint32_t deferredContextCount = 0;
    bool enabled = false;
    bool isShutDown = false;
    uint32_t listenerHandle = 0;
};

} // namespace qevo
