// A podium platform of the track: hidden through the race, shown and lit with its place's colour
// when the results sequence plays. It registers with the sequencer's podium list while active.
#pragma once
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeIAllocPool;
}

namespace game {

class SequencerSystem;

class PodiumComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PodiumComponent", parent "GameComp"

    explicit PodiumComponent(SequencerSystem* podiums = nullptr) : podiums(podiums) {}
    ~PodiumComponent() override; // leaves the podium list
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // Reads "platform_position" when present.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    // White "g_diffuseColour", joins the podium list, hides the model; the list's error.
    qevo::QEerrno onActivate() override;
    qevo::QEerrno onDeactivate() override;

    void light(const qevo::QeVector4& colour); // shows the model in that colour
    void hide();

    int32_t getPlatformPosition() const { return platformPosition; }
    void setPlatformPosition(int32_t place) { platformPosition = place; }
    const qevo::QeVector4& getColour() const { return colour; }
    bool isShown() const { return shown; }

private:
    void setColour(const qevo::QeVector4& value);

    SequencerSystem* podiums; // not owned; null: no list
    qevo::QeModelComponent* model = nullptr;
    qevo::QeModelNodeRef diffuseColour;
    int32_t platformPosition = 0;
    qevo::QeVector4 colour = {1.0f, 1.0f, 1.0f, 1.0f};
    bool shown = false;
    bool registered = false;
};

// Registers the "PodiumComponent" factory on `list`: its components come from `pool` and join the
// sequencer's podium list (none when null); the list's add result.
qevo::QEerrno registerPodiumComponentFactory(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                             SequencerSystem* podiums);

} // namespace game
