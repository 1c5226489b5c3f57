// The event-graph nodes of the viewports: "Splitscreen" chooses the layout from its "Mode" data
// and "Viewport" binds the camera object of its "Camera" data to the viewport of its "Viewport"
// data. Both act on their input "Activate" through the callback their factory was registered
// with, then post "Out"; a node without its data does nothing. Update thread only.
#pragma once
#include "engine/systems/event_system/QeEventNode.h"

#include <cstdint>

namespace qevo {

// The layout number (the Mode value as unsigned); the result is ignored.
typedef QEerrno (*QeSplitscreenCallback)(void* context, uint32_t layout);
// A copy of the camera object's 16-byte id and the viewport index; the result is ignored.
typedef QEerrno (*QeViewportCallback)(void* context, const uint8_t* cameraId, int32_t viewportIndex);

class QeSplitscreenEventNode : public QeEventNode {
public:
    static const QeObjectTypeInfo typeInfo; // "Splitscreen", parent "EventNode"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QeSplitscreenEventNode(QeSplitscreenCallback callback, void* callbackContext);
    QEerrno bind(const QeEventNodeDesc& desc) override;
    static void onActivate(void* self, QeEventGraphInstance& instance, uint32_t slot);

    QeSplitscreenCallback callback;
    void* callbackContext;
    int32_t out = -1;
    const uint8_t* mode = nullptr; // 32-bit integer in the instance's data block
    QeEventGraphInstance* instance = nullptr;
};

class QeViewportEventNode : public QeEventNode {
public:
    static const QeObjectTypeInfo typeInfo; // "Viewport", parent "EventNode"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QeViewportEventNode(QeViewportCallback callback, void* callbackContext);
    QEerrno bind(const QeEventNodeDesc& desc) override;
    static void onActivate(void* self, QeEventGraphInstance& instance, uint32_t slot);

    QeViewportCallback callback;
    void* callbackContext;
    int32_t out = -1;
    const uint8_t* viewportIndex = nullptr; // 32-bit integer
    const uint8_t* camera = nullptr;        // 16-byte world-object id
    QeEventGraphInstance* instance = nullptr;
};

// Store the callback in the node type's factory and add it to `registry` with `pool` (nodes are
// made from it); the code of the add (17 when the type is already registered there).
QEerrno qeRegisterSplitscreenEventNodeFactory(QeEventNodeFactoryRegistry& registry, QeIAllocPool& pool,
                                              QeSplitscreenCallback callback, void* callbackContext);
QEerrno qeRegisterViewportEventNodeFactory(QeEventNodeFactoryRegistry& registry, QeIAllocPool& pool,
                                           QeViewportCallback callback, void* callbackContext);

} // namespace qevo
