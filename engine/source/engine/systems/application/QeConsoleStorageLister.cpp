/*
 * Lets the console list a storage directory without blocking: begin starts one request that fills
 * `listing`, and poll reports on it until it ends, then drops it.
 */
#include "engine/systems/application/QeConsoleStorageLister.h"

#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/threads/QeSyncObject.h"

namespace qevo {

QeConsoleStorageLister::QeConsoleStorageLister(QeStorageManager& storageManager, QeIAllocPool& pool)
    : storage(&storageManager), listing(pool)
{
}

QeConsoleStorageLister::~QeConsoleStorageLister()
{
    // A running request still holds a pointer to `listing`, so the member must not go before it
    // ends.
    if (request)
        request->wait(QE_WAIT_INFINITE);
}

bool QeConsoleStorageLister::begin(const char* pattern)
{
    // A finished request that was never polled may be replaced.
    if (request && !request->isDone())
        return false;
    request = storage->listDirectory(pattern, &listing);
    return bool(request);
}

QeConsoleDirectoryLister::State QeConsoleStorageLister::poll()
{
    if (!request)
        return State::Failed;
    const QEerrno status = request->getStatus();
    if (status == QE_EINPROGRESS)
        return State::Pending;
    // After this, poll returns Failed until the next begin.
    request.reset();
    return status == QE_OK ? State::Done : State::Failed;
}

} // namespace qevo
