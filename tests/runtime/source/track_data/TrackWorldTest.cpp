// The project tracks' world content: the grid stands behind the start line in slot order, two
// staggered columns on the road, the start line at lap distance 0, a racing-line trigger after
// each racing-line patch, and the bundle packs the documents, ground and objects it names.
#include "builder/TrackWorld.h"

#include "TrackSpaceTestTracks.h"
#include "builder/TrackGround.h"
#include "builder/TrackRender.h"
#include "support/QeTestSupport.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace qevo;
using qetool::TrackWorldLayout;

TEST(TrackWorld, TheGridStandsBehindTheStartLineInSlotOrder)
{
    for (const char* file : {"oval.xml", "figure8.xml"}) {
        SCOPED_TRACE(file);
        auto track = buildDataTrack(file);
        const float length = track->space.getMainLength();
        const qetool::TrackWorld world = qetool::writeTrackWorld(track->space, "t");
        float previousBack = 0.0f;
        uint32_t grid = 0;
        for (const qetool::TrackWorldObject& o : world.objects) {
            if (o.gridIndex < 0)
                continue;
            EXPECT_EQ(o.gridIndex, int32_t(grid)) << o.name;
            const game::TrackVolume* v = track->space.findVolumeAt(o.transform.row[3], nullptr, false);
            ASSERT_NE(v, nullptr) << o.name << " lies on the track";
            EXPECT_EQ(v->getKind(), game::kTrackMain) << o.name;
            const float back = length - track->space.getTrackDistanceAt(o.transform, nullptr);
            EXPECT_GT(back, previousBack) << o.name << " stands behind the slot before it";
            const float expect = TrackWorldLayout::kGridFirstRow + float(grid / 2) * TrackWorldLayout::kGridRowStep +
                                 (grid % 2 == 1 ? TrackWorldLayout::kGridStagger : 0.0f);
            EXPECT_NEAR(back, expect, 0.5f) << o.name;
            previousBack = back;
            ++grid;
        }
        EXPECT_EQ(grid, TrackWorldLayout::kGridSlots);
        QeMatrix4 beyond;
        EXPECT_FALSE(qetool::trackGridTransform(track->space, TrackWorldLayout::kGridSlots, &beyond));
    }
}

TEST(TrackWorld, StartLineTriggersAndBundle)
{
    auto track = buildDataTrack("oval.xml");
    const qetool::TrackWorld world = qetool::writeTrackWorld(track->space, "oval");
    const game::TrackVolumeList* main = track->space.findSpline(game::kTrackMain, 0);
    uint32_t triggers = 0, expectTriggers = 0;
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
            const uint32_t volume = uint32_t(std::stoul(o.name.substr(20)));
            EXPECT_TRUE(qetool::trackGroundHasRacingLine(volume - 1)) << o.name << " follows a patch";
        }
    }
    EXPECT_TRUE(startLine);
    EXPECT_TRUE(trackObject);
    EXPECT_GT(expectTriggers, 0u);
    EXPECT_EQ(triggers, expectTriggers);

    // Every document the track object names is packed in the bundle, before the templates.
    for (const char* suffix : {"_splines.bxml", "_design.bxml", "_art.bxml"}) {
        const std::string uri = std::string("iaid://ixo_package/tracks/oval") + suffix;
        char id[24];
        snprintf(id, sizeof(id), "0x%016llx", static_cast<unsigned long long>(qetool::trackAssetId(uri)));
        EXPECT_NE(world.templates.find(id), std::string::npos) << uri;
        const size_t packed = world.bundle.find("<asset name=\"" + uri + "\" type=\"TSPD\"");
        ASSERT_NE(packed, std::string::npos) << uri;
        EXPECT_LT(packed, world.bundle.find("type=\"TPLT\"")) << uri;
    }
    EXPECT_EQ(world.assetNames.size(), 8u + qetool::trackRenderEntries("oval").size()) << "with the AI spline document";
    EXPECT_NE(world.instances.find("count=\"" + std::to_string(world.objects.size()) + "\""), std::string::npos);

    game::TrackSpace empty(qeGetSystemPool(), 0);
    EXPECT_TRUE(qetool::writeTrackWorld(empty, "none").objects.empty());
}

TEST(TrackWorld, EveryAssetIsNamed)
{
    const std::string names = qetest::readFile(qetest::sourceDir() + "/data/system/asset_names.xml");
    for (const char* track : {"oval", "figure8"}) {
        auto built = buildDataTrack((std::string(track) + ".xml").c_str());
        for (const std::string& uri : qetool::writeTrackWorld(built->space, track).assetNames) {
            char row[256];
            snprintf(row, sizeof(row), "guid=\"0x%016llx\" name=\"%s\"", static_cast<unsigned long long>(qetool::trackAssetId(uri)),
                     uri.c_str());
            EXPECT_NE(names.find(row), std::string::npos) << uri;
        }
    }
}
