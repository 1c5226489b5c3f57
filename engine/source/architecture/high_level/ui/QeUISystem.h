// The one owner of the retained UI. Before initialise it is what the game flow needs: named
// flow callbacks that the UI flow calls when its screens reach a point, entry points, screen
// attachment, and the headless screens that stand for the boot, front-end, loading and results
// screens (while one of their flow points is registered, a press of the select action fires it).
// initialise adds the node factories, the event dispatcher, the screen and stage registries and
// the packages, whose screens are built over frames within a time budget read from an injectable
// clock. Update thread only, but for the factory registry's own lock.
#pragma once
#include "base/core/QeErrno.h"
#include "architecture/high_level/ui/elements/QeUICamera.h"
#include "base/core/containers/QeArray.h"
#include "base/core/threads/QeCriticalSection.h"

#include <cstdint>

namespace qevo {

class QeConfig;
class QeIAllocPool;
class QeUICameraDirector;
class QeUIElementBase;
class QeUIElementFactoryRegistry;
class QeUIRenderPlugin;
class QeUIDebugLineSink;
class QeUILayoutElementReader;
// Sees every element a layout load reads (tools name the elements with it).
typedef void (*QeUILayoutReadHook)(void* context, const QeUILayoutElementReader& reader);
class QeUIEventDispatcher;
class QeUIFactoryRegistry;
class QeUIGeometryCache;
class QeUIOverrideTable;
struct QeUILayoutAsset;
class QeUIMarshalRegistry;
class QeUINodeBase;
class QeUINodeRegistry;
class QeUIOwner;
class QeUIFontManager;
class QeUIXAnimDatabase;
class QeUIXAnimPlayerList;

typedef void (*QeUIFlowFunction)(void* object);
// Milliseconds from any fixed start.
typedef double (*QeUIClock)(void* context);
// A package's screens and stages are all built (or its build failed); `result` says which.
typedef void (*QeUIPackageDone)(void* context, uint32_t package, QEerrno result);

// A UI package as the layout loader reads it: its name and the node trees of its screens and
// stages. Owned by the caller, kept until the package's completion callback has run.
class QeUIPackageReader {
public:
    virtual ~QeUIPackageReader();
    // "PackageName"; null when the document lacks its "Screens" or "Stages" (5).
    virtual const char* packageName() const = 0;
    virtual uint32_t screenCount() const = 0;
    virtual uint32_t stageCount() const = 0;
    // Builds one root's node tree: 0 with *out set, 35 to be called again, or an error.
    virtual QEerrno buildScreen(uint32_t index, QeUINodeBase** out) = 0;
    virtual QEerrno buildStage(uint32_t index, QeUINodeBase** out) = 0;
};

// What the headless screens need of the game (its file loaders and input); owned by the game.
class QeUIScreenHost {
public:
    virtual ~QeUIScreenHost();
    virtual bool isSelectPressed() = 0;   // a new press of "Menu Select" on the default map
    virtual void loadBootSets() = 0;      // what the boot screens' file loaders start
    virtual bool areBootSetsLoaded() = 0;
    virtual bool isRaceLoadDone() = 0;    // what the loading screen waits for, loaded or failed
    virtual bool skipFrontEnd() = 0;      // "UI.skipFE"
    virtual void selectQuickRace() = 0;   // the front end's choice when it is skipped
    // Each frame a screen is up and ready to move on: the flow point a press would fire. A
    // scripted run waits for it before it presses (the load before it may take any time).
    virtual void screenWaitsForSelect(const char* point);
    // The press moved the screen on: the flow point is fired next.
    virtual void flowPointReached(const char* point);
    // Each frame: the flow point the flow waits on now, ready or not (its screen is the one up);
    // null between screens.
    virtual void flowScreenUp(const char* point);
    // Whether a screen's own nodes may fire the point now: false while the press that moves the
    // point's screen on would open another screen of the same point first.
    virtual bool letsScreenFire(const char* point);
};

// The program's screen fade, made by the game's fade control: covered by an opaque overlay, or
// uncovered again.
class QeUIScreenFade {
public:
    virtual ~QeUIScreenFade();
    virtual void cover() = 0;
    virtual void uncover() = 0;
};

class QeUISystem {
public:
    static constexpr uint32_t kMaxFlowName = 32; // characters, without the terminator

    static constexpr float kDefaultAssetBudgetMs = 15.0f;

    explicit QeUISystem(QeIAllocPool& pool);
    // This system's own number among all made in the process (from 1): package numbers are a
    // system's own, so whoever keeps one keeps this beside it.
    uint32_t getSerial() const { return serial; }
    ~QeUISystem(); // shutdown()
    QeUISystem(const QeUISystem&) = delete;
    QeUISystem& operator=(const QeUISystem&) = delete;

    // Creates the control factory registry with a factory per engine node class, the event
    // dispatcher, the registries and the marshal registry with the built-in marshals, all from
    // the owner's allocator, readies the bound-data registry and becomes the process-wide UI. Reads "UI.assetProcessingTimeBudget" (ms, default 15) from `config` when given.
    // 12, or the failing step's code; nothing stays made then. 37 when already initialised.
    QEerrno initialise(QeUIOwner& owner, uint32_t application, const QeConfig* config);
    // The same with an owner of the system's own: the allocator given at construction, and
    // `strings` for the UI strings (set as their pool while no other is).
    QEerrno initialise(QeIAllocPool& strings, uint32_t application, const QeConfig* config);
    // Flow callbacks, stages, screens, bound data, factories, marshals, dispatcher, in that
    // order. Always 0.
    QEerrno shutdown();
    bool isInitialised() const { return controlFactories != nullptr; }
    QeUIFactoryRegistry* getControlFactories() const { return controlFactories; }
    QeUIEventDispatcher* getDispatcher() const { return dispatcher; }
    QeUIMarshalRegistry* getMarshals() const { return marshals; }
    QeUINodeRegistry* getScreens() const { return screens; }
    QeUINodeRegistry* getStages() const { return stages; }
    QeUINodeBase* findScreen(const char* name) const;
    QeUIOwner* getOwner() const { return owner; } // null before initialise
    QeUIElementFactoryRegistry* getElementFactories() const { return elementFactories; }
    QeUIGeometryCache* getGeometryCache() const { return geometryCache; }
    QeUIOverrideTable* getOverrides() const { return overrides; }
    // The XAnim players of every element (null before initialise); advanced by update.
    QeUIXAnimPlayerList* getXAnimPlayers() const { return xAnimPlayers; }
    // The fonts, made from their 'UIFM' and 'UIFD' assets (null before initialise).
    QeUIFontManager* getFontManager() const { return fontManager; }

    // What onXAnimAssetload answers for bytes that are no readable database (EBADF).
    static constexpr QEerrno kXAnimUnreadable = QEerrno(9);
    // Reads an XAnim database ('UIXA' document bytes, copied by nobody: the database keeps
    // nothing of them), registers it after those loaded before and writes its anim id. 9 when
    // the bytes are no readable database (nothing registered, *outAnimId untouched), 12 when out
    // of memory, 88 before initialise.
    QEerrno onXAnimAssetload(const void* data, uint32_t size, int32_t* outAnimId);
    // The first registered database with that id (the oldest); null when none.
    const QeUIXAnimDatabase* findXAnimDatabase(int32_t animId) const;
    // Destroys the first database with that id; nodes running its sequences stop at their next
    // update. 2 when none has it.
    QEerrno removeXAnimDatabase(int32_t animId);
    uint32_t getXAnimDatabaseCount() const { return xAnimDatabases.size(); }

    void setClock(QeUIClock clock, void* context); // null: the performance counter
    void setAssetBudget(float milliseconds) { assetBudgetMs = milliseconds; }
    float getAssetBudget() const { return assetBudgetMs; }
    // Registers the package's name (a known name keeps its number, the first is 1) and writes
    // its number. With screens to build (or a document without its arrays) a job is queued
    // and 35 answered (or the reading's error); the update builds one screen per step while the
    // budget lasts, then all stages, then calls `done`. Without screens the stages are built now.
    QEerrno onUIAssetLoad(QeUIPackageReader& reader, uint32_t* outPackage, QeUIPackageDone done, void* context);
    // Drops the package's queued build (its done callback is not called), removes its screens
    // and stages, frees the bindings left unused and forgets the name; an unknown number is 0.
    QEerrno unloadPackage(uint32_t package);
    uint32_t getQueuedPackages() const { return buildJobs.size(); }

    // Starts reading a layout asset (state 1): 0 when it loaded in this first step, 35 when it
    // waits for the update's steps, or the load's error. A finished load (either way) puts the
    // asset on the loaded list with its result; a successful one gives it its root with the
    // inherited settings applied. 88 before initialise, 22 for an asset already loading or loaded.
    QEerrno onLayoutAssetLoad(QeUILayoutAsset& asset);
    // Takes the asset off the loaded list (a pending load is dropped) and retires its tree (none
    // for a layout without root): its element ids are free at once, but the tree lives until the
    // next beginRenderFrame, since the render thread may still draw items that name it. 2 when
    // the asset is neither loading nor loaded.
    QEerrno unloadLayout(QeUILayoutAsset& asset);
    uint32_t getRetiredTrees() const { return retiredTrees.size(); }
    // Unloaded in one frame and kept to its end; past them a tree goes at once, with the
    // published items (nothing of it is drawn that frame).
    static constexpr uint32_t kMaxRetiredTrees = 32;
    void setLayoutReadHook(QeUILayoutReadHook hook, void* context)
    {
        layoutReadHook = hook;
        layoutReadContext = context;
    }
    uint32_t getPendingLayouts() const { return pendingLayouts.size(); }
    uint32_t getLoadedLayouts() const { return loadedLayouts.size(); }

    // 22 for a name over kMaxFlowName characters or a null function; 12 out of memory.
    QEerrno addFlowCallback(const char* name, QeUIFlowFunction function, void* object);
    // Removes the first equal callback: 88 when no callback has the name, 0 otherwise (also when
    // this one was never added).
    QEerrno removeFlowCallback(const char* name, QeUIFlowFunction function, void* object);
    bool hasFlowCallback(const char* name) const;
    // Calls every callback of that name registered now, in registration order; one removed by an
    // earlier call is skipped. The number called.
    uint32_t fireFlowCallback(const char* name, uint32_t data = 0);
    // A screen's notification of a flow point. While a screen host stands in for the flow's
    // screens a point it covers fires only when its screen is ready, and once per update: the
    // press that moved the stand-in on is the one the screen heard. The number called.
    uint32_t notifyFlowPoint(const char* name, uint32_t data);
    // The data of the flow call in progress (a notification's payload), 0 outside one.
    uint32_t getFlowCallData() const { return flowCallData; }

    // Fires "triggered" on the first entry node created whose trigger name is `name`;
    // "booter" also starts the headless boot screens' loads. 22 for an empty name, 88 when
    // neither an entry node nor a headless screen knows the name.
    QEerrno activateEntryPoint(const char* name);
    bool wasEntryPointActivated(const char* name) const; // "booter" and "invite_accepted" only
    // Opens the registered screen in the scene of the stage (12 when its list is full); 88 when
    // a name is missing or empty, or the screen is open in that scene already. Names no package
    // brought are 0 and open nothing: the headless screens stand in for the flow's screens.
    QEerrno attachToControl(const char* stage, const char* scene, const char* screen);
    // Closes it again: 2 when it is not open there, 88 for a name no package brought.
    QEerrno detachFromControl(const char* stage, const char* scene, const char* screen);
    // Whether the registered screen is open in the scene of the stage.
    bool isScreenOpen(const char* stage, const char* scene, const char* screen) const;
    // The scene reads the input of player `source` too: 22 when it does already, 88 for an empty
    // name. Like attachToControl, a scene no package brought is 0 and changes nothing.
    QEerrno addControlListener(const char* stage, const char* scene, uint32_t source);
    // The scene reads no player's input; 88 for an unknown or empty name.
    QEerrno clearControlListeners(const char* stage, const char* scene);
    // Measures every loaded element tree (forced bounds, then onMeasured on every element) and
    // makes the trees ready for the render step.
    void refreshLayout();
    // Clears the render-ready flag and the plug-in's counts (before trees change under the walk).
    void beginRefresh();
    // Once refreshLayout has run: walks every loaded tree into the render plug-in's items.
    void renderStep();
    bool isRenderReady() const { return renderReady; }
    // The render plug-in's frame start, while the render thread is idle: the trees unloaded
    // since the last one go, last frame's items are published, the other half filled.
    void beginRenderFrame();
    QeUIRenderPlugin* getRenderPlugin() const { return renderPlugin; }
    QeUICameraDirector* getCameraDirector() const { return cameraDirector; }
    void setDebugLineSink(QeUIDebugLineSink* sink) { debugLines = sink; }
    void setLightEditorOn(bool on) { lightEditorOn = on; }

    // The named UI camera (found or made, at most kMaxCameras) placed at `position` turned by the
    // quaternion `orientation`, with a right-handed perspective; null when no room is left.
    static constexpr uint32_t kMaxCameras = 8;
    QeUICamera* setCamera(const char* name, float fieldOfView, float aspect, float nearDistance, float farDistance,
                          const QeVector4& position, const QeVector4& orientation);
    const QeUICamera* findCamera(const char* name) const;
    // The camera the scenes pick under the pointer with, which pointer-driven controls project
    // through too: kDefaultPointerCamera unless the layouts are drawn through one of their own.
    static constexpr const char* kDefaultPointerCamera = "camera0";
    void setPointerCamera(const char* name); // cut to kMaxFlowName characters
    const QeUICamera* getPointerCamera() const { return findCamera(pointerCamera); }
    // The camera element last activated (the one the light-rig editor edits); null for none.
    void setCurrentCameraElement(QeUIElementBase* element) { currentCameraElement = element; }
    QeUIElementBase* getCurrentCameraElement() const { return currentCameraElement; }
    // The UI module's input block: above 0 no scene offers input to its screens.
    void setInputBlock(uint32_t value) { inputBlock = value; }
    uint32_t getInputBlock() const { return inputBlock; }
    uint32_t getLayoutRefreshes() const { return layoutRefreshes; }

    // The screen fade that the UI module's fadeOut and fadeIn drive; null for none. Its owner
    // takes it back before it goes.
    void setScreenFade(QeUIScreenFade* fade) { screenFade = fade; }
    QeUIScreenFade* getScreenFade() const { return screenFade; }

    // The headless screens' host; null leaves them idle.
    void setScreenHost(QeUIScreenHost* host) { screenHost = host; }
    // One frame: the headless screens; then, once initialised, the stages, the signal drain and
    // the package builds within the budget.
    void update(double realTime);

private:
    class PoolOwner;
    struct Package {
        char name[kMaxFlowName + 1];
        uint32_t number;
    };
    struct BuildJob {
        QeUIPackageReader* reader;
        QeUIPackageDone done;
        void* context;
        uint32_t package;
        uint32_t nextScreen;
        QEerrno status; // not 0: the reading failed; the job reports it and ends
    };
    void updateHeadlessScreens();
    const char* readyHeadlessScreen(); // the first screen a press would move on; null when none
    const char* waitedFlowPoint() const; // the first flow point with a callback; null when none
    void processBuildJobs(double start); // `start`: when the frame's budget began
    void finishLayout(QeUILayoutAsset& asset, QEerrno result);
    bool stepOldestLayout();
    // An unloaded tree: its ids go at once, the tree itself at the next frame start.
    void retireTree(QeUIElementBase* root);
    static void unbindTreeIds(QeUIElementBase& root);
    void destroyRetiredTrees();
    QEerrno buildNextScreen(BuildJob& job);
    QEerrno buildStages(const BuildJob& job);
    QEerrno createNodeFactories();
    QEerrno registerPackage(const char* name, uint32_t* number);
    double now() const;

    struct FlowCallback {
        char name[kMaxFlowName + 1];
        QeUIFlowFunction function;
        void* object;
    };
    int64_t findCallback(const char* name, QeUIFlowFunction function, void* object) const;
    void endFiredWait(const char* name); // a change of the callbacks of `name`
    uint32_t flowCallData = 0;

    QeArray<FlowCallback> callbacks;
    QeArray<Package> packages;
    QeArray<BuildJob> buildJobs;
    QeArray<QeUILayoutAsset*> pendingLayouts; // oldest first
    QeArray<QeUILayoutAsset*> loadedLayouts;
    QeArray<QeUIElementBase*> retiredTrees; // unloaded roots, destroyed at the next frame start
    QeArray<QeUIXAnimDatabase*> xAnimDatabases; // load order
    QeIAllocPool* pool;
    QeUIOwner* owner = nullptr;
    PoolOwner* ownOwner = nullptr; // from pool, when the system is its own owner
    bool setStringPool = false;    // this system gave the UI strings their pool
    // What the process-wide context held before this system: given back at its shutdown.
    QeUIOwner* previousOwner = nullptr;
    QeUIEventDispatcher* previousDispatcher = nullptr;
    QeUIFactoryRegistry* previousFactories = nullptr;
    QeUIFactoryRegistry* controlFactories = nullptr;
    QeUIEventDispatcher* dispatcher = nullptr;
    QeUIMarshalRegistry* marshals = nullptr;
    QeUIElementFactoryRegistry* elementFactories = nullptr;
    QeUIGeometryCache* geometryCache = nullptr;
    QeUIOverrideTable* overrides = nullptr;
    QeUIXAnimPlayerList* xAnimPlayers = nullptr;
    QeUIFontManager* fontManager = nullptr;
    uint32_t xAnimSerial = 0; // the last database's load serial
    QeUIRenderPlugin* renderPlugin = nullptr;
    QeUICameraDirector* cameraDirector = nullptr;
    QeUIDebugLineSink* debugLines = nullptr;
    QeUILayoutReadHook layoutReadHook = nullptr;
    void* layoutReadContext = nullptr;
    QeUIElementBase* currentCameraElement = nullptr;
    struct NamedCamera {
        uint32_t nameHash;
        QeUICamera camera;
    };
    NamedCamera cameras[kMaxCameras];
    uint32_t cameraCount = 0;
    char pointerCamera[kMaxFlowName + 1] = "camera0";
    bool renderReady = false;
    QeCriticalSection renderLock; // the element walk and what clears the plug-in's counts
    bool lightEditorOn = false;
    QeUINodeRegistry* screens = nullptr;
    QeUINodeRegistry* stages = nullptr;
    QeUIClock clock = nullptr;
    void* clockContext = nullptr;
    uint32_t application = 0;
    uint32_t packageCounter = 0;
    uint32_t serial;
    float assetBudgetMs = kDefaultAssetBudgetMs;
    float frameTime = 0.0f;
    QeUIScreenHost* screenHost = nullptr;
    QeUIScreenFade* screenFade = nullptr;
    uint32_t layoutRefreshes = 0;
    uint32_t updates = 0;
    uint32_t pointFiredInUpdate = ~0u; // the update in which a flow point last fired
    // The screens' point fired for the flow's present wait: it fires once until the flow's
    // callbacks of that name change (the flow leaves the wait or waits anew).
    char firedPoint[kMaxFlowName + 1] = {};
    uint32_t inputBlock = 0;
    bool booterActive = false;
    bool inviteActive = false;
};

} // namespace qevo
