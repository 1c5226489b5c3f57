// The tool link: one TCP connection to a development tool, over which the debug services send
// and receive named messages. Made by the engine application only when Dnet.active is set.
// This build has no link protocol yet: start reports that the tool cannot be reached, and the
// application then goes on without a link.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

namespace qevo {

class QeIAllocPool;

class DnetCore {
public:
    // Buffers come from `pool`; the handler list holds at most maxHandlers entries.
    DnetCore(QeIAllocPool* pool, uint32_t maxHandlers, uint32_t endpointCapacity, uint32_t sendBufferSize,
             uint32_t receiveBufferSize);
    virtual ~DnetCore();
    DnetCore(const DnetCore&) = delete;
    DnetCore& operator=(const DnetCore&) = delete;

    // Connects to the tool at a dotted-quad address. 37 when already started; 22 for an address
    // that is not a dotted quad; 5 when the connection cannot be made.
    QEerrno start(const char* address, uint32_t port);
    void closeSockets();
    bool isStarted() const { return started; }
    uint32_t getMaxHandlers() const { return maxHandlers; }

    // What an endpoint hands the tool: kind 0 bytes of its stream, kind 1 the completion of a
    // request (data: its two 32-bit words). 57 while no tool is connected.
    enum SendKind : uint32_t { SEND_BYTES = 0, SEND_COMPLETION = 1 };
    virtual QEerrno send(const char* endpoint, uint32_t kind, const void* data, uint32_t size);

private:
    QeIAllocPool* pool;
    uint32_t maxHandlers;
    uint32_t endpointCapacity;
    uint32_t sendBufferSize;
    uint32_t receiveBufferSize;
    bool started;
};

} // namespace qevo
