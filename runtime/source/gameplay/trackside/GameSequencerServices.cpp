/*
 * Carries out a sequencer's requests on the running game: messages on the game bus, camera
 * objects, viewports, screen fades, podium drivers, HUD audio and kart detail. Systems are looked
 * up again on each call instead of being cached, and a missing one turns the call into a no-op or
 * a neutral result. The state kept between calls is the table of live cameras, which pairs a
 * spawned world object with the override tree it was made from. A camera is spawned first, then
 * started, shown or listened from in any number, and finally despawned, which frees its table
 * slot. Podium queries go through the driver animation system, so they reflect the podium table it
 * last built.
 */
#include "gameplay/trackside/GameSequencerServices.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/values/QeValueTree.h"
#include "base/core/values/QeValueType.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "engine/systems/animation/components/QeAnimComponent.h"
#include "engine/systems/camera/QeViewportManagerModule.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "renderer/scene/interfaces/QeRenderNewModel.h"
#include "engine/systems/world/objects/QeWorldObjectControlModule.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "gameplay/GameModule.h"
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/cameras/CameraSystemModule.h"
#include "gameplay/environment/EnvironmentSubSystem.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/race/RaceStandings.h"
#include "gameplay/spawning/SpawnOverrides.h"
#include "gameplay/trackside/DriverAnimationControl.h"
#include "input/system/QeInputActionIdWrapper.h"
#include "input/system/QeInputSystem.h"
#include "kart/component/Kart.h"
#include "osd/HudSystems.h"
#include "kart/module/KartModule.h"
#include "tasks/modules/QeApplicationServices.h"
#include "ui/controls/ScreenFade.h"

#include <cstdio>

namespace game {

using namespace qevo;

// The header has to stay first: the bus is given its address together with the size of the whole
// struct. A place without a kart carries index -1 and a null matrix. The matrices are pointers
// into the karts, not copies, so they are good only while those karts exist.
struct PodiumNamesMessage {
    GameMessageHeader header;
    int32_t karts[3];
    const QeMatrix4* worldMatrices[3];
};

namespace {

// A camera id is the record's address stored as an integer, with 0 for no camera. Nothing here
// checks the id against the live table, so an id must not be used once its camera has been
// despawned.
QeWorldObjectRecord* recordOf(SequencerCameraId camera)
{
    return reinterpret_cast<QeWorldObjectRecord*>(uintptr_t(camera));
}

// Callers have to test the result: it is null for a null record and when the root is not a world
// object component.
QeWorldObjectComponent* worldObjectOf(QeWorldObjectRecord* record)
{
    return record != nullptr ? qeSafeCast<QeWorldObjectComponent>(record->root) : nullptr;
}

} // namespace

void GameSequencerServices::sendMessage(const char* name)
{
    // The trace below is written even when there is no bus, so the log still shows that the
    // sequence reached this point.
    if (GameMessageBus* bus = GameMessageBus::get()) {
        GameMessageHeader header{};
        bus->send(&header, name, sizeof(header));
    }
    qeTraceChannel("GAME", "Sequencer: %s\n", name);
}

void GameSequencerServices::sendTrackAnimation(int32_t animTrackId, int32_t animId, int32_t randomMin, int32_t randomMax)
{
    GameMessageBus* bus = GameMessageBus::get();
    if (bus == nullptr)
        return;
    SequencerTrackAnimationMessage message{};
    // The values go out unresolved: an animationId of -1 is left for the receiver to draw from
    // randomMin to randomMax, so both bounds must be filled in whenever -1 is sent.
    message.slot = animTrackId;
    message.animationId = animId;
    message.randomMin = randomMin;
    message.randomMax = randomMax;
    bus->send(&message.header, "SEQUENCER_TRIGGER_TRACK_ANIMATION", sizeof(message));
}

void GameSequencerServices::sendSetPosition(int32_t animTrackId, const QeMatrix4& position)
{
    GameMessageBus* bus = GameMessageBus::get();
    if (bus == nullptr)
        return;
    SequencerSetPositionMessage message{};
    message.flag = 1;
    // For this message the track id is read as a podium place, with 0 for the winner.
    message.place = animTrackId;
    message.placement = position;
    bus->send(&message.header, "SEQUENCER_TRIGGER_SET_POSITION", sizeof(message));
}

void GameSequencerServices::startPodiumNames()
{
    GameMessageBus* bus = GameMessageBus::get();
    auto* drivers = game != nullptr ? game->findSystem<DriverAnimationControlSystem>() : nullptr;
    KartModule* karts = game != nullptr ? game->findSystem<KartModule>() : nullptr;
    if (bus == nullptr || drivers == nullptr)
        return;
    PodiumNamesMessage message{};
    for (uint32_t place = 0; place < 3; ++place) {
        message.karts[place] = drivers->getPodiumKart(place);
        // The sign test comes before the cast: an empty place is -1, which would otherwise become
        // a huge unsigned kart index. The place still goes out, with a null matrix, so the three
        // entries keep their podium order.
        const Kart* kart = karts != nullptr && message.karts[place] >= 0 ? karts->getKart(uint32_t(message.karts[place])) : nullptr;
        message.worldMatrices[place] = kart != nullptr ? &kart->kartTransform : nullptr;
    }
    bus->send(&message.header, "OSDPODIUMSTARTDISPLAYNAMES", sizeof(message));
}

void GameSequencerServices::stopPodiumNames()
{
    sendMessage("OSDPODIUMSTOPDISPLAYNAMES");
}

// Turns a podium place into a kart index, but only for a driver that the sequencer itself has to
// step. An empty place, a negative place, a missing system and a driver that is not scripted all
// give -1, so the caller needs a single test.
int32_t GameSequencerServices::scriptedPodiumKart(int32_t place)
{
    auto* drivers = game != nullptr ? game->findSystem<DriverAnimationControlSystem>() : nullptr;
    DriverAnimationRace* race = drivers != nullptr ? drivers->getRace() : nullptr;
    const int32_t kart = drivers != nullptr && place >= 0 ? drivers->getPodiumKart(uint32_t(place)) : -1;
    return race != nullptr && kart >= 0 && race->isScriptedPodium(kart) ? kart : -1;
}

bool GameSequencerServices::animatePodiumStep(float elapsed, int32_t place, int32_t kart, int32_t step)
{
    auto* drivers = game != nullptr ? game->findSystem<DriverAnimationControlSystem>() : nullptr;
    DriverAnimationRace* race = drivers != nullptr ? drivers->getRace() : nullptr;
    KartMorphemeComponent* animation = race != nullptr ? race->getKartAnimation(kart) : nullptr;
    // A driver without an animation component counts as finished, so a sequence waiting for true
    // is not held up by an absent kart. A non-null animation also implies that drivers is
    // non-null, which is why it is not tested again.
    return animation == nullptr || drivers->animateStep(elapsed, place, animation, step);
}

void GameSequencerServices::clearCelebration()
{
    if (auto* drivers = game != nullptr ? game->findSystem<DriverAnimationControlSystem>() : nullptr)
        drivers->clearCelebration();
}

// Releases the override tree and empties the slot so that spawnCamera can use it again. An id that
// is not in the table is ignored.
void GameSequencerServices::forgetCamera(SequencerCameraId camera)
{
    for (LiveCamera& live : cameras) {
        if (live.camera != camera)
            continue;
        if (live.overrides != nullptr)
            live.overrides->destroy();
        live = LiveCamera{};
        return;
    }
}

// Makes a camera object from the template, with its own transform and animation clip, and returns
// its id, or 0 on failure. The number of cameras alive at once is limited by the table: with no
// free slot nothing is spawned.
SequencerCameraId GameSequencerServices::spawnCamera(uint32_t index, uint64_t animation, const QeMatrix4& transform)
{
    auto* control = game != nullptr ? static_cast<QeWorldObjectControlModule*>(game->getWorldObjectControl()) : nullptr;
    QeApplicationServices* application = game != nullptr ? game->getApplication() : nullptr;
    QeIAllocPool* pool = application != nullptr ? application->getPool("UPDATE", "SEQUENCER") : nullptr;
    LiveCamera* slot = nullptr;
    for (LiveCamera& live : cameras)
        if (slot == nullptr && live.camera == 0 && live.overrides == nullptr)
            slot = &live;
    // Tested before the override set is built, so this early return has nothing to release.
    if (control == nullptr || pool == nullptr || slot == nullptr)
        return 0;
    char name[16];
    // The object is named by its index in decimal, so index 7 gives "7". The longest 32-bit value
    // has ten digits and fits the buffer with its terminator.
    std::snprintf(name, sizeof name, "%u", index);
    OverrideSet overrides(*pool);
    overrides.transform(transform);
    overrides.asset("Anim", "guid", animation);
    // The clip must not run from the moment of spawning: cameras can be made ahead of their shot,
    // and startCamera sets the clip going.
    const uint8_t autoStart = 0;
    overrides.set("Anim", "autoStart", qeValueTypeBool(), &autoStart);
    // From here the tree belongs to this function: it is either destroyed on the failure path or
    // handed to the slot, which keeps it until the camera is forgotten.
    QeIValueTree* kept = overrides.take();
    QeWorldObjectRecord* record = nullptr;
    const QEerrno err = kept != nullptr ? control->spawnObjectNamed(kCameraTemplate, &record, kept, name) : QE_ENOMEM;
    if (err != QE_OK || record == nullptr) {
        qeTraceChannel("GAME", "Sequencer: camera object \"%s\" not made (%d)\n", name, int(err));
        if (kept != nullptr)
            kept->destroy();
        return 0;
    }
    if (QeWorldObjectComponent* object = worldObjectOf(record))
        object->setWorldMatrix(&transform.row[0].x, nullptr);
    slot->camera = SequencerCameraId(uintptr_t(record));
    slot->overrides = kept;
    return slot->camera;
}

// Needs a live id, since the record is read without a null test. It switches on updating for this
// camera, puts the object back at the shot's transform and restarts its clip; despawnCamera
// switches the updating off again.
void GameSequencerServices::startCamera(SequencerCameraId camera, const QeMatrix4& transform)
{
    QeWorldObjectRecord* record = recordOf(camera);
    if (CameraSystemModule* cameras = game != nullptr ? game->getCameraSystem() : nullptr)
        cameras->setObjectCameraUpdated(record->objectId, true);
    QeWorldObjectComponent* object = worldObjectOf(record);
    if (object == nullptr)
        return;
    object->setWorldMatrix(&transform.row[0].x, nullptr);
    // The flight starts with the shot: the clip from its first key.
    if (auto* flight = static_cast<QeAnimComponent*>(object->findComponent(&QeAnimComponent::typeInfo))) {
        flight->rewind();
        flight->play();
    }
}

// Puts the camera on viewport 0 and leaves its clip alone. The id must be live, as the record is
// read directly.
void GameSequencerServices::showCamera(SequencerCameraId camera)
{
    if (CameraSystemModule* cameras = game != nullptr ? game->getCameraSystem() : nullptr)
        cameras->setViewportCamera(recordOf(camera)->objectId, 0);
}

void GameSequencerServices::listenFromCamera(SequencerCameraId camera)
{
    if (const QeWorldObjectComponent* object = worldObjectOf(recordOf(camera)))
        qeSoundSetListenerTransform(kSequenceListener, object->worldMatrix);
}

// The order matters: the object id is read from the record while the record still exists, and the
// override tree is destroyed only after the object spawned from it has been despawned.
void GameSequencerServices::despawnCamera(SequencerCameraId camera)
{
    QeWorldObjectRecord* record = recordOf(camera);
    if (CameraSystemModule* cameras = game != nullptr ? game->getCameraSystem() : nullptr)
        cameras->setObjectCameraUpdated(record->objectId, false);
    if (auto* control = game != nullptr ? static_cast<QeWorldObjectControlModule*>(game->getWorldObjectControl()) : nullptr)
        control->despawn(record);
    forgetCamera(camera);
}

// Gives viewport 0 back to player camera 0, the counterpart of showCamera. If that camera has no
// object, the viewport keeps the camera it has.
void GameSequencerServices::restoreGameCamera()
{
    CameraSystemModule* cameras = game != nullptr ? game->getCameraSystem() : nullptr;
    QeWorldObjectRecord* record = cameras != nullptr ? cameras->getPlayerCameras().getCameraObject(0) : nullptr;
    if (record != nullptr)
        cameras->setViewportCamera(record->objectId, 0);
}

uint32_t GameSequencerServices::getViewportLayout()
{
    CameraSystemModule* cameras = game != nullptr ? game->getCameraSystem() : nullptr;
    QeViewportManagerModule* viewports = cameras != nullptr ? cameras->getEngineServices().viewports : nullptr;
    // Without a viewport manager the answer is 0, which a caller cannot tell apart from a real
    // layout 0.
    return viewports != nullptr ? viewports->getLayout() : 0;
}

void GameSequencerServices::setViewportLayout(uint32_t layout)
{
    CameraSystemModule* cameras = game != nullptr ? game->getCameraSystem() : nullptr;
    if (QeViewportManagerModule* viewports = cameras != nullptr ? cameras->getEngineServices().viewports : nullptr)
        viewports->setLayout(layout);
}

void GameSequencerServices::fadeIn()
{
    ui::ScreenFader* fader = ui::programScreenFader();
    if (fader != nullptr)
        fader->uncover();
    qeTraceChannel("GAME", "Sequencer: the screen fades in%s\n", fader != nullptr ? "" : " (no screen fader is up)");
}

void GameSequencerServices::fadeOut()
{
    ui::ScreenFader* fader = ui::programScreenFader();
    if (fader != nullptr)
        fader->cover();
    qeTraceChannel("GAME", "Sequencer: the screen fades out%s\n", fader != nullptr ? "" : " (no screen fader is up)");
}

bool GameSequencerServices::skipPressed()
{
    static const QeInputActionIdWrapper skip("Skip"); // interned once: action ids compare by address
    auto* module = game != nullptr ? static_cast<QeInputSystemModule*>(game->getInputModule()) : nullptr;
    QeInputSystem* input = module != nullptr ? module->getInputSystem() : nullptr;
    return input != nullptr && input->isActionPressed(QE_INPUT_DEFAULT_PLAYER, skip);
}

bool GameSequencerServices::isOnline()
{
    const network::NetworkSystemModule* network = game != nullptr ? game->getNetworkSystem() : nullptr;
    // A missing network system counts as offline; any role other than offline counts as online,
    // host and client alike.
    return network != nullptr && network->getNetworkRole() != network::kNetworkRoleOffline;
}

void GameSequencerServices::setPreRace(bool on)
{
    if (EnvironmentSubSystem* environment = game != nullptr ? game->findSystem<EnvironmentSubSystem>() : nullptr)
        environment->setPreRace(on);
}

// Fills order with the leading teams, best first, and returns the race's team mode. Unused entries
// stay -1: with two teams in the standings, order[2] is -1. Without a race manager all three are
// -1 and the mode is 0.
int32_t GameSequencerServices::podiumTeams(int32_t order[3])
{
    order[0] = order[1] = order[2] = -1;
    RaceManagerSystem* race = game != nullptr ? game->getRaceManager() : nullptr;
    if (race == nullptr)
        return 0;
    const RaceStandings& standings = race->getStandings();
    for (uint32_t i = 0; i < 3 && i < standings.getTeamOrderCount(); ++i)
        order[i] = standings.getTeamOrder(i).team;
    return race->teamMode;
}

void GameSequencerServices::sequenceBegins(int32_t kind)
{
    if (HudAudioSystem* audio = game != nullptr ? game->findSystem<HudAudioSystem>() : nullptr)
        audio->onSequenceBegin(kind);
}

void GameSequencerServices::sequenceCameraCut(int32_t kind, int32_t count)
{
    if (HudAudioSystem* audio = game != nullptr ? game->findSystem<HudAudioSystem>() : nullptr)
        audio->onSequenceCameraCut(kind, count);
}

void GameSequencerServices::sequenceReset(int32_t kind)
{
    if (HudAudioSystem* audio = game != nullptr ? game->findSystem<HudAudioSystem>() : nullptr)
        audio->onSequenceReset(kind);
}

namespace {

// The lowest detail level only, or every level the model has.
void setDetail(QeModelComponent* model, bool low)
{
    if (model == nullptr)
        return;
    const QeRenderNewModel* render = model->getNewModel();
    const uint32_t levels = render != nullptr ? render->getLodCount() : 0;
    // The level count is tested for 0 before the subtraction, which would otherwise wrap to a huge
    // value. A model with 4 levels gets the window 0 to 3, or 0 to 0 when low is set. The clamp to
    // 255 keeps the cast to 8 bits from wrapping.
    const uint32_t last = low || levels == 0 ? 0 : levels - 1;
    model->setLodWindow(0, uint8_t(last < 255 ? last : 255));
}

} // namespace

void GameSequencerServices::setKartDetail(bool low)
{
    KartModule* karts = game != nullptr ? game->findSystem<KartModule>() : nullptr;
    auto* drivers = game != nullptr ? game->findSystem<DriverAnimationControlSystem>() : nullptr;
    DriverAnimationRace* race = drivers != nullptr ? drivers->getRace() : nullptr;
    if (karts == nullptr)
        return;
    for (uint32_t i = 0; i < DriverAnimationRace::kPlaces; ++i) {
        Kart* kart = karts->getKart(i);
        // Scripted podium drivers are left out in both directions, so neither lowering nor
        // restoring touches their karts. Without a race view no kart can be recognised as
        // scripted, and every existing kart is changed.
        if (kart == nullptr || (race != nullptr && race->isScriptedPodium(int32_t(i))))
            continue;
        setDetail(kart->modelComponent, low);
        for (QeModelComponent* driver : kart->driverModels)
            setDetail(driver, low);
    }
}

void GameSequencerServices::markerStarted(uint32_t track, uint32_t marker, const SequencerMarker& record, float elapsed)
{
    // Only camera markers are traced; other marker types pass silently, and no game state changes
    // here.
    if (record.markerType == eMarkerCamera)
        qeTraceChannel("GAME", "Sequencer: %.2f s (frame %u) shot %u.%u \"%s\" for %.2f s\n", double(elapsed),
                       game != nullptr ? unsigned(game->getFrameCount()) : 0u, track, marker, record.camera, double(record.length));
}

void GameSequencerServices::hideEventBoard()
{
    qeTraceChannel("GAME", "Sequencer: hide_event_board\n");
}

} // namespace game
