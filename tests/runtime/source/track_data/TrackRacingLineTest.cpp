// The project tracks' racing lines: a knot per main volume inside the road's margin, a line
// shorter and less bent than the centre line that keeps 1.5 m from the sides, a document the AI
// spline reader takes back unchanged, and the builder's ailines command with its report.
#include "builder/TrackRacingLine.h"

#include "TrackSpaceTestTracks.h"
#include "builder/TrackWorld.h"
#include "ai/splines/AISpline.h"
#include "base/core/xml/QeXmlWalk.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "support/QeTestSupport.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

using namespace qevo;

namespace {

// Runs the builder through the shell and returns what it printed, with standard error folded into
// standard output by 2>&1, so refusals and reports land in the same text. The exit status is
// dropped, so the tests judge a run by its text alone. The arguments are pasted in unquoted and
// the shell splits them at spaces.
std::string runBuilder(const std::string& arguments)
{
    const std::string command = qetest::binaryDir() + "/tools/track_builder " + arguments + " 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        // A line longer than 511 characters arrives in several pieces, which simply join up again
        // in out.
        char buffer[512];
        while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
            out += buffer;
        pclose(pipe);
    }
    return out;
}

// The first "AI_Spline" of an "AI_Splines" document, read by the game's reader.
QEerrno readFirstLine(const std::string& text, game::AISpline& spline)
{
    qetest::XmlDoc doc(text, 2048);
    QEerrno err = doc.reader.open();
    // QE_ENOENT doubles as "no line read yet": the first read that ends in another result stops
    // later lines from being read into the same spline, and a document with another root or no
    // line returns it unchanged.
    QEerrno lineErr = QE_ENOENT;
    if (err == QE_OK) {
        err = qeXmlForEachChild(doc.reader, [&](const char* root) {
            if (std::strcmp(root, "AI_Splines") != 0)
                return;
            qeXmlForEachChild(doc.reader, [&](const char* child) {
                if (lineErr == QE_ENOENT && std::strcmp(child, "AI_Spline") == 0)
                    lineErr = spline.readElement(doc.reader);
            });
        });
        doc.reader.close();
    }
    // An error of the walk wins over the line's own result, so a document that breaks after a good
    // first line still fails.
    return err != QE_OK ? err : lineErr;
}

} // namespace

TEST(TrackRacingLine, IsShorterAndStraighterThanTheCentreAndKeepsItsMargin)
{
    for (const char* file : {"oval.xml", "figure8.xml"}) {
        SCOPED_TRACE(file);
        auto track = buildDataTrack(file);
        const game::TrackVolumeList* main = track->space.findSpline(game::kTrackMain, 0);
        const std::vector<QeVector4> line = qetool::trackRacingLineKnots(track->space);
        // Knots and volumes are paired by index below, so a different count must end the test
        // here.
        ASSERT_EQ(line.size(), main->getVolumeCount());
        for (uint32_t i = 0; i < line.size(); ++i) {
            const game::TrackVolume* v = main->getVolume(i);
            const QeMatrix4& frame = v->getStartTransform();
            // Row 3 of the frame is its position and row 0 its right vector, so the projection
            // gives the knot's signed distance to the right of the centre. With sides at -6 and 6
            // and a margin of 1.5, offsets from -4.5 to 4.5 pass.
            const QeVector4 across = qeVec4Subtract(line[i], frame.row[3]);
            const float offset = qeVec3Dot(across, frame.row[0]) / qeVec3Length(frame.row[0]);
            EXPECT_GE(offset, v->getWidth(0) + qetool::kRacingLineMargin) << i;
            EXPECT_LE(offset, v->getWidth(1) - qetool::kRacingLineMargin) << i;
        }
        // Both lines go through the same measurement on the same track, so their figures compare
        // directly.
        const qetool::RacingLineFigures racing = qetool::measureRacingLine(track->space, line);
        const qetool::RacingLineFigures centre =
            qetool::measureRacingLine(track->space, qetool::trackCentreKnots(track->space));
        EXPECT_LT(racing.length, centre.length);
        EXPECT_LT(racing.largestCurvature, centre.largestCurvature);
        EXPECT_GE(racing.smallestMargin, qetool::kRacingLineMargin);

        game::AISpline read(qeGetSystemPool());
        ASSERT_EQ(readFirstLine(qetool::writeAISplineDocument(line), read), QE_OK);
        EXPECT_STREQ(read.getName(), qetool::kMainRacingLineName);
        EXPECT_TRUE(read.isClosed());
        // A closed line of n knots has n segments, the last running back to knot 0. Segment i
        // therefore starts at knot i, and evaluating it at 0 must give that knot back within a
        // millimetre.
        ASSERT_EQ(read.getSegmentCount(), line.size()) << "the reader closes the loop with the first knot";
        for (uint32_t i = 0; i < line.size(); ++i) {
            const QeVector4 knot = read.getSegment(i)->evaluate(0.0f);
            EXPECT_NEAR(knot.x, line[i].x, 1e-3f) << i;
            EXPECT_NEAR(knot.z, line[i].z, 1e-3f) << i;
        }
    }
}

TEST(TrackRacingLine, TheBuilderWritesTheDocumentAndReportsBothLines)
{
    const std::string out = qetest::binaryDir() + "/track_builder_ailines_oval.xml";
    const std::string report = runBuilder("ailines " + qetest::sourceDir() + "/data/tracks/oval.xml " + out + " --report");
    // The runs of spaces belong to the expected text, so a change to the report's column layout
    // fails here.
    EXPECT_NE(report.find("ai_line_0  length"), std::string::npos) << report;
    EXPECT_NE(report.find("centre     length"), std::string::npos) << report;
    std::ifstream file(out);
    ASSERT_TRUE(file.good()) << out;
    std::stringstream bytes;
    bytes << file.rdbuf();
    const std::string text = bytes.str();
    game::AISpline read(qeGetSystemPool());
    EXPECT_EQ(readFirstLine(text, read), QE_OK);
    // Removed so that the quiet run below starts without an output file from this one.
    std::remove(out.c_str());
    EXPECT_EQ(runBuilder("ailines " + qetest::sourceDir() + "/data/tracks/oval.xml " + out), "") << "quiet without --report";
    std::remove(out.c_str());
    EXPECT_NE(runBuilder("ailines /nonexistent.xml " + out).find("not a valid track source"), std::string::npos);
    // Both paths name the output file that was just removed; the unknown option must still be
    // answered with the usage text.
    EXPECT_NE(runBuilder("ailines " + out + " " + out + " --bogus").find("usage"), std::string::npos);
}

TEST(TrackRacingLine, TheWorldNamesTheDocumentOnItsAIObject)
{
    auto track = buildDataTrack("oval.xml");
    const qetool::TrackWorld world = qetool::writeTrackWorld(track->space, "oval");
    const std::string uri = "iaid://ixo_package/tracks/oval_ai_splines.xml";
    uint32_t aiObjects = 0;
    for (const qetool::TrackWorldObject& o : world.objects)
        aiObjects += o.templateName == "oval_ai" ? 1u : 0u;
    EXPECT_EQ(aiObjects, 1u);
    const size_t at = world.templates.find("<template name=\"oval_ai\">");
    ASSERT_NE(at, std::string::npos) << world.templates;
    // Cuts out this one template, up to the first closing tag after it, so the searches below
    // cannot be satisfied by a property of another template.
    const std::string aiTemplate = world.templates.substr(at, world.templates.find("</template>", at) - at);
    EXPECT_NE(aiTemplate.find("type=\"AISplineData\""), std::string::npos) << aiTemplate;
    // The id is matched as 16 lower-case hex digits with leading zeros, and the whole text needs
    // 66 characters of the 96. It is computed from the same uri that the bundle must list, which
    // ties the template to the listed asset.
    char guid[96];
    snprintf(guid, sizeof(guid), "name=\"splineDataAsset\" type=\"assetguid\" value=\"0x%016llx\"",
             static_cast<unsigned long long>(qetool::trackAssetId(uri)));
    EXPECT_NE(aiTemplate.find(guid), std::string::npos) << aiTemplate;
    EXPECT_NE(world.bundle.find("<asset name=\"" + uri + "\" type=\"KXML\""), std::string::npos) << world.bundle;
}
