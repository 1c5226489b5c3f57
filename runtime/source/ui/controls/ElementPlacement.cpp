/*
 * Builds a control's world transform by starting from its element's own transform and multiplying
 * in each ancestor's.
 */
#include "ui/controls/ElementPlacement.h"

#include "architecture/high_level/ui/QeUINodeBase.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "base/core/maths/QeVector.h"

namespace ui {

bool elementWorldTransform(const qevo::QeUINodeBase& node, qevo::QeMatrix4* out)
{
    const auto* element = static_cast<const qevo::QeUIElementBase*>(node.getOwningElement());
    if (element == nullptr)
        return false;
    *out = element->getTransform();
    // The running product stays the first operand, so the nearest parent is applied before farther
    // ones.
    for (const qevo::QeUIElementBase* up = element->getParent(); up != nullptr; up = up->getParent())
        qevo::qeMatrixMultiply(out, *out, up->getTransform());
    return true;
}

} // namespace ui
