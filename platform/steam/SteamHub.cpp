// Blocking sockets with send and receive time limits: a request is one short line and an answer
// at most one board, so neither end needs more than one connection at a time.
#include "platform/steam/SteamHub.h"

#include "platform/steam/SteamHubProtocol.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace steam {

namespace {

void setTimeouts(int fd)
{
    timeval limit = {kHubTimeoutMs / 1000, (kHubTimeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool sendAll(int fd, const std::string& text)
{
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

// Reads until the peer closes, or until `stopAtNewline` sees the line's end; false past `limit`
// bytes, on a silent peer or an error.
bool receive(int fd, size_t limit, bool stopAtNewline, std::string* text)
{
    text->clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (text->size() + size_t(n) > limit)
            return false;
        text->append(buffer, size_t(n));
        if (stopAtNewline && memchr(buffer, '\n', size_t(n)) != nullptr)
            return true;
    }
}

bool parsePort(const char* address, uint16_t* port)
{
    static const char kHost[] = "127.0.0.1:";
    if (address == nullptr || strncmp(address, kHost, sizeof(kHost) - 1) != 0)
        return false;
    const char* digits = address + sizeof(kHost) - 1;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = strtoul(digits, &end, 10);
    if (errno != 0 || end == digits || *end != 0 || value == 0 || value > 65535)
        return false;
    *port = uint16_t(value);
    return true;
}

void serveOne(int connection)
{
    setTimeouts(connection);
    std::string request;
    // A line past the request limit is answered as refused, as a malformed one is.
    if (!receive(connection, kHubRequestMax, true, &request))
        request.clear();
    const size_t newline = request.find('\n');
    if (newline != std::string::npos)
        request.resize(newline + 1);
    sendAll(connection, AnswerHubRequest(request.data(), request.size()));
}

} // namespace

int OpenHubSocket(uint16_t port, uint16_t* bound)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    if (bound != nullptr)
        *bound = ntohs(address.sin_port);
    return fd;
}

void ServeHub(int listener, const volatile sig_atomic_t* stop)
{
    while (stop == nullptr || *stop == 0) {
        pollfd waiting = {listener, POLLIN, 0};
        if (poll(&waiting, 1, 250) <= 0)
            continue;
        const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        serveOne(connection);
        close(connection);
    }
}

bool ExchangeWithHub(const char* address, const std::string& request, size_t answerMax, std::string* answer)
{
    answer->clear();
    uint16_t port = 0;
    if (!parsePort(address, &port))
        return false;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    setTimeouts(fd);
    sockaddr_in hub = {};
    hub.sin_family = AF_INET;
    hub.sin_port = htons(port);
    hub.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&hub), sizeof hub) == 0 && sendAll(fd, request) &&
                    shutdown(fd, SHUT_WR) == 0 && receive(fd, answerMax, false, answer);
    close(fd);
    if (!ok)
        answer->clear();
    return ok;
}

} // namespace steam
