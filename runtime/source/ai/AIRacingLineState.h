// A computer driver's side of the kart's racing-line mechanic (charge, bank, release): started
// by the activation (the band drawn over the driver's racing_lines ability gives the banks it
// means to make), fed by the charge, bank and release messages and stepped each frame with the
// kart's running times; while the driver still means to bank it takes the throttle back. Half a
// second below the slow-speed threshold ends the attempt. One per driver, update thread only.
#pragma once
#include "ai/AIRacingLineChoice.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

struct AIKartControls;

struct AIRacingLineState {
    static constexpr int32_t kBankLimit = 3;
    static constexpr float kSlowLimit = 0.5f;     // s below the slow-speed threshold
    static constexpr float kThrottleShare = 0.75f; // of the charge, held before letting go

    AIRacingLineState() { reset(); }
    void reset();
    // The activation: the band (bankTarget) drawn at `skill` (the racing_lines curve at the
    // driver's ability), the start values kept; the release scale at most 0.5.
    void start(float skill, float m1, float releaseScale, float m3, float slowSpeed, float charge, BandDrawSeed seed);
    void onBank();
    void onRelease();
    // The running times; `throttleOn` and `braking` are the kart's two state flags.
    void update(float dt, float speed, bool throttleOn, bool braking, const qevo::QeVector4& position,
                const qevo::QeVector4& up);
    // The throttle taken back while banking (see the .cpp); maxBank the maxRacingLineBoost hint or 3.
    void limitThrottle(AIKartControls* controls, bool releasedArg, int32_t maxBank) const;

    AIRacingLineChoice choice; // the bands; chosenBand is bankTarget
    int32_t banked;
    bool active;
    bool released;
    float brakeTime, coastTime, throttleTime, slowTime; // s
    float releaseValue; // s left after a release
    float charge;
    float m1, releaseScale, m3, slowSpeed; // slowSpeed: m/s, the activation's fourth value
    qevo::QeVector4 position, up;
};

} // namespace game
