// The AI world's spline set: reading the racing lines (and refusing malformed documents), the
// routes made from a track space, and the build latch that indexes them a few segments a frame.
#include "ai/AISplineSet.h"
#include "ai/TrackSpaceVolumeLookup.h"
#include "ai/splines/AISpline.h"

#include "base/core/memory/QeMemorySystem.h"
#include "builder/TrackSource.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSplines.h"
#include "track_data/TrackVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace qevo;
using game::AISpline;
using game::AISplineSet;

namespace {

// Knots evenly spaced on a circle in the xz plane, with y at 0. With 4 knots and radius 50 they
// lie at about (50, 0), (0, 50), (-50, 0) and (0, -50). The first knot is not repeated at the end,
// so closing the line is left to the loader.
std::string knots(uint32_t count, float radius = 50.0f)
{
    std::string out;
    for (uint32_t i = 0; i < count; ++i) {
        const float a = 6.2831853f * float(i) / float(count);
        out += "<Knot x=\"" + std::to_string(radius * std::cos(a)) + "\" y=\"0\" z=\"" + std::to_string(radius * std::sin(a)) +
               "\"/>";
    }
    return out;
}

std::string document(const std::string& lines, const char* dds = "0")
{
    return std::string("<AI_Splines dds=\"") + dds + "\">" + lines + "</AI_Splines>";
}

std::string line(const char* name, const std::string& attributes, const std::string& body)
{
    return std::string("<AI_Spline name=\"") + name + "\" " + attributes + ">" + body + "</AI_Spline>";
}

// loaded and error are separate answers: a document with one bad line and one good one is loaded,
// yet still reports QE_EINVAL.
struct LoadResult {
    bool loaded;
    QEerrno error;
    uint32_t lines;
};

// error first holds the result of opening the reader and is replaced by the set's own code only if
// that succeeded, so a failure at either stage reaches the caller. The lines are counted after a
// failure too, which lets a test see that nothing was left in the set.
LoadResult load(AISplineSet& set, const std::string& bytes)
{
    qetest::XmlDoc doc(bytes, 2048);
    LoadResult r = {false, doc.reader.open(), 0};
    if (r.error == QE_OK) {
        r.loaded = set.loadLines(doc.reader);
        r.error = set.getLoadError();
        doc.reader.close();
    }
    r.lines = set.getRacingLines().size();
    return r;
}

// A track with one pit lane and one shortcut, so that both kinds of route exist. Callers must
// check ok before using it, because a constructor cannot end the test with a fatal assertion.
struct BuiltTestTrack {
    BuiltTestTrack() : space(qeGetSystemPool(), 0), splines(qeGetSystemPool())
    {
        qetool::TestTrackOptions options;
        options.pitLane = options.startShortcut = true;
        ok = qetool::buildTrackSpace(qetool::makeTestTrack(options), space, splines) == QE_OK;
    }
    game::TrackSpace space;
    game::TrackSplineSet splines;
    bool ok = false;
};

} // namespace

TEST(AISplineSet, ReadsTheRacingLinesAndFindsTheMainOne)
{
    AISplineSet set(qeGetSystemPool());
    // The main line is put second, behind another line and an unrelated element, so it has to be
    // found by its name and not by being first.
    const std::string text = document(line("shortcut_line", "count=\"4\"", knots(4)) +
                                          "<Other/>" + line("ai_line_0", "count=\"12\" closed=\"true\"", knots(12)),
                                      "0.75");
    // The same document goes in as text and then in binary form, into the same set. Two lines
    // after the second load, not four, show that a load replaces what was there.
    for (const std::string& bytes : {text, qetest::xmlToBinary(text, 1)}) {
        const LoadResult r = load(set, bytes);
        EXPECT_TRUE(r.loaded);
        EXPECT_EQ(r.error, QE_OK);
        ASSERT_EQ(r.lines, 2u);
        ASSERT_NE(set.getMainLine(), nullptr);
        EXPECT_EQ(set.getMainLine(), set.getRacingLines()[1]);
        EXPECT_TRUE(set.getMainLine()->isClosed());
        // Twelve knots in a row make 11 segments; the closed attribute adds the one from the last
        // knot back to the first.
        EXPECT_EQ(set.getMainLine()->getSegmentCount(), 12u) << "the closing knot added";
        EXPECT_EQ(set.getDds(), 0.75f);
        EXPECT_TRUE(set.areLinesLoaded());
    }
    set.unloadLines();
    EXPECT_EQ(set.getMainLine(), nullptr);
    EXPECT_FALSE(set.areLinesLoaded());
}

TEST(AISplineSet, RefusesMalformedDocumentsWithAClearCode)
{
    // 300 elements opened inside one another and not closed.
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<AI_Spline>";
    struct Case {
        std::string text;
        bool loaded;
        QEerrno error;
        uint32_t lines;
        const char* what;
    };
    // The count attribute is an upper limit on the knots read: 0 reads none and the line is
    // refused, while 2147483647 simply reads the five that are there. A line of one knot is too
    // short, but it costs only itself. The last row is cut after 60 characters, inside the x value
    // of the first knot.
    const Case cases[] = {
        {document(""), false, QE_ENOENT, 0, "no AI_Spline"},
        {"<Other>" + line("ai_line_0", "", knots(5)) + "</Other>", false, QE_ENOENT, 0, "no AI_Splines root"},
        {document(line("ai_line_0", "count=\"0\"", knots(5))), false, QE_EINVAL, 0, "count 0 reads no knot"},
        {document(line("ai_line_0", "count=\"2147483647\"", knots(5))), true, QE_OK, 1, "a huge count caps nothing"},
        {document(line("ai_line_0", "", "<Knot/><Knot/><Knot/>")), false, QE_EINVAL, 0, "knots without attributes"},
        {document(line("ai_line_0", "", "<Knot x=\"1\" y=\"2\"/><Knot x=\"1\" y=\"2\" z=\"3\"/>")), false, QE_EINVAL, 0,
         "a knot without z"},
        {document(line("ai_line_0", "", "<Knot x=\"nan\" y=\"0\" z=\"0\"/>" + knots(3))), false, QE_EINVAL, 0,
         "a knot not finite"},
        {document(line("bad", "", knots(1)) + line("ai_line_0", "", knots(6))), true, QE_EINVAL, 1,
         "one bad line among good ones is left out"},
        {"<AI_Splines>" + deep, false, QE_EIO, 0, "nesting cut short"},
        {document(line("ai_line_0", "", knots(5))).substr(0, 60), false, QE_EIO, 0, "a document cut short"},
    };
    for (const Case& c : cases) {
        AISplineSet set(qeGetSystemPool());
        const LoadResult r = load(set, c.text);
        EXPECT_EQ(r.loaded, c.loaded) << c.what;
        // Passes when both codes are errors or both are QE_OK: the left side asks for success and
        // the right side for failure, so the two differ exactly when the results agree.
        EXPECT_NE(r.error == QE_OK, c.error != QE_OK) << c.what << ": " << r.error;
        // For the documents that break off, any error will do; the other rows must give the exact
        // code.
        if (c.error != QE_EIO) {
            EXPECT_EQ(r.error, c.error) << c.what;
        }
        EXPECT_EQ(r.lines, c.lines) << c.what;
    }
}

TEST(AISplineSet, BuildsOnceBothKindsExistAndUnloadsInTurn)
{
    BuiltTestTrack track;
    ASSERT_TRUE(track.ok);
    // The volumes serve as the cells by which segments are indexed, so the set gets its lookup
    // before any update can start building.
    game::TrackSpaceVolumeLookup lookup(&track.space);
    AISplineSet set(qeGetSystemPool());
    set.setVolumeLookup(&lookup);
    EXPECT_EQ(set.getBuildState(), uint32_t(game::kPreparationIdle));
    // The racing line: the test track's circle (radius 1000 / 2 pi) sampled every 10 degrees.
    const float radius = 1000.0f / 6.2831853f;
    // Loading one kind and updating before the other exists makes the waiting state visible; with
    // the routes built as well, the next update would have both.
    ASSERT_TRUE(load(set, document(line("ai_line_0", "closed=\"true\"", knots(36, radius)))).loaded);
    set.update();
    EXPECT_EQ(set.getBuildState(), uint32_t(game::kPreparationWaiting)) << "0 -> 1: one kind";
    set.buildRoutes(&track.space);
    ASSERT_EQ(set.getPitLanes().size(), 1u);
    ASSERT_EQ(set.getShortcuts().size(), 1u);
    EXPECT_STREQ(set.getPitLanes()[0]->getName(), "pitlane_00");
    EXPECT_STREQ(set.getShortcuts()[0]->getName(), "shortcut_00");
    EXPECT_EQ(set.findPitLane(set.getPitLanes()[0]->getEntryVolume()), set.getPitLanes()[0]);
    EXPECT_EQ(set.findPitLane(nullptr), nullptr);
    set.update();
    EXPECT_EQ(set.getBuildState(), uint32_t(game::kPreparationPreparing)) << "1 -> 2: both";
    int frames = 0;
    // Bounded, so that a build that does not finish fails the assertion below instead of looping
    // for ever.
    while (!set.isBuilt() && frames < 1000) {
        set.update();
        ++frames;
    }
    ASSERT_TRUE(set.isBuilt()) << "2 -> 3";
    EXPECT_GT(frames, 3) << "a few segments a frame";

    // A point's own volume lists its segment, unless the segment only clips the volume between
    // two of its 2 m sample points; where it is listed the projection finds the point exactly.
    const AISpline& main = *set.getMainLine();
    EXPECT_NEAR(main.getLength(), 1000.0f, 5.0f);
    uint32_t points = 0, listed = 0;
    // The knots are about 1000 / 36 = 27.8 m apart, so steps of 13 m land at different places
    // along the segments and not just at their ends.
    for (float d = 0.0f; d < main.getLength(); d += 13.0f) {
        game::SplineSample at;
        ASSERT_TRUE(main.sampleAtDistance(d, &at));
        game::SplineQuery q;
        // Raised by 1 m, so the expected squared distance is 1 and the accept radius of 1.05 m is
        // just wide enough to take the segment below the point.
        q.position = qeVec4Add(at.point, QeVector4{0, 1, 0, 0});
        q.acceptRadius = 1.05f; // the first segment within it ends the search
        q.cell = lookup.findVolumeAt(q.position);
        ASSERT_NE(q.cell, nullptr) << d;
        game::SplineSample found;
        found.reset();
        ASSERT_TRUE(main.projectByCell(q, &found)) << d;
        ++points;
        // A negative result means the volume does not list the segment the point lies on. The
        // projection may then settle on a neighbour, so the exact checks are skipped, but the
        // point has already been counted.
        if (main.findCell(q.cell)->find(const_cast<game::AISplineSegment*>(main.getSegment(uint32_t(at.segment)))) < 0)
            continue;
        ++listed;
        EXPECT_NEAR(found.distance, d, 0.05f) << d;
        EXPECT_NEAR(found.squaredDistance, 1.0f, 0.01f) << d;
    }
    // At least nine points in ten must be listed, which keeps the skip above from hiding a poor
    // index. It is written with whole numbers: of 77 points, 70 pass (700 against 693) and 69 do
    // not.
    EXPECT_GE(listed * 10, points * 9) << listed << " of " << points;
    EXPECT_GT(set.getPitLanes()[0]->getCellCount(), 0u);

    // Dropping one kind leaves the built state; dropping the other as well is what brings the
    // latch back to idle, ready for a new round.
    set.unloadLines();
    set.update();
    EXPECT_EQ(set.getBuildState(), uint32_t(game::kPreparationLeaving)) << "3 -> 4";
    set.unloadRoutes();
    set.update();
    EXPECT_EQ(set.getBuildState(), uint32_t(game::kPreparationIdle)) << "4 -> 0";
}

TEST(AISplineSet, UnloadingWhileBuildingLeavesNothingBehindInTheQueue)
{
    BuiltTestTrack track;
    ASSERT_TRUE(track.ok);
    game::TrackSpaceVolumeLookup lookup(&track.space);
    AISplineSet set(qeGetSystemPool());
    set.setVolumeLookup(&lookup);
    ASSERT_TRUE(load(set, document(line("ai_line_0", "closed=\"true\"", knots(36, 160.0f)))).loaded);
    // Both kinds exist before the first update here, so the three updates below take the latch
    // into the building state with the work not yet finished.
    set.buildRoutes(&track.space);
    set.update();
    set.update();
    set.update();
    ASSERT_EQ(set.getBuildState(), uint32_t(game::kPreparationPreparing));
    // A racing line left in the queue would be reached by the updates that follow, after it was
    // unloaded. Those updates must pass over it and still complete the pit lane and the shortcut.
    set.unloadLines(); // the racing line was being built
    for (int i = 0; i < 100 && !set.isBuilt(); ++i)
        set.update();
    EXPECT_TRUE(set.isBuilt()) << "the routes still finish";
    // Cells in the shortcut show that the rest of the queue was really worked through and not
    // dropped together with the racing line.
    EXPECT_GT(set.getShortcuts()[0]->getCellCount(), 0u);
}

TEST(AISplineSet, NoTrackSpaceBuildsNoRoutes)
{
    AISplineSet set(qeGetSystemPool());
    // A null space is accepted but does not count as built routes, so it cannot stand in for the
    // second kind that the latch waits for.
    set.buildRoutes(nullptr);
    EXPECT_FALSE(set.areRoutesBuilt());
    EXPECT_EQ(set.getPitLanes().size(), 0u);
}
