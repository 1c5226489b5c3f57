// C runtime file stream. Content paths are written Windows-style by the data; they are
// normalised here so the same names work on a case-sensitive file system.
#include "base/core/streams/QeCrtFileStream.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace qevo {

// Wraps a FILE* as a stream whose offset is kept in position, so tell needs no call to the C
// runtime. open cleans the path, tries it as written and, for reads, falls back to resolveNoCase.
// read, write, skip and rewind move position together with the file, and size relies on it to
// return after seeking to the end. After close the same object can be opened again.
static const uint32_t kPathSize = 512;

static FILE* fileOf(void* handle)
{
    return static_cast<FILE*>(handle);
}

// Rewrites path in place, component by component, to an existing entry that matches
// without regard to case. False when some component has no match.
static bool resolveNoCase(char* path)
{
    char* component = path;
    for (;;) {
        // Cutting the string at the slash makes path name just the prefix up to this component,
        // which is what stat tests. An empty component, as in a//b, is accepted as it is.
        char* slash = strchr(component, '/');
        if (slash != nullptr)
            *slash = '\0';
        struct stat st;
        bool found = component[0] == '\0' || stat(path, &st) == 0;
        if (!found) {
            char saved = component == path ? '\0' : component[-1];
            const char* folder = ".";
            if (component != path) {
                // Ends the string before the component for opendir: for Data/Maps the folder is
                // Data while component still points at Maps. The separator is put back right
                // after.
                component[-1] = '\0';
                folder = path;
            }
            DIR* dir = opendir(folder[0] != '\0' ? folder : "/");
            if (component != path)
                component[-1] = saved;
            if (dir != nullptr) {
                while (dirent* e = readdir(dir)) {
                    // Equal length lets the entry's spelling overwrite the component in place. The
                    // first match in directory order wins.
                    if (strcasecmp(e->d_name, component) == 0 && strlen(e->d_name) == strlen(component)) {
                        memcpy(component, e->d_name, strlen(component));
                        found = true;
                        break;
                    }
                }
                closedir(dir);
            }
        }
        if (slash != nullptr)
            *slash = '/';
        if (!found)
            return false;
        if (slash == nullptr)
            return true;
        component = slash + 1;
    }
}

QeCrtFileStream::QeCrtFileStream() : file(nullptr), mode(ModeNone), position(0), cachedSize(0)
{
}

QeCrtFileStream::~QeCrtFileStream()
{
    if (close() != QE_OK)
        qeSetErrno(QE_EIO);
}

QEerrno QeCrtFileStream::open(const char* path, uint32_t openMode)
{
    if (path == nullptr || path[0] == '\0' || file != nullptr)
        return QE_EIO;
    while (*path == '/' || *path == '\\')
        ++path;
    size_t length = strlen(path);
    if (length == 0 || length >= kPathSize)
        return QE_EIO; // a cut path would name another file
    char local[kPathSize];
    for (size_t i = 0; i <= length; ++i)
        local[i] = path[i] == '\\' ? '/' : path[i];
    FILE* opened = fopen(local, openMode == ModeWrite ? "w+b" : "rb");
    // Writing skips this lookup, so a new file gets the spelling it was given.
    if (opened == nullptr && openMode != ModeWrite && resolveNoCase(local))
        opened = fopen(local, "rb");
    if (opened == nullptr)
        return QE_EIO;
    file = opened;
    mode = openMode == ModeWrite ? ModeWrite : ModeRead;
    position = 0;
    cachedSize = 0;
    return QE_OK;
}

QEerrno QeCrtFileStream::read(void* buffer, uint32_t n, uint32_t* outCount)
{
    *outCount = 0;
    if (file == nullptr)
        return QE_EIO;
    // End of file shows only as a count below n; the code stays QE_OK.
    size_t count = fread(buffer, 1, n, fileOf(file));
    position += uint32_t(count);
    *outCount = uint32_t(count);
    return QE_OK;
}

QEerrno QeCrtFileStream::copyFrom(QeStream& source, uint32_t n)
{
    uint8_t chunk[1024];
    while (n != 0) {
        // 2500 bytes go as 1024, 1024 and 452. Pieces written before a failure are not taken back.
        uint32_t part = n < sizeof(chunk) ? n : uint32_t(sizeof(chunk));
        QEerrno err = source.readExact(chunk, part);
        if (err != QE_OK)
            return err;
        if (write(chunk, part) != QE_OK)
            return QE_EIO;
        n -= part;
    }
    return QE_OK;
}

QEerrno QeCrtFileStream::write(const void* buffer, uint32_t n)
{
    if (file == nullptr)
        return QE_EIO;
    // fwrite returns 0 for a zero size, which the test below would take for a failure.
    if (n == 0)
        return QE_OK;
    // One item of n bytes makes the result 1 only for a complete write; otherwise position stays
    // put.
    if (fwrite(buffer, n, 1, fileOf(file)) != 1)
        return QE_EIO;
    position += n;
    return QE_OK;
}

QEerrno QeCrtFileStream::writeByte(uint8_t value)
{
    return write(&value, 1);
}

QEerrno QeCrtFileStream::skip(uint32_t n)
{
    if (file == nullptr || fseek(fileOf(file), long(n), SEEK_CUR) != 0)
        return QE_EIO;
    position += n;
    return QE_OK;
}

QEerrno QeCrtFileStream::rewind()
{
    if (file == nullptr || fseek(fileOf(file), 0, SEEK_SET) != 0)
        return QE_EIO;
    position = 0;
    return QE_OK;
}

QEerrno QeCrtFileStream::flush()
{
    if (file == nullptr || fflush(fileOf(file)) != 0)
        return QE_EIO;
    return QE_OK;
}

QEerrno QeCrtFileStream::close()
{
    if (file == nullptr)
        return QE_EIO;
    // fclose ends the FILE even when it reports an error, so the handle is dropped either way and
    // cannot be closed twice.
    int result = fclose(fileOf(file));
    file = nullptr;
    position = 0;
    cachedSize = 0;
    return result != 0 ? QE_EIO : QE_OK;
}

uint32_t QeCrtFileStream::size()
{
    if (file == nullptr || mode == ModeWrite)
        return 0;
    // Zero doubles as not measured, so an empty file is measured again on each call.
    if (cachedSize != 0)
        return cachedSize;
    FILE* handle = fileOf(file);
    if (fseek(handle, 0, SEEK_END) != 0) {
        qeSetErrno(QE_EIO);
        return 0;
    }
    long end = ftell(handle);
    if (end < 0) {
        qeSetErrno(QE_EIO);
        return 0;
    }
    // Sizes beyond 32 bits are capped: where long has 64 bits, a 5 GiB file reports 4294967295.
    cachedSize = end > long(UINT32_MAX) ? UINT32_MAX : uint32_t(end);
    if (fseek(handle, long(position), SEEK_SET) != 0) {
        qeSetErrno(QE_EIO);
        // The seek back failed, so the file is taken to be still at its end.
        position = cachedSize;
    }
    return cachedSize;
}

uint32_t QeCrtFileStream::tell()
{
    if (file == nullptr)
        return uint32_t(qeSetErrno(QE_EIO));
    return position;
}

bool QeCrtFileStream::isOpen() const
{
    return file != nullptr;
}

bool QeCrtFileStream::canSeek() const
{
    return file != nullptr;
}

bool QeCrtFileStream::canRead() const
{
    return file != nullptr;
}

bool QeCrtFileStream::canWrite() const
{
    return file != nullptr && mode == ModeWrite;
}

} // namespace qevo
