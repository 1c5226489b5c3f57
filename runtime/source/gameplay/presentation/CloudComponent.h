// A cloud of the track's sky: a model that swells and darkens as the rain comes. Each frame the
// environment hands it the wet amount; the "clouds.wetweather" values give the curve from wet
// amount to wetness, the dry and wet scales and the dry and wet tints. A cloud whose object's
// name contains "Vista" (the far backdrop) keeps its size and only changes tint. The cloud sits
// in the environment's cloud list from creation to destruction.
#pragma once
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "gameplay/presentation/CloudWeatherValues.h"

namespace qevo {
class QeAnimComponent;
class QeComponentFactoryList;
class QeIAllocPool;
class QeWorldObjectComponent;
}

namespace game {

class EnvironmentSubSystem;

// What the values make of a wet amount: the scale (0 where a scale is missing) and the tint
// (colours / 255; zeros where a colour is missing).
struct CloudWetLook {
    float wetness;
    float scale;
    qevo::QeVector4 tint;
};
CloudWetLook cloudWetLook(const CloudWeatherValues& values, float wetAmount);

class CloudComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CloudComponent", parent "GameComp"

    explicit CloudComponent(EnvironmentSubSystem* owner = nullptr);
    ~CloudComponent() override; // leaves the owner's cloud list
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // Whether the object is a vista; its anim and model components and the first mesh with
    // "m_wetCloudTint".
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno onActivate() override; // the object's matrix as it stands is the dry one

    // Scales the object's axes about its position (unless a vista) and writes the tint.
    void applyWetness(float wetAmount);
    // Rain starting or stopping plays the cloud's animation from its beginning.
    void restartAnimation();

    bool isVista() const { return vista; }
    const qevo::QeVector4& getTint() const { return tint; }
    const qevo::QeMatrix4& getRestMatrix() const { return restMatrix; }

private:
    EnvironmentSubSystem* owner; // not owned
    bool vista = false;
    qevo::QeAnimComponent* anim = nullptr;
    qevo::QeModelComponent* model = nullptr;
    qevo::QeWorldObjectComponent* object = nullptr;
    qevo::QeModelNodeRef wetTint;
    qevo::QeMatrix4 restMatrix;
    qevo::QeVector4 tint = {0.0f, 0.0f, 0.0f, 0.0f};
    float appliedScale = -1.0f; // the scale last set on the object; -1 none yet
};

// Registers the "CloudComponent" factory on `list`: its components come from `pool` and belong to
// `owner`; the list's add result.
qevo::QEerrno registerCloudComponentFactory(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                            EnvironmentSubSystem* owner);

} // namespace game
