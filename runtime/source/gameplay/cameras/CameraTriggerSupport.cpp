// Who is inside a trigger volume, and which viewport follows a kart.
#include "gameplay/cameras/CameraTriggerSupport.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/cameras/CameraChaseComponent.h"
#include "gameplay/cameras/CameraSystemModule.h"
#include "kart/component/Kart.h"

#include <cstring>

namespace game {

// Links what a volume query finds to the viewport showing it: an object is resolved to its kart,
// the kart to the viewport whose camera targets it, and a camera's slots can be searched for a
// given logic. The type record is checked before each static cast, since a cast to the wrong type
// would be undefined; an object that is neither a kart nor a hierarchy yields null. Nothing here
// keeps state.
Kart* kartOfObject(const qevo::QeGameComponent* object)
{
    if (object == nullptr)
        return nullptr;
    const qevo::QeObjectTypeInfo* type = object->getTypeInfo();
    if (type->isA(&Kart::typeInfo))
        return const_cast<Kart*>(static_cast<const Kart*>(object));
    if (!type->isA(&qevo::QeGameComponentHierarchy::typeInfo))
        return nullptr;
    return static_cast<Kart*>(static_cast<const qevo::QeGameComponentHierarchy*>(object)->findComponent(&Kart::typeInfo));
}

bool kartHasFinished(const Kart& kart)
{
    const Player* player = kart.getPlayer();
    return player != nullptr && player->raceData != nullptr && player->raceData->finished != 0;
}

int32_t findViewportFollowing(const CameraSystemModule& system, const Kart& kart, CameraChaseComponent** outCamera)
{
    *outCamera = nullptr;
    const uint8_t* id = kart.worldObject != nullptr ? kart.worldObject->objectId : nullptr;
    // A kart without an id can match no camera, and memcmp must not be given null.
    if (id == nullptr)
        return -1;
    for (uint32_t i = 0; i < CameraSystemModule::kViewports; ++i) {
        CameraChaseComponent* camera = system.getViewportCamera(i);
        // Matches by the 16 id bytes, not by object pointer, and only for a camera that has a
        // target object. The lowest viewport wins if several follow the same kart.
        if (camera != nullptr && camera->getTargetObject() != nullptr && std::memcmp(camera->getTargetId(), id, 16) == 0) {
            *outCamera = camera;
            return int32_t(i);
        }
    }
    return -1;
}

bool cameraHoldsLogic(const CameraChaseComponent& camera, const void* logic)
{
    // Compares addresses only and never reads through `logic`, so a plain void pointer is enough.
    for (uint32_t slot = 0; slot < CameraChaseComponent::kSlots; ++slot)
        if (camera.getLogic(slot) == logic)
            return true;
    return false;
}

} // namespace game
