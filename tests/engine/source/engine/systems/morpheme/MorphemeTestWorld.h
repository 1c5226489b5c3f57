// A small world for the network animation module: the inter-thread directory with the world
// message dispatcher's "WorldMessages", an asset system, the module over test heaps (a job chain
// "Animation" when the test asks for one), and the networks the build made from data/animation
// loaded through the module's factories. Objects are built from a template whose component
// "morph" names the network, beside an optional model that holds a pose.
#pragma once
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/streams/QeStream.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueType.h"
#include "engine/source/tasks/messaging/QeDirectoryTestFixture.h"
#include "engine/systems/morpheme/QeAnimMorphemeAssets.h"
#include "engine/systems/morpheme/QeAnimMorphemeModule.h"
#include "engine/systems/morpheme/QeMorphemeComponent.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectInstance.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldMessageDispatcherModule.h"
#include "platform/anim_network/AnNetwork.h"
#include "renderer/scene/models/QeRnSkeleton.h"
#include "support/QeTestHeap.h"
#include "support/QeTestPoseModel.h"
#include "support/QeTestSupport.h"
#include "tasks/jobs/QeJobChain.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace morphtest {

// Ids under which the tests load the networks. Tests also use kKartDriver + 1 for a second copy of
// the same network, so that value has to stay free.
const uint64_t kKartDriver = 0x4B41525400000001ull;
const uint64_t kSafetyCar = 0x5341464500000002ull;
// File names without extension: loadNetwork reads each one from the folder named after its network
// and adds ".mran".
const char* const kKartClips[] = {"idle", "run", "boost"};
const char* const kSafetyClips[] = {"wait", "leave_pit", "rejoin"};
const uint64_t kSafetyCarDriver = 0x5344525600000003ull;

// Where the build put the networks it made from data/animation.
inline std::string networkFolder()
{
    return qetest::binaryPath("data/animation");
}

inline uint64_t clipId(const char* network, const char* clip)
{
    return qevo::qeMd5Hash64((std::string("iaid://ixo_package/animation/") + network + "/" + clip + ".mran").c_str());
}

// Models bind their bones at (7, 7, 7), so an untouched bone is told from a copied one.
class PoseModel : public qetest::QeTestPoseModel {
public:
    PoseModel(qevo::QeIAllocPool& pool, const std::vector<const char*>& boneNames)
        : QeTestPoseModel(pool, boneNames, {7, 7, 7, 0})
    {
    }
};

// One object: the component, optionally a model, under one hierarchy.
struct TestObject {
    qevo::QeGameComponentHierarchy hierarchy;
    // Made by the component factory and handed back through release() in destroy(), which then
    // sets it to null. Null therefore marks an object that is already destroyed.
    qevo::QeMorphemeComponent* component = nullptr;
    std::unique_ptr<PoseModel> model;
};

// Fixture that builds the world in SetUp and takes it down in TearDown in dependency order. Tests
// load a network, name it in the template with setNetwork, then call spawn. A derived fixture
// changes the worker count to get a job chain.
class MorphemeWorld : public QeDirectoryTest {
protected:
    // Members are initialised in declaration order, not in the order of this list, so the heaps
    // must stay declared above the asset system, resolver and instance that take them.
    MorphemeWorld()
        : heap("IXO_MORPHEME", 16u << 20), bucket("IXO_MORPHEME_BUCKET", 32u << 20), systemPool("assets", 4u << 20),
          objectPool("objects", 8u << 20), assets(systemPool), resolver(&assets), instance(objectPool)
    {
    }
    void SetUp() override
    {
        QeDirectoryTest::SetUp();
        dispatcher.setPool(&dispatchPool);
        ASSERT_EQ(dispatcher.initialise(), qevo::QE_OK);
        ASSERT_EQ(assets.initialise(64), qevo::QE_OK);
        // Asked here and not in the constructor, where a virtual call would not reach the override
        // of a derived fixture.
        workers = workerCount();
        if (workers != 0) {
            chain = std::make_unique<qevo::QeJobChain>(&chainPool, workers, "Animation", 0);
            ASSERT_TRUE(chain->isValid());
        }
        module = std::make_unique<qevo::QeAnimMorphemeModule>();
        // The pools, asset system, dispatcher and chain are all set before initialise(), which
        // fails without a dispatcher. With no workers the chain pointer is null and the module
        // runs everything on the update thread.
        module->setPools(&heap, &bucket);
        module->setAssetSystem(&assets);
        module->setDispatcher(&dispatcher);
        module->setJobChain(chain.get());
        ASSERT_EQ(module->initialise(), qevo::QE_OK);
        factories.add(qevo::qeMorphemeComponentFactory(), objectPool);
        ASSERT_EQ(instance.name.assign("obj"), qevo::QE_OK);
        // One value list serves as the template's defaults for all objects of a test. setNetwork
        // edits it in place, so a change affects objects built afterwards.
        scopes = qevo::QeValueList::create(objectPool);
        objectTemplate.defaults = scopes;
        instance.objectTemplate = &objectTemplate;
    }
    void TearDown() override
    {
        // Order matters from here on: components go before the networks they run, assets before
        // the module whose factories destroy them, and the module before the chain and dispatcher
        // it points to.
        for (auto& object : objects)
            destroy(*object);
        objects.clear();
        unloadAll();
        scopes->destroy();
        EXPECT_EQ(module->shutdown(), qevo::QE_OK);
        module.reset();
        // These checks come after module.reset(), so memory held until the module's destructor is
        // not counted as left behind.
        EXPECT_EQ(qevo::qeMorphemeKitBytes(), 0);
        EXPECT_EQ(bucket.liveCount(), 0u) << "runtime memory left behind";
        EXPECT_EQ(heap.liveCount(), 0u) << "module memory left behind";
        if (chain != nullptr) {
            chain->stop();
            chain->join();
            chain.reset();
        }
        dispatcher.shutdown();
        QeDirectoryTest::TearDown();
    }
    // Zero means no job chain is made. Overrides return the number of threads for the chain
    // "Animation".
    virtual uint32_t workerCount() { return 0; }

    qevo::QeAssetFactory* factory(uint32_t type) { return assets.findFactory(type); }

    // Loads `bytes` as an asset of `type` and id; the asset, or null with *err.
    qevo::QeDSTAsset* load(uint32_t type, uint64_t id, const std::vector<uint8_t>& bytes, qevo::QEerrno* err = nullptr)
    {
        // Copied into 64-bit words so that the block is 8-byte aligned. The count rounds up with
        // room to spare: 17 bytes give (17 + 15) / 8 + 1 = 5 words, and even an empty input gives
        // 2, so the block pointer is not null. The copy stays in `blocks` until the fixture is
        // destroyed, also after unload().
        blocks.push_back(std::make_unique<std::vector<uint64_t>>((bytes.size() + 15) / 8 + 1));
        memcpy(blocks.back()->data(), bytes.data(), bytes.size());
        qevo::QeDataBlock block{blocks.back()->data(), uint32_t(bytes.size())};
        // Opened before the factory call so that it catches the error code the factory reports; a
        // null return carries no reason by itself.
        qevo::QeErrnoScope scope;
        qevo::QeDSTAsset* asset = factory(type)->onAssetBufferCreate(block, qevo::QeDataBlock{nullptr, 0}, id, {0, 1});
        if (err != nullptr)
            *err = asset != nullptr ? qevo::QE_OK : scope.code;
        if (asset != nullptr) {
            EXPECT_EQ(assets.addAsset(id, type, asset, block.data), qevo::QE_OK);
            // Only assets that were created are recorded. The type is kept with the id because
            // unload() needs it to pick the factory.
            loaded.push_back({id, type});
        }
        return asset;
    }
    void unload(uint64_t id)
    {
        // Removes the first entry with this id and does nothing for an id that was not loaded. The
        // asset is taken out of the asset system first and then destroyed by the factory of its
        // recorded type.
        for (size_t i = 0; i < loaded.size(); ++i) {
            if (loaded[i].first != id)
                continue;
            qevo::QeAssetEntry entry;
            if (assets.takeAsset(id, &entry))
                factory(loaded[i].second)->onAssetBufferDestroy(entry.asset, id);
            loaded.erase(loaded.begin() + long(i));
            return;
        }
    }
    void unloadAll()
    {
        // Newest first: a network is loaded after its clips, so it is released before them. The
        // loop ends because each unload() erases one entry.
        while (!loaded.empty())
            unload(loaded.back().first);
    }
    static std::vector<uint8_t> networkBytes(const char* name)
    {
        return qetest::readBytes(networkFolder() + "/" + name + ".mrnw");
    }
    // The network's clips, then the network under `id`.
    qevo::QeAnimMorphemeNetworkAsset* loadNetwork(const char* name, uint64_t id)
    {
        // Any name but "kart_driver" starts with the safety car's clips; "safety_car_driver" then
        // replaces them with its single clip.
        const bool kart = std::string(name) == "kart_driver";
        std::vector<const char*> clips(kart ? std::begin(kKartClips) : std::begin(kSafetyClips),
                                       kart ? std::end(kKartClips) : std::end(kSafetyClips));
        if (std::string(name) == "safety_car_driver")
            clips = {"sit"};
        for (const char* clip : clips) {
            const uint64_t cid = clipId(name, clip);
            // A second load of the same network finds its clips present and skips them, so no id
            // is added twice.
            if (!assets.hasAsset(cid))
                load(qevo::QE_ASSET_TYPE_MRAN, cid,
                     qetest::readBytes(networkFolder() + "/" + name + "/" + clip + ".mran"));
        }
        return qevo::qeSafeCast<qevo::QeAnimMorphemeNetworkAsset>(load(qevo::QE_ASSET_TYPE_MRNW, id, networkBytes(name)));
    }

    // Sets the template attribute "network" of the component "morph".
    void setNetwork(const char* text, const qevo::QeValueType* type = qevo::qeValueTypeAssetGuid())
    {
        // The "morph" scope is created on the first call and reused later, so switching networks
        // changes its attribute instead of adding a second child of the same name.
        qevo::QeIValueTree* child = scopes->getChild("morph");
        if (child == nullptr) {
            ASSERT_EQ(scopes->createChild(0, 0, &child), qevo::QE_OK);
            ASSERT_EQ(scopes->addChild("morph", child), qevo::QE_OK);
        }
        ASSERT_EQ(child->setFromText("network", type, text), qevo::QE_OK);
    }
    // The attribute is set from text, so the id is passed in decimal.
    void setNetwork(uint64_t id) { setNetwork(std::to_string(id).c_str()); }

    // Builds an object from the template: the component, then a model with these bones (none:
    // no model). initialise's code in *err.
    TestObject& build(const std::vector<const char*>& modelBones = {}, qevo::QEerrno* err = nullptr)
    {
        // Each object has its own allocation, so the references handed out by build() and spawn()
        // stay valid while the vector grows.
        objects.push_back(std::make_unique<TestObject>());
        TestObject& object = *objects.back();
        object.component = static_cast<qevo::QeMorphemeComponent*>(factories.find("Morpheme")->create());
        object.component->name.set("morph");
        object.component->setNameLookup(nameLookup);
        if (!modelBones.empty())
            object.model = std::make_unique<PoseModel>(objectPool, modelBones);
        EXPECT_EQ(object.hierarchy.allocateChildren(objectPool, 2), qevo::QE_OK);
        // Two slots are allocated, then the count starts again from 0 and rises for each component
        // present. Without a model the hierarchy ends up with one child.
        object.hierarchy.count = 0;
        for (qevo::QeGameComponent* c : {static_cast<qevo::QeGameComponent*>(object.component),
                                         static_cast<qevo::QeGameComponent*>(object.model.get())}) {
            if (c != nullptr) {
                object.hierarchy.children[object.hierarchy.count++] = c;
                c->parent = &object.hierarchy;
            }
        }
        // Runs after both children are linked to the hierarchy, so the component already has its
        // parent and the model beside it.
        const qevo::QEerrno code = object.component->initialise(instance, resolver);
        if (err != nullptr)
            *err = code;
        else
            EXPECT_EQ(code, qevo::QE_OK);
        return object;
    }
    // Built and activated.
    TestObject& spawn(const std::vector<const char*>& modelBones = {})
    {
        TestObject& object = build(modelBones);
        EXPECT_EQ(object.component->onActivate(), qevo::QE_OK);
        return object;
    }
    void destroy(TestObject& object)
    {
        // Makes a second call harmless: TearDown goes over all objects, including those a test has
        // destroyed itself.
        if (object.component == nullptr)
            return;
        // Also called for objects that were built but not activated. The component is deactivated
        // and released while the hierarchy and the model still exist; the child array and the
        // model go last.
        object.component->onDeactivate();
        EXPECT_EQ(object.component->release(factories), qevo::QE_OK);
        object.component = nullptr;
        object.hierarchy.count = 0;
        object.hierarchy.freeChildren(objectPool);
        object.model.reset();
    }

    qevo::QeMorphemeNameLookup nameLookup = nullptr; // given to each component built
    // The module's own memory and, in `bucket`, its runtime memory. TearDown expects both to have
    // no live allocations.
    qetest::QeTestHeap heap;
    qetest::QeTestHeap bucket;
    qetest::QeTestHeap systemPool;
    qetest::QeTestHeap objectPool;
    qetest::QeTestHeap dispatchPool{"IXO_WORLD_MESSAGES", 1u << 20};
    qetest::QeTestHeap chainPool{"chain", 4u << 20};
    qevo::QeDSTAssetSystem assets;
    qevo::QeGameObjectAssetResolver resolver;
    qevo::QeGameObjectInstance instance;
    qevo::QeGameObjectTemplate objectTemplate{};
    qevo::QeValueList* scopes = nullptr;
    qevo::QeComponentFactoryList factories;
    qevo::QeWorldMessageDispatcherModule dispatcher;
    std::unique_ptr<qevo::QeJobChain> chain;
    uint32_t workers = 0;
    std::unique_ptr<qevo::QeAnimMorphemeModule> module;
    std::vector<std::unique_ptr<std::vector<uint64_t>>> blocks;
    std::vector<std::pair<uint64_t, uint32_t>> loaded;
    std::vector<std::unique_ptr<TestObject>> objects;
};

} // namespace morphtest
