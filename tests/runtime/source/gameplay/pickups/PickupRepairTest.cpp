// Repairs handed out by pickups: a power-up pickup gives a damaged auto-repair kart a repair in
// place of a power-up, and a repair pickup is left for a damaged kart and repairs it; neither
// jams the kart, and neither starts a second repair on a kart that has one running.
#include "gameplay/pickups/PickupComponents.h"

#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "game_event_structure/Player.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/pickups/RepairObjects.h"
#include "gameplay/race/RaceSystems.h"
#include "kart/component/Kart.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace game;

namespace {

// Byte stat kinds of the handling modifiers. PlayModifierSystemTest.cpp expects kModAutoRepair and
// kModNoPickups to set the same kinds 4 and 6, so a renumbering has to reach both files.
constexpr int kPickupAutoRepairFlag = 4;
constexpr int kPickupNoPickupsFlag = 6;

// A repair object made without a world: its spawnable component and the repair as siblings.
struct PickedRepairObject {
    // Wires the hierarchy by hand. The pointers lead to members of this same object, so it has to
    // stay at one address; the maker keeps it behind a unique_ptr, and a growing vector then moves
    // the pointer and not the object.
    explicit PickedRepairObject(SpawnerSystem& system)
    {
        // Static, so the pointer given to the record stays valid for as long as the record exists.
        static const uint8_t id[16] = {};
        children[0] = &spawnable;
        children[1] = &repair;
        root.children = children;
        root.count = 2;
        spawnable.parent = &root;
        repair.parent = &root;
        spawnable.system = &system;
        spawnable.type = kSpawnRepairPowerup;
        record = std::make_unique<qevo::QeWorldObjectRecord>(id, nullptr, &root);
    }
    ~PickedRepairObject()
    {
        // Members are destroyed in reverse order of declaration, so root goes last, after the
        // child array and both components. Emptying it here leaves it no pointers into members
        // that are already gone.
        root.children = nullptr;
        root.count = 0;
    }
    qevo::QeGameComponentHierarchy root;
    SpawnableObjectComponent spawnable;
    RepairPowerupComponent repair;
    qevo::QeGameComponent* children[2] = {};
    std::unique_ptr<qevo::QeWorldObjectRecord> record;
};

struct PickedRepairMaker final : SpawnableObjectMaker {
    explicit PickedRepairMaker(SpawnerSystem& owner) : system(owner) {}
    qevo::QeWorldObjectRecord* makeObject(const char*) override
    {
        // The maker keeps ownership and hands out only the raw record pointer. The name passed in
        // is ignored, since this maker builds a single kind of object.
        objects.push_back(std::make_unique<PickedRepairObject>(system));
        objects.back()->spawnable.onActivate();
        objects.back()->repair.onActivate();
        return objects.back()->record.get();
    }
    void removeObject(qevo::QeWorldObjectRecord* object) override
    {
        // Deactivates the matching object but leaves it in the vector, so record pointers stay
        // valid and a test can still read objects[0] after a removal.
        for (auto& o : objects)
            if (o->record.get() == object)
                o->spawnable.onDeactivate();
    }
    SpawnerSystem& system;
    std::vector<std::unique_ptr<PickedRepairObject>> objects;
};

// A kart of this machine with its player, a pickup system and the repair spawner (optional).
struct PickupRepairRig {
    // Builds an offline setup in which the spawner system has its heaps before initialise() and
    // its maker before a spawner is created. Passing false leaves out the repair spawner, so a
    // pickup has nowhere to get a repair from.
    explicit PickupRepairRig(bool withRepairSpawner = true)
    {
        heaps.setUp({"SPAWNERS", "SYSTEM_MODULES"});
        spawners.setMemoryContexts(&heaps.table);
        EXPECT_EQ(spawners.initialise(), qevo::QE_OK);
        spawners.setObjectMaker(&maker);
        spawners.setNetworkRole(network::kNetworkRoleOffline);
        spawners.setRaceEntered(1);
        if (withRepairSpawner) {
            EXPECT_EQ(spawners.createObjectSpawner(kSpawnRepairPowerup, 1, 1), qevo::QE_OK);
        }
        system.setRaceLinks(nullptr, &spawners);
        system.setNetworkRole(network::kNetworkRoleOffline);
        // The pickup system keeps its figures by player slot, which is why the tests read index 2
        // of taken, asked and repairs.
        kart.playerSlot = 2;
        kart.locallyDriven = true;
        kart.setPlayer(&player);
    }
    ~PickupRepairRig()
    {
        kart.setPlayer(nullptr);
        // maker is declared after spawners and so would be destroyed first. Shutting down in the
        // destructor body lets the spawner use the maker while it still exists.
        spawners.shutdown(); // the spawner goes before its maker
    }
    template <class T>
    void place(T& pickup)
    {
        // The links must be set before onSpawn() runs. The rig has one spawnable, shared by
        // whatever is placed, so each rig is meant for a single pickup.
        spawnable.type = kSpawnPowerupPickup;
        pickup.system = &system;
        pickup.spawnable = &spawnable;
        pickup.onSpawn();
    }
    void damage(uint32_t state) { kart.damage.state = state; }
    const RaceSystemPickup::Figures& figures() const { return system.getFigures(); }

    gametest::GameSystemTestHeaps heaps;
    SpawnerSystem spawners;
    PickedRepairMaker maker{spawners};
    RaceSystemPickup system;
    SpawnableObjectComponent spawnable;
    Player player{Player::eTypeAI};
    Kart kart;
};

} // namespace

TEST(PickupRepair, APowerupPickupRepairsADamagedAutoRepairKartInsteadOfGivingAPowerup)
{
    // One row of inputs and the outcome expected from them. expectRepair and expectAsked are not
    // both true in any row, and both are false where the pickup is used up without giving
    // anything.
    struct Case {
        const char* what;
        uint8_t autoRepair, noPickups;
        uint32_t damage;
        bool repairRunning;
        bool drivenHere;
        bool expectRepair, expectAsked;
    };
    const Case cases[] = {
        {"auto repair, badly damaged", 1, 0, KartDamage::kMajor, false, true, true, false},
        {"auto repair, slightly damaged", 1, 0, KartDamage::kMinor, false, true, true, false},
        {"auto repair and no pickups, damaged: the repair wins", 1, 1, KartDamage::kMinor, false, true, true, false},
        {"auto repair, undamaged: a power-up", 1, 0, KartDamage::kNone, false, true, false, true},
        {"auto repair, undamaged, no pickups: nothing", 1, 1, KartDamage::kNone, false, true, false, false},
        {"auto repair, a repair running: nothing at all", 1, 0, KartDamage::kMajor, true, true, false, false},
        {"no auto repair, damaged: a power-up", 0, 0, KartDamage::kMajor, false, true, false, true},
        {"auto repair, driven elsewhere: nothing here", 1, 0, KartDamage::kMajor, false, false, false, false},
    };
    for (const Case& c : cases) {
        // Runs each row against both power-up pickup classes. A fresh rig per run starts the
        // counters again, so the expected figures are plain 0 or 1.
        for (int kind = 0; kind < 2; ++kind) {
            PickupRepairRig rig;
            rig.player.getHandlingModifiers().setByteStat(kPickupAutoRepairFlag, c.autoRepair);
            rig.player.getHandlingModifiers().setByteStat(kPickupNoPickupsFlag, c.noPickups);
            rig.damage(c.damage);
            // Declared outside the if so that it lives until the checks below. It stands for a
            // repair that started before the pickup was touched.
            RepairPowerupComponent running;
            if (c.repairRunning) {
                running.setKart(&rig.kart);
                running.start();
            }
            // Set after the running repair has started, so only the contact itself sees the kart
            // as driven elsewhere.
            rig.kart.locallyDriven = c.drivenHere;
            PowerupPickup button;
            FloatingPowerupPickup floating;
            // The two classes differ, so the conditional needs one side cast to the base; the
            // other then converts by itself and the reference binds to the real object without a
            // copy.
            PickupComponentBase& pickup = kind == 0 ? static_cast<PickupComponentBase&>(button) : floating;
            if (kind == 0)
                rig.place(button);
            else
                rig.place(floating);
            pickup.onKartContact(rig.kart);
            const char* name = kind == 0 ? "button" : "floating";
            // Taking and giving are counted apart. Even the row driven elsewhere counts as taken,
            // with asked and repairs both at 0.
            EXPECT_EQ(rig.figures().taken[2], 1u) << c.what << " " << name << ": taken whatever it gives";
            EXPECT_EQ(rig.figures().asked[2], c.expectAsked ? 1u : 0u) << c.what << " " << name;
            EXPECT_EQ(rig.figures().repairs[2], c.expectRepair ? 1u : 0u) << c.what << " " << name;
            if (c.expectRepair) {
                // ASSERT and not EXPECT, because objects[0] is read next and an empty vector would
                // make that invalid.
                ASSERT_EQ(rig.maker.objects.size(), 1u) << c.what;
                const RepairPowerupComponent& repair = rig.maker.objects[0]->repair;
                EXPECT_EQ(rig.kart.currentRepair, &repair) << c.what << " " << name;
                EXPECT_EQ(repair.kart, &rig.kart);
                EXPECT_EQ(rig.kart.repairing, 1);
                EXPECT_EQ(rig.kart.canBeHit, 0) << "shielded while repaired";
                EXPECT_EQ(rig.maker.objects[0]->spawnable.state, uint32_t(SpawnableObjectComponent::kSpawned));
            } else if (c.repairRunning) {
                EXPECT_EQ(rig.kart.currentRepair, &running) << c.what << " " << name << ": the running one stays";
            } else {
                EXPECT_EQ(rig.kart.currentRepair, nullptr) << c.what << " " << name;
            }
            EXPECT_EQ(rig.kart.shielded, 0) << c.what << " " << name << ": a pickup's repair never jams the kart";
            // running is destroyed before rig, so it is taken off the kart while both still exist.
            if (c.repairRunning)
                running.setKart(nullptr);
        }
    }
}

TEST(PickupRepair, ARepairPickupIsLeftForADamagedKartAndRepairsIt)
{
    // Unlike the power-up pickup, this one can be refused, so each row states whether it is taken
    // at all.
    struct Case {
        const char* what;
        uint32_t damage;
        bool repairRunning;
        bool expectTaken;
    };
    const Case cases[] = {
        {"badly damaged", KartDamage::kMajor, false, true},
        {"slightly damaged", KartDamage::kMinor, false, true},
        {"undamaged: left for another", KartDamage::kNone, false, false},
        {"a repair running: left for another", KartDamage::kMajor, true, false},
    };
    for (const Case& c : cases) {
        PickupRepairRig rig;
        rig.damage(c.damage);
        RepairPowerupComponent running;
        if (c.repairRunning) {
            running.setKart(&rig.kart);
            running.start();
        }
        RepairPickup pickup;
        rig.place(pickup);
        Kart* kart[] = {&rig.kart};
        // The return value tells whether a kart took the pickup. On a refusal the state must stay
        // available, so that the next kart can still have it.
        EXPECT_EQ(pickup.offerKarts(kart, 1), c.expectTaken) << c.what;
        EXPECT_EQ(pickup.state, c.expectTaken ? PickupComponentBase::kStateCollected : PickupComponentBase::kStateAvailable)
            << c.what;
        EXPECT_EQ(rig.figures().repairs[2], c.expectTaken ? 1u : 0u) << c.what;
        EXPECT_EQ(rig.figures().asked[2], 0u) << c.what << ": never a power-up";
        if (c.expectTaken) {
            ASSERT_EQ(rig.maker.objects.size(), 1u);
            RepairPowerupComponent& repair = rig.maker.objects[0]->repair;
            EXPECT_EQ(rig.kart.currentRepair, &repair) << c.what;
            // The repair runs its phases and mends the kart; the kart may fire throughout.
            repair.tuning = {0.5f, 1.0f, 0.5f, 0.5f};
            // The repair is already in its first phase when the tuning is replaced, so the length
            // of that phase has to be overwritten too; otherwise the earlier value would still
            // apply to it.
            repair.phaseLength = repair.tuning.spawnTime;
            // The four tuning figures add up to 2.5, while 40 steps of 0.1 cover 4.0. That leaves
            // room to finish, and the limit ends the loop if the repair never lets go of the kart.
            for (int frame = 0; frame < 40 && rig.kart.currentRepair != nullptr; ++frame)
                repair.update(0.1f);
            EXPECT_FALSE(rig.kart.damage.isDamaged()) << c.what;
            EXPECT_EQ(rig.kart.canBeHit, 1) << c.what;
            EXPECT_EQ(rig.kart.currentRepair, nullptr) << c.what;
        }
        EXPECT_EQ(rig.kart.shielded, 0) << c.what;
        if (c.repairRunning)
            running.setKart(nullptr);
    }

    // Without the damage rules' repair spawner a damaged kart takes the pickup and nothing follows.
    PickupRepairRig bare(false);
    bare.damage(KartDamage::kMajor);
    RepairPickup pickup;
    bare.place(pickup);
    Kart* kart[] = {&bare.kart};
    EXPECT_TRUE(pickup.offerKarts(kart, 1));
    // The repairs figure counts repairs really given, not pickups taken: here the offer succeeds
    // and the figure stays 0.
    EXPECT_EQ(bare.figures().repairs[2], 0u);
    EXPECT_EQ(bare.kart.currentRepair, nullptr);
    EXPECT_EQ(bare.kart.repairing, 0);
}
