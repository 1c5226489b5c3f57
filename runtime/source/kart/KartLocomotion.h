// The kart's motion block as the motion model keeps it: so far the velocity the speed readers
// use, the inputs, the per-frame factors, the motion carried over from a moving parent, and its
// links. The motion step itself comes with the motion model.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

class Kart;
class KartHandling;
struct KartContactInfo;

struct KartLocomotion {
    static constexpr uint32_t kFrameFactorCount = 7;

    // Links the block to the kart and its handling record and installs its world-contact
    // listener in the first free contact slot of the kart's physics block (none when all are
    // taken).
    void attach(Kart& owner, const KartHandling& handlingRecord);
    // Vectors and counters 0, frame factors 1, first-frame flag 1, contact indices -1.
    void reset();
    // The motion step; reads the frame factors. So far it only ends the first frame.
    void update(float dt);
    static void onWorldContact(Kart& kart, void* data, const KartContactInfo& contact);

    Kart* kart = nullptr;
    const KartHandling* handling = nullptr;
    qevo::QeVector4 localVelocity = {}; // world units per second in the kart's frame; z forward
    float steer = 0.0f;                 // -1..1
    float effectiveSteer = 0.0f;        // the steering the motion model applied last
    float throttle = 0.0f;              // 0..1
    float brake = 0.0f;                 // 0..1
    uint8_t braking = 0;                // the motion model's braking flag
    uint8_t impulsePending = 0;         // a push waits for the next motion step
    uint32_t driveDirection = 0;        // 0 neutral, 1 forward, 2 reverse
    float frameFactors[kFrameFactorCount] = {1, 1, 1, 1, 1, 1, 1};
    // Moving-parent motion since the last step, consumed by the motion model.
    qevo::QeVector4 carriedTranslation = {};
    qevo::QeVector4 carriedRotation = {};
    uint8_t carriedMotion = 0;
    uint8_t frozen = 0;
    uint8_t firstFrame = 1;
    uint8_t raceStarted = 0; // start-rev flag: set at the race start; while clear the kart stays in neutral
    void judgeStartBoost() {} // the start-line judgement comes with the racing-line battery
    int32_t contactIndex[2] = {-1, -1};
};

} // namespace game
