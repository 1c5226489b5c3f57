// Stream sockets over IPv4: the stand-in for the Winsock calls of the tool link and its tool.
// Every call works on a plain descriptor and never raises SIGPIPE; failures return the values
// below and leave the Winsock error number as the last error. Sockets may be used from any thread
// but one socket from one thread at a time.
#pragma once
#include <cstdint>

namespace w32 {

typedef int Socket;
constexpr Socket kInvalidSocket = -1;

enum : uint32_t {
    kWsaWouldBlock = 10035,
    kWsaAddressInUse = 10048,
    kWsaNetworkDown = 10050,
    kWsaConnectionReset = 10054,
    kWsaTimedOut = 10060,
    kWsaConnectionRefused = 10061,
    kWsaGenericError = 10004,
};

// A TCP socket bound to any local address and port 0, lingering `lingerSeconds` on close.
// kInvalidSocket on failure.
Socket socketOpenStream(uint32_t lingerSeconds);
// Connects to `address` (host byte order, e.g. 0x7F000001) and `port`, waiting at most
// `timeoutMs`; the socket is blocking again afterwards. True on success.
bool socketConnect(Socket socket, uint32_t address, uint16_t port, uint32_t timeoutMs);
// Starts a non-blocking connect: 0 connected at once, 1 under way, -1 failed.
int socketConnectStart(Socket socket, uint32_t address, uint16_t port);
// Waits up to `timeoutMs` for bytes (or the peer's close): 1 readable, 0 not yet, -1 error.
int socketWaitReadable(Socket socket, uint32_t timeoutMs);
// 1 writable (a started connect completed), 0 not yet, -1 error or failed connect. No wait.
int socketPollWritable(Socket socket);
// Sends all bytes unless an error stops it: true when every byte went.
bool socketSendAll(Socket socket, const void* data, uint32_t size);
// Receives up to `capacity` bytes: the count, 0 when the peer closed, -1 on an error, -2 when
// nothing waits on a non-blocking socket.
int32_t socketReceive(Socket socket, void* buffer, uint32_t capacity);
void socketShutdownSend(Socket socket);
void socketClose(Socket socket); // kInvalidSocket does nothing

// A listening socket on `address`:`port` (0 picks one; *boundPort gets it). kInvalidSocket on failure.
Socket socketListen(uint32_t address, uint16_t port, uint16_t* boundPort);
// Accepts one connection, waiting at most `timeoutMs`; kInvalidSocket when none came.
Socket socketAccept(Socket listener, uint32_t timeoutMs);

} // namespace w32
