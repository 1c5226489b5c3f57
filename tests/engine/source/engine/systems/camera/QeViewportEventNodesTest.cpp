/*
 * Runs the splitscreen and viewport event nodes inside a small event graph and checks what they
 * hand to their callbacks and when they fire "Out". NodeGraph describes the graph in its
 * constructor, and the test then registers the node factory in the harness's registry before
 * calling build(). Node data is written after build(), since it lives in the graph instance, and
 * activate() fires the node and returns the probe's log. The last test puts a real viewport
 * manager behind the callback.
 */
#include "engine/systems/camera/QeViewportEventNodes.h"

#include "engine/source/engine/systems/event_system/QeEventTestSupport.h"
#include "engine/systems/camera/QeViewportManagerModule.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "support/QeFakeModuleSystem.h"
#include "tasks/modules/QeApplicationServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;
using namespace qetest;

namespace {

struct DataItem {
    std::string name;
    int32_t offset;
};

// One node of `type` whose input "Activate" is fired by the graph's output 0 and whose "Out"
// reaches a probe; the node's data items are the given ones (16 bytes apart).
class NodeGraph {
public:
    // Only plans the graph and makes its image. The asset is left to build(), so that a test can
    // register its factory with the harness in between.
    NodeGraph(const char* type, const std::vector<DataItem>& data, bool withOut = true)
    {
        GraphPlan plan;
        // Input 0 is the node's "Activate" and input 1 the probe's "Out"; the output lists below
        // refer to these numbers.
        plan.inputCount = 2;
        // Room for three 16-byte items. An id at offset 40 would end at 56, past the 48 bytes.
        plan.dataSize = 48;
        NodePlan node;
        node.inputs.push_back({"Activate", 0});
        trigger = plan.output({0});
        std::vector<std::pair<std::string, int32_t>> probeInputs;
        // Without "Out" the probe gets no inputs either, so an activation shows only in what the
        // callback does.
        if (withOut) {
            node.outputs.push_back({"Out", plan.output({1})});
            probeInputs.push_back({"Out", 1});
        }
        for (const DataItem& item : data)
            node.data.push_back({item.name, item.offset});
        plan.factories.push_back(FactoryPlan{type, {node}});
        plan.factories.push_back(FactoryPlan{"Probe", {probe("P", plan, probeInputs)}});
        harness = std::make_unique<Harness>(pool);
        image = buildGraph(plan);
    }
    // ASSERT_NE returns from the enclosing function and so needs one that returns void, which
    // rules out the constructor.
    void build()
    {
        asset = harness->create(image);
        ASSERT_NE(asset, nullptr);
        instance = Harness::instanceOf(asset);
    }
    // The asset goes back through the harness, so it must go first. The live count is read only
    // after both are gone, which makes every test using this class a leak check too.
    ~NodeGraph()
    {
        if (asset != nullptr)
            harness->destroy(asset);
        harness.reset();
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    // Clears the log on both sides of the run, so that the result holds only what this one
    // activation posted.
    std::vector<std::string> activate()
    {
        probeLog().clear();
        instance->postSignal(trigger);
        instance->processSignals();
        std::vector<std::string> out = probeLog();
        probeLog().clear();
        return out;
    }
    // Points into the live instance, so it may be called only after build() has succeeded.
    uint8_t* data(int32_t offset) { return instance->getData() + offset; }

    QeTestPool pool;
    std::unique_ptr<Harness> harness;
    GraphImage image;
    QeDSTAsset* asset = nullptr;
    QeEventGraphInstance* instance = nullptr;
    int32_t trigger = -1;
};

// Stands in for the receiver of both node types: the callbacks get the Calls object back through
// the context pointer and log their arguments as text.
struct Calls {
    std::vector<std::string> log;
    static QEerrno onLayout(void* context, uint32_t layout)
    {
        static_cast<Calls*>(context)->log.push_back("layout " + std::to_string(layout));
        return QE_EIO; // ignored
    }
    static QEerrno onViewport(void* context, const uint8_t* id, int32_t index)
    {
        Calls* calls = static_cast<Calls*>(context);
        // The first and last bytes show that the whole id arrived: bytes 1 to 16 are logged as
        // "1.16".
        calls->log.push_back("viewport " + std::to_string(index) + " id " + std::to_string(id[0]) + "." +
                             std::to_string(id[15]));
        calls->ids.push_back(id);
        // The error must not hold the node back, as the test still expects "P:Out" afterwards.
        return QE_EIO;
    }
    // Kept only to compare addresses; the copies may be gone once the callback has returned, so
    // they must not be read.
    std::vector<const uint8_t*> ids;
};

typedef std::vector<std::string> Names;

} // namespace

TEST(QeViewportEventNodes, SplitscreenHandsItsModeOn)
{
    struct Case {
        std::vector<DataItem> data;
        int32_t mode;
        Names calls;
        Names posted;
    };
    // The mode is stored signed but handed on unsigned, so -1 arrives as 4294967295.
    const Case cases[] = {
        {{{"Mode", 0}}, 2, {"layout 2"}, {"P:Out"}},
        {{{"Mode", 16}}, -1, {"layout 4294967295"}, {"P:Out"}},
        {{}, 2, {}, {}}, // without Mode nothing happens
    };
    for (const Case& c : cases) {
        NodeGraph graph("Splitscreen", c.data);
        Calls calls;
        EXPECT_EQ(qeRegisterSplitscreenEventNodeFactory(graph.harness->registry, graph.pool, &Calls::onLayout, &calls),
                  QE_OK);
        // A second registration of the same type is refused, and the single logged call shows that
        // the node still runs once.
        EXPECT_EQ(qeRegisterSplitscreenEventNodeFactory(graph.harness->registry, graph.pool, &Calls::onLayout, &calls),
                  QE_EEXIST);
        graph.build();
        if (!c.data.empty())
            memcpy(graph.data(c.data[0].offset), &c.mode, 4);
        EXPECT_EQ(graph.activate(), c.posted);
        EXPECT_EQ(calls.log, c.calls);
    }
}

TEST(QeViewportEventNodes, ViewportHandsACopyOfTheCameraIdAndTheIndex)
{
    struct Case {
        std::vector<DataItem> data;
        Names calls;
        Names posted;
    };
    const Case cases[] = {
        {{{"Viewport", 0}, {"Camera", 16}}, {"viewport 3 id 1.16"}, {"P:Out"}},
        {{{"Camera", 16}}, {}, {}},
        {{{"Viewport", 0}}, {}, {}},
        {{{"Viewport", 0}, {"Camera", 40}}, {}, {}}, // an id that would leave the data block
    };
    for (const Case& c : cases) {
        NodeGraph graph("Viewport", c.data);
        Calls calls;
        EXPECT_EQ(qeRegisterViewportEventNodeFactory(graph.harness->registry, graph.pool, &Calls::onViewport, &calls),
                  QE_OK);
        graph.build();
        const int32_t index = 3;
        // Index and id are written whichever items the case has, so a missing call comes from the
        // missing or misplaced item and not from empty data.
        memcpy(graph.data(0), &index, 4);
        for (uint8_t k = 0; k < 16; ++k)
            graph.data(16)[k] = uint8_t(k + 1);
        EXPECT_EQ(graph.activate(), c.posted);
        EXPECT_EQ(calls.log, c.calls);
        for (const uint8_t* id : calls.ids)
            EXPECT_NE(id, graph.data(16)); // a copy, not the graph's own bytes
    }
}

TEST(QeViewportEventNodes, SplitscreenDrivesTheViewportManager)
{
    NodeGraph graph("Splitscreen", {{"Mode", 0}}, false);
    QeApplicationServices application;
    QeRendererModule renderer;
    QeFakeModuleSystem system{&graph.pool};
    system.modules = {{"Application", &application}, {"RendererModule", &renderer}};
    QeViewportManagerModule manager;
    manager.setPool(&graph.pool);
    ASSERT_EQ(manager.resolveDependencies(system), QE_OK);
    ASSERT_EQ(manager.initialise(), QE_OK);
    ASSERT_EQ(qeRegisterSplitscreenEventNodeFactory(graph.harness->registry, graph.pool,
                                                    &QeViewportManagerModule::onSplitscreen, &manager),
              QE_OK);
    graph.build();
    const struct {
        int32_t mode;
        uint32_t layout;
        const char* rendererName;
    } cases[] = {{2, 2, "splitv"}, {7, 2, "splitv"}, {1, 1, "splith"}};
    // The rows run in order on one manager: mode 7 is not taken, so layout 2 from the row before
    // stays.
    for (const auto& c : cases) {
        memcpy(graph.data(0), &c.mode, 4);
        graph.activate();
        EXPECT_EQ(manager.getLayout(), c.layout) << c.mode;
        EXPECT_STREQ(renderer.getLayoutName(), c.rendererName) << c.mode;
    }
    // The manager shares the graph's pool and must give its memory back before the NodeGraph
    // destructor checks that nothing is live.
    manager.shutdown();
}
