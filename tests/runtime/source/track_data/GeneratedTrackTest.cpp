// The project's own tracks and the generated test tracks, built headless: every road point is
// found, distance rises along a lap, and the figure eight's bridge keeps its two decks apart.
#include "TrackSpaceTestTracks.h"

#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"
#include "support/QeTestSupport.h"

#include <cmath>
#include <cstdio>
#include <string>

using namespace qevo;
using game::TrackVolume;
using game::TrackVolumeList;

namespace {

// A point on the road of a volume: `along` through it, `side` of its half width, `up` above the road.
QeVector4 roadPoint(const TrackVolume* v, float along, float side, float up)
{
    // Blending the start and end transforms gives a local frame part way through the volume: row 0
    // points across the road, row 1 up, and row 3 is the position.
    QeMatrix4 m;
    qeMatrixLerp(&m, v->getStartTransform(), v->getEndTransform(), along);
    // The left width is read as a signed offset along row 0. With widths[0] at -5 and side at
    // -0.8, width becomes 5 and the point lands at -4, which is 0.8 of the way to that edge.
    const float width = side < 0.0f ? -v->widths[0] : v->widths[1];
    QeVector4 p = qeVec4Add(m.row[3], qeVec4Scale(m.row[0], side * width));
    p = qeVec4Add(p, qeVec4Scale(m.row[1], up));
    // Marks the result as a position, whatever the sums above left in w.
    p.w = 1.0f;
    return p;
}

// Holds a function instead of a built track, so each test builds a fresh one, and the name tells
// which track a failure belongs to.
struct TrackCase {
    const char* name;
    std::unique_ptr<BuiltTrack> (*make)();
};

std::unique_ptr<BuiltTrack> oval() { return buildDataTrack("oval.xml"); }
std::unique_ptr<BuiltTrack> figure8() { return buildDataTrack("figure8.xml"); }
std::unique_ptr<BuiltTrack> everything()
{
    // Switches on the pit lane and both shortcuts, so the lookups also run where side roads lie
    // near the main one.
    qetool::TestTrackOptions options;
    options.pitLane = options.startShortcut = options.vipShortcut = true;
    return buildTestTrack(options);
}

// A track added here goes through both loop tests below, so it needs more than 500 sample points
// and a main length above 800.
const TrackCase kTracks[] = {{"oval", &oval}, {"figure8", &figure8}, {"test track", &everything}};

} // namespace

TEST(GeneratedTracks, EveryRoadPointIsFoundWithAndWithoutAHint)
{
    for (const TrackCase& c : kTracks) {
        auto t = c.make();
        ASSERT_TRUE(t->space.isBuilt()) << c.name;
        uint32_t points = 0;
        for (uint32_t l = 0; l < t->space.getListCount(); ++l) {
            const TrackVolumeList* list = t->space.getList(l);
            for (const TrackVolume* v : list->volumes) {
                if (v->id == -1)
                    continue;
                // Nine points per volume, kept away from the ends and edges, where rounding could
                // decide which volume holds them. At nine each, passing the 500 mark below takes
                // at least 56 volumes.
                for (float along : {0.1f, 0.5f, 0.9f})
                    for (float side : {-0.8f, 0.0f, 0.8f}) {
                        const QeVector4 p = roadPoint(v, along, side, 0.5f);
                        ++points;
                        // Any volume will do, not just v, because neighbours and side roads may
                        // overlap at the point.
                        EXPECT_NE(t->space.findVolumeAt(p, nullptr, false), nullptr) << c.name << " " << v->id;
                        // The previous volume stands for a hint that is one step out of date, as
                        // when something has just crossed a border. The first volume of an open
                        // spline has no previous one and serves as its own hint.
                        TrackVolume* hint = v->prev != nullptr ? v->prev : const_cast<TrackVolume*>(v);
                        EXPECT_NE(t->space.findVolumeAt(p, hint, false), nullptr) << c.name << " " << v->id;
                    }
            }
        }
        EXPECT_GT(points, 500u) << c.name;
    }
}

TEST(GeneratedTracks, DistanceRisesAlongALap)
{
    for (const TrackCase& c : kTracks) {
        auto t = c.make();
        const float length = t->space.getMainLength();
        EXPECT_GT(length, 800.0f) << c.name;
        const TrackVolumeList* main = t->space.findSpline(game::kTrackMain, 0);
        TrackVolume* hint = nullptr;
        // Starts below zero so that a first distance of 0 would still count as a rise.
        float last = -1.0f;
        for (const TrackVolume* v : main->volumes) {
            // The ends are left out because the end of one volume and the start of the next share
            // a distance, and the check wants a strict rise.
            for (float along : {0.25f, 0.5f, 0.75f}) {
                const QeMatrix4 m = transformAt(roadPoint(v, along, 0.0f, 0.5f));
                const float d = t->space.getTrackDistanceAt(m, hint);
                EXPECT_GT(d, last) << c.name << " volume " << v->id;
                last = d;
                // Carries the volume found here to the next sample, so the lap is followed step by
                // step instead of searched afresh. A lookup that jumped to another part of the
                // track would show as a drop or as a distance past the length.
                hint = t->space.findVolumeAt(m.row[3], hint, false);
            }
        }
        EXPECT_LT(last, length) << c.name;
    }
}

TEST(GeneratedTracks, FigureEightBridgeFollowsTheHint)
{
    auto t = figure8();
    // The crossing is at x = z = 0: the upper deck 8 units above the lower road, whose tall
    // volumes reach past the deck, so a point just above the deck lies in both.
    const QeVector4 onDeck{0.0f, 9.0f, 0.0f, 1.0f};
    const TrackVolumeList* main = t->space.findSpline(game::kTrackMain, 0);
    TrackVolume* upper = nullptr;
    TrackVolume* lower = nullptr;
    // Sorts the volumes holding the point by road height: 4 lies halfway between the lower road
    // and the deck 8 units above it.
    for (TrackVolume* v : main->volumes) {
        if (!v->contains(onDeck))
            continue;
        (v->getStartTransform().row[3].y > 4.0f ? upper : lower) = v;
    }
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    // The point is the same in both calls and just the hint differs, so the hint alone has to
    // decide which deck is returned.
    const TrackVolume* fromUpper = t->space.findVolumeAt(onDeck, upper, false);
    const TrackVolume* fromLower = t->space.findVolumeAt(onDeck, lower, false);
    ASSERT_NE(fromUpper, nullptr);
    ASSERT_NE(fromLower, nullptr);
    // Height is compared instead of the pointer, so a neighbouring volume on the same deck is
    // accepted too.
    EXPECT_GT(fromUpper->getStartTransform().row[3].y, 4.0f);
    EXPECT_LT(fromLower->getStartTransform().row[3].y, 4.0f);
    // Under the bridge only the lower road holds the point.
    const TrackVolume* below = t->space.findVolumeAt(QeVector4{0.0f, 0.5f, 0.0f, 1.0f}, upper, false);
    // The upper deck was the hint but does not hold this point, so the search has to move on from
    // it: a hint is a preference, not a limit.
    ASSERT_NE(below, nullptr);
    EXPECT_LT(below->getStartTransform().row[3].y, 4.0f);
}

namespace {

std::string run(const std::string& arguments)
{
    // Error output is merged into the normal output, so the usage and error texts checked below
    // arrive in the returned string.
    const std::string command = qetest::binaryDir() + "/tools/track_builder " + arguments + " 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        // A line longer than 511 characters arrives in pieces, which appending joins up again.
        while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
            out += buffer;
        pclose(pipe);
    }
    return out;
}

float sampledDistance(const std::string& line)
{
    // Reads the number after the 8 characters of the marker: "samples 990.0" gives 990. Without
    // the marker the result is -1, which no expected distance matches.
    const size_t at = line.find("samples ");
    return at == std::string::npos ? -1.0f : std::stof(line.substr(at + 8));
}

} // namespace

TEST(TrackBuilderTool, AnswersQueries)
{
    const std::string oval = qetest::sourceDir() + "/data/tracks/oval.xml";
    auto t = buildDataTrack("oval.xml");
    const TrackVolume* v99 = t->space.getVolume(0, 0, 99);
    ASSERT_NE(v99, nullptr);
    const QeVector4 p = roadPoint(v99, 0.5f, 0.0f, 0.5f);
    char args[256];
    // The point is passed with four decimals, so the tool works on a slightly rounded position.
    // That is why the distances are compared with a tolerance of 0.01.
    snprintf(args, sizeof(args), "query %s --distance-at %.4f %.4f %.4f", oval.c_str(), p.x, p.y, p.z);
    const std::string out = run(args);
    // Searching backwards from position 0 can match just at the start, so this tests for a prefix.
    // The prefix is 11 characters long, which is where the distance is read from below.
    ASSERT_EQ(out.rfind("main_0_v99 ", 0), 0u) << out;
    EXPECT_NEAR(std::stof(out.substr(11)), t->space.getTrackDistanceAt(transformAt(p), nullptr), 0.01f);

    const std::string generated = qetest::binaryDir() + "/track_builder_test_track.xml";
    // Writes the track that the remaining commands read, so it must run first. Success prints
    // nothing, and any output counts as a failure.
    ASSERT_EQ(run("generate --pit-lane --start-shortcut --vip-shortcut " + generated), "");
    // Distances outside the lap wrap around its length of 1000: -10 becomes 990, and 2500 less two
    // laps becomes 500. The answers come one per line, in the order of the arguments.
    const std::string wrapped = run("query " + generated + " --transform-at -10 --transform-at 2500");
    const size_t split = wrapped.find('\n');
    ASSERT_NE(split, std::string::npos) << wrapped;
    EXPECT_NEAR(sampledDistance(wrapped.substr(0, split)), 990.0f, 0.01f) << wrapped;
    EXPECT_NEAR(sampledDistance(wrapped.substr(split + 1)), 500.0f, 0.01f) << wrapped;
    const std::string summary = run("build " + generated);
    EXPECT_NE(summary.find("shortcut_0: 13 volumes"), std::string::npos) << summary;
    EXPECT_NE(run("query " + generated + " --bogus").find("usage"), std::string::npos);
    EXPECT_NE(run("build /nonexistent.xml").find("not a valid track source"), std::string::npos);
}

TEST(TrackBuilderLimits, AMainTrackLongerThanTheLapDistanceLimitIsRefused)
{
    struct Case {
        float length;
        qevo::QEerrno expect;
    };
    // The lengths lie on both sides of the limit: 7990 must still build and 8100 must be refused
    // with a range error, so the limit falls somewhere between them.
    const Case cases[] = {{1000.0f, qevo::QE_OK}, {7990.0f, qevo::QE_OK}, {8100.0f, qevo::QE_EDOM}};
    for (const Case& c : cases) {
        qetool::TestTrackOptions options;
        options.length = c.length;
        // A new track for each length, so nothing from an earlier build can affect the result.
        BuiltTrack track;
        EXPECT_EQ(qetool::buildTrackSpace(qetool::makeTestTrack(options), track.space, track.splines), c.expect)
            << c.length;
    }
}
