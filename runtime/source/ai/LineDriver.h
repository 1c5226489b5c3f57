// The line-following driver the AI manager answers with until the computer drivers come: steer
// toward the track-space frame a look-ahead distance along the volumes, throttle held, brake
// before a tight bend, each kart keeping its own lane. Reads only the kart's transform, speed and current volume; no state.
#pragma once

namespace game {

class Kart;
struct KartControls;
class TrackVolume;
struct LineDriverTuning {
    float lookAhead = 12.0f;     // m ahead at standstill
    float lookAheadPerSpeed = 0.5f; // further m per m/s
    float fullLockAngle = 0.6f;  // rad off the target that gives full steer
    float bendCosine = 0.8f;     // the frame ahead turned further than this from the kart: a bend
    float bendSpeed = 22.0f;     // m/s above which a bend is braked for
    float laneShare = 0.5f;      // of each side's width a kart may keep its lane in
};

// Controls for a kart standing `localDistance` m into `volume` (null: straight on, throttle).
// `transform` rows are right, up, forward, position.
void lineDriverControls(const TrackVolume* volume, float localDistance, const float transform[16], float speed,
                        const LineDriverTuning& tuning, KartControls* out);
// The same for a kart from its track progress.
void lineDriverControls(const Kart& kart, const LineDriverTuning& tuning, KartControls* out);

} // namespace game
