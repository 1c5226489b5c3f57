// DebugTTY: forwards the engine's trace output to a development tool over the tool link. One
// process-wide object, set up by the engine application together with the exposure manager,
// updated once per frame and shut down at clean-up. Without a link it forwards nothing and
// leaves the trace hook alone.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

namespace qevo {

class QeIAllocPool;
class QeConfig;
class DnetCore;

class QeDebugTTY {
public:
    static QeDebugTTY& instance(); // made on first use

    QEerrno initialise(QeIAllocPool* pool, DnetCore* link, QeConfig* config);
    void update();
    QEerrno shutdown();

    bool isInitialised() const { return initialised; }
    DnetCore* getToolLink() const { return toolLink; }
    uint32_t getUpdateCount() const { return updateCount; }

private:
    QeDebugTTY();
    QeDebugTTY(const QeDebugTTY&) = delete;
    QeDebugTTY& operator=(const QeDebugTTY&) = delete;

    QeIAllocPool* pool;
    DnetCore* toolLink;
    uint32_t updateCount;
    bool initialised;
};

// The engine application's name for it.
typedef QeDebugTTY DebugTTY;

} // namespace qevo
