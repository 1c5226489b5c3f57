// Counting semaphore with a maximum count; each satisfied wait takes one unit.
#pragma once
#include "base/core/threads/QeSyncObject.h"

namespace qevo {

class QeSemaphore : public QeSyncObject {
public:
    QeSemaphore(int32_t initialCount, int32_t maximumCount);
    ~QeSemaphore() override;
    QeSemaphore(const QeSemaphore&) = delete;
    QeSemaphore& operator=(const QeSemaphore&) = delete;

    QeHandle getHandle() const override;
    // Adds `count` units: 0; 1 when the count would pass the maximum (count unchanged);
    // 3 for an invalid handle. Failures are recorded.
    QEerrno release(int32_t count);

private:
    QeHandle handle;
};

} // namespace qevo
