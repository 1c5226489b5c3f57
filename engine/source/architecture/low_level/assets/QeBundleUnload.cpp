// Bundle unloading and shared asset records. The loader keeps one record per asset id across
// all bundles, counted once per table-of-contents entry that lists the asset and once per
// created asset that depends on it. An asset is unplugged when its count reaches 0, and its
// destruction gives back the references it held on its dependencies. A bundle record goes once
// none of its destructions or creations is in flight; its unload handle completes once the
// unloads its release started in its dependencies are done too (a tree of handles).
#include "architecture/low_level/assets/QeBundleLoaderState.h"

#include "base/core/QeTrace.h"

#include <cinttypes>
#include <cstring>

namespace qevo {

static constexpr uint32_t kMaxUnloadDepth = 64; // dependency chains deeper than this are not followed

QeBundleLoaderState::~QeBundleLoaderState()
{
    for (auto* n = records.first(); n != records.end(); n = records.next(n))
        general->deallocate(n->value.value.dependencies);
    for (auto* n = destroying.first(); n != destroying.end(); n = destroying.next(n))
        general->deallocate(n->value.value.dependencies);
}

uint32_t QeBundleLoader::getAssetRecordCount()
{
    return state != nullptr ? state->records.size() + state->destroying.size() : 0;
}

// Records -----------------------------------------------------------------------------------

QEerrno QeBundleLoaderState::createRecord(const Bundle& b, const QeTocEntry& e)
{
    AssetRecord r{RECORD_REQUESTED, e.sectionId, 1, b.id, nullptr, 0};
    if (e.dependencyCount != 0) {
        r.dependencies = static_cast<uint64_t*>(general->allocate(e.dependencyCount * sizeof(uint64_t), alignof(uint64_t)));
        if (r.dependencies == nullptr)
            return qeSetErrno(QE_ENOMEM);
        memcpy(r.dependencies, b.toc.dependenciesOf(e), e.dependencyCount * sizeof(uint64_t));
        r.dependencyCount = e.dependencyCount;
    }
    const QEerrno err = records.insert(e.assetId, r);
    if (err != QE_OK) {
        general->deallocate(r.dependencies);
        return qeSetErrno(err);
    }
    return QE_OK;
}

void QeBundleLoaderState::recordCreated(uint64_t assetId)
{
    AssetRecord* r = records.findValue(assetId);
    if (r == nullptr)
        return;
    r->state = RECORD_CREATED;
    // Only the references actually taken are given back when the asset is destroyed.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < r->dependencyCount; ++i) {
        AssetRecord* d = records.findValue(r->dependencies[i]);
        if (d == nullptr)
            continue;
        ++d->references;
        r->dependencies[kept++] = r->dependencies[i];
    }
    r->dependencyCount = kept;
}

void QeBundleLoaderState::dropRecord(uint64_t assetId)
{
    AssetRecord* r = records.findValue(assetId);
    if (r == nullptr)
        return;
    general->deallocate(r->dependencies);
    records.remove(assetId);
}

bool QeBundleLoaderState::releaseRecord(uint64_t assetId, uint32_t bundleId)
{
    AssetRecord* r = records.findValue(assetId);
    if (r == nullptr || r->state == RECORD_DESTROYING)
        return false;
    if (r->references > 1) {
        --r->references;
        return false;
    }
    AssetRecord gone = *r;
    gone.references = 0;
    gone.state = RECORD_DESTROYING;
    if (destroying.insert(assetId, gone) == QE_OK)
        records.remove(assetId);
    else
        *r = gone; // no room in the destroying map: it waits in the record map, marked
    Bundle* b = findBundle(bundleId);
    if (b != nullptr)
        ++b->destructionsInFlight;
    QeUnplugAssetMessage u;
    u.bundleId = bundleId;
    u.assetId = assetId;
    if (postToSection(gone.sectionId, u) != QE_OK) {
        // No section to answer: it can never report the destruction, so count it as done.
        qeTrace("BundleLoader: asset 0x%016" PRIx64 " cannot be unplugged: its section is gone\n", assetId);
        recordDestroyed(bundleId, assetId);
    }
    return true;
}

// Forgets a destroyed asset's record and gives back its dependencies' references (which may
// start their destruction for the same bundle). Does not settle the bundle.
void QeBundleLoaderState::recordDestroyed(uint32_t bundleId, uint64_t assetId)
{
    AssetRecord r;
    AssetRecord* found = destroying.findValue(assetId);
    if (found != nullptr) {
        r = *found;
        destroying.remove(assetId);
    } else {
        found = records.findValue(assetId);
        if (found == nullptr || found->state != RECORD_DESTROYING)
            return; // not one this loader unplugged (an orphan of a torn-down bundle)
        r = *found;
        records.remove(assetId);
    }
    for (uint32_t i = 0; i < r.dependencyCount; ++i)
        releaseRecord(r.dependencies[i], bundleId);
    general->deallocate(r.dependencies);
    Bundle* b = findBundle(bundleId);
    if (b != nullptr && b->destructionsInFlight > 0)
        --b->destructionsInFlight;
}

void QeBundleLoaderState::destroyRecord(Bundle* b)
{
    bundles.remove(b->id);
    setLoaded(b->id, false);
    b->~Bundle();
    general->deallocate(b);
}

// Releasing a bundle ------------------------------------------------------------------------

QEerrno QeBundleLoaderState::release(uint32_t bundleId)
{
    Bundle* b = findBundle(bundleId);
    if (b == nullptr)
        return QE_ENOENT;
    if (b->loadReferences > 0)
        --b->loadReferences;
    if (b->loadReferences > 0)
        return QE_EAGAIN;
    if (b->unloadRequested || b->state == BUNDLE_UNPLUGGING)
        return QE_OK; // already on its way out: the caller waits with the others
    b->unloadRequested = true;
    if (b->state == BUNDLE_READING) {
        // The cancelled reads complete with 85 through the loop, which then tears the bundle
        // down; its record stays until then, so no read lands in freed memory.
        for (uint32_t i = 0; i < waitList.size(); ++i)
            if (waitList[i].bundleId == bundleId && waitList[i].request)
                storage->cancelRequest(waitList[i].request);
    } else if (b->state == BUNDLE_LOADED) {
        unplugEntries(*b);
    }
    return QE_OK;
}

bool QeBundleLoaderState::unloadStillWanted(Bundle& b)
{
    if (b.loadReferences == 0)
        return true;
    // A load arrived after the unload: the bundle stays, the unload only dropped its reference.
    b.unloadRequested = false;
    for (uint32_t i = 0; i < unloadRequests.size(); ++i) {
        if (unloadRequests[i].bundleId == b.id && !unloadRequests[i].unloaded) {
            unloadRequests[i].unloaded = true;
            completeEntry(i);
            i = uint32_t(-1);
        }
    }
    return false;
}

void QeBundleLoaderState::unplugEntries(Bundle& b)
{
    b.state = BUNDLE_UNPLUGGING;
    setLoaded(b.id, false);
    const uint32_t count = b.toc.size() < b.entryStates.size() ? b.toc.size() : b.entryStates.size();
    for (uint32_t i = 0; i < count; ++i) {
        // Each entry gives its reference back once, however often the bundle is unplugged.
        if (b.entryStates[i] != ENTRY_DONE && b.entryStates[i] != ENTRY_SHARED)
            continue;
        b.entryStates[i] = ENTRY_RELEASED;
        releaseRecord(b.toc[i].assetId, b.id);
    }
}

void QeBundleLoaderState::unplug(Bundle& b)
{
    unplugEntries(b);
    settle(&b);
}

void QeBundleLoaderState::settleAt(Bundle* b, uint32_t depth)
{
    if (b->state != BUNDLE_UNPLUGGING || b->destructionsInFlight != 0 || b->creationsInFlight != 0)
        return;
    const uint32_t id = b->id;
    const uint32_t reloads = b->loadReferences;
    PendingPath path;
    memcpy(path.text, b->path, sizeof(path.text));
    QeArray<uint32_t> dependencyIds(*general);
    dependencyIds.swap(b->heldDependencies);
    if (b->staging != nullptr) {
        freeStaging(b->staging);
        b->staging = nullptr;
    }
    destroyRecord(b);
    if (reloads == 0) // a load that an unload overtook has nothing left to wait for
        completeLoads(id, QE_ECANCELED, QE_BUNDLE_LOAD_CANCELLED, 0);
    completeUnload(id, dependencyIds, depth);
    if (reloads != 0)
        reload(id, path.text, reloads);
}

// Loads requested while the bundle was unplugging start again now, with the references they
// took; their waiting handles complete when this load finishes.
void QeBundleLoaderState::reload(uint32_t id, const char* path, uint32_t references)
{
    QeBundleRequestRef handle(QeBundleRequest::create(loader.requestPool, id));
    if (!handle) {
        completeLoads(id, QE_ENOMEM, QE_BUNDLE_LOAD_FAILED, 0);
        return;
    }
    handleLoad(id, path, handle);
    if (handle->status() != QE_EINPROGRESS && handle->getOutcome() == QE_BUNDLE_LOAD_FAILED) {
        completeLoads(id, handle->status(), QE_BUNDLE_LOAD_FAILED, 0);
        return;
    }
    Bundle* b = findBundle(id);
    for (uint32_t k = 1; k < references; ++k) {
        if (b != nullptr) {
            ++b->loadReferences;
            continue;
        }
        PendingPath p;
        qeFixedStringCopy(p.text, sizeof(p.text), path);
        if (pendingLoads.pushBack(p) != QE_OK)
            qeTrace("BundleLoader: %s: a load reference is lost\n", path);
    }
    runPendingLoads();
}

// Unload requests ---------------------------------------------------------------------------

static int64_t findEntry(const QeArray<UnloadEntry>& list, const QeBundleRequest* handle)
{
    for (uint32_t i = 0; i < list.size(); ++i)
        if (list[i].handle.get() == handle)
            return i;
    return -1;
}

uint32_t QeBundleLoaderState::onUnloadBundle(void* context, QeMessage* message)
{
    QeBundleLoaderState* self = static_cast<QeBundleLoaderState*>(context);
    const UnloadBundleMessage* m = static_cast<const UnloadBundleMessage*>(message);
    const QeBundleRequestRef& handle = m->request;
    if (self->closing) {
        if (handle)
            handle->complete(QE_BUNDLE_UNLOAD_FAILED, QE_ECANCELED);
        return QE_DISPATCH_CONTINUE;
    }
    if (handle && self->unloadRequests.pushBack(UnloadEntry{handle, QeBundleRequestRef(), m->bundleId, 0, false}) != QE_OK) {
        handle->complete(QE_BUNDLE_UNLOAD_FAILED, QE_ENOMEM);
        return QE_DISPATCH_CONTINUE;
    }
    const QEerrno result = self->release(m->bundleId);
    if (result == QE_OK) {
        Bundle* b = self->findBundle(m->bundleId);
        if (b != nullptr)
            self->settle(b);
        return QE_DISPATCH_CONTINUE;
    }
    if (!handle)
        return QE_DISPATCH_CONTINUE;
    const int64_t at = findEntry(self->unloadRequests, handle.get());
    if (at >= 0)
        self->unloadRequests.eraseAt(uint32_t(at));
    if (result == QE_ENOENT)
        handle->complete(QE_BUNDLE_UNLOAD_NOT_LOADED, QE_ENOENT);
    else if (result == QE_EAGAIN)
        handle->complete(QE_BUNDLE_UNLOADED, QE_OK); // others still hold it: nothing is freed
    else
        handle->complete(QE_BUNDLE_UNLOAD_FAILED, result);
    return QE_DISPATCH_CONTINUE;
}

uint32_t QeBundleLoaderState::onAssetDestroyed(void* context, QeMessage* message)
{
    QeBundleLoaderState* self = static_cast<QeBundleLoaderState*>(context);
    if (self->closing)
        return QE_DISPATCH_CONTINUE;
    const QeAssetDestroyedMessage* m = static_cast<const QeAssetDestroyedMessage*>(message);
    self->recordDestroyed(m->bundleId, m->assetId);
    Bundle* b = self->findBundle(m->bundleId);
    if (b != nullptr)
        self->settle(b);
    else if (self->destroying.isEmpty() && self->unloadRequests.isEmpty())
        self->runPendingLoads();
    return QE_DISPATCH_CONTINUE;
}

void QeBundleLoaderState::completeUnload(uint32_t bundleId, const QeArray<uint32_t>& dependencyIds, uint32_t depth)
{
    QeBundleRequest* parent = nullptr;
    for (uint32_t i = 0; i < unloadRequests.size() && parent == nullptr; ++i)
        if (unloadRequests[i].bundleId == bundleId && !unloadRequests[i].unloaded)
            parent = unloadRequests[i].handle.get();
    // The release of each dependency this bundle held; the unloads it starts are children.
    for (uint32_t d = 0; d < dependencyIds.size(); ++d) {
        const uint32_t dep = dependencyIds[d];
        QeBundleRequestRef child(QeBundleRequest::create(loader.requestPool, dep));
        bool listed = false;
        if (child) {
            QeBundleRequestRef parentRef;
            const int64_t p = parent != nullptr ? findEntry(unloadRequests, parent) : -1;
            if (p >= 0)
                parentRef = unloadRequests[uint32_t(p)].handle;
            listed = unloadRequests.pushBack(UnloadEntry{child, parentRef, dep, 0, false}) == QE_OK;
            if (listed && p >= 0)
                ++unloadRequests[uint32_t(p)].openChildren;
        }
        const QEerrno result = release(dep);
        if (result != QE_OK) {
            if (listed) {
                const int64_t at = findEntry(unloadRequests, child.get());
                const QeBundleRequestRef parentRef = unloadRequests[uint32_t(at)].parent;
                unloadRequests.eraseAt(uint32_t(at));
                const int64_t p = parentRef ? findEntry(unloadRequests, parentRef.get()) : -1;
                if (p >= 0 && unloadRequests[uint32_t(p)].openChildren > 0)
                    --unloadRequests[uint32_t(p)].openChildren;
            }
            continue;
        }
        Bundle* b = findBundle(dep);
        if (b != nullptr && depth < kMaxUnloadDepth)
            settleAt(b, depth + 1);
    }
    // This bundle is gone: its handles complete once their children have.
    for (uint32_t i = 0; i < unloadRequests.size(); ++i) {
        if (unloadRequests[i].bundleId != bundleId || unloadRequests[i].unloaded)
            continue;
        unloadRequests[i].unloaded = true;
        if (unloadRequests[i].openChildren == 0) {
            completeEntry(i);
            i = uint32_t(-1); // the list changed: look again from the start
        }
    }
    if (destroying.isEmpty() && unloadRequests.isEmpty())
        runPendingLoads();
}

void QeBundleLoaderState::completeEntry(uint32_t index)
{
    if (!unloadRequests[index].unloaded || unloadRequests[index].openChildren != 0)
        return;
    QeBundleRequestRef handle = unloadRequests[index].handle;
    QeBundleRequestRef parent = unloadRequests[index].parent;
    unloadRequests.eraseAt(index);
    if (handle)
        handle->complete(QE_BUNDLE_UNLOADED, QE_OK);
    while (parent) {
        const int64_t p = findEntry(unloadRequests, parent.get());
        if (p < 0)
            return;
        UnloadEntry& e = unloadRequests[uint32_t(p)];
        if (e.openChildren > 0)
            --e.openChildren;
        if (!e.unloaded || e.openChildren != 0)
            return;
        QeBundleRequestRef done = e.handle;
        QeBundleRequestRef up = e.parent;
        unloadRequests.eraseAt(uint32_t(p));
        done->complete(QE_BUNDLE_UNLOADED, QE_OK);
        parent = up;
    }
}

} // namespace qevo
