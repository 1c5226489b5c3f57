// The visual-scripting node with which a track's event graph opens a computer drivers' shortcut:
// when "In" fires it announces its "ShortcutID" and "Timer" (s) as
// "AISHORTCUTACTIVATENODEEVENT", and the AI manager sets that shortcut's timer. A node whose
// graph lacks either pin sends nothing. Update thread only.
#pragma once
#include "gameplay/trackside/VisualScriptingSystem.h"

namespace qevo {
class QeEventNodeFactoryRegistry;
class QeIAllocPool;
} // namespace qevo

namespace game {

class AIShortcutEventNode : public VisualScriptingSystemNode {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "AIShortcutEventNode", parent "VScriptSysNode"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // "In" to onIn, the two data pins looked up (an absent pin stays unread), then the base's.
    qevo::QEerrno bind(const qevo::QeEventNodeDesc& desc) override;
    qevo::QEerrno unbind() override;
    // Sends the message with the pins' present values; nothing without the message bus or a pin.
    void onIn();

private:
    const uint8_t* timer = nullptr;      // float, in the graph's data
    const uint8_t* shortcutId = nullptr; // 32-bit integer, in the graph's data
};

// Registers "AIShortcutEventNode" with the event system's registry (a second time finds it there).
qevo::QEerrno registerAIShortcutEventNode(qevo::QeEventNodeFactoryRegistry& registry, qevo::QeIAllocPool& pool);

} // namespace game
