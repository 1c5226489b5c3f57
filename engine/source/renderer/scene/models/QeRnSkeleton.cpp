/*
 * Allocates the per-bone arrays of skeletons and poses and converts a pose between its local and
 * model-space transforms. A pose is bound with setSkeleton and filled, for example by
 * resetToBindPose; the two update functions then derive one set from the other, and the flags let
 * them return at once when their result is already current. Both conversions read the parent
 * indices of the bound skeleton.
 */
#include "renderer/scene/models/QeRnSkeleton.h"

#include "base/core/memory/QeAllocPool.h"

#include <cstring>

namespace qevo {

template <class T>
static T* allocateArray(QeIAllocPool& pool, uint32_t n)
{
    void* block = pool.allocate(n * uint32_t(sizeof(T)), alignof(T) > 4 ? alignof(T) : 4);
    if (block != nullptr)
        memset(block, 0, n * sizeof(T));
    return static_cast<T*>(block);
}

template <class T>
static void freeArray(QeIAllocPool& pool, T*& array)
{
    if (array != nullptr)
        pool.deallocate(const_cast<void*>(static_cast<const void*>(array)));
    array = nullptr;
}

QeRnSkeleton::QeRnSkeleton(QeIAllocPool& owner) : pool(owner) {}

QEerrno QeRnSkeleton::setBoneCount(uint32_t n)
{
    if (n == boneCount)
        return QE_OK;
    clear();
    if (n == 0)
        return QE_OK;
    bindTransforms = allocateArray<QeTransform>(pool, n);
    parents = allocateArray<int16_t>(pool, n);
    names = allocateArray<const char*>(pool, n);
    matrices = allocateArray<QeMatrix4>(pool, n);
    // boneCount is still 0 here, and clear() skips null arrays, so a partial allocation is freed
    // and the skeleton is left empty.
    if (bindTransforms == nullptr || parents == nullptr || names == nullptr || matrices == nullptr) {
        clear();
        return qeSetErrno(QE_ENOMEM);
    }
    // The zeroed memory would name bone 0 as the parent of every bone, itself included.
    for (uint32_t i = 0; i < n; ++i)
        parents[i] = -1;
    boneCount = n;
    return QE_OK;
}

void QeRnSkeleton::clear()
{
    freeArray(pool, bindTransforms);
    freeArray(pool, parents);
    freeArray(pool, names);
    freeArray(pool, matrices);
    boneCount = 0;
}

QeRnSkeletonPose::QeRnSkeletonPose(QeIAllocPool& owner) : pool(owner) {}

QEerrno QeRnSkeletonPose::setSkeleton(const QeRnSkeleton* newSkeleton)
{
    if (newSkeleton == nullptr || newSkeleton->getBoneCount() == 0)
        return QE_OK;
    const uint32_t n = newSkeleton->getBoneCount();
    // With an equal count the arrays, their transforms and the flags stay as they are; only the
    // skeleton pointer changes.
    if (n != boneCount) {
        release();
        local = allocateArray<QeTransform>(pool, n);
        model = allocateArray<QeTransform>(pool, n);
        if (local == nullptr || model == nullptr) {
            release();
            return qeSetErrno(QE_ENOMEM);
        }
        boneCount = n;
    }
    skeleton = newSkeleton;
    return QE_OK;
}

void QeRnSkeletonPose::resetToBindPose()
{
    if (skeleton == nullptr)
        return;
    memcpy(static_cast<void*>(local), skeleton->bindTransforms, boneCount * sizeof(QeTransform));
    // A plain assignment also drops both model flags, so the next updateModelSpace recomputes that
    // set.
    flags = kLocalValid;
}

void QeRnSkeletonPose::updateModelSpace()
{
    if ((flags & kModelValid) != 0 || skeleton == nullptr)
        return;
    flags |= kModelValid | kModelDerived;
    for (uint32_t i = 0; i < boneCount; ++i) {
        const int16_t parent = skeleton->parents[i];
        // A parent listed after its child would read a stale transform; the skeleton forbids it.
        if (parent < 0 || uint32_t(parent) >= boneCount)
            model[i] = local[i];
        else
            QeTransform::multiply(&model[i], model[parent], local[i]);
    }
}

void QeRnSkeletonPose::updateLocalSpace()
{
    if ((flags & kLocalValid) != 0 || skeleton == nullptr)
        return;
    flags = (flags & ~kModelDerived) | kLocalValid; // the model set is not the locals' product
    // Only model transforms are read here, so the result does not depend on bone order as it does
    // in updateModelSpace.
    for (uint32_t i = 0; i < boneCount; ++i) {
        const int16_t parent = skeleton->parents[i];
        if (parent < 0 || uint32_t(parent) >= boneCount) {
            local[i] = model[i];
            continue;
        }
        // Since model = parent model * local, the local transform is the inverse of the parent's
        // model transform times the bone's own.
        QeTransform inverse;
        qeTransformInverse(&inverse, model[parent]);
        QeTransform::multiply(&local[i], inverse, model[i]);
    }
}

void QeRnSkeletonPose::release()
{
    freeArray(pool, local);
    freeArray(pool, model);
    skeleton = nullptr;
    boneCount = 0;
    flags = 0;
}

} // namespace qevo
