// Where a scene object sits for what is attached to it: one of its attachment nodes when a node
// is selected and present, else the object's own world position. The node list is the owner's.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

struct SceneAttachmentNode {
    qevo::QeVector4 position; // world space, w = 1
    uint32_t nameHash = 0;
};

class SceneAttachment {
public:
    // The selected node's position while the index names a node, else the object's own; the
    // address stays valid while the object and its node list do.
    const qevo::QeVector4* getWorldPosition() const;

    qevo::QeVector4 worldPosition{0.0f, 0.0f, 0.0f, 1.0f};
    const qevo::QeArray<SceneAttachmentNode>* nodes = nullptr; // not owned; null: no nodes
    uint32_t selectedNode = 0;
};

} // namespace game
