// Reader/writer lock: any number of readers together or one writer alone. A writer that has
// taken writeMutex keeps later readers out and waits for the readers inside to leave.
#pragma once
#include "base/core/threads/QeSyncObject.h"

namespace qevo {

class QeReadWriteLock {
public:
    QeReadWriteLock();
    ~QeReadWriteLock(); // waits until no reader is inside
    QeReadWriteLock(const QeReadWriteLock&) = delete;
    QeReadWriteLock& operator=(const QeReadWriteLock&) = delete;

    // Each returns 0, or records and returns 85 (abandoned mutex: nothing stays held),
    // 60 or the platform error through the table.
    QEerrno lockRead();
    QEerrno unlockRead();  // 13 without a matching lockRead
    QEerrno lockWrite();   // returns holding writeMutex
    QEerrno unlockWrite(); // 13 from a thread that does not hold the write lock

private:
    QeHandle writeMutex;     // held by a writer for the whole write; a reader only while registering
    QeHandle countMutex;     // guards readerCount
    uint32_t readerCount;    // readers inside
    QeHandle noReadersEvent; // manual reset; set while readerCount is 0
};

} // namespace qevo
