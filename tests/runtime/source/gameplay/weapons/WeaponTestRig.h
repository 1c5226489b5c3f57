// Weapons for the weapons-system tests: a test weapon type that counts what happens to it, world
// objects that carry one weapon each, a maker that builds them as the world-object control would
// (activating each, so it joins its pool) and a message bus that delivers at once.
#pragma once
#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/weapons/WeaponCleanup.h"
#include "gameplay/weapons/WeaponPowerupComponent.h"
#include "gameplay/weapons/projectiles/EnergyProjectilePowerupComponent.h"
#include "gameplay/weapons/projectiles/HomingProjectilePowerupComponent.h"
#include "gameplay/weapons/projectiles/RicochetProjectilePowerupComponent.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace weapontest {

// What every weapon of the tests records.
struct WeaponLog {
    uint32_t launches = 0;
    uint32_t kills = 0;
    uint32_t netStates = 0; // received states applied
    std::vector<const game::WeaponPowerupComponent*> reported; // others it was told it met
};

template <class Base>
class Counting : public Base {
public:
    void onCollisionWeapon(game::WeaponPowerupComponent& other) override { log.reported.push_back(&other); }
    void applyNetState(const network::NetMotionState&) override { ++log.netStates; }
    WeaponLog log;

protected:
    void onLaunch() override { ++log.launches; }
    void onKill() override { ++log.kills; }
};

using TestWeapon = Counting<game::WeaponPowerupComponent>;

// A world object whose one child is the weapon.
template <class Weapon = TestWeapon>
struct WeaponObject {
    explicit WeaponObject(uint32_t kind, game::RaceSystemWeapons* system = nullptr) : root(nullptr)
    {
        weapon.kind = kind;
        weapon.system = system;
        slot[0] = &weapon;
        root.children = slot;
        root.count = 1;
        weapon.parent = &root;
    }
    ~WeaponObject()
    {
        root.children = nullptr;
        root.count = 0;
    }
    qevo::QeWorldObjectComponent root;
    qevo::QeGameComponent* slot[1];
    Weapon weapon;
};

// Builds test weapons for the templates it is asked for and activates them.
class TestMaker : public game::WeaponObjectMaker {
public:
    explicit TestMaker(game::RaceSystemWeapons& system) : system(system) {}
    qevo::QEerrno makeObject(const char* templateName, qevo::QeWorldObjectRecord** out) override
    {
        names.push_back(templateName);
        uint32_t kind = game::kWeaponTypeCount;
        for (uint32_t k = 0; k < game::kWeaponTypeCount; ++k)
            if (std::string(templateName).rfind(game::weaponTemplateName(k), 0) == 0)
                kind = k;
        objects.push_back(std::make_unique<WeaponObject<>>(kind, &system));
        WeaponObject<>& made = *objects.back();
        *out = reinterpret_cast<qevo::QeWorldObjectRecord*>(&made);
        return made.root.onActivate();
    }
    void destroyObject(qevo::QeWorldObjectRecord* object) override
    {
        auto* made = reinterpret_cast<WeaponObject<>*>(object);
        made->root.onDeactivate();
        ++destroyed;
    }
    TestWeapon& weapon(uint32_t i) { return objects[i]->weapon; }

    game::RaceSystemWeapons& system;
    std::vector<std::string> names;
    std::vector<std::unique_ptr<WeaponObject<>>> objects;
    uint32_t destroyed = 0;
};

// Delivers at once to the subscriptions of the record's id, lowest priority value first.
class TestBus : public game::GameMessageBus {
public:
    qevo::QEerrno subscribe(const char* name, game::MessageSubscription* subscription) override
    {
        subscription->name = name;
        subscription->id = hash(name);
        subscriptions.push_back(subscription);
        return qevo::QE_OK;
    }
    void unsubscribe(uint32_t, game::MessageSubscription* subscription) override
    {
        subscriptions.erase(std::remove(subscriptions.begin(), subscriptions.end(), subscription), subscriptions.end());
    }
    void send(game::GameMessageHeader* record, const char* name, uint32_t size) override
    {
        record->id = hash(name);
        record->size = size;
        std::vector<game::MessageSubscription*> listeners;
        for (game::MessageSubscription* s : subscriptions)
            if (s->id == record->id)
                listeners.push_back(s);
        std::stable_sort(listeners.begin(), listeners.end(),
                         [](auto* a, auto* b) { return a->priority < b->priority; });
        for (game::MessageSubscription* s : listeners)
            s->handler(s->target, record);
    }
    void sendEmpty(const char* name)
    {
        game::GameMessageHeader header = {0, 0};
        send(&header, name, sizeof(header));
    }
    static uint32_t hash(const char* name)
    {
        uint32_t h = 5381;
        for (const char* p = name; *p != 0; ++p)
            h = h * 33 + uint8_t(*p);
        return h;
    }
    std::vector<game::MessageSubscription*> subscriptions;
};

// An initialised, active weapons system on test heaps, with `perPool` test weapons made for
// each listed pool.
struct WeaponsRig {
    explicit WeaponsRig(std::vector<uint32_t> poolsToFill = {}, uint32_t perPool = 3)
    {
        heaps.setUp({"POWERUP", "SYSTEM_MODULES"});
        system.setMemoryContexts(&heaps.table);
        system.setObjectMaker(&maker);
        EXPECT_EQ(system.initialise(), qevo::QE_OK);
        system.active = 1;
        system.activate();
        for (uint32_t pool : poolsToFill)
            EXPECT_EQ(system.createPoolObjects(pool, perPool), qevo::QE_OK);
    }
    ~WeaponsRig()
    {
        system.deactivate();
        system.active = 0;
        system.destroyPoolObjects();
        system.shutdown();
    }
    game::WeaponCleanup& cleanup() { return *system.getCleanup(); }
    game::WeaponPowerupComponent* launch(uint32_t pool, uint32_t player = 0, uint32_t peer = 0)
    {
        game::PowerupUseRequest request;
        request.userIndex = player;
        request.peer = peer;
        return system.launchWeapon(pool, request);
    }
    // Visits every type once, so each entry is rated against the karts.
    void visitAll(const std::vector<qevo::QeVector4>& karts, float timeStep = 0.0f)
    {
        for (uint32_t i = 0; i < game::kWeaponTypeCount; ++i)
            cleanup().update(timeStep, karts.data(), uint32_t(karts.size()));
    }

    TestBus bus; // before the system: it must outlive the subscriptions
    gametest::GameSystemTestHeaps heaps;
    game::RaceSystemWeapons system;
    TestMaker maker{system};
};

inline qevo::QeVector4 at(float x, float y = 0.0f, float z = 0.0f)
{
    return qevo::QeVector4{x, y, z, 1.0f};
}

} // namespace weapontest
