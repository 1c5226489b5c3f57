// The pickups' take: the first eligible kart of a frame takes it, a client only asks the host
// and changes on the host's broadcast, a respawn time of 0 brings the pickup back the next frame,
// the no-pickups flag takes without a power-up, the floating pickup bobs only once faded in, and
// the fuel pickup stays away while its kart sits on it; the button pickup's cylinder and button
// show its glow and its slot's colours on the model.
#include "gameplay/pickups/PickupComponents.h"

#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "runtime/source/gameplay/LoadedRenderAssets.h"
#include "runtime/source/gameplay/pickups/StarObjectMaker.h"

#include "game_event_structure/Player.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/race/RaceSystems.h"
#include "kart/component/Kart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <vector>

using namespace game;

namespace {

struct ContactSink final : PickupMessageSink {
    void sendPickupContact(uint32_t type, uint32_t sequence, uint32_t kart, bool request) override
    {
        sent.push_back({type, sequence, kart, request});
    }
    bool sendPickupKartLeft(uint32_t type, uint32_t sequence, uint32_t kart) override
    {
        left.push_back({type, sequence, kart, true});
        return true;
    }
    struct Sent {
        uint32_t type, sequence, kart;
        bool request;
    };
    std::vector<Sent> sent;
    std::vector<Sent> left;
};

// A fuel pickup whose trigger holds the kart the test sits on it.
struct SatOnFuelPickup final : FuelPickup {
    bool isKartInside(const Kart& kart) override { return &kart == sitting; }
    const Kart* sitting = nullptr;
};

// Twelve karts of this machine, each with its player.
struct KartRig {
    KartRig()
    {
        for (uint32_t i = 0; i < 12; ++i) {
            karts[i].playerSlot = i;
            karts[i].locallyDriven = true;
            karts[i].setPlayer(&players[i]);
        }
        system.setMessageSink(&sink);
        system.setNetworkRole(network::kNetworkRoleOffline);
    }
    ~KartRig()
    {
        for (Kart& k : karts)
            k.setPlayer(nullptr);
    }
    // A pickup on a spawnable object of `type`, spawned and available.
    template <class T>
    void place(T& pickup, uint32_t sequence = 5)
    {
        spawnable.type = kSpawnPowerupPickup;
        spawnable.sequence = sequence;
        pickup.system = &system;
        pickup.spawnable = &spawnable;
        pickup.onSpawn();
    }
    Kart karts[12];
    Player players[12] = {Player(Player::eTypeAI), Player(Player::eTypeAI), Player(Player::eTypeAI),
                          Player(Player::eTypeAI), Player(Player::eTypeAI), Player(Player::eTypeAI),
                          Player(Player::eTypeAI), Player(Player::eTypeAI), Player(Player::eTypeAI),
                          Player(Player::eTypeAI), Player(Player::eTypeAI), Player(Player::eTypeAI)};
    RaceSystemPickup system;
    ContactSink sink;
    SpawnableObjectComponent spawnable;
};

} // namespace

TEST(PickupComponents, OfTwoKartsInOneFrameOnlyTheFirstPassingTheChecksTakesIt)
{
    struct Case {
        const char* what;
        void (*spoil)(Kart&); // makes the first kart fail a check
        uint32_t expectTaker;
    };
    const Case cases[] = {
        {"both pass", [](Kart&) {}, 0},
        {"resetting (ghost only)", [](Kart& k) { k.stateMachine.state = 0x1; }, 1},
        {"finished (state bit 2)", [](Kart& k) { k.stateMachine.state = 0x5; }, 1},
        {"driven elsewhere", [](Kart& k) { k.locallyDriven = false; }, 1},
        {"out of the race", [](Kart& k) { k.deactivated = 1; }, 12},
    };
    for (const Case& c : cases) {
        KartRig rig;
        PowerupPickup pickup;
        rig.place(pickup);
        c.spoil(rig.karts[0]);
        Kart* both[] = {&rig.karts[0], &rig.karts[1]};
        EXPECT_TRUE(pickup.offerKarts(both, 2)) << c.what;
        const RaceSystemPickup::Figures& figures = rig.system.getFigures();
        for (uint32_t k = 0; k < 2; ++k)
            EXPECT_EQ(figures.taken[k], k == c.expectTaker ? 1u : 0u) << c.what << " kart " << k;
        // An eliminated kart is offered the pickup, which refuses it: nobody takes it this frame.
        EXPECT_EQ(pickup.state, c.expectTaker < 12 ? PickupComponentBase::kStateCollected : PickupComponentBase::kStateAvailable)
            << c.what;
        if (c.expectTaker < 12) {
            EXPECT_EQ(pickup.collectingKart, &rig.karts[c.expectTaker]) << c.what;
            pickup.offerKarts(both + 1, 1);
            EXPECT_EQ(figures.taken[1], c.expectTaker == 1 ? 1u : 0u) << c.what << ": taken pickups wait";
        }
        EXPECT_TRUE(rig.sink.sent.empty()) << "offline: no messages";
    }
}

TEST(PickupComponents, AClientOnlyAsksTheHostAndChangesOnTheHostsBroadcast)
{
    KartRig rig;
    rig.system.setNetworkRole(network::kNetworkRoleClient);
    PowerupPickup pickup;
    rig.place(pickup, 42);
    Kart* kart[] = {&rig.karts[3]};
    for (int frame = 0; frame < 2; ++frame)
        pickup.offerKarts(kart, 1);
    ASSERT_EQ(rig.sink.sent.size(), 2u) << "again every frame while the kart overlaps";
    for (const ContactSink::Sent& sent : rig.sink.sent) {
        EXPECT_TRUE(sent.request);
        EXPECT_EQ(sent.type, uint32_t(kSpawnPowerupPickup));
        EXPECT_EQ(sent.sequence, 42u);
        EXPECT_EQ(sent.kart, 3u);
    }
    EXPECT_EQ(pickup.state, PickupComponentBase::kStateAvailable) << "nothing changes before the host answers";
    EXPECT_EQ(rig.system.getFigures().taken[3], 0u);

    // The host's broadcast arrives: the client applies it without checks, even from state 3.
    pickup.state = PickupComponentBase::kStateCollected;
    pickup.onKartContact(rig.karts[3]);
    EXPECT_EQ(pickup.collectingKart, &rig.karts[3]);
    EXPECT_EQ(rig.system.getFigures().taken[3], 1u);
    EXPECT_EQ(rig.sink.sent.size(), 2u) << "a client never broadcasts";

    // The host takes it and broadcasts the take.
    KartRig host;
    host.system.setNetworkRole(network::kNetworkRoleHost);
    PowerupPickup hosted;
    host.place(hosted, 9);
    Kart* hostKart[] = {&host.karts[7]};
    hosted.offerKarts(hostKart, 1);
    ASSERT_EQ(host.sink.sent.size(), 1u);
    EXPECT_FALSE(host.sink.sent[0].request);
    EXPECT_EQ(host.sink.sent[0].kart, 7u);
    EXPECT_EQ(hosted.state, PickupComponentBase::kStateCollected);
}

TEST(PickupComponents, RespawnTimeDecidesWhenATakenPickupComesBack)
{
    struct Case {
        float respawn;
        int framesAway; // collected frames before it is available again
    };
    for (const Case& c : {Case{0.0f, 1}, Case{0.25f, 3}}) {
        KartRig rig;
        PowerupPickup pickup;
        rig.place(pickup);
        pickup.respawnTime = c.respawn; // as a template with no tuning value would give
        pickup.respawnTimer = c.respawn;
        Kart* kart[] = {&rig.karts[0]};
        ASSERT_TRUE(pickup.offerKarts(kart, 1));
        int frames = 0;
        while (pickup.state == PickupComponentBase::kStateCollected && frames < 100) {
            pickup.update(0.1f);
            ++frames;
        }
        EXPECT_EQ(frames, c.framesAway) << c.respawn;
        EXPECT_EQ(pickup.state, PickupComponentBase::kStateAvailable);
        EXPECT_EQ(pickup.respawnTimer, c.respawn) << "the countdown starts again full";
    }
}

TEST(PickupComponents, TheNoPickupsFlagTakesThePickupWithoutAPowerup)
{
    for (uint8_t flag : {uint8_t(0), uint8_t(1)}) {
        KartRig rig;
        rig.players[2].getHandlingModifiers().setByteStat(6, flag);
        for (int kind = 0; kind < 2; ++kind) {
            PowerupPickup button;
            FloatingPowerupPickup floating;
            PickupComponentBase& pickup = kind == 0 ? static_cast<PickupComponentBase&>(button) : floating;
            if (kind == 0)
                rig.place(button);
            else
                rig.place(floating);
            Kart* kart[] = {&rig.karts[2]};
            ASSERT_TRUE(pickup.offerKarts(kart, 1));
            EXPECT_EQ(pickup.state, PickupComponentBase::kStateCollected);
        }
        const RaceSystemPickup::Figures& figures = rig.system.getFigures();
        EXPECT_EQ(figures.taken[2], 2u) << "taken either way";
        EXPECT_EQ(figures.effects, 2u) << "the pickup effect plays either way";
        EXPECT_EQ(figures.asked[2], flag != 0 ? 0u : 2u) << "a power-up only without the flag";
    }
}

TEST(PickupComponents, AFloatingPickupBobsOnlyOnceFadedIn)
{
    KartRig rig;
    FloatingPickupValues values;
    values.spawnTime = 0.5f;
    values.bounceSpeed = 3.0f;
    values.bounceAmount = 0.4f;
    values.respawnTime = 2.0f;
    rig.system.setFloatingValues(values);
    FloatingPowerupPickup pickup;
    for (int i = 0; i < 16; ++i)
        rig.spawnable.spawnTransform[i] = i % 5 == 0 ? 1.0f : 0.0f;
    rig.spawnable.spawnTransform[13] = 2.0f; // standing 2 up
    rig.place(pickup);
    EXPECT_EQ(pickup.respawnTime, 2.0f);
    EXPECT_EQ(pickup.respawnTimer, 0.0f);
    float heights[8];
    for (float& h : heights) {
        pickup.update(0.1f);
        h = rig.spawnable.getWorldMatrix()[13];
    }
    for (int frame = 0; frame < 4; ++frame)
        EXPECT_EQ(heights[frame], 2.0f) << "still fading in at frame " << frame;
    EXPECT_NE(heights[5], 2.0f) << "bobbing once faded in";
    EXPECT_NEAR(heights[5], 2.0f + std::sin(3.0f * 0.6f) * 0.4f, 1e-4f);
    EXPECT_EQ(pickup.sphereAmount, 1.0f);
    // A kart takes it; it fades out and comes back after its respawn time with the bob clock at 0.
    Kart* kart[] = {&rig.karts[0]};
    ASSERT_TRUE(pickup.offerKarts(kart, 1));
    EXPECT_EQ(pickup.state, PickupComponentBase::kStateCollected);
    int frames = 0;
    while (pickup.state == PickupComponentBase::kStateCollected && frames < 100) {
        pickup.update(0.1f);
        ++frames;
    }
    EXPECT_NEAR(frames, 20, 1) << "its first take also waits the respawn time";
    EXPECT_EQ(pickup.bobClock, 0.0f);
}

TEST(PickupComponents, AFuelPickupStaysAwayWhileItsKartSitsOnIt)
{
    KartRig rig;
    SatOnFuelPickup pickup;
    for (int i = 0; i < 16; ++i)
        rig.spawnable.spawnTransform[i] = i % 5 == 0 ? 1.0f : 0.0f;
    rig.place(pickup);
    pickup.values = {25.0f, 100.0f, 1.0f, 0.5f, 2.0f}; // grows in 1 s, shrinks in 0.5 s, away 2 s
    for (int i = 0; i < 5; ++i)
        pickup.update(0.1f);
    EXPECT_NEAR(pickup.getSize(), 0.5f, 1e-5f) << "it grows from nothing";
    EXPECT_NEAR(rig.spawnable.getWorldMatrix()[0], 0.5f, 1e-5f);

    Kart* kart[] = {&rig.karts[3]};
    pickup.sitting = &rig.karts[3];
    ASSERT_TRUE(pickup.offerKarts(kart, 1));
    EXPECT_EQ(pickup.collector, 3u);
    pickup.update(0.1f);
    EXPECT_NEAR(pickup.getSize(), 0.3f, 1e-5f) << "the shrink starts from the size it had";
    for (int i = 0; i < 100; ++i) // ten seconds on it
        pickup.update(0.1f);
    EXPECT_EQ(pickup.state, PickupComponentBase::kStateCollected);
    EXPECT_EQ(pickup.getSize(), 0.0f);
    EXPECT_EQ(pickup.respawnTimer, 2.0f) << "the countdown waits while the kart sits on it";
    EXPECT_TRUE(pickup.collected);

    pickup.sitting = nullptr; // the kart drives off: released here (offline), the countdown starts
    int frames = 0;
    while (pickup.state == PickupComponentBase::kStateCollected && frames < 100) {
        pickup.update(0.1f);
        ++frames;
    }
    EXPECT_FALSE(pickup.collected);
    EXPECT_NEAR(frames, 21, 1);
    EXPECT_EQ(pickup.state, PickupComponentBase::kStateAvailable);
    EXPECT_EQ(pickup.getSize(), 0.0f) << "it grows again from nothing";
    EXPECT_TRUE(rig.sink.left.empty()) << "offline: nothing sent";

    // On a client the kart's leaving goes to the host, which releases it.
    KartRig client;
    client.system.setNetworkRole(network::kNetworkRoleClient);
    SatOnFuelPickup online;
    client.place(online);
    online.values = {25.0f, 100.0f, 0.0f, 0.0f, 2.0f}; // spawn and despawn times of 0: at once
    online.update(0.1f);
    EXPECT_EQ(online.getSize(), 1.0f);
    online.onKartContact(client.karts[2]); // the host's take arriving
    online.update(0.1f);
    EXPECT_EQ(online.getSize(), 0.0f) << "a despawn time of 0 shrinks at once";
    ASSERT_EQ(client.sink.left.size(), 1u);
    EXPECT_EQ(client.sink.left[0].kart, 2u);
    EXPECT_TRUE(online.collected) << "the client waits for the host's release";
}

namespace {

// A power-up pickup beside a model with the button's parts and their values, on one object.
struct ButtonObject {
    // With `gameParts` the parts and values are the model component's own; without, they come
    // from the model it loads.
    explicit ButtonObject(bool gameParts = true)
    {
        slots[0] = &pickup;
        slots[1] = &model;
        world.children = slots;
        world.count = 2;
        pickup.parent = &world;
        model.parent = &world;
        if (!gameParts)
            return;
        model.addPart("base");
        model.addPart("cylinder");
        model.addPart("pickup_button");
        for (const char* name : {"m_effectColour", "m_effectAmountCylinder", "g_emissiveScale", "g_diffuseColour"})
            model.addParameter(name);
    }
    ~ButtonObject()
    {
        world.children = nullptr;
        world.count = 0;
    }
    qevo::QeVector4 value(const char* name) const
    {
        return model.parameters[model.findParameter(name)].values[0];
    }

    PowerupPickup pickup;
    qevo::QeModelComponent model;
    qevo::QeWorldObjectComponent world{nullptr};
    qevo::QeGameComponent* slots[2] = {};
};

} // namespace

// The cylinder's amount and the button's emission follow the glow every frame, the cylinder and
// the button wear their slot's colours from the spawn on, and a take turns the button black;
// without the cylinder part nothing is bound.
TEST(PickupComponents, TheButtonPickupShowsItsGlowAndSlotColoursOnItsModel)
{
    KartRig rig;
    PickupButtonValues values;
    values.cylinderActivationTime = 0.5f;
    values.cylinderActiveToNormalTime = 0.5f;
    values.cylinderMaxEmission = 4.0f;
    values.cylinderNormalEmission = 2.0f;
    values.cylinderPressedTime = 0.2f;
    rig.system.setButtonValues(values);
    PickupColourRecord colours;
    const uint8_t cylinder[4] = {255, 0, 0, 255}, button[4] = {0, 0, 255, 255};
    std::memcpy(colours.cylinder, cylinder, 4);
    std::memcpy(colours.button, button, 4);
    rig.system.setColourRecord(1, colours);
    rig.system.update(0.0f);

    ButtonObject object;
    ASSERT_EQ(object.pickup.onActivate(), qevo::QE_OK);
    EXPECT_EQ(object.pickup.visualsBound, 1);
    EXPECT_EQ(object.pickup.cylinderPart, 1);
    EXPECT_EQ(object.pickup.buttonPart, 2);
    rig.place(object.pickup);
    EXPECT_EQ(object.value("m_effectColour").x, 1.0f) << "the slot's cylinder colour";
    EXPECT_EQ(object.value("g_diffuseColour").z, 1.0f) << "the slot's button colour";
    for (int frame = 0; frame < 3; ++frame)
        object.pickup.update(0.1f);
    EXPECT_GT(object.pickup.emission, 0.0f);
    EXPECT_EQ(object.value("m_effectAmountCylinder").x, object.pickup.emission);
    EXPECT_EQ(object.value("g_emissiveScale").x, object.pickup.emission);
    EXPECT_EQ(object.value("g_emissiveScale").y, 1.0f);

    const float glowing = object.pickup.emission;
    Kart* kart[] = {&rig.karts[0]};
    ASSERT_TRUE(object.pickup.offerKarts(kart, 1));
    const qevo::QeVector4 black = object.value("g_diffuseColour");
    EXPECT_TRUE(black.x == 0.0f && black.y == 0.0f && black.z == 0.0f && black.w == 1.0f) << "taken: the button goes dark";
    object.pickup.update(0.1f);
    EXPECT_NEAR(object.value("m_effectAmountCylinder").x, 0.5f * glowing, 1e-5f) << "half way out over the press";

    ButtonObject bare;
    bare.model.partCount = 1; // only "base"
    ASSERT_EQ(bare.pickup.onActivate(), qevo::QE_OK);
    EXPECT_EQ(bare.pickup.visualsBound, 0);
}

namespace {

// The pickups' models as the "pickup_models" bundle lists them, built by qe_assetc.
class LoadedPickupModels : public qetest::LoadedRenderAssets {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(loadPickupModels()); }
    // The button's height in its model: the pose's local place of the part.
    static float buttonHeight(qevo::QeModelComponent& model, int32_t part)
    {
        const qevo::QeTransform* place = partPlace(model, part);
        return place != nullptr ? place->position.y : -1.0f;
    }
};

} // namespace

// The button pickup on the project's model: both parts come from the model, the four values are
// its material's registers, and the button stands pressed down by the depression (all the way
// once taken) and released again as the pickup settles.
TEST_F(LoadedPickupModels, TheButtonPickupsModelGlowsAndItsButtonIsPressed)
{
    KartRig rig;
    PickupButtonValues values;
    values.buttonDepression = 0.2f;
    values.buttonPressedTime = 0.1f;
    values.buttonReleaseTime = 0.5f;
    values.cylinderMaxEmission = 3.0f;
    values.cylinderActivationTime = 0.2f;
    rig.system.setButtonValues(values);
    {
        ButtonObject object(false);
        ASSERT_NO_FATAL_FAILURE(makeModel(object.model, "iaid://ixo_package/render/pickup_button.md"));
        ASSERT_EQ(object.pickup.onActivate(), qevo::QE_OK);
        EXPECT_EQ(object.pickup.cylinderPart, 0);
        EXPECT_EQ(object.pickup.buttonPart, 1);
        EXPECT_EQ(object.pickup.visualsBound, 1);
        for (const qevo::QeModelNodeRef* ref : {&object.pickup.cylinderColour, &object.pickup.cylinderAmount,
                                                &object.pickup.buttonEmission, &object.pickup.buttonColour})
            EXPECT_EQ(ref->found, 1) << "a register of the part's material";
        rig.place(object.pickup);
        object.pickup.update(0.1f);
        EXPECT_NEAR(buttonHeight(object.model, 1), 0.45f, 1e-5f) << "settled: the button up";
        Kart* kart[] = {&rig.karts[0]};
        ASSERT_TRUE(object.pickup.offerKarts(kart, 1));
        proxies.records.clear();
        object.pickup.update(0.1f);
        EXPECT_NEAR(buttonHeight(object.model, 1), 0.25f, 1e-5f) << "taken: pressed all the way";
        uint32_t posts = 0;
        for (const auto& r : proxies.records)
            posts += r.command == 3 ? 1u : 0u;
        EXPECT_GE(posts, 2u) << "the glow reaches the cylinder's and the button's registers";
        object.pickup.update(0.25f); // back, and half released
        EXPECT_NEAR(buttonHeight(object.model, 1), 0.35f, 1e-4f);
    }
}

namespace {

// A kind's pickup on a spawnable object whose secondary model the star maker makes.
template <class T>
struct StarredPickup {
    explicit StarredPickup(KartRig& rig, std::vector<std::string> parts = {"pickup_star"})
    {
        maker.parts = std::move(parts);
        spawners.setObjectMaker(&maker);
        spawnable.system = &spawners;
        spawnable.type = kSpawnPowerupPickup;
        spawnable.hasSecondaryModel = 1;
        spawnable.secondaryModel = kStarModel;
        spawnable.spawnable = &pickup;
        pickup.system = &rig.system;
        pickup.spawnable = &spawnable;
    }
    static constexpr uint64_t kStarModel = 0x2d95c0f204cf56c4ull;
    gametest::StarObjectMaker maker;
    SpawnerSystem spawners;
    SpawnableObjectComponent spawnable;
    T pickup;
};

// A pickup 5 m along x, its up axis scaled by 2 (the star's height is measured along it).
const float kStarPickupAt[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 5, 1, -3, 1};

} // namespace

// A power-up pickup's star is its spawnable's secondary model object: made with the spawn, it
// stands the star height above the pickup along the pickup's own up axis, wears the slot's object
// colour, shows the star amount (full once settled, running out over the press once taken, then
// hidden) and leaves the world when the pickup's life is over. Without a secondary model nothing is made.
TEST(PickupStars, APowerupPickupsStarStandsAboveItFadesWhenTakenAndGoesWithIt)
{
    KartRig rig;
    PickupButtonValues values;
    values.objectActivationTime = 0.5f;
    values.objectPressedTime = 0.2f;
    values.starHeightOffset = 1.5f;
    rig.system.setButtonValues(values);
    PickupColourRecord colours;
    const uint8_t object[4] = {0, 255, 0, 255};
    std::memcpy(colours.object, object, 4);
    rig.system.setColourRecord(1, colours);
    rig.system.update(0.0f);

    StarredPickup<PowerupPickup> starred(rig);
    starred.spawnable.spawn(kStarPickupAt, 0, 3, 0, 0);
    ASSERT_EQ(starred.maker.stars.size(), 1u);
    EXPECT_EQ(starred.maker.uris[0], starred.kStarModel);
    gametest::StarObject& star = starred.maker.star(0);
    EXPECT_FLOAT_EQ(star.at()[0], 5.0f);
    EXPECT_FLOAT_EQ(star.at()[1], 2.5f) << "1.5 above along the unit up axis, not 3";
    EXPECT_FLOAT_EQ(star.at()[2], -3.0f);
    EXPECT_EQ(starred.pickup.star.model, &star.model);
    EXPECT_EQ(star.value("m_effectColour").y, 1.0f) << "the slot's object colour";
    EXPECT_EQ(star.value("m_effectColour").x, 0.0f);

    starred.pickup.update(0.1f);
    EXPECT_EQ(star.value("m_effectAmountStar").x, 1.0f) << "spawned settled: the star shows";
    starred.pickup.respawnTime = starred.pickup.respawnTimer = 2.0f;
    Kart* kart[] = {&rig.karts[0]};
    ASSERT_TRUE(starred.pickup.offerKarts(kart, 1));
    starred.pickup.update(0.1f);
    EXPECT_NEAR(star.value("m_effectAmountStar").x, 0.5f, 1e-5f) << "half way out over the press";
    EXPECT_EQ(star.model.visible, 1);
    starred.pickup.update(0.1f);
    EXPECT_EQ(star.model.visible, 0) << "faded right out, the star leaves the views";
    EXPECT_EQ(star.model.getRenderMask(), qevo::QE_RN_HIDDEN_MASK);
    for (int frame = 0; frame < 30 && starred.pickup.starAmount <= 0.0f; ++frame)
        starred.pickup.update(0.1f);
    EXPECT_GT(starred.pickup.starAmount, 0.0f);
    EXPECT_EQ(star.model.visible, 1) << "back after the respawn time, fading in";

    starred.spawnable.finish();
    EXPECT_EQ(starred.maker.removed, 1u);
    EXPECT_EQ(starred.spawnable.getSecondaryObject(), nullptr);
    starred.spawnable.spawn(kStarPickupAt, 0, 4, 0, 0);
    EXPECT_EQ(starred.maker.stars.size(), 2u) << "each spawn shows a star again";
    starred.spawnable.park(true);
    EXPECT_EQ(starred.maker.removed, 2u) << "a parked pickup leaves no star on the track";

    StarredPickup<PowerupPickup> plain(rig);
    plain.spawnable.hasSecondaryModel = 0;
    plain.spawnable.secondaryModel = 0;
    plain.spawnable.spawn(kStarPickupAt, 0, 3, 0, 0);
    EXPECT_TRUE(plain.maker.stars.empty());
    EXPECT_EQ(plain.pickup.star.model, nullptr);
    plain.pickup.update(0.1f); // no star to show
    plain.spawnable.spawn(kStarPickupAt, 0, 3, 0x1234u, 0);
    EXPECT_EQ(plain.maker.uris.size(), 1u) << "the spawn's words name a secondary model";
    EXPECT_EQ(plain.maker.uris[0], 0x1234u);
}

// Each kind binds its own star part: "pickup_star" for the power-up and floating kinds,
// "pickup_timetrial" for the time-trial kind, "pickup_play" for the play-modifier kind; the fuel
// and repair kinds have none.
TEST(PickupStars, EachKindBindsItsOwnStarPart)
{
    KartRig rig;
    struct Case {
        const char* part;
        bool powerup, floating, timeTrial, playModifier, fuel, repair;
    };
    const Case cases[] = {{"pickup_star", true, true, false, false, false, false},
                          {"pickup_timetrial", false, false, true, false, false, false},
                          {"pickup_play", false, false, false, true, false, false}};
    auto bound = [&rig](auto& starred) {
        starred.spawnable.spawn(kStarPickupAt, 0, 1, 0, 0);
        return starred.pickup.star.isBound();
    };
    for (const Case& c : cases) {
        StarredPickup<PowerupPickup> powerup(rig, {c.part});
        StarredPickup<FloatingPowerupPickup> floating(rig, {c.part});
        StarredPickup<TimeTrialPickup> timeTrial(rig, {c.part});
        StarredPickup<PlayModifierPickup> playModifier(rig, {c.part});
        StarredPickup<FuelPickup> fuel(rig, {c.part});
        StarredPickup<RepairPickup> repair(rig, {c.part});
        EXPECT_EQ(bound(powerup), c.powerup) << c.part;
        EXPECT_EQ(bound(floating), c.floating) << c.part;
        EXPECT_EQ(bound(timeTrial), c.timeTrial) << c.part;
        EXPECT_EQ(bound(playModifier), c.playModifier) << c.part;
        EXPECT_EQ(bound(fuel), c.fuel) << c.part;
        EXPECT_EQ(bound(repair), c.repair) << c.part;
    }
}

// The floating pickup's star rides its bob: it takes the pickup's matrix raised by the star height.
TEST(PickupStars, AFloatingPickupsStarBobsWithIt)
{
    KartRig rig;
    PickupButtonValues button;
    button.starHeightOffset = 1.0f;
    rig.system.setButtonValues(button);
    FloatingPickupValues values;
    values.spawnTime = 0.1f;
    values.bounceSpeed = 2.0f;
    values.bounceAmount = 0.5f;
    rig.system.setFloatingValues(values);
    StarredPickup<FloatingPowerupPickup> starred(rig);
    const float at[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1};
    starred.spawnable.spawn(at, 0, 1, 0, 0);
    for (int frame = 0; frame < 5; ++frame)
        starred.pickup.update(0.1f);
    const float bob = starred.pickup.bobHeight(values, 1.0f);
    ASSERT_NE(bob, 0.0f);
    EXPECT_NEAR(starred.maker.star(0).at()[1], 1.0f + bob + 1.0f, 1e-5f);
    EXPECT_EQ(starred.maker.star(0).value("m_effectAmountStar").x, starred.pickup.starAmount);
}

// The project's star models: "pickup_star" and "pickup_timetrial" each carry the star's colour and
// amount as registers of their material, so a star takes its pickup's look in a race; the hat's
// model loads beside them.
TEST_F(LoadedPickupModels, TheStarModelsCarryTheirStarPartsValuesAndTheHatsModelLoads)
{
    struct Case {
        const char* uri;
        const char* part;
    };
    const Case cases[] = {{"iaid://ixo_package/render/pickup_star.md", "pickup_star"},
                          {"iaid://ixo_package/render/pickup_star_timetrial.md", "pickup_timetrial"}};
    for (const Case& c : cases) {
        qevo::QeModelComponent model;
        ASSERT_NO_FATAL_FAILURE(makeModel(model, c.uri));
        PickupStar star;
        star.bind(&model, c.part);
        EXPECT_EQ(star.colour.found, 1) << c.uri;
        EXPECT_EQ(star.amount.found, 1) << c.uri;
        proxies.records.clear();
        star.show(0.5f);
        uint32_t posts = 0;
        for (const auto& r : proxies.records)
            posts += r.command == 3 ? 1u : 0u;
        EXPECT_GE(posts, 1u) << c.uri << ": the amount reaches the star's register";
    }
    qevo::QeModelComponent hat;
    ASSERT_NO_FATAL_FAILURE(makeModel(hat, "iaid://ixo_package/render/hat.md"));
    EXPECT_EQ(hat.findPart("hat"), 0) << "the hat's model loads with its one part";
}
