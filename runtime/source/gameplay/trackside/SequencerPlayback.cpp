// The sequencer's playback: selecting a sequence, beginning it, advancing its markers, polling
// for its end (with "Skip") and ending it. The markers' own steps are here too, one function per
// kind and operation; every effect on the game goes through the services.
#include "base/core/hashing/QeMd5.h"
#include "gameplay/trackside/SequencerMarker.h"
#include "gameplay/trackside/SequencerSequence.h"
#include "gameplay/trackside/SequencerServices.h"
#include "gameplay/trackside/SequencerSystem.h"
#include "gameplay/trackside/SequencerTrack.h"
#include "ui/controls/SequencerControl.h"

namespace game {

using namespace qevo;

static constexpr int32_t kPodiumPlaces = 12; // podium places (and grid karts) 0 to 11

// The selection is cleared first, so a kind without a matching sequence leaves nothing selected,
// and begin, update and endPlayback then have no sequence to act on.
void SequencerSystem::select(int32_t kind)
{
    selected = nullptr;
    const bool known = kind == eTriggerStartRace || (kind >= eTriggerEndRaceP1 && kind <= eTriggerEndRaceP6);
    for (uint32_t i = 0; known && i < getSequenceCount(); ++i)
        if ((*sequences)[i]->trigger == kind)
            selected = (*sequences)[i]; // the last one in document order wins
    if (kind <= eTriggerStartRace)
        hideSetPieces();
    else
        applyPodiumColours();
}

// The podiums are coloured even when no sequence is selected; only showing the set pieces needs
// one.
void SequencerSystem::applyPodiumColours()
{
    int32_t order[3] = {-1, -1, -1};
    const int32_t teamMode = services->podiumTeams(order);
    QeVector4 colours[4];
    podiumColours(teamMode, order, colours);
    lightPodiums(colours);
    if (selected != nullptr)
        showSpawnsOf(*selected, true);
}

void SequencerSystem::sendPodiumPositions()
{
    if (selected == nullptr || selected->isGrid())
        return;
    for (uint32_t i = 0; i < selected->tracks.size(); ++i) {
        const SequencerTrack& track = *selected->tracks[i];
        // Tracks without a set piece or without a driver id have no place to send and are passed
        // over.
        if (track.spawn != nullptr && track.animTrackId != -1)
            services->sendSetPosition(track.animTrackId, track.position);
    }
}

// Relative to the drivers' set piece in a podium sequence (or without a relative track), to the
// track of the named kart in a grid sequence; the identity when that track has no set piece.
QeMatrix4 SequencerSystem::cameraTransform(const SequencerSequence& sequence, const SequencerMarker& marker) const
{
    QeMatrix4 transform;
    qeMatrixIdentity(&transform);
    for (uint32_t i = 0; i < sequence.tracks.size(); ++i) {
        const SequencerTrack& track = *sequence.tracks[i];
        // In a podium sequence the first animation track decides and the search stops there, even
        // if that track has no set piece, in which case the identity stays.
        if (marker.relativeTrackId == -1 || !sequence.isGrid()) {
            if (track.type == SequencerTrack::eTrackAnimation) {
                if (track.spawn != nullptr)
                    transform = track.position;
                break;
            }
        } else if (track.animTrackId == marker.relativeTrackId) {
            if (track.spawn != nullptr)
                transform = track.position;
            break;
        }
    }
    return transform;
}

void SequencerSystem::spawnCameras(SequencerSequence& sequence)
{
    for (uint32_t i = 0; i < sequence.tracks.size(); ++i) {
        SequencerTrack& track = *sequence.tracks[i];
        if (track.type != SequencerTrack::eTrackCamera)
            continue;
        for (uint32_t j = 0; j < track.markers.size(); ++j) {
            SequencerMarker& marker = *track.markers[j];
            if (marker.markerType != eMarkerCamera)
                continue;
            marker.transform = cameraTransform(sequence, marker);
            // Camera objects are made when the sequence begins, well before their markers start.
            // The marker keeps both the id and the transform, because startCamera needs them later
            // and resetMarker has to remove objects whose shot never came.
            marker.cameraObject = services->spawnCamera(j, hashStringMd5(marker.camera), marker.transform);
        }
        break; // only the first camera track has camera objects
    }
}

void SequencerSystem::begin()
{
    // Cleared before the null test, so an end requested during an earlier playback cannot finish
    // this one.
    ended = 0;
    if (selected == nullptr)
        return;
    SequencerSequence& sequence = *selected;
    sequence.elapsed = 0.0f;
    spawnCameras(sequence);
    sequence.playing = 1;
    // The names belong to podiums with a winner: triggers 2 to 6 pass, while the grid (0) and the
    // no-win podium (1) do not. endPlayback uses the same test, which keeps start and stop paired.
    if (sequence.trigger >= eTriggerEndRaceP1)
        services->startPodiumNames();
    if (sequence.trigger != eTriggerNone)
        services->sequenceBegins(sequence.kind());
    // The layout has to be read before it is replaced by 0, since endPlayback restores this saved
    // value.
    savedLayout = services->getViewportLayout();
    services->setViewportLayout(0);
    services->sendMessage(sequence.isGrid() ? "RACE_FLOW_GRID_BEGIN" : "RACE_FLOW_PODIUM_BEGIN");
    services->setKartDetail(true);
}

QEerrno SequencerSystem::update(float timeStep)
{
    if (selected != nullptr && selected->playing != 0)
        advance(*selected, timeStep);
    return QE_OK;
}

// A marker starts on the first update whose elapsed time is past its own, so one at time 0 waits
// for the first update with a positive step, never for begin.
void SequencerSystem::advance(SequencerSequence& sequence, float timeStep)
{
    sequence.elapsed += timeStep;
    for (uint32_t i = 0; i < sequence.tracks.size(); ++i) {
        SequencerTrack& track = *sequence.tracks[i];
        for (uint32_t j = 0; j < track.markers.size(); ++j) {
            SequencerMarker& marker = *track.markers[j];
            // Starting and updating are separate branches, so a marker needs at least two updates
            // to finish. With steps of 0.5 s, a marker at 1.0 is not started at elapsed 1.0 but at
            // 1.5, and one without a duration finishes at 2.0.
            if (sequence.elapsed > marker.time && marker.started == 0) {
                startMarker(sequence, track, marker);
                services->markerStarted(i, j, marker, sequence.elapsed);
            } else if (marker.started != 0 && marker.finished == 0) {
                updateMarker(sequence, marker);
                if (marker.finished != 0)
                    services->markerFinished(i, j, marker, sequence.elapsed);
            }
        }
    }
}

// Returns true when playback is over, and leaves the clean-up to endPlayback. With nothing
// selected it is over at once. Online, the skip button and its timer are ignored, so only the
// ended flag or the last marker finishes a sequence.
bool SequencerSystem::updatePlayback(float timeStep)
{
    if (skipping != 0)
        skipTimer -= timeStep;
    if (selected == nullptr)
        return true;
    if (!services->isOnline()) {
        // A skipped grid ends immediately, but a podium fades out first. With a fade time of 0.5 s
        // and steps of 0.2 s, the call that sees the press returns false, the next two leave 0.3
        // and 0.1, and the third reaches -0.1 and returns true. Further presses meanwhile change
        // nothing.
        if (selected->skippable != 0 && services->skipPressed()) {
            if (selected->isGrid())
                return true;
            if (skipping == 0) {
                services->fadeOut();
                skipping = 1;
                return false;
            }
        }
        if (skipping != 0 && skipTimer < 0.0f)
            return true;
    }
    if (ended != 0)
        return true;
    return selected->isFinished();
}

void SequencerSystem::endPlayback()
{
    // The skip state is reset even without a selection, so that the next playback starts with a
    // full fade time.
    skipTimer = skipFadeTime;
    skipping = 0;
    ended = 0;
    if (selected == nullptr)
        return;
    SequencerSequence& sequence = *selected;
    sequence.playing = 0;
    sequence.flag = 0;
    // Each marker is reset whether or not it was started, because a sequence can be cut short with
    // camera objects still waiting and a fade still in force.
    for (uint32_t i = 0; i < sequence.tracks.size(); ++i)
        for (uint32_t j = 0; j < sequence.tracks[i]->markers.size(); ++j)
            resetMarker(*sequence.tracks[i]->markers[j]);
    services->sequenceReset(sequence.kind());
    // Camera cuts are counted per playback, so the first shot of the next one is number 1 again.
    cameraMarkers = 0;
    services->clearCelebration();
    services->setViewportLayout(savedLayout);
    if (sequence.trigger >= eTriggerEndRaceP1)
        services->stopPodiumNames();
    services->sendMessage(sequence.isGrid() ? "RACE_FLOW_GRID_END" : "RACE_FLOW_PODIUM_END");
    services->restoreGameCamera();
    // This has to follow the marker resets, which leave each marker flagged as finished. Without
    // it the next playback would start no marker and count as finished straight away.
    sequence.rearm();
    sequence.elapsed = 0.0f;
    services->setKartDetail(false);
}

void SequencerSystem::startMarker(SequencerSequence& sequence, SequencerTrack& track, SequencerMarker& marker)
{
    switch (marker.markerType) {
    case eMarkerAnimationPlay:
        startAnimation(sequence, track, marker);
        break;
    case eMarkerCamera:
        startCamera(sequence, marker);
        break;
    case eMarkerFadeIn:
        services->fadeIn();
        break;
    case eMarkerFadeOut:
        services->fadeOut();
        break;
    // Effect and message markers have no action here; they are only flagged as started and finish
    // on their next update.
    default:
        break;
    }
    // Set even when startAnimation returned early for a track that names no driver, so such a
    // marker still finishes and cannot hold up the sequence.
    marker.started = 1;
}

void SequencerSystem::updateMarker(SequencerSequence& sequence, SequencerMarker& marker)
{
    if (marker.markerType == eMarkerCamera) {
        updateCamera(sequence, marker);
    } else if (marker.markerType == eMarkerAnimationPlay && marker.scriptedKart >= 0) {
        // startAnimation has already run step 0, so the first update runs step 1. The marker
        // remains unfinished for as long as the service answers false.
        ++marker.step;
        marker.finished = services->animatePodiumStep(sequence.elapsed, marker.scriptedPlace, marker.scriptedKart,
                                                      marker.step)
                              ? 1
                              : 0;
        // Once the driver is done, the kart index is given up, so the marker no longer refers to
        // it.
        if (marker.finished != 0)
            marker.scriptedPlace = marker.scriptedKart = -1;
    } else {
        marker.finished = 1;
    }
}

void SequencerSystem::resetMarker(SequencerMarker& marker)
{
    switch (marker.markerType) {
    case eMarkerAnimationPlay:
        marker.scriptedPlace = marker.step = -1;
        marker.scriptedKart = -1;
        break;
    case eMarkerCamera:
        services->setPreRace(false);
        // The object still exists here if the shot was cut short or never started; a shot that ran
        // its length has already set the id to 0.
        if (marker.cameraObject != 0)
            services->despawnCamera(marker.cameraObject);
        marker.cameraObject = 0;
        services->restoreGameCamera();
        marker.cameraApplied = 0;
        break;
    case eMarkerFadeOut:
        // Undoes the fade, so a sequence that ends on a fade-out does not leave the game's picture
        // dark.
        services->fadeIn();
        break;
    default:
        break;
    }
    marker.started = marker.finished = 1;
}

// A podium place whose driver the sequencer steps itself is stepped here; any other driver of
// places 0 to 11 is asked through the driver animation's message. Other track ids name no driver.
void SequencerSystem::startAnimation(SequencerSequence& sequence, SequencerTrack& track, SequencerMarker& marker)
{
    if (track.animTrackId < 0 || track.animTrackId >= kPodiumPlaces)
        return;
    // Grid drivers are not stepped by the sequencer: the index is forced to -1, and they go
    // through the message at the end.
    const int32_t kart = sequence.isGrid() ? -1 : services->scriptedPodiumKart(track.animTrackId);
    if (kart >= 0) {
        marker.scriptedPlace = track.animTrackId;
        marker.scriptedKart = kart;
        marker.step = 0;
        // The result is not used, so even an animation that is over at step 0 is finished by
        // updateMarker, not here.
        services->animatePodiumStep(0.0f, marker.scriptedPlace, kart, 0);
        return;
    }
    services->sendTrackAnimation(track.animTrackId, marker.animId, marker.randomMin, marker.randomMax);
}

void SequencerSystem::startCamera(SequencerSequence& sequence, SequencerMarker& marker)
{
    if (marker.cameraObject != 0)
        services->startCamera(marker.cameraObject, marker.transform);
    // The count goes up before it is reported and compared, so shots are numbered from 1, and a
    // marker without a camera object counts too.
    ++cameraMarkers;
    services->sequenceCameraCut(sequence.kind(), cameraMarkers);
    if (sequence.isGrid() && cameraMarkers == kHideEventBoardShot) {
        if (startingControl != nullptr)
            startingControl->hideEventBoard();
        services->hideEventBoard();
    }
    // A shot tied to a particular track turns the pre-race state on and any other shot turns it
    // off; resetMarker turns it off at the end.
    services->setPreRace(marker.relativeTrackId != -1);
}

void SequencerSystem::updateCamera(SequencerSequence& sequence, SequencerMarker& marker)
{
    // The camera is shown on the first update after the marker's start, and only once, while the
    // listener below is moved to it on each update.
    if (marker.cameraApplied == 0) {
        marker.cameraApplied = 1;
        if (marker.cameraObject != 0)
            services->showCamera(marker.cameraObject);
    }
    if (marker.cameraObject != 0)
        services->listenFromCamera(marker.cameraObject);
    // The shot's end is measured from the marker's own time, not from when it was started: time 2
    // and length 3 end it on the first update past 5 s.
    if (sequence.elapsed > marker.time + marker.length) {
        if (marker.cameraObject != 0)
            services->despawnCamera(marker.cameraObject);
        // Clearing the id keeps resetMarker from despawning the same object a second time.
        marker.cameraObject = 0;
        marker.finished = 1;
    }
}

} // namespace game
