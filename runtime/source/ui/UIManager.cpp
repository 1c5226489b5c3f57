// Type records, pools and flags of the front end's manager.
#include "ui/UIManager.h"

#include "architecture/high_level/ui/QeUICameraDirector.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/services/QeUIModule.h"
#include "gameplay/GameModule.h"
#include "gameplay/cameras/CameraSystemModule.h"

#include <cstring>

namespace ui {

using game::GameSubsystemPool;

const qevo::QeObjectTypeInfo Manager::typeInfo("Manager", "ui::Manager", &game::GameSubsystem::typeInfo);
const GameSubsystemPools Manager::pools = {nullptr, 0};

Manager::Manager()
{
    runWhilePaused = 1;
}

const qevo::QeObjectTypeInfo* Manager::getType() const
{
    return &typeInfo;
}

qevo::QEerrno Manager::initialise()
{
    attachSceneCamera();
    return GameSubsystem::initialise();
}

qevo::QEerrno Manager::update(float timeStep)
{
    // The camera system may start after the manager: the camera joins on the first frame both run.
    if (!cameraAttached)
        attachSceneCamera();
    return GameSubsystem::update(timeStep);
}

static qevo::QeUICameraDirector* cameraDirector(game::GameModule* game)
{
    qevo::QeModule* module = game != nullptr ? game->getUIModule() : nullptr;
    qevo::QeUISystem* system = module != nullptr ? static_cast<qevo::QeUIModule*>(module)->getUISystem() : nullptr;
    return system != nullptr ? system->getCameraDirector() : nullptr;
}

void Manager::attachSceneCamera()
{
    game::CameraSystemModule* cameras = owner != nullptr ? owner->getCameraSystem() : nullptr;
    if (cameras == nullptr || cameras->setCameraUpdated(&sceneCamera, true) == qevo::QE_EFAULT)
        return; // not initialised yet
    cameras->storeViewportCamera(&sceneCamera, 0);
    if (qevo::QeUICameraDirector* director = cameraDirector(owner))
        director->setController(&sceneCamera);
    cameraAttached = true;
}

void Manager::useSceneCamera()
{
    if (game::CameraSystemModule* cameras = cameraAttached && owner != nullptr ? owner->getCameraSystem() : nullptr)
        cameras->storeViewportCamera(&sceneCamera, 0);
}

qevo::QEerrno Manager::shutdown()
{
    if (cameraAttached) {
        if (qevo::QeUICameraDirector* director = cameraDirector(owner); director != nullptr && director->getController() == &sceneCamera)
            director->setController(nullptr);
        if (game::CameraSystemModule* cameras = owner != nullptr ? owner->getCameraSystem() : nullptr)
            cameras->removeCamera(&sceneCamera);
        cameraAttached = false;
    }
    return GameSubsystem::shutdown();
}

void Manager::setNewsTicker(const char* text)
{
    if (text == nullptr)
        text = "";
    const size_t n = strnlen(text, kNewsTickerBytes - 1);
    memcpy(newsTicker, text, n);
    newsTicker[n] = '\0';
}

} // namespace ui
