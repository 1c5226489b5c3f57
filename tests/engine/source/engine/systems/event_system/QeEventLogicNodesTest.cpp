/*
 * Runs the engine's logic nodes one at a time inside a real graph and compares the signals they
 * post and the data they write with expected values. The fixture gives each input of the node a
 * trigger output and leads its outputs to a probe, so firing an input means posting its trigger,
 * processing the queue and reading the probe's log. Data items sit in the instance's block, where
 * tests read and change them directly between signals. Delay nodes are the exception to this path:
 * they need ticks, which the test gives by hand. Fixtures must not overlap, since the node
 * factories are shared by the whole process.
 */
#include "QeEventTestSupport.h"

#include "engine/systems/event_system/QeEventLogicNodes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <memory>

using namespace qevo;
using namespace qetest;

namespace {

// A data item of the node under test: 'i' int, 'f' float, 'b' bool.
struct Item {
    std::string name;
    char kind;
    // Holds the value for ints and bools alike; f counts only for kind 'f'.
    int32_t i = 0;
    float f = 0.0f;
};
Item I(const std::string& n, int32_t v)
{
    return Item{n, 'i', v, 0.0f};
}
Item F(const std::string& n, float v)
{
    return Item{n, 'f', 0, v};
}
Item B(const std::string& n, int32_t v)
{
    return Item{n, 'b', v, 0.0f};
}

// One node of `type` whose inputs each have a trigger output and whose outputs each reach a
// probe input of the same name; data items at 16-byte steps with their initial values.
class NodeFixture {
public:
    // Builds the whole graph at once. A graph that is refused leaves asset and instance null and
    // its error in buildError, which the tests for bad output names rely on.
    NodeFixture(const char* type, std::vector<std::string> inputs, std::vector<Item> items,
                std::vector<std::string> outputs, std::vector<std::pair<std::string, uint32_t>> values = {},
                bool hasValues = false)
        : items(items)
    {
        GraphPlan plan;
        // One 16-byte step per item plus 16 spare bytes, so the block is not empty even without
        // items. Three items give 64 bytes, with values at 0, 16 and 32.
        plan.dataSize = int32_t(16 * items.size() + 16);
        NodePlan node;
        std::vector<std::pair<std::string, int32_t>> probeInputs;
        // Fills in triggers and probeInputs, so it has to run before the probe is planned from
        // them below.
        wireNodeUnderTest(plan, node, inputs, outputs, triggers, probeInputs);
        for (uint32_t k = 0; k < items.size(); ++k) {
            node.data.push_back({items[k].name, int32_t(16 * k)});
            const Item& it = items[k];
            // A kind other than 'i' or 'f' is written as a bool, cut to one byte. Values such as 7
            // or 3 survive, so tests can use bools that are neither 0 nor 1.
            uint32_t value = it.kind == 'i' ? plan.writer.i32(it.i)
                : it.kind == 'f'            ? plan.writer.f32(it.f)
                                            : plan.writer.boolean(uint8_t(it.i));
            plan.variables.push_back({int32_t(16 * k), value});
        }
        // The flag can ask for a value list that is present but empty, which an empty values
        // argument alone could not express.
        node.hasValues = hasValues || !values.empty();
        for (auto& v : values)
            node.values.push_back(v);
        plan.factories.push_back(FactoryPlan{type, {node}});
        plan.factories.push_back(FactoryPlan{"Probe", {probe("P", plan, probeInputs)}});
        harness = std::make_unique<Harness>(pool);
        // Hands over the fixture's delay list, where a Delay node enters itself when it is built.
        qeRegisterEngineEventNodes(harness->registry, pool, nullptr, nullptr, &delays);
        image = buildGraph(plan);
        QeErrnoScope scope;
        asset = harness->create(image);
        instance = Harness::instanceOf(asset);
        // Copied out because the scope ends with the constructor.
        buildError = scope.code;
    }
    ~NodeFixture()
    {
        // Destroying the asset must also take its delay node off the list, which is checked below.
        // The list is still alive at that point, so its storage is given back by hand before the
        // live count is read.
        if (asset != nullptr)
            harness->destroy(asset);
        harness.reset();
        EXPECT_TRUE(delays.isEmpty());
        delays.setCapacity(0, QE_NO_MAXIMUM);
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    // Signals the input and returns what reached the probe, output names in order.
    std::vector<std::string> fire(const std::string& input)
    {
        // Drops leftovers first, so that the result belongs to this signal alone.
        probeLog().clear();
        // at() throws for an input the fixture was not given, so a misspelt name cannot quietly
        // fire nothing.
        instance->postSignal(triggers.at(input));
        instance->processSignals();
        return outputs();
    }
    std::vector<std::string> outputs()
    {
        std::vector<std::string> names;
        // Log entries look like "P:Out"; cutting two characters leaves the output's name.
        for (const std::string& entry : probeLog())
            names.push_back(entry.substr(2));
        probeLog().clear();
        return names;
    }
    int32_t getInt(const std::string& name) const
    {
        int32_t v;
        // Item k lies at byte 16 * k. The type is not checked, so the caller must ask for the kind
        // the item was made with.
        memcpy(&v, instance->getData() + 16 * index(name), 4);
        return v;
    }
    float getFloat(const std::string& name) const
    {
        float v;
        memcpy(&v, instance->getData() + 16 * index(name), 4);
        return v;
    }
    void setInt(const std::string& name, int32_t v) { memcpy(instance->getData() + 16 * index(name), &v, 4); }
    void setFloat(const std::string& name, float v) { memcpy(instance->getData() + 16 * index(name), &v, 4); }
    // Bools take one byte, so reading them as an int would pull in neighbouring bytes.
    uint8_t getByte(const std::string& name) const { return instance->getData()[16 * index(name)]; }

    // The pool is declared first and so destroyed last, after the delay list and the harness that
    // allocate from it.
    QeTestPool pool;
    QeDelayNodeList delays{pool};
    std::unique_ptr<Harness> harness;
    GraphImage image;
    QeDSTAsset* asset = nullptr;
    QeEventGraphInstance* instance = nullptr;
    QEerrno buildError = QE_OK;

private:
    uint32_t index(const std::string& name) const
    {
        // An unknown name marks the test as failed and falls back to item 0, which keeps the
        // access inside the block.
        for (uint32_t k = 0; k < items.size(); ++k)
            if (items[k].name == name)
                return k;
        ADD_FAILURE() << "no item " << name;
        return 0;
    }
    // Inside the constructor the parameter of the same name hides this member; both hold the same
    // items there.
    std::vector<Item> items;
    std::map<std::string, int32_t> triggers;
};

typedef std::vector<std::string> Names;

} // namespace

TEST(QeEventLogicNodes, OneSignalComputesAndPosts)
{
    // One row is a node type with its starting data, what a single "In" signal must post and what
    // the data must be afterwards. Leaving an item out of a row is a case of its own: without
    // "Result" AddInt does nothing, while DivideInt still works with "Remainder" alone.
    struct Case {
        const char* type;
        // Integer arithmetic wraps at 32 bits: INT_MAX + 1 gives INT_MIN, and 65536 * 65537 =
        // 4294967296 + 65536 leaves 65536. Division cuts toward zero, so -7 / 2 is -3 with
        // remainder -1. A zero divisor, int or float, writes nothing and posts nothing.
        std::vector<Item> items;
        // CompareFloat treats near values as equal: 1.0 against 1.0005 posts "A==B" and also
        // "A<B", because the ordering is tested without that tolerance. Its outputs are therefore
        // not exclusive.
        Names outputs;
        // Compared in order, so it fixes the posting order too. BooleanLogic posts "A NAND B"
        // before "A XOR B" although the row wires them the other way round.
        Names posted;
        // FloatToInt rounds halves away from zero: -2.5 rounds to -3, with floor -3 and ceiling
        // -2, and 2.5 rounds to 3. Not writes exactly 0 or 1, so an input of 2 gives 0.
        std::vector<Item> expect;
    } const cases[] = {
        {"AddInt", {I("A", INT_MAX), I("B", 1), I("Result", 0)}, {"Out"}, {"Out"}, {I("Result", INT_MIN)}},
        {"SubtractInt", {I("A", 3), I("B", 10), I("Result", 0)}, {"Out"}, {"Out"}, {I("Result", -7)}},
        {"MultiplyInt", {I("A", 65536), I("B", 65537), I("Result", 0)}, {"Out"}, {"Out"}, {I("Result", 65536)}},
        {"AddInt", {I("A", 1), I("B", 2)}, {"Out"}, {}, {}}, // no Result: nothing
        {"DivideInt",
         {I("A", -7), I("B", 2), I("Result", 0), I("Remainder", 0)},
         {"Out"},
         {"Out"},
         {I("Result", -3), I("Remainder", -1)}},
        {"DivideInt",
         {I("A", 9), I("B", 0), I("Result", 5), I("Remainder", 5)},
         {"Out"},
         {},
         {I("Result", 5), I("Remainder", 5)}},
        {"DivideInt", {I("A", 9), I("B", 4), I("Remainder", 0)}, {"Out"}, {"Out"}, {I("Remainder", 1)}},
        {"AddFloat", {F("A", 1.5f), F("B", 2.25f), F("Result", 0)}, {"Out"}, {"Out"}, {F("Result", 3.75f)}},
        {"SubtractFloat", {F("A", 1.5f), F("B", 2.25f), F("Result", 0)}, {"Out"}, {"Out"}, {F("Result", -0.75f)}},
        {"MultiplyFloat", {F("A", 1.5f), F("B", 2.0f), F("Result", 0)}, {"Out"}, {"Out"}, {F("Result", 3.0f)}},
        {"DivideFloat", {F("A", 1.0f), F("B", 4.0f), F("Result", 0)}, {"Out"}, {"Out"}, {F("Result", 0.25f)}},
        {"DivideFloat", {F("A", 1.0f), F("B", 0.0f), F("Result", 7)}, {"Out"}, {}, {F("Result", 7.0f)}},
        {"CompareInt",
         {I("A", 2), I("B", 5)},
         {"A==B", "A!=B", "A>B", "A<B", "A>=B", "A<=B"},
         {"A!=B", "A<B", "A<=B"},
         {}},
        {"CompareInt",
         {I("A", 4), I("B", 4)},
         {"A==B", "A!=B", "A>B", "A<B", "A>=B", "A<=B"},
         {"A==B", "A>=B", "A<=B"},
         {}},
        {"CompareInt",
         {I("A", 1), I("B", -1)},
         {"A==B", "A!=B", "A>B", "A<B", "A>=B", "A<=B"},
         {"A!=B", "A>B", "A>=B"},
         {}},
        {"CompareFloat", {F("A", 1.0f), F("B", 1.0005f)}, {"A==B", "A!=B", "A>B", "A<B"}, {"A==B", "A<B"}, {}},
        {"CompareFloat", {F("A", 3.0f), F("B", 1.0f)}, {"A==B", "A!=B", "A>B", "A<B"}, {"A!=B", "A>B"}, {}},
        {"SetInt", {I("Source", 42), I("Destination", 0)}, {"Out"}, {"Out"}, {I("Destination", 42)}},
        {"SetFloat", {F("Source", 0.5f), F("Destination", 0)}, {"Out"}, {"Out"}, {F("Destination", 0.5f)}},
        {"SetBool", {B("Source", 1), B("Destination", 0)}, {"Out"}, {"Out"}, {B("Destination", 1)}},
        {"If", {B("Value", 3)}, {"True", "False"}, {"True"}, {}},
        {"If", {B("Value", 0)}, {"True", "False"}, {"False"}, {}},
        {"Not", {B("Value", 0), B("Result", 0)}, {"Out"}, {"Out"}, {B("Result", 1)}},
        {"Not", {B("Value", 2), B("Result", 1)}, {"Out"}, {"Out"}, {B("Result", 0)}},
        {"BooleanLogic",
         {B("A", 1), B("B", 0)},
         {"A OR B", "A AND B", "A XOR B", "A NAND B"},
         {"A OR B", "A NAND B", "A XOR B"},
         {}},
        {"BooleanLogic",
         {B("A", 1), B("B", 1)},
         {"A OR B", "A AND B", "A XOR B", "A NAND B"},
         {"A OR B", "A AND B"},
         {}},
        {"BooleanLogic", {B("A", 0), B("B", 0)}, {"A OR B", "A AND B", "A XOR B", "A NAND B"}, {"A NAND B"}, {}},
        {"IntToFloat", {I("Input", -3), F("Output", 0)}, {"Out"}, {"Out"}, {F("Output", -3.0f)}},
        {"FloatToInt",
         {F("Input", -2.5f), I("OutputRound", 0), I("OutputFloor", 0), I("OutputCeil", 0)},
         {"Out"},
         {"Out"},
         {I("OutputRound", -3), I("OutputFloor", -3), I("OutputCeil", -2)}},
        {"FloatToInt",
         {F("Input", 2.5f), I("OutputRound", 0), I("OutputCeil", 0)},
         {"Out"},
         {"Out"},
         {I("OutputRound", 3), I("OutputCeil", 3)}},
        {"DebugInt", {I("Value", 1)}, {"Out"}, {"Out"}, {}},
        {"DebugFloat", {}, {"Out"}, {"Out"}, {}},
        {"DebugString", {}, {"Out"}, {"Out"}, {}},
        {"RandomInt", {I("Min", 5), I("Max", 5), I("Value", 0)}, {"Out"}, {}, {I("Value", 0)}}, // input is "Generate"
    };
    for (const Case& c : cases) {
        // c refers into the array itself, so the pointer difference is the row's index, which
        // tells apart rows of the same type.
        std::string what = std::string(c.type) + " " + std::to_string(&c - cases);
        // Lives for one turn of the loop, so its leak checks run before the next row registers the
        // factories again.
        NodeFixture f(c.type, {"In"}, c.items, c.outputs);
        ASSERT_NE(f.instance, nullptr) << what;
        EXPECT_EQ(f.fire("In"), c.posted) << what;
        for (const Item& e : c.expect) {
            if (e.kind == 'i')
                EXPECT_EQ(f.getInt(e.name), e.i) << what << " " << e.name;
            else if (e.kind == 'f')
                EXPECT_EQ(f.getFloat(e.name), e.f) << what << " " << e.name;
            else
                EXPECT_EQ(f.getByte(e.name), e.i) << what << " " << e.name;
        }
    }
}

TEST(QeEventLogicNodes, RandomNodesStayInTheirRange)
{
    // Node factories are process-wide records holding the pool of their last registration:
    // one fixture at a time.
    {
        NodeFixture equal("RandomInt", {"Generate"}, {I("Min", 5), I("Max", 5), I("Value", 0)}, {"Out"});
        EXPECT_EQ(equal.fire("Generate"), Names{"Out"});
        // The range leaves out its maximum, so Min equal to Max would be empty. The node gives Min
        // in that case and still posts.
        EXPECT_EQ(equal.getInt("Value"), 5);
    }
    {
        NodeFixture ints("RandomInt", {"Generate"}, {I("Min", -3), I("Max", 4), I("Value", 0)}, {"Out"});
        for (int i = 0; i < 50; ++i) {
            ints.fire("Generate");
            EXPECT_GE(ints.getInt("Value"), -3);
            // The maximum itself is never drawn: the allowed values run from -3 to 3.
            EXPECT_LT(ints.getInt("Value"), 4);
        }
    }
    NodeFixture floats("RandomFloat", {"Generate"}, {F("Min", 1.0f), F("Max", 2.0f), F("Value", 0)}, {"Out"});
    for (int i = 0; i < 50; ++i) {
        floats.fire("Generate");
        EXPECT_GE(floats.getFloat("Value"), 1.0f);
        EXPECT_LT(floats.getFloat("Value"), 2.0f);
    }
}

TEST(QeEventLogicNodes, AGateStartsOpenAndFollowsItsInputs)
{
    // The item starts at 7, neither 0 nor 1, so a write made while binding would show.
    NodeFixture f("Gate", {"Open", "Close", "In", "Open and in", "In and close", "Force in"}, {B("IsOpen", 7)},
                  {"Out"});
    ASSERT_NE(f.instance, nullptr);
    EXPECT_EQ(f.getByte("IsOpen"), 7); // binding leaves the item alone
    EXPECT_EQ(f.fire("In"), Names{"Out"});
    EXPECT_EQ(f.fire("Close"), Names{});
    EXPECT_EQ(f.getByte("IsOpen"), 0);
    EXPECT_EQ(f.fire("In"), Names{});
    // The gate is already closed, so nothing passes. On an open gate the same input lets the
    // signal through first and then closes, as shown further down.
    EXPECT_EQ(f.fire("In and close"), Names{});
    // Passes although the gate is closed.
    EXPECT_EQ(f.fire("Force in"), Names{"Out"});
    // Opens first, so the same signal already gets through.
    EXPECT_EQ(f.fire("Open and in"), Names{"Out"});
    EXPECT_EQ(f.getByte("IsOpen"), 1);
    EXPECT_EQ(f.fire("In and close"), Names{"Out"});
    EXPECT_EQ(f.getByte("IsOpen"), 0);
    // Opening alone posts nothing; it only lets later signals pass.
    EXPECT_EQ(f.fire("Open"), Names{});
    EXPECT_EQ(f.fire("In"), Names{"Out"});
}

TEST(QeEventLogicNodes, ACounterGatePassesItsMaximumUntilReset)
{
    {
        // Without a "MaxCount" item the limit is 100, so 50 of the 150 signals are held back and
        // the count stays at 100.
        NodeFixture f("CounterGate", {"Reset", "In", "Force in"}, {I("Count", 0)}, {"Out"});
        ASSERT_NE(f.instance, nullptr);
        int passed = 0;
        for (int i = 0; i < 150; ++i)
            passed += int(f.fire("In").size());
        EXPECT_EQ(passed, 100);
        EXPECT_EQ(f.getInt("Count"), 100);
        // Gets through with the count already at its maximum.
        EXPECT_EQ(f.fire("Force in"), Names{"Out"});
        EXPECT_EQ(f.fire("Reset"), Names{});
        EXPECT_EQ(f.getInt("Count"), 0);
        EXPECT_EQ(f.fire("In"), Names{"Out"});
    }
    NodeFixture limited("CounterGate", {"Reset", "In"}, {I("MaxCount", 2), I("Count", 0)}, {"Out"});
    // C++ does not fix the order of these three calls, but they are identical, so the sum is 1 + 1
    // + 0 = 2 either way.
    EXPECT_EQ(limited.fire("In").size() + limited.fire("In").size() + limited.fire("In").size(), 2u);
}

TEST(QeEventLogicNodes, ADelayPostsOncePerPendingEntry)
{
    NodeFixture f("Delay", {"In"}, {F("Delay", 1.0f)}, {"Out"});
    ASSERT_NE(f.instance, nullptr);
    ASSERT_EQ(f.delays.size(), 1u);
    // No module runs here, so time passes only through the tick calls on this node.
    QeDelayNode* node = f.delays[0];
    EXPECT_EQ(f.fire("In"), Names{});
    node->tick(0.5f);
    EXPECT_EQ(f.fire("In"), Names{});
    // A second signal adds an entry and does not restart the first: 0.5 is left on the older one
    // and 1.0 on the newer.
    EXPECT_EQ(node->pending.size(), 2u);
    node->tick(0.5f); // the first runs out
    // A tick only posts the output into the graph's queue; it takes this call to reach the probe.
    f.instance->processSignals();
    EXPECT_EQ(f.outputs(), Names{"Out"});
    // Leaves 0.25 on the second entry, so nothing may come out yet.
    node->tick(0.25f);
    f.instance->processSignals();
    EXPECT_EQ(f.outputs(), Names{});
    node->tick(0.25f);
    f.instance->processSignals();
    EXPECT_EQ(f.outputs(), Names{"Out"});
    EXPECT_TRUE(node->pending.isEmpty());
}

TEST(QeEventLogicNodes, SelectPostsTheNumberedOutput)
{
    {
        // An output's number is read from the fourth character on, whatever the first three are,
        // and hexadecimal is accepted: "Sel0x3" is number 3.
        NodeFixture f("Select", {"In"}, {I("Selection", 0)}, {"Out0", "Out2", "Sel0x3"});
        ASSERT_NE(f.instance, nullptr);
        struct {
            int32_t selection;
            // Selections with no matching output, here 1, 4 and -1, post nothing and are no error.
            Names posted;
        } const cases[] = {{0, {"Out0"}}, {1, {}}, {2, {"Out2"}}, {3, {"Sel0x3"}}, {4, {}}, {-1, {}}};
        for (const auto& c : cases) {
            f.setInt("Selection", c.selection);
            EXPECT_EQ(f.fire("In"), c.posted) << c.selection;
        }
    }
    {
        NodeFixture bare("Select", {"In"}, {I("Selection", 0)}, {"Out"}); // three characters: number 0
        EXPECT_EQ(bare.fire("In"), Names{"Out"});
    }

    // Trailing text, a sign, a space, a number too large and no digit at all: each makes the whole
    // graph fail to build instead of being read as some other number.
    for (const char* bad : {"Out1x", "Out-1", "Out 1", "Out99999999999", "OutZ"}) {
        NodeFixture broken("Select", {"In"}, {I("Selection", 0)}, {bad});
        EXPECT_EQ(broken.instance, nullptr) << bad;
        EXPECT_EQ(broken.buildError, QE_EDOOFUS) << bad;
    }
}

TEST(QeEventLogicNodes, DataItemsThatLeaveTheBlockAreAbsent)
{
    // Wired by hand, because the fixture's 16-byte steps could not place an item across the end of
    // the block.
    GraphPlan plan;
    plan.inputCount = 2;
    plan.dataSize = 8;
    NodePlan add;
    add.inputs = {{"In", 0}};
    int32_t go = plan.output({0});
    add.outputs = {{"Out", plan.output({1})}};
    // Bytes 6 to 9 do not fit in 8, so the item counts as missing and AddInt neither writes nor
    // posts. The graph itself still builds, whereas a variable placed like this makes the document
    // fail.
    add.data = {{"A", 0}, {"B", 4}, {"Result", 6}}; // Result would run past the block
    plan.factories.push_back(FactoryPlan{"AddInt", {add}});
    plan.factories.push_back(FactoryPlan{"Probe", {probe("P", plan, {{"Out", 1}})}});
    QeTestPool pool;
    {
        Harness h(pool);
        qeRegisterEngineEventNodes(h.registry, pool, nullptr, nullptr, nullptr);
        GraphImage image = buildGraph(plan);
        QeDSTAsset* asset = h.create(image);
        ASSERT_NE(asset, nullptr);
        QeEventGraphInstance* instance = Harness::instanceOf(asset);
        instance->postSignal(go);
        instance->processSignals();
        EXPECT_TRUE(probeLog().empty());
        h.destroy(asset);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}
