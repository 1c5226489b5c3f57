/*
 * Checks how streaming queries decide which bundles are held. Bounds documents are built in memory
 * and read into bounds sets, then sphere or volume queries are added and update() matches them
 * against the boxes. The outcome is read from the bundle set behind the streaming object. Queries
 * last for one update(), so a bundle that no query touches in the next frame is released. The
 * bundle set has its own update(), which must run before its pending counts show such a release.
 */
#include "architecture/low_level/assets/QeStreamingBundles.h"

#include "QeBundleBench.h"
#include "architecture/low_level/assets/QeBundleBoundsSet.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qevo;

namespace {

// Writes the float's bit pattern rather than its decimal value, so no rounding can move a box:
// 1.0f becomes 0x3f800000.
std::string hexOf(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, 4);
    char text[16];
    snprintf(text, sizeof(text), "0x%08x", bits);
    return text;
}

// One bundle per x position: a unit box at (x, 0, 0).
std::string boundsDocument(const std::vector<std::pair<std::string, float>>& bundles)
{
    // Each maximum is one unit beyond its minimum, so {"t/b", 10} covers x from 10 to 11 and 0 to
    // 1 on the other axes.
    std::string doc = "<bundlebounds>";
    for (const auto& b : bundles) {
        doc += "<bundle name=\"" + b.first + "\" min=\"" + hexOf(b.second) + " 0x0 0x0\" max=\"" +
               hexOf(b.second + 1) + " " + hexOf(1) + " " + hexOf(1) + "\"/>";
    }
    return doc + "</bundlebounds>";
}

// The centre sits at half the height and depth of the unit boxes, so x and the radius alone decide
// what is hit.
QeStreamingQuery sphereAt(float x, float radius, uint32_t level)
{
    QeStreamingQuery q{};
    q.shape.sphere = QeSphere{x, 0.5f, 0.5f, radius};
    q.kind = QE_STREAMING_SPHERE;
    q.level = level;
    return q;
}

class StreamingTest : public qetest::BundleBench {
protected:
    void SetUp() override
    {
        BundleBench::SetUp();
        streaming.reset(new QeStreamingBundles(pool, loader));
    }
    void TearDown() override
    {
        // Releasing merely starts the unloads. The loop gives them time to finish while the
        // streaming object still exists, and it must be gone before the base class takes down the
        // pool and loader it was built on.
        streaming->getBundleSet().releaseAll();
        for (int i = 0; i < 100; ++i) {
            settle(2);
            streaming->getBundleSet().update();
        }
        streaming.reset();
        BundleBench::TearDown();
    }
    QEerrno addSet(const std::string& doc)
    {
        QeMemoryReadStream stream(doc.data(), uint32_t(doc.size()));
        QeXmlReader reader(&stream, &pool, 768);
        return streaming->addBoundsSet(reader);
    }
    std::unique_ptr<QeStreamingBundles> streaming;
};

} // namespace

TEST_F(StreamingTest, TheSetFollowsWhatTheQueriesTouch)
{
    ASSERT_EQ(addSet(boundsDocument({{"t/a", 0}, {"t/b", 10}, {"t/c", 20}})), QE_OK);
    QeBundleSet& set = streaming->getBundleSet();

    // Two level-0 queries and a level-2 query all hit "t/a": requested once.
    ASSERT_EQ(streaming->addQuery(sphereAt(0.5f, 1, 0)), QE_OK);
    ASSERT_EQ(streaming->addQuery(sphereAt(0.2f, 1, 0)), QE_OK);
    // The sphere reaches from x = -2 to exactly x = 0, the face of "t/a", so this query depends on
    // contact counting as a hit.
    ASSERT_EQ(streaming->addQuery(sphereAt(-1.0f, 1, 2)), QE_OK); // touches x = 0
    ASSERT_EQ(streaming->addQuery(sphereAt(10.5f, 0.1f, 2)), QE_OK);
    ASSERT_EQ(streaming->update(), QE_OK);
    // update() uses up the queries, so a caller has to add them again every frame to keep a
    // bundle.
    EXPECT_EQ(streaming->getQueryCount(), 0u);
    EXPECT_EQ(set.getHeldCount(), 2u);
    EXPECT_EQ(set.getReferences("t/a"), 1u);
    EXPECT_EQ(set.getReferences("t/b"), 1u);

    // Next frame only "t/c" is touched: the others are released in the same update.
    ASSERT_EQ(streaming->addQuery(sphereAt(20.5f, 0.1f, 1)), QE_OK);
    ASSERT_EQ(streaming->update(), QE_OK);
    EXPECT_EQ(set.getHeldCount(), 1u);
    EXPECT_TRUE(set.holds("t/c"));
    EXPECT_EQ(set.getPendingUnloadCount() + set.getPendingLoadCount(), 0u); // counts refresh in the set's update
    set.update();
    EXPECT_EQ(set.getPendingUnloadCount(), 2u);
}

TEST_F(StreamingTest, ViewVolumesAndSeveralBoundsSets)
{
    ASSERT_EQ(addSet(boundsDocument({{"t/a", 0}})), QE_OK);
    // "t/a" now stands in two bounds sets, yet must end up with a single reference.
    ASSERT_EQ(addSet(boundsDocument({{"u/a", 5}, {"t/a", 0}})), QE_OK);
    QeStreamingQuery q{};
    q.kind = QE_STREAMING_VOLUME;
    q.level = 1;
    // The slab -1 <= x <= 7, inward normals.
    const QeVector4 planes[6] = {{1, 0, 0, 1}, {-1, 0, 0, 7}, {0, 1, 0, 100}, {0, -1, 0, 100}, {0, 0, 1, 100}, {0, 0, -1, 100}};
    // Each plane is (normal, distance), with a point inside when normal · point + distance is not
    // negative. The second one gives -x + 7 >= 0, so x <= 7, which takes in "u/a" at 5 to 6.
    memcpy(q.shape.planes, planes, sizeof(planes));
    ASSERT_EQ(streaming->addQuery(q), QE_OK);
    ASSERT_EQ(streaming->update(), QE_OK);
    EXPECT_EQ(streaming->getBundleSet().getHeldCount(), 2u);
    EXPECT_EQ(streaming->getBundleSet().getReferences("t/a"), 1u);
}

TEST_F(StreamingTest, BoundsSetsAreLimitedToEightAndCleared)
{
    // Clearing when there are no sets is an error, with the same code as adding a ninth.
    EXPECT_EQ(streaming->clearBoundsSets(), QE_EDOOFUS);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(addSet(boundsDocument({{"t/" + std::to_string(i), float(i)}})), QE_OK);
    EXPECT_EQ(addSet(boundsDocument({{"t/9", 9}})), QE_EDOOFUS);
    EXPECT_EQ(streaming->getBoundsSetCount(), 8u);
    EXPECT_EQ(streaming->clearBoundsSets(), QE_OK);
    EXPECT_EQ(streaming->getBoundsSetCount(), 0u);
    // A document that fails to read must not use up one of the eight places.
    EXPECT_EQ(addSet("<bundlemap/>"), QE_EDOOFUS); // a failing document
    EXPECT_EQ(streaming->getBoundsSetCount(), 0u);
}

TEST_F(StreamingTest, QueriesAreCheckedAndLimitedPerLevel)
{
    QeStreamingQuery bad = sphereAt(0, 1, 3);
    EXPECT_EQ(streaming->addQuery(bad), QE_EINVAL);
    // The level is valid here, so the kind alone causes the refusal.
    bad = sphereAt(0, 1, 0);
    bad.kind = 4;
    EXPECT_EQ(streaming->addQuery(bad), QE_EINVAL);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(streaming->addQuery(sphereAt(float(i), 1, 2)), QE_OK);
    // The limit of 64 belongs to one level: level 2 is full, while level 1 still takes a query.
    EXPECT_EQ(streaming->addQuery(sphereAt(0, 1, 2)), QE_ENOSPC);
    EXPECT_EQ(streaming->addQuery(sphereAt(0, 1, 1)), QE_OK);
    streaming->clearQueries();
    EXPECT_EQ(streaming->getQueryCount(), 0u);
}
