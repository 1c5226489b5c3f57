// Storage-file and retry-handler bodies shared by every implementation.
#include "architecture/low_level/storage/QeStorageFile.h"

namespace qevo {

QeIoRetryHandler::~QeIoRetryHandler() = default;

uint32_t QeIoRetryHandler::onIoResult(QEerrno, uint32_t, const char*, uint32_t, QeSyncObject* const*, uint32_t)
{
    return 0;
}

QeStorageFile::~QeStorageFile() = default;

QEerrno QeStorageFile::openRead(const char* path)
{
    return open(path, QE_FILE_READ);
}

} // namespace qevo
