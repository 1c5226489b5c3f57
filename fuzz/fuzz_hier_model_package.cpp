// Hierarchical model packages ('GMDH') over untrusted bytes: the reader either refuses them or
// gives tables that the component can place and walk without looping or reading outside them.
#include "engine/systems/world/rendering/QeHierarchicalModelAsset.h"
#include "engine/systems/world/rendering/QeHierarchicalModelComponent.h"

#include "QeFuzzHeap.h"
#include "base/core/maths/QeVector.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace qevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    qefuzz::FuzzHeap<32u << 20> heap;
    // A copy of exactly `size` bytes, so a read past the end is caught.
    std::vector<uint8_t> package(data, data + size);
    QeHierarchicalModelAsset asset(heap);
    if (asset.read(package.data(), uint32_t(size)) != QE_OK)
        return 0;
    const uint32_t count = asset.getPieceCount();
    std::vector<uint8_t> placedYet(count, 0);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = asset.getPieceOrder()[k];
        const int32_t parent = asset.getPieces()[i].parent;
        if (i >= count || placedYet[i] != 0 || (parent >= 0 && placedYet[parent] == 0))
            __builtin_trap(); // the order must list every piece once, parents first
        placedYet[i] = 1;
    }
    for (uint32_t i = 0; i < asset.getNodeCount(); ++i) {
        if (asset.getNodes()[i].parent >= int32_t(i) || memchr(asset.getNodes()[i].name, 0, 32) == nullptr)
            __builtin_trap();
    }
    QeHierarchicalModelComponent component;
    if (component.setPieces(heap, asset) != QE_OK)
        return 0;
    QeMatrix4 base, out;
    qeMatrixIdentity(&base);
    component.placePieces(base);
    for (uint32_t i = 0; i < count; ++i) {
        component.getPieceTransform(int32_t(i), &out);
        component.findPiece(asset.getPieces()[i].name);
    }
    return 0;
}
