// The kart's input block: each frame, first in the kart's update, it turns a local player's
// actions (read through the kart's input component) or a computer driver's controls into the
// motion block's steering and pedals, the power-up requests, the look-behind flag, the reset
// action and the idle timer. Remote karts are not read here. Update thread only.
#pragma once
#include <cstdint>

namespace qevo {
class QeGameComponent;
}

namespace game {

class Kart;

// What a computer driver asks of its kart this frame.
struct KartControls {
    float steer = 0.0f;    // -1..1, positive right
    float throttle = 0.0f; // 0 to 1
    float brake = 0.0f;    // 0 to 1
    uint8_t fireForwards = 0;
    uint8_t fireBackwards = 0;
    uint8_t use = 0;
    uint8_t drop = 0;
};

// The input system's mouse record, read for a player on the device named "keyboard".
struct KartMouseRecord {
    uint8_t keys[3] = {}; // first: throttle, second: look behind, third: brake
    int16_t wheel[2] = {}; // first negative: fire backwards; second positive: fire forwards
};

struct KartInput {
    enum FireRequest : uint32_t { FIRE_NONE = 0, FIRE_ALTERNATIVE = 1, FIRE_FORWARDS = 2, FIRE_BACKWARDS = 3 };
    static constexpr float kFireThreshold = 0.9f; // analogue fire and look behind

    void update(float dt);
    // The raw values of "Accelerate", "Brake", "Steer Left" and "Steer Right" of the kart's
    // input component; 0 without one or while a computer driver holds the kart.
    void readRawActions(float out[4]) const;

    Kart* kart = nullptr;
    qevo::QeGameComponent* inputComponent = nullptr; // the object's "Input" component; may be null
    float idleTime = 0.0f;                           // s without input
    uint8_t enabled = 1;
    uint8_t anyInput = 0;          // last frame had input
    uint8_t altFireAtUsePress = 0; // alternative fire was down when a held use began
    uint8_t lookBehind = 0;
    uint8_t punchDrunk = 0;        // the Punch Drunk modifier: a person's steering is reversed
    uint8_t fireHeld = 0;          // a use press is held under a hold-to-fire team modifier
    float holdClock = 0.0f;        // s since that press
    uint32_t fireRequest = FIRE_NONE;
};

} // namespace game
