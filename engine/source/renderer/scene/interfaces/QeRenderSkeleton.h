// The skeleton render interface: its render-side object keeps the bone palette skinned meshes
// read. Created with a bone count; each post replaces the palette (three float4 rows per bone).
#pragma once
#include "renderer/scene/interfaces/QeRenderInterface.h"

namespace qevo {

enum QeRnSkeletonCommand : uint32_t {
    QE_RN_SKELETON_VECTORS = 2, // 16 + 16 x count: count (32-bit), then from byte 16 the vectors
};

class QeRenderSkeleton : public QeIRnInterface {
public:
    static const QeObjectTypeInfo typeInfo; // "RISkeleton", parent "RnInterface"
    const QeObjectTypeInfo* getTypeInfo() const override;

    explicit QeRenderSkeleton(uint32_t boneCount); // posts the create record {bone count}
    void postVectors(const QeVector4* vectors, uint32_t count);
};

} // namespace qevo
