/*
 * Turns a firing of the node's input in an event graph into a message on the game's message bus.
 * Binding connects the input to the handler and keeps pointers into the graph's data, which are
 * read only when the input fires, so the message carries the values of that moment. Unbinding
 * drops the pointers, after which a firing sends nothing. The node type becomes available to
 * graphs through one static factory, which has to be registered first.
 */
#include "ai/AIShortcutEventNode.h"

#include "ai/AISystems.h"
#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/event_system/QeEventGraph.h"
#include "gameplay/base/GameMessageBus.h"

#include <cstring>

namespace game {

using namespace qevo;

const QeObjectTypeInfo AIShortcutEventNode::typeInfo("AIShortcutEventNode", "AIShortcutEventNode",
                                                     &VisualScriptingSystemNode::typeInfo);

namespace {

const uint32_t kIn = qeEventNameId("In");
const uint32_t kTimer = qeEventNameId("Timer");
const uint32_t kShortcutId = qeEventNameId("ShortcutID");

// The graph calls back through a plain function; `self` is the node that bind put in the handler.
void onInput(void* self, QeEventGraphInstance&, uint32_t)
{
    static_cast<AIShortcutEventNode*>(self)->onIn();
}

QeEventNodeFactoryOf<AIShortcutEventNode> s_factory("AIShortcutEventNode");

} // namespace

const QeObjectTypeInfo* AIShortcutEventNode::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno AIShortcutEventNode::bind(const QeEventNodeDesc& desc)
{
    desc.bindInput(kIn, QeEventHandler{&onInput, this});
    timer = static_cast<const uint8_t*>(desc.dataAddress(kTimer, sizeof(float)));
    shortcutId = static_cast<const uint8_t*>(desc.dataAddress(kShortcutId, sizeof(int32_t)));
    return VisualScriptingSystemNode::bind(desc);
}

QEerrno AIShortcutEventNode::unbind()
{
    timer = nullptr;
    shortcutId = nullptr;
    return VisualScriptingSystemNode::unbind();
}

void AIShortcutEventNode::onIn()
{
    GameMessageBus* bus = GameMessageBus::get();
    if (bus == nullptr || timer == nullptr || shortcutId == nullptr)
        return;
    AIShortcutActivatedMessage message{};
    message.shortcutId = qeEventDataInt(shortcutId);
    // The pin is a byte pointer, so the float is copied out rather than read through a cast, which
    // would assume its alignment.
    std::memcpy(&message.timer, timer, sizeof(message.timer));
    bus->send(&message.header, "AISHORTCUTACTIVATENODEEVENT", sizeof(message));
}

QEerrno registerAIShortcutEventNode(QeEventNodeFactoryRegistry& registry, QeIAllocPool& pool)
{
    // Only this very factory counts as already registered; another one under the same name goes on
    // to add, whose result is returned.
    if (registry.find(s_factory.typeName) == &s_factory)
        return QE_OK;
    return registry.add(s_factory, pool);
}

} // namespace game
