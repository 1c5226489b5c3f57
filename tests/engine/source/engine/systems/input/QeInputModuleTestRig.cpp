/*
 * Builds the surroundings an input module needs, then starts, drives and tears it down for the
 * tests. The constructor prepares storage, configuration, console and the neighbouring modules but
 * leaves the input module unstarted, so a test can still change the module system before
 * `start()`. Each `update()` runs the input module, then the events, then the queue whose handler
 * fills `posted`. Components are built from a one-entry template and kept in `objects` until
 * `stop()` releases them ahead of the module's shutdown. Console lines reach the caller through a
 * trace hook and a file-wide pointer.
 */
#include "QeInputModuleTestRig.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/script/QeScriptEnvironment.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/builder/QeGameObjectInstance.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/input/QeInputComponent.h"
#include "engine/systems/input/QeInputModuleMessages.h"
#include "engine/systems/input/QeInputPlayerSlot.h"
#include "input/system/QeInputControlNames.h"
#include "input/system/QeInputSystem.h"
#include "tasks/console/QeDebugConsole.h"
#include "support/QeTestSupport.h"

#include <cstring>

using namespace qevo;

namespace inputmodtest {

namespace {

// Points at a vector local to `InputModuleRig::console` and is set only while that call runs; null
// makes the hook drop what it hears.
std::vector<std::string>* g_consoleLines = nullptr;
QeTraceHook g_previousHook = nullptr;

// Keeps the messages of the "CONSOLE" channel and strips their trailing newlines, so "Succeeded\n"
// is stored as "Succeeded" and tests can compare whole lines.
void collectConsole(const char* channel, const char* message)
{
    if (g_consoleLines != nullptr && channel != nullptr && strcmp(channel, "CONSOLE") == 0) {
        std::string line(message);
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        g_consoleLines->push_back(line);
    }
}

// The cast is unchecked. It holds because the rig registers this handler only for "ctrllerconn"
// and "ctrllerdisc"; `context` must be the rig's `posted` vector.
uint32_t collectPosted(void* context, QeMessage* message)
{
    const QeControllerMessage* controller = static_cast<const QeControllerMessage*>(message);
    static_cast<std::vector<Posted>*>(context)->push_back(
        Posted{message->getTypeName(), controller->source, controller->slot});
    return QE_DISPATCH_CONTINUE;
}

} // namespace

// Members are initialised in the order the class declares them: the pool works on the buffer, and
// `files` uses both the pool and `folder`. Reordering the declarations would hand out members not
// yet constructed.
LooseFolder::LooseFolder(const std::string& folder_)
    : buffer(8u << 20), pool(buffer.aligned(), 8u << 20, QeHeapDesc(QeAllocDesc("IXO_STORAGE"), 32)), folder(folder_),
      files(folder.c_str(), 0x20000, 8, &pool, nullptr)
{
    stream = std::make_unique<QeFileStream>(&files, &pool, 0, 1);
    storage = std::make_unique<QeStorageManager>(&pool, false);
    deviceThread = std::make_unique<QeThread>("Storage Device Common Thread", 0);
    QeFileStreamMountDesc desc(&pool, storage.get(), stream.get(), "", deviceThread.get(), "");
    EXPECT_EQ(storage->mount("/", desc, false, false, &mount), QE_OK);
}

LooseFolder::~LooseFolder()
{
    // Unmounting comes first, while the storage manager, device thread and stream that the mount
    // was given still exist. They then go in the reverse of their creation.
    EXPECT_EQ(storage->unmount(mount), QE_OK);
    storage.reset();
    deviceThread.reset();
    stream.reset();
}

InputModuleRig::InputModuleRig(const std::vector<std::string>& settings, const std::string& dataFolder)
{
    folder = std::make_unique<LooseFolder>(dataFolder.empty() ? qetest::binaryDir() + "/data" : dataFolder);
    updateQueue = std::make_unique<QeMessageQueue>(&otherPool, &otherPool, "update_task");
    updateQueue->registerHandlerFor("ctrllerconn", &collectPosted, &posted);
    updateQueue->registerHandlerFor("ctrllerdisc", &collectPosted, &posted);
    EXPECT_EQ(config.init(otherPool), QE_OK);
    // Splits at the first '=': "Input.maxPlayers=4" sets "Input.maxPlayers" to "4". Each line must
    // contain one.
    for (const std::string& line : settings) {
        const size_t at = line.find('=');
        config.set(line.substr(0, at).c_str(), line.substr(at + 1).c_str());
    }
    application.setConfig(&config);
    EXPECT_EQ(assets.initialise(64), QE_OK);
    EXPECT_EQ(QeDebugConsole::initialise(), QE_OK);
    builder.setPool(&otherPool);
    scripts.setPool(&otherPool);
    events.setPools(&otherPool, &otherPool, &otherPool);
    // Modules are found by these names. A test can erase an entry before `start()` to see how the
    // input module copes without it.
    system.modules = {{"Application", &application}, {"GameObjectBuilder", &builder}, {"ScriptSystem", &scripts},
                      {"WorldObjects", &worldObjects}, {"DebugOSD", &debugOSD},   {"EventSystem", &events}};
    // The world-object module is only looked up by the event module.
    for (QeModule* m : {static_cast<QeModule*>(&builder), static_cast<QeModule*>(&scripts),
                        static_cast<QeModule*>(&events)}) {
        EXPECT_EQ(m->resolveDependencies(system), QE_OK);
        EXPECT_EQ(m->initialise(), QE_OK);
    }
    // The input module gets a pool of its own, while the neighbours share `otherPool`. That is
    // what lets the live count in the destructor speak for the input module alone.
    module.setPool(&pool);
    module.setStorageManager(folder->getStorage());
    module.setAssetSystem(&assets);
}

// The input module stops first, while the builder that releases its components is still running.
// The neighbours then shut down in the reverse of their initialisation, and the leak check comes
// last.
InputModuleRig::~InputModuleRig()
{
    stop();
    events.shutdown();
    scripts.shutdown();
    builder.shutdown();
    QeDebugConsole::shutdown();
    updateQueue.reset();
    folder.reset();
    EXPECT_EQ(pool.getLiveCount(), 0) << "the module gave back everything";
}

QEerrno InputModuleRig::start()
{
    // Set before the outcome is known, so that a start which fails, for example for want of a map
    // file, is still followed by a shutdown in `stop()`.
    started = true;
    const QEerrno err = module.resolveDependencies(system);
    return err != QE_OK ? err : module.initialise();
}

// Can be called more than once: a test may stop the module early and the destructor's call then
// does nothing.
void InputModuleRig::stop()
{
    if (!started)
        return;
    releaseComponents();
    EXPECT_EQ(module.shutdown(), QE_OK);
    started = false;
}

// The order matters: event nodes see the input of this same update, and messages posted during it
// are in `posted` when the call returns.
void InputModuleRig::update(double seconds)
{
    QeFrameTiming timing = {};
    timing.gameDelta = seconds;
    timing.realDelta = seconds;
    module.schedulerEntry(timing);
    events.update(timing);
    updateQueue->dispatch();
}

qetest::QeFakeInputLibrary* InputModuleRig::addPads()
{
    const QeInputControlNames& names = qeInputControlNames();
    // Allocated from the input system's pool and never freed by the rig. The returned pointer is
    // for driving the devices while the module runs.
    qetest::QeFakeInputLibrary* pads = qeNewFromPool<qetest::QeFakeInputLibrary>(
        &input().getPool(), names.libXInput, names.xinputPad, names.xinputControls, QE_INPUT_XINPUT_CONTROLS);
    EXPECT_EQ(input().addLibrary(pads), QE_OK);
    return pads;
}

void InputModuleRig::ensureInputTemplate()
{
    QeGameObjectDefinitions& definitions = *builder.getDefinitions();
    if (definitions.findTemplate("inputonly") == nullptr) {
        QeGameObjectTemplate* objectTemplate = definitions.createTemplate("inputonly", 1);
        objectTemplate->entries[0].name.set("input");
        objectTemplate->entries[0].factory = definitions.factories.find("Input");
        // The only entry has no parent and no children, so the root of a built object is the
        // "Input" component itself. The cast in `makeComponent` relies on this.
        objectTemplate->entries[0].parentIndex = -1;
        objectTemplate->entries[0].childCount = 0;
        objectTemplate->entryCount = 1;
        EXPECT_NE(objectTemplate->entries[0].factory, nullptr);
        EXPECT_EQ(definitions.insertTemplate(objectTemplate), QE_OK);
    }
}

QeInputComponent* InputModuleRig::makeComponent(const char* name, uint8_t idByte)
{
    ensureInputTemplate();
    QeGameObjectDefinitions& definitions = *builder.getDefinitions();
    QeGameObjectInstance instance(otherPool);
    instance.setTemplateName("inputonly");
    instance.name.assign(name);
    // All the id bytes are equal, so two components made with the same `idByte` share one object
    // id; some tests do this on purpose.
    memset(instance.uniqueId, idByte, sizeof(instance.uniqueId));
    QeGameComponent* root = nullptr;
    EXPECT_EQ(definitions.buildObject(instance, &root), QE_OK);
    if (root == nullptr)
        return nullptr;
    objects.push_back(root);
    return static_cast<QeInputComponent*>(root);
}

void InputModuleRig::releaseComponents()
{
    for (QeGameComponent* object : objects)
        builder.getDefinitions()->factories.releaseComponent(*object);
    objects.clear();
}

std::vector<std::string> InputModuleRig::console(const char* line, QEerrno* result)
{
    std::vector<std::string> lines;
    g_consoleLines = &lines;
    // The hook is in place only while the line executes. The previous one is restored before the
    // pointer to the local vector is cleared.
    g_previousHook = qeSetTraceHook(&collectConsole);
    const QEerrno err = QeDebugConsole::execute(line);
    if (result != nullptr)
        *result = err;
    qeSetTraceHook(g_previousHook);
    g_consoleLines = nullptr;
    return lines;
}

QEerrno InputModuleRig::lua(const char* text)
{
    // Each chunk runs in the same environment, so globals set by one call are still there for the
    // next and for `luaState()`, while its locals are gone.
    return scripts.getApplicationEnvironment()->runChunk(text, strlen(text), "test");
}

lua_State* InputModuleRig::luaState() const
{
    return scripts.getApplicationEnvironment()->getState();
}

int32_t InputModuleRig::slotSource(uint32_t number) const
{
    QeInputPlayerSlot* slot = module.getSlot(number);
    // The result is -1 both for a slot number that does not exist and for a slot without a device.
    return slot != nullptr && slot->hasSource ? int32_t(slot->source.index) : -1;
}

} // namespace inputmodtest
