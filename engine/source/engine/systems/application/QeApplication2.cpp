// The engine application's object, its entry and its start-up chain. Each step returns a
// code; the chain stops at the first non-zero one. Named pools exist only from step 7, so
// everything created before it comes from the own allocator.
#include "engine/systems/application/QeApplication2.h"

#include "engine/systems/debug/QeDebugTTY.h"
#include "engine/systems/debug/QeRemoteConsole.h"
#include "engine/systems/debug/QePropertiesModule.h"
#include "engine/systems/debug/dnet/DnetAuth.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/exposure/QeExposureManager.h"
#include "engine/systems/debug/memory_tracker/MemAllocTracker.h"
#include "base/core/QeConfig.h"
#include "base/core/QePlatformServices.h"
#include "base/core/QeRunFailure.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeRandom.h"
#include "base/core/memory/QeMemoryAllocOnly.h"
#include "base/core/memory/QeMemoryContext.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QePoolMemoryStream.h"
#include "base/core/threads/QeThread.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "engine/systems/application/QeApplicationModule.h"
#include "engine/systems/application/QeApplicationWindowEvents.h"
#include "engine/systems/application/QeRenderTask.h"
#include "engine/systems/application/QeUpdateTask.h"
#include "engine/systems/script/QeBootScriptModule.h"
#include "engine/systems/script/QeScriptEnvironment.h"
#include "platform/input/ScriptInput.h"
#include "engine/systems/services/QeDnetFileStreamerModule.h"
#include "engine/systems/services/QeScreenshotModule.h"
#include "engine/systems/vehicle/QePhysicsVehicleModule.h"
#include "platform/win32/W32File.h"
#include "platform/win32/W32Process.h"
#include "platform/win32/W32Thread.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/window/QeWindow.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/jobs/QeWorkerMap.h"
#include "tasks/messaging/QeBroadcaster.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/modules/QeModuleSystem.h"
#include "tasks/time/QeTimeManager.h"

#include <cstring>
#include <new>

namespace qevo {

static const char* const s_engineVersion = "1.06.0";

static QeDisplayModeQuery s_displayQuery = nullptr;
static void* s_displayQueryData = nullptr;
static bool s_displayQuerySet = false;
static bool s_bootScriptRequired = false;

// Must be called before the start reaches step 2: readSystemFiles looks at the flag there to
// decide whether an unreadable boot script ends the start or is merely left out.
void qeSetBootScriptRequired(bool required)
{
    s_bootScriptRequired = required;
}

// A failed start names its file through the run's failure, so the program can say why it stopped.
static void postExitOnFailure()
{
    qePostExitNow();
}

void qeSetDisplayModeQuery(QeDisplayModeQuery callback, void* data)
{
    s_displayQuery = callback;
    s_displayQueryData = data;
    s_displayQuerySet = true;
}

// Writes the data pointer whenever the caller passes a place for it, even if no query was set. A
// null result makes fillDisplayDesc keep its own size of 1280 by 720.
QeDisplayModeQuery qeGetDisplayModeQuery(void** data)
{
    if (data != nullptr)
        *data = s_displayQueryData;
    return s_displayQuerySet ? s_displayQuery : nullptr;
}

// Owns the whole run. The two tasks live on this stack frame and the application only keeps
// pointers to them, so it has to be deleted before the function returns. The loop is entered only
// after initialise succeeded.
QEerrno applicationMain(int argumentCount, const char* const* arguments)
{
    QeUpdateTask updateTask;
    QeRenderTask renderTask;
    QeApplication2* application = new (std::nothrow) QeApplication2();
    if (application == nullptr)
        return QE_ENOMEM;
    // Caught from the first moment: an interrupt during start-up is then kept for the first
    // frame instead of being lost (a background run inherits SIGINT ignored) or ending the
    // process without its clean-up.
    w32::watchCtrlEvents();
    QEerrno startCode = application->initialise(&updateTask, &renderTask, argumentCount, arguments);
    if (startCode == QE_OK)
        application->runLoop();
    // Reached after a failed start as well, so cleanUp has to cope with members that later steps
    // would have filled and that are still null.
    application->cleanUp();
    delete application;
    // A failed start is reported to the caller, so the process can exit with a failure.
    return startCode;
}

// The null pointers are what later code tests to learn what exists, for example the destructor
// with configDocuments and createExposure with toolLink. Steps count from 1, so failedStep 0 means
// that none has failed.
QeApplication2::QeApplication2()
    : ownAllocator(QeAllocDesc("unknown")), memoryTracker(nullptr), rendererPool(nullptr), window(nullptr),
      name("The Application"), updateTask(nullptr), renderTask(nullptr), updateThread(nullptr),
      frameStartEvent(true, false), updateDoneEvent(true, false), exitAllowed(true), exitRequested(false),
      timeManager(nullptr), paused(false), applicationQueue(nullptr), broadcaster(nullptr), moduleSystem(nullptr),
      applicationPool(nullptr), toolLink(nullptr), applicationMemoryMap(nullptr), updateMemoryMap(nullptr),
      renderMemoryMap(nullptr), moduleList(nullptr), configDocuments(nullptr), configDocumentNames(), workerMapDocument(nullptr),
      bootScriptDocument(nullptr), config(nullptr), memoryContexts(nullptr), workerMap(nullptr),
      previousFrameTime(0.0), previousPaused(false), loopStarted(false), updateThreadRunsTask(false),
      updateContextResult(QE_OK), frameCount(0), failedStep(0), failedCleanUpStep(0)
{
    memset(&loopTiming, 0, sizeof(loopTiming));
}

// The streams came from ownAllocator, which as a member is still alive while this body runs. A
// stream consumed by its step has a null field by now, because destroyStream clears it.
QeApplication2::~QeApplication2()
{
    // Streams left by a start-up that stopped before consuming them.
    destroyStream(applicationMemoryMap);
    destroyStream(updateMemoryMap);
    destroyStream(renderMemoryMap);
    destroyStream(moduleList);
    destroyStream(workerMapDocument);
    destroyStream(bootScriptDocument);
    if (configDocuments != nullptr) {
        for (uint32_t i = 0; i < configDocuments->size(); ++i)
            destroyStream((*configDocuments)[i]);
        qeDeleteFromPool(&ownAllocator, configDocuments);
        configDocuments = nullptr;
    }
}

QeApplicationModule* QeApplication2::getApplicationModule() const
{
    return qeFindApplicationModule(moduleSystem);
}

// Goes through the "Application" module, so the answer is null before step 6 has loaded the module
// list. Callers choose what a missing pool means: startNetwork fails with it, createWindow falls
// back to another.
QeIAllocPool* QeApplication2::findPool(const char* context, const char* pool) const
{
    QeApplicationModule* module = getApplicationModule();
    return module != nullptr ? module->getPool(context, pool) : nullptr;
}

QeConfig* QeApplication2::applicationConfig() const
{
    QeApplicationModule* module = getApplicationModule();
    return module != nullptr ? module->getConfig() : nullptr;
}

// Takes the pointer by reference so the field itself becomes null; the destructor can then visit
// the same field again without freeing the stream twice.
void QeApplication2::destroyStream(QePoolMemoryStream*& stream)
{
    qeDeleteFromPool(&ownAllocator, stream);
    stream = nullptr;
}

QEerrno QeApplication2::initialise(QeUpdateTask* update, QeRenderTask* render, int argumentCount,
                                   const char* const* arguments)
{
    static const char hyphens[] = "-----------------------------------------------------------------------------";
    qeTrace("%s\n", hyphens);
    qeTrace("- Qevo Engine v%s\n", s_engineVersion);
    qeTrace("%s\n", hyphens);

    updateTask = update;
    renderTask = render;
    // Installed before the first step, because readSystemFiles may already report a failure
    // through qeFailRun.
    qeSetRunFailureHook(&postExitOnFailure);
    if (argumentCount > 0 && arguments != nullptr)
        commandLine.setArguments(uint32_t(argumentCount), arguments);

    for (uint32_t i = 0; i < STEP_COUNT; ++i) {
        QEerrno err = runStep(i + 1);
        if (err != QE_OK) {
            failedStep = i + 1;
            qeTraceChannel("ENGINE", "Start-up step %u failed with %d\n", failedStep, int(err));
            return qeSetErrno(err);
        }
        // Steps are numbered from 1 and i from 0, so i == 2 is the moment after step 3,
        // createConfig. The SKU is applied here to have it done before createToolLink reads its
        // settings.
        if (i == 2 && config != nullptr) {
            if (QePlatformServices* services = qeGetPlatformServices())
                services->applySku(*config);
        }
    }
    return QE_OK;
}

// The order is a chain of needs: the link reads the configuration of step 3, the module system
// takes the thread of step 5, pool lookups need steps 6 and 7, and debug drawing uses the window
// of step 11. Moving a step ahead of what it uses hands it null pointers. A number outside 1 to 18
// gives QE_EINVAL.
QEerrno QeApplication2::runStep(uint32_t step)
{
    switch (step) {
    case 1: return changeToExecutableFolder();
    case 2: return readSystemFiles();
    case 3: return createConfig();
    case 4: return createToolLink();
    case 5: return createUpdateThread();
    case 6: return createModuleSystem();
    case 7: return createMemoryContexts();
    case 8: return startNetwork();
    case 9: return createExposure();
    case 10: return createWorkerMap();
    case 11: return createWindow();
    case 12: return bootModules();
    case 13: return createQueues();
    case 14: return setupTimeManager();
    case 15: return setupDebugDraw();
    case 16: return registerConsoleCommands();
    case 17: return placeThreads();
    case 18: return startTasks();
    default: return qeSetErrno(QE_EINVAL);
    }
}

// Makes the program's own folder current, because readSystemFile opens relative paths such as
// data/system/config.xml. Started from another folder, the required files of step 2 would
// otherwise not be found. Without arguments the current folder stays as it is.
QEerrno QeApplication2::changeToExecutableFolder()
{
    if (commandLine.getArgumentCount() == 0)
        return QE_OK;
    // Argument 0 names the program; its full path comes from the process itself, since a
    // shell may pass a bare or relative name.
    QeFixedString512 path;
    char exePath[512];
    if (w32::getModuleFileName(exePath, sizeof(exePath)) != 0)
        path.assign(QeFixedString512(exePath));
    else
        path.assign(QeFixedString512(commandLine.getArgument(0)));
    char* text = path.getBuffer();
    char* cut = nullptr;
    // The last separator of either kind wins: D:\games\bin\run.exe is cut to D:\games\bin, and
    // /run keeps its slash as the root. A bare name has no separator and leaves the folder
    // unchanged.
    for (char* c = text; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '/')
            cut = c;
    }
    if (cut == nullptr)
        return QE_OK;
    if (cut == text)
        cut[1] = '\0'; // the root folder keeps its separator
    else
        *cut = '\0';
    w32::setCurrentDirectory(text);
    return QE_OK;
}

QEerrno QeApplication2::readSystemFile(const char* path, QeIAllocPool& allocator, QePoolMemoryStream** out)
{
    QeFixedString260 dataPath;
    QeFixedString260 dataWinPath;
    qeFormatToBuffer(dataPath, "data/%s", path);
    qeFormatToBuffer(dataWinPath, "data_win/%s", path);
    QePoolMemoryStream* stream = qeNewFromPool<QePoolMemoryStream>(&allocator, &allocator);
    if (stream == nullptr)
        return qeSetErrno(QE_ENOMEM);
    {
        QeErrnoScope scope;
        if (stream->loadFile(dataWinPath.c_str(), 1) != QE_OK && stream->loadFile(dataPath.c_str(), 1) != QE_OK) {
            qeDeleteFromPool(&allocator, stream);
            return qeSetErrno(QE_EIO);
        }
    }
    // The final byte is forced to zero so that the document ends as a C string; bootModules passes
    // the script's data on as plain text and depends on it.
    stream->getData()[stream->size() - 1] = 0;
    *out = stream;
    return QE_OK;
}

// The four files of the first list must load or the start ends. The configuration layers and the
// worker map are optional, and so is the boot script unless qeSetBootScriptRequired asked for it.
// Files are only read here; later steps parse them and free their streams.
QEerrno QeApplication2::readSystemFiles()
{
    static const char* const required[] = {"system/memory_map_application.xml", "system/memory_map_update.xml",
                                           "system/memory_map_render.xml", "system/modules.xml"};
    QePoolMemoryStream** fields[] = {&applicationMemoryMap, &updateMemoryMap, &renderMemoryMap, &moduleList};
    for (uint32_t i = 0; i < 4; ++i) {
        QEerrno err = readSystemFile(required[i], ownAllocator, fields[i]);
        if (err != QE_OK) {
            qeTraceChannel("ENGINE", "Cannot read %s\n", required[i]);
            qeFailRun("cannot read %s: missing or unreadable in data_win/ and data/", required[i]);
            return err;
        }
    }

    configDocuments = qeNewFromPool<QeArray<QePoolMemoryStream*>>(&ownAllocator, ownAllocator);
    if (configDocuments == nullptr)
        return qeSetErrno(QE_ENOMEM);
    static const char* const layers[] = {"system/config.xml", "system/config_platform.xml", "system/config_sku.xml",
                                         "system/config_user.xml"};
    for (const char* layer : layers) {
        QePoolMemoryStream* stream = nullptr;
        if (readSystemFile(layer, ownAllocator, &stream) != QE_OK)
            continue;
        if (configDocuments->pushBack(stream) != QE_OK) {
            destroyStream(stream);
            return qeSetErrno(QE_ENOMEM);
        }
        // The name is stored under the stream's own index, not the layer's place in the list. If
        // config_platform.xml alone is absent, config_sku.xml takes index 1 in both arrays, and
        // createConfig's message still names the right file.
        configDocumentNames[configDocuments->size() - 1] = layer;
    }

    if (readSystemFile("system/worker_map.xml", ownAllocator, &workerMapDocument) != QE_OK)
        workerMapDocument = nullptr;
    const QEerrno bootRead = readSystemFile("system/boot_script.lua", ownAllocator, &bootScriptDocument);
    if (bootRead != QE_OK) {
        bootScriptDocument = nullptr;
        if (s_bootScriptRequired) {
            qeFailRun("cannot read system/boot_script.lua: missing or unreadable in data_win/ and data/");
            return bootRead;
        }
    }
    return QE_OK;
}

// Merges the layers in the order they were read and frees the documents. A refused layer is traced
// and does not fail the step, so the run goes on with what was merged until then; only lack of
// memory for the store returns an error.
QEerrno QeApplication2::createConfig()
{
    config = qeNewFromPool<QeConfig>(&ownAllocator);
    if (config == nullptr)
        return qeSetErrno(QE_ENOMEM);
    bool merging = config->init(ownAllocator) == QE_OK;

    alignas(16) uint8_t scratchBytes[32768];
    QeMemoryAllocOnly scratch(scratchBytes, sizeof(scratchBytes), QeAllocDesc("unknown"));
    for (uint32_t i = 0; configDocuments != nullptr && i < configDocuments->size(); ++i) {
        QePoolMemoryStream*& stream = (*configDocuments)[i];
        if (merging) {
            // The 32 KB scratch buffer is reused for each document, so its size limits the largest
            // single layer and not their sum. Nothing taken from it may be kept past its turn.
            scratch.reset();
            QeXmlReader reader(stream, &scratch, 768);
            const QEerrno err = config->loadXml(reader);
            if (err != QE_OK) {
                // Later layers are dropped: they were written against the failed one.
                qeTraceChannel("ENGINE", "Configuration layer %u (%s) refused with error %d; later layers skipped\n", i + 1,
                               configDocumentNames[i], int(err));
                merging = false;
            }
        }
        destroyStream(stream);
    }
    qeDeleteFromPool(&ownAllocator, configDocuments);
    configDocuments = nullptr;
    // A given seed replaces the clock's, so a run can be repeated draw for draw.
    int32_t seed = 0;
    if (config->getInt("Random.seed", &seed, 0) == QE_OK)
        qeGlobalRandom().seed(uint32_t(seed));
    return QE_OK;
}

// The link's safety settings: the tool must prove the user's key ("Dnet.auth", on by default;
// the key file "Dnet.keyFile", default <config folder>/dnet.key, made on first use), and only a
// tool on this machine is reached unless "Dnet.allowRemote" is set.
static QEerrno readToolLinkOptions(const QeConfig& config, DnetLinkOptions* options)
{
    config.getBool("Dnet.auth", &options->authenticate, true);
    config.getBool("Dnet.allowRemote", &options->allowRemote, false);
    if (!options->authenticate)
        return QE_OK;
    char defaultPath[512];
    if (dnetDefaultKeyPath(defaultPath, sizeof(defaultPath)) != QE_OK)
        defaultPath[0] = '\0';
    QeFixedString256 keyPath;
    config.getText("Dnet.keyFile", keyPath, defaultPath);
    // An unusable key is returned as an error, which createToolLink turns into running without a
    // link rather than with an unauthenticated one.
    QEerrno err = dnetLoadKey(keyPath.c_str(), true, options->key);
    if (err != QE_OK)
        qeTraceChannel("ENGINE", "Tool link key %s not usable (%d): the link stays off\n", keyPath.c_str(), int(err));
    return err;
}

// Leaves toolLink null and still succeeds when the link is inactive, its key cannot be used or its
// start fails; later steps and modules therefore have to accept a null link. Only a port outside
// the range or lack of memory ends the start.
QEerrno QeApplication2::createToolLink()
{
    bool active = false;
    config->getBool("Dnet.active", &active, false);
    if (!active)
        return QE_OK;
    int32_t port = 7770;
    int32_t maxHandlers = 20;
    QeFixedString32 address;
    config->getInt("Dnet.portNumber", &port, 7770);
    config->getText("Dnet.serverAddress_win", address, "127.0.0.1");
    config->getInt("Dnet.maxMessageHandlers", &maxHandlers, 20);
    // 0 to 65535 is accepted, so 70000 stops the start with QE_ERANGE. The test comes after the
    // one for Dnet.active: a wrong port does no harm while the link is off.
    if (port < 0 || port > 0xFFFF)
        return qeSetErrno(QE_ERANGE);
    DnetLinkOptions options;
    if (readToolLinkOptions(*config, &options) != QE_OK)
        return QE_OK;
    toolLink = qeNewFromPool<DnetCore>(&ownAllocator, &ownAllocator, uint32_t(maxHandlers), 65536, 16384, 16384);
    if (toolLink == nullptr)
        return qeSetErrno(QE_ENOMEM);
    toolLink->setOptions(options);
    dnetForgetKey(options.key);
    if (toolLink->start(address.c_str(), uint32_t(port)) != QE_OK) {
        qeTraceChannel("ENGINE", "Tool link to %s:%d not started; running without it\n", address.c_str(), int(port));
        toolLink->stop();
        qeDeleteFromPool(&ownAllocator, toolLink);
        toolLink = nullptr;
    }
    return QE_OK;
}

// Creates the thread object and runs nothing on it. createMemoryContexts borrows it to load one
// context and waits for that to end, and startTasks finally gives it updateThreadMain.
QEerrno QeApplication2::createUpdateThread()
{
    updateThread = qeNewFromPool<QeThread>(&ownAllocator, "Update Task", 0x20000);
    if (updateThread == nullptr)
        return qeSetErrno(QE_ENOMEM);
    return QE_OK;
}

// Turns system/modules.xml into the module system and hands the configuration and command line to
// the "Application" module, through which findPool and applicationConfig work from then on.
QEerrno QeApplication2::createModuleSystem()
{
    moduleSystem = qeNewFromPool<QeModuleSystem>(&ownAllocator, &ownAllocator);
    if (moduleSystem == nullptr)
        return qeSetErrno(QE_ENOMEM);

    QEerrno loadCode;
    {
        QeXmlReader reader(moduleList, &ownAllocator, 768);
        loadCode = reader.open();
        if (loadCode == QE_OK) {
            loadCode = moduleSystem->load(reader);
            reader.close();
        }
    }
    if (loadCode != QE_OK)
        qeTraceChannel("ENGINE", "system/modules.xml read with error %d\n", int(loadCode));
    destroyStream(moduleList);
    // Every later step takes its pools and settings from the "Application" module: a list that
    // does not load, or loads without it, ends the start here.
    if (loadCode != QE_OK)
        return qeSetErrno(QE_EDOOFUS);

    // The module is looked up even if start failed, so that it gets its configuration in any case
    // and a missing module is traced too. An error from start is kept; QE_EDOOFUS is set only when
    // start itself had succeeded.
    QEerrno err = moduleSystem->start(updateThread);
    QeApplicationModule* module = getApplicationModule();
    if (module != nullptr) {
        module->setConfig(config);
        module->setCommandLine(&commandLine);
    } else {
        qeTraceChannel("ENGINE", "system/modules.xml lists no \"Application\" module\n");
        if (err == QE_OK)
            err = qeSetErrno(QE_EDOOFUS);
    }
    return err;
}

// Runs on the update thread while createMemoryContexts waits, so the two do not use ownAllocator
// or the context table at the same time. The waiting side takes the outcome from
// updateContextResult, not from the returned code.
uint32_t QeApplication2::loadUpdateContext(QeEvent*, void* data)
{
    QeApplication2* self = static_cast<QeApplication2*>(data);
    QeXmlReader reader(self->updateMemoryMap, &self->ownAllocator, 768);
    self->updateContextResult = self->memoryContexts->loadContext(reader, self->memoryTracker, 1);
    return self->updateContextResult;
}

// Loads the contexts as 0 for the application, 1 for the update and 2 for the render map. A map
// that fails does not end the step at once: the others are still read, so that one start traces
// each broken map and frees the streams. The last error is the one returned: if the application
// and render maps both fail and the update map loads, the render map's code comes back.
QEerrno QeApplication2::createMemoryContexts()
{
    QeApplicationModule* module = getApplicationModule();
    QeConfig* store = module != nullptr ? module->getConfig() : config;
    bool trackerActive = false;
    bool stallOnOverrun = true;
    bool discConfig = false;
    store->getBool("MemoryTracker.active", &trackerActive, false);
    store->getBool("MemoryTracker.stallOnBufferOverrun", &stallOnOverrun, true);
    store->getBool("Storage.StorageManager.discConfig", &discConfig, false);

    // Created before the contexts, since loadContext takes the tracker as an argument and gets
    // null without it. A disc configuration turns the tracker off even if MemoryTracker.active is
    // set.
    if (trackerActive && !discConfig) {
        memoryTracker = qeNewFromPool<MemAllocTracker>(&ownAllocator);
        if (memoryTracker == nullptr)
            return qeSetErrno(QE_ENOMEM);
        memoryTracker->setToolLink(toolLink);
        memoryTracker->setStallOnOverrun(stallOnOverrun);
        uint32_t stackMax = 0;
        store->getSize("MemoryTracker.stackMax", &stackMax, 0);
        memoryTracker->setStackDepth(stackMax);
        bool captureStacks = false;
        store->getBool("MemoryTracker.captureStacks", &captureStacks, false);
        memoryTracker->setCaptureStacks(captureStacks);
        memoryTracker->insertMarker("marker:application:begin");
    }

    QEerrno code = QE_OK;
    memoryContexts = qeNewFromPool<QeMemoryContextTable>(&ownAllocator);
    if (memoryContexts == nullptr) {
        code = qeSetErrno(QE_ENOMEM);
    } else {
        if (module != nullptr)
            module->setMemoryContexts(memoryContexts);
        QEerrno err = memoryContexts->setupRegions(1);
        if (err != QE_OK)
            code = err;
        {
            QeXmlReader reader(applicationMemoryMap, &ownAllocator, 768);
            err = memoryContexts->loadContext(reader, memoryTracker, 0);
        }
        if (err != QE_OK) {
            qeTraceChannel("ENGINE", "system/memory_map_application.xml read with error %d\n", int(err));
            code = err;
        }
        destroyStream(applicationMemoryMap);
        {
            QeXmlReader reader(renderMemoryMap, &ownAllocator, 768);
            err = memoryContexts->loadContext(reader, memoryTracker, 2);
        }
        if (err != QE_OK) {
            qeTraceChannel("ENGINE", "system/memory_map_render.xml read with error %d\n", int(err));
            code = err;
        }
        destroyStream(renderMemoryMap);
        // The update context is created on the update thread, which owns its pools' locks.
        updateContextResult = QE_OK;
        // Waiting without limit is needed because the reader on the other thread uses the stream
        // destroyed below. A thread that refuses to run is reported as QE_EALREADY, as
        // loadUpdateContext then sets no result.
        if (updateThread->run(&QeApplication2::loadUpdateContext, this) == QE_OK)
            updateThread->wait(QE_WAIT_INFINITE);
        else
            updateContextResult = QE_EALREADY;
        if (updateContextResult != QE_OK) {
            qeTraceChannel("ENGINE", "system/memory_map_update.xml read with error %d\n", int(updateContextResult));
            code = updateContextResult;
        }
        destroyStream(updateMemoryMap);
    }

    QeIAllocPool* directoryPools[2] = {findPool("APPLICATION", "IXO_INTERTHREAD_DIRECTORY_GENERIC"),
                                       findPool("APPLICATION", "IXO_INTERTHREAD_DIRECTORY_STORAGE")};
    QeInterThreadDirectory::initialise(directoryPools[0], directoryPools[1]);
    if (code != QE_OK)
        return qeSetErrno(code);
    // Message queues and named objects register in the directory from here on.
    if (directoryPools[0] == nullptr || directoryPools[1] == nullptr) {
        qeTraceChannel("ENGINE", "system/memory_map_application.xml has no pool %s\n",
                       directoryPools[0] == nullptr ? "IXO_INTERTHREAD_DIRECTORY_GENERIC" : "IXO_INTERTHREAD_DIRECTORY_STORAGE");
        return qeSetErrno(QE_EFAULT);
    }
    applicationPool = findPool("APPLICATION", "IXO_APPLICATION");
    return QE_OK;
}

QEerrno QeApplication2::startNetwork()
{
    QeIAllocPool* pool = findPool("APPLICATION", "IXO_NETWORK_APPLICATION");
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    QEerrno err = socketLayer.start(pool, &socketLog, 0);
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

// Without a link the console handler is skipped, while the exposure manager and the debug TTY are
// still initialised, with a null link. A console handler that cannot be attached ends the start.
QEerrno QeApplication2::createExposure()
{
    // The console's handler goes on the link before the trace handler can answer a tool's ready
    // request: a tool that has its answer may type at once, and a line for no handler is lost.
    if (toolLink != nullptr) {
        QeIAllocPool* consolePool = QeDebugConsole::getPool() != nullptr ? QeDebugConsole::getPool() : applicationPool;
        const QEerrno err = QeRemoteConsole::instance().attach(consolePool, toolLink);
        if (err != QE_OK)
            return err;
    }
    QeIAllocPool* pool = findPool("APPLICATION", "IXO_EXPOSURE");
    QeConfig* store = applicationConfig();
    int32_t maxMsgTypes = 8;
    int32_t sendBufferSize = 0x40000;
    int32_t recvBufferSize = 0x20000;
    if (store != nullptr) {
        store->getInt("Exposure.maxMsgTypes", &maxMsgTypes, 8);
        store->getInt("Exposure.sendBufferSize", &sendBufferSize, 0x40000);
        store->getInt("Exposure.recvBufferSize", &recvBufferSize, 0x20000);
    }
    QeExposureManager::instance().initialise(pool, toolLink, uint32_t(maxMsgTypes), uint32_t(sendBufferSize),
                                             uint32_t(recvBufferSize));
    QeDebugTTY::instance().initialise(findPool("APPLICATION", "IXO_APPLICATION"), toolLink, store);
    return QE_OK;
}

// No document means no worker map and still a success. A document that does not parse is only
// traced: the map is handed to the module all the same, so its users cannot assume that it is
// filled.
QEerrno QeApplication2::createWorkerMap()
{
    if (workerMapDocument == nullptr)
        return QE_OK;
    QeApplicationModule* module = getApplicationModule();
    QeIAllocPool* pool = findPool("APPLICATION", "IXO_APPLICATION");
    if (module == nullptr || pool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    workerMap = qeNewFromPool<QeWorkerMap>(pool, pool);
    if (workerMap == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // A fixed worker count makes physics results repeat between machines.
    uint32_t maxThreads = 0;
    if (QeConfig* store = applicationConfig())
        store->getSize("WorkerMap.maxThreadsPerSet", &maxThreads, 0);
    workerMap->setMaxThreadsPerSet(maxThreads);
    {
        QeXmlReader reader(workerMapDocument, pool, 768);
        QEerrno err = reader.open();
        if (err == QE_OK) {
            err = workerMap->load(reader);
            reader.close();
        }
        if (err != QE_OK)
            qeTraceChannel("ENGINE", "system/worker_map.xml read with error %d\n", int(err));
    }
    module->setWorkerMap(workerMap);
    destroyStream(workerMapDocument);
    return QE_OK;
}

// The position in this list is the index into the description's resourceLimits, so the order must
// match that array. The size is fixed by the constant: one key too few still compiles and leaves a
// null key at the end.
static const char* const s_resourceLimitKeys[QE_WINDOW_RESOURCE_LIMITS] = {
    "Renderer.Gfx.maxTexture1D",          "Renderer.Gfx.maxTexture2D",
    "Renderer.Gfx.maxTexture3D",          "Renderer.Gfx.maxTextureCube",
    "Renderer.Gfx.maxCPUTexture2D",       "Renderer.Gfx.maxRenderTarget2D",
    "Renderer.Gfx.maxRenderTarget3D",     "Renderer.Gfx.maxRenderTargetDepth",
    "Renderer.Gfx.maxRenderTargetCube",   "Renderer.Gfx.maxDepthStencilTarget",
    "Renderer.Gfx.maxMSAARenderTarget",   "Renderer.Gfx.maxMSAADepthStencilTarget",
    "Renderer.Gfx.maxBackBuffer",         "Renderer.Gfx.maxRenderTargetSetup",
    "Renderer.Gfx.maxVertexLayout",       "Renderer.Gfx.maxVertexBuffer",
    "Renderer.Gfx.maxIndexBuffer",        "Renderer.Gfx.maxVSConstantBlock",
    "Renderer.Gfx.maxPSConstantBlock",    "Renderer.Gfx.maxVertexShader",
    "Renderer.Gfx.maxBoundVertexShader",  "Renderer.Gfx.maxPixelShader",
    "Renderer.Gfx.maxSamplerState",       "Renderer.Gfx.maxRasterState",
    "Renderer.Gfx.maxBlendState",         "Renderer.Gfx.maxDepthStencilState",
    "Renderer.Gfx.maxMappedTexture1D",    "Renderer.Gfx.maxMappedTexture2D",
    "Renderer.Gfx.maxMappedTexture3D",    "Renderer.Gfx.maxMappedTextureCube",
    "Renderer.Gfx.maxMappedCPUTexture2D", "Renderer.Gfx.maxMappedVertexBuffer",
    "Renderer.Gfx.maxMappedIndexBuffer",
};

// Settles the display mode in rising precedence: built-in values, then the display query, then
// Window.fullscreen from the configuration. If the query gives 1920 by 1080 in fullscreen, both
// size pairs become 1920 by 1080; a configured false then asks for a window of that size. Without
// a query the fullscreen pair stays 0.
void QeApplication2::fillDisplayDesc(QeWindowDesc* desc) const
{
    memset(desc, 0, sizeof(*desc));
    QeConfig* store = applicationConfig();
    QeFixedString<20> format;
    if (store != nullptr)
        store->getText("Window.backBufferFormat", format, "R8G8B8A8_SRGB");
    else
        format.assign(QeFixedString<20>("R8G8B8A8_SRGB"));
    qeFixedStringCopy(desc->backBufferFormat, sizeof(desc->backBufferFormat), format.c_str());
    desc->windowedWidth = 1280;
    desc->windowedHeight = 720;
    desc->fullscreen = 1;
    desc->aspectCorrection = 1;
    void* providerData = nullptr;
    if (QeDisplayModeQuery provider = qeGetDisplayModeQuery(&providerData)) {
        provider(providerData, &desc->windowedWidth, &desc->windowedHeight, &desc->fullscreen);
        if (desc->fullscreen != 0) {
            desc->fullscreenWidth = desc->windowedWidth;
            desc->fullscreenHeight = desc->windowedHeight;
        }
    }
    // Asking has() first keeps an absent key from overwriting the query's answer with the default
    // true.
    if (store != nullptr && store->has("Window.fullscreen")) {
        bool fullscreen = true;
        store->getBool("Window.fullscreen", &fullscreen, true);
        desc->fullscreen = fullscreen ? 1 : 0;
    }
    desc->title = "Tumblewheel";
    for (uint32_t i = 0; i < QE_WINDOW_RESOURCE_LIMITS; ++i) {
        desc->resourceLimits[i] = 16;
        if (store != nullptr)
            store->getInt(s_resourceLimitKeys[i], &desc->resourceLimits[i], 16);
    }
}

// The backend factory goes in between create and open, so that open finds the choice in place;
// input, module and close callback follow once the window is open. A failure up to open ends the
// start, while a listener that cannot be added does not.
QEerrno QeApplication2::createWindow()
{
    rendererPool = findPool("RENDER", "ROR_ERIRERAR");
    if (rendererPool == nullptr)
        rendererPool = applicationPool;
    // Without either pool there is nowhere to put the window: a mended stop instead of a crash.
    if (rendererPool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    window = QeWindow::create(*rendererPool, windowPort.start(applicationConfig()));
    if (window == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeGfxBackendFactory factory;
    if (QeWindowPortChoice::backendFactory(applicationConfig(), &factory))
        window->setBackendFactory(factory);
    QeWindowDesc desc;
    fillDisplayDesc(&desc);
    // Without its window the run could neither show anything nor be closed by the user.
    const QEerrno err = window->open(desc);
    if (err != QE_OK)
        return err;
    // A refused script is traced; SDL serves then.
    inputBackend.start(applicationConfig(), &commandLine, !window->isHeadless());
    if (QeApplicationModule* module = getApplicationModule()) {
        module->setWindow(window);
        module->setScriptedInput(inputBackend.getScript());
        // Without it the game would never hear of focus changes; the run itself goes on.
        windowEvents = qeNewFromPool<QeApplicationWindowEvents>(rendererPool, module);
        if (windowEvents != nullptr && window->addMessageListener(windowEvents) != QE_OK)
            qeDeleteFromPoolAndNull(rendererPool, windowEvents);
    }
    window->setCloseCallback(&QeApplication2::onWindowClose, this);
    return QE_OK;
}

// Dependencies are resolved first, and initialise is not called if that fails. The boot script and
// the tool link are handed over only after initialise, so the modules receiving them must not
// expect them during their own initialisation.
QEerrno QeApplication2::bootModules()
{
    if (moduleSystem->resolveDependencies() != QE_OK || moduleSystem->initialise() != QE_OK)
        return qeSetErrno(QE_EFAULT);
    QeScriptEnvironment::setInterruptCheck(&QeApplication2::exitPending);
    if (bootScriptDocument != nullptr) {
        QeBootScriptModule* boot = static_cast<QeBootScriptModule*>(
            qeFindModuleOfType(moduleSystem, "BootScript", QeBootScriptModule::typeInfo));
        if (boot == nullptr)
            return qeSetErrno(QE_ENOENT);
        QEerrno err = boot->setScript(reinterpret_cast<const char*>(bootScriptDocument->getData()));
        // The buffer is gone after this line, even when setScript failed, so the module must not
        // keep a pointer into it.
        destroyStream(bootScriptDocument);
        if (err != QE_OK)
            return err;
    }
    // Each of the five modules is optional and is passed over if the list lacks it. The typeInfo
    // given to the search has to belong to the class in the cast, since static_cast checks nothing
    // at run time. The link passed on may be null.
    if (auto* m = static_cast<QeRendererModule*>(
            qeFindModuleOfType(moduleSystem, "RendererModule", QeRendererModule::typeInfo)))
        m->setToolLink(toolLink);
    if (auto* m = static_cast<QePhysicsVehicleModule*>(
            qeFindModuleOfType(moduleSystem, "PhysicsVehicle", QePhysicsVehicleModule::typeInfo)))
        m->setToolLink(toolLink);
    if (auto* m = static_cast<QePropertiesModule*>(
            qeFindModuleOfType(moduleSystem, "Properties", QePropertiesModule::typeInfo)))
        m->setToolLink(toolLink);
    if (auto* m = static_cast<QeDnetFileStreamerModule*>(
            qeFindModuleOfType(moduleSystem, "DnetFileStreamer", QeDnetFileStreamerModule::typeInfo)))
        m->setToolLink(toolLink);
    if (auto* m = static_cast<QeScreenshotModule*>(
            qeFindModuleOfType(moduleSystem, "ScreenshotModule", QeScreenshotModule::typeInfo)))
        m->setToolLink(toolLink);
    return QE_OK;
}

// Pools are checked before the objects that use them are created, so a memory map lacking one
// gives QE_ENOMEM here and not a failure at the first post.
QEerrno QeApplication2::createQueues()
{
    QeIAllocPool* pool = findPool("APPLICATION", "IXO_APPLICATION");
    QeIAllocPool* messagePool = findPool("APPLICATION", "IXO_APPLICATION_MESSAGE_QUEUE");
    QeIAllocPool* handlerPool = findPool("APPLICATION", "IXO_APPLICATION_MESSAGE_HANDLERMAP");
    // A queue without its message or handler pool could not take a single post.
    if (pool == nullptr || messagePool == nullptr || handlerPool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    applicationQueue = qeNewFromPool<QeMessageQueue>(pool, messagePool, handlerPool, "application_object");
    if (applicationQueue == nullptr)
        return qeSetErrno(QE_ENOMEM);

    QeIAllocPool* itemPool = findPool("APPLICATION", "IXO_BROADCASTER_MESSAGES");
    QeIAllocPool* nodePool = findPool("APPLICATION", "IXO_BROADCASTER_QUEUE");
    if (itemPool == nullptr || nodePool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    broadcaster = qeNewFromPool<QeBroadcaster>(pool, "game broadcaster", itemPool, nodePool);
    if (broadcaster == nullptr)
        return qeSetErrno(QE_ENOMEM);

    // Handlers are registered last, once the queue and the broadcaster exist; an early return
    // above leaves none of these set.
    setFenceHandler(&qeOnFence);
    setExitNowHandler(&QeApplication2::onExitNow);
    setExitAllowedHandler(&QeApplication2::onExitAllowed);
    setPauseHandler(&QeApplication2::onPause);
    setWindowSizeChangeHandler(&QeApplication2::onWindowSizeChange);
    setBrightnessChangeHandler(&QeApplication2::onBrightnessChange);
    setHandler("captureFrame", &QeApplication2::onCaptureFrame);
    return QE_OK;
}

// The local defaults equal the ones passed to the getters, so a run without a configuration
// behaves like one whose configuration has none of these keys. The cap's value is read only when
// the cap is on.
QEerrno QeApplication2::setupTimeManager()
{
    QeIAllocPool* pool = findPool("APPLICATION", "IXO_APPLICATION");
    if (pool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    timeManager = qeNewFromPool<QeTimeManager>(pool, QeTimeManager::MODE_REALTIME);
    if (timeManager == nullptr)
        return qeSetErrno(QE_ENOMEM);

    QeConfig* store = applicationConfig();
    QeFixedString32 mode;
    float smoothing = 0.05f;
    bool cap = true;
    float capValue = 0.08f;
    if (store != nullptr) {
        store->getText("TimeManager.mode", mode, "realtime_smoothed");
        store->getFloat("TimeManager.smoothing", &smoothing, 0.05f);
        store->getBool("TimeManager.cap", &cap, true);
    } else {
        mode.assign(QeFixedString32("realtime_smoothed"));
    }
    timeManager->setMode(mode.c_str());
    timeManager->setSmoothing(smoothing);
    timeManager->setCapEnabled(cap);
    if (cap) {
        if (store != nullptr)
            store->getFloat("TimeManager.capValue", &capValue, 0.08f);
        timeManager->setCapValue(capValue);
    }
    // A window's device presents with vsync, which paces the frames; headless nothing would, and
    // an idle engine would spin a core, so the time manager sleeps out each frame instead.
    bool pacing = true;
    if (store != nullptr)
        store->getBool("TimeManager.framePacing", &pacing, true);
    if (pacing && (window == nullptr || window->getDevice() == nullptr || window->isHeadless()))
        timeManager->setPacingRate(HEADLESS_FRAME_RATE);
    timeManager->registerConsoleCommands();
    // With fixed frames a script keeps to the frames it drives, however fast the machine runs
    // them: the same script then presses its keys on the same frames of every run.
    if (timeManager->getMode() == QeTimeManager::MODE_FIXED && inputBackend.getScript() != nullptr)
        inputBackend.getScript()->setClock(&QeApplication2::loopSeconds, this);
    return QE_OK;
}

// A static function with the application as its data, since setClock is given a callback and a
// pointer. It reads loopTiming on each call, so the script's time moves only when realTime does;
// the constructor's memset makes it 0 until then.
double QeApplication2::loopSeconds(void* application)
{
    return static_cast<QeApplication2*>(application)->loopTiming.realTime;
}

// Debug drawing is no reason to stop the start: a missing pool, configuration or text buffer
// returns QE_OK, with no groups disabled from the configuration.
QEerrno QeApplication2::setupDebugDraw()
{
    QeIAllocPool* pool = findPool("APPLICATION", "VIR_EDODU_DERA");
    QeDebugDraw& draw = QeDebugDraw::instance();
    draw.initialise(pool, window != nullptr ? window->getDevice() : nullptr, 0x10000);
    QeConfig* store = applicationConfig();
    if (pool == nullptr || store == nullptr)
        return QE_OK;
    char* text = static_cast<char*>(pool->allocate(4096, 1));
    if (text == nullptr)
        return QE_OK;
    store->getString("DebugDraw.disabledGroups", text, 4096, "");
    const char* c = text;
    // Splits the text at white space: "physics  ai " gives physics and ai, and the trailing blank
    // leaves c equal to start, which the length test drops.
    while (*c != '\0') {
        while (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\v' || *c == '\f' || *c == '\r')
            ++c;
        const char* start = c;
        while (*c != '\0' && *c != ' ' && *c != '\t' && *c != '\n' && *c != '\v' && *c != '\f' && *c != '\r')
            ++c;
        if (c > start) {
            char group[32];
            // Cut to 31 characters to leave room for the zero in group, so a name of 40 characters
            // is looked up by its first 31.
            uint32_t length = uint32_t(c - start) < 31 ? uint32_t(c - start) : 31;
            memcpy(group, start, length);
            group[length] = '\0';
            draw.disableGroupByName(group);
        }
    }
    pool->deallocate(text);
    return QE_OK;
}

// Runs on the main thread, which goes on as the render thread; hence the name and placement are
// applied to the current thread. It has to come before startTasks, so that the update thread has
// its ideal processor before it runs the update task.
QEerrno QeApplication2::placeThreads()
{
    QeConfig* store = applicationConfig();
    int32_t updateProcessor = 2;
    int32_t renderProcessor = 0;
    if (store != nullptr) {
        store->getInt("Threads.updateProcessor", &updateProcessor, 2);
        store->getInt("Threads.renderProcessor", &renderProcessor, 0);
    }
    uint32_t n = qeGetProcessorCount();
    if (n == 0)
        n = 1;
    // Wraps the configured number into the processors present: 5 on a machine with 4 gives 1. The
    // unsigned cast keeps a negative setting in range too, -1 giving 3 there. The count was raised
    // to at least 1 above, as a remainder by 0 is undefined.
    uint32_t renderCore = uint32_t(renderProcessor) % n;
    w32::Handle self = w32::currentThread();
    w32::setThreadIdealProcessor(self, renderCore);
    qeSetThreadName("Render Task");
    qeGetThreadContext()->processor = renderCore;
    w32::setThreadAffinityMask(self, uint64_t(1) << (renderCore % 32));
    if (updateThread != nullptr)
        updateThread->setIdealProcessor(uint32_t(updateProcessor));
    return QE_OK;
}

// Takes the update thread's schedule and leaves the window null, as startTasks gives the window to
// the render task. startTasks calls this directly only when there is no update thread.
QEerrno QeApplication2::initialiseUpdateTask()
{
    QeTaskInitParams params;
    params.commandLine = &commandLine;
    params.config = applicationConfig();
    params.moduleSystem = moduleSystem;
    params.schedule = moduleSystem != nullptr ? moduleSystem->getUpdateThreadSchedule() : nullptr;
    params.window = nullptr;
    return updateTask->initialise(params);
}

QEerrno QeApplication2::startTasks()
{
    QeTaskInitParams params;
    params.commandLine = &commandLine;
    params.config = applicationConfig();
    params.moduleSystem = moduleSystem;
    params.schedule = moduleSystem->getMainThreadSchedule();
    params.window = window;
    if (updateThread != nullptr) {
        if (updateThread->run(&QeApplication2::updateThreadMain, this) == QE_OK) {
            updateThreadRunsTask = true;
            // Blocks until updateDoneEvent is set, so the render task is initialised only
            // afterwards. There is no timeout: updateThreadMain must get the event set even if its
            // own initialisation fails, or the start hangs here.
            updateDoneEvent.wait(QE_WAIT_INFINITE);
        }
    } else {
        QEerrno err = initialiseUpdateTask();
        if (err != QE_OK)
            return err;
    }
    return renderTask->initialise(params);
}

} // namespace qevo
