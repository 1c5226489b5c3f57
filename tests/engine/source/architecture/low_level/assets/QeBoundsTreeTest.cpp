#include "architecture/low_level/assets/QeBoundsTree.h"

#include "base/core/maths/QeFrustum.h"
#include "base/core/maths/QeRandom.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace qevo;

namespace {

QeAabb box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    QeAabb b;
    b.min = QeVector4{x0, y0, z0, 1.0f};
    b.max = QeVector4{x1, y1, z1, 1.0f};
    return b;
}

struct Boxes {
    std::vector<QeAabb> boxes;
    std::vector<QeBoundsLeaf> leaves;
    void finish()
    {
        leaves.clear();
        for (uint32_t i = 0; i < boxes.size(); ++i)
            leaves.push_back(QeBoundsLeaf{i, 0, QE_BOUNDS_BOX, &boxes[i]});
    }
};

uint32_t leavesBelow(const QeBoundsNode* n)
{
    if (n == nullptr)
        return 0;
    if (n->first == nullptr)
        return n->leafCount;
    return leavesBelow(n->first) + leavesBelow(n->second);
}

uint32_t depthOf(const QeBoundsNode* n)
{
    if (n == nullptr || n->first == nullptr)
        return 0;
    return 1 + std::max(depthOf(n->first), depthOf(n->second));
}

std::vector<uint32_t> ids(const QeBoundsResult* r, uint32_t n)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < n; ++i)
        out.push_back(r[i].id);
    std::sort(out.begin(), out.end());
    return out;
}

// Six inward-facing planes (n . p + d >= 0 inside) of the box [lo, hi].
void boxPlanes(float lo, float hi, QeVector4 planes[6])
{
    planes[0] = QeVector4{1, 0, 0, -lo};
    planes[1] = QeVector4{-1, 0, 0, hi};
    planes[2] = QeVector4{0, 1, 0, -lo};
    planes[3] = QeVector4{0, -1, 0, hi};
    planes[4] = QeVector4{0, 0, 1, -lo};
    planes[5] = QeVector4{0, 0, -1, hi};
}

} // namespace

TEST(QeBoundsTree, SizeMeasureIsTheSumOfSquaredExtentsPlusOne)
{
    EXPECT_FLOAT_EQ(qeBoundsSizeMeasure(box(0, 0, 0, 0, 0, 0)), 3.0f);
    EXPECT_FLOAT_EQ(qeBoundsSizeMeasure(box(0, 0, 0, 71, 95, 39)), 16000.0f); // 72^2 + 96^2 + 40^2
}

// The union of the leaves measures exactly 16000: the count alone decides.
TEST(QeBoundsTree, EightLeavesOfTheThresholdSizeStayOneNodeNineSplit)
{
    struct Case {
        uint32_t leaves;
        float farCorner; // x of the last leaf's max; 71 keeps the measure at 16000
        bool split;
    };
    const Case cases[] = {
        {8, 71.0f, false},
        {9, 71.0f, true},
        {8, 72.0f, true},  // a larger box splits with 8 leaves
        {4, 500.0f, false}, // 4 leaves never split
        {5, 500.0f, true},
    };
    for (const Case& c : cases) {
        Boxes b;
        for (uint32_t i = 0; i < c.leaves; ++i)
            b.boxes.push_back(box(float(i), 0, 0, float(i) + 1, 1, 1));
        b.boxes.back() = box(0, 0, 0, c.farCorner, 95, 39);
        b.finish();
        qetest::QeTestPool pool;
        QeBoundsTree tree(pool);
        ASSERT_EQ(tree.build(b.leaves.data(), uint32_t(b.leaves.size()), qeBoundsTreeDescDefaults()), QE_OK);
        const QeBoundsNode* root = tree.getRoot();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->first != nullptr, c.split) << c.leaves << " leaves, far corner " << c.farCorner;
        EXPECT_EQ(root->first != nullptr, root->second != nullptr);
        EXPECT_EQ(leavesBelow(root), c.leaves);
    }
}

TEST(QeBoundsTree, SplitsAtTheMeanCentreOfTheLongestAxis)
{
    Boxes b;
    // Longest along z; centres z = 0.5 .. 9.5, mean 5: five below go second, five first.
    for (int i = 0; i < 10; ++i)
        b.boxes.push_back(box(0, 0, float(i), 1, 1, float(i) + 1));
    b.finish();
    qetest::QeTestPool pool;
    QeBoundsTree tree(pool);
    ASSERT_EQ(tree.build(b.leaves.data(), 10, qeBoundsTreeDescDefaults()), QE_OK);
    const QeBoundsNode* root = tree.getRoot();
    ASSERT_NE(root->first, nullptr);
    EXPECT_FLOAT_EQ(root->first->min[2], 5.0f);
    EXPECT_FLOAT_EQ(root->second->max[2], 5.0f);
    EXPECT_EQ(leavesBelow(root->first), 5u);
}

TEST(QeBoundsTree, DepthStopsAtSixEvenWhenLeavesCannotBeSeparated)
{
    Boxes b;
    for (int i = 0; i < 200; ++i)
        b.boxes.push_back(box(0, 0, 0, 1000, 1000, 1000)); // identical centres
    b.finish();
    qetest::QeTestPool pool;
    QeBoundsTree tree(pool);
    ASSERT_EQ(tree.build(b.leaves.data(), 200, qeBoundsTreeDescDefaults()), QE_OK);
    EXPECT_EQ(depthOf(tree.getRoot()), 6u);
    EXPECT_EQ(leavesBelow(tree.getRoot()), 200u);
}

TEST(QeBoundsTree, SphereHitsAContainingBoxAndATouchingOneButNotAFarOne)
{
    Boxes b;
    b.boxes.push_back(box(0, 0, 0, 1, 1, 1));
    b.finish();
    qetest::QeTestPool pool;
    QeBoundsTree tree(pool);
    ASSERT_EQ(tree.build(b.leaves.data(), 1, qeBoundsTreeDescDefaults()), QE_OK);
    struct Case {
        QeSphere sphere;
        uint32_t hits;
    };
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f, 0.0f}, 1}, // centre inside: distance 0
        {{3.0f, 0.5f, 0.5f, 2.0f}, 1}, // touches the face x = 1
        {{4.0f, 5.0f, 1.0f, 5.0f}, 1}, // touches the edge (1, 1): 3-4-5
        {{3.0f, 0.5f, 0.5f, 1.99f}, 0},
        {{-3.0f, -4.0f, 0.5f, 4.99f}, 0},
    };
    for (const Case& c : cases) {
        QeBoundsResult r[4];
        EXPECT_EQ(tree.querySphere(c.sphere, r, 4), c.hits) << c.sphere.x << "," << c.sphere.y << " r " << c.sphere.radius;
    }
}

TEST(QeBoundsTree, TriangleLeafNeedsAllThreePointsInsideTheSphere)
{
    const QeVector4 tri[3] = {{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 2, 0, 1}};
    QeBoundsLeaf leaf{7, 3, QE_BOUNDS_TRIANGLE, tri};
    qetest::QeTestPool pool;
    QeBoundsTree tree(pool);
    ASSERT_EQ(tree.build(&leaf, 1, qeBoundsTreeDescDefaults()), QE_OK);
    QeBoundsResult r[2];
    EXPECT_EQ(tree.querySphere(QeSphere{0, 0, 0, 2.0f}, r, 2), 1u);
    EXPECT_EQ(r[0].id, 7u);
    EXPECT_EQ(r[0].secondWord, 3u);
    EXPECT_EQ(tree.querySphere(QeSphere{0, 0, 0, 1.5f}, r, 2), 0u);
    QeVector4 planes[6];
    boxPlanes(-10, 10, planes);
    EXPECT_EQ(tree.queryVolume(planes, r, 2), 0u); // volumes test boxes only
}

TEST(QeBoundsTree, QueriesFindExactlyWhatABruteForceScanFinds)
{
    QeRandom random;
    random.seed(1234);
    Boxes b;
    for (int i = 0; i < 300; ++i) {
        const float x = random.rangeFloat(-500, 500), y = random.rangeFloat(-500, 500), z = random.rangeFloat(-50, 50);
        const float s = random.rangeFloat(1, 60);
        b.boxes.push_back(box(x, y, z, x + s, y + s, z + s * 0.5f));
    }
    b.finish();
    qetest::QeTestPool pool;
    QeBoundsTree tree(pool);
    ASSERT_EQ(tree.build(b.leaves.data(), uint32_t(b.leaves.size()), qeBoundsTreeDescDefaults()), QE_OK);
    EXPECT_GT(tree.getNodeCount(), 1u);
    std::vector<QeBoundsResult> r(512);
    for (int q = 0; q < 50; ++q) {
        const QeSphere s{random.rangeFloat(-500, 500), random.rangeFloat(-500, 500), 0, random.rangeFloat(0, 150)};
        std::vector<uint32_t> expect;
        for (uint32_t i = 0; i < b.boxes.size(); ++i) {
            const QeAabb& a = b.boxes[i];
            float d = 0;
            for (int k = 0; k < 3; ++k) {
                const float c = (&s.x)[k], lo = (&a.min.x)[k], hi = (&a.max.x)[k];
                const float e = c < lo ? lo - c : (c > hi ? c - hi : 0.0f);
                d += e * e;
            }
            if (d <= s.radius * s.radius)
                expect.push_back(i);
        }
        EXPECT_EQ(ids(r.data(), tree.querySphere(s, r.data(), 512)), expect);
    }
    QeVector4 planes[6];
    boxPlanes(-100, 100, planes);
    std::vector<uint32_t> expect;
    for (uint32_t i = 0; i < b.boxes.size(); ++i)
        if (QeFrustum::intersectsAabb(planes, b.boxes[i]))
            expect.push_back(i);
    EXPECT_FALSE(expect.empty());
    EXPECT_EQ(ids(r.data(), tree.queryVolume(planes, r.data(), 512)), expect);
}

TEST(QeBoundsTree, ResultsStopAtTheCapacity)
{
    Boxes b;
    for (int i = 0; i < 20; ++i)
        b.boxes.push_back(box(float(i), 0, 0, float(i) + 1, 1, 1));
    b.finish();
    qetest::QeTestPool pool;
    QeBoundsTree tree(pool);
    ASSERT_EQ(tree.build(b.leaves.data(), 20, qeBoundsTreeDescDefaults()), QE_OK);
    QeBoundsResult r[3];
    EXPECT_EQ(tree.querySphere(QeSphere{10, 0.5f, 0.5f, 100}, r, 3), 3u);
    EXPECT_EQ(tree.querySphere(QeSphere{10, 0.5f, 0.5f, 100}, r, 0), 0u);
}

TEST(QeBoundsTree, PoolExhaustionLeavesAnEmptyTreeAndNoBlocks)
{
    Boxes b;
    for (int i = 0; i < 40; ++i)
        b.boxes.push_back(box(float(i * 10), 0, 0, float(i * 10) + 1, 1, 1));
    b.finish();
    for (int n = 0; n < 30; ++n) {
        qetest::QeTestPool pool;
        {
            QeBoundsTree tree(pool);
            pool.failAfter(n);
            const QEerrno err = tree.build(b.leaves.data(), 40, qeBoundsTreeDescDefaults());
            if (err != QE_OK) {
                EXPECT_EQ(err, QE_ENOMEM);
                EXPECT_EQ(tree.getRoot(), nullptr);
            }
            pool.failAfter(-1);
        }
        EXPECT_EQ(pool.getLiveCount(), 0) << n;
    }
}
