// What a game component needs of the live-edit server to expose itself: a path per exposed object
// (built from the parent path and the object's type record), property registration over the
// object's own memory and change callbacks run on the thread of the named group.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeObjectTypeInfo;

// Handle of an exposed object's path; its words mean something to the link only.
struct QeLiveEditPath {
    uint32_t words[2];
};

// One property of a field table: `size` bytes at `address`, exposed as `name`.
struct QeLiveEditField {
    const char* name;
    void* address;
    uint32_t size;
};

class QeLiveEditLink {
public:
    // Called on the group's thread after the tool has written the property.
    typedef void (*ChangeCallback)(void* argument);

    virtual ~QeLiveEditLink();
    // The path of an object of `type` under `path`.
    virtual QeLiveEditPath childPath(const QeLiveEditPath& path, const QeObjectTypeInfo* type) = 0;
    // Exposes `size` bytes at `address` as property `name` of the object at `path`; the memory
    // must stay valid until the object is released.
    virtual QEerrno registerProperty(const QeLiveEditPath& path, const char* name, void* address, uint32_t size,
                                     const char* group) = 0;
    virtual QEerrno registerChangeCallback(const QeLiveEditPath& path, const char* name, ChangeCallback callback,
                                           void* argument, const char* group) = 0;
    // Registers every field of the table under `path` in `group`, going on past a failure; the
    // last failing registration's code, 0 when all succeeded.
    QEerrno registerProperties(const QeLiveEditPath& path, const QeLiveEditField* fields, uint32_t count,
                               const char* group);
};

} // namespace qevo
