// The static factory record of one scripted node kind and its entry into a graph's registry: its
// nodes belong to the visual scripting system it was entered for. Update thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "engine/systems/event_system/QeEventNode.h"

namespace game {

class VisualScriptingSystem;

template <class Node>
class ScriptNodeFactory final : public qevo::QeEventNodeFactory {
public:
    explicit ScriptNodeFactory(const char* name) : qevo::QeEventNodeFactory(name) {}
    qevo::QeEventNode* create(qevo::QeEventGraphInstance&) override
    {
        Node* node = makeNode<Node>();
        if (node != nullptr)
            node->system = owner;
        return node;
    }
    VisualScriptingSystem* owner = nullptr;
};

// Enters the factory for `system`; a factory already in the registry only takes the new pool.
template <class Node>
qevo::QEerrno enterScriptNodeFactory(ScriptNodeFactory<Node>& factory, qevo::QeEventNodeFactoryRegistry& registry,
                                     qevo::QeIAllocPool& pool, VisualScriptingSystem* system)
{
    factory.owner = system;
    if (registry.find(factory.typeName) == &factory) {
        factory.pool = &pool;
        return qevo::QE_OK;
    }
    return registry.add(factory, pool);
}

} // namespace game
