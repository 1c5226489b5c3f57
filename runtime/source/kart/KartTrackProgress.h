// The kart's track-progress record and position tracker in their least forms: what the kart's
// frame reads of them. Track progress fills them in with its Part.
#pragma once
#include <cstdint>

namespace game {

class TrackVolume;

struct KartTrackProgress {
    static constexpr int32_t kNoVolume = -1;
    static constexpr int32_t kVolumeKindNoGestures = 2; // rough ground asks no gesture in it

    void update(float dt);

    int32_t volumeKindA = kNoVolume; // the kind of the kart's volume of pair A
    TrackVolume* volume = nullptr;         // the kart's track volume now; not owned, may be null
    TrackVolume* previousVolume = nullptr; // the last one it had
    uint8_t facingBackwards = 0;
    uint8_t finished = 0;
    uint8_t respawning = 0; // a respawn sequence runs
};

struct KartPositionTracker {
    void updateDistance();
};

} // namespace game
