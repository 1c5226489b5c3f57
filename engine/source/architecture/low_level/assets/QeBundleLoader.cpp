// Bundle loader: its interface to other threads, section registration, set-up and the loop
// that waits for the stop event, the queue and the reads in flight. The load path is in
// QeBundleLoad.cpp, unplugging in QeBundleUnload.cpp.
#include "architecture/low_level/assets/QeBundleLoader.h"

#include "architecture/low_level/assets/QeBundleLoaderState.h"
#include "architecture/low_level/assets/QeBundleSection.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/threads/QeThread.h"
#include "base/core/xml/QeXmlReader.h"
#include "tasks/messaging/QeInterThreadDirectory.h"

#include <new>

namespace qevo {

// Loader ------------------------------------------------------------------------------------

QeBundleLoader::QeBundleLoader(const char* loaderName, QeIAllocPool* stagingPool, QeIAllocPool* generalPool,
                               QeIAllocPool* requests, QeStorageManager* storage, bool loadDependencies,
                               const char* root)
    : name(loaderName), rootPath(root), general(generalPool), requestPool(requests), state(nullptr), thread(nullptr),
      loaded(*generalPool)
{
    // The constructor cannot return an error, so a failed allocation leaves state or its queue
    // null and isValid() reports it. The destructor copes with each of these half-built forms.
    state = qeNewFromPool<QeBundleLoaderState>(general, *this, stagingPool, generalPool, storage, loadDependencies);
    if (state == nullptr)
        return;
    state->queue = qeNewFromPool<QeMessageQueue>(general, general, general, loaderName);
    if (state->queue == nullptr)
        return;
    // The handlers get state as their self pointer. They run inside dispatch(), which runPass
    // calls with sectionLock held, so they may use the section tables without locking again.
    state->queue->registerHandlerFor("loadBundle", &QeBundleLoaderState::onLoadBundle, state);
    state->queue->registerHandlerFor("bundleAllocated", &QeBundleLoaderState::onBundleAllocated, state);
    state->queue->registerHandlerFor("unloadBundle", &QeBundleLoaderState::onUnloadBundle, state);
    state->queue->registerHandlerFor("assetCreated", &QeBundleLoaderState::onAssetCreated, state);
    state->queue->registerHandlerFor("assetDestroyed", &QeBundleLoaderState::onAssetDestroyed, state);
}

QeBundleLoader::~QeBundleLoader()
{
    // The thread has to be gone first: everything after this line uses the loader thread's state
    // without a lock.
    stop();
    if (state == nullptr)
        return;
    // Nobody will answer the requests still queued or waiting: they end cancelled, not pending.
    state->closing = true;
    // Dispatching before the lists are walked means that an entry added by a handler here is still
    // completed below.
    if (state->queue != nullptr)
        state->queue->dispatch();
    for (uint32_t i = 0; i < state->loadRequests.size(); ++i)
        state->loadRequests[i]->complete(QE_BUNDLE_LOAD_CANCELLED, QE_ECANCELED);
    for (uint32_t i = 0; i < state->unloadRequests.size(); ++i)
        if (state->unloadRequests[i].handle)
            state->unloadRequests[i].handle->complete(QE_BUNDLE_UNLOAD_FAILED, QE_ECANCELED);
    state->loadRequests.clear();
    state->unloadRequests.clear();
    // Cancelling only asks; the wait makes sure that storage has finished with the buffers before
    // the loop below frees the staging blocks. Entries in failedReads need neither, as those reads
    // were never started.
    for (uint32_t i = 0; i < state->waitList.size(); ++i) {
        state->storage->cancelRequest(state->waitList[i].request);
        state->waitList[i].request->wait(QE_WAIT_INFINITE);
    }
    state->waitList.clear();
    // Only the Bundle is deleted here. Its list node stays until clear(), so next(n) can still
    // step from it.
    for (auto* n = state->bundles.first(); n != state->bundles.end(); n = state->bundles.next(n)) {
        Bundle* b = n->value.value;
        // The staging block belongs to another pool than the record and Bundle has no destructor
        // that returns it, so it is given back separately.
        if (b->staging != nullptr)
            state->staging->deallocate(b->staging);
        qeDeleteFromPool(general, b);
    }
    state->bundles.clear();
    for (uint32_t i = 0; i < state->sections.size(); ++i) {
        SectionLink* link = state->sections[i];
        // The link holds a plain pointer to its outbox, so the outbox goes first.
        qeDeleteFromPool(general, link->outbox);
        qeDeleteFromPool(general, link);
    }
    // The queue goes before state, which holds the pointer to it.
    qeDeleteFromPool(general, state->queue);
    qeDeleteFromPool(general, state);
}

bool QeBundleLoader::isValid() const
{
    return state != nullptr && state->queue != nullptr && state->queue->isOpen();
}

QeMessageQueue* QeBundleLoader::getQueue() const
{
    return state != nullptr ? state->queue : nullptr;
}

QEerrno QeBundleLoader::initialise(const char* documentPath)
{
    if (!isValid())
        return qeSetErrno(QE_ENOMEM);
    QEerrno err = QE_OK;
    QeStorageBuffer buffer = {nullptr, 0};
    // Storage allocates the buffer from the general pool and this function gives it back. The
    // pointer starts null, so one deallocate below serves the failed paths as well.
    QeStorageRequestRef read = state->storage->requestRead(documentPath, general, &buffer, 0, 0, 2, 0, 16);
    if (!read) {
        err = QE_ENOMEM;
    } else {
        // This blocks the calling thread until the read ends. The result of the request is the
        // byte count, which becomes the length of the XML stream.
        err = read->wait(QE_WAIT_INFINITE);
        if (err == QE_OK) {
            QeMemoryReadStream stream(buffer.data, uint32_t(read->getResult()));
            QeXmlReader reader(&stream, general, 768);
            // True enters the document's pairs; removeDependencies passes false to take them out.
            // No lock is held here, so initialise has to run before start().
            err = state->dependencies.read(reader, true);
        }
    }
    general->deallocate(buffer.data);
    // These two ids have a name but no SectionLink: the loader handles them itself, and
    // sectionName() must find them even when the document could not be read.
    state->sectionNames.pushBack(SectionName{kTempId, "temp"});
    state->sectionNames.pushBack(SectionName{kTocId, "_toc"});
    if (err != QE_OK)
        qeTrace("BundleLoader: dependency document %s: error %d\n", documentPath, int(err));
    return err;
}

QEerrno QeBundleLoader::start()
{
    // The pointer stays set until stop() deletes the thread, so a second start is refused until
    // then.
    if (thread != nullptr)
        return qeSetErrno(QE_EALREADY);
    thread = qeNewFromPool<QeThread>(general, name.c_str(), 65536u);
    if (thread == nullptr)
        return qeSetErrno(QE_ENOMEM);
    return thread->run(&threadMain, this);
}

void QeBundleLoader::stop()
{
    if (thread == nullptr)
        return;
    // The signal ends the wait inside runPass, whose next result ends threadMain. Only after the
    // join can the thread object be deleted.
    thread->signal();
    thread->wait(QE_WAIT_INFINITE);
    qeDeleteFromPoolAndNull(general, thread);
}

uint32_t QeBundleLoader::threadMain(QeEvent* signal, void* self)
{
    QeBundleLoader* loader = static_cast<QeBundleLoader*>(self);
    // The loop ends when the stop event is signalled, or at once when the loader is not valid.
    while (loader->runPass(signal, QE_WAIT_INFINITE)) {
    }
    return 0;
}

QEerrno QeBundleLoader::addSection(QeBundleSection* section)
{
    if (!isValid() || section == nullptr || section->getQueue() == nullptr)
        return qeSetErrno(QE_EINVAL);
    sectionLock.lock();
    QEerrno err = QE_OK;
    if (state->findSection(section->getId()) != nullptr) {
        err = QE_EALREADY;
    } else {
        void* linkMemory = general->allocate(sizeof(SectionLink), alignof(SectionLink));
        void* boxMemory = general->allocate(sizeof(QeMessageOutbox), alignof(QeMessageOutbox));
        // Everything that can fail comes first: two blocks and room in two arrays. After this test
        // the pushes cannot run out of memory, so a section is entered in both tables or in
        // neither. On failure either block may be null, and room already reserved simply stays as
        // spare capacity.
        if (linkMemory == nullptr || boxMemory == nullptr || state->sections.reserveMore(1) != QE_OK ||
            state->sectionNames.reserveMore(1) != QE_OK) {
            general->deallocate(linkMemory);
            general->deallocate(boxMemory);
            err = QE_ENOMEM;
        } else {
            SectionLink* link = new (linkMemory) SectionLink{section->getId(), {},
                                                              QeInterThreadDirectory::lookupIdRef(section->getQueue()->getId()),
                                                              new (boxMemory) QeMessageOutbox(*general)};
            qeFixedStringCopy(link->name, sizeof(link->name), section->getName());
            state->sections.pushBack(link);
            SectionName entry{section->getId(), {}};
            qeFixedStringCopy(entry.name, sizeof(entry.name), section->getName());
            state->sectionNames.pushBack(entry);
            // The loader thread uses the table only under sectionLock, so the section has its
            // reply queue before any message can go to it through the new link.
            section->setLoaderQueue(QeInterThreadDirectory::lookupIdRef(state->queue->getId()));
        }
    }
    sectionLock.unlock();
    return err == QE_OK ? QE_OK : qeSetErrno(err);
}

QEerrno QeBundleLoader::removeSection(QeBundleSection* section)
{
    if (!isValid() || section == nullptr)
        return qeSetErrno(QE_EINVAL);
    // This waits for a pass that is handling messages, so no handler is using the link when it is
    // deleted.
    sectionLock.lock();
    QEerrno err = QE_ENOENT;
    for (uint32_t i = 0; i < state->sections.size(); ++i) {
        SectionLink* link = state->sections[i];
        if (link->id != section->getId())
            continue;
        qeDeleteFromPool(general, link->outbox);
        qeDeleteFromPool(general, link);
        // Erasing moves the later links down, so the loop must not go on with the same index. One
        // match is enough because addSection refuses a second section with the same id.
        state->sections.eraseAt(i);
        err = QE_OK;
        break;
    }
    // The name table needs its own search because its indexes differ: after initialise, "temp" and
    // "_toc" take places 0 and 1, so the first section added sits at 0 in sections but at 2 here.
    for (uint32_t i = 0; i < state->sectionNames.size(); ++i) {
        if (state->sectionNames[i].id == section->getId()) {
            state->sectionNames.eraseAt(i);
            break;
        }
    }
    sectionLock.unlock();
    section->setLoaderQueue(QeRef());
    return err == QE_OK ? QE_OK : qeSetErrno(err);
}

// The loader thread reads the dependency map while it dispatches, under the section lock.
QEerrno QeBundleLoader::addDependencies(QeStream& document)
{
    QeXmlReader reader(&document, general, 768);
    sectionLock.lock();
    const QEerrno err = state->dependencies.read(reader, true);
    sectionLock.unlock();
    return err;
}

QEerrno QeBundleLoader::removeDependencies(QeStream& document)
{
    QeXmlReader reader(&document, general, 768);
    sectionLock.lock();
    // False removes the document's pairs instead of entering them.
    const QEerrno err = state->dependencies.read(reader, false);
    sectionLock.unlock();
    return err;
}

// Gives the message a new request handle and posts it; a message that cannot be posted completes
// its request as failed at once. Null when no handle can be had.
template <class Message>
static QeBundleRequestRef postRequest(QeIAllocPool* requests, QeMessageQueue* queue, Message& m, uint32_t failed)
{
    // The caller and the message share this request; the loader completes it through the message's
    // reference.
    m.request = QeBundleRequestRef(QeBundleRequest::create(requests, m.bundleId));
    if (!m.request)
        return QeBundleRequestRef();
    // Without a valid loader the queue is null. The caller still gets a handle, already completed
    // as failed, so null keeps the single meaning that no handle could be made.
    QEerrno err = queue != nullptr ? queue->post(m) : QE_EDOOFUS;
    if (err != QE_OK)
        m.request->complete(failed, err);
    return m.request;
}

QeBundleRequestRef QeBundleLoader::requestLoad(const char* path)
{
    LoadBundleMessage m;
    // The call fills m.path with the normal form and returns the id. Unloads and isLoaded use the
    // same function, so they reach the same id for a path.
    m.bundleId = qeNormaliseBundlePath(path, m.path);
    return postRequest(requestPool, isValid() ? state->queue : nullptr, m, QE_BUNDLE_LOAD_FAILED);
}

QeBundleRequestRef QeBundleLoader::requestUnloadById(uint32_t bundleId)
{
    UnloadBundleMessage m;
    m.bundleId = bundleId;
    return postRequest(requestPool, isValid() ? state->queue : nullptr, m, QE_BUNDLE_UNLOAD_FAILED);
}

QeBundleRequestRef QeBundleLoader::requestUnload(const char* path)
{
    char normal[QE_BUNDLE_PATH_SIZE];
    return requestUnloadById(qeNormaliseBundlePath(path, normal));
}

// One request per item, appended to out; the last non-zero error (12 for a missing handle or a
// full array).
template <class Item, class Request>
static QEerrno requestEach(const Item* items, uint32_t count, QeArray<QeBundleRequestRef>* out, Request request)
{
    QEerrno last = QE_OK;
    for (uint32_t i = 0; i < count; ++i) {
        QeBundleRequestRef r = request(items[i]);
        // An error does not end the loop. With three items and no handle for the second, out gains
        // two handles and the result is 12, so positions in out need not match the items. When
        // only the push fails, the request has been made all the same and just its handle is lost.
        if (!r || out->pushBack(r) != QE_OK)
            last = QE_ENOMEM;
    }
    return last;
}

QEerrno QeBundleLoader::requestLoadMany(const char* const* paths, uint32_t count, QeArray<QeBundleRequestRef>* out)
{
    return requestEach(paths, count, out, [this](const char* path) { return requestLoad(path); });
}

QEerrno QeBundleLoader::requestUnloadMany(const char* const* paths, uint32_t count, QeArray<QeBundleRequestRef>* out)
{
    return requestEach(paths, count, out, [this](const char* path) { return requestUnload(path); });
}

QEerrno QeBundleLoader::requestUnloadManyById(const uint32_t* ids, uint32_t count, QeArray<QeBundleRequestRef>* out)
{
    return requestEach(ids, count, out, [this](uint32_t id) { return requestUnloadById(id); });
}

bool QeBundleLoader::isLoaded(const char* path)
{
    char normal[QE_BUNDLE_PATH_SIZE];
    return isLoadedById(qeNormaliseBundlePath(path, normal));
}

bool QeBundleLoader::isLoadedById(uint32_t bundleId)
{
    QeReadScope hold(loadedLock);
    return loaded.find(bundleId) >= 0;
}

int32_t QeBundleLoader::getBundleState(uint32_t bundleId)
{
    Bundle* b = state != nullptr ? state->findBundle(bundleId) : nullptr;
    return b != nullptr ? int32_t(b->state) : -1;
}

uint32_t QeBundleLoader::getPendingLoadCount()
{
    return state != nullptr ? state->pendingLoads.size() : 0;
}

uint32_t QeBundleLoader::getLoadReferences(uint32_t bundleId)
{
    Bundle* b = state != nullptr ? state->findBundle(bundleId) : nullptr;
    return b != nullptr ? b->loadReferences : 0;
}

bool QeBundleLoader::runPass(QeEvent* stop, uint32_t timeoutMs)
{
    if (!isValid())
        return false;
    QeBundleLoaderState& s = *state;
    // The section table may change from other threads; the pass works under its lock, but not
    // while it waits.
    sectionLock.lock();
    // Messages held back by a full section ring get another try before anything else; the result
    // decides below how long the pass may wait.
    const bool outboxesEmpty = s.flushOutboxes();
    // A read that could not start has no event to wait for, so it is reported here, one per pass
    // and without waiting. The entry is copied and erased first because readDone may start further
    // reads that change the array.
    if (!s.failedReads.isEmpty()) {
        const WaitEntry entry = s.failedReads[0];
        s.failedReads.eraseAt(0);
        s.readDone(entry, QE_ENOMEM);
        s.endPass();
        sectionLock.unlock();
        return true;
    }
    // The order is stop event when given, queue, then reads. With a stop event the queue is at 1
    // and the first read at 2, so index 4 means waitList[2]; without one they are at 0 and 1.
    QeSyncObject* objects[QE_MAX_WAIT_OBJECTS];
    uint32_t count = 0;
    if (stop != nullptr)
        objects[count++] = stop;
    const uint32_t queueIndex = count;
    objects[count++] = s.queue;
    const uint32_t firstRead = count;
    // Reads beyond the limit are not waited for in this pass. They move up as earlier entries are
    // erased.
    for (uint32_t i = 0; i < s.waitList.size() && count < QE_MAX_WAIT_OBJECTS; ++i)
        objects[count++] = &s.waitList[i].request->getEvent();
    // Holding the lock during the wait would block addSection for as long as the loader is idle.
    // The wait list does not change meanwhile, since only this thread touches it, so the event
    // pointers and indexes stay good.
    sectionLock.unlock();
    // A full ring gives no event when it has room again, so the wait is cut to 2 ms; a timeout of
    // 0 or 1 stays as it is.
    if (!outboxesEmpty && timeoutMs > kRetryMs)
        timeoutMs = kRetryMs;
    uint32_t index = 0;
    const QEerrno waited = qeWaitForMultiple(objects, count, timeoutMs, false, &index);
    if (waited == QE_OK && stop != nullptr && index == 0)
        return false;
    sectionLock.lock();
    if (waited == QE_OK) {
        if (index == queueIndex) {
            s.queue->dispatch();
        } else if (index >= firstRead) {
            // The copy keeps the request alive after the erase, for getStatus and for readDone,
            // which may itself add reads to the list.
            const WaitEntry entry = s.waitList[index - firstRead];
            s.waitList.eraseAt(index - firstRead);
            s.readDone(entry, entry.request->getStatus());
        }
    }
    // This also runs after a timeout, when nothing was handled, and sends what the handlers left
    // in the outboxes.
    s.endPass();
    sectionLock.unlock();
    return true;
}

// Loaded list -------------------------------------------------------------------------------

void QeBundleLoaderState::setLoaded(uint32_t id, bool isLoaded)
{
    QeWriteScope hold(loader.loadedLock);
    // Search and change happen under one write lock, so an id is in the list at most once and
    // repeating a call has no effect.
    const int64_t at = loader.loaded.find(id);
    if (isLoaded && at < 0)
        loader.loaded.pushBack(id);
    else if (!isLoaded && at >= 0)
        loader.loaded.eraseAt(uint32_t(at));
}

} // namespace qevo
