// Whole-file reads through the storage manager.
#include "architecture/low_level/storage/manager/QeStorageReadWhole.h"

#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/memory/QeAllocPool.h"

namespace qevo {

// Turns one storage request into a blocking call: the request fills a local buffer record, and the
// caller's outputs are written only after the wait has succeeded and the size is known to fit 32
// bits.
QEerrno qeStorageReadWhole(QeStorageManager& manager, const char* path, QeIAllocPool* pool, void** data,
                           uint32_t* size)
{
    QeStorageBuffer buffer = {nullptr, 0};
    QeStorageRequestRef read = manager.requestRead(path, pool, &buffer, 0, 0, 2, 0, 16);
    if (!read)
        return qeSetErrno(QE_ENOMEM);
    QEerrno err = read->wait(QE_WAIT_INFINITE);
    if (err == QE_OK && read->getResult() > 0xFFFFFFFFu)
        err = QE_EFBIG;
    // A failed or oversized read may already have a block, so it goes back to the pool before the
    // code is recorded.
    if (err != QE_OK) {
        if (buffer.data != nullptr)
            pool->deallocate(buffer.data);
        return qeSetErrno(err);
    }
    *data = buffer.data;
    *size = uint32_t(read->getResult());
    return QE_OK;
}

} // namespace qevo
