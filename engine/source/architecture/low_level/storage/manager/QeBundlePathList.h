// A pool-backed list of path texts of at most 260 characters each, with a maximum length; used
// for work lists of folder patterns and for lists of bundle paths.
#pragma once
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {

class QeBundlePathList {
public:
    static constexpr uint32_t kPathSize = 261; // 260 characters plus terminator

    explicit QeBundlePathList(QeIAllocPool& pool) : paths(pool) {}

    // Reallocates to `capacity` entries (copying those that fit) and sets the maximum; 12 when
    // the pool refuses.
    QEerrno setCapacity(uint32_t capacity, uint32_t maximum) { return paths.setCapacity(capacity, maximum); }
    // Copies the path in, cut to 260 characters; the capacity grows by half up to the maximum
    // (12 at the maximum or when the pool refuses).
    QEerrno pushBack(const char* path);
    void popBack() { paths.popBack(); }
    void clear() { paths.clear(); }

    uint32_t size() const { return paths.size(); }
    bool isEmpty() const { return paths.isEmpty(); }
    const char* operator[](uint32_t index) const { return paths[index].text; }
    // True when a path equal over at most 260 characters is in the list.
    bool contains(const char* path) const;

private:
    struct Entry {
        char text[kPathSize];
    };
    QeArray<Entry> paths;
};

} // namespace qevo
