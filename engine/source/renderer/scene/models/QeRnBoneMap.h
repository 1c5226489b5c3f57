// A bone map between a source and a target skeleton: for every target bone the index of its
// source partner and for every source bone the index of its target partner, -1 where a bone has
// none. The partner is the match function's answer when one is given, else the first source bone
// of the same name (letters compared without case). Built once and then only read, so poses copy
// between skeletons by index. The link word is the caller's, kept with the map.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeRnSkeleton;

// The source partner of target bone `targetBone`, -1 for none.
typedef int32_t (*QeRnBoneMatch)(void* user, const QeRnSkeleton& source, const QeRnSkeleton& target,
                                 uint32_t targetBone);

// The element at index, -1 when the index is out of range.
inline int16_t qeIndexOrMinusOne(const int16_t* elements, uint32_t count, uint32_t index)
{
    return index < count ? elements[index] : int16_t(-1);
}

class QeRnBoneMap {
public:
    explicit QeRnBoneMap(QeIAllocPool& pool) : pool(pool) {}
    ~QeRnBoneMap() { release(); }
    QeRnBoneMap(const QeRnBoneMap&) = delete;
    QeRnBoneMap& operator=(const QeRnBoneMap&) = delete;

    // Replaces the map; 12 when the tables cannot be had (the map is then empty). Both skeletons
    // are read only during the call; `match` may be null.
    QEerrno build(const QeRnSkeleton& source, const QeRnSkeleton& destination, uint32_t link,
                  QeRnBoneMatch match = nullptr, void* matchUser = nullptr);
    // The source bone of destination bone `index`; -1 when unmapped or out of range.
    int16_t lookup(uint32_t index) const { return qeIndexOrMinusOne(sources, count, index); }
    // The destination bone of source bone `index`; -1 when unmapped or out of range.
    int16_t lookupTarget(uint32_t index) const { return qeIndexOrMinusOne(targets, sourceCount, index); }
    uint32_t getCount() const { return count; } // destination bones
    uint32_t getSourceCount() const { return sourceCount; }
    uint32_t getLink() const { return link; }
    bool isBuilt() const { return built; }
    void release();

private:
    QeIAllocPool& pool;
    int16_t* sources = nullptr; // count entries, from pool
    uint32_t count = 0;
    int16_t* targets = nullptr; // sourceCount entries, from pool
    uint32_t sourceCount = 0;
    uint32_t link = 0;
    bool built = false;
};

} // namespace qevo
