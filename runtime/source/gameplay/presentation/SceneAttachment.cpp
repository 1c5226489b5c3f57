/*
 * Gives attached things their position, chosen anew at each call from the node list and selection.
 */
#include "gameplay/presentation/SceneAttachment.h"

namespace game {

const qevo::QeVector4* SceneAttachment::getWorldPosition() const
{
    const SceneAttachmentNode* node = nodes != nullptr ? nodes->at(selectedNode) : nullptr;
    return node != nullptr ? &node->position : &worldPosition;
}

} // namespace game
