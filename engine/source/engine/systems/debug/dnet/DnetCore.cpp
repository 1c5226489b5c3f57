// Tool-link core: address checks and the start and stop states; the connection itself comes
// with the link protocol.
#include "engine/systems/debug/dnet/DnetCore.h"

#include "base/core/QeTrace.h"

namespace qevo {

DnetCore::DnetCore(QeIAllocPool* owner, uint32_t handlers, uint32_t endpoints, uint32_t sendBytes,
                   uint32_t receiveBytes)
    : pool(owner), maxHandlers(handlers), endpointCapacity(endpoints), sendBufferSize(sendBytes),
      receiveBufferSize(receiveBytes), started(false)
{
}

DnetCore::~DnetCore()
{
    closeSockets();
}

static bool isDottedQuad(const char* text)
{
    if (text == nullptr)
        return false;
    uint32_t parts = 0;
    const char* p = text;
    while (parts < 4) {
        uint32_t value = 0;
        uint32_t digits = 0;
        while (*p >= '0' && *p <= '9' && digits < 4) {
            value = value * 10 + uint32_t(*p - '0');
            ++digits;
            ++p;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return false;
        ++parts;
        if (parts < 4) {
            if (*p != '.')
                return false;
            ++p;
        }
    }
    return *p == '\0';
}

QEerrno DnetCore::start(const char* address, uint32_t port)
{
    if (started)
        return qeSetErrno(QE_EALREADY);
    if (!isDottedQuad(address) || port > 0xFFFF)
        return qeSetErrno(QE_EINVAL);
    qeTraceChannel("DNET", "no tool link in this build: %s:%u not connected\n", address, port);
    return qeSetErrno(QE_EIO);
}

QEerrno DnetCore::send(const char*, uint32_t, const void*, uint32_t)
{
    return qeSetErrno(QE_ENOTCONN); // never connected until the link protocol exists
}

void DnetCore::closeSockets()
{
    started = false;
}

} // namespace qevo
