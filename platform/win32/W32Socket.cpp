// Winsock stand-in over BSD sockets and poll().
#include "platform/win32/W32Socket.h"

#include "platform/win32/W32Error.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace w32 {

// Maps BSD socket calls onto Winsock conventions: descriptors come from socketOpenStream,
// socketListen or socketAccept and go back through socketClose. A connect runs non-blocking,
// either driven by the caller through socketConnectStart and socketPollWritable, or in one call
// through socketConnect, which joins those two with a bounded poll. errno values pass through the
// switch below on their way to setLastError, so some kernel errors share one Winsock number, and
// one without a case becomes kWsaGenericError.
static uint32_t wsaError(int error)
{
    switch (error) {
    case EAGAIN:
    case EINPROGRESS:
        return kWsaWouldBlock;
    case EADDRINUSE:
        return kWsaAddressInUse;
    case ECONNRESET:
    case EPIPE:
        return kWsaConnectionReset;
    case ETIMEDOUT:
        return kWsaTimedOut;
    case ECONNREFUSED:
        return kWsaConnectionRefused;
    case ENETDOWN:
    case ENETUNREACH:
        return kWsaNetworkDown;
    default:
        return kWsaGenericError;
    }
}

static sockaddr_in makeAddress(uint32_t address, uint16_t port)
{
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(address);
    at.sin_port = htons(port);
    return at;
}

static void setBlocking(Socket socket, bool blocking)
{
    int flags = fcntl(socket, F_GETFL, 0);
    if (flags >= 0)
        fcntl(socket, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

Socket socketOpenStream(uint32_t lingerSeconds)
{
    Socket s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        setLastError(wsaError(errno));
        return kInvalidSocket;
    }
    // With lingering on, close waits up to this many seconds for unsent bytes to go; 0 seconds
    // makes close drop them and reset the connection.
    linger lingerOption = {1, int(lingerSeconds)};
    setsockopt(s, SOL_SOCKET, SO_LINGER, &lingerOption, sizeof(lingerOption));
    sockaddr_in any = makeAddress(INADDR_ANY, 0);
    if (::bind(s, reinterpret_cast<sockaddr*>(&any), sizeof(any)) != 0) {
        setLastError(wsaError(errno));
        ::close(s);
        return kInvalidSocket;
    }
    return s;
}

int socketConnectStart(Socket socket, uint32_t address, uint16_t port)
{
    // The socket stays non-blocking after this call, whatever the result; socketConnect is the one
    // that switches it back.
    setBlocking(socket, false);
    sockaddr_in to = makeAddress(address, port);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0)
        return 0;
    if (errno == EINPROGRESS)
        return 1;
    setLastError(wsaError(errno));
    return -1;
}

int socketPollWritable(Socket socket)
{
    pollfd p = {socket, POLLOUT, 0};
    int n = ::poll(&p, 1, 0);
    if (n < 0)
        return -1;
    if (n == 0)
        return 0;
    int error = 0;
    socklen_t size = sizeof(error);
    if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ||
        getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
        setLastError(wsaError(error != 0 ? error : ECONNREFUSED));
        return -1;
    }
    return 1;
}

bool socketConnect(Socket socket, uint32_t address, uint16_t port, uint32_t timeoutMs)
{
    // Non-blocking with a bounded wait, so a stop never waits for the kernel's own time-out.
    int started = socketConnectStart(socket, address, port);
    if (started == 1) {
        pollfd p = {socket, POLLOUT, 0};
        int n = ::poll(&p, 1, int(timeoutMs));
        // A failed connect also ends the poll, so n > 0 alone doesn't mean connected;
        // socketPollWritable reads the outcome.
        started = n > 0 && socketPollWritable(socket) == 1 ? 0 : -1;
        if (n == 0)
            setLastError(kWsaTimedOut);
    }
    setBlocking(socket, true);
    return started == 0;
}

int socketWaitReadable(Socket socket, uint32_t timeoutMs)
{
    pollfd p = {socket, POLLIN, 0};
    int n = ::poll(&p, 1, int(timeoutMs));
    if (n < 0) {
        // A signal that cuts the wait short counts as nothing yet, so 0 can come back before
        // timeoutMs is over.
        if (errno == EINTR)
            return 0;
        setLastError(wsaError(errno));
        return -1;
    }
    if (n == 0)
        return 0;
    if ((p.revents & POLLNVAL) != 0)
        return -1;
    return 1; // POLLIN, POLLHUP and POLLERR all make the next receive answer
}

bool socketSendAll(Socket socket, const void* data, uint32_t size)
{
    const uint8_t* at = static_cast<const uint8_t*>(data);
    // send may take only part of the data: with 10 bytes left and 4 taken, at moves on by 4 and 6
    // remain. A size of 0 returns true without a call.
    while (size > 0) {
        ssize_t sent = ::send(socket, at, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            // The send buffer of a non-blocking socket is full: wait up to 100 ms for room, then
            // try again. The tries have no overall limit, so a peer that stops reading holds the
            // caller here.
            if (errno == EAGAIN) {
                pollfd p = {socket, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            setLastError(wsaError(errno));
            return false;
        }
        at += sent;
        size -= uint32_t(sent);
    }
    return true;
}

int32_t socketReceive(Socket socket, void* buffer, uint32_t capacity)
{
    for (;;) {
        // MSG_DONTWAIT keeps this call from blocking even on a blocking socket, so a caller that
        // wants to wait uses socketWaitReadable first.
        ssize_t n = ::recv(socket, buffer, capacity, MSG_DONTWAIT);
        if (n >= 0)
            return int32_t(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN)
            return -2;
        setLastError(wsaError(errno));
        return -1;
    }
}

void socketShutdownSend(Socket socket)
{
    if (socket != kInvalidSocket)
        ::shutdown(socket, SHUT_WR);
}

void socketClose(Socket socket)
{
    if (socket != kInvalidSocket)
        ::close(socket);
}

Socket socketListen(uint32_t address, uint16_t port, uint16_t* boundPort)
{
    Socket s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return kInvalidSocket;
    int reuse = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in at = makeAddress(address, port);
    if (::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 || ::listen(s, 4) != 0) {
        setLastError(wsaError(errno));
        ::close(s);
        return kInvalidSocket;
    }
    socklen_t size = sizeof(at);
    // Overwrites at with the real address, so a requested port 0 is replaced by the one the kernel
    // chose.
    getsockname(s, reinterpret_cast<sockaddr*>(&at), &size);
    if (boundPort != nullptr)
        *boundPort = ntohs(at.sin_port);
    return s;
}

Socket socketAccept(Socket listener, uint32_t timeoutMs)
{
    if (socketWaitReadable(listener, timeoutMs) != 1)
        return kInvalidSocket;
    Socket s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0) {
        setLastError(wsaError(errno));
        return kInvalidSocket;
    }
    return s;
}

} // namespace w32
