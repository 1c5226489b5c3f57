// The spline mover's knots: events by id, the closing knot, the axis swap, the wrap of a closed
// curve, and documents that leave the caller's knots as they were.
#include "gameplay/trackside/MoverSplineKnots.h"

#include "engine/source/base/core/xml/QeXmlTestUtil.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;
using game::MoverKnot;

namespace {

// Wraps the knots in the elements the reader expects. The count of 99 matches none of the
// documents, so the sizes expected below show that the knots themselves are counted and not the
// attribute.
std::string moverDocument(const std::string& attributes, const std::string& knots)
{
    return "<IXOAsset><ResourceData><Spline name=\"lift\" count=\"99\" " + attributes + ">" + knots +
           "</Spline></ResourceData></IXOAsset>";
}

// Performs one read in its constructor and keeps the results for the test. The pool is declared
// before the knots because the array must return its memory before the pool goes.
struct MoverRead {
    explicit MoverRead(const std::string& text) : knots(pool)
    {
        qetest::XmlDoc doc(text, 2048);
        err = doc.reader.open();
        // If opening fails, that error is kept and the knots are never read.
        if (err == QE_OK)
            err = game::readMoverKnots(doc.reader, knots, &segments, &closed);
        doc.reader.close();
    }
    qetest::QeTestPool pool;
    QeArray<MoverKnot> knots;
    // A start value no document produces, so a test can tell an unwritten output from a written
    // zero.
    uint32_t segments = 1234;
    bool closed = false;
    QEerrno err = QE_OK;
};

} // namespace

TEST(MoverSplineKnots, EventsByIdOneToSixteen)
{
    struct Case {
        const char* eventId;
        const char* name; // empty: no event
    };
    // Only 1 to 16 name an event, with two digits, as in "event01". Zero, 17, a negative number,
    // text and a missing attribute all give a knot with no event and an empty name.
    const Case cases[] = {{"0", ""}, {"17", ""}, {"-1", ""}, {nullptr, ""}, {"1", "event01"}, {"16", "event16"}, {"x", ""}};
    std::string knots;
    for (const Case& c : cases)
        knots += c.eventId != nullptr ? "<Knot x=\"1\" eventID=\"" + std::string(c.eventId) + "\"/>" : "<Knot x=\"1\"/>";
    MoverRead read(moverDocument("", knots));
    ASSERT_EQ(read.err, QE_OK);
    ASSERT_EQ(read.knots.size(), sizeof(cases) / sizeof(cases[0]));
    for (uint32_t i = 0; i < read.knots.size(); ++i) {
        const char* id = cases[i].eventId != nullptr ? cases[i].eventId : "(none)";
        EXPECT_EQ(read.knots[i].hasEvent, cases[i].name[0] != '\0' ? 1 : 0) << id;
        EXPECT_STREQ(read.knots[i].eventName, cases[i].name) << id;
    }
    // An open spline has one segment fewer than knots: 7 knots, 6 segments.
    EXPECT_EQ(read.segments, read.knots.size() - 1);
}

// The reader repeats the first knot at the end unless the last one already lies on it, so a closed
// curve always returns to its start.
TEST(MoverSplineKnots, AClosedSplineEndsOnItsFirstKnot)
{
    struct Case {
        const char* lastKnot;
        uint32_t knots;
        const char* what;
    };
    const Case cases[] = {
        {"<Knot x=\"0.02\" y=\"0.02\" eventID=\"3\"/>", 3, "within 0.001 squared (0.0008): no extra knot"},
        {"<Knot x=\"0.03\" y=\"0.02\"/>", 4, "0.0013 apart: the first again"},
        {"<Knot x=\"5\"/>", 4, "far apart"},
    };
    for (const Case& c : cases) {
        // The first knot has no coordinates and so sits at the origin, from which the distances
        // are measured. It carries an event so that the copy can be seen to drop it.
        MoverRead read(moverDocument("closed=\"true\"", "<Knot eventID=\"1\"/><Knot x=\"9\" y=\"4\"/>" + std::string(c.lastKnot)));
        ASSERT_EQ(read.err, QE_OK) << c.what;
        ASSERT_EQ(read.knots.size(), c.knots) << c.what;
        EXPECT_TRUE(read.closed);
        EXPECT_EQ(read.segments, c.knots - 1) << c.what;
        const MoverKnot& last = read.knots[c.knots - 1];
        // Only the four-knot rows end in an added copy; in the other row the last knot is the
        // authored one and keeps its own data.
        if (c.knots == 4) {
            EXPECT_EQ(last.position.x, 0.0f) << c.what;
            EXPECT_EQ(last.hasEvent, 0) << "the copy fires no event";
            EXPECT_STREQ(last.eventName, "");
        }
    }
    MoverRead open(moverDocument("", "<Knot/><Knot x=\"5\"/>"));
    EXPECT_EQ(open.knots.size(), 2u) << "an open spline is left open";
    EXPECT_FALSE(open.closed);
}

TEST(MoverSplineKnots, TheCurveWrapsRoundAClosedSpline)
{
    // A square authored in the x-y plane, stored in x-z: (x, y, 0) becomes (x, 0, -y).
    MoverRead read(moverDocument("closed=\"true\"", "<Knot/><Knot x=\"10\"/><Knot x=\"10\" y=\"10\"/><Knot y=\"10\"/>"));
    // Four authored knots and the closing copy of the first.
    ASSERT_EQ(read.knots.size(), 5u);
    EXPECT_EQ(read.knots[2].position.z, -10.0f);
    EXPECT_EQ(read.knots[2].position.y, 0.0f);
    // With z = -10 at both P0 and P3 the sum is 0.5 (1.25 + 1.25) = 1.25. The open curve takes P0
    // from knot 0, where z is 0, and keeps only P3's half, 0.625.
    const QeVector4 wrapped = game::moverSplinePoint(read.knots, true, 0.5f);
    const QeVector4 open = game::moverSplinePoint(read.knots, false, 0.5f);
    // Closed: P0 is knot 3 (0,0,-10), so the first segment leans away from it: z > 0 halfway.
    // 0.5 (1.125 P1 - 0.125 P0 + 1.125 P2 - 0.125 P3) with P3 = knot 2 (10,0,-10).
    EXPECT_NEAR(wrapped.x, 5.0f, 1e-4f);
    EXPECT_NEAR(wrapped.z, 1.25f, 1e-4f);
    EXPECT_NEAR(open.z, 0.625f, 1e-4f) << "open: P0 repeats knot 0";
    // The parameter counts segments, so 4 is the end of the fourth one: the closing copy at the
    // origin.
    const QeVector4 end = game::moverSplinePoint(read.knots, true, 4.0f);
    EXPECT_EQ(end.x, 0.0f);
    EXPECT_EQ(end.z, 0.0f);
}

TEST(MoverSplineKnots, AFailedReadLeavesTheKnotsAlone)
{
    // In turn: no spline, a document cut off after a complete knot, and a spline outside its
    // expected parents. The second shows that knots read before the error are not handed over.
    const std::string cases[] = {
        "<IXOAsset><ResourceData/></IXOAsset>",
        "<IXOAsset><ResourceData><Spline><Knot x=\"1\"/><Knot x=\"2\"",
        "<Spline><Knot x=\"1\"/></Spline>",
    };
    for (const std::string& text : cases) {
        MoverRead read(text);
        EXPECT_NE(read.err, QE_OK) << text;
        EXPECT_EQ(read.knots.size(), 0u) << text;
        EXPECT_EQ(read.segments, 1234u) << "outputs unwritten: " << text;
    }
    // An empty spline is valid. Zero knots must give 0 segments, since 0 - 1 would wrap to a huge
    // unsigned count, and there is no first knot to repeat.
    MoverRead none(moverDocument("closed=\"true\"", ""));
    EXPECT_EQ(none.err, QE_OK);
    EXPECT_EQ(none.segments, 0u) << "no knots, no segments";
}
