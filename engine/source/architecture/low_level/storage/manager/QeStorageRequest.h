// The record of one storage operation and the caller's counted handle to it. A request is
// created pending (status 36, event clear) and completed exactly once; the status and result are
// written before the manual-reset completion event is set, so any number of threads may wait.
#pragma once
#include "architecture/low_level/storage/manager/QeStorageCounted.h"
#include "base/core/threads/QeEvent.h"

namespace qevo {

class QeIAllocPool;
class QeStorageDevice;
class QeStorageRequest;

typedef QeCountedRef<QeStorageRequest, QE_COUNTED_STORAGE_REQUEST> QeStorageRequestRef;

// A device's own per-request record; destroyed and freed into its pool with the request.
class QeStorageAttachment {
public:
    virtual ~QeStorageAttachment();
};

class QeStorageRequest : public QeStorageCounted {
public:
    // Null (12 recorded) when the pool refuses. The record goes back to `pool` at its last release.
    static QeStorageRequest* create(QeIAllocPool* pool, QeStorageDevice* device);

    void recycle() override;

    // Stores status and result, drops a completed dependency, then sets the event.
    void complete(QEerrno status, uint64_t result = 0);
    void complete(QEerrno status, uint32_t resultLow, uint32_t resultHigh);
    // Waits up to `milliseconds` (QE_WAIT_INFINITE: no limit): the status, or 36 on timeout.
    QEerrno wait(uint32_t milliseconds);
    QEerrno getStatus() const;   // 36 while pending
    uint64_t getResult() const;  // valid once the status is not 36
    bool isDone() const { return getStatus() != QE_EINPROGRESS; }
    QeEvent& getEvent() { return event; }

    // Returns the request to pending: event reset, status 36 (a device re-arming a cancel).
    void rearm();

    QeStorageDevice* getDevice() const { return device; }
    QeStorageAttachment* getAttachment() const { return attachment; }
    // Takes ownership; an earlier attachment is destroyed first.
    void setAttachment(QeStorageAttachment* record, QeIAllocPool* recordPool);
    void destroyAttachment();
    void setDependency(QeStorageRequest* other);
    QeStorageRequest* getDependency() const { return dependency.get(); }

private:
    QeStorageRequest(QeIAllocPool* pool, QeStorageDevice* device);
    ~QeStorageRequest() override;

    QeIAllocPool* owningPool;
    QeStorageDevice* device;        // not owned; null when no mount served the path
    QeEvent event;                  // manual reset
    int32_t status;                 // atomic access; 36 until completed
    QeStorageRequestRef dependency; // null for every request the manager makes
    QeStorageAttachment* attachment;
    QeIAllocPool* attachmentPool;
    uint32_t reserved;
    uint64_t result;
};

} // namespace qevo
