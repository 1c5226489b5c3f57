// Base of the camera behaviours: components beside a camera component on the same object that
// shape its output view once per frame, in child order, each seeing the view as the previous
// one left it. The camera finds them by this type record (isA).
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"

namespace qevo {

struct QeCameraView;

class QeCameraBehaviourComponent : public QeGameComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "BehaviourComp", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // Changes `view` in place; the camera ignores the result. The base does nothing.
    virtual QEerrno update(double elapsedSeconds, QeCameraView* view);
    // Kept for behaviours that need them; nothing in the engine calls them.
    virtual QEerrno reserved0() { return QE_OK; }
    virtual QEerrno reserved1() { return QE_OK; }
};

} // namespace qevo
