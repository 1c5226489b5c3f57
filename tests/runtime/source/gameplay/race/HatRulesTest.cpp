// Hats and the pickup race system around them: the per-race configuration, knocking hats off,
// the throw-off arc and the wait on the ground, taking and dropping, the pooled pickup effect and
// the time-trial deactivation; karts on the kart tests' services and the project's tuning set.
// Then the hat spawn triggers' timing.
#include "gameplay/race/HatComponent.h"
#include "gameplay/race/HatSpawnTrigger.h"

#include "base/core/QeTime.h"
#include "base/core/hashing/QeMd5.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/pickups/ObjectSpawner.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/race/RaceSystems.h"
#include "kart/module/KartMessages.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTuningSet.h"
#include "runtime/source/kart/component/KartEffectsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace game;

namespace {

// The step for all hat updates, in seconds. A state changes only on a frame, so the timing checks
// below allow an error of one step.
constexpr float kHatFrame = 0.05f;

// Project figures the expectations rely on (data/tuning/hats.tun).
constexpr float kHatMinDroppedTime = 5.0f;
// A thrown hat's time in the air: 16 steps of 0.05 s.
constexpr float kHatDropTime = 0.8f;

// An unrotated placement with its position in row 3, the row the tests read back from the hat's
// target.
qevo::QeMatrix4 hatPlaceAt(float x, float y, float z)
{
    qevo::QeMatrix4 m{};
    qevo::qeMatrixIdentity(&m);
    m.row[3] = qevo::QeVector4{x, y, z, 1.0f};
    return m;
}

// Objects made without a world: a bare record per object.
struct BareHatMaker final : SpawnableObjectMaker {
    // Each record points to its root. Both are held through unique_ptr, so their addresses stay
    // put while the vectors grow. With refuse set the maker returns null, which leaves a spawner
    // without objects.
    qevo::QeWorldObjectRecord* makeObject(const char*) override
    {
        if (refuse)
            return nullptr;
        static const uint8_t id[16] = {};
        roots.push_back(std::make_unique<qevo::QeGameComponentHierarchy>());
        records.push_back(std::make_unique<qevo::QeWorldObjectRecord>(id, nullptr, roots.back().get()));
        return records.back().get();
    }
    // Removal frees nothing: the record stays with the maker until the maker itself is destroyed.
    void removeObject(qevo::QeWorldObjectRecord*) override {}
    // Declared before the records, so destroyed after them; no record outlives the root it points
    // to.
    std::vector<std::unique_ptr<qevo::QeGameComponentHierarchy>> roots;
    std::vector<std::unique_ptr<qevo::QeWorldObjectRecord>> records;
    bool refuse = false;
};

// The fields of one HATRECEIVED message, copied out so that a test can check them after the
// handler has returned.
struct HatReceived {
    Kart* kart;
    Kart* other;
    uint8_t taken, thrown;
};

// Two karts driven here (slots 0 and 1) and one driven elsewhere (slot 2), a hat on the ground in
// front of kart 0, the pickup system on a standalone race manager and spawner system.
class HatRules : public karttest::KartTuningSet {
protected:
    void SetUp() override
    {
        KartTuningSet::SetUp();
        load();
        heaps.setUp({"SPAWNERS", "SYSTEM_MODULES"});
        // The spawner system gets its heaps before initialise runs, so the heap set-up has to come
        // first.
        spawners.setMemoryContexts(&heaps.table);
        ASSERT_EQ(spawners.initialise(), qevo::QE_OK);
        spawners.setObjectMaker(&maker);
        pickups.setRaceLinks(&manager, &spawners);
        pickups.setKartModule(&race.module);
        pickups.setNetworkRole(network::kNetworkRoleOffline);
        // The karts stand 100 units apart, so a hat near the origin is within reach of kart 0
        // only. Tests that want another taker move that kart.
        for (uint32_t slot = 0; slot < 3; ++slot) {
            karts[slot] = race.join();
            karts[slot]->playerSlot = slot;
            karts[slot]->locallyDriven = slot != 2;
            karts[slot]->kartTransform = hatPlaceAt(100.0f * float(slot), 0.0f, 0.0f);
        }
        received.bind<HatRules, &HatRules::onReceived>(this);
        bus.subscribe("HATRECEIVED", &received);
        hat.system = &pickups;
        hat.objectId = 7;
        // The fixed seed makes the hat's random draws the same on every run.
        hat.random.seed(1);
    }
    // Undoes the set-up in reverse: the hat first, while the systems it uses still stand, then the
    // subscription, the spawners and last the base fixture.
    void TearDown() override
    {
        hat.onDeactivate();
        received.cancel();
        spawners.shutdown();
        KartTuningSet::TearDown();
    }
    // A failed assertion leaves only this handler. A message of the wrong type is thus reported
    // but not recorded, and the test goes on.
    void onReceived(const GameMessageHeader* record)
    {
        const HatReceivedMessage* m = messageAs<HatReceivedMessage>(record);
        ASSERT_NE(m, nullptr);
        heard.push_back({m->kart, m->other, m->taken, m->thrown});
    }
    // Race mode `mode` on `track`, the hat spawner holding `hats` objects, then the configuration.
    void configure(int32_t mode, const char* track, uint32_t hats)
    {
        manager.getSetupManager().active.mode = mode;
        // strncpy fills the rest of the 64 bytes with zeros, so a short name leaves nothing of a
        // longer earlier one.
        std::strncpy(manager.getSetupManager().active.trackName, track, 64);
        // Tests configure several times in a loop; destroying the old spawner gives each round a
        // pool with no objects left from the last.
        spawners.destroyObjectSpawner(kSpawnHat);
        ASSERT_EQ(spawners.createObjectSpawner(kSpawnHat, 1, 1), qevo::QE_OK);
        // For no hats the maker refuses and the refill still asks for one object. The spawner then
        // exists but is empty, which is the case to be tested. The refusal lasts until the next
        // call.
        maker.refuse = hats == 0;
        spawners.getObjectSpawner(kSpawnHat)->refillPool(hats > 0 ? hats : 1);
        // Comes last because the result depends on all of the above: the mode, the track name and
        // the objects in the hat spawner.
        pickups.configureHats();
    }
    // The hat on the ground at kart 0 and kart 0 taking it, flown on and worn.
    void wearOnKart0()
    {
        configure(eModeRace, "oval", 1);
        hat.spawnAt(hatPlaceAt(0.0f, 0.0f, 0.0f), 0.0f);
        hat.update(kHatFrame);
        // A fatal failure in this helper returns to the calling test, which then carries on
        // without a worn hat, so later failures there may stem from here.
        ASSERT_EQ(hat.state, HatComponent::kFlying);
        // At most 40 frames, or 2 s, so a flight that never ends fails the next check instead of
        // hanging the test.
        for (int i = 0; i < 40 && hat.state == HatComponent::kFlying; ++i)
            hat.update(kHatFrame);
        ASSERT_EQ(hat.state, HatComponent::kWorn);
        // Forgets the message about the take, so callers count only what happens afterwards.
        heard.clear();
    }
    // The message lives on this stack frame and the tests look at the hat right after the call, so
    // they rely on the bus delivering it within send.
    void weaponHit(uint32_t kind, Kart* attacker, Kart* victim)
    {
        ActualWeaponHitMessage m{};
        m.kind = kind;
        m.attacker = attacker;
        m.victim = victim;
        bus.send(&m.header, "ACTUALWEAPONHIT", sizeof(m));
    }
    // A collision message names no attacker, so a hat lost this way is reported with a null other
    // kart.
    void crash(Kart* kart)
    {
        CollisionHitMessage m{};
        m.kart = kart;
        m.value = 1;
        bus.send(&m.header, "ACTUALCOLLISIONHIT", sizeof(m));
    }

    // Members are destroyed in reverse order. The bus therefore outlives the subscription made on
    // it, and the maker outlives the spawner system that points to it.
    karttest::TestBus bus;
    gametest::GameSystemTestHeaps heaps;
    BareHatMaker maker;
    SpawnerSystem spawners;
    RaceManagerSystem manager;
    karttest::KartRace race;
    RaceSystemPickup pickups;
    Kart* karts[3] = {};
    HatComponent hat;
    MessageSubscription received;
    std::vector<HatReceived> heard;
};

} // namespace

TEST_F(HatRules, TheConfigurationDisablesHatsInATimeTrialAndWithoutHatObjects)
{
    struct Case {
        int32_t mode;
        uint32_t hats;
        bool enabled;
    };
    // Each disabled row breaks one condition only: the time trial has a hat object, and the race
    // without objects has the right mode.
    const Case cases[] = {{eModeRace, 1, true}, {eModeTimeTrial, 1, false}, {eModeRace, 0, false}};
    for (const Case& c : cases) {
        configure(c.mode, "oval", c.hats);
        EXPECT_EQ(pickups.areHatsEnabled(), c.enabled) << c.mode << " " << c.hats;
    }
}

TEST_F(HatRules, ATrackWithoutItsTemplateUsesTheDefaultTimes)
{
    struct Case {
        const char* track;
        qevo::QEerrno error;
        float respawn, attached;
    };
    // The two known tracks differ from each other and from the defaults, so a value left over from
    // the previous row would show. For the unknown track the error is kept for reading while 20
    // and 30 s apply.
    const Case cases[] = {{"oval", qevo::QE_OK, 15.0f, 25.0f},
                          {"figure8", qevo::QE_OK, 18.0f, 28.0f},
                          {"nowhere", qevo::QE_ENOENT, 20.0f, 30.0f}};
    for (const Case& c : cases) {
        configure(eModeRace, c.track, 1);
        EXPECT_EQ(pickups.getHatConfigError(), c.error) << c.track;
        EXPECT_FLOAT_EQ(pickups.getHatRespawnTime(), c.respawn) << c.track;
        EXPECT_FLOAT_EQ(pickups.getHatAttachedTime(), c.attached) << c.track;
    }
}

TEST_F(HatRules, TakingAHatFliesItOntoTheKartAndSaysSo)
{
    configure(eModeRace, "oval", 1);
    // Half a unit from kart 0, so the hat need not lie exactly at the kart to be taken.
    hat.spawnAt(hatPlaceAt(0.5f, 0.0f, 0.0f), 0.0f);
    EXPECT_EQ(pickups.findHat(7), &hat);
    hat.update(kHatFrame);
    EXPECT_EQ(hat.state, HatComponent::kFlying);
    EXPECT_EQ(hat.wearer, karts[0]);
    EXPECT_EQ(karts[0]->carriedHat.carrying, 1);
    EXPECT_EQ(karts[0]->carriedHat.hat, &hat);
    // The message goes out at the take, while the hat is still flying to the kart, not when it
    // arrives.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].kart, karts[0]);
    EXPECT_EQ(heard[0].other, nullptr);
    EXPECT_EQ(heard[0].taken, 1);
    // The worn time is also set at the take, so it is already in place during the flight.
    EXPECT_FLOAT_EQ(hat.timer, 25.0f) << "the track's attached time";
    // A kart carrying a hat takes no second one.
    HatComponent second;
    second.system = &pickups;
    second.objectId = 8;
    second.spawnAt(hatPlaceAt(0.0f, 0.0f, 0.0f), 0.0f);
    EXPECT_FALSE(second.take(*karts[0], 1.0f));
    // Placing a hat makes it known to the pickup system, as findHat showed for the first one. This
    // local one is deactivated before it goes out of scope.
    second.onDeactivate();
}

TEST_F(HatRules, OnlyBalloonAndRainCloudHitsKeepTheHat)
{
    // Weapon kinds as the hit message carries them; 11 and 16 are the two that also leave trophies
    // alone.
    enum { kRicochet = 0, kBalloon = 11, kBounce = 12, kRainCloud = 16 };
    struct Case {
        const char* what;
        std::function<void()> hit;
        bool knocked;
        uint32_t attackerSlot; // 12: none
    };
    // Slot 12 lies outside the three karts and means that no attacker is expected; it has nothing
    // to do with the bounce, which is weapon kind 12. For the hits that leave the hat on, the slot
    // is not looked at.
    const Case cases[] = {
        {"ricochet", [this] { weaponHit(kRicochet, karts[1], karts[0]); }, true, 1},
        {"bounce", [this] { weaponHit(kBounce, karts[1], karts[0]); }, true, 1},
        {"balloon", [this] { weaponHit(kBalloon, karts[1], karts[0]); }, false, 12},
        {"rain cloud", [this] { weaponHit(kRainCloud, karts[1], karts[0]); }, false, 12},
        {"crash", [this] { crash(karts[0]); }, true, 12},
        {"crash of another kart", [this] { crash(karts[1]); }, false, 12},
    };
    for (const Case& c : cases) {
        pickups.activate();
        wearOnKart0();
        c.hit();
        EXPECT_EQ(hat.state == HatComponent::kThrownOff, c.knocked) << c.what;
        EXPECT_EQ(karts[0]->carriedHat.carrying == 0, c.knocked) << c.what;
        if (c.knocked) {
            ASSERT_EQ(heard.size(), 1u) << c.what;
            EXPECT_EQ(heard[0].kart, karts[0]) << c.what;
            EXPECT_EQ(heard[0].other, c.attackerSlot < 12 ? karts[c.attackerSlot] : nullptr) << c.what;
            EXPECT_EQ(heard[0].thrown, 1) << c.what;
        } else {
            EXPECT_TRUE(heard.empty()) << c.what;
        }
        pickups.deactivate();
        // A knocked hat is still in the air here and a kept one is still worn. Taking it out of
        // play ends both, so the next case can place it again and kart 0 can take it.
        hat.despawn();
    }
}

TEST_F(HatRules, AHitKartDrivenElsewhereOrCarriedKeepsItsHatHere)
{
    pickups.activate();
    wearOnKart0();
    // The hits now reach a kart driven on another machine. Both a weapon and a crash must be
    // ignored, since each has its own message.
    karts[0]->locallyDriven = false;
    weaponHit(0, karts[1], karts[0]);
    crash(karts[0]);
    EXPECT_EQ(hat.state, HatComponent::kWorn) << "the kart's own machine decides";
    karts[0]->locallyDriven = true;
    int rocket = 0;
    // Only a non-null pointer is wanted. The address belongs to a plain int, so it must not be
    // read as a carrier, and it is cleared again right after the hit.
    karts[0]->bottleRocket = reinterpret_cast<KartCarrier*>(&rocket);
    weaponHit(0, karts[1], karts[0]);
    karts[0]->bottleRocket = nullptr;
    EXPECT_EQ(hat.state, HatComponent::kWorn) << "a bottle rocket's passenger";
    pickups.deactivate();
}

TEST_F(HatRules, AThrownHatLandsAndStaysAtLeastTheLeastDroppedTimeUnlessTaken)
{
    pickups.activate();
    wearOnKart0();
    hat.timer = 0.5f; // the worn time nearly over: the ground time must still be the least one
    pickups.knockOffHat(*karts[0], nullptr);
    ASSERT_EQ(hat.state, HatComponent::kThrownOff);
    const qevo::QeVector4 target = hat.targetTransform.row[3];
    // Kart 0 stands at the origin, so the target's length in x and z is the throw distance,
    // between 4 and 8 units.
    const float away = std::sqrt(target.x * target.x + target.z * target.z);
    EXPECT_GE(away, 4.0f - 1e-3f);
    EXPECT_LE(away, 8.0f + 1e-3f);
    EXPECT_FLOAT_EQ(target.y, 0.5f) << "lifted by the ground offset";
    float flown = 0.0f;
    // The bound of 2 s stops the loop if the hat never lands; the check of the flight time then
    // fails.
    while (hat.state == HatComponent::kThrownOff && flown < 2.0f) {
        hat.update(kHatFrame);
        flown += kHatFrame;
    }
    // Adding up 0.05 in floats may need one frame more or less than the exact 16, hence the
    // tolerance of a frame.
    EXPECT_NEAR(flown, kHatDropTime, kHatFrame + 1e-4f);
    ASSERT_EQ(hat.state, HatComponent::kOnGround);
    // The 0.5 s left of the worn time is raised to 5 s on landing. No kart is within reach, as the
    // hat lies at least 4 units from kart 0, so the wait runs its full length.
    EXPECT_FLOAT_EQ(hat.timer, kHatMinDroppedTime);
    float waited = 0.0f;
    while (hat.state == HatComponent::kOnGround && waited < 20.0f) {
        hat.update(kHatFrame);
        waited += kHatFrame;
    }
    EXPECT_EQ(hat.state, HatComponent::kNotInPlay);
    EXPECT_NEAR(waited, kHatMinDroppedTime, kHatFrame + 1e-3f);
    pickups.deactivate();
}

TEST_F(HatRules, AThrownHatCanBeTakenAsSoonAsItLands)
{
    pickups.activate();
    wearOnKart0();
    pickups.knockOffHat(*karts[0], karts[1]);
    while (hat.state == HatComponent::kThrownOff)
        hat.update(kHatFrame);
    // Drops the message about the throw, so the one counted below is the new take.
    heard.clear();
    karts[1]->kartTransform = hat.transform; // kart 1 waits where the hat lands
    // A single frame is enough: landing brings no waiting time before the next kart may take the
    // hat.
    hat.update(kHatFrame);
    EXPECT_EQ(hat.state, HatComponent::kFlying);
    EXPECT_EQ(hat.wearer, karts[1]);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].taken, 1);
    pickups.deactivate();
}

TEST_F(HatRules, AWornHatLeavesItsKartWhenItsTimeRunsOut)
{
    pickups.activate();
    wearOnKart0();
    // The first update leaves one frame's worth and the hat stays on; the second brings the timer
    // to 0, which ends it.
    hat.timer = 2.0f * kHatFrame;
    hat.update(kHatFrame);
    EXPECT_EQ(hat.state, HatComponent::kWorn);
    hat.update(kHatFrame);
    EXPECT_EQ(hat.state, HatComponent::kNotInPlay);
    EXPECT_EQ(karts[0]->carriedHat.carrying, 0);
    EXPECT_EQ(karts[0]->carriedHat.hat, nullptr);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].kart, karts[0]);
    EXPECT_EQ(heard[0].other, nullptr);
    // Neither taken nor thrown marks a hat that simply left its kart, as opposed to one knocked
    // off.
    EXPECT_EQ(heard[0].taken, 0);
    EXPECT_EQ(heard[0].thrown, 0);
    // A null hat and a hat without a wearer are both answered with false, so callers need not
    // check first.
    EXPECT_FALSE(pickups.dropHat(nullptr));
    EXPECT_FALSE(pickups.dropHat(&hat)) << "no wearer left";
    pickups.deactivate();
}

TEST_F(HatRules, AKartResetLetsGoOfItsHat)
{
    wearOnKart0();
    // The reset starts on the kart's side and has to reach the hat through the kart's link;
    // otherwise the hat would keep a wearer that no longer carries it.
    karts[0]->carriedHat.reset();
    EXPECT_EQ(hat.state, HatComponent::kNotInPlay);
    EXPECT_EQ(hat.wearer, nullptr);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].thrown, 0);
}

static uint64_t s_hatCounter = 0;
// The counter source is a plain function pointer and can capture nothing, so the time it reports
// sits in a static variable.
static uint64_t hatTestCounter()
{
    return s_hatCounter;
}

namespace {

// Hat objects as the "Hat" template makes them: the spawnable component beside the hat.
struct HatObject {
    // The root points to the array inside this object, and the components point back to the root,
    // so the object must not move; the maker keeps it behind a unique_ptr. Parents, systems and
    // the spawn type are all set before either component is activated.
    HatObject(SpawnerSystem& spawners, RaceSystemPickup& pickups)
    {
        static const uint8_t id[16] = {};
        children[0] = &spawnable;
        children[1] = &hat;
        root.children = children;
        root.count = 2;
        spawnable.parent = &root;
        hat.parent = &root;
        spawnable.system = &spawners;
        spawnable.type = kSpawnHat;
        hat.system = &pickups;
        record = std::make_unique<qevo::QeWorldObjectRecord>(id, nullptr, &root);
        hat.onActivate();
        spawnable.onActivate();
    }
    // The root is the first member and so is destroyed last, after the components its array names.
    // Emptying it here keeps it from reaching them then.
    ~HatObject()
    {
        root.children = nullptr;
        root.count = 0;
    }
    qevo::QeGameComponentHierarchy root;
    SpawnableObjectComponent spawnable;
    HatComponent hat;
    qevo::QeGameComponent* children[2] = {};
    std::unique_ptr<qevo::QeWorldObjectRecord> record;
};

struct HatObjectMaker final : SpawnableObjectMaker {
    HatObjectMaker(SpawnerSystem& s, RaceSystemPickup& p) : spawners(s), pickups(p) {}
    qevo::QeWorldObjectRecord* makeObject(const char* templateName) override
    {
        EXPECT_STREQ(templateName, "Hat");
        objects.push_back(std::make_unique<HatObject>(spawners, pickups));
        return objects.back()->record.get();
    }
    // Finds the object by its record and deactivates its components in the reverse of their
    // activation. The object itself stays in the list, so its address remains valid until the
    // maker goes.
    void removeObject(qevo::QeWorldObjectRecord* object) override
    {
        for (auto& o : objects)
            if (o->record.get() == object) {
                o->spawnable.onDeactivate();
                o->hat.onDeactivate();
            }
    }
    SpawnerSystem& spawners;
    RaceSystemPickup& pickups;
    std::vector<std::unique_ptr<HatObject>> objects;
};

} // namespace

// A hat of the hat spawner lies where it was spawned, named by the spawn's sequence number, until
// a kart takes it; its spawner's frame runs it. Once dropped it goes back to the spawner, which
// places the same object again; parked while worn, it lets go of its kart.
TEST_F(HatRules, ASpawnedHatLiesUntilTakenAndGoesBackToItsSpawnerOnceOutOfPlay)
{
    HatObjectMaker hats(spawners, pickups);
    spawners.setObjectMaker(&hats);
    manager.getSetupManager().active.mode = eModeRace;
    std::strncpy(manager.getSetupManager().active.trackName, "oval", 64);
    spawners.destroyObjectSpawner(kSpawnHat);
    ASSERT_EQ(spawners.createObjectSpawner(kSpawnHat, 1, 1), qevo::QE_OK);
    ObjectSpawner& spawner = *spawners.getObjectSpawner(kSpawnHat);
    spawner.refillPool(1);
    ASSERT_EQ(hats.objects.size(), 1u);
    pickups.configureHats();
    ASSERT_TRUE(pickups.areHatsEnabled());
    HatComponent& hat0 = hats.objects[0]->hat;
    EXPECT_EQ(hat0.state, HatComponent::kNotInPlay);

    const qevo::QeMatrix4 away = hatPlaceAt(50.0f, 0.0f, 0.0f); // no kart within reach
    // The spawner takes the matrix as a pointer to its first float. The sequence numbers start at
    // 0, which becomes this hat's id.
    spawner.spawnAndSync(&away.row[0].x, 0, 0, 0);
    ASSERT_EQ(hat0.state, HatComponent::kOnGround);
    EXPECT_EQ(hat0.objectId, 0u);
    EXPECT_EQ(pickups.findHat(0), &hat0);
    // 400 frames are 20 s, four times the 5 s after which a thrown hat left alone goes out of
    // play. A placed hat has no such limit.
    for (int i = 0; i < 400; ++i)
        spawner.update(kHatFrame);
    EXPECT_EQ(hat0.state, HatComponent::kOnGround) << "a placed hat waits until it is taken";

    karts[0]->kartTransform = away;
    spawner.update(kHatFrame);
    EXPECT_EQ(hat0.state, HatComponent::kFlying);
    EXPECT_EQ(hat0.wearer, karts[0]);
    EXPECT_TRUE(pickups.dropHat(&hat0));
    EXPECT_EQ(karts[0]->carriedHat.carrying, 0);
    // Dropping only marks the object as finished; the spawner parks it on its next frame, and only
    // then can it be placed again.
    EXPECT_EQ(hats.objects[0]->spawnable.state, SpawnableObjectComponent::kFinished);
    spawner.update(kHatFrame);
    EXPECT_EQ(hats.objects[0]->spawnable.state, SpawnableObjectComponent::kParked);

    const qevo::QeMatrix4 at = hatPlaceAt(0.0f, 0.0f, 0.0f);
    karts[0]->kartTransform = hatPlaceAt(0.0f, 0.0f, 0.0f);
    // The pool holds a single object, so getting the same pointer back proves it was reused. The
    // id still moves on to 1, because it counts spawns and not objects.
    ASSERT_EQ(spawner.spawnAndSync(&at.row[0].x, 0, 0, 0), &hats.objects[0]->spawnable);
    EXPECT_EQ(hats.objects.size(), 1u) << "the same object is placed again";
    EXPECT_EQ(hat0.objectId, 1u);
    spawner.update(kHatFrame);
    ASSERT_EQ(hat0.wearer, karts[0]);
    // Takes the object back while the hat still has a wearer. If the hat did not let go, the kart
    // would go on pointing to a parked hat and could take no other.
    spawner.resetAll();
    EXPECT_EQ(hat0.state, HatComponent::kNotInPlay);
    EXPECT_EQ(karts[0]->carriedHat.carrying, 0);
    EXPECT_EQ(karts[0]->carriedHat.hat, nullptr);
    spawners.destroyObjectSpawner(kSpawnHat); // before the maker goes
}

TEST_F(HatRules, PickupEffectsGoToTheOneUsedLongestAgo)
{
    // Counter ticks in a millisecond, so the faked times hold whatever frequency the counter has;
    // at 10 MHz this is 10000.
    const uint64_t perMs = qevo::qeReadPerformanceFrequency() / 1000u;
    // The source is shared by the whole process, so the previous one is kept and put back at the
    // end.
    const qevo::QePerformanceCounterSource previous = qevo::qeSetPerformanceCounterSource(&hatTestCounter);
    pickups.activate();
    const float at[3] = {};
    std::vector<uint32_t> used;
    for (uint32_t i = 0; i < 9; ++i) {
        s_hatCounter = (1000u + i) * perMs; // a millisecond apart
        used.push_back(pickups.playPickupEffect(at));
    }
    // Unused effects come first, in index order. The ninth play finds all eight used and takes
    // effect 0, last used at 1000 ms against 1001 to 1007 for the others.
    EXPECT_EQ(used, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 0}));
    // Effect 0 was just reused, so effect 1 is now the oldest.
    s_hatCounter = 2000u * perMs;
    EXPECT_EQ(pickups.playPickupEffect(at), 1u);
    pickups.deactivate();
    pickups.activate();
    EXPECT_EQ(pickups.playPickupEffect(at), 0u) << "a new race starts with every effect unused";
    pickups.deactivate();
    qevo::qeSetPerformanceCounterSource(previous);
}

// The pickup effect is eight objects of the tuning's effect in the default kart package, made at
// activation and gone at deactivation; a take starts the one used longest ago at the pickup.
TEST_F(HatRules, ThePickupEffectsEightObjectsStartWhereThePickupIsTaken)
{
    kartfx::CountingSpawner effects;
    // Has to come before the activation, since that is when the effect objects are made.
    pickups.setEffectSpawner(&effects);
    pickups.activate();
    ASSERT_EQ(effects.spawned, RaceSystemPickup::kPickupEffects);
    for (const qevo::QeRnParticleEffectDesc& desc : effects.descs) {
        EXPECT_STREQ(desc.effectName, "pickup_burst");
        EXPECT_EQ(desc.packId, qevo::hashStringMd5(RaceSystemPickup::kPickupEffectPack));
    }
    const float at[3] = {4.0f, 1.0f, -2.0f};
    const uint32_t played = pickups.playPickupEffect(at);
    const ParticleEffectObject& effect = pickups.getPickupEffect(played);
    ASSERT_NE(effect.effect, nullptr);
    // The objects are made in index order, so the effect played is the one spawned at the same
    // position in the list.
    EXPECT_EQ(effect.effect, effects.effects[played].get());
    pickups.deactivate();
    EXPECT_EQ(effects.despawned, RaceSystemPickup::kPickupEffects);
    EXPECT_EQ(pickups.getPickupEffect(played).effect, nullptr);
    // The effect spawner is a local of this test, so the pickup system must let go of it before
    // the test ends.
    pickups.setEffectSpawner(nullptr);
}

TEST_F(HatRules, ATimeTrialsDeactivationDestroysNoObjectSpawner)
{
    struct Case {
        int32_t mode;
        bool spawnerLeft;
    };
    for (const Case& c : {Case{eModeTimeTrial, true}, Case{eModeRace, false}}) {
        manager.getSetupManager().active.mode = c.mode;
        spawners.destroyObjectSpawner(kSpawnHat);
        if (c.mode == eModeTimeTrial) {
            ASSERT_EQ(spawners.createObjectSpawner(kSpawnHat, 1, 1), qevo::QE_OK); // made by someone else
        }
        // In a race no hat spawner exists at this point, so the check below shows that the
        // activation makes one; the deactivation then destroys it. In a time trial the existing
        // one is left alone.
        pickups.activate();
        ASSERT_NE(spawners.getObjectSpawner(kSpawnHat), nullptr) << c.mode;
        pickups.deactivate();
        EXPECT_EQ(spawners.getObjectSpawner(kSpawnHat) != nullptr, c.spawnerLeft) << c.mode;
    }
}

namespace {

// The colour records need only the tuning values and a pickup system, so this fixture leaves out
// the karts and spawners.
class PickupColourRecords : public karttest::KartTuningSet {
protected:
    RaceSystemPickup pickups;
};

} // namespace

TEST_F(PickupColourRecords, EachPickupTypeReadsItsRecordAndOnlyCountsAboveOneCycle)
{
    load();
    // The records are read from the tuning at this call, so the values have to be loaded before
    // it.
    pickups.onGameValuesChanged();
    struct Case {
        uint32_t slot;
        int32_t count;
        bool buttonChanger;
    };
    const Case cases[] = {{0, 1, false}, {1, 3, true}, {8, 2, false}};
    for (const Case& c : cases) {
        const PickupColourRecord& record = pickups.getColourRecord(c.slot);
        EXPECT_EQ(record.count, c.count) << c.slot;
        EXPECT_EQ(record.buttonChanger, c.buttonChanger) << c.slot;
        EXPECT_FLOAT_EQ(record.changeTime, 0.6f) << c.slot;
        EXPECT_EQ(record.colours[0][3], 255) << "alpha of the first colour, slot " << c.slot;
    }
    // PowerupPickup's first colour is 40, 120, 255.
    EXPECT_EQ(pickups.getColourRecord(1).colours[0][0], 40);
    EXPECT_EQ(pickups.getColourRecord(1).colours[0][1], 120);
    EXPECT_EQ(pickups.getColourRecord(1).colours[0][2], 255);
    // A record of one colour stays on it; three colours move on.
    for (int i = 0; i < 100; ++i)
        pickups.update(0.1f);
    // The loop ran for 10 s, more than sixteen change times of 0.6 s, so a slot that can cycle has
    // had ample time to do so.
    EXPECT_EQ(pickups.getColourSlot(0).changes, 0u);
    EXPECT_GT(pickups.getColourSlot(1).changes, 0u);
}

TEST_F(PickupColourRecords, AMissingRecordReadsAsZerosThatNeverCycle)
{
    load({"pickups.pickup_button.colours.PickupColours_1.colour_count"}); // PowerupPickup's
    pickups.onGameValuesChanged();
    // Only the count's key is left out. A count of 0 is not above one, so such a record never
    // cycles.
    EXPECT_EQ(pickups.getColourRecord(1).count, 0) << "a missing key reads as 0";
    // A slot past the last is refused, with false here and with a null name below; slot 8 was
    // still valid in the test above.
    EXPECT_FALSE(pickups.readColourRecord(RaceSystemPickup::kColourSlots));
    EXPECT_EQ(RaceSystemPickup::colourSlotTypeName(9), nullptr);
}

// ---------------------------------------------------------------- hat spawn triggers

namespace hattriggers {

// The leader and the second kart, both past the trigger (distance 100) on `lap`.
std::vector<HatTriggerKart> pastTheTrigger(uint32_t lap)
{
    // Each entry is a distance, a place in the race and a lap. The third kart is short of the
    // trigger and must not matter.
    return {{150.0f, 0, lap}, {120.0f, 1, lap}, {50.0f, 2, lap}};
}

// Frames of dt until the trigger asks for a hat; the frames taken, or -1 within `most`.
int framesUntilAHat(HatSpawnTriggerComponent& trigger, const std::vector<HatTriggerKart>& karts, float dt, int most)
{
    // Frames count from 1, so a hat on the first update gives 1. The last argument of update picks
    // the class, and the fixed 1 is why the tests fill entry 1 of the delays.
    for (int frame = 1; frame <= most; ++frame)
        if (trigger.update(dt, karts.data(), uint32_t(karts.size()), 1))
            return frame;
    return -1;
}

TEST(HatSpawnTrigger, TheLeaderArmsTheClassDelayOncePerLapAndTheStartHatUsesTheFirst)
{
    HatSpawnTriggerComponent trigger;
    trigger.leaderDelay[1] = 1.0f; // 100cc
    // The entry of another class. Were it used by mistake, 9 s would take 90 frames and the search
    // limit of 50 would give -1.
    trigger.leaderDelay[2] = 9.0f;
    trigger.secondDelay[1] = 0.5f;
    trigger.distance = 100.0f;
    // The reset counts the first lap as used when a start hat is placed, so it has to follow the
    // settings it reads.
    trigger.reset();
    EXPECT_EQ(framesUntilAHat(trigger, pastTheTrigger(1), 0.1f, 50), -1) << "a start hat covers the first lap";

    std::vector<HatTriggerKart> leaderPast = {{150.0f, 0, 2}, {80.0f, 1, 2}};
    const int leaderFrames = framesUntilAHat(trigger, leaderPast, 0.1f, 50);
    // Ten frames of 0.1 s for the delay plus the frame that armed it; the tolerance covers float
    // rounding.
    EXPECT_NEAR(leaderFrames, 11, 1) << "the leader's 100cc delay of 1 s, armed on the frame it passed";
    EXPECT_EQ(trigger.leaderLaps, 2u);
    EXPECT_EQ(trigger.secondLaps, 2u) << "the hat placed: the second kart's lap is used up too";
    EXPECT_EQ(framesUntilAHat(trigger, pastTheTrigger(2), 0.1f, 50), -1) << "one hat a lap";
    // Both past it in one frame: the second kart's arming comes last and its delay holds.
    EXPECT_NEAR(framesUntilAHat(trigger, pastTheTrigger(3), 0.1f, 50), 6, 1);

    // Not yet at the trigger: nothing is armed.
    std::vector<HatTriggerKart> before = {{90.0f, 0, 4}, {80.0f, 1, 4}};
    // Both karts are on lap 4 but short of distance 100, so the lap stays unused and can still arm
    // the trigger in the next check.
    EXPECT_EQ(framesUntilAHat(trigger, before, 0.1f, 50), -1);
    EXPECT_EQ(trigger.spawnTimer, 0.0f);

    // Only the second kart past it on a new lap: its own delay.
    std::vector<HatTriggerKart> second = {{90.0f, 0, 4}, {120.0f, 1, 4}};
    EXPECT_NEAR(framesUntilAHat(trigger, second, 0.1f, 50), 6, 1);
}

TEST(HatSpawnTrigger, WithoutAStartHatTheFirstLapArmsAndAResetStartsOver)
{
    HatSpawnTriggerComponent trigger;
    // Set before the reset, which then starts the lap counts at 0 and not at 1, leaving the first
    // lap free to arm.
    trigger.startSpawned = false;
    trigger.leaderDelay[1] = 0.3f;
    trigger.secondDelay[1] = 0.3f;
    trigger.distance = 100.0f;
    trigger.reset();
    EXPECT_EQ(trigger.leaderLaps, 0u);
    EXPECT_GT(framesUntilAHat(trigger, pastTheTrigger(1), 0.1f, 50), 0);
    // Also makes lap 1 available again. The last check needs this: its -1 must come from the
    // disabled spawner and not from a lap already used.
    trigger.reset();
    EXPECT_EQ(trigger.leaderLaps, 0u);
    EXPECT_EQ(trigger.spawnTimer, 0.0f);

    trigger.spawnerEnabled = false;
    EXPECT_EQ(framesUntilAHat(trigger, pastTheTrigger(1), 0.1f, 50), -1) << "a disabled spawner places nothing";
}

} // namespace hattriggers
