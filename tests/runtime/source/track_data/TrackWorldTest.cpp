// The project tracks' world content: the grid stands behind the start line in slot order, two
// staggered columns on the road, the start line at lap distance 0, a racing-line trigger after
// each racing-line patch, a trigger box for each trackside camera, and the bundle packs the
// documents, ground and objects it names.
#include "builder/TrackWorld.h"

#include "TrackSpaceTestTracks.h"
#include "builder/TrackDocuments.h"
#include "builder/TrackGround.h"
#include "builder/TrackRender.h"
#include "support/QeTestSupport.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdio>
#include <string>

using namespace qevo;
using qetool::TrackWorldLayout;

// Walks the written objects once and expects the grid slots to appear in slot order, so a change
// in the order of writing fails here even if each slot stands in the right place. The figure eight
// runs through the same checks as the oval, with the file name in the trace.
TEST(TrackWorld, TheGridStandsBehindTheStartLineInSlotOrder)
{
    for (const char* file : {"oval.xml", "figure8.xml"}) {
        SCOPED_TRACE(file);
        auto track = buildDataTrack(file);
        const float length = track->space.getMainLength();
        const qetool::TrackWorld world = qetool::writeTrackWorld(track->space, "t");
        // Starting from 0 with a strict comparison also makes the first slot stand behind the line
        // and not on it.
        float previousBack = 0.0f;
        uint32_t grid = 0;
        for (const qetool::TrackWorldObject& o : world.objects) {
            // A negative grid index marks an object that is not a grid slot.
            if (o.gridIndex < 0)
                continue;
            EXPECT_EQ(o.gridIndex, int32_t(grid)) << o.name;
            const game::TrackVolume* v = track->space.findVolumeAt(o.transform.row[3], nullptr, false);
            ASSERT_NE(v, nullptr) << o.name << " lies on the track";
            EXPECT_EQ(v->getKind(), game::kTrackMain) << o.name;
            // Distance grows in the driving direction from 0 at the start line, so a slot just
            // behind the line has a distance close to the full lap. Subtracting it from the lap
            // length gives how far back the slot is: on a lap of 1000, a slot at 990 is 10 behind.
            const float back = length - track->space.getTrackDistanceAt(o.transform, nullptr);
            EXPECT_GT(back, previousBack) << o.name << " stands behind the slot before it";
            // The integer division puts slots 0 and 1 in row 0, 2 and 3 in row 1 and so on; the
            // odd slot of a pair stands back by the stagger. Slot 5 is therefore expected at the
            // first row plus two row steps plus one stagger.
            const float expect = TrackWorldLayout::kGridFirstRow + float(grid / 2) * TrackWorldLayout::kGridRowStep +
                                 (grid % 2 == 1 ? TrackWorldLayout::kGridStagger : 0.0f);
            EXPECT_NEAR(back, expect, 0.5f) << o.name;
            previousBack = back;
            ++grid;
        }
        EXPECT_EQ(grid, TrackWorldLayout::kGridSlots);
        QeMatrix4 beyond;
        // Slots count from 0, so an index equal to the slot count is the first one out of range
        // and must be refused.
        EXPECT_FALSE(qetool::trackGridTransform(track->space, TrackWorldLayout::kGridSlots, &beyond));
    }
}

TEST(TrackWorld, StartLineTriggersAndBundle)
{
    auto track = buildDataTrack("oval.xml");
    const qetool::TrackWorld world = qetool::writeTrackWorld(track->space, "oval");
    const game::TrackVolumeList* main = track->space.findSpline(game::kTrackMain, 0);
    uint32_t triggers = 0, expectTriggers = 0;
    // Counts the places where a racing-line patch ends, that is where volume i - 1 has the line
    // and volume i does not. A patch over volumes 3 to 5 counts once, at i = 6. The loop starts at
    // 1 so that i - 1 cannot wrap below zero.
    for (uint32_t i = 1; i < main->getVolumeCount(); ++i)
        expectTriggers += qetool::trackGroundHasRacingLine(i - 1) && !qetool::trackGroundHasRacingLine(i) ? 1u : 0u;
    bool startLine = false, trackObject = false;
    for (const qetool::TrackWorldObject& o : world.objects) {
        if (o.name == "start_line") {
            startLine = true;
            EXPECT_NEAR(track->space.getTrackDistanceAt(o.transform, nullptr), 0.0f, 0.01f);
        } else if (o.name == "track") {
            trackObject = true;
            EXPECT_EQ(o.templateName, "oval_track");
        } else if (o.name.rfind("racing_line_trigger_", 0) == 0) {
            ++triggers;
            // The prefix is 20 characters long, so the number starts at index 20. It is the index
            // of the first volume after the patch, which is why the volume before it must have the
            // racing line.
            const uint32_t volume = uint32_t(std::stoul(o.name.substr(20)));
            EXPECT_TRUE(qetool::trackGroundHasRacingLine(volume - 1)) << o.name << " follows a patch";
        }
    }
    EXPECT_TRUE(startLine);
    EXPECT_TRUE(trackObject);
    // Without this check a track that has no patch would pass the comparison below with 0 triggers
    // on both sides.
    EXPECT_GT(expectTriggers, 0u);
    EXPECT_EQ(triggers, expectTriggers);

    // Every document the track object names is packed in the bundle, before the templates.
    for (const char* suffix : {"_splines.bxml", "_design.bxml", "_art.bxml"}) {
        const std::string uri = std::string("iaid://ixo_package/tracks/oval") + suffix;
        char id[24];
        // An asset id is written as 0x and 16 hexadecimal digits with leading zeros. The templates
        // refer to a document by this number, while the bundle lists it by its URI, so both forms
        // are looked for.
        snprintf(id, sizeof(id), "0x%016llx", static_cast<unsigned long long>(qetool::trackAssetId(uri)));
        EXPECT_NE(world.templates.find(id), std::string::npos) << uri;
        const size_t packed = world.bundle.find("<asset name=\"" + uri + "\" type=\"TSPD\"");
        ASSERT_NE(packed, std::string::npos) << uri;
        EXPECT_LT(packed, world.bundle.find("type=\"TPLT\"")) << uri;
    }
    EXPECT_EQ(world.assetNames.size(), 8u + qetool::trackRenderEntries("oval").size()) << "with the AI spline document";
    // The count attribute must agree with the objects that were written, since both describe the
    // same list.
    EXPECT_NE(world.instances.find("count=\"" + std::to_string(world.objects.size()) + "\""), std::string::npos);

    // A space without any volumes gives an empty world and no failure, so a caller has to look at
    // the objects to notice it.
    game::TrackSpace empty(qeGetSystemPool(), 0);
    EXPECT_TRUE(qetool::writeTrackWorld(empty, "none").objects.empty());
}

TEST(TrackWorld, EveryAssetIsNamed)
{
    // This table maps asset ids back to their names. A URI that the writer produces but the table
    // lacks fails the test, so a new kind of track asset needs its row added there.
    const std::string names = qetest::readFile(qetest::sourceDir() + "/data/system/asset_names.xml");
    for (const char* track : {"oval", "figure8"}) {
        const std::string file = std::string(track) + ".xml";
        auto built = buildDataTrack(file.c_str());
        qetool::TrackSource source;
        ASSERT_EQ(qetool::readTrackSourceFile((qetest::sourceDir() + "/data/tracks/" + file).c_str(), &source), QE_OK);
        // The whole content of the source is passed on because some of it brings assets of its
        // own, such as the spline document of a flying camera or of a slider. Leaving a part out
        // would leave those names unchecked.
        const qetool::TrackWorld world = qetool::writeTrackWorld(built->space, track, source.cameras, source.movers, source.objects,
                                                                   source.modes);
        for (const std::string& uri : world.assetNames) {
            char row[256];
            // The id is computed from the URI, so a renamed asset needs both the new name and the
            // new number in its row. The order of the two attributes and the single space between
            // them are part of the match.
            snprintf(row, sizeof(row), "guid=\"0x%016llx\" name=\"%s\"", static_cast<unsigned long long>(qetool::trackAssetId(uri)),
                     uri.c_str());
            EXPECT_NE(names.find(row), std::string::npos) << row;
        }
    }
}

// A trackside camera is a trigger box across the road at its distance, standing on the road,
// with its camera beside it; the volumes under a post-event camera's zone name it.
TEST(TrackWorld, TracksideCamerasAndTheirPostEventVolumes)
{
    auto track = buildDataTrack("oval.xml");
    // The first camera sets nothing but its distance and keeps the defaults; the second sets every
    // value that the checks below look at.
    qetool::TrackCamera plain, after;
    plain.distance = 300.0f;
    after.distance = 600.0f;
    after.length = 40.0f;
    after.side = -20.0f;
    after.height = 8.0f;
    after.exit = "time";
    after.postEvent = true;
    const std::vector<qetool::TrackCamera> cameras = {plain, after};
    const qetool::TrackWorld world = qetool::writeTrackWorld(track->space, "oval", cameras);
    uint32_t found = 0;
    for (const qetool::TrackWorldObject& o : world.objects) {
        if (o.templateName != "oval_fixed_zone")
            continue;
        // Stops before the index below could run past the two cameras.
        ASSERT_LT(found, 2u);
        // The zones are written in the order of the cameras, so the running count also picks the
        // camera that belongs to the object.
        const qetool::TrackCamera& c = cameras[found];
        EXPECT_EQ(o.name, qetool::trackCameraName(found));
        EXPECT_NEAR(track->space.getTrackDistanceAt(o.transform, nullptr), c.distance, 0.5f) << o.name;
        QeMatrix4 road;
        ASSERT_TRUE(qetool::trackCameraZone(track->space, c, &road));
        // The vector from the road to the middle of the box, measured along the road's own up axis
        // and not along world y, so the check also holds on a banked stretch.
        const QeVector4 lift = qeVec4Subtract(o.transform.row[3], road.row[3]);
        EXPECT_GT(qeVec3Dot(lift, road.row[1]), 1.0f) << "the box stands on the road, not half under it";
        // The expected camera stands at the road's centre plus side times the across axis plus
        // height times the up axis. For the second camera that is 20 units against the across axis
        // and 8 up.
        const QeVector4 camera = qeVec4Add(road.row[3], qeVec4Add(qeVec4Scale(road.row[0], c.side), qeVec4Scale(road.row[1], c.height)));
        char position[96];
        // The overrides are searched as text, so this has to repeat the writer's format exactly:
        // three decimals, no spaces and a closing 0 as the fourth component.
        snprintf(position, sizeof(position), "\"%.3f,%.3f,%.3f,0\"", double(camera.x), double(camera.y), double(camera.z));
        EXPECT_NE(o.overrides.find(position), std::string::npos) << o.overrides;
        EXPECT_NE(o.overrides.find("value=\"" + c.exit + "\""), std::string::npos);
        ++found;
    }
    EXPECT_EQ(found, 2u);
    // One of the 23 templates is the fixed zone's, shared by both cameras. The next test counts 25
    // with three kinds of zone, so 22 are there without any. The number changes whenever a
    // template common to the tracks is added or removed.
    EXPECT_NE(world.templates.find("<templates count=\"23\">"), std::string::npos);
    EXPECT_NE(world.instances.find("camera_01"), std::string::npos);

    // Only the volumes starting under the post-event camera's 40 m name it.
    const qetool::TrackDocuments docs = qetool::writeTrackDocuments(track->space, track->splines, cameras);
    const game::TrackVolumeList* main = track->space.findSpline(game::kTrackMain, 0);
    uint32_t under = 0;
    // The zone of 40 is centred on the camera's distance of 600, so it reaches 20 either way, from
    // 580 to 620. A volume counts by where it starts: one that starts at 575 and runs into the
    // zone is not named.
    for (uint32_t i = 0; i < main->getVolumeCount(); ++i)
        under += std::fabs(main->getVolume(i)->startDistance - after.distance) <= 20.0f ? 1u : 0u;
    size_t at = 0;
    uint32_t named = 0;
    while ((at = docs.design.find("camera_name=\"camera_01\"", at)) != std::string::npos) {
        ++named;
        // Moves one character past the start of the match, or the next search would find the same
        // place forever.
        ++at;
    }
    EXPECT_GT(under, 0u);
    EXPECT_EQ(named, under);
    EXPECT_EQ(docs.design.find("camera_name=\"camera_00\""), std::string::npos) << "a plain camera names no volume";

    // One unit past the end of the lap is enough for the writer to refuse. It returns a world with
    // no objects at all, and does not just leave the one camera out.
    qetool::TrackCamera beyond;
    beyond.distance = track->space.getMainLength() + 1.0f;
    EXPECT_TRUE(qetool::writeTrackWorld(track->space, "oval", {beyond}).objects.empty());
}

// Each kind of zone has its template, written once; a spline camera's flight is a document of its
// own that the bundle packs before the instances that name it, its knots beside the road.
TEST(TrackWorld, ZoneKindsTheirTemplatesAndTheSplineFlight)
{
    auto track = buildDataTrack("oval.xml");
    qetool::TrackCamera spline, parameters, boost, second;
    spline.kind = qetool::eZoneSpline;
    spline.distance = 500.0f;
    spline.side = -15.0f;
    spline.height = 5.0f;
    parameters.kind = qetool::eZoneParameters;
    parameters.distance = 100.0f;
    parameters.set = "bend_low";
    parameters.boostSet = "boost_long";
    boost.kind = qetool::eZoneBoost;
    boost.distance = 200.0f;
    // The array counts from 0 and the written names from 1, so index 1 comes out as
    // Level2BoostOverride, checked at the end of this test.
    boost.boostOverride[1] = 3.0f;
    // A second zone of a kind already used, placed elsewhere. It shows that zones of one kind
    // share a template: four zones must still give three templates.
    second = parameters;
    second.distance = 700.0f;
    // The spline camera comes first, so its flight is the document numbered 00.
    const qetool::TrackWorld world = qetool::writeTrackWorld(track->space, "oval", {spline, parameters, boost, second});
    EXPECT_NE(world.templates.find("<templates count=\"25\">"), std::string::npos) << "three kinds, one template each";
    for (const char* kind : {"spline", "parameters", "boost"}) {
        const std::string name = std::string("<template name=\"oval_") + kind + "_zone\">";
        const size_t at = world.templates.find(name);
        EXPECT_NE(at, std::string::npos) << kind;
        // Searching again from one character further on must find nothing, which proves that the
        // template is written once.
        EXPECT_EQ(world.templates.find(name, at + 1), std::string::npos) << kind;
        // Cuts out the text of this one template, so that a match cannot come from one that
        // follows it.
        const size_t end = world.templates.find("</template>", at);
        const std::string body = world.templates.substr(at, end - at);
        // The closing tag is part of the text searched for, so the trigger flag must also be the
        // last value in its list.
        EXPECT_NE(body.find("<value name=\"isTriggerZone\" type=\"bool\" value=\"true\"/>\n      </values>"),
                  std::string::npos) << body;
    }
    ASSERT_EQ(world.documents.size(), 1u);
    const qetool::TrackWorldDocument& flight = world.documents[0];
    EXPECT_EQ(flight.uri, "iaid://ixo_package/tracks/oval_camera_00.xml");
    EXPECT_NE(std::find(world.assetNames.begin(), world.assetNames.end(), flight.uri), world.assetNames.end());
    const size_t packed = world.bundle.find("<asset name=\"" + flight.uri + "\" type=\"KXML\"");
    ASSERT_NE(packed, std::string::npos) << world.bundle;
    // The search for the dependency starts at the instances entry, so one that belongs to an
    // earlier asset does not count. Being packed ahead of that entry is checked separately, by
    // comparing the two positions.
    const size_t instances = world.bundle.find("type=\"INST\"");
    EXPECT_LT(packed, instances);
    EXPECT_NE(world.bundle.find("<dependency name=\"" + flight.uri + "\"/>", instances), std::string::npos);
    char id[24];
    snprintf(id, sizeof(id), "0x%016llx", static_cast<unsigned long long>(qetool::trackAssetId(flight.uri)));
    EXPECT_NE(world.instances.find(id), std::string::npos) << "the instance names its flight";

    // The knots, read as the camera's path reads them (authored z-up), stand 15 m across and 5 m
    // above the centre line, evenly from a zone's length before the zone's centre to a zone's
    // length past it.
    size_t at = 0;
    uint32_t knots = 0;
    while ((at = flight.text.find("<Knot x=\"", at)) != std::string::npos) {
        float x = 0, y = 0, z = 0;
        ASSERT_EQ(sscanf(flight.text.c_str() + at, "<Knot x=\"%f\" y=\"%f\" z=\"%f\"", &x, &y, &z), 3);
        // The knots 0 to 5 divide a stretch of twice the zone's length into five equal steps. Knot
        // 0 is at 500 minus the length, knot 5 at 500 plus the length, and knot 1 at 500 minus 0.6
        // of the length.
        const float d = spline.distance - spline.length + 2.0f * spline.length * float(knots) / 5.0f;
        QeMatrix4 frame;
        ASSERT_TRUE(track->space.getTransformAtDistance(&frame, d, nullptr));
        // The document has z up and the track space has y up, so (x, y, z) is read as (x, z, -y):
        // an authored (1, 2, 3) becomes (1, 3, -2). The offset is then split along the road's
        // across, up and forward axes, which must give the camera's side, its height and nothing.
        const QeVector4 offset = qeVec4Subtract(QeVector4{x, z, -y, 0.0f}, frame.row[3]);
        EXPECT_NEAR(qeVec3Dot(offset, frame.row[0]), -15.0f, 0.01f) << knots;
        EXPECT_NEAR(qeVec3Dot(offset, frame.row[1]), 5.0f, 0.01f) << knots;
        EXPECT_NEAR(qeVec3Dot(offset, frame.row[2]), 0.0f, 0.01f) << knots;
        ++knots;
        ++at;
    }
    EXPECT_EQ(knots, 6u);
    EXPECT_NE(world.instances.find("value=\"bend_low\""), std::string::npos);
    EXPECT_NE(world.instances.find("Level2BoostOverride\" type=\"float\" value=\"3.000\""), std::string::npos);
}

// Both project tracks carry three rows of four power-up spawners across the road, one floating
// pickup spawner on the centre line, a fuel row and a repair row, at their fractions of a lap;
// the spawner templates name their spawnable types.
TEST(TrackWorld, PickupRowsStandAcrossTheRoadAtTheirLapFractions)
{
    for (const char* name : {"oval", "figure8"}) {
        auto track = buildDataTrack((std::string(name) + ".xml").c_str());
        const qetool::TrackWorld world = qetool::writeTrackWorld(track->space, name);
        const float length = track->space.getMainLength();
        uint32_t powerups = 0, floating = 0, fuel = 0, repair = 0, timeTrial = 0;
        for (const qetool::TrackWorldObject& o : world.objects) {
            // A negative fraction marks an object that is not a pickup spawner. It skips the
            // position checks after the chain of names.
            float fraction = -1.0f;
            if (o.name.rfind("powerup_row_", 0) == 0) {
                ++powerups;
                EXPECT_EQ(o.templateName, std::string(name) + "_powerup_spawner");
                // The prefix has 12 characters, so index 12 is the digit of the row, which selects
                // the row's fraction of the lap. The scheme reads a single digit and therefore
                // works for rows 0 to 9.
                fraction = TrackWorldLayout::kPickupRows[o.name[12] - '0'];
            } else if (o.name == "floating_pickup") {
                ++floating;
                fraction = TrackWorldLayout::kFloatingPickup;
            } else if (o.name.rfind("fuel_row_", 0) == 0) {
                ++fuel;
                fraction = TrackWorldLayout::kFuelRow;
            } else if (o.name.rfind("repair_row_", 0) == 0) {
                ++repair;
                EXPECT_EQ(o.templateName, std::string(name) + "_repair_spawner");
                fraction = TrackWorldLayout::kRepairRow;
            } else if (o.name.rfind("timetrial_row_", 0) == 0) {
                ++timeTrial;
                EXPECT_EQ(o.templateName, std::string(name) + "_timetrial_spawner");
                // The same reading of the row as above, with a prefix of 14 characters.
                fraction = TrackWorldLayout::kTimeTrialRows[o.name[14] - '0'];
            }
            if (fraction < 0.0f)
                continue;
            // Every spawner stands on the road, level with its row's place along the lap.
            QeMatrix4 centre;
            ASSERT_TRUE(track->space.getTransformAtDistance(&centre, fraction * length, nullptr));
            // Just x and z are compared, so the height of a spawner above the road does not count
            // against it.
            const float dx = o.transform.row[3].x - centre.row[3].x, dz = o.transform.row[3].z - centre.row[3].z;
            EXPECT_LE(std::sqrt(dx * dx + dz * dz), 6.5f) << name << " " << o.name;
            // The offset from the centre line has no part along the road's forward axis, so a row
            // is straight across the road even where the track bends.
            EXPECT_NEAR(dx * centre.row[2].x + dz * centre.row[2].z, 0.0f, 0.05f) << name << " " << o.name << " across, not along";
        }
        // Each row fills all its lanes: three power-up rows of four lanes make 12 spawners. The
        // single fuel and repair rows give one lane count each.
        EXPECT_EQ(powerups, TrackWorldLayout::kPickupRowCount * TrackWorldLayout::kPickupLanes) << name;
        EXPECT_EQ(floating, 1u) << name;
        EXPECT_EQ(fuel, TrackWorldLayout::kPickupLanes) << name;
        EXPECT_EQ(repair, TrackWorldLayout::kPickupLanes) << name;
        EXPECT_EQ(timeTrial, TrackWorldLayout::kTimeTrialRowCount * TrackWorldLayout::kPickupLanes) << name;
        // The fractions are turned into track units before they are compared, because the same
        // difference in fraction is a shorter gap on a shorter lap. A new row in either table has
        // to keep 20 units from the rows of the other.
        for (float row : TrackWorldLayout::kTimeTrialRows)
            for (float other : TrackWorldLayout::kPickupRows)
                EXPECT_GT(std::fabs(row - other) * length, 20.0f) << "time-trial and power-up rows stand apart";
        const size_t timeTrialSpawner = world.templates.find("<template name=\"" + std::string(name) + "_timetrial_spawner\">");
        ASSERT_NE(timeTrialSpawner, std::string::npos) << name;
        const std::string spawnerText =
            world.templates.substr(timeTrialSpawner, world.templates.find("</template>", timeTrialSpawner) - timeTrialSpawner);
        EXPECT_NE(spawnerText.find("type=\"PlayModSpawnCmp\""), std::string::npos) << spawnerText;
        // These spawners work on their own from the start, unlike the hat and puddle points
        // further down, whose flag is written as false.
        EXPECT_NE(spawnerText.find("\"spawningActive\" type=\"bool\" value=\"true\""), std::string::npos) << spawnerText;
        for (const char* type :
             {"\"PowerupPickup\"", "\"FloatingPickup\"", "\"FuelPickup\"", "\"RepairPickup\"", "\"TimeTrialPickup\""})
            EXPECT_NE(world.templates.find(std::string("value=") + type), std::string::npos) << name << " " << type;
        EXPECT_NE(world.templates.find("type=\"PlayModSpawnCmp\""), std::string::npos);
        EXPECT_NE(world.templates.find("type=\"PlaceSpawnaComp\""), std::string::npos);
    }
}

// Both project tracks carry hat spawn points on the centre line that place only what the pickup
// system asks for, and one hat spawn trigger with the delays of every kart class and a hat placed
// at the start.
// The finish marker stands on the start line's frame, its banner stretched across the road
// (its across axis the road's half width), and its template shows the marker prop's model
// beside the marker component.
TEST(TrackWorld, TheFinishMarkerSpansTheRoadAtTheStartLine)
{
    for (const char* name : {"oval", "figure8"}) {
        auto track = buildDataTrack((std::string(name) + ".xml").c_str());
        const qetool::TrackWorld world = qetool::writeTrackWorld(track->space, name);
        const game::TrackVolumeList* main = track->space.findSpline(game::kTrackMain, 0);
        ASSERT_NE(main, nullptr);
        const game::TrackVolume* first = main->getVolume(0);
        // The start of the first volume is the start line, so its frame is the one the marker must
        // stand on.
        const QeMatrix4& start = first->getStartTransform();
        uint32_t markers = 0;
        for (const qetool::TrackWorldObject& o : world.objects) {
            if (o.name != "finish_marker")
                continue;
            ++markers;
            EXPECT_EQ(o.templateName, std::string(name) + "_finish_marker");
            // Steps through x, y and z by treating them as an array that starts at x.
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR((&o.transform.row[3].x)[k], (&start.row[3].x)[k], 1e-4f) << name;
            // The across axis carries the banner's scale as its length, so this matrix is not a
            // pure rotation. The widths are signed offsets from the centre line: with -6 and 6 the
            // half width is 0.5 * (6 - -6) = 6. The up axis on the next line keeps unit length.
            EXPECT_NEAR(qeVec3Length(o.transform.row[0]), 0.5f * (first->getWidth(1) - first->getWidth(0)), 1e-3f) << name;
            EXPECT_NEAR(qeVec3Length(o.transform.row[1]), 1.0f, 1e-4f) << name;
        }
        EXPECT_EQ(markers, 1u) << name;
        const size_t at = world.templates.find("<template name=\"" + std::string(name) + "_finish_marker\">");
        ASSERT_NE(at, std::string::npos) << name;
        // Limits the search to the marker's own template, so the component and the model have to
        // be found side by side there.
        const std::string text = world.templates.substr(at, world.templates.find("</template>", at) - at);
        EXPECT_NE(text.find("type=\"FinishLineComponent\""), std::string::npos) << text;
        EXPECT_NE(text.find(qetool::trackPropModelUri(name, "finish_marker")), std::string::npos) << text;
    }
}

TEST(TrackWorld, HatSpawnPointsAndTheirTriggerStandOnTheCentreLine)
{
    for (const char* name : {"oval", "figure8"}) {
        auto track = buildDataTrack((std::string(name) + ".xml").c_str());
        const qetool::TrackWorld world = qetool::writeTrackWorld(track->space, name);
        const float length = track->space.getMainLength();
        uint32_t spawns = 0, triggers = 0;
        for (const qetool::TrackWorldObject& o : world.objects) {
            float fraction = -1.0f;
            // The trigger's name begins with the same prefix as the spawn points, so it has to be
            // shut out here. Otherwise it would be taken for one more spawn point and its own
            // branch would never run.
            if (o.name.rfind("hat_spawn_", 0) == 0 && o.name != "hat_spawn_trigger") {
                EXPECT_EQ(o.templateName, std::string(name) + "_hat_spawner");
                // Spawn points are matched to the table by their order among the objects and not
                // by the number in their names, so the writer has to keep the table's order.
                fraction = TrackWorldLayout::kHatSpawns[spawns++];
            } else if (o.name == "hat_spawn_trigger") {
                EXPECT_EQ(o.templateName, std::string(name) + "_hat_trigger");
                fraction = TrackWorldLayout::kHatTrigger;
                ++triggers;
            }
            if (fraction < 0.0f)
                continue;
            QeMatrix4 centre;
            ASSERT_TRUE(track->space.getTransformAtDistance(&centre, fraction * length, nullptr));
            const float dx = o.transform.row[3].x - centre.row[3].x, dz = o.transform.row[3].z - centre.row[3].z;
            // The horizontal distance puts the point on the centre line, and the next check
            // measures it along the lap. Together they also catch a point that stands on the wrong
            // branch where the figure eight crosses itself.
            EXPECT_LE(std::sqrt(dx * dx + dz * dz), 0.05f) << name << " " << o.name;
            EXPECT_NEAR(track->space.getTrackDistanceAt(o.transform, nullptr), fraction * length, 0.5f) << name << " " << o.name;
        }
        EXPECT_EQ(spawns, TrackWorldLayout::kHatSpawnCount) << name;
        EXPECT_EQ(triggers, 1u) << name;
        const size_t spawner = world.templates.find("<template name=\"" + std::string(name) + "_hat_spawner\">");
        ASSERT_NE(spawner, std::string::npos) << name;
        const std::string spawnerText = world.templates.substr(spawner, world.templates.find("</template>", spawner) - spawner);
        EXPECT_NE(spawnerText.find("type=\"PlaceSpawnaComp\""), std::string::npos) << spawnerText;
        EXPECT_NE(spawnerText.find("value=\"Hat\""), std::string::npos) << spawnerText;
        EXPECT_NE(spawnerText.find("\"spawningActive\" type=\"bool\" value=\"false\""), std::string::npos)
            << "a spawn point that spawned by itself would refill the hat at once";
        const size_t trigger = world.templates.find("<template name=\"" + std::string(name) + "_hat_trigger\">");
        ASSERT_NE(trigger, std::string::npos) << name;
        const std::string triggerText = world.templates.substr(trigger, world.templates.find("</template>", trigger) - trigger);
        EXPECT_NE(triggerText.find("type=\"HatSpawnTrigger\""), std::string::npos) << triggerText;
        // Two delays for each of the three kart classes, and the flag for a hat that is there at
        // the start. The names must match letter for letter, as the template is searched as text.
        for (const char* key : {"50ccTimer", "100ccTimer", "150ccTimer", "50ccTimer2nd", "100ccTimer2nd", "150ccTimer2nd",
                                "StartSpawned"})
            EXPECT_NE(triggerText.find(std::string("name=\"") + key + "\""), std::string::npos) << key;
    }
}

// The puddle points lie on the road at their lap fractions and offsets, and spawn only when a
// wet weather asks (a point that spawned by itself would lay a puddle with no owner at once).
TEST(TrackWorld, PuddlePointsLieOnTheRoadAndWaitForAWetWeather)
{
    for (const char* name : {"oval", "figure8"}) {
        auto track = buildDataTrack((std::string(name) + ".xml").c_str());
        const qetool::TrackWorld world = qetool::writeTrackWorld(track->space, name);
        const float length = track->space.getMainLength();
        uint32_t points = 0;
        for (const qetool::TrackWorldObject& o : world.objects) {
            if (o.name.rfind("puddle_point_", 0) != 0)
                continue;
            // Guards the two table lookups that follow, since the running count is their index.
            ASSERT_LT(points, TrackWorldLayout::kPuddleCount) << name;
            EXPECT_EQ(o.templateName, std::string(name) + "_puddle_spawner");
            const float fraction = TrackWorldLayout::kPuddles[points];
            QeMatrix4 centre;
            ASSERT_TRUE(track->space.getTransformAtDistance(&centre, fraction * length, nullptr));
            const float dx = o.transform.row[3].x - centre.row[3].x, dz = o.transform.row[3].z - centre.row[3].z;
            // The root gives an unsigned distance, so it is compared with the size of the offset.
            // A puddle on the opposite side of the road, equally far out, would pass too.
            EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), std::fabs(TrackWorldLayout::kPuddleAcross[points]), 0.05f)
                << name << " " << o.name;
            EXPECT_NEAR(track->space.getTrackDistanceAt(o.transform, nullptr), fraction * length, 0.5f) << name << " " << o.name;
            ++points;
        }
        EXPECT_EQ(points, TrackWorldLayout::kPuddleCount) << name;
        const size_t spawner = world.templates.find("<template name=\"" + std::string(name) + "_puddle_spawner\">");
        ASSERT_NE(spawner, std::string::npos) << name;
        const std::string text = world.templates.substr(spawner, world.templates.find("</template>", spawner) - spawner);
        EXPECT_NE(text.find("type=\"PlaceSpawnaComp\""), std::string::npos) << text;
        EXPECT_NE(text.find("value=\"Puddle\""), std::string::npos) << text;
        EXPECT_NE(text.find("\"spawningActive\" type=\"bool\" value=\"false\""), std::string::npos) << text;
    }
}

TEST(TrackWorld, PropsDressTheTrackWhereTheyBelong)
{
    for (const char* name : {"oval", "figure8"}) {
        auto track = buildDataTrack((std::string(name) + ".xml").c_str());
        const qetool::TrackWorld world = qetool::writeTrackWorld(track->space, name);
        const float length = track->space.getMainLength();
        // The track's middle: the mean of points around the lap.
        float cx = 0.0f, cz = 0.0f;
        // Adds up 32 points at equal steps of the lap, each already divided by 32, so the sums end
        // as the mean. This middle is what inside and outside of the track mean in the checks
        // below.
        for (uint32_t i = 0; i < 32; ++i) {
            QeMatrix4 m;
            ASSERT_TRUE(track->space.getTransformAtDistance(&m, length * float(i) / 32, nullptr));
            cx += m.row[3].x / 32;
            cz += m.row[3].z / 32;
        }
        // Measured on the ground plane, so a prop's height does not make it count as further out.
        auto fromMiddle = [&](const QeMatrix4& m) { return std::hypot(m.row[3].x - cx, m.row[3].z - cz); };
        // Gives the road's frame at a fraction of the lap. It uses EXPECT because gtest's ASSERT
        // returns without a value and cannot be used in a function that returns one.
        auto road = [&](float fraction) {
            QeMatrix4 m;
            EXPECT_TRUE(track->space.getTransformAtDistance(&m, fraction * length, nullptr));
            return m;
        };
        uint32_t clouds = 0, vistas = 0, stands = 0, podiums = 0, waters = 0;
        for (const qetool::TrackWorldObject& o : world.objects) {
            const std::string what = std::string(name) + " " + o.name;
            if (o.templateName == std::string(name) + "_cloud") {
                // The vista shares the template of the clouds and can be told apart by its name
                // alone, so the two are counted separately from the same branch.
                const bool vista = o.name.find("Vista") != std::string::npos;
                vistas += vista ? 1 : 0;
                clouds += vista ? 0 : 1;
                EXPECT_GT(o.transform.row[3].y, 60.0f) << what << ": in the sky";
            } else if (o.templateName == std::string(name) + "_crowd") {
                ++stands;
                // The count was raised just before, so the first stand met is the one after the
                // start line and the second the one before it. Writing them in the other order
                // would compare each with the wrong piece of road.
                const QeMatrix4 at = road(stands == 1 ? TrackWorldLayout::kStandAfterStart : TrackWorldLayout::kStandBeforeStart);
                // More than 10 units further from the middle than the road at that place. The
                // podium below must be more than 10 units nearer, so a prop that stands on the
                // road fails either check.
                EXPECT_GT(fromMiddle(o.transform), fromMiddle(at) + 10.0f) << what << ": outside the road";
            } else if (o.templateName == std::string(name) + "_podium") {
                ++podiums;
                EXPECT_LT(fromMiddle(o.transform), fromMiddle(road(TrackWorldLayout::kPodium)) - 10.0f) << what << ": inside";
                // What follows the 7 characters of "podium_" is the place, and it must be the same
                // number in the override: podium_2 has platform position 2.
                EXPECT_NE(o.overrides.find("\"platform_position\" type=\"int32\" value=\"" + o.name.substr(7) + "\""),
                          std::string::npos) << what;
            } else if (o.templateName == std::string(name) + "_water") {
                ++waters;
                const QeMatrix4 at = road(TrackWorldLayout::kShallowWater);
                // The sheet lies on the centre line of the road, raised by the fixed lift, so it
                // follows the height of the road at that place and not an absolute level.
                EXPECT_NEAR(o.transform.row[3].x, at.row[3].x, 0.1f) << what << ": across the road";
                EXPECT_NEAR(o.transform.row[3].z, at.row[3].z, 0.1f) << what;
                EXPECT_NEAR(o.transform.row[3].y, at.row[3].y + TrackWorldLayout::kWaterLift, 0.1f) << what << ": on it";
            }
        }
        EXPECT_EQ(clouds, TrackWorldLayout::kClouds) << name;
        EXPECT_EQ(vistas, 1u) << name;
        EXPECT_EQ(stands, 2u) << name;
        EXPECT_EQ(podiums, 3u) << name;
        EXPECT_EQ(waters, 1u) << name;
        for (const char* type : {"\"CloudComponent\"", "\"CrowdComponent\"", "\"PodiumComponent\"", "\"ShallowWaterComponent\"",
                                 "\"ribbonWakeName\" type=\"dstring\" value=\"water_wake\""})
            EXPECT_NE(world.templates.find(type), std::string::npos) << name << " " << type;
    }
}

// The podium sequence puts each of the first three drivers on the top of its platform, facing the
// road: the set piece "podium_place_N" of the track of that name stands there.
TEST(TrackWorld, EachPodiumPlaceHasItsDriversSetPieceOnThePlatformsTop)
{
    for (const char* name : {"oval", "figure8"}) {
        auto track = buildDataTrack((std::string(name) + ".xml").c_str());
        const qetool::TrackWorld world = qetool::writeTrackWorld(track->space, name);
        // Finds an object by its exact name, or gives null. The pointer reaches into the world's
        // list, so it holds as long as the world is neither changed nor destroyed.
        auto find = [&](const std::string& object) -> const qetool::TrackWorldObject* {
            for (const qetool::TrackWorldObject& o : world.objects)
                if (o.name == object)
                    return &o;
            return nullptr;
        };
        // Places count from 1, as the names of the platforms and set pieces do.
        for (int place = 1; place <= 3; ++place) {
            const std::string what = std::string(name) + " place " + std::to_string(place);
            const qetool::TrackWorldObject* platform = find("podium_" + std::to_string(place));
            const qetool::TrackWorldObject* driver = find("podium_place_" + std::to_string(place));
            ASSERT_NE(platform, nullptr) << what;
            ASSERT_NE(driver, nullptr) << what;
            EXPECT_EQ(driver->templateName, std::string(name) + "_sequencer_spawn") << what;
            EXPECT_NE(driver->overrides.find("\"trackname\" type=\"shortname\" value=\"podium_place_" +
                                             std::to_string(place) + "\""),
                      std::string::npos) << what;
            const QeMatrix4& p = platform->transform;
            const QeMatrix4& d = driver->transform;
            // The platform's up axis is scaled to its height, so adding that row to the position
            // leads from its foot to its top. With an up axis of (0, 2, 0) the driver stands 2
            // units above the platform's origin.
            const float height = qeVec3Length(p.row[1]);
            EXPECT_NEAR(d.row[3].x, p.row[3].x + p.row[1].x, 0.01f) << what << ": above the platform";
            EXPECT_NEAR(d.row[3].y, p.row[3].y + p.row[1].y, 0.01f) << what << ": on its top, " << height << " m up";
            EXPECT_NEAR(d.row[3].z, p.row[3].z + p.row[1].z, 0.01f) << what;
            // The platform's z runs inside, away from the road; the driver looks down its own +z.
            const float facing = qeVec3Dot(d.row[2], p.row[2]) / qeVec3Length(p.row[2]);
            EXPECT_NEAR(facing, -1.0f, 0.01f) << what << ": facing the road";
        }
    }
}

TEST(TrackWorld, MoversAreSpinningBarsOnTheRoadFollowingTheirTwoNodes)
{
    auto track = buildDataTrack("oval.xml");
    qetool::TrackMover bar;
    bar.distance = 70.0f;
    bar.seconds = 1.5f;
    // The same track without movers is the baseline for the number of objects and for the absence
    // of the spinner's component.
    const qetool::TrackWorld plain = qetool::writeTrackWorld(track->space, "oval");
    const qetool::TrackWorld world = qetool::writeTrackWorld(track->space, "oval", {}, {bar});
    EXPECT_EQ(plain.templates.find("MoverSpinner"), std::string::npos) << "a track without movers is unchanged";
    // One mover adds three objects: the two nodes it follows and the bar itself. They come at the
    // end of the list with the bar last, which is why the half-turn node is looked up third from
    // the end.
    ASSERT_EQ(world.objects.size(), plain.objects.size() + 3);
    const qetool::TrackWorldObject& half = world.objects[world.objects.size() - 3];
    const qetool::TrackWorldObject& spinner = world.objects.back();
    EXPECT_EQ(half.name, "mover_00_half");
    // The node for the half turn carries 180 degrees. The bar refers to both nodes by name in its
    // overrides, so their names and the bar's must change together.
    EXPECT_NE(half.overrides.find("\"Angle\" type=\"float\" value=\"180\""), std::string::npos) << half.overrides;
    EXPECT_EQ(spinner.name, "mover_00");
    EXPECT_EQ(spinner.templateName, "oval_spinner");
    EXPECT_NE(spinner.overrides.find("value=\"mover_00_half\""), std::string::npos);
    EXPECT_NE(spinner.overrides.find("value=\"mover_00_full\""), std::string::npos);
    const game::TrackVolume* v = track->space.findVolumeAt(spinner.transform.row[3], nullptr, false);
    ASSERT_NE(v, nullptr) << "the bar stands on the road";
    EXPECT_NEAR(track->space.getTrackDistanceAt(spinner.transform, nullptr), 70.0f, 1.0f);
    for (const char* component : {"MoverBase", "MoverSpinner", "Collection", "MoverNode", "StaticPhysics"})
        EXPECT_NE(world.templates.find(std::string("type=\"") + component + "\""), std::string::npos) << component;
    EXPECT_NE(world.instances.find("template=\"oval_mover_node\""), std::string::npos);
    qetool::TrackMover beyond;
    // A distance that the lap does not reach. As with the cameras, a single misplaced mover leaves
    // the entire world without objects.
    beyond.distance = 9000.0f;
    EXPECT_TRUE(qetool::writeTrackWorld(track->space, "oval", {}, {beyond}).objects.empty());
}

TEST(TrackWorld, CornersPlaceATriggerAcrossTheRoadAndTwoFlagsBesideItAtEachEnd)
{
    auto track = buildDataTrack("oval.xml");
    qetool::TrackModeContent modes;
    // Each corner has the distance of its entry, that of its exit and a name. The second is left
    // unnamed to show that the name is then not written.
    modes.corners = {{120.0f, 385.0f, "North Bend"}, {625.0f, 890.0f, ""}};
    const qetool::TrackWorld plain = qetool::writeTrackWorld(track->space, "oval");
    const qetool::TrackWorld world = qetool::writeTrackWorld(track->space, "oval", {}, {}, {}, modes);
    EXPECT_EQ(plain.templates.find("CornerSpawnCmp"), std::string::npos) << "a track without corners is unchanged";
    // Each corner has two ends, and each end has one trigger and two flags: 2 * 2 * 3 = 12
    // objects.
    ASSERT_EQ(world.objects.size(), plain.objects.size() + 12);
    auto find = [&world](const std::string& name) -> const qetool::TrackWorldObject* {
        for (const qetool::TrackWorldObject& o : world.objects)
            if (o.name == name)
                return &o;
        return nullptr;
    };
    // Describes one expected object. A flag of -1 stands for the trigger itself, while 0 and 1 are
    // the flags on the two sides of the road.
    struct Piece {
        uint32_t corner;
        bool exit;
        int32_t flag;
        const char* templateName;
        float distance;
    };
    // A selection of the twelve objects that covers both ends, both corners, both sides and the
    // three templates. Flags at an exit have a template of their own, while entry and exit
    // triggers share one and differ by their override.
    const Piece pieces[] = {
        {0, false, -1, "oval_corner_trigger", 120.0f}, {0, true, -1, "oval_corner_trigger", 385.0f},
        {0, false, 0, "oval_corner_flag", 120.0f},     {0, false, 1, "oval_corner_flag", 120.0f},
        {0, true, 0, "oval_corner_flag_end", 385.0f},  {1, true, 1, "oval_corner_flag_end", 890.0f},
    };
    for (const Piece& p : pieces) {
        const std::string name = qetool::trackCornerPieceName(p.corner, p.exit, p.flag);
        const qetool::TrackWorldObject* o = find(name);
        ASSERT_NE(o, nullptr) << name;
        EXPECT_EQ(o->templateName, p.templateName) << name;
        // The distance along the lap is checked for the triggers alone, because the flags stand
        // beside the road, outside its volumes.
        if (p.flag < 0) {
            EXPECT_NEAR(track->space.getTrackDistanceAt(o->transform, nullptr), p.distance, 1.0f) << name;
        }
        // The id is the corner's index from 0 and is the same on each of its pieces, which ties
        // the flags to their triggers.
        char id[64];
        std::snprintf(id, sizeof(id), "\"cornerID\" type=\"int32\" value=\"%u\"", p.corner);
        EXPECT_NE(o->overrides.find(id), std::string::npos) << name << o->overrides;
        EXPECT_NE(o->overrides.find(p.exit ? "\"CornerExit\" type=\"bool\" value=\"true\"" : "\"CornerExit\" type=\"bool\" value=\"false\""),
                  std::string::npos)
            << name;
        const game::TrackVolume* v = track->space.findVolumeAt(o->transform.row[3], nullptr, false);
        if (p.flag < 0) {
            EXPECT_NE(v, nullptr) << "the trigger box stands on the road: " << name;
        }
    }
    EXPECT_NE(find("corner_00_entry")->overrides.find("value=\"North Bend\""), std::string::npos);
    // The name is written on the entry trigger alone, so the exit has to be matched to its corner
    // by the id.
    EXPECT_EQ(find("corner_00_exit")->overrides.find("cornerName"), std::string::npos) << "the entry names the corner";
    EXPECT_EQ(find("corner_01_entry")->overrides.find("cornerName"), std::string::npos) << "no name";
    // The flags stand either side of the road, clear of it.
    const qetool::TrackWorldObject& left = *find("corner_00_entry_flag_0");
    const qetool::TrackWorldObject& right = *find("corner_00_entry_flag_1");
    // The vector from one flag to the other. Its length must exceed 20 units, which sets them
    // apart, and the later lookup finds no volume at the left one.
    const qevo::QeVector4 across = qeVec4Subtract(right.transform.row[3], left.transform.row[3]);
    EXPECT_GT(std::sqrt(qeVec3Dot(across, across)), 20.0f);
    const qevo::QeVector4 entry = find("corner_00_entry")->transform.row[3];
    // The point halfway between the flags must fall on the trigger in x and z. The height is left
    // out because the trigger box is raised from the road.
    EXPECT_NEAR(0.5f * (left.transform.row[3].x + right.transform.row[3].x), entry.x, 1.0f) << "the trigger between them (lifted along the banked up axis)";
    EXPECT_NEAR(0.5f * (left.transform.row[3].z + right.transform.row[3].z), entry.z, 1.0f);
    EXPECT_EQ(track->space.findVolumeAt(left.transform.row[3], nullptr, false), nullptr) << "off the road";
    for (const char* type : {"\"CornerTrigger\"", "\"CornerFlag\"", "\"CornerFlagEnd\"", "\"CornerSpawnCmp\""})
        EXPECT_NE(world.templates.find(type), std::string::npos) << type;
    qetool::TrackModeContent beyond;
    // The entry is on the track and the exit is not, which is enough for the whole world to be
    // refused.
    beyond.corners = {{100.0f, 9000.0f, ""}};
    EXPECT_TRUE(qetool::writeTrackWorld(track->space, "oval", {}, {}, {}, beyond).objects.empty());
}

TEST(TrackWorld, GatesAreTriggerBoxesAcrossTheRoadInTheirColourAndTrophySpawnPointsStandOnIt)
{
    auto track = buildDataTrack("oval.xml");
    qetool::TrackModeContent modes;
    // Each gate has its distance and its colour number; a trophy spawn point is just a distance.
    modes.gates = {{50.0f, 0}, {300.0f, 2}};
    modes.trophies = {30.0f, 90.0f, 150.0f};
    const qetool::TrackWorld plain = qetool::writeTrackWorld(track->space, "oval");
    const qetool::TrackWorld world = qetool::writeTrackWorld(track->space, "oval", {}, {}, {}, modes);
    EXPECT_EQ(plain.templates.find("GateSpawnaComp"), std::string::npos) << "a track without gates is unchanged";
    // Two gates and three trophy spawn points make the 5 additional objects.
    ASSERT_EQ(world.objects.size(), plain.objects.size() + 5);
    auto find = [&world](const std::string& name) -> const qetool::TrackWorldObject* {
        for (const qetool::TrackWorldObject& o : world.objects)
            if (o.name == name)
                return &o;
        return nullptr;
    };
    // Names count from 0, so index 1 is the second gate, at 300 with colour 2. In the same way
    // index 2 below is the third trophy point, at 150.
    const qetool::TrackWorldObject* gate = find(qetool::trackGateName(1));
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->templateName, "oval_points_gate");
    EXPECT_NE(gate->overrides.find("\"GateColour\" type=\"int32\" value=\"2\""), std::string::npos);
    EXPECT_NE(track->space.findVolumeAt(gate->transform.row[3], nullptr, false), nullptr) << "on the road";
    EXPECT_NEAR(track->space.getTrackDistanceAt(gate->transform, nullptr), 300.0f, 2.0f);
    const qetool::TrackWorldObject* spawn = find(qetool::trackTrophySpawnName(2));
    ASSERT_NE(spawn, nullptr);
    EXPECT_EQ(spawn->templateName, "oval_trophy_spawner");
    EXPECT_NEAR(track->space.getTrackDistanceAt(spawn->transform, nullptr), 150.0f, 2.0f);
    for (const char* text : {"\"PointsGate\"", "\"GateSpawnaComp\"", "\"Trophy\"", "\"spawningActive\" type=\"bool\" value=\"false\""})
        EXPECT_NE(world.templates.find(text), std::string::npos) << text;
    // The trophy distances are checked against the lap as well, even when the track has no gates.
    qetool::TrackModeContent beyond;
    beyond.trophies = {9000.0f};
    EXPECT_TRUE(qetool::writeTrackWorld(track->space, "oval", {}, {}, {}, beyond).objects.empty());
}

// The figure eight's objects: each kind has its template once, the slider runs along a spline
// document of its own across the road, the lily pads lie in the road with their tops just above
// it, the gate and the fountain stand beside the road.
TEST(TrackWorld, TrackObjectsStandWhereTheSourcePlacesThem)
{
    auto track = buildDataTrack("figure8.xml");
    qetool::TrackSource source;
    ASSERT_EQ(qetool::readTrackSourceFile((qetest::sourceDir() + "/data/tracks/figure8.xml").c_str(), &source), QE_OK);
    // Two lily pads, a slider, a gate, a fountain and a travellator. The checks below name their
    // objects by kind and number, so a change to the data file shows up here first.
    ASSERT_EQ(source.objects.size(), 6u);
    const qetool::TrackWorld world = qetool::writeTrackWorld(track->space, "figure8", source.cameras, source.movers, source.objects);
    ASSERT_FALSE(world.objects.empty());
    for (const char* component : {"MoverSpline", "ShortcutGate", "Travellator", "Lillypad", "Fountain", "MoverSpinner"})
        EXPECT_NE(world.templates.find(std::string("type=\"") + component + "\""), std::string::npos) << component;
    size_t templates = 0;
    // Counts the template elements that were really written, to compare them with the count
    // attribute. The space after the word keeps the enclosing templates element out of the count.
    for (size_t at = world.templates.find("<template "); at != std::string::npos; at = world.templates.find("<template ", at + 1))
        ++templates;
    EXPECT_NE(world.templates.find("<templates count=\"" + std::to_string(templates) + "\">"), std::string::npos);
    EXPECT_EQ(world.templates.find("name=\"figure8_lilypad\"", world.templates.find("name=\"figure8_lilypad\"") + 1),
              std::string::npos) << "one template for both pads";

    auto find = [&](const char* name) -> const qetool::TrackWorldObject* {
        for (const qetool::TrackWorldObject& o : world.objects)
            if (o.name == name)
                return &o;
        return nullptr;
    };
    for (const char* name : {"lilypad_00", "lilypad_01"}) {
        const qetool::TrackWorldObject* pad = find(name);
        ASSERT_NE(pad, nullptr) << name;
        EXPECT_NE(track->space.findVolumeAt(pad->transform.row[3], nullptr, false), nullptr) << name << " in the road";
        QeMatrix4 road;
        // The road's frame is taken at the pad's own distance along the lap, so the height is
        // measured from the road right under the pad.
        ASSERT_TRUE(track->space.getTransformAtDistance(&road, track->space.getTrackDistanceAt(pad->transform, nullptr), nullptr));
        const QeVector4 up = road.row[1];
        const QeVector4 rel = qeVec4Subtract(pad->transform.row[3], road.row[3]);
        // The pad's origin is its middle, so half the thickness is added to reach its top. With a
        // thickness of 0.4 and an origin 0.1 below the road, the top would be at -0.1 + 0.2 = 0.1
        // above it.
        EXPECT_NEAR(qeVec3Dot(rel, up) + 0.5f * qetool::TrackObjectLayout::kPadThickness,
                    qetool::TrackObjectLayout::kPadTopAboveRoad, 0.05f) << name << ": its top just above the road";
    }
    const qetool::TrackWorldObject* slider = find("slider_00");
    ASSERT_NE(slider, nullptr);
    ASSERT_EQ(world.documents.size(), 1u);
    EXPECT_NE(std::find(world.assetNames.begin(), world.assetNames.end(), world.documents[0].uri), world.assetNames.end());
    char guid[64];
    // An object refers to its spline by the asset id computed from the document's URI, not by the
    // URI, so the two must come from the same text.
    snprintf(guid, sizeof(guid), "0x%016llx", static_cast<unsigned long long>(qetool::trackAssetId(world.documents[0].uri)));
    EXPECT_NE(slider->overrides.find(guid), std::string::npos) << "the slider names its spline";
    size_t knots = 0;
    for (size_t at = world.documents[0].text.find("<Knot"); at != std::string::npos; at = world.documents[0].text.find("<Knot", at + 1))
        ++knots;
    EXPECT_EQ(knots, 3u) << "across the road and back";
    // The expected distance is taken from the data file itself, so the slider can be moved there
    // without changing the test.
    const auto sliderPlace = std::find_if(source.objects.begin(), source.objects.end(),
                                          [](const qetool::TrackObjectPlace& o) { return o.kind == qetool::eObjectSlider; });
    ASSERT_NE(sliderPlace, source.objects.end());
    EXPECT_NEAR(track->space.getTrackDistanceAt(slider->transform, nullptr), sliderPlace->distance, 1.0f);
    for (const char* name : {"gate_00", "fountain_00"}) {
        const qetool::TrackWorldObject* beside = find(name);
        ASSERT_NE(beside, nullptr) << name;
        EXPECT_EQ(track->space.findVolumeAt(beside->transform.row[3], nullptr, false), nullptr) << name << " off the road";
    }
    const qetool::TrackWorldObject* belt = find("travellator_00");
    ASSERT_NE(belt, nullptr);
    EXPECT_NE(track->space.findVolumeAt(belt->transform.row[3], nullptr, false), nullptr);
    EXPECT_NE(belt->overrides.find("\"Speed\" type=\"float\" value=\"4\""), std::string::npos);

    // Nothing but the distance is set, so an object of the default kind is what gets refused here.
    qetool::TrackObjectPlace beyond;
    beyond.distance = 9000.0f;
    EXPECT_TRUE(qetool::writeTrackWorld(track->space, "figure8", {}, {}, {beyond}).objects.empty());
}

// A generated track's train: one spawner object on its own template (the carriages' model, solid
// body and sway clip, its spline document, speed and start time), standing at the first knot of a closed loop that lies
// wholly off the road and is long enough for three carriages 59 m apart.
TEST(TrackWorld, AGeneratedTracksTrainLoopsBesideTheRoad)
{
    qetool::TestTrackOptions options;
    options.train = true;
    const qetool::TrackSource source = qetool::makeTestTrack(options);
    ASSERT_EQ(source.objects.size(), 1u);
    qetool::TrackSource again;
    // Writes the source out and reads it back, so an object kind that one side does not know is
    // caught before the world is built.
    const std::string text = qetool::writeTrackSource(source);
    ASSERT_EQ(qetool::readTrackSource(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), &again), QE_OK);
    ASSERT_EQ(again.objects.size(), 1u);
    EXPECT_EQ(again.objects[0].kind, qetool::eObjectTrain) << "the source reads the train back";

    auto track = buildTrack(source);
    const qetool::TrackWorld world = qetool::writeTrackWorld(track->space, "trains", {}, {}, source.objects);
    const qetool::TrackWorldObject* train = nullptr;
    for (const qetool::TrackWorldObject& o : world.objects)
        train = o.name == "train_00" ? &o : train;
    ASSERT_NE(train, nullptr);
    EXPECT_EQ(train->templateName, "trains_train");
    const size_t at = world.templates.find("<template name=\"trains_train\">");
    ASSERT_NE(at, std::string::npos);
    const std::string spawnerTemplate = world.templates.substr(at, world.templates.find("</template>", at) - at);
    EXPECT_NE(spawnerTemplate.find("type=\"TrainSpawner\""), std::string::npos);
    struct CarriagePart {
        const char* property;
        const char* uri;
    };
    // The carriage's model, body and clip come from fixed URIs that do not contain the track's
    // name, so they are the same for each track with a train. They sit in the template, while the
    // spline, speed and start time belong to the object's overrides.
    for (const CarriagePart& part : {CarriagePart{"ModelURI", qetool::kTrainCarriageModel},
                                     CarriagePart{"CollisionURI", qetool::kTrainCarriageBody},
                                     CarriagePart{"AnimationURI", qetool::kTrainCarriageClip}}) {
        char value[112];
        snprintf(value, sizeof(value), "name=\"%s\" type=\"assetguid\" value=\"0x%016llx\"", part.property,
                 static_cast<unsigned long long>(qetool::trackAssetId(part.uri)));
        EXPECT_NE(spawnerTemplate.find(value), std::string::npos) << part.property;
    }
    for (const char* flag : {"enableCollision", "enableAnimation"})
        EXPECT_NE(spawnerTemplate.find(std::string("name=\"") + flag + "\" type=\"bool\" value=\"true\""),
                  std::string::npos)
            << flag << ": the carriages are solid and sway";

    ASSERT_EQ(world.documents.size(), 1u);
    const qetool::TrackWorldDocument& loop = world.documents[0];
    EXPECT_NE(std::find(world.assetNames.begin(), world.assetNames.end(), loop.uri), world.assetNames.end());
    char guid[64];
    snprintf(guid, sizeof(guid), "0x%016llx", static_cast<unsigned long long>(qetool::trackAssetId(loop.uri)));
    EXPECT_NE(train->overrides.find(std::string("\"Spline\" type=\"assetguid\" value=\"") + guid), std::string::npos);
    EXPECT_NE(train->overrides.find("\"Speed\" type=\"float\" value=\"12\""), std::string::npos);
    EXPECT_NE(train->overrides.find("\"StartTime\" type=\"float\" value=\"2\""), std::string::npos);
    EXPECT_NE(loop.text.find("closed=\"true\""), std::string::npos);

    std::vector<QeVector4> knots; // stored y-up, as the movers read them
    for (size_t k = loop.text.find("<Knot"); k != std::string::npos; k = loop.text.find("<Knot", k + 1)) {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        // The return value of 3 makes sure that all the coordinates were read. The next line turns
        // the document's z-up order into y-up, as for the camera's flight.
        ASSERT_EQ(sscanf(loop.text.c_str() + k, "<Knot x=\"%f\" y=\"%f\" z=\"%f\"", &x, &y, &z), 3);
        knots.push_back(QeVector4{x, z, -y, 1.0f});
    }
    ASSERT_EQ(knots.size(), 16u);
    float length = 0.0f;
    for (size_t i = 0; i < knots.size(); ++i) {
        EXPECT_EQ(track->space.findVolumeAt(knots[i], nullptr, false), nullptr) << "knot " << i << " off the road";
        // The modulo joins the last knot to the first, so the closing stretch counts too: with 16
        // knots, i = 15 measures from knot 15 to knot 0. The length is the sum of straight lines
        // between the knots.
        length += qeVec3Length(qeVec4Subtract(knots[(i + 1) % knots.size()], knots[i]));
    }
    // Holds for a loop longer than 118 and not longer than 177 units, that is more than two
    // spacings and at most three. A change to the loop's shape has to stay within those limits to
    // keep three carriages.
    EXPECT_EQ(std::ceil(length / 59.0f), 3.0f) << length;
    EXPECT_LT(qeVec3Length(qeVec4Subtract(train->transform.row[3], knots[0])), 0.01f) << "the spawner at the first knot";
}

// A generated track's spline jump: a trigger zone across the road on its own template (the zone,
// the path and the trigger, with the ride time), its path a document of its own that leaves from
// the trigger a kart's body above the road, rises over the road and comes down on it further on.
TEST(TrackWorld, AGeneratedTracksJumpArcsOverTheRoadFromItsTrigger)
{
    qetool::TestTrackOptions options;
    options.jump = true;
    const qetool::TrackSource source = qetool::makeTestTrack(options);
    ASSERT_EQ(source.objects.size(), 1u);
    // The jump takes the same way through the text and back as the train, to show that its kind
    // survives.
    const std::string text = qetool::writeTrackSource(source);
    qetool::TrackSource again;
    ASSERT_EQ(qetool::readTrackSource(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), &again), QE_OK);
    ASSERT_EQ(again.objects.size(), 1u);
    EXPECT_EQ(again.objects[0].kind, qetool::eObjectJump) << "the source reads the jump back";

    auto track = buildTrack(source);
    const qetool::TrackWorld world = qetool::writeTrackWorld(track->space, "jumps", {}, {}, source.objects);
    const qetool::TrackWorldObject* jump = nullptr;
    for (const qetool::TrackWorldObject& o : world.objects)
        jump = o.name == "jump_00" ? &o : jump;
    ASSERT_NE(jump, nullptr);
    const size_t at = world.templates.find("<template name=\"jumps_jump\">");
    ASSERT_NE(at, std::string::npos);
    const std::string jumpTemplate = world.templates.substr(at, world.templates.find("</template>", at) - at);
    for (const char* component : {"type=\"StaticPhysics\"", "type=\"SplineAnimation\"", "type=\"SplineJmpTrigr\""})
        EXPECT_NE(jumpTemplate.find(component), std::string::npos) << component;
    EXPECT_NE(jumpTemplate.find("\"isTriggerZone\" type=\"bool\" value=\"true\""), std::string::npos);
    EXPECT_NE(jump->overrides.find("\"jumpDuration\" type=\"float\" value=\"2\""), std::string::npos);

    ASSERT_EQ(world.documents.size(), 1u);
    const qetool::TrackWorldDocument& path = world.documents[0];
    char guid[64];
    snprintf(guid, sizeof(guid), "0x%016llx", static_cast<unsigned long long>(qetool::trackAssetId(path.uri)));
    EXPECT_NE(jump->overrides.find(std::string("\"SplineAsset\" type=\"assetguid\" value=\"") + guid), std::string::npos);
    std::vector<QeVector4> knots; // stored y-up, as the path reads them
    for (size_t k = path.text.find("<Knot"); k != std::string::npos; k = path.text.find("<Knot", k + 1)) {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        ASSERT_EQ(sscanf(path.text.c_str() + k, "<Knot x=\"%f\" y=\"%f\" z=\"%f\"", &x, &y, &z), 3);
        knots.push_back(QeVector4{x, z, -y, 1.0f});
    }
    // The middle knot is taken as the top of the arc below, so the number of knots matters to
    // these checks as well as to the writer.
    ASSERT_EQ(knots.size(), size_t(qetool::TrackObjectLayout::kJumpKnots));
    const QeVector4 trigger = jump->transform.row[3];
    const QeVector4 first = knots.front(), top = knots[knots.size() / 2], last = knots.back();
    // Just the horizontal distance is compared, as the path starts at a different height from the
    // middle of the trigger.
    EXPECT_LT(std::hypot(first.x - trigger.x, first.z - trigger.z), 0.01f) << "the path leaves from the trigger";
    EXPECT_NEAR(top.y - first.y, qetool::TrackObjectLayout::kJumpHeight, 0.01f) << "flat test track";
    // The path comes down to the height it left from, which can be asked for only because the
    // generated track is flat here.
    EXPECT_NEAR(last.y, first.y, 0.01f);
    EXPECT_NEAR(std::hypot(last.x - first.x, last.z - first.z), 40.0f, 0.5f) << "40 units of road on";
    for (size_t i = 0; i < knots.size(); ++i) {
        // Each knot is brought down to the height of the first one before the lookup, so the check
        // asks whether the road lies under the knot and is not misled by the height of the arc.
        const QeVector4 below = {knots[i].x, first.y, knots[i].z, 1.0f};
        EXPECT_NE(track->space.findVolumeAt(below, nullptr, false), nullptr) << "knot " << i << " over the road";
    }
}

TEST(TrackWorld, AFormattedTextLongerThanALineIsKeptWhole)
{
    // 700 characters do not fit into a short line buffer, so a fixed-size format would cut the
    // text. The result must have 704 characters: the "<" that was there before, the 700, the bar
    // and the two digits. It also shows that the text is appended and not replaced.
    const std::string longText(700, 'x');
    std::string out = "<";
    qetool::appendFormat(&out, "%s|%d", longText.c_str(), 42);
    EXPECT_EQ(out, "<" + longText + "|42");
}

TEST(TrackWorld, TheProjectTracksTimeTwoCornersEachAndCarryGatesAndTrophySpawnPoints)
{
    for (const char* file : {"oval.xml", "figure8.xml"}) {
        qetool::TrackSource source;
        ASSERT_EQ(qetool::readTrackSourceFile((qetest::sourceDir() + "/data/tracks/" + file).c_str(), &source), QE_OK) << file;
        ASSERT_EQ(source.modes.corners.size(), 2u) << file;
        // The gates and trophies are lower limits, so the project's tracks may gain more of them,
        // while the number of corners is exact.
        EXPECT_GE(source.modes.gates.size(), 9u) << file;
        EXPECT_GE(source.modes.trophies.size(), 12u) << file;
        for (const qetool::TrackCorner& corner : source.modes.corners)
            EXPECT_FALSE(corner.name.empty()) << file;
    }
}

// The pit lane of a track with one: its zone across the lane at the lane's middle, and the lane
// object whose trigger watches that zone (by the zone's unique id), with the presence and event
// components a trigger needs. A track without a pit lane has neither, and a row of repair
// pickups instead.
TEST(TrackWorld, APitLaneHasItsZoneAndTheLaneObjectWatchingIt)
{
    qetool::TestTrackOptions options;
    options.pitLane = true;
    auto track = buildTestTrack(options);
    const qetool::TrackWorld world = qetool::writeTrackWorld(track->space, "pits");
    const std::string name = qetool::trackPitLaneName(0);
    const qetool::TrackWorldObject* zone = nullptr;
    const qetool::TrackWorldObject* lane = nullptr;
    for (const qetool::TrackWorldObject& o : world.objects) {
        // One pass finds both objects. The comparison is with the full name, as the zone's name is
        // the lane's with a suffix.
        zone = o.name == name + "_zone" ? &o : zone;
        lane = o.name == name ? &o : lane;
    }
    ASSERT_NE(zone, nullptr);
    ASSERT_NE(lane, nullptr);
    const game::TrackVolume* v = track->space.findVolumeAt(zone->transform.row[3], nullptr, false);
    ASSERT_NE(v, nullptr) << "the zone stands in a volume";
    EXPECT_EQ(v->getKind(), game::kTrackPit);
    EXPECT_NE(zone->overrides.find("\"12.000,4.000,6.000\""), std::string::npos) << "across the whole lane";
    // The zone's unique id is what the instances document writes for it.
    const std::string zoneInstance = "<instance name=\"" + name + "_zone\" uniqueid=\"";
    const size_t at = world.instances.find(zoneInstance);
    ASSERT_NE(at, std::string::npos);
    const std::string zoneId = world.instances.substr(at + zoneInstance.size(), 32);
    EXPECT_NE(lane->overrides.find("name=\"zoneObject\" type=\"worldobjectid\" value=\"" + zoneId + "\""), std::string::npos);
    for (const char* component : {"type=\"Exist\"", "type=\"Event\"", "type=\"Trigger\"", "type=\"PitLaneComponent\"",
                                  "type=\"StaticPhysics\""})
        EXPECT_NE(world.templates.find(component), std::string::npos) << component;

    // The default options have no pit lane, so this world shows what the lane replaces: it has the
    // repair row that the first one lacks.
    auto plain = buildTestTrack(qetool::TestTrackOptions());
    const qetool::TrackWorld none = qetool::writeTrackWorld(plain->space, "plain");
    EXPECT_EQ(none.templates.find("PitLaneComponent"), std::string::npos);
    EXPECT_EQ(none.instances.find(name), std::string::npos);
    // Repair pickups mend damaged karts only where no pit lane does.
    EXPECT_EQ(world.instances.find("repair_row_"), std::string::npos);
    EXPECT_EQ(world.templates.find("\"RepairPickup\""), std::string::npos);
    // The name gives the row and the lane, both from 0, so 0_3 is the last of the four lanes.
    EXPECT_NE(none.instances.find("repair_row_0_3"), std::string::npos);
    EXPECT_NE(none.templates.find("\"RepairPickup\""), std::string::npos);
}

// A shortcut the generated branch track's source has the track open (as the build generates it)
// gets the graph that opens it for its seconds, an event-graph asset packed after the instances
// and named in the project's asset names; a shortcut without the need, or opened for no time,
// gets none.
TEST(TrackWorld, AShortcutTheTrackOpensGetsItsOpeningGraphAfterTheInstances)
{
    qetool::TestTrackOptions options;
    options.pitLane = options.startShortcut = options.train = options.jump = true;
    options.shortcutNeedsActivation = true;
    options.shortcutOpenedFor = 60.0f;
    // The source goes through its text form, so the two settings for the opening have to survive
    // writing and reading before the world can use them.
    const std::string text = qetool::writeTrackSource(qetool::makeTestTrack(options));
    qetool::TrackSource source;
    ASSERT_EQ(qetool::readTrackSource(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), &source), QE_OK);
    auto track = buildTrack(source);
    const qetool::TrackWorld world =
        qetool::writeTrackWorld(track->space, "branch_test", {}, {}, source.objects, {}, {}, source.branches);
    // The 0 counts shortcuts and not branches: the same shortcut is branch 1 of the source, as the
    // loop at the end shows.
    const std::string uri = qetool::trackShortcutOpeningUri("branch_test", 0);
    EXPECT_EQ(uri, "iaid://ixo_package/tracks/branch_test_shortcut_00_opening.xml");
    const qetool::TrackWorldDocument* graph = nullptr;
    for (const qetool::TrackWorldDocument& d : world.documents)
        graph = d.uri == uri ? &d : graph;
    ASSERT_NE(graph, nullptr);
    EXPECT_STREQ(graph->type, qetool::kEventGraphDocumentType);
    // The document must be exactly the graph made for that shortcut and its 60 seconds.
    EXPECT_EQ(graph->text, qetool::shortcutOpeningGraph(0, 60.0f));
    const size_t packed = world.bundle.find("<asset name=\"" + uri + "\" type=\"EVGT\" section=\"syst\"");
    ASSERT_NE(packed, std::string::npos) << world.bundle;
    EXPECT_GT(packed, world.bundle.find("type=\"INST\"")) << "it runs once the objects are there";
    // Since no dependency leads to the graph, its place after the instances in the bundle is what
    // puts it behind the objects.
    EXPECT_EQ(world.bundle.find("<dependency name=\"" + uri + "\"/>"), std::string::npos) << "no object names it";
    const std::string names = qetest::readFile(qetest::sourceDir() + "/data/system/asset_names.xml");
    for (const std::string& name : world.assetNames) {
        char row[256];
        snprintf(row, sizeof(row), "guid=\"0x%016llx\" name=\"%s\"", static_cast<unsigned long long>(qetool::trackAssetId(name)),
                 name.c_str());
        EXPECT_NE(names.find(row), std::string::npos) << row;
    }

    // Each pass takes away one of the two conditions. With 0 seconds the need for activation stays
    // but there is no time to open for; with 60 seconds the time stays but the need is gone.
    // Neither may produce a graph.
    for (float seconds : {0.0f, 60.0f}) {
        qetool::TrackSource other = source;
        other.branches[1].openedFor = seconds;
        other.branches[1].needsActivation = seconds == 0.0f;
        const qetool::TrackWorld none =
            qetool::writeTrackWorld(track->space, "branch_test", {}, {}, source.objects, {}, {}, other.branches);
        EXPECT_EQ(none.bundle.find("type=\"EVGT\""), std::string::npos) << seconds;
        // Exactly one document fewer: the paths of the train and the jump are still written, and
        // just the graph is gone.
        EXPECT_EQ(none.documents.size(), world.documents.size() - 1) << seconds;
    }
}

// Each sequencer document becomes an XML asset of the track with an object of its own whose
// "Sequencer" component names it; the instances depend on it, and a world without documents has
// neither.
TEST(TrackWorld, EachSequencerDocumentGetsItsAssetAndItsSequencerObject)
{
    auto track = buildDataTrack("oval.xml");
    const qetool::TrackWorld plain = qetool::writeTrackWorld(track->space, "oval");
    EXPECT_EQ(plain.templates.find("type=\"Sequencer\""), std::string::npos);
    // The texts are opaque to the writer as far as this test goes: one has a sequence and the
    // other is empty, and both must be stored unchanged.
    const std::vector<std::string> docs = {"<Sequencer><Sequence name=\"grid\"/></Sequencer>", "<Sequencer/>"};
    const qetool::TrackWorld world = qetool::writeTrackWorld(track->space, "oval", {}, {}, {}, {}, docs);
    ASSERT_EQ(world.objects.size(), plain.objects.size() + 2);
    for (size_t i = 0; i < docs.size(); ++i) {
        const std::string uri = "iaid://ixo_package/tracks/oval_sequencer_" + std::to_string(i) + ".xml";
        // The sequencer objects come after those of the plain track, in the order of the
        // documents, so document i belongs to the object at the plain count plus i.
        const qetool::TrackWorldObject& o = world.objects[plain.objects.size() + i];
        EXPECT_EQ(o.name, "sequencer_" + std::to_string(i));
        EXPECT_EQ(o.templateName, "oval_sequencer");
        char guid[32];
        std::snprintf(guid, sizeof guid, "0x%016llx", static_cast<unsigned long long>(qetool::trackAssetId(uri)));
        EXPECT_NE(o.overrides.find("name=\"sequencerData\" type=\"assetguid\" value=\"" + std::string(guid) + "\""),
                  std::string::npos) << o.overrides;
        bool written = false;
        for (const qetool::TrackWorldDocument& d : world.documents)
            written = written || (d.uri == uri && d.text == docs[i]);
        EXPECT_TRUE(written) << uri;
        EXPECT_NE(world.bundle.find("name=\"" + uri + "\" type=\"KXML\""), std::string::npos) << uri;
        EXPECT_NE(world.bundle.find("<dependency name=\"" + uri + "\"/>"), std::string::npos) << "the instances need it";
    }
    // The component in the shared template has no values of its own; which document it plays comes
    // from the override of each object.
    EXPECT_NE(world.templates.find("<component name=\"sequencer\" type=\"Sequencer\"/>"), std::string::npos);
}
