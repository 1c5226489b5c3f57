// The carriers' transform broadcaster; slots stay packed from the front, so notify stops at the
// first empty one.
#include "kart/physics/MoverTransformBroadcaster.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "kart/physics/IParentTransformListener.h"

namespace game {

using namespace qevo;

// Tells registered listeners how a carrier moved, and finds the carrier's broadcaster from any
// component on it. A caller gets one from findOnObject, adds its listener, and that listener then
// receives the stored and the new matrix at each notify until it is removed. Adding fills the
// first empty slot and removing closes the gap, which is the packing that notify and
// countListeners rely on to stop early.
const QeObjectTypeInfo MoverTransformBroadcaster::typeInfo("MoverTransBroad", "MoverTransformBroadcaster");

MoverTransformBroadcaster::MoverTransformBroadcaster() : listeners()
{
    qeMatrixIdentity(&matrix);
}

void MoverTransformBroadcaster::addListener(IParentTransformListener* listener)
{
    for (IParentTransformListener*& slot : listeners) {
        if (slot == nullptr) {
            slot = listener;
            return;
        }
    }
}

void MoverTransformBroadcaster::removeListener(IParentTransformListener* listener)
{
    for (uint32_t i = 0; i < kSlots; ++i) {
        if (listeners[i] != listener)
            continue;
        // Closing the gap keeps order: A, B, C without A becomes B, C. Only the first match goes,
        // so a listener added twice stays registered once.
        for (uint32_t j = i; j + 1 < kSlots; ++j)
            listeners[j] = listeners[j + 1];
        listeners[kSlots - 1] = nullptr;
        return;
    }
}

void MoverTransformBroadcaster::notify(const QeMatrix4& m)
{
    for (IParentTransformListener* listener : listeners) {
        if (listener == nullptr)
            break;
        listener->onParentTransformChanged(matrix, m);
    }
    // Stored after the loop, so getMatrix still returns the old matrix during the callbacks.
    matrix = m;
}

uint32_t MoverTransformBroadcaster::countListeners() const
{
    uint32_t n = 0;
    while (n < kSlots && listeners[n] != nullptr)
        ++n;
    return n;
}

MoverTransformBroadcaster* MoverTransformBroadcaster::findOnObject(QeGameComponent* object)
{
    if (object == nullptr)
        return nullptr;
    while (object->parent != nullptr)
        object = object->parent;
    // The root itself is asked before its direct children.
    if (void* own = object->queryInterface(&typeInfo))
        return static_cast<MoverTransformBroadcaster*>(own);
    // This check must precede the downcast below.
    if (!object->getTypeInfo()->isA(&QeGameComponentHierarchy::typeInfo))
        return nullptr;
    const QeGameComponentHierarchy* root = static_cast<const QeGameComponentHierarchy*>(object);
    for (uint32_t i = 0; i < root->count; ++i) {
        QeGameComponent* child = root->children[i];
        if (void* found = child != nullptr ? child->queryInterface(&typeInfo) : nullptr)
            return static_cast<MoverTransformBroadcaster*>(found);
    }
    return nullptr;
}

} // namespace game
