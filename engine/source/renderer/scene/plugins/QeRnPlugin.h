// What render-side code plugs into the renderer with: the factory and object behind a proxy,
// the plugin base with its per-frame calls, visibility-job sources, and the plugin host (the
// renderer's face towards plugins, published process-wide). Everything here is used on the
// render thread only, and by the jobs a plugin starts inside an execution pass.
#pragma once
#include "base/core/QeErrno.h"
#include "renderer/scene/plugins/QeRnTextureObjects.h"

#include <cstdint>

namespace qevo {

class QeFrameBuffer;
class QeIAllocPool;
class QeJobBatch;
class QeObjectTypeInfo;
class QeRnParameterSystem;
class QeRnPassTable;
class QeRnResource;
class QeRnResourceLookup;
class QeRnSceneIdTable;
class QeRnSceneManager;
class QeWorkerMap;
struct QeJob;
struct QeRnCommandRecord;
struct QeRnPendingRelease;
struct QeRnProxyObject;
struct QeRnSceneJobRequest;
struct QeRnSceneWork;
template <class K, class V, class Traits>
class QeHashMap;
template <class K>
struct QeHashKeyTraits;
template <class T>
class QeArray;

// The render-side object of one interface; commands 2 and up arrive here in posting order.
class QeRnObject {
public:
    virtual ~QeRnObject();
    virtual void handleCommand(const QeRnCommandRecord& record, const void* payload) = 0;
};

// Makes and destroys the objects of one interface kind.
class QeRnObjectFactory {
public:
    virtual ~QeRnObjectFactory();
    // The create record's payload; null when the object cannot be made (its commands are then dropped).
    virtual QeRnObject* createObject(const void* payload) = 0;
    // Accepts null; destroys the object and gives its memory back to where it came from.
    virtual void destroyObject(QeRnObject* object) = 0;
};

// Adds visibility jobs to the frame render, once per view.
class QeRnSceneJobSource {
public:
    virtual ~QeRnSceneJobSource();
    virtual void beginFrame(uint32_t viewCount, uint32_t pointOfInterestCameraCount) = 0;
    virtual void resetFrame() = 0;
    virtual void addSceneJobs(const QeRnSceneJobRequest& request) = 0;
    // The resources about to be released (render thread, before any goes): a source that keeps
    // a binding of one of them lets it go here.
    virtual void onResourceEvent(const QeRnPendingRelease* entries, uint32_t count);
};

class QeRnPlugin {
public:
    virtual ~QeRnPlugin();
    virtual void registerStageNames(QeRnPassTable& passTable);
    virtual void registerSceneIds(QeRnSceneIdTable& sceneIds);
    // When the renderer is enabled, after the pipeline script ran.
    virtual QEerrno bindPasses();
    // When the renderer is disabled: GPU objects and per-set-up state go.
    virtual QEerrno reset();
    virtual void prepareScene(QeFrameBuffer& writer, QeRnSceneWork& scene);
    virtual void onResourceEvent(const QeRnPendingRelease* entries, uint32_t count);
    // Appends the pass's jobs to `batch`; they have finished before endJobs.
    virtual void submitJobs(QeJobBatch& batch);
    // Whether submitJobs would append any: a plugin that submits jobs answers here, since a
    // pass that none has work for runs no batch at all.
    virtual bool hasJobsToSubmit() const;
    virtual void endJobs();

    QeIAllocPool* getAllocator() const { return allocator; }

protected:
    // `pool` null: the host's allocator. Derived constructors register themselves and their
    // factory with registerWithHost once they are complete.
    explicit QeRnPlugin(QeIAllocPool* pool);
    QEerrno registerWithHost(const QeObjectTypeInfo* kind, QeRnObjectFactory* factory);
    // Undoes registerWithHost in reverse order; harmless when it never ran.
    void unregisterFromHost();

    QeIAllocPool* allocator;
    QeRnObjectFactory* registeredFactory = nullptr;
    bool registered = false;
};

// Holds the plugin list (registration order, which is the order of every per-plugin call), the
// factory map keyed by kind type record and the visibility-job sources.
class QeRnPluginHost {
public:
    // The lists take their memory from `allocator`; `resources` may be null.
    QeRnPluginHost(QeIAllocPool& allocator, QeRnResourceLookup* resources, QeWorkerMap* workerMap);
    virtual ~QeRnPluginHost();
    QeRnPluginHost(const QeRnPluginHost&) = delete;
    QeRnPluginHost& operator=(const QeRnPluginHost&) = delete;

    // 12 when the list cannot grow, 17 when the plugin is already listed.
    virtual QEerrno registerPlugin(QeRnPlugin* plugin);
    virtual void unregisterPlugin(QeRnPlugin* plugin);
    // 17 when the kind already has a factory; the map's code when full.
    virtual QEerrno registerFactory(const QeObjectTypeInfo* kind, QeRnObjectFactory* factory);
    // Removes the first entry whose factory this is; nothing when absent.
    virtual void unregisterFactory(QeRnObjectFactory* factory);
    virtual QEerrno registerSceneJobSource(QeRnSceneJobSource* source);
    virtual void unregisterSceneJobSource(QeRnSceneJobSource* source);
    virtual void setKeyLightProvider(void* provider);
    virtual void* getKeyLightProvider();
    // The render-side object of a proxy named in another object's payload; null for null.
    virtual QeRnObject* resolveHandle(const QeRnProxyObject* proxy);
    virtual QeRnResource* findSharedResource(const char* name);
    virtual QeRnResource* findResource(uint64_t assetId);
    virtual QeIAllocPool* getAllocator();
    virtual QeIAllocPool* getAllocator2();
    virtual QeWorkerMap* getWorkerMap();
    // Descriptors and frame memory of the current job batch; null without a batch or room.
    virtual QeJob* allocateJobDescriptors(uint32_t count);
    virtual void* allocateFrameMemory(uint32_t bytes);
    virtual QeRnSceneManager* getSceneManager();
    virtual QeRnParameterSystem* getParameterScopeManager();
    virtual QeRnPassTable* getPassTable();
    // The textures render-side objects lend to plug-ins by handle; it goes with the host.
    QeRnTextureObjects& getTextureObjects() { return textureObjects; }

    QeRnObjectFactory* findFactory(const QeObjectTypeInfo* kind) const;
    uint32_t getPluginCount() const;
    QeRnPlugin* getPlugin(uint32_t index) const;
    uint32_t getSceneJobSourceCount() const;
    QeRnSceneJobSource* getSceneJobSource(uint32_t index) const;
    uint32_t getFactoryCount() const;
    // Empties the three lists (the renderer's last shut-down step).
    void clear();

    // Set by the renderer: the batch of the pass under way, and its pipeline objects once built.
    void setJobBatch(QeJobBatch* batch) { jobBatch = batch; }
    void setSceneManager(QeRnSceneManager* manager) { sceneManager = manager; }
    void setParameterSystem(QeRnParameterSystem* system) { parameterSystem = system; }
    void setPassTable(QeRnPassTable* table) { passTable = table; }
    // Game seconds of the frame under way, set by the renderer before its scene jobs; plugins
    // pace what runs over several frames by it.
    void setFrameSeconds(float seconds) { frameSeconds = seconds; }
    float getFrameSeconds() const { return frameSeconds; }
    static constexpr float kDefaultFrameSeconds = 1.0f / 60.0f;

private:
    typedef QeHashMap<const QeObjectTypeInfo*, QeRnObjectFactory*, QeHashKeyTraits<const QeObjectTypeInfo*>> FactoryMap;

    QeIAllocPool& allocator;
    QeRnResourceLookup* resources;
    QeWorkerMap* workerMap;
    QeArray<QeRnPlugin*>* plugins;            // from allocator
    QeArray<QeRnSceneJobSource*>* jobSources; // from allocator
    FactoryMap* factories;                    // from allocator; 8 entries, at most 65535, load 4
    void* keyLightProvider = nullptr;
    QeJobBatch* jobBatch = nullptr;
    QeRnSceneManager* sceneManager = nullptr;
    QeRnParameterSystem* parameterSystem = nullptr;
    QeRnPassTable* passTable = nullptr;
    float frameSeconds = kDefaultFrameSeconds;
    QeRnTextureObjects textureObjects;
};

// Process-wide; the renderer publishes its host while it lives.
void qeRnSetPluginHost(QeRnPluginHost* host);
QeRnPluginHost* qeRnGetPluginHost();

} // namespace qevo
