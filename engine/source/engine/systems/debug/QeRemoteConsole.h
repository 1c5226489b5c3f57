// The remote console: a tool on the tool link types console lines ("q.con.com", answered
// "r.con.rep") and reads every printed text ("con.out"), through the handler "DebugConsole".
// One process-wide object, attached by the engine application after the link starts and detached
// first at clean-up. Requests run on the update thread, one per frame. Output never blocks the
// printing thread: a line that finds the queue full is dropped and counted, and the count goes
// out in front of the next line that fits.
#pragma once
#include <atomic>
#include <cstdint>

#include "base/core/QeErrno.h"
#include "tasks/console/QeDebugConsole.h"

namespace qevo {

class DnetCore;
class DnetMessageHandler;
class QeIAllocPool;

enum class QeRemoteConsoleStatus : uint32_t {
    Okay = 1,
    Error = 2,
};

class QeRemoteConsole : public QeConsoleRemote {
public:
    static constexpr uint32_t kMessageTypes = 8;
    static constexpr uint32_t kQueueBytes = 8192;

    static QeRemoteConsole& instance();

    // Puts the handler on `link` and attaches to the console; 12 when the handler cannot be
    // made, the link's code when it refuses it. Attaching again only replaces the link.
    QEerrno attach(QeIAllocPool* pool, DnetCore* link);
    void detach();

    QEerrno step() override;
    void mirror(const char* text) override;

    DnetMessageHandler* getHandler() const { return handler; }
    uint32_t getDroppedLines() const { return droppedLines.load(); }
    uint32_t getAnsweredRequests() const { return answeredRequests; }

private:
    QeRemoteConsole() = default;
    QEerrno reply(const char* correlation, QeRemoteConsoleStatus status);
    QeRemoteConsoleStatus run(const uint8_t* payload, uint32_t length);

    QeIAllocPool* pool = nullptr;
    DnetCore* link = nullptr;
    DnetMessageHandler* handler = nullptr; // from pool
    std::atomic<uint32_t> droppedLines{0};  // lost to a full queue since the last line that went
    uint32_t answeredRequests = 0;          // update thread only
    uint8_t payload[kQueueBytes];           // a request as received; update thread only
};

} // namespace qevo
