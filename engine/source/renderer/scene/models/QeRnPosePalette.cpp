/*
 * Keeps one 4x3 matrix per bone in a single block from the pool: resetToIdentity sizes the block
 * for a skeleton, and setMatrix then overwrites single entries.
 */
#include "renderer/scene/models/QeRnPosePalette.h"

#include "base/core/maths/QeVector.h"
#include "base/core/memory/QeAllocPool.h"
#include "renderer/scene/models/QeRnSkeleton.h"

#include <cstring>

namespace qevo {

QeRnPosePalette::~QeRnPosePalette()
{
    if (matrices != nullptr)
        pool.deallocate(matrices);
}

void QeRnPosePalette::resetToIdentity(const QeRnSkeleton* newSkeleton)
{
    if (newSkeleton == nullptr || newSkeleton->getBoneCount() == 0)
        return;
    const uint32_t n = newSkeleton->getBoneCount();
    // An equal count reuses the block. When the allocation fails, count becomes 0, which skips the
    // loop below and makes setMatrix ignore every index.
    if (n != count) {
        if (matrices != nullptr)
            pool.deallocate(matrices);
        matrices = static_cast<float*>(pool.allocate(n * 48u, 16));
        count = matrices != nullptr ? n : 0;
    }
    skeleton = newSkeleton;
    for (uint32_t i = 0; i < count; ++i) {
        float* m = matrices + 12 * i;
        memset(m, 0, 48);
        m[0] = m[5] = m[10] = 1.0f;
    }
}

void QeRnPosePalette::setMatrix(uint32_t index, const QeMatrix4& m)
{
    if (index >= count)
        return;
    float* out = matrices + 12 * index;
    // Each output row is one input column, so the translation in row[3] lands in the fourth float
    // of each row.
    for (uint32_t column = 0; column < 3; ++column) {
        out[4 * column + 0] = (&m.row[0].x)[column];
        out[4 * column + 1] = (&m.row[1].x)[column];
        out[4 * column + 2] = (&m.row[2].x)[column];
        out[4 * column + 3] = (&m.row[3].x)[column];
    }
}

} // namespace qevo
