// Storage path rules. Resolution works on the stack: the segment list of the normalisation step
// is an array of offsets into the joined text, so it cannot run out of memory.
#include "architecture/low_level/storage/manager/QeStoragePath.h"

#include "base/core/text/QeStringUtil.h"

#include <cstring>

namespace qevo {

// Checks storage paths, keeps them in fixed-size text and turns a request path into an absolute
// one. qeResolveStoragePath validates first, then joins a relative path to the current directory,
// and rebuilds the result from its surviving segments only if it contains a dot. The assign and
// append methods of QePath measure before they copy, so a refused call leaves the old text in
// place.
bool qeIsValidStoragePath(const char* path, bool wildcardsAllowed)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    const char* forbidden = wildcardsAllowed ? "(<>|:)" : "(<>\\|:?*)!";
    if (strpbrk(path, forbidden) != nullptr)
        return false;
    if (wildcardsAllowed) {
        const char* wild = strpbrk(path, "?*!\\");
        if (wild != nullptr && strchr(wild, '/') != nullptr)
            return false;
    }
    return true;
}

QePath::QePath()
{
    text[0] = '\0';
}

QePath::QePath(const char* source)
{
    qeStringCopy(text, source, QE_STORAGE_PATH_SIZE);
}

uint32_t QePath::length() const
{
    return static_cast<uint32_t>(strlen(text));
}

QEerrno QePath::assign(const char* source)
{
    size_t n = source != nullptr ? strlen(source) : 0;
    if (n >= QE_STORAGE_PATH_SIZE)
        return qeSetErrno(QE_ENAMETOOLONG);
    memcpy(text, source, n);
    text[n] = '\0';
    return QE_OK;
}

QEerrno QePath::append(const char* source)
{
    size_t have = strlen(text);
    size_t n = source != nullptr ? strlen(source) : 0;
    // One byte stays reserved for the terminator: 200 characters plus 59 fit, 200 plus 60 are
    // refused.
    if (have + n >= QE_STORAGE_PATH_SIZE)
        return qeSetErrno(QE_ENAMETOOLONG);
    memcpy(text + have, source, n);
    text[have + n] = '\0';
    return QE_OK;
}

uint32_t QePath::find(const char* part) const
{
    const char* hit = strstr(text, part);
    return hit != nullptr ? static_cast<uint32_t>(hit - text) : npos;
}

uint32_t QePath::findLast(const char* part) const
{
    size_t n = strlen(part);
    size_t len = strlen(text);
    // Keeps the unsigned len - n + 1 below from wrapping.
    if (n > len)
        return npos;
    // The test runs before the decrement, so the body sees len - n first and 0 last. For "/" in
    // "a/b/c" it starts at 4 and returns 3.
    for (size_t i = len - n + 1; i-- > 0;)
        if (memcmp(text + i, part, n) == 0)
            return static_cast<uint32_t>(i);
    return npos;
}

QEerrno QePath::eraseFront(uint32_t offset)
{
    size_t len = strlen(text);
    if (offset > len)
        return qeSetErrno(QE_ERANGE);
    // The extra byte moves the terminator too, so offset == len leaves an empty text.
    memmove(text, text + offset, len - offset + 1);
    return QE_OK;
}

QEerrno qeResolveStoragePath(const char* currentDirectory, const char* path, char* out, bool wildcardsAllowed)
{
    // Emptied before path is read, so out must not be the same buffer as path.
    out[0] = '\0';
    if (!qeIsValidStoragePath(path, wildcardsAllowed))
        return qeSetErrno(QE_EINVAL);

    char joined[QE_STORAGE_PATH_SIZE];
    size_t n = strlen(path);
    if (path[0] == '/') {
        if (n >= QE_STORAGE_PATH_SIZE)
            return qeSetErrno(QE_ENAMETOOLONG);
        memcpy(joined, path, n + 1);
    } else {
        size_t c = currentDirectory != nullptr ? strlen(currentDirectory) : 0;
        if (c + n >= QE_STORAGE_PATH_SIZE)
            return qeSetErrno(QE_ENAMETOOLONG);
        memcpy(joined, currentDirectory, c);
        // No separator is inserted, so the current directory has to end in "/": "/data/" and "x"
        // give "/data/x".
        memcpy(joined + c, path, n + 1);
    }

    // Without a dot the text is copied as it stands, repeated slashes included.
    if (strchr(joined, '.') == nullptr) {
        memcpy(out, joined, strlen(joined) + 1);
        return QE_OK;
    }

    // Split at every "/" (empty segments vanish) and walk the list once from the front.
    uint16_t start[QE_STORAGE_PATH_SIZE];
    uint16_t length[QE_STORAGE_PATH_SIZE];
    uint32_t count = 0;
    size_t len = strlen(joined);
    for (size_t i = 0; i < len;) {
        size_t j = i;
        while (j < len && joined[j] != '/')
            ++j;
        if (j > i) {
            uint16_t segLength = static_cast<uint16_t>(j - i);
            bool isDot = segLength == 1 && joined[i] == '.';
            bool isDotDot = segLength == 2 && joined[i] == '.' && joined[i + 1] == '.';
            // A ".." drops the last kept segment, and the next one overwrites its entry:
            // "/a/b/../c" keeps a and c.
            if (isDotDot) {
                if (count == 0)
                    return qeSetErrno(QE_EINVAL);
                --count;
            } else if (!isDot) {
                start[count] = static_cast<uint16_t>(i);
                length[count] = segLength;
                ++count;
            }
        }
        // Steps over the slash; after the last segment i becomes len + 1, which ends the loop.
        i = j + 1;
    }

    // Each segment brings its own leading slash, so a trailing one is lost: "/a.b/" becomes
    // "/a.b".
    size_t o = 0;
    for (uint32_t s = 0; s < count; ++s) {
        if (o + 1 + length[s] >= QE_STORAGE_PATH_SIZE) { // a relative path joined to "" gains a "/"
            out[0] = '\0';
            return qeSetErrno(QE_ENAMETOOLONG);
        }
        out[o++] = '/';
        memcpy(out + o, joined + start[s], length[s]);
        o += length[s];
    }
    out[o] = '\0';
    return QE_OK;
}

} // namespace qevo
