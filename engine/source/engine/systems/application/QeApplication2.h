// The engine application: one object for the whole run. Its start-up chain reads the system
// files and builds the configuration, the update thread, the module system, the heap
// contexts, the network, the worker map, the window, the queues and the time manager, each
// step stopping the chain at its first failure; the frame loop then runs the main-loop
// schedule and the render task on the main thread while the update thread runs the update
// task one frame ahead; the clean-up chain takes down what exists, in its own fixed order.
// Everything here runs on the main thread except updateThreadMain and the update-context load.
#pragma once
#include <cstdint>

#include "architecture/high_level/net_session/QeSocketLayer.h"
#include "base/core/QeLog.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/text/QeString.h"
#include "base/core/threads/QeEvent.h"
#include "engine/systems/application/QeCommandLine.h"
#include "engine/systems/application/QeInputBackendChoice.h"
#include "engine/systems/application/QeWindowPortChoice.h"
#include "tasks/modules/QeFrameTiming.h"

namespace qevo {

class DnetCore;
class MemAllocTracker;
class QeApplicationModule;
class QeBroadcaster;
class QeConfig;
class QeConsoleStorageLister;
class QeMemoryContextTable;
class QeMessage;
class QeMessageQueue;
class QeModuleSystem;
class QePoolMemoryStream;
class QeRenderTask;
class QeThread;
class QeTimeManager;
class QeUpdateTask;
class QeApplicationWindowEvents;
class QeWindow;
class QeWorkerMap;
struct QeWindowDesc;
template <class T> class QeArray;

// The display-mode query: fills the window size and the full-screen flag from the game's saved
// display settings.
typedef void (*QeDisplayModeQuery)(void* data, uint32_t* width, uint32_t* height, uint8_t* fullscreen);

// Stores the query that the window step asks; called by the program entry before
// applicationMain.
void qeSetDisplayModeQuery(QeDisplayModeQuery callback, void* data);
// The stored query (null when none was set), for checks.
QeDisplayModeQuery qeGetDisplayModeQuery(void** data);
// Makes system/boot_script.lua required: without it the start fails (a game whose flow the boot
// script starts would otherwise run on with nothing to do). Called by the program entry before
// applicationMain; off by default.
void qeSetBootScriptRequired(bool required);

// Builds the tasks and the application, runs start-up, the frame loop when start-up succeeded,
// and clean-up. Returns 0 after a run, or the start-up chain's code when start-up failed, so
// the program can report a failed start with its exit status.
QEerrno applicationMain(int argumentCount, const char* const* arguments);

class QeApplication2 {
public:
    static constexpr uint32_t STEP_COUNT = 18;
    static constexpr uint32_t CLEANUP_STEP_COUNT = 12;
    // The frame-time floor: 0.0001 rounded to a 32-bit float.
    static constexpr double FRAME_TIME_FLOOR = double(0.0001f);
    // Frames per second of a run without a device to present with vsync: a display's usual
    // refresh rate.
    static constexpr double HEADLESS_FRAME_RATE = 60.0;

    QeApplication2();
    virtual ~QeApplication2();
    QeApplication2(const QeApplication2&) = delete;
    QeApplication2& operator=(const QeApplication2&) = delete;

    virtual QEerrno hook() { return QE_OK; }

    // The start-up chain: 0, or the code of the first failing step (recorded).
    QEerrno initialise(QeUpdateTask* updateTask, QeRenderTask* renderTask, int argumentCount,
                       const char* const* arguments);
    // Runs frames until exit is both requested and allowed; always 0.
    QEerrno runLoop();
    // Runs at most `maxFrames` frames (0: no limit) or until exit; the frames run.
    uint32_t runFrames(uint32_t maxFrames);
    // The clean-up chain: 0, or the code of the first failing step (recorded).
    QEerrno cleanUp();

    // Loads "data_win/" + path, else "data/" + path, plus a zero byte, into a stream from
    // `allocator`: 0; 5 when neither loads; 12 when no stream can be allocated.
    static QEerrno readSystemFile(const char* path, QeIAllocPool& allocator, QePoolMemoryStream** out);

    // Runs start-up step 1 to 18; 22 for another number.
    QEerrno runStep(uint32_t step);
    // The start-up steps, in chain order.
    QEerrno changeToExecutableFolder();
    QEerrno readSystemFiles();
    QEerrno createConfig();
    QEerrno createToolLink();
    QEerrno createUpdateThread();
    QEerrno createModuleSystem();
    QEerrno createMemoryContexts();
    QEerrno startNetwork();
    QEerrno createExposure();
    QEerrno createWorkerMap();
    QEerrno createWindow();
    QEerrno bootModules();
    QEerrno createQueues();
    QEerrno setupTimeManager();
    QEerrno setupDebugDraw();
    QEerrno registerConsoleCommands();
    QEerrno placeThreads();
    QEerrno startTasks();
    // The step that ended start-up (1 to 18), 0 when none failed.
    uint32_t getFailedStep() const { return failedStep; }

    // Runs clean-up step 1 to 12; 22 for another number.
    QEerrno runCleanUpStep(uint32_t step);
    // The clean-up steps, in chain order.
    QEerrno destroyDebugDraw();
    QEerrno destroyTimeManager();
    QEerrno destroyQueues();
    QEerrno destroyModuleSystem();
    QEerrno destroyWindow();
    void detachWindowEvents();
    QEerrno destroyWorkerMap();
    QEerrno destroyExposure();
    QEerrno stopNetwork();
    QEerrno destroyMemoryContexts();
    QEerrno destroyToolLink();
    QEerrno destroyConfig();
    QEerrno destroyUpdateThread();
    // The clean-up step that failed (1 to 12), 0 when none.
    uint32_t getFailedCleanUpStep() const { return failedCleanUpStep; }

    QEerrno initialiseUpdateTask();
    // Posts "fence" to "update_task", "render_task" and "application_object" when found.
    void postFences();
    // Fills the display descriptor the window step opens the window with.
    void fillDisplayDesc(QeWindowDesc* desc) const;

    // The update thread's function from the end of start-up to clean-up.
    static uint32_t updateThreadMain(QeEvent* signal, void* application);
    // The window's close callback: posts "exitNow".
    static void onWindowClose(void* application);
    // The frame loop's time: a scripted run's clock while the time manager steps fixed frames.
    static double loopSeconds(void* application);
    // Whether an exit was requested or a console control event (Ctrl-C, termination) waits; any
    // thread may ask. Scripts stop once it is true (a script in an endless loop would otherwise
    // keep the frame loop from ever seeing the request).
    static bool exitPending();

    // Application-queue handlers; context is the application.
    static uint32_t onExitNow(void* application, QeMessage* message);
    static uint32_t onExitAllowed(void* application, QeMessage* message);
    static uint32_t onPause(void* application, QeMessage* message);
    static uint32_t onWindowSizeChange(void* application, QeMessage* message);
    static uint32_t onBrightnessChange(void* application, QeMessage* message);
    static uint32_t onCaptureFrame(void* application, QeMessage* message);

    // Handler setters on the application queue: 0; 88 when the queue is missing or closed;
    // 12 when the handler record cannot be allocated.
    QEerrno setFenceHandler(uint32_t (*callback)(void*, QeMessage*));
    QEerrno setExitNowHandler(uint32_t (*callback)(void*, QeMessage*));
    QEerrno setExitAllowedHandler(uint32_t (*callback)(void*, QeMessage*));
    QEerrno setPauseHandler(uint32_t (*callback)(void*, QeMessage*));
    QEerrno setWindowSizeChangeHandler(uint32_t (*callback)(void*, QeMessage*));
    QEerrno setBrightnessChangeHandler(uint32_t (*callback)(void*, QeMessage*));

    // Read access for tests and tools.
    QeCommandLine& getCommandLine() { return commandLine; }
    QeModuleSystem* getModuleSystem() const { return moduleSystem; }
    QeConfig* getConfig() const { return config; }
    QeMemoryContextTable* getMemoryContexts() const { return memoryContexts; }
    QeWindow* getWindow() const { return window; }
    QeThread* getUpdateThread() const { return updateThread; }
    QeTimeManager* getTimeManager() const { return timeManager; }
    QeMessageQueue* getApplicationQueue() const { return applicationQueue; }
    QeWorkerMap* getWorkerMap() const { return workerMap; }
    DnetCore* getToolLink() const { return toolLink; }
    MemAllocTracker* getMemoryTracker() const { return memoryTracker; }
    QeApplicationModule* getApplicationModule() const;
    const QeFrameTiming& getLoopTiming() const { return loopTiming; }
    uint32_t getFrameCount() const { return frameCount; }
    bool isExitRequested() const { return exitRequested; }
    bool isExitAllowed() const { return exitAllowed; }
    bool isPaused() const { return paused; }
    bool hasBootScript() const { return bootScriptDocument != nullptr; }

private:
    QeIAllocPool* findPool(const char* context, const char* pool) const;
    QeConfig* applicationConfig() const;
    void destroyStream(QePoolMemoryStream*& stream);
    QEerrno setHandler(const char* typeName, uint32_t (*callback)(void*, QeMessage*));
    void loopFirstReading();
    void runOneFrame();
    static uint32_t loadUpdateContext(QeEvent* signal, void* application);

    QeMemorySystem ownAllocator;   // "unknown": the top-level objects and the system files
    MemAllocTracker* memoryTracker; // null unless memory tracking is on
    QeCommandLine commandLine;
    QeInputBackendChoice inputBackend; // started and stopped with the window
    QeWindowPortChoice windowPort;     // SDL or headless; outlives the window
    QeIAllocPool* rendererPool;    // holds the window
    QeWindow* window;              // null before the window step
    QeApplicationWindowEvents* windowEvents = nullptr; // in rendererPool; listens to the window for the module
    QeFixedString32 name;          // "The Application"
    QeUpdateTask* updateTask;      // owned by applicationMain
    QeRenderTask* renderTask;      // owned by applicationMain
    QeThread* updateThread;        // "Update Task", own allocator
    QeEvent frameStartEvent;       // auto reset: frame loop -> update thread
    QeEvent updateDoneEvent;       // auto reset: update thread -> frame loop
    bool exitAllowed;
    bool exitRequested;
    QeTimeManager* timeManager;    // in ("APPLICATION", "IXO_APPLICATION")
    bool paused;
    QeMessageQueue* applicationQueue; // "application_object"
    QeBroadcaster* broadcaster;       // "game broadcaster"
    QeModuleSystem* moduleSystem;     // own allocator
    QeLog socketLog;
    QeSocketLayer socketLayer;        // stateless holder of the process-wide layer
    QeIAllocPool* applicationPool;    // ("APPLICATION", "IXO_APPLICATION")
    DnetCore* toolLink;               // null when off or failed to start
    QeConsoleStorageLister* consoleLister = nullptr; // application pool; null without storage
    QePoolMemoryStream* applicationMemoryMap;
    QePoolMemoryStream* updateMemoryMap;
    QePoolMemoryStream* renderMemoryMap;
    QePoolMemoryStream* moduleList;
    QeArray<QePoolMemoryStream*>* configDocuments; // config.xml, then each overlay read
    const char* configDocumentNames[4];            // the file of each read document, for traces
    QePoolMemoryStream* workerMapDocument;          // null when not read
    QePoolMemoryStream* bootScriptDocument;         // null when not read
    QeConfig* config;                               // own allocator
    QeMemoryContextTable* memoryContexts;           // own allocator
    QeWorkerMap* workerMap;                         // application pool; null without worker_map.xml

    // Bookkeeping of this implementation.
    QeFrameTiming loopTiming;  // the frame loop's own record
    double previousFrameTime;  // d of the previous frame
    bool previousPaused;       // the paused flag taken before the last dispatch
    bool loopStarted;          // loopFirstReading has run
    bool updateThreadRunsTask; // startTasks handed the update task to the thread
    QEerrno updateContextResult;
    uint32_t frameCount;
    uint32_t failedStep;
    uint32_t failedCleanUpStep;
};

} // namespace qevo
