// The cloud of one user. A write goes to a private file beside its target, is synced, renamed
// over the target and the folder synced, so a crash at any point leaves the old file or the new
// one. The temporary files start with '.', which no stored name may, so they are never listed.
#include "platform/steam/SteamRemoteStore.h"

#include "platform/steam/SteamFiles.h"
#include "platform/steam/SteamTestHooks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace steam {

namespace {

constexpr uint32_t kHookedWritePiece = 256; // a test hook sees the data this many bytes at a time
constexpr char kTemporaryPrefix[] = ".write.";

std::mutex g_hookLock;
RemoteWriteHook g_hook = nullptr;
void* g_hookContext = nullptr;

// False when the step is to fail; does not return when the process is to die there.
bool proceed(RemoteWriteStep step, uint32_t bytesWritten)
{
    RemoteWriteHook hook;
    void* context;
    {
        std::lock_guard<std::mutex> hold(g_hookLock);
        hook = g_hook;
        context = g_hookContext;
    }
    if (hook == nullptr)
        return true;
    switch (hook(context, step, bytesWritten)) {
    case RemoteWriteAction::Continue:
        return true;
    case RemoteWriteAction::Fail:
        return false;
    case RemoteWriteAction::Kill:
        raise(SIGKILL);
        break;
    }
    return false;
}

bool hookInstalled()
{
    std::lock_guard<std::mutex> hold(g_hookLock);
    return g_hook != nullptr;
}

bool writeAll(int fd, const void* data, uint32_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const uint32_t most = hookInstalled() ? kHookedWritePiece : size;
    uint32_t done = 0;
    while (done < size) {
        if (!proceed(RemoteWriteStep::Data, done))
            return false;
        const uint32_t piece = std::min(most, size - done);
        const ssize_t wrote = ::write(fd, bytes + done, piece);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += uint32_t(wrote);
    }
    return true;
}

// The folder a write goes into, made on the first write into it.
int openFolder(const std::string& folder)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && MakeFolders(folder))
        fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

constexpr int kTemporaryAttempts = 64;
constexpr size_t kTemporaryNameBytes = sizeof(kTemporaryPrefix) + 2 * 8 + 2;

// A new private file in the folder for a write's data. Every step after the folder's own open
// names files relative to it, so the path is walked once a write.
int createTemporary(int folder, char (&name)[kTemporaryNameBytes])
{
    static std::atomic<uint32_t> s_writes{0};
    static const uint32_t s_process = uint32_t(getpid()); // a fork's child repeats it: the exclusive open moves on
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        snprintf(name, sizeof(name), "%s%x.%x", kTemporaryPrefix, s_process, s_writes.fetch_add(1));
        const int fd = openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool isRegularFile(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void collect(const std::string& folder, const std::string& prefix, std::vector<std::string>& names)
{
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr)
        return;
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] == '.')
            continue; // ".", "..", and writes in progress
        const std::string path = folder + "/" + entry->d_name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISREG(info.st_mode))
            names.push_back(prefix + entry->d_name);
        else if (S_ISDIR(info.st_mode))
            collect(path, prefix + entry->d_name + "/", names);
    }
    closedir(listing);
}

void removeTemporaries(const std::string& folder)
{
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr)
        return;
    while (const dirent* entry = readdir(listing)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            removeTemporaries(path);
        else if (S_ISREG(info.st_mode) && strncmp(entry->d_name, kTemporaryPrefix, sizeof(kTemporaryPrefix) - 1) == 0)
            unlink(path.c_str());
    }
    closedir(listing);
}

} // namespace

void SetRemoteWriteHook(RemoteWriteHook hook, void* context)
{
    std::lock_guard<std::mutex> hold(g_hookLock);
    g_hook = hook;
    g_hookContext = context;
}

std::string RemoteStore::storedName(const char* name)
{
    if (name == nullptr)
        return std::string();
    const size_t length = strlen(name);
    if (length == 0 || length > kMaxNameLength)
        return std::string();
    std::string stored(length, 0);
    bool partStart = true;
    size_t partLength = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = name[i];
        if (c == '/') {
            if (partStart)
                return std::string(); // leading '/' or an empty part
            partStart = true;
            partLength = 0;
        } else {
            if (++partLength > kMaxPartLength)
                return std::string();
            if (partStart && c == '.')
                return std::string(); // ".", ".." and hidden names
            if (c == '\\' || uint8_t(c) < 0x20)
                return std::string();
            partStart = false;
        }
        stored[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return partStart ? std::string() : stored; // no trailing '/'
}

std::vector<std::string> RemoteStore::list() const
{
    std::vector<std::string> names;
    collect(root, std::string(), names);
    std::sort(names.begin(), names.end());
    return names;
}

bool RemoteStore::exists(const char* name) const
{
    const std::string stored = storedName(name);
    return !stored.empty() && isRegularFile(root + "/" + stored);
}

int32_t RemoteStore::read(const char* name, void* buffer, int32_t size) const
{
    const std::string stored = storedName(name);
    if (stored.empty() || buffer == nullptr || size <= 0)
        return 0;
    const int fd = open((root + "/" + stored).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes + done, size_t(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += int32_t(got);
    }
    close(fd);
    return done;
}

bool RemoteStore::write(const char* name, const void* data, int32_t size) const
{
    const std::string stored = storedName(name);
    if (stored.empty() || size < 0 || (size > 0 && data == nullptr))
        return false;
    const std::string path = root + "/" + stored;
    const size_t slash = path.rfind('/');
    const char* leaf = path.c_str() + slash + 1;
    if (!proceed(RemoteWriteStep::Open, 0))
        return false;
    const int folder = openFolder(path.substr(0, slash));
    if (folder < 0)
        return false;
    char temporary[kTemporaryNameBytes];
    const int fd = createTemporary(folder, temporary);
    if (fd < 0) {
        close(folder);
        return false;
    }
    bool ok = writeAll(fd, data, uint32_t(size)) && proceed(RemoteWriteStep::Sync, uint32_t(size)) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && proceed(RemoteWriteStep::Rename, uint32_t(size)) && renameat(folder, temporary, folder, leaf) == 0;
    if (!ok)
        unlinkat(folder, temporary, 0);
    // Once the new file is in place, the folder's sync makes the rename itself survive a power cut.
    ok = ok && proceed(RemoteWriteStep::SyncFolder, uint32_t(size)) && fsync(folder) == 0;
    close(folder);
    return ok;
}

void RemoteStore::removeUnfinishedWrites() const
{
    removeTemporaries(root);
}

bool RemoteStore::remove(const char* name) const
{
    const std::string stored = storedName(name);
    if (stored.empty())
        return false;
    const std::string path = root + "/" + stored;
    return isRegularFile(path) && unlink(path.c_str()) == 0;
}

} // namespace steam
