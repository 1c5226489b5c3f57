// What the sequencer asks of the rest of the game while a sequence plays: messages to the driver
// animation, the HUD and the race flow, camera objects and viewport 0, the screen fader, the
// "Skip" action, the session, the environment's pre-race look, the sound of the sequence and the
// karts' models. Every default does nothing (or answers "none"), so a test or a tool overrides
// only what it watches. Update thread.
#pragma once
#include "base/core/maths/QeVector.h"
#include "gameplay/trackside/SequencerMarker.h"

#include <cstdint>

namespace game {

class SequencerServices {
public:
    virtual ~SequencerServices() = default;

    // A message without payload (RACE_FLOW_GRID_BEGIN, RACE_FLOW_PODIUM_END, ...).
    virtual void sendMessage(const char* name) { (void)name; }
    // SEQUENCER_TRIGGER_TRACK_ANIMATION.
    virtual void sendTrackAnimation(int32_t animTrackId, int32_t animId, int32_t randomMin, int32_t randomMax)
    {
        (void)animTrackId, (void)animId, (void)randomMin, (void)randomMax;
    }
    // SEQUENCER_TRIGGER_SET_POSITION {1, place, position}.
    virtual void sendSetPosition(int32_t animTrackId, const qevo::QeMatrix4& position) { (void)animTrackId, (void)position; }
    // OSDPODIUMSTARTDISPLAYNAMES / OSDPODIUMSTOPDISPLAYNAMES: the names above the first three karts.
    virtual void startPodiumNames() {}
    virtual void stopPodiumNames() {}

    // The kart of podium place `place` when its player is stepped by the sequencer; -1 otherwise.
    virtual int32_t scriptedPodiumKart(int32_t place) { (void)place; return -1; }
    // One step of a scripted podium driver; true once it has finished.
    virtual bool animatePodiumStep(float elapsed, int32_t place, int32_t kart, int32_t step)
    {
        (void)elapsed, (void)place, (void)kart, (void)step;
        return true;
    }
    // The drivers' podium celebration choice forgotten.
    virtual void clearCelebration() {}

    // A camera object "index" from the template "AnimCamObject" at `transform`, animated by the
    // asset `animation` (not started); 0 when it cannot be made.
    virtual SequencerCameraId spawnCamera(uint32_t index, uint64_t animation, const qevo::QeMatrix4& transform)
    {
        (void)index, (void)animation, (void)transform;
        return 0;
    }
    // The shot begins: the camera is updated every frame, its animation runs, it stands at `transform`.
    virtual void startCamera(SequencerCameraId camera, const qevo::QeMatrix4& transform) { (void)camera, (void)transform; }
    // Viewport 0 shows the camera.
    virtual void showCamera(SequencerCameraId camera) { (void)camera; }
    // The sequence's sound listener stands where the camera stands.
    virtual void listenFromCamera(SequencerCameraId camera) { (void)camera; }
    virtual void despawnCamera(SequencerCameraId camera) { (void)camera; }
    // Viewport 0 shows the game camera "MainLayer_GameCamera" again.
    virtual void restoreGameCamera() {}
    // The viewport layout now, and setting one (0 is full screen).
    virtual uint32_t getViewportLayout() { return 0; }
    virtual void setViewportLayout(uint32_t layout) { (void)layout; }

    virtual void fadeIn() {}
    virtual void fadeOut() {}
    // The "Skip" action went down this update.
    virtual bool skipPressed() { return false; }
    // A network session is running ("Skip" is then ignored).
    virtual bool isOnline() { return false; }
    virtual void setPreRace(bool on) { (void)on; }

    // The sound of a sequence of that kind (SequenceKind): its begin, a camera cut (the count of
    // camera markers started so far) and its reset.
    virtual void sequenceBegins(int32_t kind) { (void)kind; }
    virtual void sequenceCameraCut(int32_t kind, int32_t count) { (void)kind, (void)count; }
    virtual void sequenceReset(int32_t kind) { (void)kind; }

    // The three models of every kart whose player is not stepped on the podium: their lowest
    // detail only during a sequence (low), their full range after it.
    virtual void setKartDetail(bool low) { (void)low; }

    // The event's team mode (0 none, 1-4 teams) and its first three teams in result order (-1
    // none), for the podium colours.
    virtual int32_t podiumTeams(int32_t order[3])
    {
        order[0] = order[1] = order[2] = -1;
        return 0;
    }

    // Watching the timeline: a marker (index `marker` of track `track`) started or finished at
    // `elapsed` seconds of the sequence.
    virtual void markerStarted(uint32_t track, uint32_t marker, const SequencerMarker& record, float elapsed)
    {
        (void)track, (void)marker, (void)record, (void)elapsed;
    }
    virtual void markerFinished(uint32_t track, uint32_t marker, const SequencerMarker& record, float elapsed)
    {
        (void)track, (void)marker, (void)record, (void)elapsed;
    }
    // The sixth camera marker of a grid sequence started (the starting control is told as well).
    virtual void hideEventBoard() {}
};

} // namespace game
