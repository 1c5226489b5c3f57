// Storage-file and retry-handler bodies shared by every implementation.
#include "architecture/low_level/storage/files/QeStorageFile.h"

namespace qevo {

// Supplies the default behaviour of retry handlers and storage files, and the helpers that gather
// a file's abort and cancel objects to pass to a handler or to poll.
QeIoRetryHandler::~QeIoRetryHandler() = default;

// Returning 0 accepts the result, so a handler that does not override this never asks for a
// repeat.
uint32_t QeIoRetryHandler::onIoResult(QEerrno, uint32_t, const char*, uint32_t, QeSyncObject* const*, uint32_t)
{
    return 0;
}

uint32_t qeIoWaitObjects(QeSyncObject* abortEvent, QeSyncObject* cancelObject, QeSyncObject* readCancelObject,
                         QeSyncObject* out[3])
{
    uint32_t n = 0;
    // The abort event is stored unconditionally and first, so index 0 always means abort; index 1
    // is the read's cancel object when the file has none.
    out[n++] = abortEvent;
    if (cancelObject != nullptr)
        out[n++] = cancelObject;
    if (readCancelObject != nullptr)
        out[n++] = readCancelObject;
    return n;
}

uint32_t qeReportIoResult(QeIoRetryHandler* handler, QEerrno result, uint32_t phase, const char* path,
                          uint32_t attempts, QeSyncObject* abortEvent, QeSyncObject* cancelObject,
                          QeSyncObject* readCancelObject)
{
    QeSyncObject* objects[3];
    const uint32_t n = qeIoWaitObjects(abortEvent, cancelObject, readCancelObject, objects);
    return handler->onIoResult(result, phase, path, attempts, objects, n);
}

bool qeIoCancelSignalled(QeSyncObject* cancelObject, QeSyncObject* readCancelObject)
{
    QeSyncObject* objects[2];
    uint32_t n = 0;
    if (cancelObject != nullptr)
        objects[n++] = cancelObject;
    if (readCancelObject != nullptr)
        objects[n++] = readCancelObject;
    uint32_t index = 0;
    // The count is tested first so that no wait is made on an empty list, and the zero timeout
    // makes this a poll. The abort event is not among the objects checked.
    return n > 0 && qeWaitForMultiple(objects, n, 0, false, &index) == QE_OK;
}

QeStorageFile::~QeStorageFile() = default;

QEerrno QeStorageFile::openRead(const char* path)
{
    return open(path, QE_FILE_READ);
}

QEerrno QeStorageFile::hint(uint64_t, uint32_t)
{
    return QE_OK;
}

} // namespace qevo
