/*
 * Checks how bundle bounds are parsed from XML and found again through the set's tree. Corner
 * strings are tested on their own first, then whole documents go through readDocument into a
 * QeBundleBoundsSet, whose boxes are looked up with sphere queries that return the bundle's index
 * as the id. The failure tests expect a read that returns an error to leave the set empty. Several
 * tests keep the set in an inner scope so that the pool's live count is checked after the set is
 * destroyed.
 */
#include "architecture/low_level/assets/QeBundleBoundsSet.h"

#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qevo;

namespace {

// Returns the error of set.read unchanged, so a test can compare it and then look at what the set
// holds.
QEerrno readDocument(QeBundleBoundsSet& set, qetest::QeTestPool& pool, const std::string& text)
{
    QeMemoryReadStream stream(text.data(), uint32_t(text.size()));
    QeXmlReader reader(&stream, &pool, 768);
    return set.read(reader);
}

} // namespace

TEST(QeBundleBoundsCorner, ReadsThreeFloatBitPatterns)
{
    struct Case {
        const char* text;
        QEerrno expect;
        float x, y, z;
    };
    // Each number is the bit pattern of a float. 0xc0400000 has the sign bit set, exponent 128 -
    // 127 = 1 and fraction 0.5, which gives -1.5 * 2 = -3.
    const Case cases[] = {
        {"0x3f800000 0x40000000 0xc0400000", QE_OK, 1.0f, 2.0f, -3.0f},
        {"0X3F800000,0x0,0x00000000", QE_OK, 1.0f, 0.0f, 0.0f},
        {"(0x3f800000; 0x3f800000; 0x000000003f800000)", QE_OK, 1.0f, 1.0f, 1.0f}, // leading zeros are not significant
        {"0x3f800000 0x40000000", QE_EINVAL, 0, 0, 0},                             // two numbers
        {"", QE_EINVAL, 0, 0, 0},
        {"1.0 2.0 3.0", QE_EINVAL, 0, 0, 0},
        {"0x 0x1 0x1", QE_EINVAL, 0, 0, 0},                   // no digits
        {"0x13f800000 0x0 0x0", QE_EINVAL, 0, 0, 0},          // nine significant digits
        {"0x7fc00000 0x0 0x0", QE_EINVAL, 0, 0, 0},           // NaN
        {"0x0 0x7f800000 0x0", QE_EINVAL, 0, 0, 0},           // infinity
    };
    for (const Case& c : cases) {
        // Starting from 9 in every component shows that a successful parse writes all four,
        // including w, which the text does not supply and which must become 1.
        QeVector4 v{9, 9, 9, 9};
        EXPECT_EQ(qeParseBoundsCorner(c.text, &v), c.expect) << c.text;
        if (c.expect == QE_OK) {
            EXPECT_EQ(v.x, c.x) << c.text;
            EXPECT_EQ(v.y, c.y) << c.text;
            EXPECT_EQ(v.z, c.z) << c.text;
            EXPECT_EQ(v.w, 1.0f) << c.text;
        }
    }
}

TEST(QeBundleBoundsSet, ReadsBundlesAndFindsThemBySphere)
{
    qetest::QeTestPool pool;
    {
        QeBundleBoundsSet set(pool);
        // Boxes [0,1]^3 and [10,11]^3 (0x41200000 = 10, 0x41300000 = 11).
        const std::string doc = "<?xml version=\"1.0\"?>\n"
                                "<bundlebounds>\n"
                                " <!-- streamed track parts -->\n"
                                " <bundle name=\"tracks/beach/a\" min=\"0x0 0x0 0x0\" max=\"0x3f800000 0x3f800000 0x3f800000\"/>\n"
                                " <other name=\"ignored\"/>\n"
                                " <bundle name=\"tracks/beach/b\" min=\"0X41200000 0X41200000 0X41200000\"\n"
                                "         max=\"0x41300000 0x41300000 0x41300000\"></bundle>\n"
                                "</bundlebounds>\n";
        ASSERT_EQ(readDocument(set, pool, doc), QE_OK);
        ASSERT_EQ(set.size(), 2u);
        EXPECT_STREQ(set.getName(0), "tracks/beach/a");
        EXPECT_STREQ(set.getName(1), "tracks/beach/b");
        EXPECT_EQ(set.getBox(1).min.x, 10.0f);
        EXPECT_EQ(set.getBox(1).max.z, 11.0f);
        QeBoundsResult r[4];
        // A radius of 0.1 around the middle of the second box cannot reach the first, so exactly
        // one hit with index 1 is expected. The radius of 100 further down covers both.
        ASSERT_EQ(set.getTree().querySphere(QeSphere{10.5f, 10.5f, 10.5f, 0.1f}, r, 4), 1u);
        EXPECT_EQ(r[0].id, 1u);
        EXPECT_EQ(r[0].secondWord, 0u);
        EXPECT_EQ(set.getTree().querySphere(QeSphere{5, 5, 5, 100}, r, 4), 2u);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QeBundleBoundsSet, ManyBundlesGrowPastTheInitialCapacity)
{
    std::string doc = "<bundlebounds>";
    for (int i = 0; i < 250; ++i) {
        float x = float(i) * 20;
        uint32_t bits;
        // Adding 0x100000 to the bits raises the float by an eighth of its power of two. For i =
        // 1, 20 is 0x41a00000 and the maximum 0x41b00000 is 22; for i = 245, 4900 becomes 5412.
        // Box widths therefore grow along x, and the later boxes overlap their neighbours.
        memcpy(&bits, &x, 4);
        char line[200];
        snprintf(line, sizeof(line), "<bundle name=\"b%d\" min=\"0x%x 0x0 0x0\" max=\"0x%x 0x3f800000 0x3f800000\"/>", i,
                 bits, bits + 0x100000);
        doc += line;
    }
    doc += "</bundlebounds>";
    qetest::QeTestPool pool;
    QeBundleBoundsSet set(pool);
    ASSERT_EQ(readDocument(set, pool, doc), QE_OK);
    ASSERT_EQ(set.size(), 250u);
    // Every leaf points into the final box array: each box is found by its own centre.
    for (uint32_t i = 0; i < 250; i += 7) {
        const QeAabb& b = set.getBox(i);
        // Since later boxes overlap, a query at one centre can return several ids in no assumed
        // order. The array has room for all 250, and the loop below only asks that the wanted id
        // is among them.
        QeBoundsResult r[256];
        const uint32_t n = set.getTree().querySphere(
            QeSphere{(b.min.x + b.max.x) * 0.5f, 0.5f, 0.5f, 0.0f}, r, 256);
        bool found = false;
        for (uint32_t k = 0; k < n; ++k)
            found = found || r[k].id == i;
        EXPECT_TRUE(found) << i;
    }
}

TEST(QeBundleBoundsSet, MalformedDocumentsAreRefusedAndLeaveItEmpty)
{
    // Placed ahead of a broken entry, this valid bundle shows that entries already read are
    // dropped as well when a later one fails.
    const char* good = "<bundle name=\"a\" min=\"0x0 0x0 0x0\" max=\"0x3f800000 0x3f800000 0x3f800000\"/>";
    struct Case {
        std::string text;
        QEerrno expect;
    };
    const Case cases[] = {
        {"", QE_EINVAL},
        {"not a document", QE_EINVAL},
        {"<bundlemap>" + std::string(good) + "</bundlemap>", QE_EINVAL},
        {"<bundlebounds>" + std::string(good) + "<bundle min=\"0x0 0x0 0x0\" max=\"0x0 0x0 0x0\"/></bundlebounds>", QE_ENOATTR},
        {"<bundlebounds><bundle name=\"a\" max=\"0x0 0x0 0x0\"/></bundlebounds>", QE_ENOATTR},
        {"<bundlebounds><bundle name=\"a\" min=\"0x0 0x0 0x0\"/></bundlebounds>", QE_ENOATTR},
        {"<bundlebounds><bundle name=\"a\" min=\"0x0 0x0\" max=\"0x0 0x0 0x0\"/></bundlebounds>", QE_EINVAL},
        {"<bundlebounds><bundle name=\"a\" min=\"0x0 0x0 0x0\" max=\"0x7f800001 0x0 0x0\"/></bundlebounds>", QE_EINVAL},
        {"<bundlebounds>" + std::string(good) + "<bundle name=\"b\"", QE_OK}, // truncated: the reader's error
        {"<bundlebounds>" + std::string(good), QE_OK},
        {"<bundlebounds>" + std::string(good) + "</bundle>", QE_OK},
    };
    for (const Case& c : cases) {
        qetest::QeTestPool pool;
        {
            QeBundleBoundsSet set(pool);
            const QEerrno err = readDocument(set, pool, c.text);
            // QE_OK in the table does not mean success here. It marks the cases where the reader
            // chooses the error, so any code other than QE_OK passes.
            if (c.expect != QE_OK)
                EXPECT_EQ(err, c.expect) << c.text;
            else
                EXPECT_NE(err, QE_OK) << c.text;
            EXPECT_EQ(set.size(), 0u) << c.text;
            EXPECT_EQ(set.getTree().getRoot(), nullptr) << c.text;
        }
        EXPECT_EQ(pool.getLiveCount(), 0) << c.text;
    }
}

TEST(QeBundleBoundsSet, AnEmptyDocumentGivesAnEmptySet)
{
    qetest::QeTestPool pool;
    QeBundleBoundsSet set(pool);
    ASSERT_EQ(readDocument(set, pool, "<bundlebounds/>"), QE_OK);
    EXPECT_EQ(set.size(), 0u);
    // One slot is enough, because even a sphere with a radius of 1e9 must find nothing in a set
    // without boxes.
    QeBoundsResult r[1];
    EXPECT_EQ(set.getTree().querySphere(QeSphere{0, 0, 0, 1e9f}, r, 1), 0u);
}

TEST(QeBundleBoundsSet, PoolExhaustionIsAnErrorNotALeak)
{
    std::string doc = "<bundlebounds>";
    for (int i = 0; i < 20; ++i)
        doc += "<bundle name=\"b" + std::to_string(i) + "\" min=\"0x0 0x0 0x0\" max=\"0x3f800000 0x3f800000 0x3f800000\"/>";
    doc += "</bundlebounds>";
    for (int n = 0; n < 40; ++n) {
        qetest::QeTestPool pool;
        {
            QeBundleBoundsSet set(pool);
            // The limit moves from 0 to 39 so that the failure strikes at a different point of the
            // read each time. A large enough limit may let the read succeed, so the set has to be
            // empty only when an error came back, while the live count must be zero either way.
            pool.failAfter(n);
            const QEerrno err = readDocument(set, pool, doc);
            pool.failAfter(-1);
            if (err != QE_OK) {
                EXPECT_EQ(set.size(), 0u) << n;
            }
        }
        EXPECT_EQ(pool.getLiveCount(), 0) << n;
    }
}
