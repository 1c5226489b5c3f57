// Single-instance claim over flock and an abstract Unix socket.
#include "platform/win32/W32SingleInstance.h"

#include "platform/win32/W32Error.h"
#include "platform/win32/W32File.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace w32 {

struct SingleInstance {
    int lockFd = -1;
    int listenFd = -1;
    int stopPipe[2] = {-1, -1};
    std::string socketPath; // set once the listener is bound; removed on release
    ShowRequestFn onShow = nullptr;
    void* context = nullptr;
    std::thread listener;
};

namespace {

const char kRequest[] = "show";

// A folder of this user's in which nobody else can create, replace or remove a file (no bit of
// `forbidden` set); another user could otherwise pre-create it, or swap the lock or the socket.
bool isOwnFolder(const char* path, mode_t forbidden)
{
    struct stat info;
    return lstat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & forbidden) == 0;
}

// The folder the lock and the socket live in; empty when no safe one exists. The fallback is made
// by us, so it must be exactly private.
std::string runtimeFolder(const char* name)
{
    const char* xdg = getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && xdg[0] == '/' && isOwnFolder(xdg, S_IWGRP | S_IWOTH))
        return xdg;
    const char* temporary = getenv("TMPDIR");
    if (temporary == nullptr || temporary[0] != '/')
        temporary = "/tmp";
    std::string folder = std::string(temporary) + "/" + name + "-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string();
    return isOwnFolder(folder.c_str(), 0077) ? folder : std::string();
}

// False when the socket's path does not fit sun_path; the claim then holds without a listener.
bool socketAddress(const std::string& socketPath, sockaddr_un* address, socklen_t* length)
{
    memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof(address->sun_path))
        return false;
    memcpy(address->sun_path, socketPath.data(), socketPath.size());
    *length = socklen_t(offsetof(sockaddr_un, sun_path) + socketPath.size() + 1);
    return true;
}

bool samePeerUser(int fd)
{
    ucred peer;
    socklen_t size = sizeof(peer);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

void listen(SingleInstance* instance)
{
    for (;;) {
        pollfd fds[2] = {{instance->listenFd, POLLIN, 0}, {instance->stopPipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        int peer = accept4(instance->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            continue;
        char buffer[sizeof(kRequest)] = {};
        // A peer that sends nothing must not stall the listener.
        pollfd wait = {peer, POLLIN, 0};
        bool asked = samePeerUser(peer) && poll(&wait, 1, 1000) == 1 &&
                     recv(peer, buffer, sizeof(buffer) - 1, 0) == ssize_t(sizeof(kRequest) - 1) &&
                     memcmp(buffer, kRequest, sizeof(kRequest) - 1) == 0;
        if (asked) {
            // Answer after the window was shown, so an answer means it was.
            if (instance->onShow != nullptr)
                instance->onShow(instance->context);
            send(peer, "ok", 2, MSG_NOSIGNAL);
        }
        close(peer);
    }
}

void writeHolderPid(int lockFd)
{
    char text[16];
    const int length = snprintf(text, sizeof(text), "%d\n", int(getpid()));
    if (ftruncate(lockFd, 0) != 0 || pwrite(lockFd, text, size_t(length), 0) != length)
        return; // the claim holds all the same; a later copy then names no pid
}

void closeAll(SingleInstance* instance)
{
    // The socket goes before the lock, so a file left behind is never a live holder's.
    if (!instance->socketPath.empty())
        unlink(instance->socketPath.c_str());
    for (int fd : {instance->listenFd, instance->stopPipe[0], instance->stopPipe[1], instance->lockFd})
        if (fd >= 0)
            close(fd);
    delete instance;
}

} // namespace

uint32_t claimSingleInstance(const char* name, ShowRequestFn onShow, void* context, SingleInstance** out)
{
    *out = nullptr;
    if (name == nullptr || name[0] == 0 || strchr(name, '/') != nullptr)
        return kErrorInvalidParameter;
    const std::string folder = runtimeFolder(name);
    if (folder.empty())
        return kErrorAccessDenied;
    const std::string path = folder + "/" + name;
    SingleInstance* instance = new SingleInstance;
    instance->onShow = onShow;
    instance->context = context;
    instance->lockFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (instance->lockFd < 0) {
        closeAll(instance);
        return kErrorAccessDenied;
    }
    if (flock(instance->lockFd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        closeAll(instance);
        return held ? uint32_t(kErrorAlreadyExists) : uint32_t(kErrorAccessDenied);
    }
    writeHolderPid(instance->lockFd);
    // Without the listener the claim still holds; a later copy then just exits.
    const std::string socketPath = path + ".socket";
    sockaddr_un address;
    socklen_t length = 0;
    if (socketAddress(socketPath, &address, &length)) {
        // A socket file left by a killed holder: the lock is ours now, so it is stale.
        unlink(socketPath.c_str());
        instance->listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (instance->listenFd >= 0 && bind(instance->listenFd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
            instance->socketPath = socketPath;
            if (pipe2(instance->stopPipe, O_CLOEXEC) == 0 && ::listen(instance->listenFd, 4) == 0)
                instance->listener = std::thread(listen, instance);
        }
    }
    *out = instance;
    return kErrorSuccess;
}

void releaseSingleInstance(SingleInstance* instance)
{
    if (instance == nullptr)
        return;
    if (instance->listener.joinable()) {
        const char stop = 1;
        if (write(instance->stopPipe[1], &stop, 1) != 1)
            shutdown(instance->listenFd, SHUT_RDWR);
        instance->listener.join();
    }
    closeAll(instance);
}

bool requestShowWindow(const char* name)
{
    if (name == nullptr || name[0] == 0 || strchr(name, '/') != nullptr)
        return false;
    const std::string folder = runtimeFolder(name);
    if (folder.empty())
        return false;
    sockaddr_un address;
    socklen_t length = 0;
    if (!socketAddress(folder + "/" + name + ".socket", &address, &length))
        return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool taken = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        send(fd, kRequest, sizeof(kRequest) - 1, MSG_NOSIGNAL) == ssize_t(sizeof(kRequest) - 1)) {
        char reply[2];
        pollfd wait = {fd, POLLIN, 0};
        taken = poll(&wait, 1, 2000) == 1 && recv(fd, reply, 2, 0) == 2;
    }
    close(fd);
    return taken;
}

int32_t singleInstanceHolder(const char* name)
{
    if (name == nullptr || name[0] == 0 || strchr(name, '/') != nullptr)
        return 0;
    const std::string folder = runtimeFolder(name);
    if (folder.empty())
        return 0;
    const int fd = open((folder + "/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return 0;
    char text[16] = {};
    const ssize_t got = pread(fd, text, sizeof(text) - 1, 0);
    close(fd);
    if (got <= 0)
        return 0;
    char* end = nullptr;
    const long pid = strtol(text, &end, 10);
    return end != text && (*end == '\n' || *end == '\0') && pid > 0 && pid <= INT32_MAX ? int32_t(pid) : 0;
}

} // namespace w32
