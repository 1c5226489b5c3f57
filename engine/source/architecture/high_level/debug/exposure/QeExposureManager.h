// The exposure manager: lets a development tool inspect and tweak values of live objects over
// the tool link. One process-wide object, set up by the engine application, updated once per
// frame from the main loop and shut down at clean-up. Instances and items come with the link
// protocol; without a link nothing is exposed.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

namespace qevo {

class QeIAllocPool;
class DnetCore;

class QeExposureManager {
public:
    static QeExposureManager& instance(); // made on first use

    QEerrno initialise(QeIAllocPool* pool, DnetCore* link, uint32_t maxMsgTypes, uint32_t sendBufferSize,
                       uint32_t recvBufferSize);
    void update();
    QEerrno shutdown();

    bool isInitialised() const { return initialised; }
    DnetCore* getToolLink() const { return toolLink; }
    uint32_t getMaxMsgTypes() const { return maxMsgTypes; }
    uint32_t getSendBufferSize() const { return sendBufferSize; }
    uint32_t getRecvBufferSize() const { return recvBufferSize; }
    uint32_t getUpdateCount() const { return updateCount; }

private:
    QeExposureManager();
    QeExposureManager(const QeExposureManager&) = delete;
    QeExposureManager& operator=(const QeExposureManager&) = delete;

    QeIAllocPool* pool;
    DnetCore* toolLink;
    uint32_t maxMsgTypes;
    uint32_t sendBufferSize;
    uint32_t recvBufferSize;
    uint32_t updateCount;
    bool initialised;
};

} // namespace qevo
