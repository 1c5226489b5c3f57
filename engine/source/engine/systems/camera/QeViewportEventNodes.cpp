// The "Splitscreen" and "Viewport" nodes and their factories.
#include "engine/systems/camera/QeViewportEventNodes.h"

#include "engine/systems/event_system/QeEventGraph.h"
#include "base/core/QeObjectTypeInfo.h"

#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeSplitscreenEventNode::typeInfo("Splitscreen", "QeSplitscreenEventNode", &QeEventNode::typeInfo);
const QeObjectTypeInfo QeViewportEventNode::typeInfo("Viewport", "QeViewportEventNode", &QeEventNode::typeInfo);

namespace {

// These ids are what bind() uses to find a node's input, output and data, so the strings have to
// match the names used in the graphs.
const uint32_t kActivate = qeEventNameId("Activate");
const uint32_t kOut = qeEventNameId("Out");
const uint32_t kMode = qeEventNameId("Mode");
const uint32_t kViewport = qeEventNameId("Viewport");
const uint32_t kCamera = qeEventNameId("Camera");

// A node factory that hands its registration's callback to every node it makes.
template <class Node, class Callback>
class QeCallbackNodeFactory : public QeEventNodeFactory {
public:
    explicit QeCallbackNodeFactory(const char* typeName) : QeEventNodeFactory(typeName) {}
    // The node copies the callback and context held at this moment. Registering again later
    // affects only nodes made after that.
    QeEventNode* create(QeEventGraphInstance&) override { return makeNode<Node>(callback, callbackContext); }
    QEerrno registerOn(QeEventNodeFactoryRegistry& registry, QeIAllocPool& pool, Callback newCallback, void* newContext)
    {
        // The pair is stored before the add, so a node made through the registry already gets it.
        // It also stays stored when the add fails, replacing what an earlier registration had set.
        callback = newCallback;
        callbackContext = newContext;
        return registry.add(*this, pool);
    }

    Callback callback = nullptr;
    void* callbackContext = nullptr;
};

// There is one factory object per node type, so registrations on different registries share a
// single callback, and the latest one wins.
QeCallbackNodeFactory<QeSplitscreenEventNode, QeSplitscreenCallback> s_splitscreenFactory("Splitscreen");
QeCallbackNodeFactory<QeViewportEventNode, QeViewportCallback> s_viewportFactory("Viewport");

} // namespace

QeSplitscreenEventNode::QeSplitscreenEventNode(QeSplitscreenCallback callback_, void* callbackContext_)
    : callback(callback_), callbackContext(callbackContext_)
{
}

// The handler keeps this node's address, so the node must not move or be destroyed while the graph
// can still signal it.
QEerrno QeSplitscreenEventNode::bind(const QeEventNodeDesc& desc)
{
    instance = desc.instance;
    desc.bindInput(kActivate, QeEventHandler{&onActivate, this});
    // The address is kept rather than the value, so each activation reads the Mode that the data
    // block holds at that time.
    mode = static_cast<const uint8_t*>(desc.dataAddress(kMode, sizeof(int32_t)));
    out = desc.findOutput(kOut);
    return QE_OK;
}

void QeSplitscreenEventNode::onActivate(void* self, QeEventGraphInstance&, uint32_t)
{
    QeSplitscreenEventNode* node = static_cast<QeSplitscreenEventNode*>(self);
    // Without the data the signal ends here: Out is not posted. A null callback, by contrast, only
    // skips the call and Out still follows.
    if (node->mode == nullptr)
        return;
    // The value is not range checked: a Mode of -1 reaches the callback as 4294967295.
    if (node->callback != nullptr)
        node->callback(node->callbackContext, static_cast<uint32_t>(qeEventDataInt(node->mode)));
    // Posted after the callback has returned, so whatever Out triggers finds the new layout
    // request already delivered.
    if (node->instance != nullptr)
        node->instance->postSignal(node->out);
}

QeViewportEventNode::QeViewportEventNode(QeViewportCallback callback_, void* callbackContext_)
    : callback(callback_), callbackContext(callbackContext_)
{
}

QEerrno QeViewportEventNode::bind(const QeEventNodeDesc& desc)
{
    instance = desc.instance;
    desc.bindInput(kActivate, QeEventHandler{&onActivate, this});
    viewportIndex = static_cast<const uint8_t*>(desc.dataAddress(kViewport, sizeof(int32_t)));
    // Asks for the full 16 bytes of the id, the same size that onActivate copies.
    camera = static_cast<const uint8_t*>(desc.dataAddress(kCamera, 16));
    out = desc.findOutput(kOut);
    return QE_OK;
}

void QeViewportEventNode::onActivate(void* self, QeEventGraphInstance&, uint32_t)
{
    QeViewportEventNode* node = static_cast<QeViewportEventNode*>(self);
    // Both values are needed; with either one absent, neither the callback nor Out happens.
    if (node->viewportIndex == nullptr || node->camera == nullptr)
        return;
    // The callback gets its own copy: the graph may rewrite the data while it runs.
    uint8_t id[16];
    memcpy(id, node->camera, sizeof(id));
    // The id lives on this function's stack, so a callback that needs it after returning must copy
    // it. The index is passed on signed and unchecked.
    if (node->callback != nullptr)
        node->callback(node->callbackContext, id, qeEventDataInt(node->viewportIndex));
    if (node->instance != nullptr)
        node->instance->postSignal(node->out);
}

QEerrno qeRegisterSplitscreenEventNodeFactory(QeEventNodeFactoryRegistry& registry, QeIAllocPool& pool,
                                              QeSplitscreenCallback callback, void* callbackContext)
{
    return s_splitscreenFactory.registerOn(registry, pool, callback, callbackContext);
}

// Call this before graphs create their viewport nodes; a node made while the factory's callback is
// still null keeps null and only passes the signal on.
QEerrno qeRegisterViewportEventNodeFactory(QeEventNodeFactoryRegistry& registry, QeIAllocPool& pool,
                                           QeViewportCallback callback, void* callbackContext)
{
    return s_viewportFactory.registerOn(registry, pool, callback, callbackContext);
}

} // namespace qevo
