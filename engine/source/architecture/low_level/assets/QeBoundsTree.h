// A bounding-volume tree over the world-space shapes of streamed bundles, built once per bounds
// document and read-only after. A node has both children or none; only childless nodes keep
// leaf records, as their own copy. Queries report the hit leaves in visiting order (first child
// before second) until the caller's buffer is full.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
struct QeAabb;
struct QeSphere;
struct QeVector4;

enum QeBoundsShapeKind : uint32_t {
    QE_BOUNDS_TRIANGLE = 1, // shape: three QeVector4 points
    QE_BOUNDS_BOX = 2,      // shape: a QeAabb
};

struct QeBoundsLeaf {
    uint32_t id;         // the index of the bundle's name in its bounds set
    uint32_t secondWord; // 0 for bounds documents
    uint32_t kind;       // QeBoundsShapeKind
    const void* shape;   // not owned; must outlive the tree
};

struct QeBoundsResult {
    uint32_t secondWord;
    uint32_t id;
};

struct QeBoundsNode;

struct QeBoundsTreeDesc {
    uint32_t maxDepth;        // the root is depth 0
    uint32_t minSplitLeaves;  // a node splits only with more leaves than this
    uint32_t alwaysSplitOver; // ... and always with more than this
    float sizeThreshold;      // ... or when its box's size measure exceeds this
};
QeBoundsTreeDesc qeBoundsTreeDescDefaults(); // 6, 4, 8, 16000.0

// The size measure that decides a split: the sum over x, y, z of (max - min + 1)^2.
float qeBoundsSizeMeasure(const QeAabb& box);

class QeBoundsTree {
public:
    explicit QeBoundsTree(QeIAllocPool& pool);
    ~QeBoundsTree();
    QeBoundsTree(const QeBoundsTree&) = delete;
    QeBoundsTree& operator=(const QeBoundsTree&) = delete;

    // Replaces the tree by one over `leaves` (copied; their shapes are not). 12 when the pool
    // runs out; the tree is then empty.
    QEerrno build(const QeBoundsLeaf* leaves, uint32_t count, const QeBoundsTreeDesc& desc);
    void clear();

    // Box leaves within `radius` of the centre (touching counts); a triangle leaf when all three
    // points are within it. Returns the number of results written.
    uint32_t querySphere(const QeSphere& sphere, QeBoundsResult* results, uint32_t capacity) const;
    // Box leaves not entirely outside the six planes (QeFrustum::intersectsAabb).
    uint32_t queryVolume(const QeVector4 planes[6], QeBoundsResult* results, uint32_t capacity) const;

    // For tests and debug displays.
    const QeBoundsNode* getRoot() const { return root; }
    uint32_t getNodeCount() const { return nodeCount; }

private:
    QeBoundsNode* buildNode(QeBoundsLeaf* leaves, uint32_t count, uint32_t depth, QeBoundsLeaf* scratch,
                            const QeBoundsTreeDesc& desc, QEerrno* err);
    void destroyNode(QeBoundsNode* node);

    QeIAllocPool* pool;
    QeBoundsNode* root; // null when empty
    uint32_t nodeCount;
};

// Read-only view of a node.
struct QeBoundsNode {
    float min[4];
    float max[4];
    QeBoundsNode* first;  // null for a leaf node
    QeBoundsNode* second; // null for a leaf node
    QeBoundsLeaf* leaves; // leaf nodes only: their own copy, 16-byte aligned
    uint32_t leafCount;
};

} // namespace qevo
