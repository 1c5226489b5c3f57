// Skeletons and poses. A skeleton lists its bones parents first: per bone a bind transform
// (local to the parent), a parent index (-1 for a root) and a name the owner keeps. A pose holds
// one local and one model-space transform per bone of the skeleton it is bound to; its flags say
// which of the two sets is current. Owners pose and update them on one thread at a time.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeNameList.h"
#include "base/core/maths/QeTransform.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;

class QeRnSkeleton {
public:
    explicit QeRnSkeleton(QeIAllocPool& pool);
    ~QeRnSkeleton() { clear(); }
    QeRnSkeleton(const QeRnSkeleton&) = delete;
    QeRnSkeleton& operator=(const QeRnSkeleton&) = delete;

    // A new count reallocates: bind transforms and matrices zeroed, parents -1, names null. 12
    // when out of memory (the skeleton is then empty).
    QEerrno setBoneCount(uint32_t n);
    void clear();
    uint32_t getBoneCount() const { return boneCount; }
    // Bone names as a name list (the texts stay the owner's).
    QeNameList boneNames() const { return QeNameList{names, boneCount}; }
    // The name of a bone; null out of range or unnamed.
    const char* getBoneEntry(uint32_t index) const { return index < boneCount ? names[index] : nullptr; }

    QeTransform* bindTransforms = nullptr; // boneCount, local to the parent
    QeMatrix4* matrices = nullptr;         // boneCount; skin skeletons: skin matrices, else identity
    int16_t* parents = nullptr;            // boneCount; -1 for a root, else a lower index
    const char** names = nullptr;          // boneCount; not owned

private:
    QeIAllocPool& pool;
    uint32_t boneCount = 0;
};

class QeRnSkeletonPose {
public:
    static constexpr uint32_t kLocalValid = 0x1;
    static constexpr uint32_t kModelValid = 0x2;
    // Set beside kModelValid by updateModelSpace alone: each model transform is exactly its
    // product of the locals. Whoever writes either set assigns the flags, which clears it.
    static constexpr uint32_t kModelDerived = 0x4;

    explicit QeRnSkeletonPose(QeIAllocPool& pool);
    ~QeRnSkeletonPose() { release(); }
    QeRnSkeletonPose(const QeRnSkeletonPose&) = delete;
    QeRnSkeletonPose& operator=(const QeRnSkeletonPose&) = delete;

    // Ignored for a null or empty skeleton; a different bone count reallocates both sets (12
    // when out of memory: the pose is then unbound). The skeleton must outlive the pose's use.
    QEerrno setSkeleton(const QeRnSkeleton* skeleton);
    // Local transforms from the skeleton's bind transforms; only they are current.
    void resetToBindPose();
    // When the model-space set is stale: a root's model transform is its local one, any other
    // bone's its parent's model transform times its local one, in bone order.
    void updateModelSpace();
    // When the local set is stale: a root's local transform is its model one, any other bone's
    // the inverse of its parent's model transform times its model one. Leaves kModelValid alone.
    void updateLocalSpace();
    void release();

    const QeRnSkeleton* getSkeleton() const { return skeleton; }
    uint32_t getBoneCount() const { return boneCount; }

    QeTransform* local = nullptr; // boneCount
    QeTransform* model = nullptr; // boneCount
    uint32_t flags = 0;           // kLocalValid, kModelValid

private:
    QeIAllocPool& pool;
    const QeRnSkeleton* skeleton = nullptr;
    uint32_t boneCount = 0;
};

} // namespace qevo
