// Player cameras: spawning, binding and following.
#include "gameplay/cameras/PlayerCameras.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "audio/SplitScreenAudioRouter.h"
#include "engine/systems/camera/QeViewportManagerModule.h"
#include "engine/systems/sound/QeSoundComponents.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectControlModule.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/cameras/CameraChaseComponent.h"
#include "gameplay/cameras/CameraSystemModule.h"
#include "gameplay/players/PlayerSystems.h"
#include "kart/component/Kart.h"

#include <cstdio>
#include <cstring>

namespace game {

using namespace qevo;

namespace {

// The local players' karts by local index; the count is one past the highest local index held.
uint32_t localKarts(GameModule* game, Kart* out[PlayerCameras::kMaxPlayers])
{
    // Every entry is cleared first because update compares the whole array, and local indices
    // without a kart must read as null.
    for (uint32_t i = 0; i < PlayerCameras::kMaxPlayers; ++i)
        out[i] = nullptr;
    PlayerSystem* players = game != nullptr ? game->getPlayerSystem() : nullptr;
    uint32_t count = 0;
    for (uint32_t slot = 0; players != nullptr && slot < PlayerSystem::kSlotCount; ++slot) {
        Player* player = players->getPlayer(slot);
        // The occupied test comes first, so the player is only dereferenced for a slot that is in
        // use.
        if (!players->isOccupied(slot) || player->getKind() != Player::eTypeProfile)
            continue;
        const int32_t local = player->getLocalIndex();
        if (local < 0 || local >= int32_t(PlayerCameras::kMaxPlayers) || player->getKart() == nullptr)
            continue;
        out[local] = player->getKart();
        // Gaps count too: karts at local indices 0 and 2 give a count of 3, with a null at index
        // 1.
        if (uint32_t(local) + 1 > count)
            count = uint32_t(local) + 1;
    }
    return count;
}

// The world object carrying the kart and its 16-byte id (zero when it cannot be found).
QeWorldObjectComponent* kartObject(CameraSystemModule& system, Kart& kart, uint8_t id[16])
{
    std::memset(id, 0, 16);
    QeWorldObjectComponent* root = WorldObject::ownerOf(kart);
    QeWorldObjectModule* world = system.getEngineServices().worldObjects;
    QeWorldObjectList* list = world != nullptr ? world->getList() : nullptr;
    const QeWorldObjectRecordArray* active = list != nullptr ? &list->getActive() : nullptr;
    // The record is matched by its root component, because the id is stored there. If none
    // matches, the root is still returned and the id stays zero.
    for (uint32_t i = 0; root != nullptr && active != nullptr && i < active->size(); ++i) {
        const QeWorldObjectRecord* record = (*active)[i];
        if (record != nullptr && record->root == root) {
            std::memcpy(id, record->objectId, 16);
            break;
        }
    }
    return root;
}

} // namespace

uint32_t PlayerCameras::layoutForPlayers(uint32_t players)
{
    if (players == 2)
        return QeViewportManagerModule::kLayoutSplitH;
    // Three players share the four-way layout, which leaves one view without a local player.
    if (players >= 3)
        return QeViewportManagerModule::kLayoutSplit4;
    return QeViewportManagerModule::kLayoutFullscreen;
}

void PlayerCameras::cameraName(uint32_t player, char out[32])
{
    // The buffer fits even the largest number: 20 characters, an underscore, 10 digits and the
    // terminator make exactly 32.
    if (player == 0)
        std::snprintf(out, 32, "MainLayer_GameCamera");
    else
        std::snprintf(out, 32, "MainLayer_GameCamera_%u", unsigned(player));
}

void PlayerCameras::update(CameraSystemModule& system, GameModule* game)
{
    Kart* karts[kMaxPlayers];
    const uint32_t count = localKarts(game, karts);
    // Only the pointers are compared and no kart is dereferenced, so the old list may hold karts
    // that are already gone.
    if (count == followedCount && std::memcmp(karts, followed, sizeof(followed)) == 0)
        return;
    follow(system, game, karts, count);
}

void PlayerCameras::follow(CameraSystemModule& system, GameModule* game, Kart* const* karts, uint32_t count)
{
    followedCount = count < kMaxPlayers ? count : kMaxPlayers;
    // Runs over all cameras, not just those below the count, so a camera whose player has left is
    // pointed at nothing.
    for (uint32_t i = 0; i < kMaxPlayers; ++i) {
        followed[i] = i < followedCount ? karts[i] : nullptr;
        CameraChaseComponent* camera = system.getViewportCamera(i);
        // Objects are only spawned for a player with a kart. After a successful bind the system is
        // asked again, since the camera was not registered before.
        if (followed[i] != nullptr && camera == nullptr && bindCamera(system, game, i))
            camera = system.getViewportCamera(i);
        if (camera == nullptr)
            continue;
        uint8_t id[16];
        // The id is filled only when there is a kart, and it is handed on only together with an
        // object, so the unfilled buffer is never read.
        QeWorldObjectComponent* object = followed[i] != nullptr ? kartObject(system, *followed[i], id) : nullptr;
        camera->setTargetObject(object, object != nullptr ? id : nullptr);
        camera->resetLogics();
    }
    // With no local kart followed the layout is left as it was.
    if (QeViewportManagerModule* viewports = system.getEngineServices().viewports; viewports != nullptr && followedCount > 0)
        viewports->setLayout(layoutForPlayers(followedCount));
    if (followedCount > 1)
        numberSoundListeners();
}

void PlayerCameras::numberSoundListener(QeSoundListenerComponent& listener)
{
    const int32_t number = SplitScreenAudioRouter::listenerPlayerNumber(listener.listenerId);
    // Zero means the id belongs to no known listener, so the number already set is kept.
    if (number != 0)
        listener.playerNumber = uint32_t(number);
}

void PlayerCameras::numberSoundListeners() const
{
    for (const QeWorldObjectRecord* object : objects) {
        QeGameComponent* root = object != nullptr ? object->root : nullptr;
        // The type check must precede the cast, as only a hierarchy can be searched for
        // components.
        if (root == nullptr || !root->getTypeInfo()->isA(&QeGameComponentHierarchy::typeInfo))
            continue;
        if (QeGameComponent* found = static_cast<QeGameComponentHierarchy*>(root)->findComponent(&QeSoundListenerComponent::typeInfo))
            numberSoundListener(*static_cast<QeSoundListenerComponent*>(found));
    }
}

bool PlayerCameras::bindCamera(CameraSystemModule& system, GameModule* game, uint32_t player)
{
    QeWorldObjectControlModule* control =
        game != nullptr ? static_cast<QeWorldObjectControlModule*>(game->getWorldObjectControl()) : nullptr;
    if (control == nullptr)
        return false;
    char name[32];
    cameraName(player, name);
    // The object is spawned once and kept. If binding it fails, the next attempt reuses it instead
    // of spawning a second one under the same name.
    if (objects[player] == nullptr) {
        QeWorldObjectRecord* record = nullptr;
        const QEerrno err = control->spawnObjectNamed(kTemplate, &record, nullptr, name);
        // A null record counts as failure even without an error code; the slot then stays empty,
        // so a later attempt spawns again.
        if (err != QE_OK || record == nullptr) {
            qeTraceChannel("GAME", "Camera object \"%s\" not made (%d)\n", name, int(err));
            return false;
        }
        objects[player] = record;
    }
    const uint8_t* id = objects[player]->objectId;
    const QEerrno bound = system.setViewportCamera(id, player);
    if (bound != QE_OK)
        return false;
    // Updating is switched on only once the viewport has accepted the camera.
    system.setObjectCameraUpdated(id, true);
    qeTraceChannel("GAME", "Camera object \"%s\" shows viewport %u\n", name, unsigned(player));
    return true;
}

void PlayerCameras::release(GameModule* game)
{
    QeWorldObjectControlModule* control =
        game != nullptr ? static_cast<QeWorldObjectControlModule*>(game->getWorldObjectControl()) : nullptr;
    // The loop takes references so that each slot is really cleared. This happens even without a
    // control module, when there is nothing to despawn with.
    for (QeWorldObjectRecord*& object : objects) {
        if (object != nullptr && control != nullptr)
            control->despawn(object);
        object = nullptr;
    }
    // Karts found later then differ from the followed list, and the cameras are spawned and bound
    // anew.
    forgetFollowed();
}

void PlayerCameras::forgetFollowed()
{
    for (Kart*& kart : followed)
        kart = nullptr;
    // Any local kart makes the count at least 1, so the zero alone forces the next update to
    // follow again.
    followedCount = 0;
}

} // namespace game
