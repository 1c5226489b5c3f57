// Asset-group requests with a callback.
#include "engine/systems/services/QeAssetGroupRequestList.h"

#include "architecture/low_level/assets/QeBundleSet.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "engine/systems/services/QeAssetGroupTable.h"

#include <cstring>

namespace qevo {

// Starts asset-group loads, watches the handles they return and calls back once all of them have
// finished. A load the table accepts puts its request in `pending`; poll() takes it out when no
// handle is still running, calls back and keeps it in `loaded` if it succeeded. A load refused at
// once goes to `failed`. The list owns its requests, and a request sits in at most one of the
// three arrays; freeing one does not unload its bundles, which unloadGroup and unloadTracked do
// through the table.
QeAssetGroupHost::~QeAssetGroupHost() = default;

QeAssetGroupRequestList::QeAssetGroupRequestList(QeIAllocPool& owner, QeAssetGroupTable& groups,
                                                 QeBundleSet& global, QeAssetGroupHost& owningHost)
    : pool(&owner), table(&groups), globalSet(&global), host(&owningHost), pending(owner), failed(owner), loaded(owner)
{
}

QeAssetGroupRequestList::~QeAssetGroupRequestList()
{
    for (QeArray<QeAssetGroupRequest*>* list : {&pending, &failed, &loaded}) {
        for (uint32_t i = 0; i < list->size(); ++i)
            freeRequest((*list)[i]);
        list->clear();
    }
}

void QeAssetGroupRequestList::freeRequest(QeAssetGroupRequest* request)
{
    qeDeleteFromPool(pool, request);
}

QEerrno QeAssetGroupRequestList::loadGroupWithCallback(const char* name, QeAssetGroupCallback callback, void* object)
{
    // 31 characters pass and 32 are refused, so the copy below cannot cut the name short; the
    // table itself would take up to 63.
    if (name == nullptr || qeStringLength(name) >= sizeof(QeAssetGroupRequest::name))
        return qeSetErrno(QE_ENAMETOOLONG);
    QeAssetGroupRequest* request = qeNewFromPool<QeAssetGroupRequest>(pool, *pool);
    if (request == nullptr)
        return qeSetErrno(QE_ENOMEM);
    qeStringCopy(request->name, name, sizeof(request->name));
    request->callback = callback;
    request->object = object;
    // Asked before the load, because the load may itself put bundles into this set.
    if (globalSet->isIdle())
        host->blockExit();
    const QEerrno result = table->loadGroup(name, host->getCurrentSceneId(), &request->handles);
    // Only `pending` is polled, so a request in `failed` gets no callback; the caller learns of
    // the refusal from the return value.
    QeArray<QeAssetGroupRequest*>& list = result == QE_OK ? pending : failed;
    if (list.pushBack(request) != QE_OK) {
        // Untracked, its handles would never be polled: the bundles stay, the request goes.
        freeRequest(request);
        return qeSetErrno(result != QE_OK ? result : QE_ENOMEM);
    }
    return result;
}

QEerrno QeAssetGroupRequestList::unloadGroup(const char* name, QeArray<QeBundleRequestRef>* handles)
{
    QeAssetGroupRequest* found = nullptr;
    for (QeArray<QeAssetGroupRequest*>* list : {&pending, &loaded}) {
        for (uint32_t i = 0; i < list->size() && found == nullptr; ++i) {
            // A case-sensitive match with the name as asked for, though the table ignores case: a
            // request made for "Menu" is not found as "menu".
            if (name != nullptr && strcmp((*list)[i]->name, name) == 0) {
                found = (*list)[i];
                list->eraseAt(i);
            }
        }
        if (found != nullptr)
            break;
    }
    if (found == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    freeRequest(found);
    return table->unloadGroup(name, host->getCurrentSceneId(), handles);
}

// The combined status of a request's loads: 36 while any still runs, else 0 or the last failure.
static QEerrno loadStatusOf(QeAssetGroupRequest& request)
{
    // Statuses 0, 5, 0 give 5, but 0, 5, 36 give 36. A request with no handles, or only null ones,
    // counts as loaded.
    QEerrno status = QE_OK;
    for (const QeBundleRequestRef& handle : request.handles) {
        const QEerrno s = handle ? handle->status() : QE_OK;
        if (s == QE_EINPROGRESS)
            return QE_EINPROGRESS;
        if (s != QE_OK)
            status = s;
    }
    return status;
}

void QeAssetGroupRequestList::poll()
{
    for (uint32_t i = 0; i < pending.size();) {
        QeAssetGroupRequest* request = pending[i];
        const QEerrno status = loadStatusOf(*request);
        if (status == QE_EINPROGRESS) {
            ++i;
            continue;
        }
        // Taken out before the callback, so during that call the request is in no list. The index
        // stays put, and the element now in this slot is looked at next.
        pending.eraseAt(i);
        if (request->callback != nullptr)
            request->callback(request->object, request->name, status);
        if (status != QE_OK) {
            freeRequest(request);
        } else if (loaded.pushBack(request) != QE_OK) {
            qeSetErrno(QE_ENOMEM);
            freeRequest(request);
        }
    }
}

void QeAssetGroupRequestList::unloadTracked(bool includeFailed)
{
    // A request does not record its scene, so scene groups are found only while the host still
    // reports the scene they were loaded for.
    const uint64_t scene = host->getCurrentSceneId();
    for (QeArray<QeAssetGroupRequest*>* list : {&pending, &loaded, &failed}) {
        if (list == &failed && !includeFailed)
            break;
        for (uint32_t i = 0; i < list->size(); ++i) {
            QeAssetGroupRequest* request = (*list)[i];
            // A group that loaded nothing for this scene answers an error: nothing to undo.
            (void)table->unloadGroup(request->name, scene, nullptr);
            freeRequest(request);
        }
        list->clear();
    }
}

} // namespace qevo
