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
    ShowRequestFn onShow = nullptr;
    void* context = nullptr;
    std::thread listener;
};

namespace {

const char kRequest[] = "show";

// The folder the lock lives in; empty when no safe one exists. A /tmp fallback must be a real
// directory of ours that nobody else can write, or another user could pre-create it.
std::string runtimeFolder(const char* name)
{
    const char* xdg = getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && xdg[0] == '/') {
        struct stat info;
        if (stat(xdg, &info) == 0 && S_ISDIR(info.st_mode))
            return xdg;
    }
    std::string folder = std::string("/tmp/") + name + "-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string();
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 0077) != 0)
        return std::string();
    return folder;
}

// Abstract names have no file and vanish with the socket; sun_path holds 107 bytes after the
// leading zero, so a longer lock path is cut from the front, where paths differ least.
socklen_t socketAddress(const std::string& lockPath, sockaddr_un* address)
{
    memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    const size_t room = sizeof(address->sun_path) - 1;
    const size_t length = lockPath.size() < room ? lockPath.size() : room;
    memcpy(address->sun_path + 1, lockPath.data() + (lockPath.size() - length), length);
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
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

void closeAll(SingleInstance* instance)
{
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
    // Without the listener the claim still holds; a later copy then just exits.
    sockaddr_un address;
    const socklen_t length = socketAddress(path, &address);
    instance->listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (instance->listenFd >= 0 && pipe2(instance->stopPipe, O_CLOEXEC) == 0 &&
        bind(instance->listenFd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::listen(instance->listenFd, 4) == 0) {
        instance->listener = std::thread(listen, instance);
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
    const socklen_t length = socketAddress(folder + "/" + name, &address);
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

} // namespace w32
