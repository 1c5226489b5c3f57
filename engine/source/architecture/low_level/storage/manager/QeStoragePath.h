// Storage path rules: validation, the fixed-size path text and resolution of a request path to
// an absolute, normalised path. Paths hold at most 259 characters; a longer one is refused, never
// cut (a cut path could name another file).
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

static constexpr uint32_t QE_STORAGE_PATH_SIZE = 260; // characters plus terminator

// False for null or empty paths and for paths with a forbidden character: without wildcards any
// of ( < > \ | : ? * ) !, with wildcards any of ( < > | : ), and then ? * ! \ only in the last
// component (no "/" after the first of them).
bool qeIsValidStoragePath(const char* path, bool wildcardsAllowed);

// A path text of at most 259 characters held inline.
class QePath {
public:
    static constexpr uint32_t npos = 0xFFFFFFFFu;

    QePath();
    explicit QePath(const char* text); // cut to 259 characters; check fits() when that matters

    // 0, or 63 (text unchanged) when the result would not fit.
    QEerrno assign(const char* text);
    QEerrno append(const char* text);
    const char* c_str() const { return text; }
    char* data() { return text; }
    uint32_t length() const;
    bool isEmpty() const { return text[0] == '\0'; }

    // Offset of the first / last occurrence of `part`, or npos.
    uint32_t find(const char* part) const;
    uint32_t findLast(const char* part) const;
    // Removes the characters before `offset`; 34 (text unchanged) when offset > length.
    QEerrno eraseFront(uint32_t offset);

private:
    char text[QE_STORAGE_PATH_SIZE];
};

// Resolves `path` against `currentDirectory` into `out` (QE_STORAGE_PATH_SIZE bytes): absolute,
// with "." and ".." segments removed (only when the path contains a "."). Errors (out emptied):
// 22 for an invalid path or ".." above the root, 63 when the path or the joined path is longer
// than 259 characters. Nothing is allocated.
QEerrno qeResolveStoragePath(const char* currentDirectory, const char* path, char* out, bool wildcardsAllowed);

} // namespace qevo
