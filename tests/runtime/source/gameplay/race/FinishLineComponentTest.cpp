// The finish line marker: its activation on a model with the checker effect, the viewports it is
// drawn in, and its registration with the pickup system.
#include "gameplay/race/FinishLineComponent.h"

#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "game_event_structure/Player.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/race/RaceSystems.h"

#include <gtest/gtest.h>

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
