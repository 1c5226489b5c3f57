// The module's set-up follows a fixed order that later steps rely on: the input system and its
// libraries first, so the default map exists before anything listens; the module's binding
// listener before the default assignment's, so a pad's news is posted before the pad takes (or
// after it leaves) a slot.
#include "engine/systems/input/QeInputSystemModule.h"

#include "engine/systems/input/QeUIMenuInput.h"

#include "engine/systems/event_system/QeEventModule.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "architecture/low_level/storage/manager/QeStorageReadWhole.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/input/QeInputComponent.h"
#include "engine/systems/input/QeInputDefaultAssignment.h"
#include "engine/systems/input/QeInputEventNodes.h"
#include "engine/systems/input/QeInputModuleMessages.h"
#include "engine/systems/input/QeInputPlayerSlot.h"
#include "engine/systems/input/QeInputScript.h"
#include "input/system/QeActionMapAsset.h"
#include "input/system/QeActionMapAssetFactory.h"
#include "input/system/QeInputControlNames.h"
#include "input/system/QeInputLocked.h"
#include "input/system/QeInputSystem.h"
#include "renderer/device/window/QeWindow.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleCreator.h"
#include "tasks/modules/QeModuleSystem.h"

#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeInputSystemModule::typeInfo("InputModule", "QeInputSystemModule", &QeModule::typeInfo);

namespace {

QeModuleCreatorOf<QeInputSystemModule> s_creator("QeInputSystemModule");
// One factory for the whole process: initialise points it to the running module and shutdown
// clears it again.
QeInputComponentFactory s_componentFactory;
// Outlives the module: "ActionID" closures keep it after the module has shut down (its pool is
// then null and "new" fails). One input module at a time.
QeInputScriptContext s_scriptContext{nullptr};

// The preset given to slots that readChunk restores, since the chunk does not store one.
const char* const kDefaultPreset = "Preset1";
// Text XML action maps; the reader's smallest workspace that holds their longest element.
constexpr uint32_t kReaderWorkspace = 768;
// Size of the buffer for a preset name typed at the console, terminator included.
constexpr uint32_t kPresetNameBytes = 32;

// Stands at both ends of the saved chunk, so a reader that lost its place is noticed at the
// closing one.
const uint32_t kTagInput = qeChunkTag("inpt");

// Compares whole names, case included. The key must not be null, so the callers turn a null name
// into an empty one.
bool matchName(const QeInputComponent& component, const void* key)
{
    return strcmp(component.getInstanceName(), static_cast<const char*>(key)) == 0;
}

// Compares the full 16 bytes of a component's id, so the key has to point to at least that many.
bool matchId(const QeInputComponent& component, const void* key)
{
    return memcmp(component.getObjectId(), key, 16) == 0;
}

// Matches by address, for a caller that already holds the component.
bool matchComponent(const QeInputComponent& component, const void* key)
{
    return &component == key;
}

// The console does not check counts: a handler given too few would read missing texts.
bool hasArguments(const QeConsoleArgList& args, uint32_t count)
{
    if (args.count == count)
        return true;
    QeDebugConsole::printf("Error: Incorrect number of arguments!");
    qeSetErrno(QE_EINVAL);
    return false;
}

bool configBool(const QeConfig* config, const char* key, bool fallback)
{
    // Starts at the fallback, so a missing configuration and a missing key give the same answer.
    bool value = fallback;
    if (config != nullptr)
        config->getBool(key, &value, fallback);
    return value;
}

} // namespace

const QeObjectTypeInfo* QeInputSystemModule::getTypeInfo() const
{
    return &typeInfo;
}

QeInputSystemModule::~QeInputSystemModule()
{
    // Also covers an initialise that failed part-way: it returns at once and leaves what it has
    // built for shutdown to release.
    shutdown();
}

QEerrno QeInputSystemModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    // Only the application services are required. The three modules below may be null, and
    // initialise then leaves out scripts, components or event nodes.
    if (application == nullptr)
        return qeSetErrno(QE_EINVAL);
    scriptSystem =
        static_cast<QeScriptSystemModule*>(qeFindModuleOfType(&system, "ScriptSystem", QeScriptSystemModule::typeInfo));
    gameObjectBuilder = static_cast<QeGameObjectBuilderModule*>(
        qeFindModuleOfType(&system, "GameObjectBuilder", QeGameObjectBuilderModule::typeInfo));
    eventSystem = static_cast<QeEventModule*>(qeFindModuleOfType(&system, "EventSystem", QeEventModule::typeInfo));
    return QE_OK;
}

QEerrno QeInputSystemModule::initialise()
{
    // Refuses a second start, also after a failed one, until shutdown has deleted the input
    // system.
    if (input != nullptr)
        return qeSetErrno(QE_EALREADY);
    if (application != nullptr) {
        // The pool, the asset system and the storage are taken from the application only where
        // none is set yet, so values set earlier win.
        if (pool == nullptr)
            pool = application->getPool("UPDATE", "IXO_INPUT_SYSTEM");
        if (assets == nullptr && application->getStorage() != nullptr)
            assets = application->getStorage()->getAssetSystem();
        if (storage == nullptr)
            storage = application->getStorageManager();
    }
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    input = qeNewFromPool<QeInputSystem>(pool, *pool);
    if (input == nullptr)
        return qeSetErrno(QE_ENOMEM);

    menuInput = qeNewFromPool<QeUIMenuInput>(pool, *input);
    if (menuInput == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The menu context is process-wide; shutdown clears it only while it is still this module's.
    qeUISetInputContext(menuInput);

    const QEerrno libraries = addLibraries();
    // Runs before the libraries' result is looked at, so the devices of those that did start reach
    // the default map even when another one failed.
    input->assignAllSources(QE_INPUT_DEFAULT_PLAYER);
    if (libraries != QE_OK)
        return qeSetErrno(QE_ENXIO);

    QEerrno err = createAssetFactory();
    if (err != QE_OK)
        return err;

    // The pool has to be in place before the classes are bound, because createActionId returns
    // null without it.
    s_scriptContext.pool = pool;
    scriptContext = &s_scriptContext;
    err = bindScript();
    if (err != QE_OK)
        return err;

    if (gameObjectBuilder != nullptr && gameObjectBuilder->getDefinitions() != nullptr) {
        QeComponentFactoryList& factories = gameObjectBuilder->getDefinitions()->factories;
        // The factory gets its module before it joins the builder's list, so a component it makes
        // from there on can find this module.
        s_componentFactory.module = this;
        factories.add(s_componentFactory, *pool);
    }

    // Made before the listener is added, since onBinding hands this buffer to the library of each
    // newly bound device.
    textBuffer = qeNewFromPool<QeArray<uint32_t>>(pool, *pool);
    if (textBuffer == nullptr)
        return qeSetErrno(QE_ENOMEM);
    bindingListenerAdded = input->addBindingListener(&onBinding, this);
    // The sources assigned above were bound before the listener existed, so their libraries get
    // the buffer here.
    input->setTextSink(textBuffer);

    // The slots have to exist before the console commands and the default assignment, which both
    // work on them.
    err = createSlots();
    if (err != QE_OK)
        return err;

    // The handler reads its arguments by position in this format: number, text, text, number. The
    // module is passed as context and is also the key by which shutdown removes its commands.
    err = QeDebugConsole::registerCommand("assign_input", "Assigns player input",
                                          "%d<Player ID> %^s<instanceName> %^s<presetName> %d<deviceId>",
                                          &onAssignInput, this);
    if (err == QE_OK)
        err = QeDebugConsole::registerCommand("unassign_input", "Unassigns player input",
                                              "%d<Player ID> %^s<instanceName>", &onUnassignInput, this);
    if (err != QE_OK)
        return err;

    components = qeNewFromPool<QeArray<QeInputComponent*>>(pool, *pool);
    if (components == nullptr)
        return qeSetErrno(QE_ENOMEM);

    const QeConfig* config = application != nullptr ? application->getConfig() : nullptr;
    // On unless the configuration turns it off. When off, slots get a device only through the
    // assign calls.
    if (configBool(config, "Input.useDefaultDeviceAssignment", true)) {
        defaultAssignment = qeNewFromPool<QeInputDefaultAssignment>(pool, *input, *slots, slotLock);
        if (defaultAssignment == nullptr)
            return qeSetErrno(QE_ENOMEM);
        err = defaultAssignment->setUp();
        // A failure may leave the listeners in place; tearDown, called from shutdown, takes them
        // off.
        if (err != QE_OK)
            return err;
    }

    if (eventSystem != nullptr && eventSystem->getNodeRegistry() != nullptr) {
        // The list comes before the registration, because a "DebugInput" node joins it as soon as
        // its factory creates it.
        debugNodes = qeNewFromPool<QeArray<QeDebugInputNode*>>(pool, *pool);
        if (debugNodes == nullptr)
            return qeSetErrno(QE_ENOMEM);
        err = qeRegisterInputEventNodes(*eventSystem->getNodeRegistry(), *pool, this);
        if (err != QE_OK)
            return qeSetErrno(err);
    }
    return QE_OK;
}

QEerrno QeInputSystemModule::addLibraries()
{
    // The keyboard and mouse libraries get the window object, DirectInput its native handle and
    // XInput nothing. Without an application or a window they all get null.
    QeWindow* window = application != nullptr ? application->getWindow() : nullptr;
    void* handle = window != nullptr ? static_cast<void*>(window->getHandle()) : nullptr;
    // Every enabled library is tried, so one failure does not take the others with it.
    QEerrno result = QE_OK;
    // The entries of a braced list are evaluated from left to right, so the libraries start and
    // their maps load in this order.
    const QEerrno results[] = {
        addLibrary("InputLibs.keyboard", QE_INPUT_LIBRARY_KEYBOARD, window, "system/defaultKeyboardActionMap.xml"),
        addLibrary("InputLibs.mouse", QE_INPUT_LIBRARY_MOUSE, window, "system/defaultMouseActionMap.xml"),
        addLibrary("InputLibs.direct_input", QE_INPUT_LIBRARY_DIRECT_INPUT, handle, "system/defaultDIActionMap.xml"),
        addLibrary("InputLibs.x_input", QE_INPUT_LIBRARY_XINPUT, nullptr, "system/defaultPadActionMap.xml"),
    };
    // The single codes have been traced by addLibrary already; the caller only learns that at
    // least one library failed.
    for (QEerrno one : results)
        if (one != QE_OK)
            result = QE_ENXIO;
    return result;
}

QEerrno QeInputSystemModule::addLibrary(const char* setting, uint32_t libraryClass, void* creationWord,
                                        const char* mapFile)
{
    // A library is off unless its setting is true, so none starts without a configuration. A
    // disabled one counts as success and its map is not read.
    if (!configBool(application != nullptr ? application->getConfig() : nullptr, setting, false))
        return QE_OK;
    QEerrno err = input->addDeviceLibrary(QeInputLibraryClass(libraryClass), creationWord);
    // The mouse can be attached only once its library has been added.
    if (err == QE_OK && libraryClass == QE_INPUT_LIBRARY_MOUSE)
        err = input->attachMouse();
    // The map is read even when the library failed. The library's error is then the one returned,
    // and the read's error counts only if there is no other.
    const QEerrno read = loadActionMapFile(mapFile);
    if (err == QE_OK)
        err = read;
    if (err != QE_OK)
        qeTrace("InputSystem: %s failed (%d)\n", setting, int(err));
    return err;
}

QEerrno QeInputSystemModule::loadActionMapFile(const char* path)
{
    // Without a storage no map can be read, so each enabled library then counts as failed.
    if (storage == nullptr || pool == nullptr || input == nullptr)
        return qeSetErrno(QE_EFAULT);
    void* data = nullptr;
    uint32_t size = 0;
    const QEerrno err = qeStorageReadWhole(*storage, path, pool, &data, &size);
    if (err != QE_OK) {
        qeTrace("InputSystem: cannot read \"%s\" (%d)\n", path, int(err));
        return qeSetErrno(err);
    }
    {
        // The inner block ends the reader and the stream before the bytes they read from go back
        // to the pool.
        QeMemoryReadStream stream(data, size);
        QeXmlReader reader(&stream, pool, kReaderWorkspace);
        // Maps merged before a document error stay; a malformed document is not the file's failure.
        input->readActionMapsLocked(reader);
    }
    pool->deallocate(data);
    return QE_OK;
}

QEerrno QeInputSystemModule::createAssetFactory()
{
    // The factory keeps a pointer to the input system, so it has to be removed before the input
    // system is deleted.
    assetFactory = qeNewFromPool<QeActionMapAssetFactory>(pool, pool, input);
    if (assetFactory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (assets == nullptr)
        return QE_OK; // no storage: no bundle brings action maps
    const QEerrno err = assets->registerFactory(assetFactory, QeActionMapAsset::kTypeId);
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

QEerrno QeInputSystemModule::removeAssetFactory()
{
    if (assetFactory == nullptr)
        return QE_OK;
    // A factory that never got registered (no asset system, a failed start) is only destroyed.
    if (assets != nullptr && assets->findFactory(QeActionMapAsset::kTypeId) == assetFactory) {
        const QEerrno err = assets->unregisterFactory(assetFactory);
        // While the asset system still holds the factory it must not be deleted. shutdown stops on
        // this error and can be called again.
        if (err != QE_OK)
            return qeSetErrno(err);
    }
    qeDeleteFromPoolAndNull(pool, assetFactory);
    return QE_OK;
}

QEerrno QeInputSystemModule::bindScript()
{
    if (scriptSystem == nullptr)
        return QE_OK;
    const QEerrno err = qeInputScriptBind(*scriptSystem, this, scriptContext);
    // Remembered so that unbindScript clears the global only after a successful bind.
    scriptBound = err == QE_OK;
    return err;
}

void QeInputSystemModule::unbindScript()
{
    if (scriptBound && scriptSystem != nullptr)
        qeInputScriptUnbind(*scriptSystem);
    scriptBound = false;
}

QEerrno QeInputSystemModule::createSlots()
{
    slots = qeNewFromPool<QeArray<QeInputPlayerSlot*>>(pool, *pool);
    if (slots == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Two players when there is no configuration, and the same number when the key is missing.
    uint32_t maxPlayers = 2;
    const QeConfig* config = application != nullptr ? application->getConfig() : nullptr;
    if (config != nullptr)
        config->getSize("Input.maxPlayers", &maxPlayers, 2);
    for (uint32_t number = 0; number < maxPlayers; ++number) {
        QeInputPlayerSlot* slot = qeNewFromPool<QeInputPlayerSlot>(pool, number, *input);
        if (slot == nullptr)
            return qeSetErrno(QE_ENOMEM);
        // The slot number and the player key are different things: the number is what scripts,
        // nodes and saved chunks use, and the key is what the input system hands out here.
        QEerrno err = input->addPlayer(&slot->playerKey);
        if (err == QE_OK) {
            // Held just for the change to the array, which device threads may be walking;
            // addPlayer runs outside the lock.
            QeInputLocked held(slotLock);
            err = slots->pushBack(slot);
        }
        if (err != QE_OK) {
            // This slot did not reach the array, so shutdown would not find it and it is undone
            // here. The key still has its start value if addPlayer was what failed, and there is
            // then no player to release. Earlier slots stay for shutdown.
            if (slot->playerKey != QE_INPUT_NO_INDEX)
                input->releasePlayer(slot->playerKey);
            qeDeleteFromPool(pool, slot);
            return qeSetErrno(err);
        }
    }
    return QE_OK;
}

// The console reads the typed characters and its six keys on the debug player; while it is
// closed the characters stay for the other readers of this frame.
void QeInputSystemModule::feedConsole(float realDelta)
{
    if (!QeDebugConsole::isInitialised())
        return;
    QeConsoleKeys keys = {};
    // Tests the current value and not a new press, so a key that is held down is reported in every
    // frame.
    keys.arrowUp = input->getActionValue(0, QeInputActionIdWrapper("Arrow Up")) > 0.0f;
    keys.arrowDown = input->getActionValue(0, QeInputActionIdWrapper("Arrow Down")) > 0.0f;
    keys.pageUp = input->getActionValue(0, QeInputActionIdWrapper("Page Up")) > 0.0f;
    keys.pageDown = input->getActionValue(0, QeInputActionIdWrapper("Page Down")) > 0.0f;
    keys.shift = input->getActionValue(0, QeInputActionIdWrapper("Shift")) > 0.0f;
    keys.ctrl = input->getActionValue(0, QeInputActionIdWrapper("Ctrl")) > 0.0f;
    bool consumed = false;
    // The address of the first element may be taken only when there is one.
    if (textBuffer != nullptr && textBuffer->size() > 0)
        QeDebugConsole::tick(realDelta, keys, &(*textBuffer)[0], textBuffer->size(), &consumed);
    else
        QeDebugConsole::tick(realDelta, keys, nullptr, 0, &consumed);
}

QEerrno QeInputSystemModule::schedulerEntry(const QeFrameTiming& timing)
{
    // Before initialise and after shutdown there is nothing to update, and that is no error.
    if (input == nullptr)
        return QE_OK;
    // Devices are polled before the bindings are updated, so the console and the debug nodes below
    // see this frame's state.
    input->pollDevices(timing.realDelta);
    input->updateBindings();
    // The keyboard appends on its own thread: the buffer is read only while no library holds it.
    input->setTextSink(nullptr);
    feedConsole(float(timing.realDelta));
    // Characters are kept for one update: whatever the console did not use is gone before the
    // keyboard may append again.
    if (textBuffer != nullptr)
        textBuffer->clear();
    input->setTextSink(textBuffer);
    // Comes after updateBindings, as the nodes ask for the actions pressed in this update.
    if (debugNodes != nullptr)
        for (QeDebugInputNode* node : *debugNodes)
            node->update(*this);
    return QE_OK;
}

QEerrno QeInputSystemModule::shutdown()
{
    // A context that somebody else has set in the meantime is left in place.
    if (menuInput != nullptr && qeUIGetInputContext() == menuInput)
        qeUISetInputContext(nullptr);
    qeDeleteFromPoolAndNull(pool, menuInput);
    // Comes before the list is deleted: nodes destroyed from here on find no module in their
    // factory and do not try to leave the list.
    qeDetachInputEventNodes();
    qeDeleteFromPoolAndNull(pool, debugNodes);
    unbindScript();
    // Closures in the script state keep this context. With a null pool, creating an "ActionID"
    // fails instead of using a pool that may be gone.
    if (scriptContext != nullptr)
        scriptContext->pool = nullptr;
    scriptContext = nullptr;
    QeDebugConsole::unregisterCommands(this);

    if (defaultAssignment != nullptr) {
        // The assignment holds a pointer to the slot array and its callbacks walk it, so they have
        // to be off before the slots are released below.
        defaultAssignment->tearDown();
        qeDeleteFromPoolAndNull(pool, defaultAssignment);
    }

    if (s_componentFactory.module == this)
        s_componentFactory.module = nullptr;
    if (components != nullptr) {
        // Components may outlive the module: none keeps a slot that is about to go.
        for (QeInputComponent* component : *components)
            component->slot = nullptr;
        qeDeleteFromPoolAndNull(pool, components);
    }

    QEerrno released = QE_OK;
    QeArray<QeInputPlayerSlot*>* gone = nullptr;
    {
        // Takes the array away in one step: a device thread that calls findSlotOf from here on
        // sees null and gets -1, and never a half-emptied list.
        QeInputLocked held(slotLock);
        gone = slots;
        slots = nullptr;
    }
    if (gone != nullptr) {
        // Without the slot lock: releasing a player tells the listeners, whose lock comes first.
        while (gone->size() > 0) {
            QeInputPlayerSlot* slot = (*gone)[0];
            gone->eraseAt(0);
            // A failure is remembered but does not end the loop, so every slot is deleted. With
            // several failures the last code is returned.
            const QEerrno err = input->releasePlayer(slot->playerKey);
            if (err != QE_OK)
                released = err;
            qeDeleteFromPool(pool, slot);
        }
        qeDeleteFromPool(pool, gone);
    }
    // Stops with the input system still alive. A second call finds no slots left and carries on
    // from the asset factory.
    if (released != QE_OK)
        return qeSetErrno(released);

    const QEerrno err = removeAssetFactory();
    if (err != QE_OK)
        return err;

    if (input != nullptr) {
        // Removed before the input system shuts down, so the devices that go with it post no
        // messages.
        if (bindingListenerAdded)
            input->removeBindingListener(&onBinding, this);
        bindingListenerAdded = false;
        input->shutdown();
        qeDeleteFromPoolAndNull(pool, input);
    }
    // Deleted after the input system, because its libraries may hold this buffer as their text
    // sink until then.
    qeDeleteFromPoolAndNull(pool, textBuffer);
    return QE_OK;
}

bool QeInputSystemModule::isActionPressed(uint32_t playerKey, QeInputActionIdWrapper action)
{
    return input != nullptr && input->isActionPressed(playerKey, action);
}

// Compares the slot's own number instead of using it as an index, so any number may be passed; one
// without a slot gives null.
QeInputPlayerSlot* QeInputSystemModule::getSlot(uint32_t number) const
{
    if (slots == nullptr)
        return nullptr;
    for (QeInputPlayerSlot* slot : *slots)
        if (slot->number == number)
            return slot;
    return nullptr;
}

int32_t QeInputSystemModule::findSlotOf(const QeInputSourceRef& source)
{
    // Device threads come here through onBinding, so both the array and the slot's source are read
    // under the lock.
    QeInputLocked held(slotLock);
    if (slots == nullptr)
        return -1;
    for (QeInputPlayerSlot* slot : *slots)
        if (slot->hasSource && slot->source == source)
            return int32_t(slot->number);
    return -1;
}

// Copies under the lock, so the caller gets values that a device change cannot alter behind its
// back. Either output may be null, and both stay untouched when the slot is missing or has no
// source.
bool QeInputSystemModule::copySlotSource(uint32_t number, QeInputSourceRef* source, uint32_t* playerKey)
{
    QeInputLocked held(slotLock);
    if (slots == nullptr)
        return false;
    for (QeInputPlayerSlot* slot : *slots) {
        if (slot->number != number || !slot->hasSource)
            continue;
        if (source != nullptr)
            *source = slot->source;
        if (playerKey != nullptr)
            *playerKey = slot->playerKey;
        return true;
    }
    return false;
}

QEerrno QeInputSystemModule::assignByInstanceName(uint32_t slotNumber, const char* instanceName,
                                                  const char* presetName, uint32_t deviceIndex)
{
    // A null name is searched as an empty one. The last argument makes device 0 mean that no
    // device is asked for.
    return assign(slotNumber, &matchName, instanceName != nullptr ? instanceName : "", presetName, deviceIndex, false);
}

QEerrno QeInputSystemModule::assignByObjectId(uint32_t slotNumber, const uint8_t objectId[16], const char* presetName,
                                              uint32_t deviceIndex)
{
    // The last argument makes device 0 a real index, so the call binds a device every time the
    // preset's source is found. The id is compared directly and must not be null.
    return assign(slotNumber, &matchId, objectId, presetName, deviceIndex, true);
}

QEerrno QeInputSystemModule::assignComponent(uint32_t slotNumber, const QeInputComponent& component)
{
    // The empty preset ends assign right after the link, so the slot's device and map stay as they
    // are.
    return assign(slotNumber, &matchComponent, &component, "", 0, false);
}

// The common path of all assign calls: find the slot, find the component, link them, then bind a
// device and apply the preset. With device 0, a call by instance name leaves the slot's source
// alone, while a call by object id takes index 0 of the preset's kind. With device 1, both take
// index 1.
QEerrno QeInputSystemModule::assign(uint32_t slotNumber, ComponentMatch match, const void* key, const char* presetName,
                                    uint32_t deviceIndex, bool bindAnyDevice)
{
    QeInputPlayerSlot* slot = getSlot(slotNumber);
    if (slot == nullptr || components == nullptr)
        return qeSetErrno(QE_ENOENT);
    QeInputComponent* found = nullptr;
    for (QeInputComponent* component : *components) {
        if (match(*component, key)) {
            // The first match wins, so of two components with the same name the one that joined
            // the list earlier is linked.
            found = component;
            break;
        }
    }
    if (found == nullptr)
        return qeSetErrno(QE_ENOENT);
    // The link is made before the preset is looked up and is not undone: after an unknown preset
    // or a failed bind the call returns an error, but the component reads from the slot.
    found->slot = slot;
    if (presetName == nullptr || presetName[0] == '\0')
        return QE_OK;
    QeInputSourceRef source;
    // Tells which kind of device the preset is for; the index is filled in below when a device is
    // wanted.
    QEerrno err = input->findPresetSource(presetName, &source);
    if (err != QE_OK)
        return err;
    // One lock covers both steps, so a device callback cannot change the slot between taking the
    // source and applying the preset.
    QeInputLocked held(slotLock);
    if (bindAnyDevice || deviceIndex != 0) {
        source.index = deviceIndex;
        err = slot->takeSource(source);
        if (err != QE_OK)
            return err;
    }
    // Comes last because applying a preset unbinds the map; the slot then binds its recorded
    // source again.
    return slot->applyPreset(presetName);
}

QEerrno QeInputSystemModule::unassignByInstanceName(uint32_t slotNumber, const char* instanceName)
{
    return unassign(slotNumber, &matchName, instanceName != nullptr ? instanceName : "");
}

QEerrno QeInputSystemModule::unassignByObjectId(uint32_t slotNumber, const uint8_t objectId[16])
{
    return unassign(slotNumber, &matchId, objectId);
}

// Undoes only the link between component and slot. The slot keeps its device and its preset.
QEerrno QeInputSystemModule::unassign(uint32_t slotNumber, ComponentMatch match, const void* key)
{
    QeInputPlayerSlot* slot = getSlot(slotNumber);
    if (slot == nullptr || components == nullptr)
        return qeSetErrno(QE_ENOENT);
    for (QeInputComponent* component : *components) {
        // The slot is part of the test, so with two components of the same name the one linked to
        // this slot is found, even if the other comes first.
        if (component->slot == slot && match(*component, key)) {
            component->slot = nullptr;
            return QE_OK;
        }
    }
    return QE_ENOENT;
}

QEerrno QeInputSystemModule::addComponent(QeGameComponent* component)
{
    if (components == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Accepts exactly this type and not a class derived from it; the cast below rests on that.
    if (component == nullptr || component->getTypeInfo() != &QeInputComponent::typeInfo)
        return qeSetErrno(QE_EINVAL);
    return components->pushBack(static_cast<QeInputComponent*>(component));
}

void QeInputSystemModule::removeComponent(QeInputComponent* component)
{
    if (components != nullptr)
        components->removeValue(component);
}

QEerrno QeInputSystemModule::addDebugNode(QeDebugInputNode* node)
{
    // Without an event system there is no list, and the node is turned away.
    return debugNodes != nullptr ? debugNodes->pushBack(node) : qeSetErrno(QE_ENOMEM);
}

void QeInputSystemModule::removeDebugNode(QeDebugInputNode* node)
{
    if (debugNodes != nullptr)
        debugNodes->removeValue(node);
}

// Writes the tag, the number of links, then a 16-byte object id and a slot number for each link,
// and the tag again. Components without a slot are left out: three components of which two are
// linked give a count of 2.
QEerrno QeInputSystemModule::writeChunk(QeLengthValueSerialiser& visitor)
{
    uint32_t tag = kTagInput;
    QEerrno err = visitor.checkedWord(&tag);
    if (err != QE_OK)
        return err;
    uint32_t count = 0;
    // Has to use the same test as the loop below, because the reader takes exactly this many
    // entries.
    if (components != nullptr)
        for (QeInputComponent* component : *components)
            count += component->slot != nullptr ? 1 : 0;
    QEerrno last = qeSerialiseWord(visitor, &count);
    if (components != nullptr) {
        for (QeInputComponent* component : *components) {
            if (component->slot == nullptr)
                continue;
            uint8_t id[16];
            // The visitor is given a copy, so the component's own id cannot be changed by it.
            memcpy(id, component->getObjectId(), sizeof(id));
            uint32_t number = component->slot->number;
            QEerrno one = qeSerialiseObjectId(visitor, id);
            if (one == QE_OK)
                one = qeSerialiseWord(visitor, &number);
            // A failed entry does not stop the others; the last error is kept and returned unless
            // the closing tag fails too.
            if (one != QE_OK)
                last = one;
        }
    }
    // Set again because the visitor was given the address of this word and may have written to it.
    tag = kTagInput;
    err = visitor.checkedWord(&tag);
    return err != QE_OK ? err : last;
}

QEerrno QeInputSystemModule::readChunk(QeLengthValueSerialiser& visitor)
{
    uint32_t tag = kTagInput;
    QEerrno err = visitor.checkedWord(&tag);
    if (err != QE_OK)
        return err;
    uint32_t count = 0;
    QEerrno last = qeSerialiseWord(visitor, &count);
    // After a failed read the count means nothing, so no entry is attempted and only the closing
    // tag is checked.
    if (last != QE_OK)
        count = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t id[16] = {};
        uint32_t number = 0;
        QEerrno one = qeSerialiseObjectId(visitor, id);
        if (one == QE_OK)
            one = qeSerialiseWord(visitor, &number);
        if (one != QE_OK) {
            // The rest of a damaged chunk is not read: every further entry would fail as well.
            qeTrace("InputSystem: chunk \"inpt\" entry %u of %u cannot be read (%d)\n", i, count, int(one));
            last = one;
            break;
        }
        // The chunk holds neither preset nor device, so each link comes back with "Preset1" and
        // device index 0. The result is dropped: an object or slot that no longer exists costs
        // only its own entry.
        assignByObjectId(number, id, kDefaultPreset, 0);
    }
    tag = kTagInput;
    err = visitor.checkedWord(&tag);
    return err != QE_OK ? err : last;
}

// Called from onBinding, on the thread that reports the device, which is why the news travels
// through a queue.
void QeInputSystemModule::postControllerMessage(bool connected, const QeInputSourceRef& source)
{
    QeRef queue = QeInterThreadDirectory::lookup("update_task");
    QeMessageQueue* updateQueue = queue.getQueue();
    if (updateQueue == nullptr)
        return;
    // The slot as it is at this moment: a pad that no slot holds yet is announced with -1.
    const int32_t slot = findSlotOf(source);
    // A message that cannot be posted (queue closed, pool exhausted) is dropped.
    if (connected) {
        QeControllerConnectedMessage message;
        message.source = source;
        message.slot = slot;
        updateQueue->post(message);
    } else {
        QeControllerDisconnectedMessage message;
        message.source = source;
        message.slot = slot;
        updateQueue->post(message);
    }
}

void QeInputSystemModule::onBinding(void* self, uint32_t bound, uint32_t playerKey, const QeInputSourceRef& source)
{
    // A device may also be bound to a slot's player. Those changes are skipped, so each pad is
    // announced once, for the default map.
    if (playerKey != QE_INPUT_DEFAULT_PLAYER)
        return;
    QeInputSystemModule* module = static_cast<QeInputSystemModule*>(self);
    qeTrace("InputSystem: %s %u %s the default map\n", source.kind.getText() != nullptr ? source.kind.getText() : "?",
            source.index, bound != 0 ? "bound to" : "unbound from");
    if (bound != 0) {
        // Without a library there is no text sink to set, and the message to the update task is
        // left out as well.
        QeInputDevice* library = module->input->findLibrary(source.library);
        if (library == nullptr)
            return;
        // A library that came up after initialise gets its buffer here, and so its typed
        // characters reach the console.
        library->setTextSink(module->textBuffer);
    }
    // Keyboards and mice are traced and given the buffer, but only pads are announced to the
    // update task.
    if (source.kind == qeInputControlNames().xinputPad)
        module->postControllerMessage(bound != 0, source);
}

QEerrno QeInputSystemModule::onAssignInput(const QeConsoleArgList& args, void* context)
{
    // Checked first, because everything below indexes the argument list directly.
    if (!hasArguments(args, 4))
        return QE_EINVAL;
    QeInputSystemModule* module = static_cast<QeInputSystemModule*>(context);
    QeDebugConsole::printf("Assigning input %d to %s", int(args.args[0].i), args.args[1].text);
    char preset[kPresetNameBytes];
    // Limited to the buffer's 32 bytes, whatever length was typed.
    qeStringCopy(preset, args.args[2].text, sizeof(preset));
    // A negative player number turns into a very large one that matches no slot: -1 becomes
    // 4294967295 and the command prints "Failed". Device 0 leaves the slot's source as it is.
    const QEerrno err =
        module->assignByInstanceName(uint32_t(args.args[0].i), args.args[1].text, preset, uint32_t(args.args[3].i));
    QeDebugConsole::printf(err == QE_OK ? "Succeeded" : "Failed");
    return err;
}

QEerrno QeInputSystemModule::onUnassignInput(const QeConsoleArgList& args, void* context)
{
    if (!hasArguments(args, 2))
        return QE_EINVAL;
    QeInputSystemModule* module = static_cast<QeInputSystemModule*>(context);
    QeDebugConsole::printf("UnAssigning input %d from %s", int(args.args[0].i), args.args[1].text);
    // Fails when the named component exists but is linked to another slot or to none.
    const QEerrno err = module->unassignByInstanceName(uint32_t(args.args[0].i), args.args[1].text);
    QeDebugConsole::printf(err == QE_OK ? "Succeeded" : "Failed");
    return err;
}

} // namespace qevo
