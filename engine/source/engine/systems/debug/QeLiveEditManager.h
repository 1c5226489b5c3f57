// Live-edit server of the properties module: reads and writes properties for a development tool
// over the tool link. Without a link it only keeps its settings.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class DnetCore;
class QeIAllocPool;
class QePropertyRegistry;

struct QeLiveEditSettings {
    uint32_t maxMsgTypes = 8;           // "LiveEdit.maxMsgTypes"
    uint32_t sendBufferSize = 0x40000;  // "LiveEdit.sendBufferSize"
    uint32_t recvBufferSize = 0x20000;  // "LiveEdit.recvBufferSize"
};

class QeLiveEditManager {
public:
    // 37 when already initialised.
    QEerrno initialise(QeIAllocPool* pool, QePropertyRegistry* registry, DnetCore* link,
                       const QeLiveEditSettings& settings);
    // The tool link comes up after the modules are initialised; null takes it away.
    void setLink(DnetCore* newLink) { link = newLink; }
    DnetCore* getLink() const { return link; }
    void update(); // once a frame, before the property block's commit
    QEerrno shutdown();

    bool isInitialised() const { return registry != nullptr; }
    const QeLiveEditSettings& getSettings() const { return settings; }
    uint32_t getUpdateCount() const { return updateCount; }

private:
    QeIAllocPool* pool = nullptr;
    QePropertyRegistry* registry = nullptr;
    DnetCore* link = nullptr;
    QeLiveEditSettings settings;
    uint32_t updateCount = 0;
};

} // namespace qevo
