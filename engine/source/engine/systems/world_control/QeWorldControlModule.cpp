// The world control module: set-up, the per-frame step and the operations game code, the
// console and scripts call. The bundle-control factory lives in static storage: the builder's
// factory list has no removal, so the record must outlive this module's shutdown.
#include "engine/systems/world_control/QeWorldControlModule.h"

#include "engine/systems/event_system/QeEventModule.h"
#include "architecture/low_level/assets/QeBundleSet.h"
#include "architecture/low_level/assets/QeStreamingBundles.h"
#include "architecture/low_level/storage/manager/QeStorageReadWhole.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/values/QeValueMap.h"
#include "base/core/values/QeValueType.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/services/QeAssetGroupTable.h"
#include "engine/systems/services/QeBundleControlComponent.h"
#include "engine/systems/services/QeStreamingSystemModule.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/objects/QeWorldObjectControlModule.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "engine/systems/world_control/QeWorldControlCommands.h"
#include "engine/systems/world_control/QeWorldLoader.h"
#include "engine/systems/world_control/QeWorldScript.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleCreator.h"

#include <cstdio>
#include <new>

namespace qevo {

// Ties the world loader, the bundle sets, the asset groups and the application's exit together.
// Dependencies are resolved first; initialise then builds the sets, the loader and the group table
// from one pool, and shutdown takes them down in an order that follows their references. Each
// frame, update steps the sets and the loader, then settles a pending exit, then runs the script
// callbacks whose bundles have finished. The flags exitBlocked and exitRequested link the loading
// calls, the "exitNow" message and update. Objects spawned at a position have their override maps
// kept here until they are destroyed or the module shuts down.
const QeObjectTypeInfo QeWorldControlModule::typeInfo("StreamingSystem", "QeWorldControlModule", &QeModule::typeInfo);

namespace {

QeModuleCreatorOf<QeWorldControlModule> s_creator("QeWorldControlModule");

// Raw storage with the factory's size and alignment. The record is built in it by placement new,
// so no pool owns it and shutdown leaves it alone.
alignas(QeBundleControlFactory) unsigned char s_factoryStorage[sizeof(QeBundleControlFactory)];
QeBundleControlFactory* s_factory = nullptr;

const char* const kGroupsDocument = "system/asset_groups.xml";

} // namespace

// Progress outranks failure: with one handle failed and a later one in progress the result is
// QE_EINPROGRESS. Once nothing is in progress, the last failure found is returned, or QE_OK if
// there is none. An empty list gives QE_OK.
QEerrno qeBundlesLoadStatus(const QeArray<QeBundleRequestRef>& handles)
{
    QEerrno failed = QE_OK;
    for (const QeBundleRequestRef& handle : handles) {
        const QEerrno status = handle->status();
        if (status == QE_EINPROGRESS)
            return status;
        if (status != QE_OK)
            failed = status;
    }
    return failed;
}

const QeObjectTypeInfo* QeWorldControlModule::getTypeInfo() const
{
    return &typeInfo;
}

QeWorldControlModule::~QeWorldControlModule()
{
    shutdown();
}

QEerrno QeWorldControlModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    renderer = static_cast<QeRendererModule*>(qeFindModuleOfType(&system, "RendererModule", QeRendererModule::typeInfo));
    streamingModule = static_cast<QeStreamingSystemModule*>(
        qeFindModuleOfType(&system, "StreamingSystem", QeStreamingSystemModule::typeInfo));
    events = qeFindModuleOfType(&system, "EventSystem", QeEventModule::typeInfo);
    builder = static_cast<QeGameObjectBuilderModule*>(
        qeFindModuleOfType(&system, "GameObjectBuilder", QeGameObjectBuilderModule::typeInfo));
    worldObjects = static_cast<QeWorldObjectModule*>(
        qeFindModuleOfType(&system, "WorldObjects", QeWorldObjectModule::typeInfo));
    input = static_cast<QeInputSystemModule*>(qeFindModuleOfType(&system, "InputSystem", QeInputSystemModule::typeInfo));
    objectControl = static_cast<QeWorldObjectControlModule*>(
        qeFindModuleOfType(&system, "WorldObjectControl", QeWorldObjectControlModule::typeInfo));
    scripts = static_cast<QeScriptSystemModule*>(qeFindModuleOfType(&system, "ScriptSystem", QeScriptSystemModule::typeInfo));
    // The script module is left out of this test: it is optional, and the later uses of scripts
    // check it for null.
    const bool all = application != nullptr && renderer != nullptr && streamingModule != nullptr && events != nullptr &&
                     builder != nullptr && worldObjects != nullptr && input != nullptr && objectControl != nullptr;
    return all ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeWorldControlModule::initialise()
{
    // The manual set is the first object created below, so its presence marks a module that has
    // already been through here; shutdown resets it to null.
    if (manual != nullptr)
        return QE_EALREADY;
    // A pool, bundle loader or storage manager that is already set is kept; the application's own
    // is fetched just for those still null.
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("UPDATE", "IXO_WORLD_CONTROL");
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    QeApplicationStorage* storage = application != nullptr ? application->getStorage() : nullptr;
    if (bundleLoader == nullptr && storage != nullptr)
        bundleLoader = storage->getBundleLoader();
    if (storageManager == nullptr && application != nullptr)
        storageManager = application->getStorageManager();
    QeBundleSet* streamingSet = getStreamingSet();
    if (bundleLoader == nullptr || streamingSet == nullptr)
        return qeSetErrno(QE_EFAULT);

    manual = qeNewFromPool<QeBundleSet>(pool, *pool, *bundleLoader);
    global = qeNewFromPool<QeBundleSet>(pool, *pool, *bundleLoader);
    if (manual == nullptr || global == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The loader is given the two sets by reference, so they must be created before it and deleted
    // after it.
    worldLoader = qeNewFromPool<QeWorldLoader>(pool, *pool, bundleLoader, *manual, *streamingSet, worldObjects, *this,
                                               input, events);
    if (worldLoader == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The dispatcher module registers "WorldMessages" as its multicast queue.
    worldMessagesRef = QeInterThreadDirectory::lookup("WorldMessages");
    worldMessages = static_cast<QeMulticastMessageQueue*>(worldMessagesRef.getQueue());
    if (worldMessages == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QEerrno err = QeMulticastMessageQueue::subscribeExitNow(*worldMessages, this, &onExitNow);
    if (err != QE_OK)
        return err;
    subscribed = true;

    if (builder == nullptr || builder->getDefinitions() == nullptr)
        return qeSetErrno(QE_EFAULT);
    // The factory list belongs to the builder and may already hold the record from an earlier
    // initialise, whose manual set is gone by now.
    QeComponentFactoryList& factories = builder->getDefinitions()->factories;
    // Linking the record twice would loop the list on itself: a list that holds it already only
    // gets the new set.
    if (s_factory != nullptr && factories.find("BundleControl") == s_factory) {
        s_factory->setManualSet(*manual);
    } else {
        s_factory = new (s_factoryStorage) QeBundleControlFactory(*manual);
        if ((err = factories.add(*s_factory, *pool)) != QE_OK)
            return err;
    }

    if ((err = qeWorldControlRegisterCommands(*this)) != QE_OK)
        return err;
    if (scripts != nullptr && (err = qeWorldScriptBind(*scripts, this)) != QE_OK)
        return err;

    groups = qeNewFromPool<QeAssetGroupTable>(pool, *pool, *manual, *global);
    if (groups == nullptr || !groups->isValid())
        return qeSetErrno(QE_ENOMEM);
    if ((err = readAssetGroups()) != QE_OK)
        return err;
    if (storage != nullptr) {
        // The storage gets plain pointers to the table, the host and the global set. Shutdown
        // withdraws the table and the host before it deletes the table and the set.
        storage->setAssetGroupTable(groups);
        storage->setAssetGroupHost(&groupHost, global);
    }
    pendingGroupCallbacks = qeNewFromPool<QeArray<PendingGroupCallback>>(pool, *pool);
    spawnOverrides = qeNewFromPool<QeArray<SpawnOverrides>>(pool, *pool);
    if (pendingGroupCallbacks == nullptr || spawnOverrides == nullptr)
        return qeSetErrno(QE_ENOMEM);
    return QE_OK;
}

QEerrno QeWorldControlModule::readAssetGroups()
{
    if (storageManager == nullptr)
        return QE_OK; // nothing to read through (tools, tests that fill the table themselves)
    // The document is read whole into a block from this module's pool, which has to go back to the
    // same pool once parsing is done.
    void* data = nullptr;
    uint32_t size = 0;
    QEerrno err = qeStorageReadWhole(*storageManager, kGroupsDocument, pool, &data, &size);
    if (err != QE_OK) {
        qeTrace("WorldControl: %s cannot be read (%d)\n", kGroupsDocument, int(err));
        // A data folder without the document defines no groups; content packages may add some.
        return err == QE_ENOENT ? QE_OK : err;
    }
    {
        // The inner scope ends the reader and the stream before the block they read from is
        // deallocated.
        QeMemoryReadStream stream(data, size);
        QeXmlReader reader(&stream, pool, 768);
        err = groups->readDocument(reader, QE_ASSET_GROUPS_ADD);
    }
    pool->deallocate(data);
    if (err != QE_OK)
        qeTrace("WorldControl: %s is malformed (%d)\n", kGroupsDocument, int(err));
    return err;
}

QEerrno QeWorldControlModule::update(const QeFrameTiming& timing)
{
    if (worldLoader == nullptr)
        return QE_OK;
    manual->update();
    global->update();
    worldLoader->update(float(timing.realDelta));
    // This comes before the idle test below, so an exit can be allowed in the same frame if
    // letting the global bundles go leaves the set idle.
    if (exitRequested && exitBlocked)
        releaseForExit();
    // Both conditions are needed: an idle world with a global bundle still held keeps the exit
    // blocked.
    if (worldLoader->getState() == QE_WORLD_IDLE && exitBlocked && global->isIdle())
        allowExit();
    runPendingGroupCallbacks();
    return QE_OK;
}

// Members are tested before use, so this also clears up after an initialise that stopped half-way.
// Outside entry points go first (message handler, console commands, script binding), then the
// waiting callbacks, then the objects that refer to the sets, and the sets last.
QEerrno QeWorldControlModule::shutdown()
{
    if (subscribed) {
        // A closed queue keeps its handlers; shut-down goes on.
        worldMessages->unregisterMulticastHandlerFor("exitNow", &onExitNow, this);
        subscribed = false;
    }
    if (QeDebugConsole::isInitialised())
        QeDebugConsole::unregisterCommands(this);
    if (scripts != nullptr && manual != nullptr)
        qeWorldScriptUnbind(*scripts);
    if (pendingGroupCallbacks != nullptr) {
        // The entries are freed with call set to false: the handles and the script reference are
        // dealt with, but the script is told not to expect a result.
        for (PendingGroupCallback& entry : *pendingGroupCallbacks)
            freePendingGroupCallback(entry, false);
        qeDeleteFromPoolAndNull(pool, pendingGroupCallbacks);
    }
    forgetSpawned();
    qeDeleteFromPoolAndNull(pool, spawnOverrides);
    if (groups != nullptr) {
        QeApplicationStorage* storage = application != nullptr ? application->getStorage() : nullptr;
        // The table and the host are withdrawn just when they are still this module's, so a
        // replacement set by someone else stays in place.
        if (storage != nullptr && storage->getAssetGroupTable() == groups)
            storage->setAssetGroupTable(nullptr);
        if (storage != nullptr && storage->getAssetGroupHost() == &groupHost)
            storage->setAssetGroupHost(nullptr, nullptr);
        qeDeleteFromPoolAndNull(pool, groups);
    }
    qeDeleteFromPoolAndNull(pool, worldLoader);
    worldMessages = nullptr;
    worldMessagesRef.release();
    if (global != nullptr) {
        // The set gives up its bundles before its memory is returned to the pool.
        global->releaseAll();
        qeDeleteFromPoolAndNull(pool, global);
    }
    if (manual != nullptr) {
        manual->releaseAll();
        qeDeleteFromPoolAndNull(pool, manual);
    }
    return QE_OK;
}

QeBundleSet* QeWorldControlModule::getStreamingSet() const
{
    QeStreamingBundles* state = streamingModule != nullptr ? streamingModule->getStreaming() : nullptr;
    return state != nullptr ? &state->getBundleSet() : nullptr;
}

uint64_t QeWorldControlModule::currentSceneId() const
{
    return renderer != nullptr ? renderer->getSceneId() : 0;
}

// An idle global set may mean that exit is currently allowed, so it is blocked before the request.
// The scene id goes along because the table keeps scene groups apart from global ones.
QEerrno QeWorldControlModule::loadAssetGroup(const char* name, QeArray<QeBundleRequestRef>* handles)
{
    if (global->isIdle())
        blockExit();
    return groups->loadGroup(name, currentSceneId(), handles);
}

QEerrno QeWorldControlModule::unloadAssetGroup(const char* name, QeArray<QeBundleRequestRef>* handles)
{
    return groups->unloadGroup(name, currentSceneId(), handles);
}

QEerrno QeWorldControlModule::loadGlobalBundle(const char* path)
{
    // The bundle is not requested when the exit message could not be sent; the caller gets that
    // error instead.
    if (global->isIdle()) {
        const QEerrno err = blockExit();
        if (err != QE_OK)
            return err;
    }
    return global->requestBundle(path);
}

// The flag limits the messages to one per change: three loads in a row post a single "not
// allowed", until allowExit clears the flag.
QEerrno QeWorldControlModule::blockExit()
{
    if (exitBlocked)
        return QE_OK;
    exitBlocked = true;
    QeRef ref = QeInterThreadDirectory::lookup("application_object");
    QeMessageQueue* queue = ref.getQueue();
    if (queue == nullptr)
        return qeSetErrno(QE_ENOENT);
    return queue->post(QeExitAllowedMessage(0));
}

void QeWorldControlModule::allowExit()
{
    if (!exitBlocked)
        return;
    exitBlocked = false;
    QeRef ref = QeInterThreadDirectory::lookup("application_object");
    if (QeMessageQueue* queue = ref.getQueue())
        queue->post(QeExitAllowedMessage(1));
}

void QeWorldControlModule::setStreamingActive(bool active)
{
    if (active == streamingActive)
        return;
    streamingActive = active;
    if (streamingModule != nullptr)
        streamingModule->setActive(active);
}

// A started world is stopped at once. In another state just the request is noted, and
// releaseForExit acts on it from update. The return value lets the other subscribers see the
// message too.
uint32_t QeWorldControlModule::onExitNow(void* context, QeMessage*)
{
    QeWorldControlModule* self = static_cast<QeWorldControlModule*>(context);
    if (self->worldLoader == nullptr)
        return QE_DISPATCH_CONTINUE;
    self->exitRequested = true;
    if (self->worldLoader->getState() == QE_WORLD_STARTED)
        self->worldLoader->stop(QeWorldCallback{&onExitStopped, self});
    return QE_DISPATCH_CONTINUE;
}

// Exit stays blocked until the world is idle and the global set holds nothing. A world still
// loading when the exit came, a load that failed, or a global bundle asked for after the exit
// would keep it blocked for ever: the world is stopped once it has started, and what the global
// set holds is let go while the world is idle.
void QeWorldControlModule::releaseForExit()
{
    const uint32_t state = worldLoader->getState();
    if (state == QE_WORLD_STARTED)
        worldLoader->stop(QeWorldCallback{&onExitStopped, this});
    else if (state == QE_WORLD_IDLE)
        global->releaseAll();
}

void QeWorldControlModule::onExitStopped(void* context, QEerrno result)
{
    QeWorldControlModule* self = static_cast<QeWorldControlModule*>(context);
    qeWorldPrintUnloaded(nullptr, result);
    // The state is read again because a new start or restore may be under way by now; the global
    // bundles are then kept.
    const uint32_t state = self->worldLoader->getState();
    if (state != QE_WORLD_STARTING && state != QE_WORLD_RESTORING)
        self->global->releaseAll();
}

// Once queued, the handle array belongs to this module and is deleted into its pool, so it must
// have been allocated from that pool.
QEerrno QeWorldControlModule::addPendingGroupCallback(QeArray<QeBundleRequestRef>* handles, int functionRef)
{
    if (pendingGroupCallbacks == nullptr)
        return qeSetErrno(QE_ENOMEM);
    return pendingGroupCallbacks->pushBack(PendingGroupCallback{handles, functionRef});
}

uint32_t QeWorldControlModule::pendingGroupCallbackCount() const
{
    return pendingGroupCallbacks != nullptr ? pendingGroupCallbacks->size() : 0;
}

QeArray<QeBundleRequestRef>* QeWorldControlModule::getPendingGroupHandles(uint32_t index) const
{
    return index < pendingGroupCallbackCount() ? (*pendingGroupCallbacks)[index].handles : nullptr;
}

// The handles are deleted before the script runs, so a callback cannot reach them through this
// entry. Without a script module just the handles are freed.
void QeWorldControlModule::freePendingGroupCallback(PendingGroupCallback& entry, bool call)
{
    qeDeleteFromPoolAndNull(pool, entry.handles);
    if (scripts != nullptr)
        qeWorldScriptRunCallback(*scripts, entry.functionRef, call);
}

void QeWorldControlModule::runPendingGroupCallbacks()
{
    // Index loop: a callback may add further entries behind the current one.
    for (uint32_t i = 0; i < pendingGroupCallbacks->size();) {
        if (qeBundlesLoadStatus(*(*pendingGroupCallbacks)[i].handles) == QE_EINPROGRESS) {
            ++i;
            continue;
        }
        // The entry is copied and erased before its callback runs, since the callback may grow the
        // array and move its elements. The index stays put because the next entry slides into this
        // place: with A done, B loading and C done, A runs at 0, B is passed at 0 and C runs at 1.
        PendingGroupCallback entry = (*pendingGroupCallbacks)[i];
        pendingGroupCallbacks->eraseAt(i);
        freePendingGroupCallback(entry, true);
    }
}

QEerrno QeWorldControlModule::spawnAt(const char* templateName, float x, float y, float z, QeWorldObjectRecord** out)
{
    *out = nullptr;
    // Room for the record is reserved before anything is spawned, so the pushBack at the end needs
    // no new memory and no undo of a finished spawn.
    if (spawnOverrides == nullptr || spawnOverrides->reserve(spawnOverrides->size() + 1) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    QeValueMap* overrides = QeValueMap::create(*pool);
    if (overrides == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QeIValueTree* scope = nullptr;
    QEerrno err = overrides->createChild(1, 0, &scope);
    // A scope that could not be added is not held by the map, so it is destroyed separately here;
    // the map itself goes in the common error path below.
    if (err == QE_OK && (err = overrides->addChild("WorldObject", scope)) != QE_OK)
        scope->destroy();
    if (err == QE_OK) {
        char text[160];
        // An identity rotation with the position in the last row, as row vectors need: (1, 2, 3)
        // ends in "1,2,3,1". Nine significant digits bring a float back exactly, and the longest
        // text is well below 160 characters.
        snprintf(text, sizeof(text), "1,0,0,0,0,1,0,0,0,0,1,0,%.9g,%.9g,%.9g,1", double(x), double(y), double(z));
        err = scope->setFromText("transform", qeValueTypeMatrix4(), text);
    }
    if (err == QE_OK)
        err = objectControl->spawnObject(templateName, out, overrides);
    if (err != QE_OK) {
        overrides->destroy();
        *out = nullptr;
        return err;
    }
    // The map outlives the spawn call: it is kept beside its record until destroySpawned or
    // forgetSpawned destroys it.
    spawnOverrides->pushBack(SpawnOverrides{*out, overrides});
    return QE_OK;
}

// Compares addresses and does not read through entry, so a pointer to a record that is already
// gone can be asked about. Inactive objects count as listed too.
bool QeWorldControlModule::isListed(const QeWorldObjectRecord* entry) const
{
    const QeWorldObjectList* list = worldObjects != nullptr ? worldObjects->getList() : nullptr;
    if (list == nullptr || entry == nullptr)
        return false;
    for (const QeWorldObjectRecordArray* records : {&list->getActive(), &list->getInactive()}) {
        for (uint32_t i = 0; i < records->size(); ++i)
            if ((*records)[i] == entry)
                return true;
    }
    return false;
}

QEerrno QeWorldControlModule::destroySpawned(QeWorldObjectRecord* entry)
{
    if (!isListed(entry))
        return qeSetErrno(QE_ENOENT);
    const QEerrno err = objectControl->despawn(entry);
    // The overrides are destroyed after the despawn call. An object that did not come from spawnAt
    // has no entry, and the loop then ends without a match.
    for (uint32_t i = 0; spawnOverrides != nullptr && i < spawnOverrides->size(); ++i) {
        if ((*spawnOverrides)[i].record == entry) {
            (*spawnOverrides)[i].overrides->destroy();
            // The last element may take the freed place, as the order of the entries carries no
            // meaning; the loop ends at once, so no element is skipped.
            spawnOverrides->eraseAtUnordered(i);
            break;
        }
    }
    return err;
}

// Frees the override maps without despawning the objects they were made for. Shutdown calls this
// before it deletes the array itself.
void QeWorldControlModule::forgetSpawned()
{
    if (spawnOverrides == nullptr)
        return;
    for (SpawnOverrides& entry : *spawnOverrides)
        entry.overrides->destroy();
    spawnOverrides->clear();
}

} // namespace qevo
