// The particle manager: owns the particle-pack factory, the prototype cache, the particle block
// pool, the list of playing effect instances (the effect budget) and the finishing list of
// instances whose render-side object let go of them while they still had live particles. Each
// frame it advances every started, unpaused instance and destroys finishing instances whose
// last particle died. It is a render plugin whose object factory makes the render-side objects
// of QeRenderParticleEffect. An instance's index in the effect list is kept in the instance;
// removal moves the last instance into the hole. Each update runs the Kill, Sim and New stages
// as jobs on the job chain "particles", separated by gates; every frame render then waits for
// that chain before its Vis jobs (a scene job source) read the particles, and Fill jobs write
// the billboards into the mapped buffer pair of the frame. Render thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "renderer/scene/particles/QeRnParticleBlocks.h"
#include "renderer/scene/particles/QeRnParticleEffectObject.h"
#include "renderer/scene/particles/QeRnParticlePack.h"
#include "renderer/scene/particles/QeRnParticleResources.h"
#include "renderer/scene/particles/QeRnParticleVis.h"
#include "renderer/scene/plugins/QeRnPlugin.h"

#include <cstdint>

namespace qevo {

class QeConfig;
class QeGfxBlendState;
class QeGfxDX11;
class QeGfxIndexBuffer;
class QeGfxMappedIndexBuffer;
class QeGfxMappedVertexBuffer;
class QeGfxRasteriserState;
class QeGfxVertexBuffer;
class QeJobBatch;
class QeJobChain;
class QeJobCommandList;
class QeWorkerMap;
class QeRnParticleEffectInstance;
struct QeJob;
struct QeJobCommand;
class QeRnPassTable;
class QeRnResourceLookup;
class QeRnSceneIdTable;

struct QeRnParticleStageSetting {
    uint32_t maxEmitters;
    uint32_t minParticles;
};

// Indices of the per-kind stage tables.
enum QeRnParticleStage : uint32_t {
    QE_RN_PFX_STAGE_KILL = 0,
    QE_RN_PFX_STAGE_SIM = 1,
    QE_RN_PFX_STAGE_NEW = 2,
    QE_RN_PFX_STAGE_VIS = 3,
    QE_RN_PFX_STAGE_FILL = 4,
    QE_RN_PFX_STAGE_COUNT = 5,
};

enum QeRnParticleKind : uint32_t {
    QE_RN_PFX_SIMPLE = 0,
    QE_RN_PFX_ADVANCED = 1,
};

// "Renderer.PFX." settings with their defaults.
struct QeRnParticleSettings {
    uint32_t maxEffects = 128;
    uint32_t maxEmitters = 64;
    uint32_t updateJobCount = 32;
    uint32_t updateCommandCount = 128;
    uint32_t updateWorkspaceSize = 0x8000;
    uint32_t maxParticles = 8192;
    uint32_t maxParticlesCreated = 4096;
    uint32_t sharedBufferSize = 0x100000;
    uint32_t scbBufferSize = 64 * 64; // maxEmitters x 64 unless set
    uint32_t particleBlockSize = 768;
    uint32_t particleBlockCount = 800;
    // Fill has no emitter maximum.
    QeRnParticleStageSetting stages[2][QE_RN_PFX_STAGE_COUNT] = {{{32, 64}, {32, 64}, {32, 64}, {32, 64}, {0, 64}},
                                                                 {{32, 64}, {32, 64}, {32, 64}, {32, 64}, {0, 64}}};
    uint32_t maxVisibleEmitters[2] = {512, 512};
};

// Reads the settings over the defaults.
void qeRnReadParticleSettings(const QeConfig* config, QeRnParticleSettings* out);
// 22 with a trace line naming the first setting that would overflow a table or a job binding,
// or make the job area's growth never end.
QEerrno qeRnCheckParticleSettings(const QeRnParticleSettings& settings);

struct QeRnParticleManagerDesc {
    QeIAllocPool* pool;             // null: the plugin host's allocator
    QeRnResourceLookup* resources;  // packs and materials by asset id
    QeRnPassTable* passTable;       // may be null ("main" and "pfxScreen" bits are then bit 31)
    QeRnSceneIdTable* sceneIds;     // may be null: the ids come when a pipeline loads
    const QeConfig* config;         // may be null (defaults)
    const QeRnParticleSettings* settings; // used instead of the config when not null
    bool registerWithRenderer;      // as plugin and factory with the published plugin host
    QeWorkerMap* workerMap;         // null: the published host's, if any; no "particles" chain:
                                    // the stages run on the calling thread
    QeGfxDX11* device;              // null: no buffers (nothing is filled or drawn)
};

// A finishing instance and whom to tell when it goes or moves in the list.
struct QeRnFinishingEntry {
    typedef void (*RemovedCallback)(void* context, uint32_t index);
    typedef void (*MovedCallback)(void* context, uint32_t newIndex, uint32_t oldIndex);
    uint32_t index;
    QeRnParticleEffectInstance* instance;
    RemovedCallback removed;
    void* removedContext;
    MovedCallback moved;
    void* movedContext;
};

struct QeRnParticleStatistics {
    uint32_t effects, simpleEmitters, advancedEmitters;
    uint32_t effectsUpdated, simpleUpdated, advancedUpdated, simpleOverridden, advancedOverridden;
    uint32_t created, killed;
    uint32_t finishingEntries, finishingSimpleEmitters, finishingAdvancedEmitters;
    uint32_t blockBytesInUse, blockPoolBytes;
    uint32_t jobBytes[QE_RN_PFX_STAGE_COUNT]; // job data built per stage, cleared as it begins
    uint32_t visibleEmitters, visibleParticles; // filled, both kinds
    uint32_t sharedUsed, sharedSize, indexUsed, indexSize, vertexUsed, vertexSize; // of the last frame
};

class QeRnParticleManager final : public QeRnPlugin, public QeRnSceneJobSource {
public:
    explicit QeRnParticleManager(const QeRnParticleManagerDesc& desc);
    ~QeRnParticleManager() override;
    QeRnParticleManager(const QeRnParticleManager&) = delete;
    QeRnParticleManager& operator=(const QeRnParticleManager&) = delete;
    // 12 when a list or the block pool could not be had, or the registration's code.
    QEerrno getCreateError() const { return createError; }

    // Null with 12 when the effect or the emitter budget is used up or memory runs out.
    QeRnParticleEffectInstance* createEffectInstance(QeRnParticleEffectPrototype* prototype);
    // 0; 34 for an index past the list; 85 when the slot holds another instance.
    QEerrno destroyEffect(QeRnParticleEffectInstance* instance);
    // The new finishing entry, or null when the instance had no live particle and was
    // destroyed at once (or, with 12, when the list is full: it is destroyed then too). The
    // pointer stays valid until the next call that changes the finishing list.
    QeRnFinishingEntry* addFinishing(QeRnParticleEffectInstance* instance);
    // The layout bit and the "main" pass mask of a scene set-up; 88 for an unknown name.
    QEerrno setSceneSetup(const char* name);
    // Advances the instances, retires finished ones and starts the Kill, Sim and New stages;
    // nothing when timeStep is 0.
    void update(float timeStep);
    // Closes the update's job list and waits until the chain has run it; nothing when no list
    // is open. The frame render calls it before any job reads particles.
    void completeUpdateJobs();

    // GPU objects: the two buffer pairs and the wireframe states (none without a device).
    QEerrno bindPasses() override;
    QEerrno reset() override;
    // The visibility stage.
    void beginFrame(uint32_t viewCount, uint32_t pointOfInterestCameraCount) override;
    void resetFrame() override;
    void addSceneJobs(const QeRnSceneJobRequest& request) override;
    // After the visibility jobs: maps the next buffer pair; false when either map failed (the
    // frame then fills and draws no particle).
    bool mapFrameBuffers();
    // The Fill jobs of a kind, appended as one job array; nothing for an empty visible list.
    void submitFillJobs(QeJobCommandList& commands, uint32_t kind);
    void unmapFrameBuffers();
    void setWireframe(bool on) { wireframe = on ? 1 : 0; }
    // Takes live particles off the manager's counts (command 9 of the effect objects).
    void countKilled(const uint32_t counts[2]);

    QeRnParticleResources& getResources() { return resources; }
    QeRnParticlePackFactory& getPackFactory() { return packFactory; }
    QeRnParticleEffectFactory& getEffectFactory() { return effectFactory; }
    QeRnParticleBlockPool& getBlockPool() { return blockPool; }
    const QeRnParticleSettings& getSettings() const { return settings; }
    const QeRnParticleStatistics& getStatistics() const { return stats; }
    uint32_t getEffectCount() const { return effects.size(); }
    QeRnParticleEffectInstance* getEffect(uint32_t index) const { return index < effects.size() ? effects[index] : nullptr; }
    uint32_t getFinishingCount() const { return finishing.size(); }
    QeRnFinishingEntry* getFinishing(uint32_t index) { return finishing.at(index); }
    uint32_t getEmittersInUse() const { return emittersInUse; }
    // The player views' scene ids ("PLAYER_1" to "PLAYER_4").
    void registerSceneIds(QeRnSceneIdTable& sceneIds) override;
    uint32_t getPlayerViewBit(uint32_t player) const { return player < 4 ? playerViewBits[player] : 0; }
    uint32_t getLayoutBit() const { return layoutBit; }
    uint32_t getMainPassMask() const { return mainPassMask; }
    uint32_t getScreenPassMask() const { return screenPassMask; }

    uint32_t getVisibleEmitterCount(uint32_t kind) const;
    const QeRnVisOutput* getVisibleEmitter(uint32_t kind, uint32_t slot) const;
    QeJobChain* getJobChain() const { return chain; }
    QeGfxRasteriserState* getWireframeRasteriser() const { return wireframeRasteriser; }
    QeGfxBlendState* getWireframeBlend() const { return wireframeBlend; }
    QeGfxVertexBuffer* getVertexBuffer() const { return vertexBuffers[pairInUse]; }
    QeGfxIndexBuffer* getIndexBuffer() const { return indexBuffers[pairInUse]; }
    // The mapped regions of the frame (empty while unmapped).
    const QeRnParticleFrameBuffer& getIndexRegion() const { return indexRegion; }
    const QeRnParticleFrameBuffer& getVertexRegion() const { return vertexRegion; }
    // Seeds of the kinds' stage generators (tests fix them).
    void setStageSeeds(uint32_t simple, uint32_t advanced);

    // Live particles (simple, advanced, total), kept across frames by the simulation stages.
    uint32_t liveParticles[2] = {};
    uint32_t liveTotal = 0;

private:
    struct StageMemory;

    void readPassBits();
    void createJobArea(QeWorkerMap* workerMap);
    void destroyJobArea();
    void clearFrameStatistics();
    QEerrno createFrameBuffers();
    void advanceInstances(float timeStep);
    void retireFinished();
    void gatherLiveEmitters();
    void gatherEmittingEmitters();
    bool beginUpdateJobs();
    bool allocateStage(uint32_t stage, uint32_t jobCount, uint32_t headerBytes, uint32_t entryBytes,
                       uint32_t outputBytes, StageMemory* out);
    void appendJobs(QeJob* jobs, uint32_t count);
    void addGate(bool waitForJobs);
    void runKillStage();
    void buildKillJobs(uint32_t kind, QeRnKillOutput** outputs, uint32_t* outputCount);
    void freeKilledBlocks(uint32_t kind, const QeRnKillOutput* outputs, uint32_t count);
    void runSimStage(float timeStep);
    void buildSimJobs(uint32_t kind, float timeStep);
    void runNewStage(float timeStep);
    void spawnIntoBlocks(uint32_t kind, float timeStep, uint32_t* spawned);
    void buildNewJobs(uint32_t kind, float timeStep, const uint32_t* spawned);
    void gatherCandidates();
    void addVisJobs(const QeRnSceneJobRequest& request, uint32_t kind, bool screen);
    void warn(const char* line);

    QeRnParticleSettings settings;
    QeRnResourceLookup* resourceLookup;
    QeRnPassTable* passTable;
    QeRnParticlePackFactory packFactory;
    QeRnParticleResources resources;
    QeRnParticleEffectFactory effectFactory;
    QeRnParticleBlockPool blockPool;
    QeArray<QeRnParticleEffectInstance*> effects; // capacity maxEffects
    QeArray<QeRnFinishingEntry> finishing;
    uint32_t emittersInUse = 0;
    uint32_t layoutBit = 1;
    uint32_t mainPassMask = 0x80000000u;
    uint32_t screenPassMask = 0x80000000u;
    uint32_t playerViewBits[4] = {};
    QeRnParticleStatistics stats = {};
    QEerrno createError = QE_OK;

    // Simulation stages.
    static uint32_t batchStageEmitters(const QeArray<QeRnParticleEmitter*>& list, const QeRnParticleStageSetting& setting,
                                       QeRnParticleBatch* batches, uint32_t* emitterCount);
    QeArray<QeRnParticleEmitter*> stageEmitters[2];  // per kind; rebuilt for Kill/Sim, then New
    QeJobChain* chain = nullptr;                     // claimed
    QeJobBatch* jobArea = nullptr;                   // from allocator
    QeJobCommand* gate = nullptr;                    // the newest gate of the open list
    bool updateOpen = false;
    uint32_t stageSeeds[2] = {};

    // Visibility and fill.
    QeArray<QeRnParticleEmitter*> candidates[2][2]; // [kind][main, screen]
    QeGfxDX11* device;
    const QeConfig* config;
    uint32_t vertexBufferBytes = 0;
    uint32_t indexBufferBytes = 0;
    QeRnParticleFrameBuffer shared;
    QeRnParticleFrameBuffer scb;
    QeRnParticleFrameBuffer visibleEmitters[2];
    QeRnParticleFrameBuffer indexRegion;
    QeRnParticleFrameBuffer vertexRegion;
    QeGfxIndexBuffer* indexBuffers[2] = {};
    QeGfxVertexBuffer* vertexBuffers[2] = {};
    QeGfxMappedIndexBuffer* mappedIndices = nullptr;
    QeGfxMappedVertexBuffer* mappedVertices = nullptr;
    QeGfxRasteriserState* wireframeRasteriser = nullptr;
    QeGfxBlendState* wireframeBlend = nullptr;
    uint32_t pairInUse = 0;
    uint32_t emitterNumber = 0; // of the frame, for the sort keys
    uint8_t wireframe = 0;
    bool visibleListsTooSmall = false;
    bool sharedTooSmallTraced = false;
};

} // namespace qevo
