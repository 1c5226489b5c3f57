// The spot light component ("SpotLight"): a spot light aimed and sized by its object's world
// matrix. The object's local -Y axis is the light's axis, the point (0, -1, 0) the end of its
// range and (1, -1, 0) a point on its outer cone, so scaling the object widens or lengthens the
// light. Shares activation and release with the other light components. Update thread.
#pragma once
#include "engine/systems/world/rendering/QeLightComponent.h"

#include <cstdint>

namespace qevo {

class QeSpotLightComponent : public QeAttenuatedLightComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "SpotLight", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;
    // 87 when a value is missing (no render light), 5 when the render light cannot be made.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    // Group "spotlight" on "update-thread"; the last failing registration's code.
    QEerrno exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t argument) override;

    // The cone and range the matrix gives: outer angle (radians), range.
    static void coneOf(const QeMatrix4& world, float* outerAngle, float* range);

    float coneRatio = 0.0f; // inner cone angle / outer cone angle
    uint8_t enableShadowing = 0;

protected:
    void postSetup(const QeMatrix4& world) override; // command 6, 96 bytes
};

extern QeComponentFactoryOf<QeSpotLightComponent> g_spotLightComponentFactory;

} // namespace qevo
