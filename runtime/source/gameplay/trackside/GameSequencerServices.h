// The game's answers to the sequencer: the message bus, the driver animation, the camera system
// and its camera objects ("AnimCamObject" spawned through the world-object control with the
// shot's clip, which flies the camera once the shot starts; the sequence's sound listener stands
// at the shot's camera object), the viewport manager, the program's screen fader, the "Skip"
// action of the input module's default player, the network session, the environment's pre-race
// look, the race's teams, the HUD audio system's sequencer nodes and the karts' models' detail
// levels. Each shot is named on the "GAME" trace channel. Update thread.
#pragma once
#include "gameplay/trackside/SequencerServices.h"

namespace qevo {
class QeIValueTree;
}

namespace game {

class GameModule;

// "OSDPODIUMSTARTDISPLAYNAMES": the karts of podium places 0-2 (-1 none) and their world matrices
// (null none), which stay valid while the karts exist.
struct PodiumNamesMessage;

class GameSequencerServices final : public SequencerServices {
public:
    static constexpr const char* kCameraTemplate = "AnimCamObject";

    static constexpr uint32_t kMaxCameras = 32; // camera objects alive at once
    // The sound listener a shot's camera carries (the name id of the configuration's listener).
    static constexpr uint32_t kSequenceListener = 0xD5D99604u;

    explicit GameSequencerServices(GameModule* game) : game(game) {}
    GameSequencerServices(const GameSequencerServices&) = delete;
    GameSequencerServices& operator=(const GameSequencerServices&) = delete;
    void bind(GameModule* newGame) { game = newGame; }

    void sendMessage(const char* name) override;
    void sendTrackAnimation(int32_t animTrackId, int32_t animId, int32_t randomMin, int32_t randomMax) override;
    void sendSetPosition(int32_t animTrackId, const qevo::QeMatrix4& position) override;
    void startPodiumNames() override;
    void stopPodiumNames() override;
    int32_t scriptedPodiumKart(int32_t place) override;
    bool animatePodiumStep(float elapsed, int32_t place, int32_t kart, int32_t step) override;
    void clearCelebration() override;
    SequencerCameraId spawnCamera(uint32_t index, uint64_t animation, const qevo::QeMatrix4& transform) override;
    void startCamera(SequencerCameraId camera, const qevo::QeMatrix4& transform) override;
    void showCamera(SequencerCameraId camera) override;
    void listenFromCamera(SequencerCameraId camera) override;
    void despawnCamera(SequencerCameraId camera) override;
    void restoreGameCamera() override;
    uint32_t getViewportLayout() override;
    void setViewportLayout(uint32_t layout) override;
    void fadeIn() override;
    void fadeOut() override;
    bool skipPressed() override;
    bool isOnline() override;
    void setPreRace(bool on) override;
    int32_t podiumTeams(int32_t order[3]) override;
    void sequenceBegins(int32_t kind) override;
    void sequenceCameraCut(int32_t kind, int32_t count) override;
    void sequenceReset(int32_t kind) override;
    void setKartDetail(bool low) override;
    void markerStarted(uint32_t track, uint32_t marker, const SequencerMarker& record, float elapsed) override;
    void hideEventBoard() override;

private:
    // A spawned camera's override set, kept for the object's life and destroyed after it.
    struct LiveCamera {
        SequencerCameraId camera = 0;
        qevo::QeIValueTree* overrides = nullptr;
    };
    void forgetCamera(SequencerCameraId camera);

    GameModule* game; // not owned
    LiveCamera cameras[kMaxCameras];
};

} // namespace game
