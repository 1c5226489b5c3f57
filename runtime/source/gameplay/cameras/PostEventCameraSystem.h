// The post-event cameras: once a local player has finished, or after the race
// has finished, and for a viewport without a local player, the race is shown as a broadcast. A
// finished player's view first looks behind for "post_event_camera.initial_look_behind_duration"
// seconds; then each time the followed kart enters a track volume whose post-event camera
// property names a camera trigger object, the view cuts to that trigger's camera, and when it
// has ended the chase camera is back, looking ahead and behind in turn. A fourth view without a
// local player follows the lead local player's kart from the start. Race start, restart and quit
// reset everything. A race system: active between activate and deactivate, updated before the
// camera system every frame. Update thread, no locks.
#pragma once
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/race/RaceGameSubsystem.h"

#include <cstdint>

namespace qevo {
class QeUISystem;
class QeViewportManagerModule;
} // namespace qevo

namespace game {

class CameraChaseComponent;
class CameraSystemModule;
class CameraTriggerComponent;
class Kart;
class KartModule;
class Player;
class PlayerSystem;
class TrackVolume;
class TrackWorldObjectFinder;
struct GameValue;

class PostEventCameraSystem : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PostEventCameraSystem", parent RaceGameSubsystem
    static const GameSubsystemPools pools;        // none
    static constexpr uint32_t kViewports = 4;
    static constexpr const char* kRaceToNextFlow = "RaceToNext";

    // What the system reaches of the game; each may be null (its work is then skipped). Services
    // set before initialise win over those found through the game module. None owned.
    struct Services {
        CameraSystemModule* cameras = nullptr;
        qevo::QeViewportManagerModule* viewports = nullptr;
        PlayerSystem* players = nullptr;
        KartModule* karts = nullptr;
        qevo::QeUISystem* ui = nullptr;
        TrackWorldObjectFinder* objects = nullptr; // resolves the volumes' camera objects
    };

    ~PostEventCameraSystem() override;
    const qevo::QeObjectTypeInfo* getType() const override;
    void setServices(const Services& services) { engine = services; }

    // Finds the services and registers the flow callback "RaceToNext" with the UI system. 0.
    qevo::QEerrno initialise() override;
    qevo::QEerrno shutdown() override; // removes the flow callback; 0
    // Looks up the four "post_event_camera.*" values; only the initial look-behind drives anything.
    void onGameValuesChanged() override;
    // Subscribes to the four race-flow messages, then sets up the spare viewport.
    void activate() override;
    // Unsubscribes, makes the viewport cameras follow nothing and clears all state.
    void deactivate() override;
    qevo::QEerrno update(float dt) override; // 0

    // The flow callback: one full-screen view following the first local human's kart.
    void onRaceToNext();
    // The race flow's messages: a start, restart or quit clears everything; the finish puts every
    // viewport into post-event mode.
    void onRaceReset(const GameMessageHeader*);
    void onRaceFinished(const GameMessageHeader*);

    bool isRaceFinished() const { return raceFinished != 0; }
    bool isFollowingSpareKart() const { return spareViewportFollow != 0; }
    const Kart* getFollowedKart(uint32_t viewport) const { return viewport < kViewports ? views[viewport].followedKart : nullptr; }
    bool isTriggerShown(uint32_t viewport) const { return viewport < kViewports && views[viewport].triggerShown != 0; }

private:
    struct ViewState {
        Kart* followedKart = nullptr;           // not owned
        const TrackVolume* lastVolume = nullptr; // whose camera was started last; not owned
        float timer = 0.0f;                     // s
        uint8_t ready = 0;                      // the initial look-behind is over
        uint8_t triggerShown = 0;               // a trigger camera started and has not ended yet
    };

    void findServices();
    void clearViews();
    void setUpSpareViewport();
    Player* choosePlayer(uint32_t viewport, uint32_t localPlayers, bool* spare) const;
    void updateView(uint32_t viewport, Player& player, bool spare, float dt);
    void followVolumes(uint32_t viewport, CameraChaseComponent& camera, Player& player, bool spare);
    CameraTriggerComponent* triggerOfVolume(const TrackVolume* volume) const;
    static void raceToNextCallback(void* self);

    Services engine;
    ViewState views[kViewports];
    // "post_event_camera.maximum_camera_distance", ".camera_obstructed_timeout" and
    // ".minimum_camera_duration" are looked up and drive nothing; ".initial_look_behind_duration"
    // is the time a finished player's view first looks behind (0 without a value).
    const GameValue* maximumCameraDistance = nullptr;
    const GameValue* cameraObstructedTimeout = nullptr;
    const GameValue* minimumCameraDuration = nullptr;
    const GameValue* initialLookBehindDuration = nullptr;
    Kart* nextKart = nullptr;          // chosen by "RaceToNext"; not owned
    Kart* spareViewportKart = nullptr; // shown in a fourth view without a local player
    uint8_t lookBehindNext = 1;
    uint8_t raceFinished = 0;
    uint8_t raceToNext = 0;
    uint8_t spareViewportFollow = 0;
    uint8_t callbackAdded = 0;
    MessageSubscription subscriptions[4];
};

} // namespace game
