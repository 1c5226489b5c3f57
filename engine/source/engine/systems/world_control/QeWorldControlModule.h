// The world control module ("WorldControl", type "StreamingSystem"): starts and stops worlds
// through its QeWorldLoader, loads the game's extra asset groups, keeps the manual bundle set
// (the running world's scene bundles) and the global set (bundles that outlive worlds), owns the
// asset-group table it publishes in the application storage, and holds the application's exit
// ("ExitAllowed" 0) from the first world start or load into an empty global set until the
// loader is idle and the global set holds nothing. Everything runs on the update thread.
#pragma once
#include "architecture/low_level/assets/QeBundleRequest.h"
#include "base/core/containers/QeArray.h"
#include "engine/systems/services/QeAssetGroupRequestList.h"
#include "tasks/messaging/QeNamedObject.h"
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeApplicationServices;
class QeAssetGroupTable;
class QeBundleLoader;
class QeBundleSet;
class QeGameObjectBuilderModule;
class QeIAllocPool;
class QeIValueTree;
class QeInputSystemModule;
class QeMessage;
class QeMulticastMessageQueue;
class QeRendererModule;
class QeScriptSystemModule;
class QeStorageManager;
class QeStreamingSystemModule;
class QeWorldLoader;
class QeWorldObjectControlModule;
class QeWorldObjectModule;
class QeWorldObjectRecord;

// The combined status of a handle list: 36 while any handle is in progress, else the status of
// the last handle that failed, else 0 (also for an empty list).
QEerrno qeBundlesLoadStatus(const QeArray<QeBundleRequestRef>& handles);

class QeWorldControlModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "StreamingSystem", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    ~QeWorldControlModule() override;

    // Set before initialise by whoever creates the module; otherwise taken from "Application"
    // (the pool "IXO_WORLD_CONTROL" of "UPDATE", the storage's bundle loader and manager).
    void setPool(QeIAllocPool* newPool) { pool = newPool; }
    void setBundleLoader(QeBundleLoader* newLoader) { bundleLoader = newLoader; }
    void setStorageManager(QeStorageManager* manager) { storageManager = manager; }

    // "Application", "RendererModule", "StreamingSystem", "EventSystem", "GameObjectBuilder",
    // "WorldObjects", "InputSystem" and "WorldObjectControl" (22 when one is missing or of
    // another type) and, when present, "ScriptSystem".
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // 14 without the pool, the streaming state or the builder's factory list; 12 when a part
    // cannot be made; the queue's, the console's, the script binding's or the asset-group
    // document's code. 37 when already done.
    QEerrno initialise() override;
    // The sets' bookkeeping, one loader step (real time), the exit check, the pending script
    // callbacks. 0.
    QEerrno update(const QeFrameTiming& timing) override;
    // Frees everything; a running world is not stopped. 0 (88 recorded when the queue was closed).
    QEerrno shutdown() override;

    // blockExit first when the global set is idle, then the group for the current scene; with
    // `handles` the new loads' handles are appended. 2 for an unknown group, else the last error.
    QEerrno loadAssetGroup(const char* name, QeArray<QeBundleRequestRef>* handles);
    QEerrno unloadAssetGroup(const char* name, QeArray<QeBundleRequestRef>* handles);
    // blockExit when the global set is idle (its error returned), then the path in the global set.
    QEerrno loadGlobalBundle(const char* path);
    QEerrno bundlesLoadStatus(const QeArray<QeBundleRequestRef>& handles) const { return qeBundlesLoadStatus(handles); }
    // Posts "ExitAllowed" 0 to "application_object" once: 2 without that queue (the block stays
    // set), else the post's code.
    QEerrno blockExit();
    // Posts "ExitAllowed" 1 when the exit was blocked (nothing when the queue is absent).
    void allowExit();
    void setStreamingActive(bool active);
    bool isStreamingActive() const { return streamingActive; }
    bool isExitBlocked() const { return exitBlocked; }
    uint64_t currentSceneId() const; // the renderer module's scene id

    // Adds {list, registry reference of a script function}; the function runs once the list's
    // status is no longer 36. Takes the list (from the module pool) on success. 12 when full.
    QEerrno addPendingGroupCallback(QeArray<QeBundleRequestRef>* handles, int functionRef);
    uint32_t pendingGroupCallbackCount() const;
    QeArray<QeBundleRequestRef>* getPendingGroupHandles(uint32_t index) const; // null past the end
    // Spawns from the template with "WorldObject.transform" at (x, y, z); the overrides are kept
    // until the object is destroyed through destroySpawned or the module shuts down.
    QEerrno spawnAt(const char* templateName, float x, float y, float z, QeWorldObjectRecord** out);
    QEerrno destroySpawned(QeWorldObjectRecord* entry); // 2 when the world does not list it
    // Whether the world lists the record, active or not. A handle from a script may be stale or
    // made up, so only a listed record is followed.
    bool isListed(const QeWorldObjectRecord* entry) const;
    void forgetSpawned(); // the world's objects are gone: their overrides go too

    QeWorldLoader* getLoader() const { return worldLoader; }
    QeBundleSet* getManualSet() const { return manual; }
    QeBundleSet* getGlobalSet() const { return global; }
    QeBundleSet* getStreamingSet() const;
    QeBundleLoader* getBundleLoader() const { return bundleLoader; }
    QeAssetGroupTable* getAssetGroups() const { return groups; }
    QeWorldObjectModule* getWorldObjects() const { return worldObjects; }
    QeScriptSystemModule* getScripts() const { return scripts; }
    QeIAllocPool* getPool() const { return pool; }

    // The "exitNow" handler on "WorldMessages".
    static uint32_t onExitNow(void* self, QeMessage* message);

private:
    struct PendingGroupCallback {
        QeArray<QeBundleRequestRef>* handles; // from pool
        int functionRef;                      // in the script state's registry
    };
    struct SpawnOverrides {
        QeWorldObjectRecord* record;
        QeIValueTree* overrides;
    };
    QEerrno readAssetGroups();
    void runPendingGroupCallbacks();
    void freePendingGroupCallback(PendingGroupCallback& entry, bool call);
    static void onExitStopped(void* self, QEerrno result);
    void releaseForExit();

    QeApplicationServices* application = nullptr;
    QeRendererModule* renderer = nullptr;
    QeStreamingSystemModule* streamingModule = nullptr;
    QeModule* events = nullptr;
    QeGameObjectBuilderModule* builder = nullptr;
    QeWorldObjectModule* worldObjects = nullptr;
    QeInputSystemModule* input = nullptr;
    QeWorldObjectControlModule* objectControl = nullptr;
    QeScriptSystemModule* scripts = nullptr; // may be null

    QeIAllocPool* pool = nullptr;
    QeBundleLoader* bundleLoader = nullptr;
    QeStorageManager* storageManager = nullptr;
    QeBundleSet* manual = nullptr;  // from pool
    QeBundleSet* global = nullptr;  // from pool
    QeRef worldMessagesRef;         // "WorldMessages"
    QeMulticastMessageQueue* worldMessages = nullptr;
    bool streamingActive = false;
    bool exitBlocked = false;
    bool subscribed = false;
    bool exitRequested = false;
    QeWorldLoader* worldLoader = nullptr;     // from pool
    QeAssetGroupTable* groups = nullptr; // from pool
    QeArray<PendingGroupCallback>* pendingGroupCallbacks = nullptr; // from pool
    QeArray<SpawnOverrides>* spawnOverrides = nullptr;             // from pool

    // What asset-group requests that report back need of this module; published with the table.
    class GroupHost final : public QeAssetGroupHost {
    public:
        explicit GroupHost(QeWorldControlModule& module) : module(&module) {}
        uint64_t getCurrentSceneId() const override { return module->currentSceneId(); }
        void blockExit() override { module->blockExit(); }

    private:
        QeWorldControlModule* module;
    };
    GroupHost groupHost{*this};
};

} // namespace qevo
