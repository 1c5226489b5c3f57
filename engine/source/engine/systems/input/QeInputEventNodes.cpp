// Data items may sit at any offset of the graph's data block, so they are read as bytes.
#include "engine/systems/input/QeInputEventNodes.h"

#include "engine/systems/event_system/QeEventGraph.h"
#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "input/system/QeInputSystem.h"

#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeAssignInputNode::typeInfo("AssignInput", "QeAssignInputNode", &QeEventNode::typeInfo);
const QeObjectTypeInfo QeUnAssignInputNode::typeInfo("UnAssignInput", "QeUnAssignInputNode", &QeEventNode::typeInfo);
const QeObjectTypeInfo QeDebugInputNode::typeInfo("DebugInput", "QeDebugInputNode", &QeEventNode::typeInfo);

namespace {

// Worked out once at start-up; the bind methods look up the nodes' inputs, outputs and data items
// by these ids.
const uint32_t kAssign = qeEventNameId("Assign");
const uint32_t kUnAssign = qeEventNameId("UnAssign");
const uint32_t kOut = qeEventNameId("Out");
const uint32_t kPlayerId = qeEventNameId("PlayerID");
const uint32_t kDeviceId = qeEventNameId("DeviceID");
const uint32_t kInstance = qeEventNameId("Instance");

// The position in this table is the button number shared by outputs, actions and outputName. It
// needs kButtons entries, since a missing one would be null and reach strncat.
const char* const kButtonNames[QeDebugInputNode::kButtons] = {
    "Y or Triangle", "B or Circle", "A or Cross", "X or Square", "DPad Left", "DPad Right", "DPad Up", "DPad Down",
    "Start",         "Back or Select", "L1",      "L2",          "L3",        "R1",         "R2",      "R3",
};

// Builds the action id of each button once, so that the per-frame update does no text work. Button
// 0 becomes "Debug Input Event Node: Y or Triangle".
struct ButtonActions {
    QeInputActionIdWrapper ids[QeDebugInputNode::kButtons];
    ButtonActions()
    {
        for (uint32_t i = 0; i < QeDebugInputNode::kButtons; ++i) {
            char name[64] = "Debug Input Event Node: ";
            // The prefix takes 24 of the 64 bytes and one is kept for the terminator, which leaves
            // 39 characters. The longest button name has 14.
            strncat(name, kButtonNames[i], sizeof(name) - strlen(name) - 1);
            ids[i] = QeInputActionIdWrapper(name);
        }
    }
};

const ButtonActions& buttonActions()
{
    // Built on the first call, so a caller that runs during static initialisation also gets
    // finished ids.
    static const ButtonActions actions;
    return actions;
}
const ButtonActions& s_buttonActions = buttonActions(); // made before any thread runs

// A missing item reads 0: an AssignInput node without "PlayerID" addresses slot 0, and one without
// "DeviceID" asks for device index 0.
uint32_t readWord(const uint8_t* at)
{
    uint32_t value = 0;
    if (at != nullptr)
        memcpy(&value, at, sizeof(value));
    return value;
}

const uint8_t* item(const QeEventNodeDesc& desc, uint32_t nameId, uint32_t size)
{
    return static_cast<const uint8_t*>(desc.dataAddress(nameId, size));
}

// A node that has not been bound has no instance and posts nothing.
void post(QeEventGraphInstance* instance, int32_t output)
{
    if (instance != nullptr)
        instance->postSignal(output);
}

// Makes nodes that need only a pointer to the module. The pointer is taken from the context at the
// moment of creation, so a node made while the context is null has no module and its handler skips
// the work.
template <class T>
class ModuleNodeFactory : public QeEventNodeFactory {
public:
    explicit ModuleNodeFactory(const char* typeShortName) : QeEventNodeFactory(typeShortName) {}
    QeEventNode* create(QeEventGraphInstance&) override
    {
        T* node = makeNode<T>();
        if (node != nullptr)
            node->module = static_cast<QeInputSystemModule*>(context);
        return node;
    }
};

// Debug nodes join the module's list, which its update walks.
class DebugInputNodeFactory : public QeEventNodeFactory {
public:
    DebugInputNodeFactory() : QeEventNodeFactory("DebugInput") {}
    QeEventNode* create(QeEventGraphInstance&) override
    {
        QeDebugInputNode* node = makeNode<QeDebugInputNode>();
        // The node is returned even when the list does not take it; it then gets no update and
        // posts nothing.
        if (node != nullptr && context != nullptr)
            static_cast<QeInputSystemModule*>(context)->addDebugNode(node);
        return node;
    }
    QEerrno destroy(QeEventNode* node) override
    {
        // The node leaves the module's list before its memory goes, otherwise the next frame's
        // walk would call a dead node.
        if (node != nullptr && context != nullptr)
            static_cast<QeInputSystemModule*>(context)->removeDebugNode(static_cast<QeDebugInputNode*>(node));
        return QeEventNodeFactory::destroy(node);
    }
};

DebugInputNodeFactory s_debugFactory;
ModuleNodeFactory<QeAssignInputNode> s_assignFactory("AssignInput");
ModuleNodeFactory<QeUnAssignInputNode> s_unassignFactory("UnAssignInput");

} // namespace

// Looks everything up once and keeps pointers to the data items instead of their values, so each
// signal reads what the graph holds at that time.
QEerrno QeAssignInputNode::bind(const QeEventNodeDesc& desc)
{
    instance = desc.instance;
    out = desc.findOutput(kOut);
    playerId = item(desc, kPlayerId, 4);
    deviceId = item(desc, kDeviceId, 4);
    objectId = item(desc, kInstance, 16);
    // Cleared first, so that a second bind cannot keep the text of an earlier one.
    presetName = nullptr;
    desc.readTextValue("PresetName", &presetName);
    // The handler gets this node as its self pointer, so the node has to live as long as the input
    // can fire.
    desc.bindInput(kAssign, QeEventHandler{&QeAssignInputNode::onAssign, this});
    return QE_OK;
}

void QeAssignInputNode::onAssign(void* self, QeEventGraphInstance&, uint32_t)
{
    QeAssignInputNode* node = static_cast<QeAssignInputNode*>(self);
    if (node->module != nullptr && node->objectId != nullptr) {
        // An empty text counts as none. Passing it on would make the module link the component and
        // stop before it binds a device or applies a preset.
        const char* preset = node->presetName != nullptr && node->presetName[0] != '\0' ? node->presetName : "Preset1";
        node->module->assignByObjectId(readWord(node->playerId), node->objectId, preset, readWord(node->deviceId));
    }
    // Posted without a module or an object as well, so the graph's chain goes on in every case.
    post(node->instance, node->out);
}

QEerrno QeUnAssignInputNode::bind(const QeEventNodeDesc& desc)
{
    instance = desc.instance;
    out = desc.findOutput(kOut);
    playerId = item(desc, kPlayerId, 4);
    objectId = item(desc, kInstance, 16);
    desc.bindInput(kUnAssign, QeEventHandler{&QeUnAssignInputNode::onUnAssign, this});
    return QE_OK;
}

void QeUnAssignInputNode::onUnAssign(void* self, QeEventGraphInstance&, uint32_t)
{
    QeUnAssignInputNode* node = static_cast<QeUnAssignInputNode*>(self);
    // The result is dropped: an object that is not linked to this slot changes nothing, and "Out"
    // still fires.
    if (node->module != nullptr && node->objectId != nullptr)
        node->module->unassignByObjectId(readWord(node->playerId), node->objectId);
    post(node->instance, node->out);
}

QEerrno QeDebugInputNode::bind(const QeEventNodeDesc& desc)
{
    instance = desc.instance;
    // Output i belongs to name i and action i, which is what update relies on.
    for (uint32_t i = 0; i < kButtons; ++i)
        outputs[i] = desc.findOutput(qeEventNameId(kButtonNames[i]));
    return QE_OK;
}

void QeDebugInputNode::update(QeInputSystemModule& module)
{
    // Buttons are independent of each other: with two pressed in one frame, two outputs are
    // posted, in table order.
    for (uint32_t i = 0; i < kButtons; ++i)
        if (module.isActionPressed(QE_INPUT_DEFAULT_PLAYER, buttonActions().ids[i]))
            post(instance, outputs[i]);
}

const char* QeDebugInputNode::outputName(uint32_t button)
{
    return button < kButtons ? kButtonNames[button] : nullptr;
}

QeInputActionIdWrapper QeDebugInputNode::action(uint32_t button)
{
    return button < kButtons ? buttonActions().ids[button] : QeInputActionIdWrapper();
}

QEerrno qeRegisterInputEventNodes(QeEventNodeFactoryRegistry& registry, QeIAllocPool& pool, QeInputSystemModule* module)
{
    QeEventNodeFactory* factories[] = {&s_debugFactory, &s_assignFactory, &s_unassignFactory};
    for (QeEventNodeFactory* factory : factories) {
        // Set before the registry is asked, so that a factory kept from an earlier start also
        // points to the new module.
        factory->context = module;
        // A registry that already holds our factory (a module started again) keeps it.
        if (registry.find(factory->typeName) == factory)
            continue;
        // A failure stops here: factories added before it stay registered, and those after it keep
        // their old context.
        const QEerrno err = registry.add(*factory, pool);
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

// The factories stay in the registry and only lose their module. Nodes destroyed afterwards no
// longer call back into its list.
void qeDetachInputEventNodes()
{
    s_debugFactory.context = nullptr;
    s_assignFactory.context = nullptr;
    s_unassignFactory.context = nullptr;
}

} // namespace qevo
