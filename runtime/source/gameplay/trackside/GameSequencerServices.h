// The game's answers to the sequencer: the message bus, the driver animation, the camera system
// and its camera objects ("AnimCamObject" spawned through the world-object control), the viewport
// manager, the "Skip" action of the input module's default player, the network session, the
// environment's pre-race look and the race's teams. Each shot is named on the "GAME" trace
// channel. Update thread.
#pragma once
#include "gameplay/trackside/SequencerServices.h"

namespace game {

class GameModule;

// "OSDPODIUMSTARTDISPLAYNAMES": the karts of podium places 0-2 (-1 none) and their world matrices
// (null none), which stay valid while the karts exist.
struct PodiumNamesMessage;

class GameSequencerServices final : public SequencerServices {
public:
    static constexpr const char* kCameraTemplate = "AnimCamObject";

    explicit GameSequencerServices(GameModule* game) : game(game) {}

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
    void markerStarted(uint32_t track, uint32_t marker, const SequencerMarker& record, float elapsed) override;
    void hideEventBoard() override;

private:
    GameModule* game; // not owned
};

} // namespace game
