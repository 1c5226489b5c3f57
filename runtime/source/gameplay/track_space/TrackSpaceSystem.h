// The game system that owns the track space: the two layers (0 design, 1 art), the spline set,
// the environment record lists and the name table the documents intern into. A track's
// TrackSpaceComponent fills them on a "generic_workers" job; the system announces the result
// with "TRACKSPACEPOSTINITIALISE" from its own update, so listeners always run on the update
// thread. Between the component's initialise and that message nothing may query the models; the
// worker owns them. Everything else runs on the update thread.
#pragma once
#include "gameplay/base/GameSubsystem.h"

#include <atomic>
#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeDSTAssetSystem;
class QeDataBufferAssetFactory;
class QeIAllocPool;
class QeWorkerSet;
struct QeConsoleArgList;
} // namespace qevo

namespace game {

class AISpline;
class EnvironmentRecordLists;
class TrackSpace;
class TrackSpaceNameTable;
class TrackSplineSet;

class TrackSpaceSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TrackSpaceSyste", parent GameSubsystem
    // "TRACK_SPACE" and "SYSTEM_MODULES" of "UPDATE", both required; "VIR_EDODU_DERA" of
    // "APPLICATION" (debug drawing), optional.
    static const GameSubsystemPools pools;
    static constexpr int32_t kLayers = 2;

    TrackSpaceSystem();  // becomes the instance
    ~TrackSpaceSystem() override; // shuts down; the instance becomes null
    const qevo::QeObjectTypeInfo* getType() const override;
    static TrackSpaceSystem* getInstance() { return instance; }

    // 14 (recorded) without "TRACK_SPACE" or "SYSTEM_MODULES"; 12 when the models or lists cannot
    // be had (what was made is freed). Registers "ts_debugmode_enable" and sets active.
    qevo::QEerrno initialise() override;
    // The "TrackSpaceComponent" and "TrackSpaceObject" factories on the list given by
    // setComponentFactories (0 without one): the second registration's error, else the first's.
    // Then, with an asset system, the track-space documents' asset type 'TSPD' (data-buffer
    // assets): 12 when the factory cannot be made, else the registration's error.
    qevo::QEerrno registerComponentTypes() override;
    // Announces a finished load, then, while debug mode is on, queues the spline debug requests
    // and draws the volumes of the layer the mode names (once the models are announced). 0.
    qevo::QEerrno update(float timeStep) override;
    // Frees the lists, models and spline set; a second call does nothing. 0.
    qevo::QEerrno shutdown() override;

    // Not owned; set before registerComponentTypes / before a track loads.
    void setComponentFactories(qevo::QeComponentFactoryList* list) { componentFactories = list; }
    void setAssetSystem(qevo::QeDSTAssetSystem* assets) { assetSystem = assets; }
    // The worker set the load runs on ("generic_workers"); null runs it on the calling thread.
    void setWorkers(qevo::QeWorkerSet* set) { workers = set; }
    qevo::QeWorkerSet* getWorkers() const { return workers; }
    // The track's AI main spline, used when the track has no spline document. Not owned.
    void setAiMainSpline(AISpline* spline) { aiMainSpline = spline; }
    AISpline* getAiMainSpline() const { return aiMainSpline; }

    TrackSpace* getTrackSpace(int32_t index) const; // null outside 0-1 or before initialise
    TrackSplineSet* getSplineSet() const { return splineSet; }
    EnvironmentRecordLists* getEnvironment() const { return environment; }
    // The name table, made on first use from the task pool; null when it cannot be had.
    TrackSpaceNameTable* acquireNameTable();
    TrackSpaceNameTable* getNameTable() const { return nameTable; }
    void destroyNameTable();
    // Index of the name in the table (appended when new); -1 when the table does not exist.
    int32_t internName(const char* name);

    int32_t getDebugMode() const { return debugMode; }
    bool isInitialised() const { return initialised; }
    qevo::QeIAllocPool* getTaskPool() const { return taskPool; }

    // The loading job's completion (any thread): the next update sends the message.
    void postLoadFinished() { loadsFinished.fetch_add(1, std::memory_order_release); }
    // A load that is undone before it was announced is never announced (update thread).
    void dropPendingAnnouncements() { loadsAnnounced = loadsFinished.load(std::memory_order_acquire); }
    // Cleared by a component before its job writes the models or its release empties them; set
    // again when a load is announced. The debug drawing reads the models only while set.
    void setModelsReady(bool ready) { modelsReady = ready; }
    // Sends a payload-less message on the game bus; nothing without one.
    static void sendMessage(const char* name);

    // The debug-draw requests the last update queued (spline colours by kind), for the drawing.
    uint32_t getSplineDrawCount() const { return splineDrawCount; }
    uint32_t getSplineDrawColour(uint32_t i) const { return i < kMaxSplineDraws ? splineDrawColours[i] : 0; }
    uint32_t getVolumeDrawCount() const { return volumeDrawCount; } // volumes the last update drew

private:
    static qevo::QEerrno onDebugModeCommand(const qevo::QeConsoleArgList& args, void* context);
    void queueSplineDrawing();
    void drawVolumes(const TrackSpace& space);

    static TrackSpaceSystem* instance;
    static constexpr uint32_t kMaxSplineDraws = 64;

    bool initialised = false;
    qevo::QeIAllocPool* taskPool = nullptr;      // "TRACK_SPACE": the models' and splines' contents
    qevo::QeIAllocPool* systemPool = nullptr;    // "SYSTEM_MODULES": the system's own objects
    qevo::QeIAllocPool* debugDrawPool = nullptr; // "VIR_EDODU_DERA"; may be null
    TrackSpace* models[kLayers] = {};            // from systemPool
    TrackSplineSet* splineSet = nullptr;         // from systemPool
    EnvironmentRecordLists* environment = nullptr; // from systemPool
    TrackSpaceNameTable* nameTable = nullptr;    // from taskPool; made on first use
    qevo::QeComponentFactoryList* componentFactories = nullptr;
    qevo::QeDSTAssetSystem* assetSystem = nullptr;
    qevo::QeDataBufferAssetFactory* documentFactory = nullptr; // from systemPool while registered
    qevo::QeWorkerSet* workers = nullptr;
    AISpline* aiMainSpline = nullptr;
    int32_t debugMode = 0; // 0 off, 1 design, 2 art
    std::atomic<uint32_t> loadsFinished{0};
    uint32_t loadsAnnounced = 0;
    bool modelsReady = false;
    uint32_t volumeDrawCount = 0;
    uint32_t splineDrawCount = 0;
    uint32_t splineDrawColours[kMaxSplineDraws] = {};
};

} // namespace game
