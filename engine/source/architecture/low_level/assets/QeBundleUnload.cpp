// Unplugging a bundle in the least form the load path needs: drop a load reference; at the last
// one, unplug the bundle's assets that no other bundle shares, wait for their "assetDestroyed",
// then drop the record and the references it held on its dependencies.
#include "architecture/low_level/assets/QeBundleLoaderState.h"

namespace qevo {

void QeBundleLoaderState::releaseDependencies(Bundle& b)
{
    for (uint32_t i = 0; i < b.heldDependencies.size(); ++i) {
        UnloadBundleMessage m;
        m.bundleId = b.heldDependencies[i];
        queue->post(m);
    }
    b.heldDependencies.clear();
}

void QeBundleLoaderState::destroyRecord(Bundle* b)
{
    bundles.remove(b->id);
    setLoaded(b->id, false);
    b->~Bundle();
    general->deallocate(b);
}

void QeBundleLoaderState::unplug(Bundle& b)
{
    b.state = BUNDLE_UNPLUGGING;
    setLoaded(b.id, false);
    for (uint32_t i = 0; i < b.toc.size(); ++i) {
        const QeTocEntry& e = b.toc[i];
        AssetRecord* record = records.findValue(e.assetId);
        if (record == nullptr)
            continue;
        if (record->references > 1) {
            --record->references; // another bundle still uses it
            continue;
        }
        QeUnplugAssetMessage u;
        u.bundleId = b.id;
        u.assetId = e.assetId;
        if (postToSection(record->sectionId, u) == QE_OK)
            ++b.destructionsInFlight;
        records.remove(e.assetId);
    }
    if (b.destructionsInFlight == 0) {
        const uint32_t id = b.id;
        releaseDependencies(b);
        destroyRecord(&b);
        completeUnloads(id, QE_OK, QE_BUNDLE_UNLOADED);
        runPendingLoads();
    }
}

uint32_t QeBundleLoaderState::onUnloadBundle(void* context, QeMessage* message)
{
    QeBundleLoaderState* self = static_cast<QeBundleLoaderState*>(context);
    const UnloadBundleMessage* m = static_cast<const UnloadBundleMessage*>(message);
    if (self->closing) {
        if (m->request)
            m->request->complete(QE_BUNDLE_UNLOAD_FAILED, QE_ECANCELED);
        return QE_DISPATCH_CONTINUE;
    }
    Bundle* b = self->findBundle(m->bundleId);
    if (b == nullptr) {
        if (m->request)
            m->request->complete(QE_BUNDLE_UNLOAD_NOT_LOADED, QE_ENOENT);
        return QE_DISPATCH_CONTINUE;
    }
    if (b->loadReferences > 0)
        --b->loadReferences;
    if (b->loadReferences > 0 || b->state == BUNDLE_UNPLUGGING) {
        if (m->request)
            m->request->complete(QE_BUNDLE_UNLOADED, QE_OK);
        return QE_DISPATCH_CONTINUE;
    }
    if (m->request && self->unloadRequests.pushBack(m->request) != QE_OK)
        m->request->complete(QE_BUNDLE_UNLOAD_FAILED, QE_ENOMEM);
    if (b->state == BUNDLE_LOADED)
        self->unplug(*b);
    else
        b->unloadRequested = true; // the load finishes first, then unplugs
    return QE_DISPATCH_CONTINUE;
}

uint32_t QeBundleLoaderState::onAssetDestroyed(void* context, QeMessage* message)
{
    if (static_cast<QeBundleLoaderState*>(context)->closing)
        return QE_DISPATCH_CONTINUE;
    QeBundleLoaderState* self = static_cast<QeBundleLoaderState*>(context);
    const QeAssetDestroyedMessage* m = static_cast<const QeAssetDestroyedMessage*>(message);
    Bundle* b = self->findBundle(m->bundleId);
    if (b == nullptr || b->state != BUNDLE_UNPLUGGING || b->destructionsInFlight == 0)
        return QE_DISPATCH_CONTINUE;
    if (--b->destructionsInFlight == 0) {
        const uint32_t id = b->id;
        self->releaseDependencies(*b);
        self->destroyRecord(b);
        self->completeUnloads(id, QE_OK, QE_BUNDLE_UNLOADED);
        self->runPendingLoads();
    }
    return QE_DISPATCH_CONTINUE;
}

void QeBundleLoaderState::completeUnloads(uint32_t bundleId, QEerrno result, uint32_t outcome)
{
    for (uint32_t i = 0; i < unloadRequests.size();) {
        if (unloadRequests[i]->getBundleId() == bundleId) {
            unloadRequests[i]->complete(outcome, result);
            unloadRequests.eraseAt(i);
        } else {
            ++i;
        }
    }
}

} // namespace qevo
