// The centre-line source reader: round trip through the writer, and a table of malformed sources.
#include "builder/TrackSource.h"

#include "base/core/memory/QeMemorySystem.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSplines.h"
#include "track_data/TrackVolumeList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qevo;

namespace {

// The byte count goes along with the data, so the reader works from a length and not from a
// terminator. That is what lets the table below pass an empty text as zero bytes. The reader's
// code comes back unchanged, and tests compare it directly.
QEerrno parse(const std::string& text, qetool::TrackSource* out)
{
    return qetool::readTrackSource(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), out);
}

// Three points with indexes 0 to 2, shared by main loops and branches. The table leans on that
// count: start='2' names the last point and is accepted, start='3' is one past it and is refused.
// Single quotes keep the markup readable inside C++ strings.
const char* const kTriangle = "<point x='0' y='0' z='0'/><point x='10' y='0' z='0'/><point x='0' y='0' z='10'/>";

} // namespace

// Each block copies the generated source, adds one kind of record, writes it, and parses the text
// into the same `back`. Reusing `back` is part of the check: a reader that appended to old
// contents would leave stale entries at the indexes tested.
TEST(TrackSource, WriterOutputReadsBackUnchanged)
{
    qetool::TestTrackOptions options;
    // With all three on, the branches come out in a fixed order that the indexes below rely on: 0
    // is the pit lane, 1 the shortcut across the start line, 2 the vip shortcut.
    options.pitLane = options.startShortcut = options.vipShortcut = true;
    const qetool::TrackSource source = qetool::makeTestTrack(options);
    qetool::TrackSource back;
    // ASSERT and not EXPECT, because the lines after it index into what was read; after a failed
    // parse those vectors could be too short.
    ASSERT_EQ(parse(qetool::writeTrackSource(source), &back), QE_OK);
    EXPECT_EQ(back.name, source.name);
    ASSERT_EQ(back.main.size(), source.main.size());
    // Exact comparison with no tolerance, so the writer has to print enough digits for the same
    // float to come back. A rounded coordinate would fail here.
    EXPECT_EQ(back.main[7].x, source.main[7].x);
    ASSERT_EQ(back.branches.size(), 3u);
    EXPECT_EQ(back.branches[2].flags, uint32_t(game::kSplineVip));
    EXPECT_EQ(back.branches[1].kind, game::kTrackShortcut);
    // Point 6 of this shortcut carries the alternative start mark. A per-point flag has to survive
    // as well as the coordinates, since the build takes the branch's start-line crossing from it.
    EXPECT_TRUE(back.branches[1].points[6].alternativeStart);
    EXPECT_EQ(back.branches[1].points[6].z, source.branches[1].points[6].z);
    // The generated shortcut asks for no activation, and reading must not add the need just
    // because the branch is a shortcut. The loop below sets it on purpose.
    EXPECT_FALSE(back.branches[1].needsActivation);

    // A shortcut the track's graph opens keeps its time; one opened by no graph keeps its need.
    for (float seconds : {60.5f, 0.0f}) {
        qetool::TrackSource opened = source;
        opened.branches[1].needsActivation = true;
        // The 0 round is the harder one. The need must still be written when there is no time to
        // go with it; a writer that skipped the branch's opening data at 0 would read back as
        // needing no activation.
        opened.branches[1].openedFor = seconds;
        ASSERT_EQ(parse(qetool::writeTrackSource(opened), &back), QE_OK) << seconds;
        EXPECT_TRUE(back.branches[1].needsActivation) << seconds;
        EXPECT_EQ(back.branches[1].openedFor, seconds);
        // Only branch 1 was changed, so this catches a need that leaks from one branch to its
        // neighbour.
        EXPECT_FALSE(back.branches[0].needsActivation) << "the pit lane needs none";
    }

    qetool::TrackSource withCamera = source;
    qetool::TrackCamera camera, parameters;
    // A parameters zone has to name both sets; the table below refuses one that gives `set` alone.
    // The names are lower case with an underscore because 'Bend Low' is refused too.
    parameters.kind = qetool::eZoneParameters;
    parameters.set = "bend_low";
    parameters.boostSet = "boost";
    // One override out of the array is set. Entry 0 is left alone and must read back as -1, so an
    // unset level stays distinct from a chosen value such as 2.5.
    parameters.boostOverride[2] = 2.5f;
    camera.distance = 150.5f;
    camera.side = -18.0f;
    camera.exit = "time";
    camera.postEvent = true;
    // The first entry is a camera with nothing set, which proves that the defaults themselves can
    // be written and are accepted by the reader. The order is kept, so index 0 is the default, 1
    // the view and 2 the parameters zone.
    withCamera.cameras = {qetool::TrackCamera(), camera, parameters};
    ASSERT_EQ(parse(qetool::writeTrackSource(withCamera), &back), QE_OK);
    ASSERT_EQ(back.cameras.size(), 3u);
    EXPECT_EQ(back.cameras[2].kind, qetool::eZoneParameters);
    EXPECT_EQ(back.cameras[2].set, "bend_low");
    EXPECT_EQ(back.cameras[2].boostSet, "boost");
    EXPECT_EQ(back.cameras[2].boostOverride[2], 2.5f);
    EXPECT_EQ(back.cameras[2].boostOverride[0], -1.0f);
    // The default exit and post event are checked next to a camera that changes both, so values
    // cannot have been carried from one element to the next.
    EXPECT_EQ(back.cameras[0].exit, "exit zone");
    EXPECT_FALSE(back.cameras[0].postEvent);
    EXPECT_EQ(back.cameras[1].distance, 150.5f);
    EXPECT_EQ(back.cameras[1].side, -18.0f);
    EXPECT_EQ(back.cameras[1].exit, "time");
    EXPECT_TRUE(back.cameras[1].postEvent);

    // Starts again from `source` and not from `withCamera`, so a failure in this block concerns
    // movers alone.
    qetool::TrackSource withMovers = source;
    qetool::TrackMover bar;
    bar.distance = 70.25f;
    bar.seconds = 1.5f;
    // Zero is a legal push, the lowest one, as the table refuses -1. It must come back as 0 and
    // not be taken for a missing value. Seconds differ: there 0 is refused.
    bar.push = 0.0f;
    withMovers.movers = {qetool::TrackMover(), bar};
    ASSERT_EQ(parse(qetool::writeTrackSource(withMovers), &back), QE_OK);
    ASSERT_EQ(back.movers.size(), 2u);
    // This mover was never given a length, so 14 is the default after a trip through the text.
    EXPECT_EQ(back.movers[0].length, 14.0f);
    EXPECT_EQ(back.movers[1].distance, 70.25f);
    EXPECT_EQ(back.movers[1].seconds, 1.5f);
    EXPECT_EQ(back.movers[1].push, 0.0f);

    qetool::TrackSource withCorners = source;
    // The second corner enters at 900 and leaves at 80, so it runs across the start line; an exit
    // smaller than the entry is therefore valid. Its empty name must stay empty, while the space
    // in the first name must survive as part of the attribute.
    withCorners.modes.corners = {{120.5f, 385.0f, "North Bend"}, {900.0f, 80.0f, ""}};
    ASSERT_EQ(parse(qetool::writeTrackSource(withCorners), &back), QE_OK);
    ASSERT_EQ(back.modes.corners.size(), 2u);
    EXPECT_EQ(back.modes.corners[0].entry, 120.5f);
    EXPECT_EQ(back.modes.corners[0].name, "North Bend");
    EXPECT_EQ(back.modes.corners[1].exit, 80.0f);
    EXPECT_EQ(back.modes.corners[1].name, "");
    qetool::TrackSource withGates = source;
    // A gate is a distance and a colour. Colours 0 and 2 are used here, and 2 is the highest that
    // passes, since the table refuses 3.
    withGates.modes.gates = {{50.5f, 0}, {700.0f, 2}};
    // Trophies are bare distances, kept apart from the gates although both go through the same
    // text, so each list is counted separately.
    withGates.modes.trophies = {30.0f, 990.25f};
    ASSERT_EQ(parse(qetool::writeTrackSource(withGates), &back), QE_OK);
    ASSERT_EQ(back.modes.gates.size(), 2u);
    EXPECT_EQ(back.modes.gates[0].distance, 50.5f);
    EXPECT_EQ(back.modes.gates[1].colour, 2);
    ASSERT_EQ(back.modes.trophies.size(), 2u);
    EXPECT_EQ(back.modes.trophies[1], 990.25f);
    qetool::TrackSource withObjects = source;
    // The kind is left at its default, which the check below expects to be the travellator. In the
    // text an object without a kind is refused, so the writer has to write the kind even when it
    // is the default.
    qetool::TrackObjectPlace belt;
    belt.distance = 600.5f;
    belt.length = 24.0f;
    // A negative speed is valid and its sign must survive, as must the negative side of the gate
    // below.
    belt.speed = -4.0f;
    qetool::TrackObjectPlace gate;
    gate.kind = qetool::eObjectGate;
    gate.distance = 650.0f;
    gate.side = -16.0f;
    withObjects.objects = {belt, gate};
    ASSERT_EQ(parse(qetool::writeTrackSource(withObjects), &back), QE_OK);
    ASSERT_EQ(back.objects.size(), 2u);
    EXPECT_EQ(back.objects[0].kind, qetool::eObjectTravellator);
    EXPECT_EQ(back.objects[0].distance, 600.5f);
    EXPECT_EQ(back.objects[0].length, 24.0f);
    EXPECT_EQ(back.objects[0].speed, -4.0f);
    EXPECT_EQ(back.objects[1].kind, qetool::eObjectGate);
    EXPECT_EQ(back.objects[1].side, -16.0f);
    // The gate sets no width, so 6 is the default read back, untouched by the belt in front of it.
    EXPECT_EQ(back.objects[1].width, 6.0f);
}

TEST(TrackSource, RejectsMalformedSources)
{
    const std::string main = std::string("<main>") + kTriangle + "</main>";
    // One row is a whole source text and the code the reader must give for it. Rows that are
    // accepted often sit beside refused ones that differ in a single attribute, which pins down
    // what caused the refusal.
    struct Case {
        std::string text;
        QEerrno expect;
    };
    // QE_EINVAL stands for markup that can be read but says something not allowed. A text that
    // stops before its root is closed gives QE_EIO, and one too short to be a source gives
    // QE_EILSEQ. Rows with a bad point put it ahead of the triangle, so the loop has four points
    // and the count is not what fails. In those rows 1e39 is beyond the largest float, about
    // 3.4e38, and 1x has characters left after the number.
    const Case cases[] = {
        {"<track>" + main + "</track>", QE_OK},
        {"<track spacing='5'><main start='2'>" + std::string(kTriangle) + "</main></track>", QE_OK},
        {"<course>" + main + "</course>", QE_EINVAL},                                    // wrong root
        {"<track></track>", QE_EINVAL},                                                  // no main loop
        {"<track><main><point x='0' y='0' z='0'/></main></track>", QE_EINVAL},           // too few points
        {"<track><main start='3'>" + std::string(kTriangle) + "</main></track>", QE_EINVAL}, // start past the end
        {"<track><main start='1.5'>" + std::string(kTriangle) + "</main></track>", QE_EINVAL},
        {"<track>" + main + main + "</track>", QE_EINVAL},                               // two main loops
        {"<track><main><point x='0' y='0'/><point x='1' y='0' z='0'/><point x='2' y='0' z='0'/></main></track>", QE_EINVAL},
        {"<track><main><point x='nan' y='0' z='0'/>" + std::string(kTriangle) + "</main></track>", QE_EINVAL},
        {"<track><main><point x='1e39' y='0' z='0'/>" + std::string(kTriangle) + "</main></track>", QE_EINVAL},
        {"<track><main><point x='1x' y='0' z='0'/>" + std::string(kTriangle) + "</main></track>", QE_EINVAL},
        {"<track><main><point x='0' y='0' z='0' width='-2'/>" + std::string(kTriangle) + "</main></track>", QE_EINVAL},
        {"<track><main><point x='0' y='0' z='0' bank='90'/>" + std::string(kTriangle) + "</main></track>", QE_EINVAL},
        {"<track><main><point x='0' y='0' z='0' alternative_start='maybe'/>" + std::string(kTriangle) + "</main></track>", QE_EINVAL},
        {"<track><main><curve/></main></track>", QE_EINVAL},                              // unknown child
        {"<track spacing='-1'>" + main + "</track>", QE_EINVAL},
        {"<track spacing='0.001'>" + main + "</track>", QE_OK}, // accepted here; the volume count is checked at build
        {"<track>" + main + "<branch kind='bridge'>" + kTriangle + "</branch></track>", QE_EINVAL},
        {"<track>" + main + "<branch>" + kTriangle + "</branch></track>", QE_EINVAL},       // no kind
        {"<track>" + main + "<branch kind='pit' index='16'>" + kTriangle + "</branch></track>", QE_EINVAL},
        {"<track>" + main + "<branch kind='pit' flags='vip fast'>" + kTriangle + "</branch></track>", QE_EINVAL},
        {"<track>" + main + "<branch kind='pit'><point x='0' y='0' z='0'/></branch></track>", QE_EINVAL},
        {"<track>" + main + "<branch kind='shortcut' opened_for='60'>" + kTriangle + "</branch></track>", QE_OK},
        {"<track>" + main + "<branch kind='pit' opened_for='60'>" + kTriangle + "</branch></track>", QE_EINVAL},
        {"<track>" + main + "<branch kind='shortcut' opened_for='-1'>" + kTriangle + "</branch></track>", QE_EINVAL},
        {"<track>" + main + "<branch kind='shortcut' opened_for='3601'>" + kTriangle + "</branch></track>", QE_EINVAL},
        {"<track>" + main + "<branch kind='shortcut' opened_for='nan'>" + kTriangle + "</branch></track>", QE_EINVAL},
        {"<track>" + main + "<branch kind='shortcut' opened_for='soon'>" + kTriangle + "</branch></track>", QE_EINVAL},
        {"<track>" + main + "<lights/></track>", QE_EINVAL},
        {"<track>" + main + "<camera distance='40' exit='distance' post_event='true'/></track>", QE_OK},
        {"<track>" + main + "<camera/></track>", QE_EINVAL},                                  // no distance
        {"<track>" + main + "<camera distance='-1'/></track>", QE_EINVAL},
        {"<track>" + main + "<camera distance='9000'/></track>", QE_EINVAL},                  // past any main track
        {"<track>" + main + "<camera distance='10' length='0'/></track>", QE_EINVAL},
        {"<track>" + main + "<camera distance='10' duration='inf'/></track>", QE_EINVAL},
        {"<track>" + main + "<camera distance='10' exit='enter 2nd zone'/></track>", QE_EINVAL}, // needs a second zone
        {"<track>" + main + "<camera distance='10' post_event='often'/></track>", QE_EINVAL},
        {"<track>" + main + "<camera kind='dolly' distance='10'/></track>", QE_EINVAL},
        {"<track>" + main + "<camera kind='parameters' distance='10' set='bend_low' boost_set='boost'/></track>", QE_OK},
        {"<track>" + main + "<camera kind='parameters' distance='10' set='bend_low'/></track>", QE_EINVAL}, // both sets
        {"<track>" + main + "<camera kind='parameters' distance='10' set='Bend Low' boost_set='boost'/></track>", QE_EINVAL},
        {"<track>" + main + "<camera kind='boost' distance='10' post_event='true'/></track>", QE_EINVAL}, // shows no view
        {"<track>" + main + "<camera kind='boost' distance='10' level2='-2'/></track>", QE_EINVAL},
        {"<track>" + main + "<camera kind='boost' distance='10' level3='3'/></track>", QE_OK},
        {"<track>" + main + "<mover distance='40' length='12' seconds='2' push='6'/></track>", QE_OK},
        {"<track>" + main + "<mover/></track>", QE_EINVAL},                              // no distance
        {"<track>" + main + "<mover distance='40' seconds='0'/></track>", QE_EINVAL},    // never turns
        {"<track>" + main + "<mover distance='40' length='nan'/></track>", QE_EINVAL},
        {"<track>" + main + "<mover distance='40' push='-1'/></track>", QE_EINVAL},
        {"<track>" + main + "<corner entry='120' exit='385' name='North Bend'/></track>", QE_OK},
        {"<track>" + main + "<corner entry='900' exit='80'/></track>", QE_OK},              // across the line, no name
        {"<track>" + main + "<corner entry='120'/></track>", QE_EINVAL},                     // no exit
        {"<track>" + main + "<gate distance='50' colour='2'/><trophy distance='30'/></track>", QE_OK},
        {"<track>" + main + "<gate distance='50'/></track>", QE_EINVAL},            // no colour
        {"<track>" + main + "<gate colour='1'/></track>", QE_EINVAL},               // no distance
        {"<track>" + main + "<gate distance='50' colour='3'/></track>", QE_EINVAL}, // three colours
        {"<track>" + main + "<gate distance='50' colour='1.5'/></track>", QE_EINVAL},
        {"<track>" + main + "<gate distance='nan' colour='1'/></track>", QE_EINVAL},
        {"<track>" + main + "<trophy/></track>", QE_EINVAL},
        {"<track>" + main + "<trophy distance='-1'/></track>", QE_EINVAL},
        {"<track>" + main + "<trophy distance='9000'/></track>", QE_EINVAL},
        {"<track>" + main + "<corner exit='120'/></track>", QE_EINVAL},                      // no entry
        {"<track>" + main + "<corner entry='120' exit='120'/></track>", QE_EINVAL},          // no length
        {"<track>" + main + "<corner entry='nan' exit='120'/></track>", QE_EINVAL},
        {"<track>" + main + "<corner entry='-5' exit='120'/></track>", QE_EINVAL},
        {"<track>" + main + "<corner entry='5' exit='9000'/></track>", QE_EINVAL},           // past any main track
        {"<track>" + main + "<corner entry='5' exit='50' name='a&quot;b'/></track>", QE_EINVAL}, // markup in the name
        {"<track>" + main + "<corner entry='5' exit='50' name='" + std::string(32, 'x') + "'/></track>", QE_EINVAL},
        {"<track>" + main + "<object kind='lilypad' distance='40' side='-4' seconds='1'/></track>", QE_OK},
        {"<track>" + main + "<object distance='40'/></track>", QE_EINVAL},                 // no kind
        {"<track>" + main + "<object kind='windmill' distance='40'/></track>", QE_EINVAL}, // unknown kind
        {"<track>" + main + "<object kind='gate'/></track>", QE_EINVAL},                   // no distance
        {"<track>" + main + "<object kind='slider' distance='40' width='0'/></track>", QE_EINVAL},
        {"<track>" + main + "<object kind='slider' distance='40' seconds='inf'/></track>", QE_EINVAL},
        {"<track>" + main + "<object kind='travellator' distance='40' speed='99'/></track>", QE_EINVAL},
        {"<track>" + main, QE_EIO},       // unterminated
        {"<tr", QE_EILSEQ},               // too short
        {"", QE_EILSEQ},
    };
    for (const Case& c : cases) {
        qetool::TrackSource out;
        // A marker to show whether the reader wrote to its output before it failed. The object is
        // made anew for each row, so no row sees what an earlier one left.
        out.name = "untouched";
        // EXPECT lets the remaining rows run after a mismatch, and the printed text tells which
        // row it was, as the line number is the same for all.
        EXPECT_EQ(parse(c.text, &out), c.expect) << c.text;
        // A refused source must leave the caller's name as it was, so a failed read does not
        // replace it with a half-read one. After a successful read the name is not checked.
        if (c.expect != QE_OK) {
            EXPECT_EQ(out.name, "untouched") << c.text;
        }
    }
}

TEST(TrackSource, BuildRefusesTooManyVolumes)
{
    qetool::TrackSource source;
    ASSERT_EQ(parse("<track spacing='0.001'><main><point x='0' y='0' z='0'/><point x='500' y='0' z='0'/>"
                    "<point x='0' y='0' z='500'/></main></track>",
                    &source), QE_OK);
    game::TrackSpace space(qeGetSystemPool(), 0);
    game::TrackSplineSet splines(qeGetSystemPool());
    EXPECT_EQ(qetool::buildTrackSpace(source, space, splines), QE_EINVAL);
    // A refusal must also leave the space unbuilt, so callers that ask isBuilt() do not query it.
    EXPECT_FALSE(space.isBuilt());
}

TEST(TrackSource, ManyBranchesAndPointsAreBounded)
{
    std::string many = "<track><main>";
    // The `<=` is deliberate: counting from 0 up to and including the maximum gives one point more
    // than allowed. The same bound is used for the branches and cameras below.
    for (uint32_t i = 0; i <= qetool::kMaxTrackPoints; ++i)
        many += "<point x='" + std::to_string(i) + "' y='0' z='0'/>";
    many += "</main></track>";
    qetool::TrackSource out;
    EXPECT_EQ(parse(many, &out), QE_EINVAL);
    // The main loop is a valid one, so the refusal has to come from the branches that follow it.
    std::string branches = std::string("<track><main>") + kTriangle + "</main>";
    for (uint32_t i = 0; i <= qetool::kMaxTrackBranches; ++i)
        branches += std::string("<branch kind='pit'>") + kTriangle + "</branch>";
    branches += "</track>";
    EXPECT_EQ(parse(branches, &out), QE_EINVAL);
    std::string cameras = std::string("<track><main>") + kTriangle + "</main>";
    for (uint32_t i = 0; i <= qetool::kMaxTrackCameras; ++i)
        cameras += "<camera distance='1'/>";
    // The closing tag is added only here. Without it the text would be unterminated, and the table
    // shows that this gives QE_EIO and not the QE_EINVAL expected for too many cameras.
    EXPECT_EQ(parse(cameras + "</track>", &out), QE_EINVAL);
}
