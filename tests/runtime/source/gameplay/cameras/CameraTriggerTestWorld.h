// A small world for the track trigger tests: a physics world with trigger-zone boxes, karts (a
// world object with a Kart and a 1 m box body) that are teleported in and out, and up to four
// camera objects in the camera system's viewport table, each following a kart. Trigger
// components sit beside the zone's static physics component and read their properties from the
// zone's template scope named after their type.
#pragma once
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueType.h"
#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "engine/systems/camera/QeCameraComponent.h"
#include "engine/systems/camera/QeICamera.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/cameras/CameraChaseComponent.h"
#include "gameplay/cameras/CameraSystemModule.h"
#include "kart/component/Kart.h"
#include "engine/systems/physics/components/QePhysicsComponentSupport.h"
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "runtime/source/gameplay/cameras/ChaseTestValues.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace camtrigtest {

// A step is a sixtieth of a second, so a time in seconds becomes steps when multiplied by 60: a
// trigger with a Duration of 0.5 runs for about 30 calls of TriggerScene::step().
constexpr float kFrame = 1.0f / 60.0f;

// A kart on its own world object, far from every zone until moved.
struct KartObject {
    KartObject(qetest::BodyWorld& physics, uint8_t mark) : world(physics)
    {
        // The first byte differs from the 0x5A of ZoneObject::idOf(), so a kart and a zone given
        // the same mark still have different ids. The id has to be filled before away() is called
        // below, because away() reads the mark from its last byte.
        id[0] = 0x4B;
        id[15] = mark;
        children[0] = &kart;
        root.children = children;
        root.count = 1;
        root.objectId = id.data();
        kart.parent = &root;
        kart.worldObject = &root;
        player.raceData = &raceData;
        kart.setPlayer(&player);
        qevo::QePhysicsBodyDesc desc;
        desc.geometries[0] = physics.box(0.5f, 0.5f, 0.5f);
        desc.geometryCount = 1;
        desc.worldMatrix = qetest::translation(away(), 0.0f, 0.0f);
        body = physics->createRigidBody(desc);
        EXPECT_NE(body, nullptr);
        // Makes the root the owner of the body's geometry, which ties a hit on the box to this
        // world object.
        qevo::qePhysicsSetGeometryOwner(body, &root, true);
        // The body was already created at this place; the call is needed for the root's world
        // matrix, which nothing has written yet.
        moveTo(away(), 0.0f, 0.0f);
    }
    ~KartObject()
    {
        // Members are destroyed in reverse order, so the player goes before the kart; the kart
        // must let go of it first. The child array is a member too and is taken off the root in
        // the same way.
        kart.setPlayer(nullptr);
        root.children = nullptr;
        root.count = 0;
        if (body != nullptr)
            world->destroyObject(body);
    }
    // The mark spreads the parked karts out: mark 1 waits at x = 1010 and mark 2 at x = 1020, so
    // their 1 m boxes don't touch, and both are far outside a zone that reaches 10 to either side
    // of its centre. Karts in one world therefore need different marks.
    float away() const { return 1000.0f + 10.0f * float(id[15]); }
    void moveTo(float x, float y, float z)
    {
        const qevo::QeMatrix4 at = qetest::translation(x, y, z);
        // Body and root get the same matrix, so physics and the world object agree on where the
        // kart is. The matrix is a plain translation, which also discards any earlier rotation.
        qevo::qePhysicsTeleportBody(*body, at);
        std::memcpy(root.worldMatrix, &at, sizeof(at));
    }
    void moveAway() { moveTo(away(), 0.0f, 0.0f); }

    qetest::BodyWorld& world;
    std::array<uint8_t, 16> id{};
    qevo::QeWorldObjectComponent root{nullptr};
    game::Kart kart;
    qevo::QeGameComponent* children[1] = {};
    game::Player player{game::Player::eTypeProfile};
    game::PlayerRaceData raceData;
    qevo::QePhysicsBody* body = nullptr;
};

// A viewport's camera object: an engine camera and a chase camera side by side under one root.
struct CameraObject {
    explicit CameraObject(game::CameraSystemModule& owner) : system(owner)
    {
        children[0] = &camera;
        children[1] = &chase;
        root.children = children;
        root.count = 2;
        camera.parent = &root;
        chase.parent = &root;
        placement.set(game::ChaseParams::eFov, 60.0f);
        placement.set(game::ChaseParams::eLookAtOffsetY, 2.0f);
        placement.set(game::ChaseParams::eBoomLength, 6.0f);
        placement.set(game::ChaseParams::ePositionDamping, 1.0f);
        placement.set(game::ChaseParams::eRotationDamping, 1.0f);
        // The values are set first, then every parameter set of the chase logic is bound to them,
        // and the logic is reset before it is pushed.
        for (game::ChaseParams& p : chase.getChaseLogic().params)
            placement.bind(&p);
        chase.getChaseLogic().reset();
        // The chase logic goes onto an empty stack and so takes slot 0; overlays() relies on this
        // when it starts counting at slot 1.
        chase.addLogic(&chase.getChaseLogic(), 0.0f, game::CameraChaseComponent::kBlendOutAsIn);
        EXPECT_EQ(system.addChaseCamera(&chase), qevo::QE_OK);
        EXPECT_EQ(system.onCameraComponentActive(interface(), true), qevo::QE_OK);
    }
    ~CameraObject()
    {
        // Undoes the two registrations in reverse order while camera and chase still exist, so the
        // system isn't left with pointers to them.
        system.onCameraComponentActive(interface(), false);
        system.removeChaseCamera(&chase);
        root.children = nullptr;
        root.count = 0;
    }
    qevo::QeICamera* interface()
    {
        // The cast is right because the query asks for the same type. Activation, the viewport
        // table and the update flag must all be given this interface pointer.
        return static_cast<qevo::QeICamera*>(camera.queryInterface(&qevo::QeICamera::typeInfo));
    }
    // Shows this camera in `viewport`, following `kart`.
    void show(uint32_t viewport, KartObject& kart)
    {
        EXPECT_EQ(system.storeViewportCamera(interface(), viewport), qevo::QE_OK);
        EXPECT_EQ(system.setCameraUpdated(interface(), true), qevo::QE_OK);
        // Both pointers lead into the kart, so the kart should outlive the camera; declaring karts
        // before cameras in a scene gives that order.
        chase.setTargetObject(&kart.root, kart.id.data());
    }
    // The logics in the slots above the chase logic, bottom first.
    std::vector<const game::CameraLogicBase*> overlays() const
    {
        std::vector<const game::CameraLogicBase*> out;
        // Empty slots are skipped, so the size is the number of logics laid over the chase. An
        // ended logic still counts until its slot is cleared, which is why tests step on until the
        // list is empty.
        for (uint32_t slot = 1; slot < game::CameraChaseComponent::kSlots; ++slot)
            if (const game::CameraLogicBase* logic = chase.getLogic(slot))
                out.push_back(logic);
        return out;
    }

    game::CameraSystemModule& system;
    // Declared before the chase component, whose parameters are bound to it, so that it is
    // destroyed after them.
    chasetest::DetachedSet placement;
    qevo::QeWorldObjectComponent root{nullptr};
    qevo::QeCameraComponent camera;
    game::CameraChaseComponent chase;
    qevo::QeGameComponent* children[2] = {};
};

// A zone object: a 20 x 10 x 20 trigger box at (x, 0, 0) and the components placed beside it,
// each initialised from the template scope named after its type.
struct ZoneObject {
    ZoneObject(qevo::QeIAllocPool& p, qevo::QeComponentFactoryList& list, uint8_t mark)
        : pool(p), factories(list), id(idOf(mark))
    {
        defaults = qevo::QeValueList::create(pool);
        tpl.defaults = defaults;
        root.objectId = id.data();
    }
    ~ZoneObject()
    {
        // Deactivation comes first, while the children are still in place. The box then goes back
        // to its factory, and the entries are cleared before the array is freed, because the other
        // components belong to the caller and must outlive the zone.
        if (active)
            root.onDeactivate();
        if (shape != nullptr) {
            EXPECT_EQ(factories.releaseComponent(*shape), qevo::QE_OK);
        }
        for (uint32_t i = 0; i < root.count; ++i)
            root.children[i] = nullptr;
        if (root.children != nullptr)
            root.freeChildren(pool);
        defaults->destroy();
    }
    // Static, so that a scene can build a graph naming the zone's id before the zone itself
    // exists.
    static std::array<uint8_t, 16> idOf(uint8_t mark)
    {
        std::array<uint8_t, 16> out{};
        out[0] = 0x5A;
        out[15] = mark;
        return out;
    }
    void set(const char* scopeName, const char* property, const qevo::QeValueType* type, const std::string& text)
    {
        qevo::QeIValueTree* tree = nullptr;
        // Scope names are compared by content. The first property of a scope creates its tree and
        // later ones reuse it, so eleven "CameraTrigger" properties share one tree. Properties
        // must be set before build(), which reads them.
        for (auto& s : scopes)
            if (s.first == scopeName)
                tree = s.second;
        if (tree == nullptr) {
            EXPECT_EQ(defaults->createChild(0, 0, &tree), qevo::QE_OK);
            EXPECT_EQ(defaults->addChild(scopeName, tree), qevo::QE_OK);
            scopes.emplace_back(scopeName, tree);
        }
        EXPECT_EQ(tree->setFromText(property, type, text.c_str()), qevo::QE_OK) << property;
    }
    // The children in order (the trigger box first when `withBox`); then each given component
    // is initialised. The first initialise error.
    qevo::QEerrno build(bool withBox, std::vector<qevo::QeGameComponent*> components, float x = 0.0f)
    {
        // The array has exactly one entry per child: with the box and two components it holds
        // three, the box at index 0.
        const uint32_t count = uint32_t(components.size()) + (withBox ? 1u : 0u);
        EXPECT_EQ(root.allocateChildren(pool, count), qevo::QE_OK);
        uint32_t n = 0;
        if (withBox) {
            // Needs the "StaticPhysics" factory, which TriggerScene registers in its constructor.
            shape = static_cast<qevo::QeStaticPhysicsComponent*>(factories.find("StaticPhysics")->create());
            shape->name.set("StaticPhysics");
            shape->parent = &root;
            // Four bytes copy the three letters and the terminator.
            std::memcpy(shape->fields.shape, "box", 4);
            shape->fields.size = qevo::QeVector4{20.0f, 10.0f, 20.0f, 0.0f};
            shape->fields.isTriggerZone = 1;
            EXPECT_EQ(shape->build(), qevo::QE_OK);
            root.children[n++] = shape;
        }
        for (qevo::QeGameComponent* c : components) {
            c->parent = &root;
            c->name.set(c->getTypeInfo()->getShortName());
            root.children[n++] = c;
        }
        const qevo::QeMatrix4 at = qetest::translation(x, 0.0f, 0.0f);
        std::memcpy(root.worldMatrix, &at, sizeof(at));
        qevo::QEerrno result = qevo::QE_OK;
        // A separate loop, so all siblings are in place before the first component initialises. An
        // error doesn't stop it: later components are still initialised and the first error is
        // returned, so a test can inspect a trigger that lacks properties.
        for (qevo::QeGameComponent* c : components) {
            qevo::QeGameObjectBuildContext context;
            context.objectTemplate = &tpl;
            context.objectId = id.data();
            const qevo::QEerrno err = c->initialise(context, resolver);
            if (err != qevo::QE_OK && result == qevo::QE_OK)
                result = err;
        }
        return result;
    }
    qevo::QEerrno activate()
    {
        // Set before the call, so the destructor deactivates the root even if activation returns
        // an error.
        active = true;
        return root.onActivate();
    }

    qevo::QeIAllocPool& pool;
    qevo::QeComponentFactoryList& factories;
    std::array<uint8_t, 16> id{};
    qevo::QeValueList* defaults = nullptr;
    std::vector<std::pair<std::string, qevo::QeIValueTree*>> scopes;
    qevo::QeGameObjectTemplate tpl{};
    qevo::QeGameObjectAssetResolver resolver{nullptr};
    qevo::QeWorldObjectComponent root{nullptr};
    qevo::QeStaticPhysicsComponent* shape = nullptr;
    bool active = false;
};

// The camera system over its pools, with the trigger-zone factory on the physics world.
struct TriggerScene {
    TriggerScene()
    {
        heaps.setUp({"CAMERA", "CAMERA_RESIDENT", "SYSTEM_MODULES"});
        // Heaps and services are handed over before initialise(), and the zone factory is
        // registered before any zone is built.
        system.setMemoryContexts(&heaps.table);
        game::CameraSystemModule::EngineServices services;
        services.factories = &factories;
        system.setEngineServices(services);
        EXPECT_EQ(system.initialise(), qevo::QE_OK);
        EXPECT_EQ(zoneFactory.registerWith(factories, pool, physics.world.get(), nullptr, nullptr), qevo::QE_OK);
    }
    ~TriggerScene() { system.shutdown(); }
    void step(uint32_t frames = 1)
    {
        // Physics isn't stepped here; karts move by teleport, and a zone's effect on a camera
        // shows after the system's update.
        for (uint32_t i = 0; i < frames; ++i)
            EXPECT_EQ(system.update(kFrame), qevo::QE_OK);
    }

    // Declared first and so destroyed last, after the members that were given it.
    qetest::QeTestPool pool;
    qetest::BodyWorld physics;
    gametest::GameSystemTestHeaps heaps;
    qevo::QeComponentFactoryList factories;
    qevo::QePhysicsComponentFactory<qevo::QeStaticPhysicsComponent> zoneFactory{"StaticPhysics"};
    game::CameraSystemModule system;
};

} // namespace camtrigtest
