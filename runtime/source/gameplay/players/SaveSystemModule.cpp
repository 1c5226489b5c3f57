// The save-system modules: the worker, the "SaveSystem" queue and the console's test requests.
#include "gameplay/players/SaveSystemModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/QeConfig.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeString.h"
#include "gameplay/players/SaveRequest.h"
#include "gameplay/players/SaveStorageWorker.h"
#include "platform/steam/SteamApi.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/modules/QeApplicationServices.h"

#include <cstring>

using namespace qevo;

namespace game {

// Carries save and load requests from a message queue to a storage worker, which does the actual
// work. Each update first dispatches the queue, whose handlers pass requests and cancellations to
// the worker, and then runs the worker. Console commands build the same kind of request but go to
// the worker directly. A configured stub result can answer queued requests before the worker sees
// them. Completions may call back into the module while the queue is being dispatched, so
// requesters forgotten meanwhile are remembered by address until the outermost dispatch ends.
const qevo::QeObjectTypeInfo SaveSystemModule::typeInfo("SaveSystemModule", "SaveSystemModule", &QeModule::typeInfo);
const qevo::QeObjectTypeInfo SaveSystemRendererModule::typeInfo("SaveSystemRendererModule", "SaveSystemRendererModule",
                                                                &QeModule::typeInfo);

namespace {

// Collection names are case-sensitive ("Profile"): the typed case is kept.
constexpr char kCollectionArguments[] = "%d<platform index> %d<quadrant index> %^s<collection>";

} // namespace

void SaveRequest::setCollection(const char* name)
{
    // The zeroed buffer and the one-byte margin guarantee a terminator however long the name is,
    // and the bytes after a short name are zero too. A null name gives an empty collection.
    // Building the name aside also lets `name` point into `collection` itself.
    char cut[kCollectionBytes] = {};
    if (name != nullptr)
        strncpy(cut, name, sizeof(cut) - 1);
    memcpy(collection, cut, sizeof(collection));
}

const qevo::QeObjectTypeInfo* SaveSystemModule::getTypeInfo() const
{
    return &typeInfo;
}

const qevo::QeObjectTypeInfo* SaveSystemRendererModule::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno SaveSystemModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    if (application == nullptr) {
        qeTraceChannel("GAME", "SaveSystemModule: the module \"Application\" is missing\n");
        return qeSetErrno(QE_EINVAL);
    }
    return QE_OK;
}

QEerrno SaveSystemModule::initialise()
{
    // Any missing pool ends here with nothing created. A null `pool` afterwards is how shutdown
    // knows there is nothing to delete.
    pool = application != nullptr ? application->getPool("UPDATE", "SAVE") : nullptr;
    QeIAllocPool* messages = application != nullptr ? application->getPool("UPDATE", "IXO_UPDATE_MESSAGE_QUEUE") : nullptr;
    QeIAllocPool* handlers = application != nullptr ? application->getPool("UPDATE", "IXO_UPDATE_MESSAGE_HANDLERMAP") : nullptr;
    if (pool == nullptr || messages == nullptr || handlers == nullptr)
        return qeSetErrno(QE_ENOMEM);
    user = qeNewFromPool<SaveUserInfo>(pool);
    if (user == nullptr)
        return qeSetErrno(QE_ENOMEM);
    steam::ISteamUser* signedIn = steam::SteamUser();
    // Without a Steam user interface the owner is 0, and initialisation carries on.
    user->setOwner(signedIn != nullptr ? signedIn->GetSteamID() : 0);
    // The worker's constructor takes the user info by reference, so `user` is made first, and it
    // is deleted again if the worker can't be made.
    worker = qeNewFromPool<SaveStorageWorker>(pool, *pool, *user, steam::SteamRemoteStorage());
    if (worker == nullptr) {
        qeDeleteFromPoolAndNull(pool, user);
        return qeSetErrno(QE_ENOMEM);
    }
    // The clock is read only here, so setClock has an effect only when called before initialise.
    worker->setUp(testClock);
    // Without a config, saves stay enabled and `stubResult` keeps its -1.
    bool enabled = true;
    if (const QeConfig* config = application->getConfig())
        config->getBool("SaveSystem.EnableSaves", &enabled, true);
    worker->setSavesEnabled(enabled);
    if (const QeConfig* config = application->getConfig())
        config->getInt("SaveSystem.stubResult", &stubResult, -1);
    // A queue that can't be made doesn't fail initialise: dispatchQueue then returns at once, and
    // update still runs the worker.
    queue = qeNewFromPool<QeMessageQueue>(pool, messages, handlers, "SaveSystem");
    if (queue != nullptr)
        registerHandlers();
    commandsRegistered =
        QeDebugConsole::registerCommand("testSave", "Save Collection", kCollectionArguments, &onTestSave, this) == QE_OK;
    // The registration stands left of the `||` so that it runs whatever the first one returned.
    // The flag ends up true if either command was accepted, so with testSave registered and
    // testLoad refused, shutdown still unregisters.
    commandsRegistered =
        QeDebugConsole::registerCommand("testLoad", "Load Collection", kCollectionArguments, &onTestLoad, this) == QE_OK ||
        commandsRegistered;
    return QE_OK;
}

void SaveSystemModule::registerHandlers()
{
    queue->registerHandler<SaveRequest>(&onSave, this);
    queue->registerHandler<LoadRequest>(&onLoad, this);
    queue->registerHandler<SignoutRequest>(&onSignout, this);
    queue->registerHandler<ResetRequest>(&onReset, this);
    queue->registerHandler<ShutdownRequest>(&onShutdown, this);
}

QEerrno SaveSystemModule::update(const QeFrameTiming&)
{
    // Dispatching first means that a request handed over in this frame is already with the worker
    // when its update runs.
    dispatchQueue();
    if (worker != nullptr)
        worker->update();
    return QE_OK;
}

void SaveSystemModule::dispatchQueue()
{
    if (queue == nullptr)
        return;
    // The depth tells forgetRequester whether a handler is running further up the stack. The
    // forgotten list is emptied only when the outermost dispatch returns: earlier, messages still
    // queued would get their completions back; later, a new object at a reused address would lose
    // its own.
    ++dispatchDepth;
    queue->dispatch();
    if (--dispatchDepth == 0)
        forgottenCount = 0;
}

void SaveSystemModule::forgetRequester(const void* object)
{
    if (object == nullptr)
        return;
    // Requests the worker already holds are dealt with here; those still in the queue are caught
    // by keptRequest through the `forgotten` list.
    if (worker != nullptr)
        worker->forgetCompletions(object);
    if (forgottenCount == kMaxForgotten) {
        qeTraceChannel("GAME", "SaveSystem: too many requesters forgotten at once; the queue keeps one's completions\n");
        return;
    }
    forgotten[forgottenCount++] = object;
    // Its requests still in the queue reach the worker now, without their completions; inside a
    // dispatch the running one does the same with the rest.
    if (dispatchDepth == 0)
        dispatchQueue();
}

SaveRequest SaveSystemModule::keptRequest(const SaveRequest& request) const
{
    // Works on a copy, so the queued message keeps its fields. The save or load itself still goes
    // ahead; only the callback and its object are cleared.
    SaveRequest kept = request;
    for (uint32_t i = 0; i < forgottenCount; ++i) {
        if (forgotten[i] == request.completeObject) {
            kept.complete = nullptr;
            kept.completeObject = nullptr;
        }
    }
    return kept;
}

QEerrno SaveSystemModule::shutdown()
{
    // The commands were registered with this module as their `self` and use its worker, so they go
    // before the worker does.
    if (commandsRegistered)
        QeDebugConsole::unregisterCommands(this);
    commandsRegistered = false;
    if (pool == nullptr)
        return QE_OK;
    // Deletion runs against the order of creation: the handlers use the worker, and the worker was
    // built on `user`.
    if (queue != nullptr)
        qeDeleteFromPoolAndNull(pool, queue);
    if (worker != nullptr)
        qeDeleteFromPoolAndNull(pool, worker);
    if (user != nullptr)
        qeDeleteFromPoolAndNull(pool, user);
    return QE_OK;
}

const char* SaveSystemModule::storageTargetName() const
{
    return user != nullptr ? user->root : "";
}

QEerrno SaveSystemModule::registerSaveItem(SaveItem* item)
{
    if (item == nullptr)
        return qeSetErrno(QE_EINVAL);
    if (saveItemCount == kMaxSaveItems)
        return qeSetErrno(QE_ENOMEM);
    // The name is taken once, at registration; before initialise it would be empty. Both checks
    // come first, so a refused item keeps its old name.
    qeFixedStringCopy(item->name, sizeof item->name, storageTargetName());
    saveItems[saveItemCount++] = item;
    return QE_OK;
}

void SaveSystemModule::unregisterSaveItem(SaveItem* item)
{
    for (uint32_t i = 0; i < saveItemCount; ++i) {
        if (saveItems[i] != item)
            continue;
        // Closes the gap so the order is kept: removing A from A, B, C leaves B, C and a null
        // slot, with a count of 2. Only the first match is removed, and an unknown item changes
        // nothing.
        for (uint32_t j = i + 1; j < saveItemCount; ++j)
            saveItems[j - 1] = saveItems[j];
        saveItems[--saveItemCount] = nullptr;
        return;
    }
}

QEerrno SaveSystemModule::registerCollection(SaveCollection* collection)
{
    // The worker holds the collections, so registering fails with QE_EFAULT until initialise has
    // made it.
    return worker != nullptr ? worker->registerCollection(collection) : qeSetErrno(QE_EFAULT);
}

void SaveSystemModule::unregisterCollection(SaveCollection* collection)
{
    if (worker != nullptr)
        worker->unregisterCollection(collection);
}

bool SaveSystemModule::completeAsStub(const SaveRequest& request) const
{
    if (stubResult < 0)
        return false;
    // The completion runs synchronously, inside the queue's dispatch. With `stubResult` 0 the
    // requester hears code 0 at once, and the true returned below keeps the request from the
    // worker.
    if (request.complete != nullptr)
        request.complete(request.completeObject, QEerrno(stubResult));
    return true;
}

uint32_t SaveSystemModule::onSave(void* self, QeMessage* message)
{
    SaveSystemModule* module = static_cast<SaveSystemModule*>(self);
    // The forgotten check comes before the stub, so a stubbed answer can't reach a forgotten
    // requester either.
    const SaveRequest request = module->keptRequest(*static_cast<SaveRequest*>(message));
    if (!module->completeAsStub(request))
        module->worker->enqueueSave(request);
    return QE_DISPATCH_CONTINUE;
}

uint32_t SaveSystemModule::onLoad(void* self, QeMessage* message)
{
    SaveSystemModule* module = static_cast<SaveSystemModule*>(self);
    const SaveRequest request = module->keptRequest(*static_cast<SaveRequest*>(message));
    if (!module->completeAsStub(request))
        module->worker->enqueueLoad(request);
    return QE_DISPATCH_CONTINUE;
}

uint32_t SaveSystemModule::onSignout(void* self, QeMessage* message)
{
    static_cast<SaveSystemModule*>(self)->worker->cancelRequests(static_cast<SignoutRequest*>(message)->quadrant, false, false);
    return QE_DISPATCH_CONTINUE;
}

uint32_t SaveSystemModule::onReset(void* self, QeMessage*)
{
    // Reset and shutdown pass -1 in place of a quadrant, and differ only in the last flag.
    static_cast<SaveSystemModule*>(self)->worker->cancelRequests(-1, true, false);
    return QE_DISPATCH_CONTINUE;
}

uint32_t SaveSystemModule::onShutdown(void* self, QeMessage*)
{
    static_cast<SaveSystemModule*>(self)->worker->cancelRequests(-1, true, true);
    return QE_DISPATCH_CONTINUE;
}

QEerrno SaveSystemModule::consoleRequest(const QeConsoleArgList& args, bool save)
{
    if (args.count != 3 || args.args[2].text == nullptr) {
        QeDebugConsole::printf("Error: Incorrect number of arguments!");
        return qeSetErrno(QE_EINVAL);
    }
    const int32_t quadrant = args.args[1].i;
    if (quadrant < 0 || quadrant >= int32_t(SaveStorageWorker::kQuadrants)) {
        QeDebugConsole::printf("Error: quadrant %d is not 0 to 3", quadrant);
        return qeSetErrno(QE_EINVAL);
    }
    // For example, "testSave 0 2 Profile" gives storage slot 0, quadrant 2 and collection
    // "Profile". The request skips the queue, so the stub result doesn't apply to it.
    SaveRequest request;
    request.storageSlot = args.args[0].i;
    request.localIndex = quadrant;
    request.setCollection(args.args[2].text);
    if (save)
        worker->enqueueSave(request);
    else
        worker->enqueueLoad(request);
    return QE_OK;
}

QEerrno SaveSystemModule::onTestSave(const QeConsoleArgList& args, void* self)
{
    return static_cast<SaveSystemModule*>(self)->consoleRequest(args, true);
}

QEerrno SaveSystemModule::onTestLoad(const QeConsoleArgList& args, void* self)
{
    return static_cast<SaveSystemModule*>(self)->consoleRequest(args, false);
}

} // namespace game
