// The game's race view for the environment.
#include "gameplay/environment/GameEnvironmentRaceView.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeConfig.h"
#include "tasks/modules/QeApplicationServices.h"
#include "engine/systems/camera/QeViewportManagerModule.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/PPDefinitionDatabaseEntry.h"
#include "databases/RaceEventSettings.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/GameModule.h"
#include "gameplay/cameras/CameraChaseComponent.h"
#include "gameplay/cameras/CameraSystemModule.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/players/PlayerSystems.h"
#include "kart/component/Kart.h"
#include "track_data/TrackSpaceProperty.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <cstring>

using namespace qevo;

namespace game {

// Answers the environment's questions about players, views, karts, the event and the weather by
// asking the game module's systems afresh on each call, so no answer is kept here and a system may
// come or go between calls. A missing system, camera, kart or event becomes a neutral answer (0,
// null or false) rather than an error. The viewport count, the far clip and the layout all go
// through one type-checked lookup of the viewport manager. The volume and its sets are handed out
// as pointers into the track data, so they hold only as long as that data does.
static QeViewportManagerModule* viewportManager(GameModule& game)
{
    QeModule* module = game.getViewportManager();
    // The game module hands the manager over as a plain QeModule, so this type check is what makes
    // the static_cast below valid. A module of another type counts as no manager.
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

// The two ways to return null differ: with *followsObject false there is no camera or no target,
// with it true the target is not a kart or its slot has no player. selectViewportPlayer needs the
// difference to decide whether to fall back to controller 0.
Player* GameEnvironmentRaceView::findFollowedPlayer(uint32_t viewport, bool* followsObject)
{
    *followsObject = false;
    CameraSystemModule* cameras = game.getCameraSystem();
    const CameraChaseComponent* camera = cameras != nullptr ? cameras->getViewportCamera(viewport) : nullptr;
    const QeWorldObjectComponent* target = camera != nullptr ? camera->getTargetObject() : nullptr;
    if (target == nullptr)
        return nullptr;
    *followsObject = true;
    // The camera follows a world object and the kart is one of its components. Looking it up by
    // Kart's own type is what allows the cast below.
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
    // On false nothing in *out has been written, so the caller's view keeps its earlier contents.
    if (volume == nullptr)
        return false;
    out->volume = volume;
    out->name = volume->list != nullptr ? volume->list->getKindName() : "";
    out->id = volume->id;
    // The loop index serves as the rendering type passed to findRendering. Kinds the volume lacks
    // are set to null, so no pointer from an earlier volume survives in a reused view.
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

bool GameEnvironmentRaceView::readKartMotion(const Player& player, EnvironmentKartMotion* out)
{
    const Kart* kart = player.getKart();
    if (kart == nullptr)
        return false;
    out->speed = kart->getSpeed();
    out->drsActive = false; // nothing in the game runs DRS
    // A player without a race record counts as still racing.
    out->finished = player.raceData != nullptr && player.raceData->finished != 0;
    QeMatrix4 body;
    kart->getBodyTransform(&body);
    // The fourth row of the body matrix holds its translation. The w of 1 marks a point, unlike
    // the 0 of the camera direction below.
    out->position = EnvironmentVec4{body.row[3].x, body.row[3].y, body.row[3].z, 1.0f};
    return true;
}

int32_t GameEnvironmentRaceView::getEventKartClass()
{
    GameEventStructureFacade* events = game.getEventStructure();
    const RaceEventSettings* event = events != nullptr ? events->getCurrentEvent() : nullptr;
    return event != nullptr ? event->getKartClass() : 0;
}

const char* GameEnvironmentRaceView::getEventTrackName()
{
    GameEventStructureFacade* events = game.getEventStructure();
    const RaceEventSettings* event = events != nullptr ? events->getCurrentEvent() : nullptr;
    return event != nullptr ? event->getTrackName() : nullptr;
}

bool GameEnvironmentRaceView::getCameraForward(uint32_t viewport, EnvironmentVec4* out)
{
    CameraSystemModule* cameras = game.getCameraSystem();
    const CameraChaseComponent* camera = cameras != nullptr ? cameras->getViewportCamera(viewport) : nullptr;
    if (camera == nullptr)
        return false;
    // The pose's third row points backwards out of the camera: a row of (0, 0, 1) gives a forward
    // of (0, 0, -1). Only the rotation is used, so the camera's position has no effect.
    const QeVector4& z = camera->pose.row[2];
    *out = EnvironmentVec4{-z.x, -z.y, -z.z, 0.0f};
    return true;
}

const PPDefinitionDatabaseEntry* GameEnvironmentRaceView::findScreenEffect(const char* name)
{
    DatabasesSystem* databases = DatabasesSystem::getInstance();
    DatabaseStore* store = databases != nullptr ? databases->getStore() : nullptr;
    // The lookup names the entry type as well as the name, which the cast below relies on. A null
    // name is stopped before it reaches the store, and a null entry stays null through the cast.
    DatabaseEntry* entry = store != nullptr && name != nullptr ? store->find(&PPDefinitionDatabaseEntry::typeInfo, name) : nullptr;
    return static_cast<const PPDefinitionDatabaseEntry*>(entry);
}

bool GameEnvironmentRaceView::isWetEvent()
{
    qevo::QeApplicationServices* application = game.getApplication();
    const qevo::QeConfig* config = application != nullptr ? application->getConfig() : nullptr;
    if (config == nullptr)
        return false;
    qevo::QeFixedString<16> weather;
    // Without the setting the text is "dry", so the race is dry by default. The comparison is
    // exact, so "Wet" does not count as wet.
    config->getText("Race.weather", weather, "dry");
    return std::strcmp(weather.c_str(), "wet") == 0;
}

} // namespace game
