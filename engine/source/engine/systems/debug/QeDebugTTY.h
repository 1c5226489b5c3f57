// DebugTTY: forwards the engine's trace output to a development tool over the tool link, on the
// message handler "Trace Handler". One process-wide object, set up by the engine application
// together with the exposure manager, polled once per frame and shut down at clean-up. Lines go
// out only while a tool listens (or during the handler's first second) and the link is connected.
// Lines traced on the link's own thread, or while this object is sending, are not forwarded: the
// link thread is the one that drains the queue, and a send must not trace into itself.
#pragma once
#include <atomic>
#include <cstdint>

#include "base/core/QeErrno.h"
#include "base/core/QeTrace.h"
#include "base/core/threads/QeCriticalSection.h"

namespace qevo {

class QeIAllocPool;
class QeConfig;
class DnetCore;
class DnetMessageHandler;

class QeDebugTTY {
public:
    static QeDebugTTY& instance(); // made on first use

    // With a pool and a link: makes the handler, puts it on the link and installs the trace hook.
    // Reads "DebugTTY.stallOnBufferOverrun" from `config` when given. 12 when the handler cannot
    // be made.
    QEerrno initialise(QeIAllocPool* pool, DnetCore* link, QeConfig* config);
    // Takes one waiting message (the link's notices) off the handler's queue; main thread.
    void update();
    // Puts the previous hook back and frees the handler.
    QEerrno shutdown();

    // 5 when nothing listens or there is no link; 0 while the link is not connected (the line is
    // dropped); else the send's result (84: the queue was full and stalling is off).
    QEerrno send(const char* channel, const char* text);
    static void traceHook(const char* channel, const char* text);

    bool isInitialised() const { return initialised; }
    DnetCore* getToolLink() const { return toolLink; }
    DnetMessageHandler* getHandler() const { return handler; }
    bool getStallOnBufferOverrun() const { return stallOnBufferOverrun; }
    void setStallOnBufferOverrun(bool stall) { stallOnBufferOverrun = stall; }
    uint32_t getUpdateCount() const { return updateCount; }
    uint32_t getDroppedLines() const { return droppedLines.load(); }

private:
    QeDebugTTY();
    QeDebugTTY(const QeDebugTTY&) = delete;
    QeDebugTTY& operator=(const QeDebugTTY&) = delete;

    QeIAllocPool* pool;
    DnetCore* toolLink;
    DnetMessageHandler* handler; // from pool
    QeTraceHook previousHook;
    bool stallOnBufferOverrun;
    bool initialised;
    uint32_t updateCount;
    std::atomic<uint32_t> droppedLines; // lost to a full queue
    QeCriticalSection lock;
};

// The engine application's name for it.
typedef QeDebugTTY DebugTTY;

} // namespace qevo
