// Reading the hierarchical model package. Every count is checked against the bytes that follow
// it before anything is allocated, so a forged count cannot ask for more memory than the package
// could describe; child ranges are checked in 64 bits so first + count cannot wrap.
#include "engine/systems/world/rendering/QeHierarchicalModelAsset.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/streams/QeStream.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/rendering/QeHierarchicalModelComponent.h"

#include <cstring>
#include <new>

namespace qevo {

// Turns a package of bytes into node and piece tables with parent links, and makes and destroys
// the assets that hold them. The factory builds an empty asset in its owner's pool and calls read,
// which locates both tables, allocates, copies the records, links children to parents and finally
// works out a parents-first order for the pieces. The first error stops the remaining passes and
// empties the asset, and the factory then drops it. Users reach a finished asset through
// qeFindHierarchicalModelAsset.
const QeObjectTypeInfo QeHierarchicalModelAsset::typeInfo("HierModelAsset", "QeHierarchicalModelAsset",
                                                          &QeDSTAsset::typeInfo);

namespace {

// Builds the value byte by byte, lowest first, so neither the alignment of `p` nor the machine's
// byte order matters: 01 02 00 00 gives 513.
uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Fills the four rows through one float pointer, which relies on them lying together as 16 floats.
// The bits go through memcpy because reading a uint32_t as a float directly would break the
// aliasing rules.
void readMatrix(const uint8_t* p, QeMatrix4* out)
{
    float* f = &out->row[0].x;
    for (int i = 0; i < 16; ++i) {
        const uint32_t bits = readU32(p + 4 * i);
        memcpy(&f[i], &bits, 4);
    }
}

QEerrno malformed(const char* what)
{
    qeTrace("QeHierarchicalModelAsset: malformed package: %s\n", what);
    return qeSetErrno(QE_EFTYPE);
}

// A name field must end inside its 32 bytes; it is stored without its "x<digits>_" prefix.
bool readName(const uint8_t* p, char out[32])
{
    // qeSkipNodePrefix and strlen below both run to the terminator, so a field without one has to
    // be refused first.
    if (memchr(p, 0, 32) == nullptr)
        return false;
    char raw[32];
    memcpy(raw, p, 32);
    const char* kept = qeSkipNodePrefix(raw);
    // Clearing the whole field terminates the shortened name and leaves no stray bytes behind it:
    // "x12_door" becomes "door" and 28 zeros.
    memset(out, 0, 32);
    memcpy(out, kept, strlen(kept));
    return true;
}

// Where a table of `count` records of `recordBytes` starts, or null when the package cannot hold it.
const uint8_t* table(const uint8_t* base, uint32_t size, uint32_t offset, uint32_t recordBytes, uint32_t* count)
{
    // Added in 64 bits because an offset of 0xFFFFFFFE plus 4 would wrap to 2 and pass.
    if (uint64_t(offset) + 4 > size)
        return nullptr;
    *count = readU32(base + offset);
    // The test above keeps this subtraction from going below zero. With size 240 and offset 12,
    // 224 bytes remain: two pieces of 112 fit, a count of three is refused.
    if (uint64_t(*count) * recordBytes > uint64_t(size) - offset - 4)
        return nullptr;
    return base + offset + 4;
}

bool rangeInside(uint32_t first, uint32_t count, uint32_t total) { return uint64_t(first) + count <= total; }

} // namespace

QeHierarchicalModelAsset::~QeHierarchicalModelAsset() { clear(); }

// Nulls what it frees, so read can call it at its start and after an error, and the destructor
// once more.
void QeHierarchicalModelAsset::clear()
{
    if (nodes != nullptr)
        pool.deallocate(nodes);
    if (pieces != nullptr)
        pool.deallocate(pieces);
    if (pieceOrder != nullptr)
        pool.deallocate(pieceOrder);
    nodes = nullptr;
    pieces = nullptr;
    pieceOrder = nullptr;
    nodeCount = pieceCount = 0;
}

// Each table is filled in one pass and linked in a second. Filling sets parent to -1, so linking
// in the same pass would have its result overwritten when the child's own record is read later.
QEerrno QeHierarchicalModelAsset::read(const void* package, uint32_t size)
{
    clear();
    const uint8_t* base = static_cast<const uint8_t*>(package);
    // The header is three 32-bit values; the first is not looked at.
    if (base == nullptr || size < 12)
        return malformed("no header");
    // The counts stay in locals until the arrays exist, so a failure on the way leaves the members
    // at zero.
    uint32_t newPieceCount = 0, newNodeCount = 0;
    const uint8_t* pieceTable = table(base, size, readU32(base + 4), kPieceBytes, &newPieceCount);
    const uint8_t* nodeTable = table(base, size, readU32(base + 8), kNodeBytes, &newNodeCount);
    if (pieceTable == nullptr)
        return malformed("model table outside the package");
    if (nodeTable == nullptr)
        return malformed("node table outside the package");

    if (newNodeCount != 0)
        nodes = static_cast<QeHierModelNode*>(pool.allocate(newNodeCount * uint32_t(sizeof(QeHierModelNode)), 16));
    if (newPieceCount != 0) {
        pieces = static_cast<QeHierModelPiece*>(pool.allocate(newPieceCount * uint32_t(sizeof(QeHierModelPiece)), 16));
        pieceOrder = static_cast<uint32_t*>(pool.allocate(newPieceCount * 4, 4));
    }
    if ((newNodeCount != 0 && nodes == nullptr) ||
        (newPieceCount != 0 && (pieces == nullptr || pieceOrder == nullptr))) {
        clear();
        return qeSetErrno(QE_ENOMEM);
    }
    nodeCount = newNodeCount;
    pieceCount = newPieceCount;

    QEerrno err = QE_OK;
    for (uint32_t i = 0; i < nodeCount && err == QE_OK; ++i) {
        const uint8_t* p = nodeTable + uint64_t(i) * kNodeBytes;
        QeHierModelNode& n = nodes[i];
        if (!readName(p, n.name))
            err = malformed("node name without its end");
        readMatrix(p + 32, &n.local);
        n.firstChild = readU32(p + 96);
        n.childCount = readU32(p + 100);
        readMatrix(p + 104, &n.second);
        n.parent = -1;
    }
    // Children come after their parent and have one parent, so the tree cannot loop.
    for (uint32_t i = 0; i < nodeCount && err == QE_OK; ++i) {
        const QeHierModelNode& n = nodes[i];
        if (n.childCount == 0)
            continue;
        if (!rangeInside(n.firstChild, n.childCount, nodeCount))
            err = malformed("node children outside the node table");
        // The range test above does not leave the loop, so `err` is checked before the first child
        // is touched.
        for (uint32_t c = 0; err == QE_OK && c < n.childCount; ++c) {
            QeHierModelNode& child = nodes[n.firstChild + c];
            // A node's own index is refused too: node 2 may have children from 3 on.
            if (n.firstChild + c <= i)
                err = malformed("node listed before its parent");
            else if (child.parent != -1)
                err = malformed("node under two parents");
            else
                child.parent = int32_t(i);
        }
    }

    for (uint32_t i = 0; i < pieceCount && err == QE_OK; ++i) {
        const uint8_t* p = pieceTable + uint64_t(i) * kPieceBytes;
        QeHierModelPiece& piece = pieces[i];
        if (!readName(p, piece.name))
            err = malformed("piece name without its end");
        piece.modelId = uint64_t(readU32(p + 32)) | uint64_t(readU32(p + 36)) << 32;
        readMatrix(p + 40, &piece.matrix);
        piece.firstChild = readU32(p + 104);
        piece.childCount = readU32(p + 108);
        piece.parent = -1;
    }
    // Pieces may come in any order, so this pass catches just double parents and a piece that is
    // its own child. Longer cycles show up in the ordering below.
    for (uint32_t i = 0; i < pieceCount && err == QE_OK; ++i) {
        const QeHierModelPiece& piece = pieces[i];
        if (piece.childCount == 0)
            continue;
        if (!rangeInside(piece.firstChild, piece.childCount, pieceCount)) {
            err = malformed("piece children outside the model table");
            break;
        }
        for (uint32_t c = 0; c < piece.childCount; ++c) {
            QeHierModelPiece& child = pieces[piece.firstChild + c];
            if (child.parent != -1 || piece.firstChild + c == i) {
                err = malformed("piece under two parents or its own child");
                break;
            }
            child.parent = int32_t(i);
        }
    }
    // Breadth first from the roots: a piece that no root reaches sits on a cycle of child ranges.
    uint32_t ordered = 0;
    for (uint32_t i = 0; i < pieceCount && err == QE_OK; ++i) {
        if (pieces[i].parent == -1)
            pieceOrder[ordered++] = i;
    }
    // pieceOrder serves as the queue as well as the result: `next` reads while `ordered` appends.
    // With one parent at most, a piece is appended at most once and the array cannot overflow.
    // Roots 0 and 1, with 2 and 3 under 0, give 0, 1, 2, 3.
    for (uint32_t next = 0; next < ordered && err == QE_OK; ++next) {
        const QeHierModelPiece& piece = pieces[pieceOrder[next]];
        for (uint32_t c = 0; c < piece.childCount; ++c)
            pieceOrder[ordered++] = piece.firstChild + c;
    }
    // If pieces 1 and 2 of three name each other as children, neither is a root, so `ordered`
    // stops at 1.
    if (err == QE_OK && ordered != pieceCount)
        err = malformed("pieces on a cycle of child ranges");
    if (err != QE_OK)
        clear();
    return err;
}

QeHierarchicalModelAsset* qeFindHierarchicalModelAsset(QeGameObjectAssetResolver& resolver, uint64_t assetId)
{
    // Id 0 means no asset and does not reach the resolver. The type test must come before the
    // cast, as the id may belong to another kind of asset.
    QeDSTAsset* asset = assetId != 0 ? resolver.resolve(assetId) : nullptr;
    if (asset == nullptr || !asset->getTypeInfo()->isA(&QeHierarchicalModelAsset::typeInfo))
        return nullptr;
    return static_cast<QeHierarchicalModelAsset*>(asset);
}

QeDSTAsset* QeGMDHAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&, uint64_t assetId,
                                                    const QeAssetPlacement&)
{
    void* memory = owner->allocate(sizeof(QeHierarchicalModelAsset), alignof(QeHierarchicalModelAsset));
    if (memory == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    QeHierarchicalModelAsset* asset = new (memory) QeHierarchicalModelAsset(*owner);
    if (asset->read(data.data, data.size) != QE_OK) {
        qeTrace("QeGMDHAssetFactory: asset 0x%016llx not made\n", static_cast<unsigned long long>(assetId));
        // The object was built by placement new, so it is destroyed by hand before its memory goes
        // back to the pool.
        asset->~QeHierarchicalModelAsset();
        owner->deallocate(asset);
        return nullptr;
    }
    return asset;
}

// Nothing to do at this stage: onAssetBufferDestroy ends the asset and returns its memory.
void QeGMDHAssetFactory::onAssetDestroy(QeDSTAsset*, uint64_t) {}

void QeGMDHAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    if (asset == nullptr)
        return;
    // The destructor is virtual, so this also frees the node and piece tables.
    asset->~QeDSTAsset();
    owner->deallocate(asset);
}

} // namespace qevo
