// The small track objects the mover manager ticks: fountain jets in rotation, a lily pad sinking
// under a kart and rising again, and a travellator carrying karts and the weapons it may carry.
#include "gameplay/trackside/MoverComponents.h"
#include "gameplay/powerups/PowerupUseRequest.h"
#include "gameplay/trackside/TrackObjectComponents.h"
#include "gameplay/trackside/WeaponSpawnerComponent.h"
#include "engine/systems/event_system/QeEventComponent.h"
#include "gameplay/weapons/WeaponPowerupComponent.h"
#include "kart/physics/IParentTransformListener.h"
#include "runtime/source/gameplay/cameras/CameraTriggerTestWorld.h"
#include "runtime/source/gameplay/trackside/MoverTestRig.h"

#include <cmath>
#include <vector>

namespace trackobjects {

// Runs one update with an observer attached and returns the jets in the order they fired. The
// observer is a plain function pointer, so the vector travels through the context pointer. It is
// detached before returning because the context refers to a local of this call.
std::vector<uint32_t> jetsOf(game::FountainComponent& fountain, double dt)
{
    std::vector<uint32_t> jets;
    fountain.jetObserver = [](void* context, uint32_t jet) { static_cast<std::vector<uint32_t>*>(context)->push_back(jet); };
    fountain.observerContext = &jets;
    fountain.update(dt);
    fountain.jetObserver = nullptr;
    return jets;
}

// A component that follows a carrier, as weapons and karts do.
class FollowerComponent : public qevo::QeGameComponent, public game::IParentTransformListener {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    void* queryInterface(const qevo::QeObjectTypeInfo* type) override
    {
        // The interface is a second base, so its address can differ from the component's. The cast
        // has to happen before the pointer becomes void*, since the caller turns the result
        // straight back into the listener type.
        return type == &game::IParentTransformListener::typeInfo ? static_cast<game::IParentTransformListener*>(this)
                                                                  : nullptr;
    }
    void onParentTransformChanged(const qevo::QeMatrix4& previous, const qevo::QeMatrix4& current) override
    {
        // Row 3 of a matrix is its translation. Summing the differences makes moved the total
        // displacement over the calls, whatever position the carrier reports as its start;
        // rotation is ignored.
        moved = qevo::qeVec4Add(moved, qevo::qeVec4Subtract(current.row[3], previous.row[3]));
        ++calls;
    }
    qevo::QeVector4 moved = {};
    uint32_t calls = 0;
};
const qevo::QeObjectTypeInfo FollowerComponent::typeInfo("TestFollower", "FollowerComponent",
                                                         &qevo::QeGameComponent::typeInfo);

// An object standing in a zone: a follower and, for weapons, the weapon of a kind.
struct RiderObject {
    // A negative weaponKind builds a rider without a weapon: the weapon member still exists, but
    // it is neither linked into children nor counted.
    RiderObject(qetest::BodyWorld& physics, float x, int32_t weaponKind) : world(physics)
    {
        children[0] = &follower;
        follower.parent = &root;
        root.children = children;
        root.count = 1;
        if (weaponKind >= 0) {
            weapon.kind = uint32_t(weaponKind);
            weapon.parent = &root;
            children[1] = &weapon;
            root.count = 2;
        }
        qevo::QePhysicsBodyDesc desc;
        desc.geometries[0] = physics.box(0.5f, 0.5f, 0.5f);
        desc.geometryCount = 1;
        desc.worldMatrix = qetest::translation(x, 0.0f, 0.0f);
        body = physics->createRigidBody(desc);
        EXPECT_NE(body, nullptr);
        // Ties the body's geometry to root, the link by which something that touches the shape can
        // reach the follower and the weapon among root's children.
        qevo::qePhysicsSetGeometryOwner(body, &root, true);
    }
    ~RiderObject()
    {
        // The follower and the weapon are members declared after root, so they are destroyed
        // before it. Unlinking them here leaves root no pointers to dead children.
        root.children = nullptr;
        root.count = 0;
        if (body != nullptr)
            world->destroyObject(body);
    }
    qetest::BodyWorld& world;
    qevo::QeWorldObjectComponent root{nullptr};
    FollowerComponent follower;
    game::WeaponPowerupComponent weapon;
    qevo::QeGameComponent* children[2] = {};
    qevo::QePhysicsBody* body = nullptr;
};

// A travellator on a 20 x 10 x 20 trigger box at the origin whose forward is +z.
struct BeltScene {
    // Registers the zone's physics factory before the build that needs it. A null speed leaves the
    // attribute unset, which differs from a speed of 0. The build result is stored rather than
    // checked, since one test expects it to fail; activation must succeed either way.
    explicit BeltScene(const char* speed, bool eventActivated = false) : belt(&rig.manager), zone(pool, factories, 7)
    {
        EXPECT_EQ(zoneFactory.registerWith(factories, pool, physics.world.get(), nullptr, nullptr), qevo::QE_OK);
        if (speed != nullptr)
            zone.set("Travellator", "Speed", qevo::qeValueTypeFloat(), speed);
        zone.set("Travellator", "EventActivated", qevo::qeValueTypeBool(), eventActivated ? "true" : "false");
        initialised = zone.build(true, {&belt});
        EXPECT_EQ(zone.activate(), qevo::QE_OK);
    }
    qetest::QeTestPool pool;
    qetest::BodyWorld physics;
    qevo::QeComponentFactoryList factories;
    qevo::QePhysicsComponentFactory<qevo::QeStaticPhysicsComponent> zoneFactory{"StaticPhysics"};
    movertest::MoverRig rig;
    game::TravellatorZoneComponent belt; // outlives the zone, which deactivates it
    camtrigtest::ZoneObject zone;
    qevo::QEerrno initialised = qevo::QE_OK;
};

} // namespace trackobjects

using namespace trackobjects;

// The clock is cut into half-second steps, counted modulo 24. Leaving step n fires jet n + 1 and
// the jet twelve further on, so step 0 gives jets 1 and 13.
TEST(Fountain, FiresEachHalfSecondStepsJetAndTheOneOpposite)
{
    game::FountainComponent fountain;
    EXPECT_TRUE(jetsOf(fountain, 1.0).empty()) << "a stopped fountain stays silent";
    EXPECT_EQ(fountain.clock, 0.0) << "and its clock stands";
    fountain.running = true;
    struct Step {
        double dt;
        std::vector<uint32_t> jets;
    };
    // The rows share one fountain, so the clock adds up to 0.6, 1.0, 1.2, 13.2 and 14.0. At 0.6 s
    // step 0 has been left and jets 1 and 13 fire; at 1.0 s step 1 has been left and 2 and 14
    // fire; 1.2 s is still in step 2, so nothing does.
    const Step steps[] = {
        {0.6, {1, 13}},
        {0.4, {2, 14}},
        {0.2, {}},
        // From 1.2 s (step 2) to 13.2 s (step 26, 2 modulo 24): the same step, nothing fires.
        {12.0, {}},
        // 13.2 s to 14.0 s crosses steps 2 and 3.
        {0.8, {3, 15, 4, 16}},
    };
    for (const Step& s : steps)
        EXPECT_EQ(jetsOf(fountain, s.dt), s.jets) << "to clock " << fountain.clock;

    game::FountainComponent fresh;
    fresh.running = true;
    // 0 to 13 s is 26 steps, 2 modulo 24: only steps 0 and 1 fire.
    EXPECT_EQ(jetsOf(fresh, 13.0), (std::vector<uint32_t>{1, 13, 2, 14}));
    fresh.running = false;
    EXPECT_TRUE(jetsOf(fresh, 5.0).empty());
    EXPECT_EQ(fresh.clock, 13.0) << "stopping keeps the clock";
    EXPECT_EQ(game::FountainComponent::jetId(24), movertest::hashOf("Jet24"));
}

TEST(Lillypad, SinksUnderAKartWaitsRisesAndSinksAgainFromWhereAKartLands)
{
    movertest::MoverRig rig;
    game::LillypadComponent pad(&rig.manager);
    // With the 0.25 s ticks used below, sinking covers 2 units in 1 s, or 0.5 a tick, and rising
    // covers them in 2 s, or 0.25 a tick. The delay lasts four ticks.
    pad.timeToLower = 1.0f;
    pad.distanceToLower = 2.0f;
    pad.delayBeforeRise = 1.0f;
    pad.timeToRise = 2.0f;
    pad.setStartPosition(qevo::QeVector4{4.0f, 3.0f, 0.0f, 0.0f});
    ASSERT_EQ(pad.onActivate(), qevo::QE_OK);
    uint32_t triggers = 0;
    pad.triggerObserver = [](void* context, const game::LillypadComponent&) { ++*static_cast<uint32_t*>(context); };
    pad.observerContext = &triggers;
    game::Kart kart;
    trackobjects::FollowerComponent weapon;
    // The pad's listeners are whatever stands on it. The weapon stays registered throughout the
    // table, so every row also shows that it neither triggers the pad nor holds it down.
    pad.broadcaster.addListener(&weapon);
    rig.at(0.0f, 0.25f);
    EXPECT_EQ(triggers, 0u) << "a weapon on the pad is not a kart";

    using State = game::LillypadComponent::State;
    struct Step {
        const char* what;
        bool kartOn;
        State state;
        float y;
        uint32_t triggers;
    };
    // Each row is one tick. The landing tick changes the state but not the height, and four more
    // ticks take y from 3 to 1. The delay ends on the fourth tick after that, again without
    // movement. The second landing comes on a tick that still rises, from 1.75 to 2, and sinking
    // then starts from 2 rather than from the top. The last row is at the bottom height while the
    // state still reads Lowering.
    const Step steps[] = {
        {"a kart lands", true, State::Lowering, 3.0f, 1},
        {"sinking", true, State::Lowering, 2.5f, 1},
        {"the kart leaves while it sinks", false, State::Lowering, 2.0f, 1},
        {"sinking on", false, State::Lowering, 1.5f, 1},
        {"down", false, State::Lowered, 1.0f, 1},
        {"waits", false, State::Lowered, 1.0f, 1},
        {"waits", false, State::Lowered, 1.0f, 1},
        {"waits", false, State::Lowered, 1.0f, 1},
        {"delay over", false, State::Rising, 1.0f, 1},
        {"rising", false, State::Rising, 1.25f, 1},
        {"rising", false, State::Rising, 1.5f, 1},
        {"rising", false, State::Rising, 1.75f, 1},
        {"a kart lands half way up", true, State::Lowering, 2.0f, 2},
        {"sinks again from half way", true, State::Lowering, 1.5f, 2},
        {"down again", true, State::Lowering, 1.0f, 2},
    };
    for (const Step& s : steps) {
        // A count of 1 means that only the weapon is listening, so the kart is added once even
        // though several rows in a row have it on the pad. The removal below also runs on rows
        // where the kart has already left, and must then do nothing.
        if (s.kartOn && pad.broadcaster.countListeners() == 1)
            pad.broadcaster.addListener(&kart);
        if (!s.kartOn)
            pad.broadcaster.removeListener(&kart);
        rig.at(0.0f, 0.25f);
        EXPECT_EQ(pad.state, s.state) << s.what;
        EXPECT_FLOAT_EQ(pad.getPlacedMatrix().row[3].y, s.y) << s.what;
        EXPECT_EQ(pad.getPlacedMatrix().row[3].x, 4.0f) << s.what;
        EXPECT_EQ(triggers, s.triggers) << s.what;
    }
    pad.broadcaster.removeListener(&kart);
    // Twenty ticks are 5 s, enough for the 1 s delay and the 2 s rise with ticks to spare for the
    // state changes. The pad must then rest at its start height, not climb past it.
    for (int i = 0; i < 20; ++i)
        rig.at(0.0f, 0.25f);
    EXPECT_EQ(pad.state, State::Idle);
    EXPECT_FLOAT_EQ(pad.getPlacedMatrix().row[3].y, 3.0f);
    // The weapon and the kart are declared after the pad and so are destroyed before it. Both
    // leave the broadcaster first, so that it keeps no pointer to a dead listener.
    pad.broadcaster.removeListener(&weapon);
    pad.onDeactivate();
}

TEST(Travellator, CarriesKartsAndProjectilesAlongItsForwardButNotDroppedWeapons)
{
    BeltScene s("4");
    ASSERT_EQ(s.initialised, qevo::QE_OK);
    // Weapon kinds: 1 homing, 3 oil slick, 4 balloon, 5 safety car, 6 shockwave, 7 rain cloud.
    struct Rider {
        int32_t kind;
        bool carried;
    };
    // Kind -1 is a rider without a weapon component. The riders stand 2 units apart from x = -6 to
    // x = 6, all within the box, which reaches 10 units either side of the origin.
    const Rider table[] = {{-1, true}, {1, true}, {3, false}, {4, false}, {5, true}, {6, false}, {7, false}};
    // Each rider holds pointers into itself, such as its children array and the follower's parent,
    // so it must keep its address while the vector grows.
    std::vector<std::unique_ptr<RiderObject>> riders;
    for (uint32_t i = 0; i < sizeof(table) / sizeof(table[0]); ++i)
        riders.push_back(std::make_unique<RiderObject>(s.physics, -6.0f + 2.0f * float(i), table[i].kind));
    RiderObject outside(s.physics, 50.0f, -1);
    camtrigtest::KartObject kart{s.physics, 1};
    kart.kart.locallyDriven = true;
    kart.moveTo(0.0f, 0.0f, 6.0f);

    // Half a second at speed 4 is 2 units along +z, the distance expected below for every carried
    // rider and for the kart.
    s.belt.update(0.5);
    for (uint32_t i = 0; i < riders.size(); ++i) {
        const float expected = table[i].carried ? 2.0f : 0.0f;
        EXPECT_FLOAT_EQ(riders[i]->follower.moved.z, expected) << "weapon kind " << table[i].kind;
        EXPECT_EQ(riders[i]->follower.moved.x, 0.0f);
    }
    EXPECT_EQ(outside.follower.calls, 0u);
    EXPECT_FLOAT_EQ(kart.kart.locomotion.carriedTranslation.z, 2.0f) << "a kart driven here is carried";

    // Stopped by its graph or at speed 0 it carries nothing.
    s.belt.handleSignal(movertest::hashOf("Deactivate"), nullptr);
    s.belt.update(0.5);
    s.belt.handleSignal(movertest::hashOf("ActivateTravellator"), nullptr);
    // The signal takes its new speed through a pointer to a float, so the value needs an address
    // that stays valid during the call.
    const float zero = 0.0f;
    s.belt.handleSignal(movertest::hashOf("ChangeSpeed"), &zero);
    s.belt.update(0.5);
    EXPECT_FLOAT_EQ(riders[0]->follower.moved.z, 2.0f);
    // The call count shows more than the distance does: a stopped belt does not notify its riders
    // at all, where a zero move would leave moved.z at 2 but raise calls.
    EXPECT_EQ(riders[0]->follower.calls, 1u);
}

TEST(Travellator, WaitsForItsGraphWhenEventActivatedAndNeedsAZoneAndASpeed)
{
    {
        BeltScene s("3", true);
        RiderObject rider(s.physics, 0.0f, -1);
        // A full second passes before the signal, so a belt that ignored EventActivated would
        // already have moved the rider. After the signal the same tick gives 3 x 1 = 3 units.
        s.rig.at(1.0f, 1.0f);
        EXPECT_EQ(rider.follower.calls, 0u);
        s.belt.handleSignal(movertest::hashOf("ActivateTravellator"), nullptr);
        s.rig.at(1.0f, 1.0f); // the manager ticks its travellators
        EXPECT_FLOAT_EQ(rider.follower.moved.z, 3.0f);
    }
    {
        BeltScene s(nullptr);
        EXPECT_EQ(s.initialised, qevo::QE_ENOATTR) << "no speed";
    }
    qetest::QeTestPool pool;
    qevo::QeComponentFactoryList factories;
    camtrigtest::ZoneObject bare(pool, factories, 9);
    game::TravellatorZoneComponent belt;
    // A missing zone and a missing speed return the same error code. Setting the speed here leaves
    // the zone as the only cause of the failure.
    bare.set("Travellator", "Speed", qevo::qeValueTypeFloat(), "1");
    EXPECT_EQ(bare.build(false, {&belt}), qevo::QE_ENOATTR) << "no zone";
}

TEST(WeaponSpawner, LaunchesOnlyDuringTheRaceAndOnlyAKnownType)
{
    struct Case {
        const char* what;
        const char* type;
        int32_t phase;
        uint32_t spawned;
    };
    // Of the phases tried, only 1 lets a weapon out. The last row runs in that phase too, so its
    // zero comes from the name alone: one extra letter must not match "Shockwave".
    const Case cases[] = {
        {"before the start", "Shockwave", 0, 0},
        {"after the finish", "Shockwave", 3, 0},
        {"racing", "Shockwave", 1, 1},
        {"racing, another known type", "OilSlick", 1, 1},
        {"an unknown type stays inert", "Shockwaves", 1, 0},
    };
    for (const Case& c : cases) {
        qetest::QeTestPool pool;
        qevo::QeComponentFactoryList factories;
        game::PowerupUseRequestPool requests(pool, 4);
        qevo::QeEventComponent events(pool, nullptr);
        game::WeaponSpawnerComponent spawner;
        camtrigtest::ZoneObject object(pool, factories, 11);
        object.set("WeaponSpawner", "WeaponType", qevo::qeValueTypeDString(), c.type);
        ASSERT_EQ(object.build(false, {&events, &spawner}), qevo::QE_OK) << c.what;
        spawner.racePhaseOverride = c.phase;
        // A private pool of four requests replaces the usual source, so the live count below can
        // only come from this spawner. It must be zero after a launch as well as after a refusal.
        spawner.requestsOverride = &requests;
        spawner.spawnWeapon();
        EXPECT_EQ(spawner.spawned, c.spawned) << c.what;
        EXPECT_EQ(requests.getLiveCount(), 0u) << c.what << ": the use is given back";
    }
    EXPECT_EQ(game::WeaponSpawnerComponent::weaponTypeOf("BottleRocket"), 8u);
    EXPECT_EQ(game::WeaponSpawnerComponent::weaponTypeOf("RicochetProjectile"), 0u);

    qetest::QeTestPool pool;
    qevo::QeComponentFactoryList factories;
    game::WeaponSpawnerComponent alone;
    camtrigtest::ZoneObject bare(pool, factories, 12);
    EXPECT_EQ(bare.build(false, {&alone}), qevo::QE_ENOENT) << "no event component";
}
