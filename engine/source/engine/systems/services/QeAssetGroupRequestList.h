// Asset-group loads that report back: each request keeps the handles of the loads it started,
// and waits in `pending` until the owner's update (the UI module's) sees them all finished, calls
// the callback and moves it to `loaded`; a load refused at once goes to `failed`. Update thread.
#pragma once
#include "architecture/low_level/assets/QeBundleRequest.h"
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {

class QeAssetGroupTable;
class QeBundleSet;
class QeIAllocPool;

// What the requests need of the world's owner (the world control module).
class QeAssetGroupHost {
public:
    virtual ~QeAssetGroupHost();
    virtual uint64_t getCurrentSceneId() const = 0;
    // Keeps the application from exiting until the global bundles are released again.
    virtual void blockExit() = 0;
};

// Called by the owner's update once every handle of the request has finished.
typedef void (*QeAssetGroupCallback)(void* object, const char* group, QEerrno status);

struct QeAssetGroupRequest {
    explicit QeAssetGroupRequest(QeIAllocPool& pool) : handles(pool) {}
    QeArray<QeBundleRequestRef> handles; // the loads this request started
    char name[32];                       // the group, as asked for
    QeAssetGroupCallback callback;
    void* object;
};

class QeAssetGroupRequestList {
public:
    // The table, its global set and the host must outlive the list.
    QeAssetGroupRequestList(QeIAllocPool& pool, QeAssetGroupTable& table, QeBundleSet& globalSet,
                            QeAssetGroupHost& host);
    ~QeAssetGroupRequestList(); // frees every request (their handles released, bundles kept)
    QeAssetGroupRequestList(const QeAssetGroupRequestList&) = delete;
    QeAssetGroupRequestList& operator=(const QeAssetGroupRequestList&) = delete;

    // Loads the group for the host's current scene into a new request, which joins `pending`
    // when the load returned 0 and `failed` otherwise; returns the load's result. 12 when no
    // request can be had, 63 for a name over 31 characters (nothing loaded for either).
    QEerrno loadGroupWithCallback(const char* name, QeAssetGroupCallback callback, void* object);
    // Drops the first request of that name (pending first, then loaded; 88 when neither has
    // one), then unloads the group for the current scene with `handles` and returns that result.
    QEerrno unloadGroup(const char* name, QeArray<QeBundleRequestRef>* handles);
    // One poll of `pending` (the owner's update): a request none of whose handles is still
    // loading (36) leaves it, its callback getting 0 when every load succeeded, else the last
    // failure, and its group name; a failed request is then freed, a successful one moves to
    // `loaded` (dropped and freed, 12 recorded, when that list cannot grow).
    void poll();
    // Unloads the group of every request in `pending` and `loaded` (and `failed` too when asked)
    // for the host's current scene, and frees the requests: those lists end empty.
    void unloadTracked(bool includeFailed);

    QeArray<QeAssetGroupRequest*>& getPending() { return pending; }
    QeArray<QeAssetGroupRequest*>& getFailed() { return failed; }
    QeArray<QeAssetGroupRequest*>& getLoaded() { return loaded; }
    void freeRequest(QeAssetGroupRequest* request);

private:
    QeIAllocPool* pool;
    QeAssetGroupTable* table;
    QeBundleSet* globalSet;
    QeAssetGroupHost* host;
    QeArray<QeAssetGroupRequest*> pending;
    QeArray<QeAssetGroupRequest*> failed;
    QeArray<QeAssetGroupRequest*> loaded;
};

} // namespace qevo
