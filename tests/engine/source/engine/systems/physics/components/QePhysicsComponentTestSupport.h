// Physics components over an initialised physics module: rigid-body assets written by the body
// builder and found through a test resolver, property scopes, and components made by their
// registered factories under a world object of their own.
#pragma once
#include "../QePhysicsModuleTestSupport.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeVector.h"
#include "base/core/streams/QeStream.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueType.h"
#include "builder/BodyBuilder.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/physics/QeAnimatedCollisionModule.h"
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsRigidBodyAsset.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace physcomptest {

// Assets by id; anything else resolves to nothing.
class MapResolver : public qevo::QeGameObjectAssetResolver {
public:
    // The base gets a null argument; lookups never reach it, because resolve() answers from the
    // map alone.
    MapResolver() : QeGameObjectAssetResolver(nullptr) {}
    qevo::QeDSTAsset* resolve(uint64_t assetId) override
    {
        auto it = assets.find(assetId);
        return it != assets.end() ? it->second : nullptr;
    }
    // The pointers are borrowed. bodyAsset() enters them here, and TearDown() destroys the assets
    // through bodyAssets, so entries must not be resolved after that.
    std::map<uint64_t, qevo::QeDSTAsset*> assets;
};

// One component's property scope "c" of a template's defaults.
class Properties {
public:
    // The tree is built in two steps: the scope is created from the list, then attached under "c",
    // the same name make() gives to its components. The template's defaults point at the list, so
    // whatever set() writes into the scope is what a component named "c" can read.
    explicit Properties(qevo::QeIAllocPool& pool) : list(qevo::QeValueList::create(pool))
    {
        EXPECT_EQ(list->createChild(0, 0, &scope), qevo::QE_OK);
        EXPECT_EQ(list->addChild("c", scope), qevo::QE_OK);
        tpl.defaults = list;
    }
    ~Properties() { list->destroy(); }
    // The text is parsed as the given type. A failure is reported with the property's name and the
    // test goes on; the returned reference lets calls be chained.
    Properties& set(const char* property, const qevo::QeValueType* type, const char* text)
    {
        EXPECT_EQ(scope->setFromText(property, type, text), qevo::QE_OK) << property;
        return *this;
    }
    // The context points at this object's own template, so the Properties must outlive the use of
    // the context. rigged() keeps its instance until the component has been activated.
    qevo::QeGameObjectBuildContext context()
    {
        qevo::QeGameObjectBuildContext c;
        c.objectTemplate = &tpl;
        c.objectId = objectId;
        return c;
    }

    qevo::QeValueList* list;
    qevo::QeIValueTree* scope = nullptr;
    // Value-initialised, so the template holds nothing but the defaults set in the constructor.
    qevo::QeGameObjectTemplate tpl{};
    uint8_t objectId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
};

inline qevo::QeMatrix4 identity()
{
    qevo::QeMatrix4 m;
    qevo::qeMatrixIdentity(&m);
    return m;
}

inline qevo::QeMatrix4 translation(float x, float y, float z)
{
    qevo::QeMatrix4 m = identity();
    // Matrices here act on row vectors, so the translation lies in the last row: translation(2, 0,
    // 1) puts 2, 0, 1, 1 in row[3].
    m.row[3] = qevo::QeVector4{x, y, z, 1.0f};
    return m;
}

// Rotation by `angle` about y, then the translation.
inline qevo::QeMatrix4 turned(float angle, float x, float y, float z)
{
    qevo::QeMatrix4 m = translation(x, y, z);
    // Rows 0 and 2 are the images of the x and z axes, so a quarter turn sends +x to -z and +z to
    // +x. Rows 1 and 3 stay as translation() made them.
    m.row[0] = qevo::QeVector4{std::cos(angle), 0.0f, -std::sin(angle), 0.0f};
    m.row[2] = qevo::QeVector4{std::sin(angle), 0.0f, std::cos(angle), 0.0f};
    return m;
}

// The largest absolute difference over the 16 elements. It walks both matrices as flat float
// arrays, which relies on the four rows lying one after another without padding.
inline float maxDifference(const qevo::QeMatrix4& a, const qevo::QeMatrix4& b)
{
    float most = 0.0f;
    const float* pa = &a.row[0].x;
    const float* pb = &b.row[0].x;
    for (int i = 0; i < 16; ++i)
        most = std::fmax(most, std::fabs(pa[i] - pb[i]));
    return most;
}

// Fixture for component tests. SetUp() brings up the physics module and then the animated
// collision module; a test enters assets with bodyAsset(), makes components with make() and
// advances the world with step(). Whatever was made is recorded in `made` and `bodyAssets`, and
// TearDown() takes it back in the opposite order: components, their objects, the assets, then the
// modules.
class ComponentTest : public physmodtest::PhysicsModuleTest {
protected:
    void SetUp() override
    {
        PhysicsModuleTest::SetUp();
        ASSERT_EQ(module.initialise(), qevo::QE_OK);
        // The physics module is initialised and listed under its name before the animated module
        // resolves its dependencies against the same system.
        system.modules["PhysicsSystem"] = &module;
        animModule.setPool(&pool);
        ASSERT_EQ(animModule.resolveDependencies(system), qevo::QE_OK);
        ASSERT_EQ(animModule.initialise(), qevo::QE_OK);
    }
    void TearDown() override
    {
        for (Made& m : made) {
            // Null when releaseNow() has already given the component back; releasing it again here
            // would be a double release.
            if (m.component != nullptr) {
                EXPECT_EQ(factories().releaseComponent(*m.component), qevo::QE_OK);
            }
            // The child slots are emptied before the array is freed, so the object no longer
            // refers to the component just released or to a sibling that belongs to the test.
            for (uint32_t i = 0; i < m.object->count; ++i)
                m.object->children[i] = nullptr;
            m.object->freeChildren(pool);
        }
        made.clear();
        // Assets go after the components that were initialised from them. Their bytes stay in
        // `buffers` until the fixture itself is destroyed.
        for (qevo::QeDSTAsset* a : bodyAssets) {
            auto* factory = this->assets.findFactory(qevo::qeFourCC("PYRB"));
            factory->onAssetDestroy(a, 1);
            factory->onAssetBufferDestroy(a, 1);
        }
        animModule.shutdown();
        PhysicsModuleTest::TearDown();
    }

    qevo::QeComponentFactoryList& factories() { return builder.getDefinitions()->factories; }
    qevo::QePhysicsWorld& world() { return *module.getWorld(); }

    // A rigid-body asset from the body source, found under `id`.
    const qevo::QePhysicsRigidBodyAsset* bodyAsset(uint64_t id, const char* source)
    {
        qetool::BodySource parsed;
        std::string error;
        EXPECT_TRUE(qetool::parseBodySource(source, qetest::sourcePath("data"), &parsed, &error)) << error;
        // The bytes are kept for the life of the fixture. When `buffers` grows, the inner vectors
        // are moved and their heap storage stays where it is, so addresses handed to the factory
        // earlier remain valid.
        buffers.push_back(qetool::writeBodyAsset(parsed));
        std::vector<uint8_t>& bytes = buffers.back();
        qevo::QeDSTAsset* asset = this->assets.findFactory(qevo::qeFourCC("PYRB"))
                                      ->onAssetBufferCreate(qevo::QeDataBlock{bytes.data(), uint32_t(bytes.size())},
                                                            qevo::QeDataBlock{nullptr, 0}, id, qevo::QeAssetPlacement{0, 1});
        EXPECT_NE(asset, nullptr);
        bodyAssets.push_back(asset);
        resolver.assets[id] = asset;
        return static_cast<qevo::QePhysicsRigidBodyAsset*>(asset);
    }

    // A component of `type` made by its factory, the first child of a new world object; a
    // sibling (kept by the test) becomes the second.
    template <class T>
    T* make(const char* type, qevo::QeGameComponent* sibling = nullptr)
    {
        qevo::QeComponentFactory* factory = factories().find(type);
        EXPECT_NE(factory, nullptr) << type;
        if (factory == nullptr)
            return nullptr;
        auto object = std::make_unique<qevo::QeWorldObjectComponent>(nullptr);
        // The array is sized for what will be attached: one slot, or two when there is a sibling.
        EXPECT_EQ(object->allocateChildren(pool, sibling != nullptr ? 2 : 1), qevo::QE_OK);
        if (sibling != nullptr) {
            object->children[1] = sibling;
            // The sibling gets its parent link as well, so the component and its sibling can be
            // reached from each other through the object.
            sibling->parent = object.get();
        }
        qevo::QeGameComponent* component = factory->create();
        // Has to match the scope name in Properties, or the defaults set there would belong to
        // some other component.
        component->name.set("c");
        component->parent = object.get();
        object->children[0] = component;
        // Moving the unique_ptr leaves the object at its address, so the parent pointers set above
        // stay right.
        made.push_back(Made{std::move(object), component});
        // The cast is unchecked: T must be the class that the factory registered as `type`
        // creates.
        return static_cast<T*>(component);
    }
    qevo::QeWorldObjectComponent& objectOf(qevo::QeGameComponent* component)
    {
        // Holds for components from make(), whose parent is a QeWorldObjectComponent.
        return *static_cast<qevo::QeWorldObjectComponent*>(component->parent);
    }
    // Releases the component now (its object stays, empty).
    void releaseNow(qevo::QeGameComponent* component)
    {
        for (Made& m : made) {
            if (m.component == component) {
                EXPECT_EQ(factories().releaseComponent(*component), qevo::QE_OK);
                // Tells TearDown() that only the object is left to take apart.
                m.component = nullptr;
            }
        }
    }
    // Advances the physics world alone. The module's scheduler entry is not run, so updates queued
    // during the step stay queued until a test runs it.
    void step(float frameTime = 1.0f / 60.0f)
    {
        world().stepFrame(frameTime);
    }

    struct Made {
        std::unique_ptr<qevo::QeWorldObjectComponent> object;
        qevo::QeGameComponent* component;
    };
    qevo::QeAnimatedCollisionModule animModule;
    MapResolver resolver;
    std::vector<Made> made;
    std::vector<qevo::QeDSTAsset*> bodyAssets;
    std::vector<std::vector<uint8_t>> buffers;
};

} // namespace physcomptest
