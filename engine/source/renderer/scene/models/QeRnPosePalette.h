// The pose palette of hierarchical models: one 4x3 matrix (three float4 rows, 48 bytes) per bone
// of the skeleton it was sized for, stored as the first three columns of each 4x4 matrix.
#pragma once
#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeRnSkeleton;
struct QeMatrix4;

class QeRnPosePalette {
public:
    explicit QeRnPosePalette(QeIAllocPool& pool) : pool(pool) {}
    ~QeRnPosePalette();
    QeRnPosePalette(const QeRnPosePalette&) = delete;
    QeRnPosePalette& operator=(const QeRnPosePalette&) = delete;

    // Nothing for a missing or boneless skeleton; else sized for it (reallocated when the count
    // differs; empty when memory runs out) and every matrix the identity.
    void resetToIdentity(const QeRnSkeleton* skeleton);
    // Rows (m00, m10, m20, m30), (m01, m11, m21, m31), (m02, m12, m22, m32); ignored out of range.
    void setMatrix(uint32_t index, const QeMatrix4& m);

    uint32_t getCount() const { return count; }
    const float* getMatrices() const { return matrices; } // count x 12 floats
    const QeRnSkeleton* getSkeleton() const { return skeleton; }

private:
    QeIAllocPool& pool;
    float* matrices = nullptr;
    uint32_t count = 0;
    const QeRnSkeleton* skeleton = nullptr;
};

} // namespace qevo
