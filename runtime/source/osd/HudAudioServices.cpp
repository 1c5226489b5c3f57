// The game audio's race view and asset-group loader over the game module's systems.
#include "osd/HudAudioServices.h"

#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "architecture/high_level/sound/config/QeSoundListeners.h"
#include "architecture/high_level/sound/descriptions/QeSoundObjectDescription.h"
#include "architecture/high_level/sound/runtime/QeSoundObject.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/world_control/QeWorldControlModule.h"
#include "engine/systems/camera/QeViewportManagerModule.h"
#include "engine/systems/sound/QeSoundComponents.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/cameras/CameraSystemModule.h"
#include "gameplay/MultiplayerManagerSystem.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "audio/SplitScreenAudioRouter.h"
#include "kart/component/Kart.h"

namespace game {

using namespace qevo;

namespace {

// Answers the game audio's questions about karts, split layout and race state by walking from the
// game module to the owning system on each call, and turns asset-group requests into bundle
// requests. The race view owns one emitter per player slot: emitterWord makes it on demand,
// placeEmitters moves it with the kart, and the tracked flags record which emitters the router
// currently knows. When a system is missing the queries return a neutral value such as null, 0 or
// the waiting state. A group request lives from request through poll to release, and its bundle
// handles live as long as it does.
constexpr int32_t kRaceStateWaiting = 1;
constexpr uint32_t kListenerPlayer = 0x14fa6292u; // the configuration's "player" listener
constexpr int32_t kRaceStateRacing = 2;
constexpr int32_t kRaceStateFinished = 3;
// The configuration's "player_1" to "player_4": each local player's view in split screen.
constexpr uint32_t kPlayerListeners[4] = {0x588A1AD7u, 0x588A1AD8u, 0x588A1AD9u, 0x588A1ADAu};
// Split screen: every this many frames the log says who hears each sounding kart.
constexpr uint32_t kHearingTraceFrames = 300;

} // namespace


// The router was given the addresses of these emitter words, so a tracked one is taken back before
// it is released. A router deleted before this view must first be cleared with setRouter(nullptr),
// or this loop would call into it.
GameAudioRaceView::~GameAudioRaceView()
{
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        if (tracked[slot] && router != nullptr)
            router->removeSource(&emitters[slot]);
        qeSoundReleaseGameObject(&emitters[slot]);
    }
}

// Null when the game, the player system, the player or its kart is missing. isOccupied is asked
// before getPlayer, so an empty slot is never looked up.
Kart* GameAudioRaceView::kartOf(uint32_t slot) const
{
    PlayerSystem* players = game != nullptr ? game->getPlayerSystem() : nullptr;
    Player* player = players != nullptr && players->isOccupied(slot) ? players->getPlayer(slot) : nullptr;
    return player != nullptr ? player->getKart() : nullptr;
}

bool GameAudioRaceView::getKart(uint32_t slot, AudioKartState* out)
{
    const Kart* kart = kartOf(slot);
    if (kart == nullptr)
        return false;
    readKart(*kart, out);
    return true;
}

void GameAudioRaceView::readKart(const Kart& kart, AudioKartState* out)
{
    const Player* player = kart.player;
    // Without a player all three fields are -1. No local index matches that, so such a kart never
    // counts as a local player's when listeners are placed.
    out->playerKind = player != nullptr ? int32_t(player->getKind()) : -1;
    out->localIndex = player != nullptr ? player->getLocalIndex() : -1;
    out->rosterIndex = player != nullptr ? player->driverChoice : -1;
    // Not the body: a kart message can arrive from the flow module while the physics step's
    // jobs still move it. The kart keeps where the last step left it.
    const QeVector4& at = kart.kartTransform.row[3];
    out->position[0] = at.x;
    out->position[1] = at.y;
    out->position[2] = at.z;
    out->audible = kart.audio.enabled != 0;
}

// Muting stops what the kart is playing and takes its emitter from the router, but keeps the
// emitter. Unmuting just sets the kart's flag: the emitter is tracked again when emitterWord is
// next called for the slot.
void GameAudioRaceView::setKartAudible(uint32_t slot, bool audible)
{
    Kart* kart = kartOf(slot);
    if (kart == nullptr)
        return;
    kart->audio.setEnabled(audible);
    // The kart's own flag is already set here. Slots past kSlots have no emitter or tracked entry,
    // so they must not reach the arrays below.
    if (audible || slot >= kSlots)
        return;
    if (!emitters[slot].isEmpty())
        emitters[slot].get()->stopAll();
    if (tracked[slot] && router != nullptr)
        router->removeSource(&emitters[slot]);
    tracked[slot] = false;
}

// Returns the word itself rather than the object, because the router keeps its address; the array
// is a member, so that address holds for the view's lifetime. If creation fails the word is
// returned empty and untracked, and the next call tries again.
QeSoundGameObjectRef* GameAudioRaceView::emitterWord(uint32_t slot)
{
    if (slot >= kSlots)
        return nullptr;
    if (emitters[slot].isEmpty())
        qeSoundCreateGameObject(&emitters[slot]);
    // A sounding kart's emitter follows the local players between screens.
    if (!tracked[slot] && !emitters[slot].isEmpty() && router != nullptr) {
        // With no router set, tracked stays false, so the first call after setRouter registers an
        // emitter made earlier.
        router->addSource(&emitters[slot], 0);
        tracked[slot] = true;
    }
    return &emitters[slot];
}

// Asks for the kart first, so an unoccupied slot never gets an emitter. The result can still be
// null when the sound system made no object.
QeSoundGameObject* GameAudioRaceView::getKartEmitter(uint32_t slot)
{
    if (kartOf(slot) == nullptr)
        return nullptr;
    QeSoundGameObjectRef* word = emitterWord(slot);
    return word != nullptr ? word->get() : nullptr;
}

void GameAudioRaceView::placeEmitters()
{
    // The listener stands at the first local player's kart, else at the first kart.
    bool placed = false, atLocalPlayer = false;
    // The counter stands on the left of the && so that it advances on every call, with or without
    // split screen. Calls 300, 600 and so on trace, if the layout is not 0 at that moment.
    const bool traceNow = ++placements % kHearingTraceFrames == 0 && getLayout() != 0;
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        AudioKartState kart;
        if (!getKart(slot, &kart))
            continue;
        // The first kart found is a fallback that a later local player 0 replaces. If slot 0 has
        // local index -1 and slot 2 has 0, the listener is set at slot 0 and then at slot 2, and
        // later slots leave it alone.
        if (!atLocalPlayer && (kart.localIndex == 0 || !placed)) {
            placed = true;
            atLocalPlayer = kart.localIndex == 0;
            qeSoundSetListenerPosition(kListenerPlayer, kart.position);
        }
        // Done before the emitter test, so a local player's listener follows its view even while
        // that kart has made no sound.
        placePlayerListener(kart);
        if (emitters[slot].isEmpty())
            continue;
        const float position[4] = {kart.position[0], kart.position[1], kart.position[2], 1.0f};
        emitters[slot].get()->setPosition(position);
        if (traceNow)
            traceHearing(slot);
    }
}

// Where the kart's first playing sound stands from the listener it is heard by (x right, y up,
// z behind), so a split-screen race's log shows who hears which kart.
void GameAudioRaceView::traceHearing(uint32_t slot)
{
    // Logs one line at most: the first playing sound with a listener ends the search. A listener
    // set on the sound wins over the one in its description.
    QeSoundGameObject* emitter = emitters[slot].get();
    for (uint32_t i = 0; emitter != nullptr && i < emitter->getSoundCount(); ++i) {
        const QeSoundObject* sound = emitter->getSound(i);
        if (sound == nullptr || !sound->isPlaying())
            continue;
        const QeSoundListenerDescription* listener =
            sound->listener != nullptr ? sound->listener : (sound->description != nullptr ? sound->description->listener : nullptr);
        if (listener == nullptr)
            continue;
        const float* at = listener->getTransform();
        // The listener's matrix keeps its axes in elements 0-2, 4-6 and 8-10 and its position in
        // 12-14. The offset is projected on each axis: with unaligned axes absent and the listener
        // at (10, 0, 0), an emitter at (13, 0, 0) reads (3, 0, 0).
        const float offset[3] = {emitter->getPosition()[0] - at[12], emitter->getPosition()[1] - at[13],
                                 emitter->getPosition()[2] - at[14]};
        float relative[3];
        for (uint32_t axis = 0; axis < 3; ++axis)
            relative[axis] = offset[0] * at[axis * 4] + offset[1] * at[axis * 4 + 1] + offset[2] * at[axis * 4 + 2];
        qeTraceChannel("GAME", "kart %u heard by listener 0x%08x at (%.1f, %.1f, %.1f) from it\n", slot,
                       listener->getId(), double(relative[0]), double(relative[1]), double(relative[2]));
        return;
    }
}

uint32_t GameAudioRaceView::playerListenerId(int32_t localIndex)
{
    // 0 stands for no listener, and placePlayerListener returns on it. An index of -1 or 4
    // therefore moves nothing.
    return localIndex >= 0 && localIndex < 4 ? kPlayerListeners[localIndex] : 0;
}

// A local player hears from the camera of its own viewport; before that camera has a view (or
// without viewports) from its kart.
void GameAudioRaceView::placePlayerListener(const AudioKartState& kart)
{
    // The kind is tested as well as the index, so a player of another kind that carries a local
    // index cannot move a local player's listener.
    const uint32_t listener = kart.playerKind == int32_t(Player::eTypeProfile) ? playerListenerId(kart.localIndex) : 0;
    if (listener == 0)
        return;
    // Starts as the fallback: unrotated axes with the kart's position in the fourth row. The
    // camera's view replaces it below when the viewport exists and has a camera.
    float matrix[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,
                        kart.position[0], kart.position[1], kart.position[2], 1.0f};
    const CameraSystemModule* cameras = game != nullptr ? game->getCameraSystem() : nullptr;
    QeViewportManagerModule* viewports = cameras != nullptr ? cameras->getEngineServices().viewports : nullptr;
    const uint32_t index = uint32_t(kart.localIndex);
    if (viewports != nullptr && index < viewports->viewportCount() && cameras->getViewportCamera(index) != nullptr)
        qeSoundMatrixFromView(viewports->viewport(index)->view, matrix);
    qeSoundSetListenerTransform(listener, matrix);
}

uint32_t GameAudioRaceView::getLayout()
{
    const MultiplayerManagerSystem* multiplayer =
        game != nullptr ? static_cast<MultiplayerManagerSystem*>(game->findSystem(&MultiplayerManagerSystem::typeInfo)) : nullptr;
    if (multiplayer != nullptr && multiplayer->getPlayerMode() > MultiplayerManagerSystem::eModeOnePlayer)
        return multiplayer->getLayout();
    // A race started without the players screen splits the screen by its local players alone.
    const QeViewportManagerModule* viewports =
        game != nullptr ? static_cast<const QeViewportManagerModule*>(game->getViewportManager()) : nullptr;
    // A layout number outside the known range becomes 0, the value the rest of the audio code
    // treats as no split.
    const uint32_t shown = viewports != nullptr ? viewports->getLayout() : 0;
    return shown < QeViewportManagerModule::kLayoutCount ? shown : 0;
}

int32_t GameAudioRaceView::getRaceState()
{
    const RaceManagerSystem* race = game != nullptr ? game->getRaceManager() : nullptr;
    if (race == nullptr)
        return kRaceStateWaiting;
    // An active race whose clock is still at 0 counts as waiting and becomes racing once raceTime
    // is positive. After it stops being active, at least one final result makes it finished; with
    // none it is waiting again.
    if (race->isRaceActive())
        return race->raceTime > 0.0f ? kRaceStateRacing : kRaceStateWaiting;
    return race->finalResultCount > 0 ? kRaceStateFinished : kRaceStateWaiting;
}

uint32_t GameAudioRaceView::getLocalPlayerCount()
{
    PlayerSystem* players = game != nullptr ? game->getPlayerSystem() : nullptr;
    return players != nullptr ? players->countPlayersOfKind(Player::eTypeProfile) : 0;
}

namespace {

// The bundles of one asset-group request.
class GroupRequest final : public AudioAssetGroupLoader::Request {
public:
    // The handle array allocates from the same pool as the request itself.
    explicit GroupRequest(QeIAllocPool& pool) : handles(pool) {}
    QeArray<QeBundleRequestRef> handles;
};

} // namespace

static QeWorldControlModule* worldControl(GameModule* game)
{
    QeWorldControlModule* control = game != nullptr ? game->getWorldControl() : nullptr;
    return control != nullptr && control->getAssetGroups() != nullptr ? control : nullptr;
}

// On success the caller owns *out and must hand it to release; on failure *out stays null and
// nothing is left to release.
QEerrno GameAudioGroupLoader::request(const char* group, bool load, Request** out)
{
    *out = nullptr;
    QeWorldControlModule* control = worldControl(game);
    if (control == nullptr || pool == nullptr)
        return QE_ENOENT;
    GroupRequest* request = qeNewFromPool<GroupRequest>(pool, *pool);
    if (request == nullptr)
        return QE_ENOMEM;
    // Loading and unloading both fill the handles, so poll follows either kind of request in the
    // same way.
    const QEerrno err = load ? control->loadAssetGroup(group, &request->handles) : control->unloadAssetGroup(group, &request->handles);
    if (err != QE_OK) {
        qeDeleteFromPool(pool, request);
        return err;
    }
    *out = request;
    return QE_OK;
}

QEerrno GameAudioGroupLoader::poll(Request* request)
{
    // The cast relies on the request having been made by this loader.
    return qeBundlesLoadStatus(static_cast<GroupRequest*>(request)->handles);
}

void GameAudioGroupLoader::release(Request* request)
{
    GroupRequest* group = static_cast<GroupRequest*>(request);
    // The bundle handles are dropped before the request's memory goes back to the pool it came
    // from.
    group->handles.clear();
    qeDeleteFromPool(pool, group);
}

} // namespace game
