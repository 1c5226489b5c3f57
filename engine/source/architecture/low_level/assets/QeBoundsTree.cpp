// Bounds tree: top-down build splitting at the mean centre along the longest axis, so the depth
// limit, not the data, bounds the recursion (equal centres all land in the first child).
#include "architecture/low_level/assets/QeBoundsTree.h"

#include "base/core/maths/QeFrustum.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstring>
#include <limits>

namespace qevo {

// Builds a binary tree of axis-aligned boxes over caller-supplied leaf shapes and answers sphere
// and plane-volume queries on it. build copies the leaf records into a work array, which buildNode
// reorders in place and splits recursively until the limits in the descriptor stop it. Both
// queries walk from the root, skip a subtree whose box misses, and write hits through an Output
// that stops the walk when full. Leaf records point at their shapes rather than copying them, so
// the shapes have to stay where they are while the tree is queried.
QeBoundsTreeDesc qeBoundsTreeDescDefaults()
{
    return QeBoundsTreeDesc{6, 4, 8, 16000.0f};
}

float qeBoundsSizeMeasure(const QeAabb& box)
{
    // The added 1 keeps a flat or point-like box from measuring 0: a point gives 3. A cube of side
    // 72 gives 3 * 73 * 73 = 15987, just under the default threshold of 16000, while side 73 gives
    // 16428 and exceeds it.
    const float ex = box.max.x - box.min.x + 1.0f;
    const float ey = box.max.y - box.min.y + 1.0f;
    const float ez = box.max.z - box.min.z + 1.0f;
    return ex * ex + ey * ey + ez * ez;
}

static void leafBox(const QeBoundsLeaf& leaf, QeAabb* out)
{
    if (leaf.kind == QE_BOUNDS_BOX) {
        *out = *static_cast<const QeAabb*>(leaf.shape);
        return;
    }
    // Any kind other than a box is read as three points here, so a new shape kind needs its own
    // branch both here and in leafCentre.
    const QeVector4* p = static_cast<const QeVector4*>(leaf.shape);
    out->min = QeVector4{qeMinFloat(p[0].x, qeMinFloat(p[1].x, p[2].x)), qeMinFloat(p[0].y, qeMinFloat(p[1].y, p[2].y)),
                         qeMinFloat(p[0].z, qeMinFloat(p[1].z, p[2].z)), 1.0f};
    out->max = QeVector4{qeMaxFloat(p[0].x, qeMaxFloat(p[1].x, p[2].x)), qeMaxFloat(p[0].y, qeMaxFloat(p[1].y, p[2].y)),
                         qeMaxFloat(p[0].z, qeMaxFloat(p[1].z, p[2].z)), 1.0f};
}

static float leafCentre(const QeBoundsLeaf& leaf, uint32_t axis)
{
    if (leaf.kind == QE_BOUNDS_BOX) {
        const QeAabb& b = *static_cast<const QeAabb*>(leaf.shape);
        // Indexing from x relies on x, y and z being consecutive floats; axis must be 0, 1 or 2.
        const float* lo = &b.min.x;
        const float* hi = &b.max.x;
        return (lo[axis] + hi[axis]) * 0.5f;
    }
    const QeVector4* p = static_cast<const QeVector4*>(leaf.shape);
    // This is the average of the corners, not the middle of the triangle's box: corners at 0, 0
    // and 9 give 3, not 4.5.
    return ((&p[0].x)[axis] + (&p[1].x)[axis] + (&p[2].x)[axis]) / 3.0f;
}

static QeAabb nodeBox(const QeBoundsNode& node)
{
    QeAabb box;
    box.min = QeVector4{node.min[0], node.min[1], node.min[2], 1.0f};
    box.max = QeVector4{node.max[0], node.max[1], node.max[2], 1.0f};
    return box;
}

static float distanceSquared(const QeSphere& s, const QeAabb& box)
{
    const float c[3] = {s.x, s.y, s.z};
    const float* lo = &box.min.x;
    const float* hi = &box.max.x;
    float sum = 0.0f;
    // An axis on which the centre lies between the two faces adds nothing, so a centre inside the
    // box gives 0. For a centre (5, 7, 1) and a box from 0 to 3 on each axis, the sum is 4 + 16 +
    // 0 = 20.
    for (int axis = 0; axis < 3; ++axis) {
        float d = 0.0f;
        if (c[axis] < lo[axis])
            d = lo[axis] - c[axis];
        else if (c[axis] > hi[axis])
            d = c[axis] - hi[axis];
        sum += d * d;
    }
    return sum;
}

static float pointDistanceSquared(const QeSphere& s, const QeVector4& p)
{
    const float dx = p.x - s.x, dy = p.y - s.y, dz = p.z - s.z;
    return dx * dx + dy * dy + dz * dz;
}

QeBoundsTree::QeBoundsTree(QeIAllocPool& owner) : pool(&owner), root(nullptr), nodeCount(0) {}

QeBoundsTree::~QeBoundsTree()
{
    clear();
}

void QeBoundsTree::clear()
{
    destroyNode(root);
    root = nullptr;
    nodeCount = 0;
}

void QeBoundsTree::destroyNode(QeBoundsNode* node)
{
    if (node == nullptr)
        return;
    // Children go before their parent because the node holds the pointers to them. A half-built
    // node with a null second child passes through here too.
    destroyNode(node->first);
    destroyNode(node->second);
    pool->deallocate(node->leaves);
    pool->deallocate(node);
}

QEerrno QeBoundsTree::build(const QeBoundsLeaf* leaves, uint32_t count, const QeBoundsTreeDesc& desc)
{
    // The old tree is freed before the input is read, so `leaves` must not point into this tree's
    // own nodes.
    clear();
    if (count == 0)
        return QE_OK;
    const uint32_t bytes = count * uint32_t(sizeof(QeBoundsLeaf));
    QeBoundsLeaf* work = static_cast<QeBoundsLeaf*>(pool->allocate(bytes, 16));
    QeBoundsLeaf* scratch = static_cast<QeBoundsLeaf*>(pool->allocate(bytes, 16));
    QEerrno err = QE_OK;
    if (work == nullptr || scratch == nullptr) {
        err = QE_ENOMEM;
    } else {
        memcpy(work, leaves, bytes);
        // A failed build still returns the nodes made so far, linked from root, which lets the
        // clear below free them.
        root = buildNode(work, count, 0, scratch, desc, &err);
    }
    pool->deallocate(scratch);
    pool->deallocate(work);
    if (err != QE_OK) {
        clear();
        return qeSetErrno(err);
    }
    return QE_OK;
}

QeBoundsNode* QeBoundsTree::buildNode(QeBoundsLeaf* leaves, uint32_t count, uint32_t depth, QeBoundsLeaf* scratch,
                                      const QeBoundsTreeDesc& desc, QEerrno* err)
{
    QeBoundsNode* node = static_cast<QeBoundsNode*>(pool->allocate(sizeof(QeBoundsNode), 16));
    if (node == nullptr) {
        *err = QE_ENOMEM;
        return nullptr;
    }
    memset(node, 0, sizeof(*node));
    ++nodeCount;
    QeAabb box;
    const float inf = std::numeric_limits<float>::infinity();
    // An inverted infinite box is the neutral start for merge. A node without leaves keeps it, and
    // a sphere of finite radius then finds it infinitely far away.
    box.min = QeVector4{inf, inf, inf, 1.0f};
    box.max = QeVector4{-inf, -inf, -inf, 1.0f};
    for (uint32_t i = 0; i < count; ++i) {
        QeAabb b;
        leafBox(leaves[i], &b);
        box.merge(b);
    }
    memcpy(node->min, &box.min.x, sizeof(node->min));
    memcpy(node->max, &box.max.x, sizeof(node->max));

    // With the defaults, up to 4 leaves never split, 5 to 8 split only when the box measures above
    // 16000, and 9 or more split whatever their size. Depth 6 ends every branch, which caps the
    // tree at 127 nodes.
    const bool split = depth < desc.maxDepth && count > desc.minSplitLeaves &&
                       (count > desc.alwaysSplitOver || qeBoundsSizeMeasure(box) > desc.sizeThreshold);
    if (!split) {
        node->leafCount = count;
        if (count != 0) {
            node->leaves = static_cast<QeBoundsLeaf*>(pool->allocate(count * uint32_t(sizeof(QeBoundsLeaf)), 16));
            if (node->leaves == nullptr) {
                *err = QE_ENOMEM;
                // The count is reset so that the node never claims records it has no array for.
                node->leafCount = 0;
                return node;
            }
            memcpy(node->leaves, leaves, count * sizeof(QeBoundsLeaf));
        }
        return node;
    }

    const float ex = box.max.x - box.min.x, ey = box.max.y - box.min.y, ez = box.max.z - box.min.z;
    // Ties fall to the earlier axis: z must be strictly longer than both others, and y strictly
    // longer than x. Three equal extents therefore split along x.
    const uint32_t axis = (ez > ex && ez > ey) ? 2u : (ey > ex ? 1u : 0u);
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        sum += leafCentre(leaves[i], axis);
    const float mean = sum / float(count);
    // Stable partition through the scratch array: at or above the mean first, below it second.
    uint32_t firstCount = 0;
    // Centres 0, 1, 2, 3 and 14 have the mean 4, so 14 alone goes first and the other four second;
    // the halves need not be balanced. The negated comparison is the exact opposite of the one in
    // the second pass, so a record lands in one half and is neither lost nor doubled, even when a
    // centre is NaN.
    for (uint32_t i = 0; i < count; ++i)
        if (!(leafCentre(leaves[i], axis) < mean))
            scratch[firstCount++] = leaves[i];
    uint32_t at = firstCount;
    for (uint32_t i = 0; i < count; ++i)
        if (leafCentre(leaves[i], axis) < mean)
            scratch[at++] = leaves[i];
    // Copying back before recursing frees the scratch array for the children, which share it.
    memcpy(leaves, scratch, count * sizeof(QeBoundsLeaf));

    // With equal centres the second child gets a count of 0 and becomes an empty leaf node rather
    // than null, which keeps the rule of both children or none.
    node->first = buildNode(leaves, firstCount, depth + 1, scratch, desc, err);
    if (*err == QE_OK)
        node->second = buildNode(leaves + firstCount, count - firstCount, depth + 1, scratch, desc, err);
    return node;
}

namespace {
struct Output {
    QeBoundsResult* results;
    uint32_t capacity;
    uint32_t written;
    // A capacity of 0 is full from the start, so the visitors return at the root and never touch
    // results.
    bool full() const { return written >= capacity; }
    void put(const QeBoundsLeaf& leaf)
    {
        if (written < capacity)
            results[written++] = QeBoundsResult{leaf.secondWord, leaf.id};
    }
};
} // namespace

static void sphereVisit(const QeBoundsNode* node, const QeSphere& s, float r2, Output& out)
{
    // A node's box encloses the boxes of its leaves, so if it lies beyond the radius nothing below
    // can hit. Both sides are squared distances, which avoids a square root.
    if (node == nullptr || out.full() || distanceSquared(s, nodeBox(*node)) > r2)
        return;
    if (node->first == nullptr) {
        for (uint32_t i = 0; i < node->leafCount && !out.full(); ++i) {
            const QeBoundsLeaf& leaf = node->leaves[i];
            bool hit = false;
            if (leaf.kind == QE_BOUNDS_BOX) {
                hit = distanceSquared(s, *static_cast<const QeAabb*>(leaf.shape)) <= r2;
            } else if (leaf.kind == QE_BOUNDS_TRIANGLE) {
                const QeVector4* p = static_cast<const QeVector4*>(leaf.shape);
                // The farthest corner decides. When it is inside the sphere, the whole triangle
                // is, because a sphere is convex.
                const float d = qeMaxFloat(pointDistanceSquared(s, p[0]),
                                           qeMaxFloat(pointDistanceSquared(s, p[1]), pointDistanceSquared(s, p[2])));
                hit = d <= r2;
            }
            if (hit)
                out.put(leaf);
        }
        return;
    }
    sphereVisit(node->first, s, r2, out);
    sphereVisit(node->second, s, r2, out);
}

uint32_t QeBoundsTree::querySphere(const QeSphere& sphere, QeBoundsResult* results, uint32_t capacity) const
{
    Output out{results, capacity, 0};
    sphereVisit(root, sphere, sphere.radius * sphere.radius, out);
    // A return equal to capacity can mean that further hits were left out.
    return out.written;
}

static void volumeVisit(const QeBoundsNode* node, const QeVector4 planes[6], Output& out)
{
    if (node == nullptr || out.full() || !QeFrustum::intersectsAabb(planes, nodeBox(*node)))
        return;
    if (node->first == nullptr) {
        for (uint32_t i = 0; i < node->leafCount && !out.full(); ++i) {
            const QeBoundsLeaf& leaf = node->leaves[i];
            // Triangle leaves are passed over here whatever their position; querySphere is the
            // query that reports them.
            if (leaf.kind == QE_BOUNDS_BOX && QeFrustum::intersectsAabb(planes, *static_cast<const QeAabb*>(leaf.shape)))
                out.put(leaf);
        }
        return;
    }
    volumeVisit(node->first, planes, out);
    volumeVisit(node->second, planes, out);
}

uint32_t QeBoundsTree::queryVolume(const QeVector4 planes[6], QeBoundsResult* results, uint32_t capacity) const
{
    Output out{results, capacity, 0};
    volumeVisit(root, planes, out);
    return out.written;
}

} // namespace qevo
