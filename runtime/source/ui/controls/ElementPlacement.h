// Where a control's scene element stands in the world.
#pragma once

namespace qevo {
class QeUINodeBase;
struct QeMatrix4;
} // namespace qevo

namespace ui {

// The world transform of the node's element: its own transform through every parent's. False,
// *out untouched, when the node has no element.
bool elementWorldTransform(const qevo::QeUINodeBase& node, qevo::QeMatrix4* out);

} // namespace ui
