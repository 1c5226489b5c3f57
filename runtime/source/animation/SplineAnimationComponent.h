// The path spline of a level object: its "SplineAsset" document read into a PathSpline when the
// object is built, joined as "Interpolation" says. Cameras, kart spline jumps and weapons find it
// as the sibling component "SplineAnimation" and evaluate it or walk it by distance.
#pragma once
#include "animation/PathSpline.h"
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeIAllocPool;
class QeXmlAsset;
} // namespace qevo

namespace game {

class SplineAnimationComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SplineAnimation", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    explicit SplineAnimationComponent(qevo::QeIAllocPool& pool);
    ~SplineAnimationComponent() override;

    // The base's error as it is; 87 without "SplineAsset" or "Interpolation" (both are looked
    // for); 2 when the id names no document; else the document read's code, the spline empty.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context,
                             qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno release(qevo::QeComponentFactoryList& factories) override;

    const PathSpline& getSpline() const { return spline; }
    uint64_t getSplineAsset() const { return splineAsset; }

private:
    PathSpline spline;
    uint64_t splineAsset = 0;
    qevo::QeXmlAsset* document = nullptr; // a reference is held while the component lives
};

// Puts the component's factory on the builder's list; its components come from `pool`.
qevo::QEerrno registerSplineAnimationComponentType(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool);

} // namespace game
