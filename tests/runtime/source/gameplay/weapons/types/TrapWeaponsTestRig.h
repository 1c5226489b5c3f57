// A small world for the trap and area-weapon tests: a weapons system answering from a test
// scene of planes, karts placed by their transforms with players and race data, pools filled
// with real weapons of one type, and a recorder of the karts' "WEAPONHIT" events and the bus's
// "TRAPBUBBLEFIXED" messages, which hands out a case's model spawner.
#pragma once
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "runtime/source/gameplay/weapons/WeaponTestRig.h"
#include "runtime/source/gameplay/weapons/projectiles/ProjectileTestScene.h"

#include <memory>
#include <string>
#include <vector>

namespace traptest {

constexpr float kTrapStep = 1.0f / 60.0f;

struct HitRecorder : game::KartGameServices {
    void sendMessage(void* record, const char* name, uint32_t size) override
    {
        if (std::string(name) == "WEAPONHIT" && size == sizeof(game::WeaponHitMessage))
            hits.push_back(*static_cast<game::WeaponHitMessage*>(record));
    }
    uint32_t getRaceState() override { return raceState; }
    game::KartModelSpawner* getModelSpawner() override { return modelSpawner; }
    std::vector<game::WeaponHitMessage> hits;
    uint32_t raceState = 2; // running
    game::KartModelSpawner* modelSpawner = nullptr; // a case's; null: no model objects
};

// A kart with its own player and race data, placed facing +z.
struct TestKart {
    explicit TestKart(uint32_t slot = 0, game::Player::Kind kind = game::Player::eTypeAI)
        : player(kind), raceData(&player)
    {
        player.raceData = &raceData;
        player.assignedKartIndex = slot;
        player.getHandlingModifiers().setFloatStat(8, 1.0f);
        kart.setPlayer(&player);
        kart.locallyDriven = true;
        place(0.0f, 0.0f, 0.0f);
    }
    void place(float x, float y, float z)
    {
        qevo::qeMatrixIdentity(&kart.kartTransform);
        kart.kartTransform.row[3] = qevo::QeVector4{x, y, z, 1.0f};
    }
    qevo::QeVector4 position() const { return kart.kartTransform.row[3]; }
    game::Player player;
    game::PlayerRaceData raceData;
    game::Kart kart;
};

// Builds world objects carrying a weapon of type W for its pool.
template <class W>
class TypedMaker : public game::WeaponObjectMaker {
public:
    explicit TypedMaker(game::RaceSystemWeapons& system) : system(system) {}
    qevo::QEerrno makeObject(const char* templateName, qevo::QeWorldObjectRecord** out) override
    {
        uint32_t kind = game::kWeaponTypeCount;
        for (uint32_t k = 0; k < game::kWeaponTypeCount; ++k)
            if (std::string(templateName) == game::weaponTemplateName(k))
                kind = k;
        objects.push_back(std::make_unique<weapontest::WeaponObject<W>>(kind, &system));
        weapontest::WeaponObject<W>& made = *objects.back();
        *out = reinterpret_cast<qevo::QeWorldObjectRecord*>(&made);
        return made.root.onActivate();
    }
    void destroyObject(qevo::QeWorldObjectRecord* object) override
    {
        reinterpret_cast<weapontest::WeaponObject<W>*>(object)->root.onDeactivate();
    }
    game::RaceSystemWeapons& system;
    std::vector<std::unique_ptr<weapontest::WeaponObject<W>>> objects;
};

struct FixedCounter {
    explicit FixedCounter(weapontest::TestBus& bus)
    {
        subscription.bind<FixedCounter, &FixedCounter::onFixed>(this);
        bus.subscribe(game::kTrapBubbleFixed, &subscription);
    }
    ~FixedCounter() { subscription.cancel(); }
    void onFixed(const game::GameMessageHeader* record)
    {
        if (record->size == sizeof(game::TrapBubbleFixedMessage))
            fixed.push_back(*reinterpret_cast<const game::TrapBubbleFixedMessage*>(record));
    }
    game::MessageSubscription subscription;
    std::vector<game::TrapBubbleFixedMessage> fixed;
};

// The weapons system over a test scene; W's pool is filled with `count` weapons of type W when
// given.
template <class W = weapontest::TestWeapon, class Scene = projectiletest::TestScene>
struct TrapRig {
    explicit TrapRig(uint32_t pool = game::kWeaponTypeCount, uint32_t count = 0)
    {
        heaps.setUp({"POWERUP", "SYSTEM_MODULES"});
        system.setMemoryContexts(&heaps.table);
        system.setObjectMaker(&maker);
        EXPECT_EQ(system.initialise(), qevo::QE_OK);
        system.active = 1;
        system.activate();
        system.setProjectileWorld(&scene);
        if (count > 0) {
            EXPECT_EQ(system.createPoolObjects(pool, count), qevo::QE_OK);
        }
    }
    ~TrapRig()
    {
        system.deactivate();
        system.active = 0;
        system.destroyPoolObjects();
        system.shutdown();
    }
    void addKart(TestKart& k)
    {
        k.kart.owner = &messages;
        scene.karts.push_back(projectiletest::PlacedKart{&k.kart, k.position()});
    }
    void moveKart(TestKart& k, float x, float y, float z)
    {
        k.place(x, y, z);
        for (projectiletest::PlacedKart& placed : scene.karts)
            if (placed.kart == &k.kart)
                placed.position = k.position();
    }
    // Starts `weapon` for a use of `user`.
    void start(game::WeaponPowerupComponent& weapon, TestKart& user, uint32_t variant = game::kFireDefault,
               uint32_t powerupKind = 4)
    {
        weapon.system = &system;
        request.setUser(&user.kart, user.player.assignedKartIndex);
        request.kind = powerupKind;
        request.launchVariant = variant;
        weapon.setUseRequest(request);
        weapon.resetState();
        weapon.start();
    }
    game::TrapTuning& tuning() { return system.editTrapTuning(); }

    weapontest::TestBus bus;
    gametest::GameSystemTestHeaps heaps;
    game::RaceSystemWeapons system;
    TypedMaker<W> maker{system};
    Scene scene;
    HitRecorder messages;
    game::PowerupUseRequest request;
};

} // namespace traptest
