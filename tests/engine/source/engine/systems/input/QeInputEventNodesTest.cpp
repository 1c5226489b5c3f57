// The input module's event nodes: assign, unassign and the pad buttons of the debug node.
#include "QeInputModuleTestRig.h"

#include "engine/systems/event_system/QeEventGraphTemplateAsset.h"
#include "engine/source/engine/systems/event_system/QeEventTestSupport.h"
#include "engine/systems/input/QeInputComponent.h"
#include "engine/systems/input/QeInputEventNodes.h"
#include "engine/systems/input/QeInputPlayerSlot.h"
#include "input/system/QeInputControlNames.h"
#include "input/system/QeInputSystem.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

using namespace qevo;
using namespace qetest;
using inputmodtest::InputModuleRig;

namespace {

// A graph of one node of `type`: each input gets a trigger output, each output reaches a probe
// input of the same name; data items at 16-byte steps ("PlayerID", "DeviceID" as int32 values,
// "Instance" as an object id).
class NodeGraph {
public:
    NodeGraph(InputModuleRig& rig, const char* type, std::vector<std::string> inputs, std::vector<std::string> outputs,
              int32_t player = 0, int32_t device = 0, uint8_t idByte = 0, const char* preset = nullptr)
        : rig(rig)
    {
        // A test may build several graphs on one rig, so the probe factory is added only if the
        // registry does not have it yet.
        if (rig.events.getNodeRegistry()->find(probeFactory().typeName) == nullptr)
            rig.events.getNodeRegistry()->add(probeFactory(), rig.otherPool);
        // The probe log is shared by all graphs. Clearing it here means a second graph in the same
        // test starts from an empty log and its expectation covers only its own signals.
        probeLog().clear();
        GraphPlan plan;
        // Three 16-byte items: the player at offset 0, the device at 16 and the 16-byte object id
        // at 32, which ends exactly at 48. A further item needs a larger size here as well as its
        // entry in `node.data`.
        plan.dataSize = 48;
        NodePlan node;
        std::vector<std::pair<std::string, int32_t>> probeInputs;
        wireNodeUnderTest(plan, node, inputs, outputs, triggers, probeInputs);
        node.data = {{"PlayerID", 0}, {"DeviceID", 16}, {"Instance", 32}};
        plan.variables.push_back({0, plan.writer.i32(player)});
        plan.variables.push_back({16, plan.writer.i32(device)});
        // The id repeats one byte, in the same way as `InputModuleRig::makeComponent`, so a graph
        // and a component given the same `idByte` refer to the same object.
        std::array<uint8_t, 16> id;
        id.fill(idByte);
        plan.variables.push_back({32, plan.writer.id(id)});
        // Without a preset the node carries no "PresetName" value at all, which is a different
        // case from an empty name.
        if (preset != nullptr) {
            node.hasValues = true;
            node.values.push_back({"PresetName", plan.writer.text(preset)});
        }
        plan.factories.push_back(FactoryPlan{type, {node}});
        plan.factories.push_back(FactoryPlan{"Probe", {probe("P", plan, probeInputs)}});
        image = buildGraph(plan);
        QeDataBlock data{image.data(), image.size};
        QeDataBlock temp{&image.tableOffset, 4};
        asset = rig.events.getAssetFactory()->onAssetBufferCreate(data, temp, 1, QeAssetPlacement{0, 1});
        instance = Harness::instanceOf(asset);
    }
    // The graph uses the rig's asset factory, so it must be declared after the rig and thereby
    // destroyed before it. The id 1 is the one given at creation.
    ~NodeGraph()
    {
        if (asset != nullptr)
            rig.events.getAssetFactory()->onAssetBufferDestroy(asset, 1);
    }
    // Posts the trigger and processes the signals in the same call, so the probe log can be
    // checked right afterwards without a rig update. `input` must be one of the names given to the
    // constructor, because the map lookup would add an unknown name with the value 0.
    void fire(const std::string& input)
    {
        instance->postSignal(triggers[input]);
        instance->processSignals();
    }

    InputModuleRig& rig;
    GraphImage image;
    QeDSTAsset* asset = nullptr;
    QeEventGraphInstance* instance = nullptr;
    std::map<std::string, int32_t> triggers;
};

std::vector<std::string> allButtons()
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < QeDebugInputNode::kButtons; ++i)
        names.push_back(QeDebugInputNode::outputName(i));
    return names;
}

} // namespace

TEST(QeInputEventNodes, AssignWithDeviceZeroBindsDeviceZeroAndUnassignUnlinks)
{
    InputModuleRig rig({"InputLibs.keyboard=true"});
    ASSERT_EQ(rig.start(), QE_OK);
    QeInputComponent* kart = rig.makeComponent("kart1", 7);
    NodeGraph assign(rig, "AssignInput", {"Assign"}, {"Out"}, 1, 0, 7);
    ASSERT_NE(assign.instance, nullptr);
    // The default assignment has given the keyboard to slot 0, so slot 1 starts without a source
    // and the change from -1 to 0 comes from the node.
    ASSERT_EQ(rig.slotSource(1), -1);
    assign.fire("Assign");
    EXPECT_EQ(kart->slot, rig.module.getSlot(1));
    EXPECT_EQ(rig.slotSource(1), 0) << "Preset1's first kind, device 0";
    EXPECT_EQ(rig.module.getSlot(1)->source.kind, qeInputControlNames().keyboard);
    EXPECT_EQ(probeLog(), (std::vector<std::string>{"P:Out"}));

    NodeGraph unassign(rig, "UnAssignInput", {"UnAssign"}, {"Out"}, 1, 0, 7);
    unassign.fire("UnAssign");
    EXPECT_EQ(kart->slot, nullptr);
    EXPECT_EQ(probeLog(), (std::vector<std::string>{"P:Out"}));
}

TEST(QeInputEventNodes, AssignSignalsOutWhateverTheResult)
{
    InputModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    // Two things are wrong here: no component has the id byte 9 and the preset does not exist.
    // "Out" says that the node has run, not that the assignment worked.
    NodeGraph assign(rig, "AssignInput", {"Assign"}, {"Out"}, 1, 0, 9, "NoSuchPreset");
    assign.fire("Assign");
    EXPECT_EQ(probeLog(), (std::vector<std::string>{"P:Out"})) << "no object with that id";
}

TEST(QeInputEventNodes, DebugInputFiresOnTheUpdateAButtonIsPressedNotWhileHeld)
{
    InputModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    // This rig names no input library, so the pad map has to be loaded by hand before a pad button
    // can reach an action.
    ASSERT_EQ(rig.module.loadActionMapFile("system/defaultPadActionMap.xml"), QE_OK);
    // The node has no inputs to fire. It is driven by `rig.update()`, which updates the input
    // module before the event module.
    NodeGraph debug(rig, "DebugInput", {}, allButtons());
    ASSERT_NE(debug.instance, nullptr);
    qetest::QeFakeInputLibrary* pads = rig.addPads();
    pads->connect(1);
    rig.update();
    EXPECT_TRUE(probeLog().empty());

    pads->set(1, "xinput_button_a", 1.0f);
    rig.update();
    EXPECT_EQ(probeLog(), (std::vector<std::string>{"P:A or Cross"}));
    rig.update();
    EXPECT_EQ(probeLog().size(), 1u) << "held, not pressed again";
    // Button A is released in the same update in which two others go down. The log is not cleared,
    // so the expected list is the old entry plus the two new presses; the release adds nothing.
    pads->set(1, "xinput_button_a", 0.0f);
    pads->set(1, "xinput_dpad_left", 1.0f);
    pads->set(1, "xinput_button_right_stick", 1.0f);
    rig.update();
    EXPECT_EQ(probeLog(), (std::vector<std::string>{"P:A or Cross", "P:DPad Left", "P:R3"}));
}
