// The load path of the bundle loader: requests, the start and open steps, staging memory, the
// table of contents, section reads, creation in dependency order, finishing and failing. A
// failure always ends in completed requests: the bundle is torn down (reads cancelled and waited
// for, blocks given back, created assets unplugged) and its requests, and those of every bundle
// that depends on it, are completed.
#include "architecture/low_level/assets/QeBundleLoaderState.h"

#include "architecture/low_level/assets/QeBundleSection.h"
#include "architecture/low_level/storage/manager/QeDirectoryListing.h"
#include "base/core/QeTrace.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"

#include <cinttypes>
#include <cstring>

namespace qevo {

// Requests ----------------------------------------------------------------------------------

uint32_t QeBundleLoaderState::onLoadBundle(void* self, QeMessage* message)
{
    const LoadBundleMessage* m = static_cast<const LoadBundleMessage*>(message);
    QeBundleLoaderState* state = static_cast<QeBundleLoaderState*>(self);
    // While the loader is closing, the request is completed as cancelled here rather than queued,
    // so its holder is not left waiting for a load that will not start.
    if (state->closing)
        m->request->complete(QE_BUNDLE_LOAD_CANCELLED, QE_ECANCELED);
    else
        state->handleLoad(m->bundleId, m->path, m->request);
    return QE_DISPATCH_CONTINUE;
}

void QeBundleLoaderState::handleLoad(uint32_t id, const char* path, const QeBundleRequestRef& request)
{
    // An existing record means the bundle is loaded or on its way, so the request adds a load
    // reference. If the bundle is loaded, the request completes at once; otherwise it joins
    // loadRequests until completeLoads() finds it by bundle id.
    Bundle* b = findBundle(id);
    if (b != nullptr) {
        ++b->loadReferences;
        if (loader.isLoadedById(id))
            request->complete(QE_BUNDLE_LOADED, QE_OK);
        else if (loadRequests.pushBack(request) != QE_OK)
            request->complete(QE_BUNDLE_LOAD_FAILED, QE_ENOMEM);
        return;
    }
    // The step runs before the request is queued on purpose: startStep() treats a non-empty
    // loadRequests as a load in progress, so queueing first would make this bundle wait for
    // itself. It also means nothing below may complete the bundle synchronously.
    QEerrno err = startStep(id, path);
    if (err != QE_OK && err != kQueued)
        request->complete(QE_BUNDLE_LOAD_FAILED, err);
    else if (loadRequests.pushBack(request) != QE_OK)
        request->complete(QE_BUNDLE_LOAD_FAILED, QE_ENOMEM);
}

namespace {
// Collects dependency paths as copies, so that the loop in startStep(), which calls itself and
// changes loader state, runs after the visit of the dependency table has ended.
struct DependencyList {
    explicit DependencyList(QeIAllocPool& pool) : paths(pool) {}
    QeArray<PendingPath> paths;
    static void add(const char* path, void* context)
    {
        PendingPath p;
        qeFixedStringCopy(p.text, sizeof(p.text), path);
        static_cast<DependencyList*>(context)->paths.pushBack(p);
    }
};
} // namespace

// Starts the dependencies first, then opens the bundle or puts it in pendingLoads. QE_OK means
// opened, kQueued means waiting, anything else is a failure. Example: B needs A and neither is
// known. The call for B starts A and queues a request for it, so loadRequests is no longer empty
// and B goes to pendingLoads; when A finishes, runPendingLoads() opens B.
QEerrno QeBundleLoaderState::startStep(uint32_t id, const char* path)
{
    DependencyList deps(*general);
    dependencies.forEach(id, &DependencyList::add, &deps);
    bool openNow = !pendingContains(path);
    // Ids of the dependencies that this call has referenced or started, kept so that a later
    // failure in the loop can give them back.
    QeArray<uint32_t> remembered(*general);
    QEerrno depResult = QE_OK;
    for (uint32_t i = 0; i < deps.paths.size() && (depResult == QE_OK || depResult == kQueued); ++i) {
        char normal[QE_BUNDLE_PATH_SIZE];
        const uint32_t depId = qeNormaliseBundlePath(deps.paths[i].text, normal);
        Bundle* dep = findBundle(depId);
        if (dep != nullptr) {
            ++dep->loadReferences;
            remembered.pushBack(depId);
            // A dependency that has a record but is not loaded yet still holds this bundle back,
            // because its assets may not exist when ours are created.
            if (dep->state != BUNDLE_LOADED)
                openNow = false;
            continue;
        }
        openNow = false;
        // With automatic dependency loading off, a missing dependency is not started. The bundle
        // then either queues behind a load in progress, or is refused with QE_EIO further down.
        if (!loadDependencies)
            continue;
        // The dependency gets a request of its own. Besides tracking its outcome, the request
        // keeps loadRequests non-empty, which makes the bundle that needs it queue up below.
        QeBundleRequestRef handle(QeBundleRequest::create(loader.requestPool, depId));
        depResult = startStep(depId, normal);
        if (depResult == QE_OK || depResult == kQueued) {
            remembered.pushBack(depId);
            if (handle)
                loadRequests.pushBack(handle);
        } else if (handle) {
            handle->complete(QE_BUNDLE_LOAD_FAILED, depResult);
        }
    }
    // A dependency that could not start fails this bundle now: queued behind other loads it
    // would wait for a dependency that never comes.
    if (depResult != QE_OK && depResult != kQueued) {
        for (uint32_t i = 0; i < remembered.size(); ++i) {
            // The references are given back through the ordinary unload message, so the release is
            // handled as a separate step and not in the middle of this one.
            UnloadBundleMessage m;
            m.bundleId = remembered[i];
            queue->post(m);
        }
        return depResult;
    }
    bool destroying = false;
    for (auto* n = bundles.first(); n != bundles.end(); n = bundles.next(n))
        destroying = destroying || n->value.value->destructionsInFlight != 0;
    // Loads run one at a time, and none starts while a bundle still has destructions in flight.
    // This test comes before openNow, so a bundle with its dependencies loaded can be queued too.
    if (destroying || !loadRequests.isEmpty()) {
        PendingPath p;
        qeFixedStringCopy(p.text, sizeof(p.text), path);
        if (pendingLoads.pushBack(p) != QE_OK)
            return qeSetErrno(QE_ENOMEM);
        return kQueued;
    }
    if (openNow)
        return openStep(id, path);
    if (!loadDependencies)
        return qeSetErrno(QE_EIO);
    PendingPath p;
    qeFixedStringCopy(p.text, sizeof(p.text), path);
    if (pendingLoads.pushBack(p) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    return kQueued;
}

static bool endsWith(const char* text, const char* suffix)
{
    const size_t n = strlen(text), m = strlen(suffix);
    return n >= m && strcmp(text + n - m, suffix) == 0;
}

// Creates the bundle's record, sizes its section files and asks for memory to read the table of
// contents. Listing and sizing are waited for here, so the caller blocks on storage. Once the
// record is inserted, a failure must remove it again with destroyRecord(), or a later request
// would find a bundle that makes no progress.
QEerrno QeBundleLoaderState::openStep(uint32_t id, const char* path)
{
    Bundle* b = qeNewFromPool<Bundle>(general, *general);
    if (b == nullptr)
        return qeSetErrno(QE_ENOMEM);
    b->id = id;
    qeFixedStringCopy(b->path, sizeof(b->path), path);
    if (bundles.insert(id, b) != QE_OK) {
        qeDeleteFromPool(general, b);
        return qeSetErrno(QE_ENOMEM);
    }
    // Dependencies this bundle holds a load reference on, released with it.
    DependencyList deps(*general);
    dependencies.forEach(id, &DependencyList::add, &deps);
    for (uint32_t i = 0; i < deps.paths.size(); ++i) {
        char normal[QE_BUNDLE_PATH_SIZE];
        b->heldDependencies.pushBack(qeNormaliseBundlePath(deps.paths[i].text, normal));
    }
    QEerrno err = QE_OK;
    const size_t length = strlen(path);
    // Both length checks set errno to QE_ENAMETOOLONG but return QE_ENOENT, and the returned value
    // is what reaches the request.
    if (length > 258) {
        qeSetErrno(QE_ENAMETOOLONG);
        err = QE_ENOENT;
    } else if (qeStringFormat(b->folder, sizeof(b->folder), "%s%s/", loader.getRootPath(), path) >=
               int(sizeof(b->folder))) {
        qeSetErrno(QE_ENAMETOOLONG);
        err = QE_ENOENT;
    }
    QeDirectoryListing listing(*general);
    if (err == QE_OK) {
        QeStorageRequestRef list = storage->listDirectory(b->folder, &listing);
        // The request fills the listing on this stack frame, so it has to be waited for before the
        // listing is used or goes out of scope. A null request counts as out of memory.
        err = list ? list->wait(QE_WAIT_INFINITE) : QE_ENOMEM;
    }
    for (uint32_t i = 0; err == QE_OK && i < listing.fileCount(); ++i) {
        const char* file = listing.file(i);
        // Only section files are sized: other files in the folder do not concern the loader.
        if (!endsWith(file, ".bundle"))
            continue;
        // A section file is a four-character id followed by ".bundle": 4 + 7 = 11 characters, as
        // in "_toc.bundle". A ".bundle" file with another length fails the whole bundle rather
        // than being skipped, since its first four characters would not be its id.
        if (strlen(file) != 11) {
            qeTrace("BundleLoader: %s%s is not a section file name\n", b->folder, file);
            err = QE_EINVAL;
            break;
        }
        char filePath[QE_STORAGE_PATH_SIZE];
        qeStringFormat(filePath, sizeof(filePath), "%s%s", b->folder, file);
        uint64_t size = 0, stored = 0, rounded = 0;
        QeStorageRequestRef sizing = storage->requestFileSize(filePath, &size, &stored, &rounded);
        err = sizing ? sizing->wait(QE_WAIT_INFINITE) : QE_ENOMEM;
        if (err != QE_OK)
            break;
        if (uint32_t(size) == 0) {
            qeTrace("BundleLoader: %s is empty\n", filePath);
            err = QE_EPERM;
            break;
        }
        SectionState section{qeFourCCFromText(file), SECTION_TO_READ, nullptr, uint32_t(size), storage->getPageSize(), 0,
                             false};
        if (b->sections.pushBack(section) != QE_OK)
            err = QE_ENOMEM;
    }
    // The pointer is taken after the last pushBack, because growing the array can move its
    // elements.
    SectionState* toc = err == QE_OK ? findState(*b, kTocId) : nullptr;
    if (err == QE_OK && toc == nullptr) {
        qeTrace("BundleLoader: %s has no _toc section\n", b->folder);
        err = QE_EIO;
    }
    if (err != QE_OK) {
        qeTrace("BundleLoader: cannot open bundle \"%s\": %d\n", path, int(err));
        destroyRecord(b);
        return err;
    }
    // A null block is not an error here: the request is either deferred or its failure has been
    // posted. In both cases bundleAllocated() carries on with kTocId, which is why the function
    // still returns QE_OK.
    void* block = allocateStaging(id, toc->fileSize, kTocId);
    if (block != nullptr) {
        toc->memory = block;
        toc->state = SECTION_MEMORY_READY;
        startRead(*b, *toc, block, toc->fileSize);
        b->state = BUNDLE_READING;
    }
    return QE_OK;
}

// Staging memory ----------------------------------------------------------------------------

void* QeBundleLoaderState::allocateStaging(uint32_t bundleId, uint32_t size, uint32_t sectionId)
{
    // Returns a block at once, or null when the answer comes later through bundleAllocated(). Null
    // therefore covers both a deferred request and a posted failure, and callers treat the two
    // alike.
    if (staging->getLargestFreeBlock(QE_BUNDLE_STAGING_ALIGNMENT) >= size) {
        void* block = staging->allocate(size, QE_BUNDLE_STAGING_ALIGNMENT);
        if (block != nullptr)
            return block;
    }
    // A deferred request is retried by freeStaging(). One as large as the whole staging memory is
    // not deferred, nor is one made when no byte is free; both take the failure path below.
    if (size < staging->getSize() && staging->getFreeBytes() != 0 &&
        deferredStaging.pushBack(DeferredStaging{bundleId, sectionId, size}) == QE_OK)
        return nullptr;
    // The failure is posted instead of calling fail() directly: openStep() and tocStep() still use
    // the bundle after this returns, and fail() would tear it down under them.
    QeBundleAllocatedMessage m;
    m.bundleId = bundleId;
    m.sectionId = sectionId;
    m.alignment = QE_BUNDLE_STAGING_ALIGNMENT;
    m.error = QE_ENOMEM;
    queue->post(m);
    return nullptr;
}

void QeBundleLoaderState::freeStaging(void* block)
{
    // Null is accepted, so finish() and fail() can pass a staging pointer that was never set.
    if (block == nullptr)
        return;
    staging->deallocate(block);
    if (deferredStaging.isEmpty())
        return;
    // Waiting requests are served in order of arrival: if the first does not fit, a smaller one
    // behind it is not tried. The entry is copied because it is erased before its values are used.
    const DeferredStaging first = deferredStaging[0];
    if (staging->getLargestFreeBlock(QE_BUNDLE_STAGING_ALIGNMENT) >= first.size) {
        void* granted = staging->allocate(first.size, QE_BUNDLE_STAGING_ALIGNMENT);
        if (granted != nullptr) {
            deferredStaging.eraseAt(0);
            // This runs another bundle's next step inside the free, and that step can start reads
            // or fail its bundle. The entry is erased first so that a nested freeStaging() does
            // not grant it twice.
            bundleAllocated(first.bundleId, first.sectionId, 0, granted, QE_OK);
            return;
        }
    }
    if (staging->getFreeBytes() == 0) {
        deferredStaging.eraseAt(0);
        bundleAllocated(first.bundleId, first.sectionId, 0, nullptr, QE_ENOMEM);
    }
}

// Starts one section read and hands it to waitList. It returns nothing: if the read cannot be
// started or tracked, the failure goes to failedReads to be reported later, so the caller can
// treat the read as started in either case.
void QeBundleLoaderState::startRead(Bundle& b, SectionState& s, void* buffer, uint32_t size)
{
    s.state = SECTION_READING;
    char filePath[QE_STORAGE_PATH_SIZE];
    const char* sectionText = sectionName(s.id);
    // The id holds its text with the first character in the lowest byte. For example, 0x34333231
    // gives "1234" and so the file 1234.bundle.
    char fallback[5] = {char(s.id), char(s.id >> 8), char(s.id >> 16), char(s.id >> 24), 0};
    qeStringFormat(filePath, sizeof(filePath), "%s%s.bundle", b.folder, sectionText != nullptr ? sectionText : fallback);
    QeStorageRequestRef read = storage->requestReadInto(filePath, QeStorageBuffer{buffer, size}, 0, size, 2, true);
    if (read && waitList.pushBack(WaitEntry{b.id, s.id, read}) == QE_OK)
        return;
    // Not waited for, the read would never be looked at again: finish it and report it failed.
    if (read) {
        // Cancelling alone is not enough: until the wait returns, the read may still write into a
        // buffer that the bundle's teardown gives back.
        storage->cancelRequest(read);
        read->wait(QE_WAIT_INFINITE);
    }
    if (failedReads.pushBack(WaitEntry{b.id, s.id, QeStorageRequestRef()}) != QE_OK)
        qeTrace("BundleLoader: %s: a failed read cannot be reported\n", b.path);
}

// Table of contents -------------------------------------------------------------------------

void QeBundleLoaderState::tocStep(uint32_t bundleId, QEerrno status)
{
    Bundle* b = findBundle(bundleId);
    if (b == nullptr)
        return; // a reply for a bundle a failure has torn down
    SectionState* toc = findState(*b, kTocId);
    // Cancellation is kept apart from failure because completeLoads() passes a failure on to
    // dependent bundles, but not a cancellation.
    if (status == QE_ECANCELED) {
        toc->state = SECTION_READ_CANCELLED;
        fail(*b, QE_ECANCELED, QE_BUNDLE_LOAD_CANCELLED);
        return;
    }
    if (status != QE_OK) {
        toc->state = SECTION_READ_FAILED;
        qeTrace("BundleLoader: reading %s_toc.bundle failed: %d\n", b->folder, int(status));
        fail(*b, QE_EIO, QE_BUNDLE_LOAD_FAILED);
        return;
    }
    toc->state = SECTION_DONE;
    // One element per section in the same order, so the asset counts that the parser fills in can
    // be copied back by index. The reserve comes first so that the pushBack calls need no growth.
    QeArray<QeTocSectionFile> files(*general);
    QEerrno err = files.reserve(b->sections.size());
    for (uint32_t i = 0; err == QE_OK && i < b->sections.size(); ++i)
        files.pushBack(QeTocSectionFile{b->sections[i].id, b->sections[i].fileSize, 0});
    if (err == QE_OK) {
        err = b->toc.parse(toc->memory, toc->fileSize, files.at(0), files.size(), kTempId);
        // The parser's line says what is wrong; this one says which file.
        if (err != QE_OK && err != QE_ENOMEM)
            qeTrace("BundleLoader: %s_toc.bundle is not a table of contents this bundle can use\n", b->folder);
    }
    // The block goes back before the larger staging block is requested, so its space can be used
    // for that. The parsed table is read long after this, so it must keep no pointers into the
    // block. Clearing the pointer stops fail() from freeing it again.
    freeStaging(toc->memory);
    toc->memory = nullptr;
    if (err == QE_OK) {
        for (uint32_t i = 0; i < files.size(); ++i)
            b->sections[i].assetCount = files[i].assetCount;
        err = b->entryStates.resize(b->toc.size(), uint8_t(ENTRY_PENDING));
    }
    for (uint32_t i = 0; err == QE_OK && i < b->toc.size(); ++i) {
        // The index maps an asset id to one entry, which is why a second entry with the same id
        // cannot be accepted.
        err = b->entryIndex.insert(b->toc[i].assetId, i);
        if (err == QE_EEXIST) {
            qeTrace("BundleLoader: %s lists asset 0x%016" PRIx64 " twice\n", b->path, b->toc[i].assetId);
            err = QE_EINVAL;
        }
    }
    for (uint32_t i = 0; err == QE_OK && i < b->toc.size(); ++i) {
        const QeTocEntry& e = b->toc[i];
        // The dependency lists are inverted here: the key is the asset waited for, the value the
        // index of the waiting entry. If entry 3 needs A and B, the pairs are (A, 3) and (B, 3),
        // and entryDone() for A finds entry 3 without a search through the table.
        for (uint32_t k = 0; err == QE_OK && k < e.dependencyCount; ++k)
            err = b->dependants.insert(b->toc.dependenciesOf(e)[k], i);
    }
    // Every record's section must have been registered by a module: its factory runs there.
    for (uint32_t i = 0; err == QE_OK && i < b->toc.size(); ++i) {
        if (findSection(b->toc[i].sectionId) == nullptr) {
            qeTrace("BundleLoader: %s needs a section no module registered\n", b->path);
            err = QE_EPERM;
        }
    }
    if (err != QE_OK) {
        fail(*b, err, QE_BUNDLE_LOAD_FAILED);
        return;
    }
    // Counts the entries that are neither shared nor created yet; entryDone() lowers it, and zero
    // means that the bundle can finish. An empty table finishes at once, without staging memory or
    // reads.
    b->pendingEntries = b->toc.size();
    if (b->pendingEntries == 0) {
        finish(*b);
        return;
    }
    uint32_t largest = 0;
    for (uint32_t i = 0; i < b->sections.size(); ++i) {
        // This also resets the table of contents' own section, which has been read already. That
        // does no harm, as readSections() skips it by id and sectionStep() does not count
        // SECTION_TO_READ as unfinished.
        b->sections[i].state = SECTION_TO_READ;
        if (b->sections[i].fileSize > largest)
            largest = b->sections[i].fileSize;
    }
    // Entries that another bundle created already are shared, not created again.
    bool anyToCreate = false;
    for (uint32_t i = 0; i < b->toc.size(); ++i) {
        QeTocEntry& e = b->toc[i];
        AssetRecord* record = records.findValue(e.assetId);
        if (record != nullptr) {
            // The reference keeps the shared asset's record tied to this bundle as well.
            // ENTRY_SHARED also keeps the entry out of the allocation, copy and creation steps,
            // which handle ENTRY_PENDING.
            ++record->references;
            b->entryStates[i] = ENTRY_SHARED;
            continue;
        }
        anyToCreate = true;
        if (createRecord(*b, e) != QE_OK) {
            fail(*b, QE_ENOMEM, QE_BUNDLE_LOAD_FAILED);
            return;
        }
        // An entry without data needs no block, so it is not counted. With sizes 100, 0 and 40,
        // two allocations are requested and reads wait for two replies.
        if (e.size != 0) {
            ++b->allocationsRequested;
            QeAllocateBundleMessage m;
            m.bundleId = b->id;
            m.sectionId = e.sectionId;
            m.assetId = e.assetId;
            m.size = e.size;
            m.alignment = e.alignment != 0 ? e.alignment : 1;
            if (postToSection(e.sectionId, m) != QE_OK) {
                --b->allocationsRequested;
                fail(*b, QE_ENOMEM, QE_BUNDLE_LOAD_FAILED);
                return;
            }
        }
    }
    // Shared assets exist already, so they are settled now. This lowers pendingEntries and removes
    // them from the dependency lists of the entries still to be created. The ready list is not
    // built yet, so nothing is added to it here.
    for (uint32_t i = 0; i < b->toc.size(); ++i)
        if (b->entryStates[i] == ENTRY_SHARED)
            entryDone(*b, i, b->toc[i].assetId, ENTRY_SHARED);
    // Dependencies created by earlier bundles are met already; any other must be in this bundle
    // or being created by another one, or the entry would wait for ever.
    for (uint32_t i = 0; i < b->toc.size(); ++i) {
        QeTocEntry& e = b->toc[i];
        for (uint32_t k = 0; k < e.dependencyCount;) {
            const uint64_t dep = b->toc.dependenciesOf(e)[k];
            AssetRecord* record = records.findValue(dep);
            if (record != nullptr && record->state == RECORD_CREATED) {
                // k is not advanced after a removal, because another dependency may have taken the
                // slot. With A and B listed and A created, removing A leaves a count of 1, and k =
                // 0 then looks at B.
                b->toc.removeDependency(e, dep);
                continue;
            }
            if (record == nullptr) {
                qeTrace("BundleLoader: %s: asset 0x%016" PRIx64 " needs 0x%016" PRIx64 ", which no bundle provides\n",
                        b->path, e.assetId, dep);
                fail(*b, QE_ENOENT, QE_BUNDLE_LOAD_FAILED);
                return;
            }
            ++k;
        }
    }
    // Reached with zero when every entry was shared: there is nothing to read or create.
    if (b->pendingEntries == 0) {
        finish(*b);
        return;
    }
    if (anyToCreate && findState(*b, kTempId) == nullptr) {
        qeTrace("BundleLoader: %s has assets to create but no temp section\n", b->path);
        fail(*b, QE_EIO, QE_BUNDLE_LOAD_FAILED);
        return;
    }
    // One block serves the sections in turn, so it is sized for the largest file, up to the
    // maximum. A larger section can still load if readSections() can read it straight into a
    // single asset's block; otherwise it fails there.
    const uint32_t size = largest < QE_BUNDLE_STAGING_MAX ? largest : QE_BUNDLE_STAGING_MAX;
    b->stagingSize = size;
    void* block = allocateStaging(b->id, size, kTempId);
    if (block != nullptr) {
        b->staging = block;
        SectionState* temp = findState(*b, kTempId);
        temp->memory = block;
        temp->state = SECTION_MEMORY_READY;
    }
    // Reads need both the staging block and the destination blocks. If either is outstanding, the
    // same test in bundleAllocated() starts them when the last one arrives, and readsStarted makes
    // sure that this happens once.
    if (b->allocationsRequested == 0 && b->staging != nullptr) {
        b->readsStarted = true;
        readSections(*b);
    }
}

// Settles one entry and releases those waiting for it. Entries with the same key follow one
// another in dependants, so the walk ends at the first different key. If entry 5 needs A and B, A
// lowers its count to 1 and B to 0, and at that point it becomes ready.
void QeBundleLoaderState::entryDone(Bundle& b, uint32_t index, uint64_t assetId, EntryStateValue state)
{
    b.entryStates[index] = state;
    --b.pendingEntries;
    for (auto* n = b.dependants.find(assetId); n != b.dependants.end() && n->value.key == assetId;
         n = b.dependants.next(n)) {
        const uint32_t waiting = n->value.value;
        if (b.entryStates[waiting] != ENTRY_PENDING || !b.toc.removeDependency(b.toc[waiting], assetId))
            continue;
        // Before createAssets() has built the ready list, nothing is added here: its first scan
        // picks up entries with no dependencies left, and an entry added earlier would be listed
        // twice.
        if (b.readyBuilt && b.toc[waiting].dependencyCount == 0)
            b.ready.pushBack(waiting);
    }
}

// Allocations -------------------------------------------------------------------------------

uint32_t QeBundleLoaderState::onBundleAllocated(void* context, QeMessage* message)
{
    QeBundleLoaderState* self = static_cast<QeBundleLoaderState*>(context);
    if (self->closing)
        return QE_DISPATCH_CONTINUE;
    const QeBundleAllocatedMessage* m = static_cast<const QeBundleAllocatedMessage*>(message);
    self->bundleAllocated(m->bundleId, m->sectionId, m->assetId, m->block, m->error);
    return QE_DISPATCH_CONTINUE;
}

// Continues a load after a memory request, called for a module's reply and directly by
// freeStaging(). The section id tells the cases apart: kTocId and kTempId are staging blocks, and
// other ids are destinations for one asset. The bundle may be torn down on return.
void QeBundleLoaderState::bundleAllocated(uint32_t bundleId, uint32_t sectionId, uint64_t assetId, void* block,
                                          QEerrno error)
{
    Bundle* b = findBundle(bundleId);
    if (b == nullptr) {
        // The bundle was torn down meanwhile: give the block back.
        if (block != nullptr) {
            // A block must go back to where it came from: staging blocks to the loader's own
            // memory, asset blocks to the module that owns the section.
            if (sectionId == kTocId || sectionId == kTempId)
                freeStaging(block);
            else
                postFree(sectionId, block);
        }
        return;
    }
    SectionState* s = findState(*b, sectionId);
    if (error != QE_OK || block == nullptr) {
        if (s != nullptr)
            s->state = SECTION_ALLOC_FAILED;
        fail(*b, QE_ENOMEM, QE_BUNDLE_LOAD_FAILED);
        return;
    }
    if (sectionId == kTocId) {
        s->memory = block;
        s->state = SECTION_MEMORY_READY;
        // Picks up where openStep() stopped when no staging block was free.
        startRead(*b, *s, block, s->fileSize);
        b->state = BUNDLE_READING;
        return;
    }
    if (sectionId == kTempId) {
        s->memory = block;
        s->state = SECTION_MEMORY_READY;
        b->staging = block;
    } else {
        uint32_t* index = b->entryIndex.findValue(assetId);
        AssetRecord* record = records.findValue(assetId);
        // A failed bundle keeps its record until its assets are destroyed, but the records of
        // uncreated assets are dropped at once. A late reply for one of those ends up here, and
        // its block is returned.
        if (index == nullptr || record == nullptr) {
            postFree(sectionId, block);
            return;
        }
        record->state = RECORD_ALLOCATED;
        b->toc[*index].destination = block;
        ++b->allocationsDone;
    }
    if (!b->readsStarted && b->allocationsDone == b->allocationsRequested && b->staging != nullptr) {
        b->readsStarted = true;
        readSections(*b);
    }
}

// Section reads -----------------------------------------------------------------------------

QeBundleLoaderState::ReadResult QeBundleLoaderState::readSections(Bundle& b)
{
    // Starts at most one read per call, and sectionStep() calls again when it is done: sections
    // share the staging block, so a second read would overwrite the first before it is copied out.
    // The temp section comes last because its contents must stay in the block while assets are
    // created.
    for (uint32_t i = 0; i < b.sections.size(); ++i) {
        SectionState& s = b.sections[i];
        if (s.state != SECTION_TO_READ || s.id == kTempId || s.id == kTocId)
            continue;
        uint32_t count = 0, only = 0;
        for (uint32_t k = 0; k < b.toc.size(); ++k) {
            const QeTocEntry& e = b.toc[k];
            if (b.entryStates[k] == ENTRY_PENDING && e.sectionId == s.id && e.size != 0 && e.destination != nullptr) {
                ++count;
                only = k;
            }
        }
        // If the section's assets are shared or have no data, its file is not read at all.
        if (count == 0) {
            s.state = SECTION_DONE;
            continue;
        }
        // A lone asset at offset 0 is read straight into its own block, with no copy and no limit
        // from the staging size. With a 1024-byte staging block, a 4000-byte asset can still load
        // this way. Only the asset's size is read, not the whole file.
        if (count == 1 && b.toc[only].offset == 0) {
            s.intoStaging = false;
            startRead(b, s, b.toc[only].destination, b.toc[only].size);
            return READ_STARTED;
        }
        if (s.fileSize > b.stagingSize) {
            qeTrace("BundleLoader: %s section %s (%u bytes) does not fit the staging block (%u bytes)\n", b.path,
                    sectionName(s.id), s.fileSize, b.stagingSize);
            // The bundle has been torn down when READ_FAILED is returned, so the caller must not
            // touch it again.
            fail(b, QE_EIO, QE_BUNDLE_LOAD_FAILED);
            return READ_FAILED;
        }
        s.intoStaging = true;
        s.memory = b.staging;
        startRead(b, s, b.staging, s.fileSize);
        return READ_STARTED;
    }
    SectionState* temp = findState(b, kTempId);
    if (temp != nullptr && temp->state != SECTION_DONE && temp->state != SECTION_READING) {
        if (temp->fileSize > b.stagingSize) {
            fail(b, QE_EIO, QE_BUNDLE_LOAD_FAILED);
            return READ_FAILED;
        }
        // The temp data stays where it is read; sectionStep() excludes this section from copying
        // to assets.
        startRead(b, *temp, b.staging, temp->fileSize);
        return READ_STARTED;
    }
    return READ_NONE;
}

void QeBundleLoaderState::sectionStep(uint32_t bundleId, uint32_t sectionId, QEerrno status)
{
    Bundle* b = findBundle(bundleId);
    if (b == nullptr)
        return;
    SectionState* s = findState(*b, sectionId);
    if (s == nullptr)
        return;
    if (status != QE_OK) {
        s->state = status == QE_ECANCELED ? SECTION_READ_CANCELLED : SECTION_READ_FAILED;
    } else {
        s->state = SECTION_DONE;
        // The copy must come before readSections() below, which may reuse the staging block for
        // the next section. An asset with offset 64 and size 32 takes bytes 64 to 95 of the block.
        if (sectionId != kTempId && s->intoStaging) {
            for (uint32_t k = 0; k < b->toc.size(); ++k) {
                const QeTocEntry& e = b->toc[k];
                if (b->entryStates[k] == ENTRY_PENDING && e.sectionId == sectionId && e.size != 0 &&
                    e.destination != nullptr)
                    memcpy(e.destination, static_cast<const uint8_t*>(b->staging) + e.offset, e.size);
            }
            s->memory = nullptr;
        }
        // After a failed read this is skipped, so no further section is started. When another read
        // was started, or the bundle failed, there is nothing left to decide here.
        if (readSections(*b) != READ_NONE)
            return;
    }
    // Looks for the first section that is being read, failed or was cancelled; other states do not
    // hold the bundle back. If there is none, the data is complete and creation can begin.
    uint32_t decided = SECTION_DONE;
    for (uint32_t i = 0; i < b->sections.size() && decided == SECTION_DONE; ++i) {
        const uint32_t st = b->sections[i].state;
        if (st == SECTION_READING || st == SECTION_READ_FAILED || st == SECTION_READ_CANCELLED)
            decided = st;
    }
    if (decided == SECTION_READING)
        return;
    if (decided == SECTION_READ_FAILED) {
        fail(*b, QE_EIO, QE_BUNDLE_LOAD_FAILED);
        return;
    }
    // An unload asked for during the reads takes effect here, when none is in flight, unless
    // unloadStillWanted() says that it no longer applies.
    if (decided == SECTION_READ_CANCELLED || (b->unloadRequested && unloadStillWanted(*b))) {
        fail(*b, QE_ECANCELED, QE_BUNDLE_LOAD_CANCELLED);
        return;
    }
    if (b->pendingEntries == 0)
        finish(*b);
    else
        createAssets(*b);
}

// Creation ----------------------------------------------------------------------------------

void QeBundleLoaderState::createAssets(Bundle& b)
{
    b.state = BUNDLE_CREATING;
    // The scan is done once, after the reads. From then on, entryDone() adds entries as their last
    // dependency is met, so later calls post just the newly ready ones.
    if (!b.readyBuilt) {
        b.readyBuilt = true;
        for (uint32_t i = 0; i < b.toc.size(); ++i)
            if (b.entryStates[i] == ENTRY_PENDING && b.toc[i].dependencyCount == 0 && b.ready.pushBack(i) != QE_OK)
                b.creationError = QE_ENOMEM;
    }
    uint32_t posted = 0;
    for (; posted < b.ready.size() && b.creationError == QE_OK; ++posted) {
        const uint32_t i = b.ready[posted];
        QeTocEntry& e = b.toc[i];
        QeCreateAssetMessage m;
        m.bundleId = b.id;
        m.sectionId = e.sectionId;
        m.typeId = e.typeId;
        m.assetId = e.assetId;
        m.data = e.size != 0 ? e.destination : nullptr;
        m.dataSize = e.size != 0 ? e.size : 0;
        // This points into the staging block, which therefore has to stay allocated until the
        // creations are done; finish() gives it back.
        m.temp = e.tempSize != 0 ? static_cast<uint8_t*>(b.staging) + e.tempOffset : nullptr;
        m.tempSize = e.tempSize;
        // The message points into the table of contents, so the entry must stay in place until the
        // module has replied. This is one reason to let creations in flight finish before failing
        // the bundle.
        m.placement = &e.placement;
        if (postToSection(e.sectionId, m) != QE_OK) {
            // The error is recorded rather than acted on, as creations posted earlier may still be
            // using the bundle's memory. The last reply then fails the bundle, or the check below
            // does if none is in flight.
            b.creationError = QE_EDOOFUS;
            break;
        }
        b.entryStates[i] = ENTRY_CREATING;
        ++b.creationsInFlight;
    }
    b.ready.clear();
    // An empty ready list is normal while creations are in flight, since their replies can release
    // more entries. With none in flight, it is final: if A needs B and B needs A, both counts stay
    // at 1 and the load ends with QE_EDEADLK.
    if (b.creationsInFlight == 0) {
        // Nothing in flight and nothing ready: the rest wait on each other (a cycle) for ever.
        if (b.creationError == QE_OK)
            qeTrace("BundleLoader: %s: %u assets wait on dependencies that are never created\n", b.path,
                    b.pendingEntries);
        fail(b, b.creationError != QE_OK ? b.creationError : QE_EDEADLK, QE_BUNDLE_LOAD_FAILED);
    }
}

uint32_t QeBundleLoaderState::onAssetCreated(void* context, QeMessage* message)
{
    QeBundleLoaderState* self = static_cast<QeBundleLoaderState*>(context);
    if (self->closing)
        return QE_DISPATCH_CONTINUE;
    const QeAssetCreatedMessage* m = static_cast<const QeAssetCreatedMessage*>(message);
    Bundle* b = self->findBundle(m->bundleId);
    uint32_t* index = b != nullptr ? b->entryIndex.findValue(m->assetId) : nullptr;
    if (b == nullptr || index == nullptr || b->entryStates[*index] != ENTRY_CREATING) {
        // Its bundle is gone: the asset must not stay in the table with no owner.
        if (m->error == QE_OK) {
            QeUnplugAssetMessage u;
            u.bundleId = m->bundleId;
            u.assetId = m->assetId;
            self->postToSection(m->sectionId, u);
        }
        return QE_DISPATCH_CONTINUE;
    }
    --b->creationsInFlight;
    if (m->error != QE_OK) {
        qeTrace("BundleLoader: %s: asset 0x%016" PRIx64 " could not be created (%d)\n", b->path, m->assetId,
                int(m->error));
        b->entryStates[*index] = ENTRY_PENDING; // its block is freed with the bundle
        // The first error is kept, as it is the one reported for the bundle; later ones are only
        // traced.
        if (b->creationError == QE_OK)
            b->creationError = m->error;
    } else {
        self->recordCreated(m->assetId);
        self->entryDone(*b, *index, m->assetId, ENTRY_DONE);
    }
    // After an error, nothing new is created, and teardown waits for the last reply. With three in
    // flight and the first failing, the third reply calls fail(), which then unplugs whatever was
    // created.
    if (b->creationError != QE_OK) {
        if (b->creationsInFlight == 0)
            self->fail(*b, b->creationError, QE_BUNDLE_LOAD_FAILED);
        return QE_DISPATCH_CONTINUE;
    }
    if (b->pendingEntries == 0)
        self->finish(*b);
    else
        self->createAssets(*b);
    return QE_DISPATCH_CONTINUE;
}

void QeBundleLoaderState::finish(Bundle& b)
{
    freeStaging(b.staging);
    b.staging = nullptr;
    SectionState* temp = findState(b, kTempId);
    // The temp section's memory was the staging block just given back, so its state is dropped
    // along with it. The pointer difference is its index in the array.
    if (temp != nullptr)
        b.sections.eraseAt(uint32_t(temp - b.sections.at(0)));
    if (b.unloadRequested && unloadStillWanted(b)) {
        // The id is copied because the bundle should not be relied on after unplug().
        const uint32_t id = b.id;
        unplug(b);
        completeLoads(id, QE_ECANCELED, QE_BUNDLE_LOAD_CANCELLED, 0);
        return;
    }
    b.state = BUNDLE_LOADED;
    // The bundle must be marked as loaded before runPendingLoads(), which opens a waiting bundle
    // only if isLoaded() holds for its dependencies.
    setLoaded(b.id, true);
    completeLoads(b.id, QE_OK, QE_BUNDLE_LOADED, 0);
    runPendingLoads();
}

// Tears the bundle down in a fixed order: stop the reads, forget queued work, give memory back,
// complete the requests, then unplug. Callers must return without using the bundle again, and must
// not call this while creations are in flight.
void QeBundleLoaderState::fail(Bundle& b, QEerrno error, uint32_t outcome)
{
    const uint32_t id = b.id;
    // Reads in flight write into memory that is about to go back.
    for (uint32_t i = 0; i < waitList.size();) {
        if (waitList[i].bundleId != id) {
            ++i;
            continue;
        }
        if (waitList[i].request) {
            storage->cancelRequest(waitList[i].request);
            waitList[i].request->wait(QE_WAIT_INFINITE);
        }
        waitList.eraseAt(i);
    }
    // An entry left here would later report a failed read for a bundle that has already failed.
    for (uint32_t i = 0; i < failedReads.size();) {
        if (failedReads[i].bundleId == id)
            failedReads.eraseAt(i);
        else
            ++i;
    }
    // These must go before the staging blocks are freed below: freeStaging() serves the first
    // waiter at once, and could otherwise grant memory to the bundle being torn down.
    for (uint32_t i = 0; i < deferredStaging.size();) {
        if (deferredStaging[i].bundleId == id)
            deferredStaging.eraseAt(i);
        else
            ++i;
    }
    for (uint32_t i = 0; i < b.toc.size(); ++i) {
        const QeTocEntry& e = b.toc[i];
        // The table can be parsed while entryStates is still short or empty, if its resize failed.
        // Entries without a state count as pending.
        const uint8_t st = i < b.entryStates.size() ? b.entryStates[i] : uint8_t(ENTRY_PENDING);
        if (st == ENTRY_SHARED || st == ENTRY_DONE || st == ENTRY_RELEASED)
            continue; // unplugged below, as in an unload
        if (e.destination != nullptr)
            postFree(e.sectionId, e.destination);
        const AssetRecord* record = records.findValue(e.assetId);
        // Records owned by another bundle are left alone, and created ones are left to unplug().
        if (record != nullptr && record->ownerBundle == id && record->state != RECORD_CREATED)
            dropRecord(e.assetId);
    }
    for (uint32_t i = 0; i < b.sections.size(); ++i) {
        // The temp section usually points at the same block as b.staging. The comparison keeps
        // that block from being freed twice, since it is freed once after the loop.
        SectionState& s = b.sections[i];
        if ((s.id == kTocId || s.id == kTempId) && s.memory != nullptr && s.memory != b.staging)
            freeStaging(s.memory);
    }
    freeStaging(b.staging);
    b.staging = nullptr;
    // Every request of this load completes with the failure; a request that arrives while its
    // assets are being destroyed loads it again afterwards.
    b.loadReferences = 0;
    completeLoads(id, error, outcome, 0);
    // Created and shared assets go as in an unload; the record goes once they are destroyed,
    // and the dependencies' references are released then.
    unplug(b);
    runPendingLoads();
}

namespace {
// Carries the call's values through the void pointer of the dependant visit, whose callback
// captures nothing.
struct DependantVisit {
    QeBundleLoaderState* state;
    QEerrno result;
    uint32_t outcome;
    uint32_t depth;
};
} // namespace

// Completes the queued requests for one bundle and, after a failure, those of the bundles that
// depend on it, level by level. If C needs B and B needs A, a failure of A completes the requests
// for A, then B, then C, with the same error.
void QeBundleLoaderState::completeLoads(uint32_t bundleId, QEerrno result, uint32_t outcome, uint32_t depth)
{
    for (uint32_t i = 0; i < loadRequests.size();) {
        if (loadRequests[i]->getBundleId() == bundleId) {
            loadRequests[i]->complete(outcome, result);
            loadRequests.eraseAt(i);
        } else {
            ++i;
        }
    }
    // The depth limit ends the recursion even if the dependency table contains a loop: a call at
    // depth 65 still completes its own requests but goes no further.
    if (outcome != QE_BUNDLE_LOAD_FAILED || depth > 64)
        return;
    // Bundles that depend on this one cannot load either.
    DependantVisit visit = {this, result, outcome, depth};
    dependencies.forEachDependant(
        bundleId,
        [](uint32_t dependant, void* c) {
            DependantVisit* v = static_cast<DependantVisit*>(c);
            QeBundleLoaderState* s = v->state;
            for (auto* n = s->pendingLoads.first(); n != s->pendingLoads.end(); n = s->pendingLoads.next(n)) {
                char normal[QE_BUNDLE_PATH_SIZE];
                if (qeNormaliseBundlePath(n->value.text, normal) == dependant) {
                    // The dependant is taken off the queue because its requests are about to
                    // complete as failed. The walk stops here, as n no longer names an entry after
                    // the erase.
                    s->pendingLoads.erase(n);
                    break;
                }
            }
            s->completeLoads(dependant, v->result, v->outcome, v->depth + 1);
        },
        &visit);
}

// Opens the first waiting bundle whose dependencies are loaded and stops there, as loads run one
// at a time; finish() and fail() call this again for the next. Entries still waiting are passed
// over and stay in order.
void QeBundleLoaderState::runPendingLoads()
{
    for (auto* n = pendingLoads.first(); n != pendingLoads.end();) {
        char normal[QE_BUNDLE_PATH_SIZE];
        const uint32_t id = qeNormaliseBundlePath(n->value.text, normal);
        struct Check {
            QeBundleLoader* loader;
            // Starts as true, so a bundle without dependencies can open at once.
            bool allLoaded;
        } check = {&loader, true};
        dependencies.forEach(
            id,
            [](const char* path, void* c) {
                Check* k = static_cast<Check*>(c);
                if (!k->loader->isLoaded(path))
                    k->allLoaded = false;
            },
            &check);
        if (!check.allLoaded) {
            n = pendingLoads.next(n);
            continue;
        }
        // The path is copied because erasing the entry ends the life of its text, which openStep()
        // still needs.
        PendingPath path = n->value;
        n = pendingLoads.erase(n);
        Bundle* b = findBundle(id);
        if (b != nullptr) {
            // The same bundle can be queued more than once. The first entry opens it, and a later
            // one just adds its load reference.
            ++b->loadReferences;
            continue;
        }
        const QEerrno err = openStep(id, path.text);
        if (err == QE_OK)
            return;
        // Its queued requests would otherwise wait for ever.
        completeLoads(id, err, QE_BUNDLE_LOAD_FAILED, 0);
        // completeLoads() can erase entries of dependent bundles, perhaps the very one n stands
        // on, so the walk starts again. It still ends, because the failed entry itself has left
        // the queue.
        n = pendingLoads.first();
    }
}
} // namespace qevo
