// The component of a weapon model whose shader look depends on the camera's distance: every
// frame it feeds the tuned response curve (eight points) and the distance and scale pairs of its
// "weapon_distance_vfx" record into three named nodes of the object's model, where the shader
// evaluates the curve. Weapons find it on their world object at activation (it may be absent)
// and update it once a frame while active; the weapon system registers its factory with theirs.
// Update thread.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"

namespace qevo {
class QeComponentFactory;
}

namespace game {

struct GameValue;

class DistanceEffectComponent : public qevo::QeGameComponent {
public:
    // "DistanceEffectComponent" (found by its first 15 characters), parent "GameComp"
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kCurvePoints = 8;
    static constexpr uint32_t kCurveNodeVectors = 4; // curve points per curve node

    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // Finds the three nodes on the owner's model (any node set may hold each) and binds the
    // record named by the template's "GDEEntry"; an object without a model initialises too.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context,
                             qevo::QeGameObjectAssetResolver& resolver) override;
    // The curve into "m_curvePoints1" and "m_curvePoints2" when both are found, and (s0, s1, d0,
    // d1 - d0) into "m_curveParameters" when found; the values are read anew each time, so a
    // tuning edit shows at once.
    void update();

private:
    void findModelNodes();
    void bindTuning(const char* entry);

    GameValue* distGraph = nullptr;
    GameValue* distFactors = nullptr;
    GameValue* scaleFactors = nullptr;
    qevo::QeModelComponent* model = nullptr; // the owner's; not owned
    qevo::QeModelNodeRef curvePoints1;
    qevo::QeModelNodeRef curvePoints2;
    qevo::QeModelNodeRef curveParameters;
};

// The factory record, keyed "DistanceEffectC"; its components come from the pool it is added with.
qevo::QeComponentFactory& distanceEffectComponentFactory();

} // namespace game
