// The game's race view for the environment.
#include "gameplay/environment/GameEnvironmentRaceView.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/camera/QeViewportManagerModule.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/cameras/CameraChaseComponent.h"
#include "gameplay/cameras/CameraSystemModule.h"
#include "gameplay/players/PlayerSystems.h"
#include "kart/component/Kart.h"
#include "track_data/TrackSpaceProperty.h"
#include "track_data/TrackVolume.h"

using namespace qevo;

namespace game {

static QeViewportManagerModule* viewportManager(GameModule& game)
{
    QeModule* module = game.getViewportManager();
    if (module == nullptr || !module->getTypeInfo()->isA(&QeViewportManagerModule::typeInfo))
        return nullptr;
    return static_cast<QeViewportManagerModule*>(module);
}

uint32_t GameEnvironmentRaceView::countLocalPlayers()
{
    PlayerSystem* players = game.getPlayerSystem();
    return players != nullptr ? players->countPlayersOfKind(Player::eTypeProfile) : 0;
}

uint32_t GameEnvironmentRaceView::countViewports()
{
    QeViewportManagerModule* manager = viewportManager(game);
    return manager != nullptr ? manager->viewportCount() : 0;
}

Player* GameEnvironmentRaceView::findPlayerByController(int32_t controller)
{
    PlayerSystem* players = game.getPlayerSystem();
    return players != nullptr ? players->findPlayerByController(controller) : nullptr;
}

Player* GameEnvironmentRaceView::findFollowedPlayer(uint32_t viewport, bool* followsObject)
{
    *followsObject = false;
    CameraSystemModule* cameras = game.getCameraSystem();
    const CameraChaseComponent* camera = cameras != nullptr ? cameras->getViewportCamera(viewport) : nullptr;
    const QeWorldObjectComponent* target = camera != nullptr ? camera->getTargetObject() : nullptr;
    if (target == nullptr)
        return nullptr;
    *followsObject = true;
    const QeGameComponent* component = target->findComponent(&Kart::typeInfo);
    if (component == nullptr)
        return nullptr;
    PlayerSystem* players = game.getPlayerSystem();
    return players != nullptr ? players->getPlayer(static_cast<const Kart*>(component)->playerSlot) : nullptr;
}

bool GameEnvironmentRaceView::findKartVolume(const Player& player, EnvironmentVolumeView* out)
{
    const Kart* kart = player.getKart();
    const TrackVolume* volume = kart != nullptr ? kart->trackProgress.getCurrentVolume() : nullptr;
    if (volume == nullptr)
        return false;
    out->volume = volume;
    for (uint32_t kind = 0; kind < kSetKindCount; ++kind) {
        const RenderingProperty* rendering = volume->findRendering(int32_t(kind));
        out->sets[kind] = rendering != nullptr ? &rendering->settings : nullptr;
    }
    return true;
}

void GameEnvironmentRaceView::setFarClip(float distance)
{
    QeViewportManagerModule* manager = viewportManager(game);
    for (uint32_t i = 0; manager != nullptr && i < manager->viewportCount(); ++i)
        manager->viewport(i)->view.farClip = distance;
}

void GameEnvironmentRaceView::leaveFrontEnd()
{
    if (QeViewportManagerModule* manager = viewportManager(game))
        manager->setLayout(QeViewportManagerModule::kLayoutCount); // no views until the race sets its layout
}

} // namespace game
