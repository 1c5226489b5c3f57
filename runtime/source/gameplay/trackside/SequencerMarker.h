// One timed marker of a sequencer track: its kind, its time, its started and finished flags and
// the fields of its kind. A marker is armed (neither flag set) while its sequence waits to play;
// the sequencer starts it once the elapsed time passes its time and updates it until it finishes.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

enum SequencerMarkerType : int32_t {
    eMarkerAnimationPlay = 0,
    eMarkerVFXPlay = 1,
    eMarkerCamera = 2,
    eMarkerFadeIn = 3,
    eMarkerFadeOut = 4,
    eMarkerUIMessage = 5,
};

// The camera object a camera marker spawned; 0 is none.
typedef uint64_t SequencerCameraId;

struct SequencerMarker {
    static constexpr uint32_t kCameraBytes = 256;

    int32_t markerType = eMarkerVFXPlay; // SequencerMarkerType
    float time = 0.0f;                    // s from the start of the sequence
    uint8_t started = 0;
    uint8_t finished = 0;

    // eMarkerAnimationPlay
    int32_t animId = -1;
    int32_t randomMin = -1;
    int32_t randomMax = -1;
    int32_t scriptedPlace = -1; // the podium place a scripted driver is stepped for
    int32_t step = -1;
    int32_t scriptedKart = -1;  // its kart index; -1 none

    // eMarkerCamera
    char camera[kCameraBytes] = {}; // asset URI of the camera animation
    float length = 0.0f;            // s the shot lasts
    int32_t relativeTrackId = -1;
    SequencerCameraId cameraObject = 0;
    qevo::QeMatrix4 transform = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    uint8_t cameraApplied = 0; // shown in viewport 0 already

    // The type of a marker type name ("MarkerAnimationPlay" ... "MarkerUIMessage"), ignoring
    // case; -1 for none of the six (or null).
    static int32_t typeOfName(const char* name);
};

} // namespace game
