// Reading racing lines: the knots as authored (no axis swap), the closing node, the name's
// length, the document's "count" as a cap and never as a size to reserve, and refused documents.
#include "ai/splines/AISpline.h"

#include "engine/source/base/core/xml/QeXmlTestUtil.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;
using game::AISpline;

namespace {

// Writes knots at x = 0, 10, 20 and so on, all with y = 1 and z = 2. A lastX of zero or more
// replaces the last knot's x, which lets a line end close to its first knot; the default of -1
// leaves it alone.
std::string racingLine(const std::string& attributes, uint32_t knots, float lastX = -1.0f)
{
    std::string out = "<IXOAsset><ResourceData><Spline " + attributes + ">";
    for (uint32_t i = 0; i < knots; ++i) {
        const float x = (i + 1 == knots && lastX >= 0.0f) ? lastX : float(i * 10);
        out += "<Knot x=\"" + std::to_string(x) + "\" y=\"1\" z=\"2\"/>";
    }
    return out + "</Spline></ResourceData></IXOAsset>";
}

// Returns the first error met. The reader is closed even after a failure, but the result of close
// counts only when open and read passed, so it cannot hide an earlier error.
QEerrno readFrom(const std::string& bytes, AISpline& spline)
{
    qetest::XmlDoc doc(bytes, 2048);
    QEerrno err = doc.reader.open();
    if (err == QE_OK)
        err = spline.read(doc.reader);
    const QEerrno closed = doc.reader.close(); // a document cut short after a whole tag shows here
    return err != QE_OK ? err : closed;
}

// n segments join n + 1 knots, so 11 segments give 12. An empty spline has to give 0, not 1.
uint32_t knotCount(const AISpline& spline)
{
    return spline.getSegmentCount() > 0 ? spline.getSegmentCount() + 1 : 0;
}

} // namespace

TEST(AISplineRead, TakesTheKnotsPresentCappedByCount)
{
    struct Case {
        std::string text;
        uint32_t nodes;
        const char* what;
    };
    // The last two cases sit either side of the closing threshold. The first knot is at x = 0, so
    // an end at 0.03 is 0.0009 away squared, below 0.001, and no closing node is added. An end at
    // 0.032 gives 0.001024, and a fourth node appears.
    const Case cases[] = {
        {racingLine("count=\"1000\"", 12), 12, "a count beyond the knots"},
        {racingLine("count=\"3\"", 12), 3, "a count below them"},
        {racingLine("", 5), 5, "no count"},
        {racingLine("count=\"4\" closed=\"true\"", 4), 5, "closed: the first node again"},
        {racingLine("count=\"3\" closed=\"1\"", 3, 0.03f), 3, "closed, ends within 0.001 squared"},
        {racingLine("count=\"3\" closed=\"true\"", 3, 0.032f), 4, "closed, ends just apart"},
    };
    for (const Case& c : cases) {
        // Each document is read as text and again in binary form; both have to give the same
        // nodes.
        for (const std::string& bytes : {c.text, qetest::xmlToBinary(c.text, 1)}) {
            qetest::QeTestPool pool;
            AISpline spline(pool);
            ASSERT_EQ(readFrom(bytes, spline), QE_OK) << c.what;
            EXPECT_EQ(knotCount(spline), c.nodes) << c.what;
            EXPECT_LT(pool.largestRequest, 64u * sizeof(QeVector4)) << c.what << ": nothing reserved from count";
        }
    }
}

TEST(AISplineRead, KeepsTheAuthoredAxesAndAShortName)
{
    qetest::QeTestPool pool;
    AISpline spline(pool);
    ASSERT_EQ(readFrom(racingLine("name=\"racing_line_number_one\" closed=\"true\"", 3), spline), QE_OK);
    EXPECT_STREQ(spline.getName(), "racing_line_num");
    ASSERT_EQ(knotCount(spline), 4u);
    // The knots at x = 0, 10 and 20 plus the closing node make segments 0 to 10, 10 to 20 and 20
    // to 0. Segment 1 therefore starts at the second knot, and segment 2 ends back at the first.
    const QeVector4 node = spline.getSegment(1)->evaluate(0.0f);
    EXPECT_FLOAT_EQ(node.x, 10.0f);
    EXPECT_FLOAT_EQ(node.y, 1.0f) << "no (x, z, -y) swap for racing lines";
    EXPECT_FLOAT_EQ(node.z, 2.0f);
    EXPECT_NEAR(spline.getSegment(2)->evaluate(1.0f).x, 0.0f, 1e-5f) << "the closing knot is the first";
    EXPECT_TRUE(spline.isClosed());
}

TEST(AISplineRead, RefusesDocumentsWithoutALine)
{
    struct Case {
        std::string text;
        QEerrno expected;
        bool empty; // the read itself failed
    };
    // The codes tell the causes apart: fewer than two usable knots give QE_EINVAL, a Spline that
    // is absent or not inside ResourceData gives QE_ENOMSG, and text cut off inside a tag gives
    // QE_EIO.
    const Case cases[] = {
        {racingLine("", 1), QE_EINVAL, true},
        {racingLine("count=\"0\"", 5), QE_EINVAL, true},
        {racingLine("count=\"-7\"", 5), QE_OK, false}, // a negative count caps nothing
        {"<IXOAsset><ResourceData></ResourceData></IXOAsset>", QE_ENOMSG, true},
        {"<IXOAsset><Spline><Knot/><Knot x=\"1\"/></Spline></IXOAsset>", QE_ENOMSG, true},
        {"<IXOAsset><ResourceData><Spline><Knot/><Knot x=\"1\"/>", QE_EINVAL, true}, // a knot without attributes
        {"<IXOAsset><ResourceData><Spline><Knot x=\"1\" y=\"0\" z=\"0\"/><Knot x=\"1", QE_EIO, true},
    };
    for (const Case& c : cases) {
        qetest::QeTestPool pool;
        AISpline spline(pool);
        EXPECT_EQ(readFrom(c.text, spline), c.expected) << c.text;
        // A refused read has to leave no segments behind, even when a complete knot came before
        // the error.
        if (c.empty) {
            EXPECT_EQ(spline.getSegmentCount(), 0u) << c.text;
        }
    }
}
