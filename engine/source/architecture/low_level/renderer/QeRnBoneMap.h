// A bone map: for every bone of a destination skeleton, the index of the source bone of the same
// name (letters compared without case), -1 when the source has none. Built once from two
// skeletons and then only read, so poses copy between skeletons by index. The link word is the
// caller's, kept with the map as it was at the build.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeRnSkeleton;

class QeRnBoneMap {
public:
    explicit QeRnBoneMap(QeIAllocPool& pool) : pool(pool) {}
    ~QeRnBoneMap() { release(); }
    QeRnBoneMap(const QeRnBoneMap&) = delete;
    QeRnBoneMap& operator=(const QeRnBoneMap&) = delete;

    // Replaces the map; 12 when the table cannot be had (the map is then empty). Both skeletons
    // are read only during the call.
    QEerrno build(const QeRnSkeleton& source, const QeRnSkeleton& destination, uint32_t link);
    // The source bone of destination bone `index`; -1 when unmapped or out of range.
    int16_t lookup(uint32_t index) const { return index < count ? sources[index] : int16_t(-1); }
    uint32_t getCount() const { return count; } // destination bones
    uint32_t getLink() const { return link; }
    bool isBuilt() const { return built; }
    void release();

private:
    QeIAllocPool& pool;
    int16_t* sources = nullptr; // count entries, from pool
    uint32_t count = 0;
    uint32_t link = 0;
    bool built = false;
};

} // namespace qevo
