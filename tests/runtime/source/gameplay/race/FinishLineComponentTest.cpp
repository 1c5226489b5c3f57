// The finish line marker: its activation on a model with the checker effect (also on the marker
// model the track builder makes, loaded as the renderer loads it), the viewports it is drawn in,
// and its registration with the pickup system.
#include "gameplay/race/FinishLineComponent.h"

#include "builder/TrackRender.h"
#include "runtime/source/gameplay/LoadedRenderAssets.h"
#include "runtime/source/track_data/TrackSpaceTestTracks.h"

#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "game_event_structure/Player.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/race/RaceSystems.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace game;
using namespace qevo;

namespace {

// The marker beside a model on one object; the model has the checker part and the parameters
// the test asks for.
struct MarkerObject {
    MarkerObject(RaceSystemPickup& pickups, bool checkerPart, bool parameters)
    {
        marker.system = &pickups;
        slots[0] = &marker;
        slots[1] = &model;
        world.children = slots;
        world.count = 2;
        marker.parent = &world;
        model.parent = &world;
        if (checkerPart)
            model.addPart("pickup_checkermarker");
        if (parameters) {
            model.addParameter("m_effectAmountGate");
            model.addParameter("m_effectColour");
        }
    }
    ~MarkerObject()
    {
        world.children = nullptr;
        world.count = 0;
    }

    FinishLineComponent marker;
    QeModelComponent model;
    QeWorldObjectComponent world{nullptr};
    QeGameComponent* slots[2] = {};
};

} // namespace

TEST(FinishLineComponent, ActivationNeedsTheCheckerEffect)
{
    struct Case {
        bool part, parameters;
        QEerrno expect;
    };
    const Case cases[] = {{true, true, QE_OK}, {false, true, QE_EDOOFUS}, {true, false, QE_EDOOFUS}};
    for (const Case& c : cases) {
        RaceSystemPickup pickups;
        MarkerObject object(pickups, c.part, c.parameters);
        EXPECT_EQ(object.marker.onActivate(), c.expect) << c.part << c.parameters;
        EXPECT_EQ(pickups.finishLine, c.expect == QE_OK ? &object.marker : nullptr);
        EXPECT_EQ(object.marker.isEffectBound(), c.expect == QE_OK);
        object.marker.onDeactivate();
        EXPECT_EQ(pickups.finishLine, nullptr);
    }
}

TEST(FinishLineComponent, ViewportsAddUpUntilAReset)
{
    RaceSystemPickup pickups;
    MarkerObject object(pickups, true, true);
    ASSERT_EQ(object.marker.onActivate(), QE_OK);
    EXPECT_EQ(object.model.getRenderMask(), FinishLineComponent::kDefaultViewportMask) << "hidden at the start";
    // Four-player split screen: players 1 and 3 reach their final lap.
    EXPECT_EQ(object.marker.showForViewports(1u << 1), QE_OK);
    EXPECT_EQ(object.marker.showForViewports(1u << 3), QE_OK);
    EXPECT_EQ(object.model.getRenderMask(), 0xAu);
    object.marker.reset();
    EXPECT_EQ(object.model.getRenderMask(), FinishLineComponent::kDefaultViewportMask);
    EXPECT_EQ(object.marker.getViewportMask(), FinishLineComponent::kDefaultViewportMask);
}

TEST(FinishLineComponent, AnUnboundMarkerRemembersTheMaskAndAnotherMarkerLeavesTheRegistration)
{
    RaceSystemPickup pickups;
    MarkerObject unbound(pickups, false, true);
    EXPECT_EQ(unbound.marker.showForViewports(1u), QE_EDOOFUS);
    EXPECT_EQ(unbound.marker.getViewportMask(), 1u);

    MarkerObject registered(pickups, true, true);
    ASSERT_EQ(registered.marker.onActivate(), QE_OK);
    MarkerObject other(pickups, true, true);
    other.marker.system = &pickups;
    other.marker.onDeactivate();
    EXPECT_EQ(pickups.finishLine, &registered.marker);
}

// Four local players in split screen; players 0 and 2 start their final lap, a computer driver
// starts its own: only viewports 0 and 2 draw the marker.
TEST(FinishLineComponent, TheRaceManagerShowsTheMarkerToLocalPlayersOnTheirFinalLap)
{
    RaceSystemPickup pickups;
    MarkerObject object(pickups, true, true);
    ASSERT_EQ(object.marker.onActivate(), QE_OK);
    RaceManagerSystem manager;
    RaceManagerSystem::Links links = {};
    links.pickup = &pickups;
    manager.setLinks(links);
    Player locals[4];
    for (int32_t i = 0; i < 4; ++i)
        locals[i].setLocalIndex(i);
    Player computer(Player::eTypeAI);
    for (const Player* player : {&locals[0], &locals[2], &computer, &locals[0]})
        manager.showFinishLineFor(*player);
    EXPECT_EQ(object.marker.getViewportMask(), 0x5u);
    EXPECT_EQ(object.model.getRenderMask(), 0x5u);
}

namespace {

class BuiltMarkerModel : public qetest::LoadedRenderAssets {
protected:
    // Every asset of the track's render content, in the bundle's order: the track builder's
    // files, and the material types and environment materials qe_assetc built.
    void loadTrackRender(const char* track)
    {
        auto built = buildDataTrack((std::string(track) + ".xml").c_str());
        std::vector<qetool::TrackRenderFile> files;
        std::string error;
        ASSERT_TRUE(qetool::writeTrackRender(built->space, track, &files, &error)) << error;
        std::map<std::string, std::vector<uint8_t>> written;
        for (qetool::TrackRenderFile& f : files)
            written[f.path] = std::move(f.bytes);
        auto bytesOf = [&](const std::string& path) {
            auto found = written.find(path);
            return found != written.end() ? found->second : qetest::readBytes(qetest::binaryDir() + "/data/" + path);
        };
        for (const qetool::TrackRenderEntry& e : qetool::trackRenderEntries(track))
            ASSERT_NO_FATAL_FAILURE(loadAsset(e.uri, bytesOf(e.temp), e.data.empty() ? std::vector<uint8_t>() : bytesOf(e.data)));
    }
};

} // namespace

// The oval's finish marker model, loaded with its mesh group, material and material type: the
// marker finds its chequered part and binds both effect values on that part's material, sets them,
// starts hidden and shows in the viewports of the players on their final lap.
TEST_F(BuiltMarkerModel, TheTrackBuildersMarkerActivatesOnItsLoadedModel)
{
    ASSERT_NO_FATAL_FAILURE(loadTrackRender("oval"));
    RaceSystemPickup pickups;
    {
        MarkerObject object(pickups, false, false);
        ASSERT_NO_FATAL_FAILURE(makeModel(object.model, qetool::trackPropModelUri("oval", "finish_marker")));
        EXPECT_EQ(object.model.findPart("pickup_checkermarker"), 0);

        proxies.records.clear();
        ASSERT_EQ(object.marker.onActivate(), QE_OK);
        EXPECT_EQ(pickups.finishLine, &object.marker);
        EXPECT_TRUE(object.marker.amount.found != 0 && object.marker.colour.found != 0)
            << "both values are the part's material registers";
        std::vector<float> colours;
        for (const auto& r : proxies.records)
            if (r.command == 3 && r.payload.size() == 20)
                colours.push_back(r.floatAt(0));
        EXPECT_EQ(colours, (std::vector<float>{1.0f, 0.863f})) << "the amount, then the colour";
        EXPECT_EQ(object.model.getRenderMask(), FinishLineComponent::kDefaultViewportMask);
        EXPECT_EQ(object.marker.showForViewports(1u << 2), QE_OK);
        EXPECT_EQ(object.model.getRenderMask(), 1u << 2);
        object.marker.onDeactivate();
    }
}
