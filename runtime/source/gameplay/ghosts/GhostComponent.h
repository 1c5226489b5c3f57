// The ghost kart of a time trial: a placed kart object that replays a recorded lap instead of
// being driven. The component names the driver body and helmet the ghost carries (template
// attributes "DriverBody" and "DriverHelmet", 16-byte asset ids) and gives the kart's model the
// "ghost" material. The ghost race system registers the factory. Update thread only.
#pragma once
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeExistComponent;
class QeIAllocPool;
class QeModelComponent;
class QeMorphemeComponent;
class QeWorldObjectComponent;
} // namespace qevo

namespace game {

class RaceSystemGhost;

class GhostComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GhostComponent", parent "GameComp"
    static constexpr uint32_t kAssetIdBytes = 16;

    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // The base's; then the kart object's components. 87 when the kart object has no "Morpheme"
    // component or either attribute is missing (both are still read); the "ghost" material
    // switch is set only on success.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;

    qevo::QeModelComponent* getModel() const { return model; }
    qevo::QeMorphemeComponent* getMorpheme() const { return morpheme; }
    qevo::QeExistComponent* getExist() const { return exist; }

    // The replayed pose becomes the kart object's world matrix and the ghost's current matrix
    // (the one before it kept as the previous); the kart body shown or hidden.
    void applyPose(const qevo::QeMatrix4& pose);
    void setModelsVisible(bool visible);
    const qevo::QeMatrix4& getWorldMatrix() const { return current; }
    const qevo::QeMatrix4& getPreviousMatrix() const { return previous; }

    RaceSystemGhost* system = nullptr;        // set by the factory: the system the ghost belongs to
    uint8_t driverBody[kAssetIdBytes] = {};   // asset id of the driver body spawned with the ghost
    uint8_t driverHelmet[kAssetIdBytes] = {}; // asset id of the helmet

private:
    qevo::QeExistComponent* exist = nullptr;         // siblings on the kart object; not owned
    qevo::QeModelComponent* model = nullptr;
    qevo::QeMorphemeComponent* morpheme = nullptr;
    qevo::QeWorldObjectComponent* world = nullptr;
    qevo::QeMatrix4 current = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    qevo::QeMatrix4 previous = current;
};

// Links the "GhostComponent" factory into `list` over `pool` (once per list); every ghost it makes
// belongs to `system`. The link's result.
qevo::QEerrno registerGhostComponent(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                     RaceSystemGhost* system);

} // namespace game
