// Exposure manager state.
#include "architecture/high_level/debug/exposure/QeExposureManager.h"

namespace qevo {

QeExposureManager& QeExposureManager::instance()
{
    // The object is built on the first call, and the language runs that construction once even if
    // several threads arrive together.
    static QeExposureManager object;
    return object;
}

QeExposureManager::QeExposureManager()
    : pool(nullptr), toolLink(nullptr), maxMsgTypes(0), sendBufferSize(0), recvBufferSize(0), updateCount(0),
      initialised(false)
{
}

QEerrno QeExposureManager::initialise(QeIAllocPool* newPool, DnetCore* link, uint32_t msgTypes, uint32_t sendBytes,
                                      uint32_t recvBytes)
{
    // Only the pointers are kept and nothing is allocated; a repeated call replaces every setting
    // and restarts the update count.
    pool = newPool;
    toolLink = link;
    maxMsgTypes = msgTypes;
    sendBufferSize = sendBytes;
    recvBufferSize = recvBytes;
    updateCount = 0;
    initialised = true;
    return QE_OK;
}

void QeExposureManager::update()
{
    ++updateCount;
}

QEerrno QeExposureManager::shutdown()
{
    // The sizes, the message-type limit and the update count keep their last values until the next
    // initialise.
    pool = nullptr;
    toolLink = nullptr;
    initialised = false;
    return QE_OK;
}

} // namespace qevo
