// The kart's behaviour objects: the ghost state, the material state, the carried hat, the damage
// object and the call points of attach, reset and detach.
#include "kart/component/KartBehaviour.h"

#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "game_event_structure/PlayerRaceData.h"
#include "kart/component/Kart.h"
#include "kart/module/KartMessages.h"
#include "runtime/source/kart/driving/KartTestWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace game;
using karttest::KartRace;

namespace {

// The fixed order ghost, chrome, default decides the result, not the time at which the switches
// were set. A model that was set to "default" and later to "ghost" would still read "default", so
// use this on models that went through few changes.
std::string materialOf(const qevo::QeModelComponent& model)
{
    const qevo::QeValueName* value = model.getMaterialSwitch("ghost");
    const qevo::QeValueName* chrome = model.getMaterialSwitch("chrome");
    const qevo::QeValueName* plain = model.getMaterialSwitch("default");
    // Every switch is set with the state's name twice: the last one set names the state.
    std::string last;
    for (const auto* v : {value, chrome, plain}) {
        if (v != nullptr && std::string(v->text()) != "")
            last = v->text();
    }
    return last;
}

// Stands in for a carried hat and counts the releases, so a test can tell one release from none or
// two.
struct Hat : KartHatLink {
    void releaseFromKart() override { ++released; }
    int released = 0;
};

} // namespace

TEST(KartGhostState, TheTimerRunsOnlyWithBothBits)
{
    struct Case {
        uint32_t flags;
        float dt;
        uint32_t flagsAfter;
        float timerAfter;
    };
    static const Case cases[] = {{1, 5.0f, 1, 2.0f}, {2, 5.0f, 2, 2.0f}, {3, 1.0f, 3, 1.0f}, {3, 2.5f, 1, 0.0f},
                                 {7, 2.0f, 5, 0.0f}};
    for (const Case& c : cases) {
        KartStateMachine ghost;
        ghost.state = c.flags;
        ghost.timer = 2.0f;
        ghost.update(c.dt);
        EXPECT_EQ(ghost.state, c.flagsAfter) << c.flags << " " << c.dt;
        EXPECT_EQ(ghost.timer, c.timerAfter) << c.flags << " " << c.dt;
    }
}

TEST(KartGhostState, ResetOnAMoverKeepsTheMoversWheelGroup)
{
    KartRace race;
    Kart* kart = race.join();
    kart->stateMachine.state = 1;
    kart->stateMachine.apply();
    EXPECT_EQ(kart->physics.wheelGroup, KartStateMachine::kGhostCollisionGroup);
    EXPECT_TRUE(kart->stateMachine.isResetting());

    // With the kart on a moving track object, a reset must give the wheels the mover's group.
    // Falling back to the ordinary group here would drop the contact setup the mover relies on;
    // that group returns only once onTrackObject is 0.
    kart->onTrackObject = 1;
    kart->stateMachine.reset();
    EXPECT_EQ(kart->physics.wheelGroup, KartStateMachine::kMoverWheelGroup);
    EXPECT_EQ(race.services.cameraValues, std::vector<uint32_t>({9}));

    kart->onTrackObject = 0;
    kart->stateMachine.reset();
    EXPECT_EQ(kart->physics.wheelGroup, KartPhysics::kWheelGroup);

    kart->stateMachine.state = 2; // non-zero without bit 0: nothing changes
    // 5 is just a marker: if apply() wrote any group for state 2, it would be overwritten.
    kart->physics.wheelGroup = 5;
    kart->stateMachine.apply();
    EXPECT_EQ(kart->physics.wheelGroup, 5u);

    KartStateMachine unowned;
    unowned.state = 1;
    unowned.apply(); // no owner: nothing
}

// Ghost wins over chrome when both apply, and with neither the state returns to 1. Being on a
// track object cancels the ghost look, so a ghosted kart there ends on 1.
TEST(KartMaterialState, TheFramesChoiceEndsOnTheLastMatchingState)
{
    struct Case {
        uint32_t start;
        bool ghosted;
        bool invincible;
        bool onTrackObject;
        uint32_t state;
        const char* material;
    };
    static const Case cases[] = {
        {1, true, false, false, 4, "ghost"},    {1, false, true, false, 2, "chrome"},
        {4, false, false, false, 1, "default"}, {1, true, false, true, 1, "default"},
        {2, true, true, false, 4, "ghost"},     {2, false, true, false, 2, ""},
    };
    for (const Case& c : cases) {
        KartRace race;
        Kart* kart = race.join();
        qevo::QeModelComponent model, driver;
        // The models are hooked up after join(), so any switch found on them was written by
        // choose() and not while the kart was being attached.
        kart->modelComponent = &model;
        kart->driverModels[1] = &driver;
        kart->materialState.state = c.start;
        kart->materialState.choose(c.ghosted, c.invincible, c.onTrackObject, 0.0f);
        EXPECT_EQ(kart->materialState.state, c.state) << c.material;
        EXPECT_EQ(materialOf(model), c.material);
        EXPECT_EQ(materialOf(driver), c.material) << "the driver's parts follow";
    }
}

TEST(KartMaterialState, AttachAndResetSelectDefault)
{
    KartRace race;
    Kart* kart = race.join();
    qevo::QeModelComponent model;
    kart->modelComponent = &model;
    kart->materialState.choose(true, false, false, 0.0f);
    ASSERT_EQ(materialOf(model), "ghost");
    // choose() has just left the kart in the ghost state, so the reset has something to undo: both
    // the state number and the model's switch must go back.
    kart->materialState.reset();
    EXPECT_EQ(kart->materialState.state, 1u);
    EXPECT_STREQ(model.getMaterialSwitch("default")->text(), "default");
}

// Invincibility reaches the material through the player's race data. Without that data the frame
// makes no choice and state 1 stays; with `immune` set, the next update selects state 2.
TEST(KartFrameMaterials, TheFrameUsesTheInvincibilityOfThePlayersRaceData)
{
    Player player;
    PlayerRaceData data;
    player.assignedKartIndex = 0;
    KartRace race;
    race.services.players[0] = &player;
    Kart* kart = race.join();
    kart->updateMaterials(0.0f);
    EXPECT_EQ(kart->materialState.state, 1u) << "no race data: no choice";
    player.raceData = &data;
    data.immune = 1;
    kart->updateMaterials(0.0f);
    EXPECT_EQ(kart->materialState.state, 2u);
    // Ends the link to the local player object before the test's objects are destroyed.
    kart->setPlayer(nullptr);
}

TEST(KartCarriedHat, ResetDropsACarriedHatAndClearsBothFields)
{
    KartCarriedHat empty;
    // The carrying byte without a hat pointer: reset must clear the byte without calling through
    // null.
    empty.carrying = 1;
    empty.reset();
    EXPECT_EQ(empty.carrying, 0);
    EXPECT_EQ(empty.hat, nullptr);

    Hat hat;
    KartCarriedHat carried;
    carried.carrying = 1;
    carried.hat = &hat;
    carried.reset();
    EXPECT_EQ(hat.released, 1);
    EXPECT_EQ(carried.hat, nullptr);
    // The first reset already cleared `carrying`, so only the pointer is set now. Release needs
    // both, and the count stays at 1.
    carried.hat = &hat; // a hat pointer without the carrying byte is not released
    carried.reset();
    EXPECT_EQ(hat.released, 1);
}

// The reset puts the state back to 2, undamaged, and announces it in a single message carrying the
// kart and the new value. Messages sent while the kart joined are cleared first, so index 0 is the
// reset's own.
TEST(KartDamageObject, ResetWhileEnabledSendsUndamaged)
{
    KartRace race;
    Kart* kart = race.join();
    race.services.sent.clear();
    race.services.payloads.clear();
    kart->damage.state = KartDamage::kMajor;
    kart->damage.reset();
    EXPECT_EQ(kart->damage.state, 2u);
    ASSERT_EQ(race.services.sent, std::vector<std::string>({"DAMAGESTATECHANGED"}));
    KartValueMessage m;
    // The size is asserted before the copy, since memcpy would read past the end of a shorter
    // payload.
    ASSERT_EQ(race.services.payloads[0].size(), sizeof(m));
    std::memcpy(&m, race.services.payloads[0].data(), sizeof(m));
    EXPECT_EQ(m.kart, kart);
    EXPECT_EQ(m.value, 2u);

    // Disabled, the reset leaves the state at kMinor and sends nothing, so the message count stays
    // at 1.
    kart->damage.enabled = 0;
    kart->damage.state = KartDamage::kMinor;
    kart->damage.reset();
    EXPECT_EQ(kart->damage.state, 1u) << "disabled: the reset does nothing";
    EXPECT_EQ(race.services.sent.size(), 1u);
    KartDamage fresh;
    EXPECT_EQ(fresh.state, 2u);
    EXPECT_EQ(fresh.enabled, 1);
}

// The simple class keeps only a state: its reset is state 0, a state set is announced without
// going to the other machines, and a state past 2 is refused.
TEST(KartDamageObject, TheSimpleClassShowsAndAnnouncesItsStateOnly)
{
    KartRace race;
    Kart* kart = race.join();
    KartSimpleDamage simple;
    simple.state = KartDamage::kMinor;
    simple.attach(*kart);
    EXPECT_EQ(simple.state, uint32_t(KartDamage::kMajor)) << "bound and reset";
    race.services.sent.clear();
    race.services.payloads.clear();
    race.services.damageStates.clear();
    simple.setState(KartDamage::kMinor);
    EXPECT_EQ(simple.state, uint32_t(KartDamage::kMinor));
    ASSERT_EQ(race.services.sent, std::vector<std::string>({"DAMAGESTATECHANGED"}));
    KartValueMessage m;
    std::memcpy(&m, race.services.payloads[0].data(), sizeof(m));
    EXPECT_EQ(m.value, 1u);
    EXPECT_TRUE(race.services.damageStates.empty()) << "no network message";
    // 3 is one past the highest state. It is refused outright, not clamped: the state stays kMinor
    // and no second message goes out.
    simple.setState(3);
    EXPECT_EQ(simple.state, uint32_t(KartDamage::kMinor));
    EXPECT_EQ(race.services.sent.size(), 1u);
    simple.reset();
    EXPECT_EQ(simple.state, uint32_t(KartDamage::kMajor));
}

TEST(KartBehaviourLife, ReleaseLeavesTheGhostAndMaterialOwnersSet)
{
    KartRace race;
    Kart* kart = race.join();
    // Behaviours are numbered from 1, not 0, so the loop includes kBehaviourCount itself.
    for (uint32_t n = 1; n <= Kart::kBehaviourCount; ++n)
        EXPECT_EQ(kart->getBehaviour(n)->kart, kart) << n;
    kart->hudMarker.value = 7;
    kart->flagHolder.flag = 1;
    kart->resetForRestart();
    EXPECT_EQ(kart->hudMarker.value, 0);
    EXPECT_EQ(kart->flagHolder.flag, 0);

    qevo::QeComponentFactoryList factories;
    // The kart object is still there after release(); only links are cut. Behaviours 1 to 9 except
    // 6 lose their owner, while the ghost and material states keep theirs, so code that tests
    // those two for a null owner will not notice a released kart.
    kart->release(factories);
    for (uint32_t n = 1; n <= 9; ++n) {
        if (n != 6) { // the battery goes at onDeactivate
            EXPECT_EQ(kart->getBehaviour(n)->kart, nullptr) << n;
        }
    }
    EXPECT_EQ(kart->stateMachine.kart, kart);
    EXPECT_EQ(kart->materialState.kart, kart);
}
