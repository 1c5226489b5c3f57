// A test double of the game's kart services, and a small harness that builds karts the way the
// game-object builder does: a build context with the kart's template values, the kart module
// with its pools, optionally a physics world.
#pragma once
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/QeGameObjectAssetResolver.h"
#include "engine/systems/world/QeGameObjectBuildContext.h"
#include "engine/systems/world/QeGameObjectTemplate.h"
#include "game_event_structure/Player.h"
#include "kart/Kart.h"
#include "kart/KartGameServices.h"
#include "kart/KartModule.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace karttest {

// Answers the getters from public fields that a test fills beforehand and records the other calls
// for it to inspect afterwards. The pointers in module, world and players are borrowed: nothing
// here deletes them, so their owner must outlive their use.
class TestServices : public game::KartGameServices {
public:
    game::KartModule* getKartModule() override { return module; }
    qevo::QePhysicsWorld* getPhysicsWorld() override { return world; }
    game::Player* getPlayerSlot(uint32_t slot) override { return slot < 12 ? players[slot] : nullptr; }
    void registerObject(const uint8_t*, game::Kart* kart) override { registered.push_back(kart); }
    void unregisterObject(const uint8_t*) override { ++unregistered; }
    // Name and bytes are copied during the call, so the caller may reuse its record at once. Entry
    // i of sent belongs to entry i of payloads.
    void sendMessage(void* record, const char* name, uint32_t size) override
    {
        sent.push_back(name);
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(record), static_cast<uint8_t*>(record) + size);
        payloads.push_back(bytes);
    }
    uint32_t getRaceMode() override { return raceMode; }
    bool arePowerupsInPlay() override { return powerupsInPlay; }
    uint32_t getFrameCounter() override { return frame; }
    uint32_t getViewCount() override { return uint32_t(views.size()); }
    bool getViewCamera(uint32_t index, game::KartViewCamera* out) override
    {
        if (index >= views.size())
            return false;
        *out = views[index];
        return true;
    }
    qevo::QEerrno registerComponentFactory(qevo::QeComponentFactory& factory, qevo::QeIAllocPool&) override
    {
        factories.push_back(&factory);
        // The factory is recorded before the result is chosen, so a refused one is in factories
        // too. With failAt 2 the third call finds size 3, 3 - 1 == 2, and returns QE_ENOMEM; -1
        // matches no call.
        return int(factories.size()) - 1 == failAt ? qevo::QE_ENOMEM : qevo::QE_OK;
    }

    game::KartModule* module = nullptr;
    qevo::QePhysicsWorld* world = nullptr;
    game::Player* players[12] = {};
    uint32_t raceMode = 0;
    bool powerupsInPlay = true;
    uint32_t frame = 0;
    std::vector<game::KartViewCamera> views;
    int failAt = -1;
    std::vector<qevo::QeComponentFactory*> factories;
    std::vector<game::Kart*> registered;
    int unregistered = 0;
    std::vector<std::string> sent;
    std::vector<std::vector<uint8_t>> payloads;
};

// Template values of the kart's scope ("kart"), as the builder hands them over.
class KartTemplate {
public:
    explicit KartTemplate(qevo::QeIAllocPool& pool) : list(qevo::QeValueList::create(pool))
    {
        EXPECT_EQ(list->createChild(0, 0, &scope), qevo::QE_OK);
        EXPECT_EQ(list->addChild("kart", scope), qevo::QE_OK);
        tpl.defaults = list;
    }
    ~KartTemplate() { list->destroy(); }
    KartTemplate& set(const char* property, const qevo::QeValueType* type, const char* text)
    {
        EXPECT_EQ(scope->setFromText(property, type, text), qevo::QE_OK) << property;
        return *this;
    }
    // Initialises `kart` from these values as the component named "kart".
    qevo::QEerrno initialise(game::Kart& kart)
    {
        qevo::QeGameObjectBuildContext context;
        context.objectTemplate = &tpl;
        // Has to stay the same name as the child under which the constructor added scope.
        kart.name.set("kart");
        qevo::QeGameObjectAssetResolver resolver(nullptr);
        return kart.initialise(context, resolver);
    }

    qevo::QeValueList* list;
    qevo::QeIValueTree* scope = nullptr;
    qevo::QeGameObjectTemplate tpl{};
};

// The module over a test pool with the services wired both ways.
struct KartRace {
    // Both directions are wired before initialiseWithPools runs, so whatever the module asks of
    // its services there is already answered. One pool serves as both of the module's pools.
    explicit KartRace(qevo::QePhysicsWorld* world = nullptr)
    {
        services.module = &module;
        services.world = world;
        module.setServices(&services);
        EXPECT_EQ(module.initialiseWithPools(pool, pool), qevo::QE_OK);
    }
    // All karts are deactivated while their fellows and the module still exist, then destroyed,
    // and the module shuts down last.
    ~KartRace()
    {
        for (std::unique_ptr<game::Kart>& kart : karts)
            kart->onDeactivate();
        karts.clear();
        module.shutdown();
    }
    // A new kart initialised from `values` (a default template when null).
    game::Kart* join(KartTemplate* values = nullptr)
    {
        // The kart is stored before it is initialised, so karts owns it even when initialise
        // fails. The returned pointer stays good as the vector grows, because growth moves the
        // unique_ptr and not the kart; leave() ends its life.
        karts.push_back(std::make_unique<game::Kart>(&services));
        KartTemplate fallback(pool);
        EXPECT_EQ((values != nullptr ? values : &fallback)->initialise(*karts.back()), qevo::QE_OK);
        return karts.back().get();
    }
    // Deactivates before looking the kart up, so the pointer must still be alive. Erasing destroys
    // the kart, and the return follows at once because the iterator is then invalid.
    void leave(game::Kart* kart)
    {
        kart->onDeactivate();
        for (auto it = karts.begin(); it != karts.end(); ++it) {
            if (it->get() == kart) {
                karts.erase(it);
                return;
            }
        }
    }

    // Declared first so that it is destroyed last, after the karts, the module and the services.
    qetest::QeTestPool pool;
    TestServices services;
    game::KartModule module;
    std::vector<std::unique_ptr<game::Kart>> karts;
};

} // namespace karttest
