// A small world for the anim components: the animation module with its asset factories and a
// property registry, clips loaded from keyframe descriptions, and objects made of a hierarchy
// whose children are the components under test beside an event component, a model that holds a
// pose, an animated camera and a hierarchical model (the last three test stand-ins that publish
// what the real ones will). Key events reach a probe node of a real event graph, whose inputs
// also send the object's events in. Everything runs on the test's thread unless workers are
// given; the keyframe heap must be empty afterwards.
#pragma once
#include "QeEventTestSupport.h"
#include "QeKeyframeAssetWriter.h"
#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/event_system/QeEventLogicNodes.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/values/QePropertyRegistry.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueType.h"
#include "engine/source/engine/systems/animation/keyframes/QeKeyframeTestFixture.h"
#include "engine/source/engine/systems/animation/playback/AnimTestPlayers.h"
#include "engine/systems/animation/components/QeAnimComponentFactory.h"
#include "engine/systems/animation/module/QeAnimAssets.h"
#include "engine/systems/animation/module/QeAnimModule.h"
#include "engine/systems/animation/targets/QeAnimChannelMap.h"
#include "engine/systems/camera/QeAnimatedCameraComponent.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectInstance.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/components/QeIPoseContainer.h"
#include "engine/systems/world/rendering/QeHierarchicalModelComponent.h"
#include "renderer/scene/models/QeRnSkeleton.h"
#include "support/QeTestHeap.h"
#include "support/QeTestPool.h"
#include "support/QeTestPoseModel.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace animtest {

using qetest::GraphImage;
using qetest::GraphPlan;
using qetest::Harness;
using qetest::NodePlan;

const std::array<uint8_t, 16> kObjectId = {0x5A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

using PoseModel = qetest::QeTestPoseModel;

// Publishes named bytes of the test in one property group, bound when first acquired.
class PublishedProperties : public qevo::QePropertyProvider {
public:
    PublishedProperties(qevo::QePropertyRegistry& r, const char* group) : registry(r), name(group)
    {
        EXPECT_EQ(registry.registerGroup(this, group), qevo::QE_OK);
    }
    ~PublishedProperties() override { registry.unregisterGroup(name.c_str()); }
    void publish(const std::string& property, void* memory, uint32_t size) { entries[property] = {memory, size}; }
    qevo::QEerrno registerProperty(qevo::QePropertyRegistry& r, const qevo::QePropertyId& root, uint32_t pathHash) override
    {
        for (const auto& e : entries) {
            qevo::QePropertyId id;
            r.makeChildId(&id, root, e.first.c_str());
            if (id.pathHash == pathHash)
                return r.bind(root, e.first.c_str(), e.second.first, e.second.second, nullptr);
        }
        return qevo::QE_ENOENT;
    }

    qevo::QePropertyRegistry& registry;
    std::string name;
    std::map<std::string, std::pair<void*, uint32_t>> entries;
};

// A graph with one world-object node naming the object: each name of `in` is an input of the node
// that send() signals; each name of `out` an output of the node wired to a probe, so fired
// outputs show in the probe log as "P:<name>". Data item "loopCount" (int32) at offset 0.
struct ObjectGraph {
    GraphImage image;
    qevo::QeDSTAsset* asset = nullptr;
    qevo::QeEventGraphInstance* instance = nullptr;
    std::map<std::string, int32_t> triggers;

    ObjectGraph(Harness& h, const std::vector<std::string>& in, const std::vector<std::string>& out)
    {
        GraphPlan plan;
        NodePlan node;
        int32_t slot = 0;
        for (const std::string& name : in) {
            node.inputs.push_back({name, slot});
            triggers[name] = plan.output({uint32_t(slot)});
            ++slot;
        }
        std::vector<std::pair<std::string, int32_t>> probed;
        for (const std::string& name : out) {
            node.outputs.push_back({name, plan.output({uint32_t(slot)})});
            probed.push_back({name, slot});
            ++slot;
        }
        plan.inputCount = slot;
        plan.dataSize = 16;
        node.data = {{"loopCount", 0}};
        node.hasValues = true;
        node.values = {{"worldobjectid", plan.writer.id(kObjectId)}};
        plan.factories.push_back(qetest::FactoryPlan{"WorldObjectNode", {node}});
        plan.factories.push_back(qetest::FactoryPlan{"Probe", {qetest::probe("P", plan, probed)}});
        image = qetest::buildGraph(plan);
        asset = h.create(image);
        instance = Harness::instanceOf(asset);
    }
    void send(const std::string& name, int32_t loopCount = 1)
    {
        memcpy(instance->getData(), &loopCount, 4);
        instance->postSignal(triggers.at(name));
        instance->processSignals();
    }
    // What reached the probe since the last call.
    std::vector<std::string> fired()
    {
        instance->processSignals();
        std::vector<std::string> log = qetest::probeLog();
        qetest::probeLog().clear();
        return log;
    }
};

// One packet channel: a name, its semantic kind, an interpolator and its keys.
struct Channel {
    uint32_t interpolator;
    qetool::KeyframeChannel channel;
};

class AnimObjectWorld : public KeyframeTest {
protected:
    AnimObjectWorld()
        : configHeap("config", 1u << 16), systemPool("IXO_DST_ASSET_SYSTEM", 4u << 20), assets(systemPool),
          registryPool("properties", 4u << 20), registry(registryPool), graphs(eventPool), nodes(eventPool),
          resolver(&assets), instance(eventPool)
    {
    }
    void SetUp() override
    {
        KeyframeTest::SetUp();
        ASSERT_EQ(config.init(configHeap), qevo::QE_OK);
        application.setConfig(&config);
        ASSERT_EQ(assets.initialise(64), qevo::QE_OK);
        module.setApplication(&application);
        module.setPool(&heap);
        module.setAssetSystem(&assets);
        module.setRegistry(&registry);
        module.setWorkerSet(workerSet());
        ASSERT_EQ(module.initialise(), qevo::QE_OK);
        qevo::qeRegisterEngineEventNodes(graphs.registry, eventPool, &nodes, nullptr, nullptr);
        eventFactory.context = &nodes;
        factories.add(eventFactory, eventPool);
        factories.add(qevo::qeAnimComponentFactory(), heap);
        factories.add(qevo::qeMultiAnimComponentFactory(), heap);
        ASSERT_EQ(instance.name.assign("obj"), qevo::QE_OK);
        memcpy(instance.uniqueId, kObjectId.data(), 16);
        scopes = qevo::QeValueList::create(eventPool);
        objectTemplate.defaults = scopes;
        instance.objectTemplate = &objectTemplate;
    }
    void TearDown() override
    {
        destroyObject();
        for (size_t i = clips.size(); i-- > 0;) {
            qevo::QeAssetEntry entry;
            if (assets.takeAsset(clips[i].first, &entry))
                factory(clips[i].second).onAssetBufferDestroy(entry.asset, clips[i].first);
        }
        if (graph != nullptr)
            graphs.destroy(graph->asset);
        graph.reset();
        scopes->destroy();
        EXPECT_EQ(module.shutdown(), qevo::QE_OK);
        EXPECT_EQ(qevo::qeAnimMapLiveCount(), 0u);
        qevo::qeKeyframeSemanticRelease(qevo::qeKeyframeSemanticAcquire("last")); // the last name frees the table
        KeyframeTest::TearDown();
    }
    virtual qevo::QeWorkerSet* workerSet() { return nullptr; }

    qevo::QeAnimAssetFactory& factory(uint32_t type)
    {
        for (uint32_t i = 0; i < qevo::QeAnimModule::kFactoryCount; ++i) {
            if (module.getFactory(i)->getTypeId() == type)
                return *module.getFactory(i);
        }
        return *module.getFactory(0);
    }
    void load(uint32_t type, uint64_t id, const std::vector<uint8_t>& bytes)
    {
        blocks.push_back(std::make_unique<std::vector<uint64_t>>((bytes.size() + 7) / 8));
        memcpy(blocks.back()->data(), bytes.data(), bytes.size());
        qevo::QeDataBlock block{blocks.back()->data(), uint32_t(bytes.size())};
        qevo::QEerrno err = qevo::QE_OK;
        qevo::QeDSTAsset* asset = factory(type).create(block, &err);
        ASSERT_NE(asset, nullptr) << err;
        ASSERT_EQ(assets.addAsset(id, type, asset, block.data), qevo::QE_OK);
        clips.push_back({id, type});
    }
    // A clip of id `id` (its packets and key track get ids id + 1 ...): one packet per channel
    // and, with keys, one event track "keys".
    void loadClip(uint64_t id, const std::vector<Channel>& channels, const std::vector<std::pair<float, std::string>>& keys = {})
    {
        std::string error;
        std::vector<uint64_t> packets, strings;
        uint64_t next = id + 1;
        for (const Channel& c : channels) {
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(qetool::writeAnimPacket(c.interpolator, {c.channel}, &bytes, &error)) << error;
            load(qevo::QE_ASSET_TYPE_ANPA, next, bytes);
            packets.push_back(next++);
        }
        if (!keys.empty()) {
            qetool::KeyframeEventTrack track;
            track.name = "keys";
            for (const auto& k : keys) {
                track.times.push_back(k.first);
                track.texts.push_back(k.second);
            }
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(qetool::writeAnimStringData({track}, &bytes, &error)) << error;
            load(qevo::QE_ASSET_TYPE_ANST, next, bytes);
            strings.push_back(next++);
        }
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(qetool::writeAnimClip("clip", packets, strings, &bytes, &error)) << error;
        load(qevo::QE_ASSET_TYPE_ANCL, id, bytes);
    }

    // Template attributes of the component named "anim".
    void set(const char* property, const qevo::QeValueType* type, const char* text)
    {
        qevo::QeIValueTree* child = scopes->getChild("anim");
        if (child == nullptr) {
            ASSERT_EQ(scopes->createChild(0, 0, &child), qevo::QE_OK);
            ASSERT_EQ(scopes->addChild("anim", child), qevo::QE_OK);
        }
        ASSERT_EQ(child->setFromText(property, type, text), qevo::QE_OK) << property;
    }

    // The object: the component of `type` ("Anim" or "MultiAnim") named "anim", then an event
    // component and the stand-ins asked for. Returns initialise's code; the parts stay for the test.
    qevo::QEerrno build(const char* type, bool withModel = false, bool withCamera = false, bool withHierModel = false)
    {
        if (graph == nullptr)
            graph = std::make_unique<ObjectGraph>(graphs, inputs, outputs);
        component = factories.find(type)->create();
        component->name.set("anim");
        events = static_cast<qevo::QeEventComponent*>(eventFactory.create());
        if (withModel)
            model = std::make_unique<PoseModel>(heap, std::vector<const char*>{"root", "Arm", "hand"});
        if (withCamera)
            camera = std::make_unique<qevo::QeAnimatedCameraComponent>();
        if (withHierModel)
            hierModel = std::make_unique<qevo::QeHierarchicalModelComponent>();
        std::vector<qevo::QeGameComponent*> children = {component, events, model.get(), camera.get(), hierModel.get()};
        uint32_t n = 0;
        EXPECT_EQ(object.allocateChildren(eventPool, uint32_t(children.size())), qevo::QE_OK);
        for (qevo::QeGameComponent* c : children) {
            if (c != nullptr) {
                object.children[n++] = c;
                c->parent = &object;
            }
        }
        object.count = n;
        EXPECT_EQ(events->initialise(instance, resolver), qevo::QE_OK);
        return component->initialise(instance, resolver);
    }
    void destroyObject()
    {
        if (component != nullptr) {
            EXPECT_EQ(component->release(factories), qevo::QE_OK);
        }
        if (events != nullptr) {
            EXPECT_EQ(events->release(factories), qevo::QE_OK);
        }
        component = nullptr;
        events = nullptr;
        object.count = 0;
        if (object.children != nullptr)
            object.freeChildren(eventPool);
        model.reset();
        camera.reset();
        hierModel.reset();
    }

    // One frame of dt seconds: tickers, then the jobs, then their completion.
    void frame(double dt)
    {
        qevo::QeFrameTiming timing{};
        timing.gameDelta = timing.realDelta = dt;
        EXPECT_EQ(module.schedulerEntry(timing), qevo::QE_OK);
        module.completeJobs();
    }

    qetest::QeTestHeap configHeap;
    qevo::QeConfig config;
    qevo::QeApplicationServices application;
    qetest::QeTestHeap systemPool;
    qevo::QeDSTAssetSystem assets;
    qetest::QeTestHeap registryPool;
    qevo::QePropertyRegistry registry;
    qetest::QeTestPool eventPool;
    Harness graphs;
    qevo::QeWorldObjectNodeRegistry nodes;
    qevo::QeEventComponentFactory eventFactory;
    qevo::QeComponentFactoryList factories;
    qevo::QeAnimModule module;
    qevo::QeGameObjectAssetResolver resolver;
    qevo::QeGameObjectInstance instance;
    qevo::QeGameObjectTemplate objectTemplate{};
    qevo::QeValueList* scopes = nullptr;
    std::vector<std::unique_ptr<std::vector<uint64_t>>> blocks;
    std::vector<std::pair<uint64_t, uint32_t>> clips;

    std::vector<std::string> inputs = {"play", "stop", "suspend", "resume", "playAnim0", "playAnim1",
                                       "playAnim2", "playAnim3", "playAnim4"};
    std::vector<std::string> outputs;
    std::unique_ptr<ObjectGraph> graph;
    qevo::QeGameComponentHierarchy object;
    qevo::QeGameComponent* component = nullptr;
    qevo::QeEventComponent* events = nullptr;
    std::unique_ptr<PoseModel> model;
    std::unique_ptr<qevo::QeAnimatedCameraComponent> camera;
    std::unique_ptr<qevo::QeHierarchicalModelComponent> hierModel; // the engine's own "HierModel"
};

} // namespace animtest
