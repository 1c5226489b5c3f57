// The post-event cameras: which player each viewport shows after the finish, its first look
// behind, and the cuts to the trigger cameras the track volumes name.
#include "gameplay/cameras/PostEventCameraSystem.h"

#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/camera/QeViewportManagerModule.h"
#include "engine/systems/services/QeUIModule.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "game_values/GameValue.h"
#include "gameplay/GameModule.h"
#include "gameplay/cameras/CameraChaseComponent.h"
#include "gameplay/cameras/CameraSystemModule.h"
#include "gameplay/cameras/CameraTriggerComponent.h"
#include "gameplay/cameras/CameraTriggerSupport.h"
#include "gameplay/players/PlayerSystems.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"
#include "track_data/TrackSpaceProperty.h"
#include "track_data/TrackVolume.h"

namespace game {

using qevo::QEerrno;

// Drives the viewport cameras once a player or the race has finished. Race flow messages set or
// clear the finished state, and update then chooses a player for each viewport and lets updateView
// run the first look behind before followVolumes takes over. That step watches the volume the kart
// is in, cuts to the trigger camera it names and returns to the chase camera when the trigger is
// done. Each viewport has its own ViewState, while the race flags and the next facing direction
// are shared. A UI flow callback later reduces everything to one fullscreen view. findServices
// must have found the modules before any of this has an effect.
const qevo::QeObjectTypeInfo PostEventCameraSystem::typeInfo("PostEventCameraSystem", "PostEventCameraSystem",
                                                             &RaceGameSubsystem::typeInfo);
const GameSubsystemPools PostEventCameraSystem::pools = {nullptr, 0};

namespace {

// The race flow's messages, in subscription order.
enum RaceFlowMessage : uint32_t { eFlowStart = 0, eFlowRestart, eFlowFinished, eFlowQuit, eFlowMessageCount };
// The order must match the enum, since activate uses one index for both the name and the choice of
// handler.
const char* const kRaceFlowMessages[eFlowMessageCount] = {"RACE_FLOW_START", "RACE_FLOW_RESTART",
                                                          "RACE_FLOW_FINISHED", "RACE_FLOW_QUIT"};

// The track volumes name their camera objects; the world-object module finds them.
class WorldObjectFinder final : public TrackWorldObjectFinder {
public:
    qevo::QeWorldObjectRecord* findObject(const char* name) override
    {
        // Without a module no name is found, and the callers treat that as a volume without a
        // camera.
        return module != nullptr ? TrackWorldObjectModuleFinder(*module).findObject(name) : nullptr;
    }
    const qevo::QeWorldObjectModule* module = nullptr; // the game module's; not owned
};
// One finder serves every instance of the system; findServices gives it the world-object module
// before handing out its address.
WorldObjectFinder s_worldObjectFinder;

bool playerHasFinished(const Player& player)
{
    return player.raceData != nullptr && player.raceData->finished != 0;
}

// Points the camera at the kart's world object; at nothing when the kart has none.
void followKart(CameraChaseComponent& camera, const Kart* kart)
{
    qevo::QeWorldObjectComponent* object = kart != nullptr ? kart->worldObject : nullptr;
    // An object without an id counts as no target, because the camera is given both together.
    if (object != nullptr && object->objectId != nullptr)
        camera.setTargetObject(object, object->objectId);
    else
        camera.setTargetObject(nullptr, nullptr);
}

} // namespace

PostEventCameraSystem::~PostEventCameraSystem()
{
    // The subscriptions are bound to this object, so they are cancelled before it goes away.
    for (MessageSubscription& subscription : subscriptions)
        subscription.cancel();
}

const qevo::QeObjectTypeInfo* PostEventCameraSystem::getType() const
{
    return &typeInfo;
}

// Fills only the pointers that are still null, so services already set are kept and the call can
// be repeated once more modules exist.
void PostEventCameraSystem::findServices()
{
    if (owner == nullptr)
        return;
    if (engine.cameras == nullptr)
        engine.cameras = owner->getCameraSystem();
    if (engine.viewports == nullptr)
        engine.viewports = static_cast<qevo::QeViewportManagerModule*>(owner->getViewportManager());
    if (engine.players == nullptr)
        engine.players = owner->getPlayerSystem();
    if (engine.karts == nullptr)
        engine.karts = static_cast<KartModule*>(owner->findSystem(&KartModule::typeInfo));
    if (engine.ui == nullptr && owner->getUIModule() != nullptr)
        engine.ui = static_cast<qevo::QeUIModule*>(owner->getUIModule())->getUISystem();
    if (engine.objects == nullptr && owner->getWorldObjects() != nullptr) {
        s_worldObjectFinder.module = static_cast<qevo::QeWorldObjectModule*>(owner->getWorldObjects());
        engine.objects = &s_worldObjectFinder;
    }
}

QEerrno PostEventCameraSystem::initialise()
{
    findServices();
    // The flag prevents a second registration and is set only when adding succeeded, so shutdown
    // removes exactly what was added. A missing UI is not an error.
    if (engine.ui != nullptr && callbackAdded == 0)
        callbackAdded = engine.ui->addFlowCallback(kRaceToNextFlow, &PostEventCameraSystem::raceToNextCallback, this) == qevo::QE_OK;
    return qevo::QE_OK;
}

QEerrno PostEventCameraSystem::shutdown()
{
    // The removal names the same flow, function and object as the registration.
    if (engine.ui != nullptr && callbackAdded != 0)
        engine.ui->removeFlowCallback(kRaceToNextFlow, &PostEventCameraSystem::raceToNextCallback, this);
    callbackAdded = 0;
    return qevo::QE_OK;
}

void PostEventCameraSystem::onGameValuesChanged()
{
    // The values are kept as pointers and read at the time of use, so they may be null until this
    // has run.
    maximumCameraDistance = getGameValue("post_event_camera.maximum_camera_distance");
    cameraObstructedTimeout = getGameValue("post_event_camera.camera_obstructed_timeout");
    minimumCameraDuration = getGameValue("post_event_camera.minimum_camera_duration");
    initialLookBehindDuration = getGameValue("post_event_camera.initial_look_behind_duration");
}

void PostEventCameraSystem::clearViews()
{
    for (ViewState& view : views)
        view = ViewState();
}

void PostEventCameraSystem::activate()
{
    GameMessageBus* bus = GameMessageBus::get();
    for (uint32_t i = 0; bus != nullptr && i < eFlowMessageCount; ++i) {
        MessageSubscription& subscription = subscriptions[i];
        // Cancelling first lets activate run again without leaving an earlier binding in place.
        subscription.cancel();
        // Only the finish message starts the cameras; start, restart and quit all return to the
        // unfinished state.
        if (i == eFlowFinished)
            subscription.bind<PostEventCameraSystem, &PostEventCameraSystem::onRaceFinished>(this);
        else
            subscription.bind<PostEventCameraSystem, &PostEventCameraSystem::onRaceReset>(this);
        bus->subscribe(kRaceFlowMessages[i], &subscription);
    }
    // This is done even without a message bus, as it depends only on the viewports and players.
    setUpSpareViewport();
}

void PostEventCameraSystem::deactivate()
{
    for (MessageSubscription& subscription : subscriptions)
        subscription.cancel();
    const uint32_t count = engine.viewports != nullptr ? engine.viewports->viewportCount() : 0;
    // The count is 0 without a viewport module, and the second bound keeps the index within the
    // views held here.
    for (uint32_t i = 0; engine.cameras != nullptr && i < count && i < kViewports; ++i)
        if (CameraChaseComponent* camera = engine.cameras->getViewportCamera(i))
            camera->setTargetObject(nullptr, nullptr);
    // The next race may keep the same karts: the player cameras must point at them again.
    if (engine.cameras != nullptr)
        engine.cameras->getPlayerCameras().forgetFollowed();
    clearViews();
    raceFinished = 0;
    raceToNext = 0;
}

void PostEventCameraSystem::onRaceReset(const GameMessageHeader*)
{
    clearViews();
    raceFinished = 0;
    raceToNext = 0;
}

void PostEventCameraSystem::onRaceFinished(const GameMessageHeader*)
{
    // Views that were already running for players who finished early start over when the whole
    // race finishes.
    clearViews();
    raceToNext = 0;
    raceFinished = 1;
}

// A fourth view that no person plays in follows the lead local player's kart.
void PostEventCameraSystem::setUpSpareViewport()
{
    if (engine.viewports == nullptr || engine.players == nullptr || engine.viewports->viewportCount() < kViewports)
        return;
    const Player* slot = engine.players->isOccupied(kViewports - 1) ? engine.players->getPlayer(kViewports - 1) : nullptr;
    // A local or remote person in the last slot keeps the view; an empty slot or another kind of
    // player leaves it spare.
    if (slot != nullptr && (slot->getKind() == Player::eTypeProfile || slot->getKind() == Player::eTypeRemote))
        return;
    const Player* designated = engine.players->mainLocalPlayer;
    if (designated == nullptr)
        return;
    // The kart is remembered even when the viewport has no camera yet, because choosePlayer needs
    // it later.
    spareViewportKart = designated->getKart();
    if (engine.cameras != nullptr)
        if (CameraChaseComponent* camera = engine.cameras->getViewportCamera(kViewports - 1))
            followKart(*camera, spareViewportKart);
    // Set only after all the checks have passed; from then on choosePlayer prefers this kart over
    // a search.
    spareViewportFollow = 1;
}

void PostEventCameraSystem::raceToNextCallback(void* self)
{
    // The pointer is the object given to addFlowCallback in initialise.
    static_cast<PostEventCameraSystem*>(self)->onRaceToNext();
}

void PostEventCameraSystem::onRaceToNext()
{
    if (engine.viewports != nullptr)
        engine.viewports->setLayout(qevo::QeViewportManagerModule::kLayoutFullscreen);
    // Takes the kart of the first occupied slot with a local profile. If there is none, the kart
    // stays null and the camera is pointed at nothing.
    nextKart = nullptr;
    for (uint32_t slot = 0; engine.players != nullptr && slot < PlayerSystem::kSlotCount; ++slot) {
        const Player* player = engine.players->getPlayer(slot);
        if (engine.players->isOccupied(slot) && player->getKind() == Player::eTypeProfile) {
            nextKart = player->getKart();
            break;
        }
    }
    CameraChaseComponent* camera = engine.cameras != nullptr ? engine.cameras->getViewportCamera(0) : nullptr;
    if (camera != nullptr)
        followKart(*camera, nextKart);
    // From here on updateView serves viewport 0 only, and followVolumes uses the kart chosen
    // above.
    raceToNext = 1;
}

Player* PostEventCameraSystem::choosePlayer(uint32_t viewport, uint32_t localPlayers, bool* spare) const
{
    *spare = viewport >= localPlayers;
    // Viewports below the local player count belong to the controller of the same number. With two
    // local players and four views, 0 and 1 are theirs and 2 and 3 are spare. The caller has
    // already checked that the player system exists.
    if (!*spare)
        return engine.players->findPlayerByController(int32_t(viewport));
    if (spareViewportFollow != 0)
        return spareViewportKart != nullptr ? spareViewportKart->getPlayer() : nullptr;
    // Otherwise a spare view shows the first kart that is present and not deactivated.
    for (uint32_t i = 0; engine.karts != nullptr && i < KartModule::kMaxKarts; ++i) {
        const Kart* kart = engine.karts->getKart(i);
        if (kart != nullptr && kart->deactivated == 0)
            return kart->getPlayer();
    }
    return nullptr;
}

QEerrno PostEventCameraSystem::update(float dt)
{
    if (engine.viewports == nullptr || engine.players == nullptr)
        return qevo::QE_OK;
    // The count is read every frame because the layout can change while the system runs.
    const uint32_t count = engine.viewports->viewportCount();
    const uint32_t localPlayers = engine.players->countPlayersOfKind(Player::eTypeProfile);
    for (uint32_t i = 0; i < count && i < kViewports; ++i) {
        bool spare = false;
        Player* player = choosePlayer(i, localPlayers, &spare);
        if (player != nullptr)
            updateView(i, *player, spare, dt);
    }
    return qevo::QE_OK;
}

void PostEventCameraSystem::updateView(uint32_t viewport, Player& player, bool spare, float dt)
{
    ViewState& view = views[viewport];
    // A spare view has no player of its own to look back at, so it skips the first look behind.
    if (spare)
        view.ready = 1;
    const bool shown = raceToNext == 0 || viewport == 0;
    // Returning here also holds the timer, so the look behind is timed from the moment the view
    // becomes eligible.
    if (!shown || !(playerHasFinished(player) || raceFinished != 0 || spare))
        return;
    CameraChaseComponent* camera = engine.cameras != nullptr ? engine.cameras->getViewportCamera(viewport) : nullptr;
    if (view.ready == 0) {
        // A timer of exactly 0 marks the first frame, so the camera is turned round once and not
        // on every frame. Clearing lookBehindNext makes the first return from a trigger face
        // forward.
        if (view.timer == 0.0f && camera != nullptr) {
            camera->setLookingBehind(true);
            lookBehindNext = 0;
        }
        const float lookBehind = initialLookBehindDuration != nullptr ? initialLookBehindDuration->asFloat() : 0.0f;
        // The comparison is strict and uses the time before this frame's dt. With a duration of 2
        // and steps of 0.5 the view becomes ready on the sixth frame, when the timer reads 2.5;
        // with a duration of 0, on the second.
        if (view.timer > lookBehind)
            view.ready = 1;
    }
    if (view.ready != 0 && camera != nullptr)
        followVolumes(viewport, *camera, player, spare);
    view.timer += dt;
}

// Each volume entered whose camera object carries a trigger cuts to that trigger's camera; once
// it has ended and left the camera, the chase camera is back, facing the other way than before.
void PostEventCameraSystem::followVolumes(uint32_t viewport, CameraChaseComponent& camera, Player& player, bool spare)
{
    ViewState& view = views[viewport];
    // A second logic on the camera means that a trigger camera still holds it. This is read before
    // the code below drops or adds any logic.
    const bool busy = camera.getLogic(1) != nullptr;
    Kart* kart = nullptr;
    if (raceToNext != 0) {
        kart = nextKart;
    } else if (spare) {
        kart = player.getKart();
        // The spare view is pointed again every frame, since choosePlayer may pick another kart
        // from one frame to the next.
        followKart(camera, kart);
    } else {
        // An ordinary view watches the kart its camera is really following, not necessarily the
        // player's own.
        kart = kartOfObject(camera.getTargetObject());
    }
    view.followedKart = kart;
    if (kart == nullptr)
        return;
    const TrackVolume* volume = kart->trackProgress.getVolumeA();
    // The lookup is skipped while the kart stays in the volume that caused the last cut, so one
    // volume does not restart its camera every frame.
    CameraTriggerComponent* trigger = volume != view.lastVolume ? triggerOfVolume(volume) : nullptr;
    if (trigger != nullptr) {
        // The old overlay must go before the new trigger is activated, or the new camera would be
        // dropped with it. A trigger entered while another is showing thus replaces it.
        camera.dropOverlayLogics();
        view.triggerShown = 1;
        view.timer = 0.0f;
        trigger->activateForPlayer(viewport, 0.0f);
        // Remembered only for volumes with a trigger: passing through one without a camera changes
        // nothing here.
        view.lastVolume = volume;
    } else if (!busy && view.triggerShown != 0) {
        // Forgetting the volume allows the same one to trigger again, even if the kart has not
        // left it.
        view.lastVolume = nullptr;
        camera.setLookingBehind(lookBehindNext != 0);
        // Flips the direction for the next return: forward first, then behind, then forward again.
        // The flag belongs to the system, so a return in one viewport changes the turn for the
        // others as well.
        lookBehindNext = lookBehindNext != 0 ? 0 : 1;
        view.triggerShown = 0;
        view.timer = 0.0f;
    }
}

CameraTriggerComponent* PostEventCameraSystem::triggerOfVolume(const TrackVolume* volume) const
{
    if (volume == nullptr || engine.objects == nullptr)
        return nullptr;
    TrackSpaceProperty* property = volume->findProperty(kPropertyPostEventCamera, 0);
    if (property == nullptr)
        return nullptr;
    // The property resolves its camera object through the finder, which is why a missing finder
    // ends the search above.
    qevo::QeWorldObjectRecord* record = static_cast<PostEventCameraProperty*>(property)->getCamera(*engine.objects);
    qevo::QeGameComponent* root = record != nullptr ? record->root : nullptr;
    // Only a hierarchy can be searched for a component, so any other root counts as having no
    // trigger.
    if (root == nullptr || !root->getTypeInfo()->isA(&qevo::QeGameComponentHierarchy::typeInfo))
        return nullptr;
    // A hierarchy without a trigger component gives null, which followVolumes takes as no cut.
    return static_cast<CameraTriggerComponent*>(
        static_cast<qevo::QeGameComponentHierarchy*>(root)->findComponent(&CameraTriggerComponent::typeInfo));
}

} // namespace game
