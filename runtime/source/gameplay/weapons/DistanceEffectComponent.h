// The component of a weapon model whose shader look depends on the camera's distance: every
// frame it feeds the tuned response curve (eight points) and the distance and scale pairs of its
// "weapon_distance_vfx" record into three named nodes of the object's model, where the shader
// evaluates the curve. Weapons find it on their world object at activation (it may be absent)
// and update it once a frame while active; the weapon system registers its factory with theirs.
// While active the effect also leaves a trail (a DistanceTrailEffect made at its first update
// and ended with the weapon), whose strip the same values shape. Update thread.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "kart/ribbons/DistanceTrailMesh.h"

namespace qevo {
class QeComponentFactory;
}

namespace game {

class DistanceTrailEffect;
struct GameValue;

class DistanceEffectComponent : public qevo::QeGameComponent {
public:
    // "DistanceEffectComponent" (found by its first 15 characters), parent "GameComp"
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kCurvePoints = 8;
    static constexpr uint32_t kCurveNodeVectors = 4; // curve points per curve node

    ~DistanceEffectComponent() override;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // Finds the three nodes on the owner's model (any node set may hold each) and binds the
    // record named by the template's "GDEEntry"; an object without a model initialises too.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context,
                             qevo::QeGameObjectAssetResolver& resolver) override;
    // The curve into "m_curvePoints1" and "m_curvePoints2" when both are found, and (s0, s1, d0,
    // d1 - d0) into "m_curveParameters" when found; the values are read anew each time, so a
    // tuning edit shows at once. Then the object's world matrix and those values go to its
    // trail, which starts here when it has none.
    void update();
    // The weapon is done: its trail goes (the next activation starts a new one).
    void endTrail();
    qevo::QEerrno release(qevo::QeComponentFactoryList& factories) override; // ends the trail

    // The values the three nodes are given, read from the tuning now; zeroes where a value is
    // missing.
    DistanceEffectNodes readNodes() const;
    DistanceTrailEffect* getTrail() const { return trail; }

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
    DistanceTrailEffect* trail = nullptr; // from trailPool
    qevo::QeIAllocPool* trailPool = nullptr;
};

// The factory record, keyed "DistanceEffectC"; its components come from the pool it is added with.
qevo::QeComponentFactory& distanceEffectComponentFactory();

} // namespace game
