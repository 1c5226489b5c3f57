// The hierarchical model asset ("HierModelAsset", asset kind 'GMDH'): a tree of nodes and a
// table of model pieces read from the asset's package. Everything is checked against the package
// when it is read (counts, offsets, child ranges, names), so the tables are safe to walk: nodes
// list every child after its parent and give it one parent; the pieces form a forest (each piece
// at most one parent, no cycle), in any order. Read-only after creation; any thread may read it.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

class QeGameObjectAssetResolver;

struct QeHierModelNode {
    char name[32];      // without its "x<digits>_" prefix, NUL-terminated
    QeMatrix4 local;    // relative to the parent node
    QeMatrix4 second;   // the bind transform
    uint32_t firstChild;
    uint32_t childCount;
    int32_t parent;     // -1 for a root; always a lower index
};

struct QeHierModelPiece {
    char name[32];      // without its "x<digits>_" prefix, NUL-terminated
    uint64_t modelId;   // the piece's model asset; 0: nothing drawn
    QeMatrix4 matrix;   // local to the parent piece
    uint32_t firstChild;
    uint32_t childCount;
    int32_t parent;     // -1 for a root piece
};

class QeHierarchicalModelAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "HierModelAsset", parent "DSTAsset"
    static constexpr uint32_t kNodeBytes = 168;
    static constexpr uint32_t kPieceBytes = 112;

    explicit QeHierarchicalModelAsset(QeIAllocPool& pool) : pool(pool) {}
    ~QeHierarchicalModelAsset() override;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    // Reads the package: a header of 32-bit values (the second the model table's offset, the
    // third the node table's), a node table and a model table, each a 32-bit count then records.
    // 79 with a trace line for anything outside the package or inconsistent, 12 out of memory;
    // the asset is empty after a failure.
    QEerrno read(const void* package, uint32_t size);

    uint32_t getNodeCount() const { return nodeCount; }
    uint32_t getPieceCount() const { return pieceCount; }
    const QeHierModelNode* getNodes() const { return nodes; }
    const QeHierModelPiece* getPieces() const { return pieces; }
    // The pieces parents first (breadth first from the roots); pieceCount entries.
    const uint32_t* getPieceOrder() const { return pieceOrder; }

private:
    void clear();

    QeIAllocPool& pool;
    QeHierModelNode* nodes = nullptr;   // nodeCount, from pool
    QeHierModelPiece* pieces = nullptr; // pieceCount, from pool
    uint32_t* pieceOrder = nullptr;     // pieceCount, from pool
    uint32_t nodeCount = 0;
    uint32_t pieceCount = 0;
};

// The hierarchical model asset of that id; null for id 0, when none is loaded or when the asset
// there is of another type.
QeHierarchicalModelAsset* qeFindHierarchicalModelAsset(QeGameObjectAssetResolver& resolver, uint64_t assetId);

// The factory of 'GMDH' assets: reads the package on the section's thread; a malformed one gives
// no asset.
class QeGMDHAssetFactory : public QeAssetFactory {
public:
    explicit QeGMDHAssetFactory(QeIAllocPool* owner) : QeAssetFactory(owner) {}
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;
};

} // namespace qevo
