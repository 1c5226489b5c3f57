// A car's driver inputs, transmission modes and step events: the twelve control slots through
// which scripts, network replication and tools drive a car, the three transmission flags behind
// the five modes, and the short queue of events one step reports to the car's owner.
#pragma once
#include <cstdint>

namespace qevo {

enum QeCarControl : uint32_t {
    QE_CAR_CONTROL_STARTER = 0,      // byte
    QE_CAR_CONTROL_THROTTLE = 1,     // float 0..1
    QE_CAR_CONTROL_BRAKE = 2,        // float 0..1
    QE_CAR_CONTROL_SHIFT_UP = 3,     // byte, one-shot
    QE_CAR_CONTROL_SHIFT_DOWN = 4,   // byte, one-shot
    QE_CAR_CONTROL_SELECT_GEAR = 5,  // int: 1..8 forward, 9 neutral, 10 or negative reverse, 0 none
    QE_CAR_CONTROL_STEERING = 6,     // float -1..1, stored negated
    QE_CAR_CONTROL_CLUTCH = 7,       // float 0..1, 1 fully disengaged
    QE_CAR_CONTROL_HANDBRAKE = 8,    // byte
    QE_CAR_CONTROL_RESERVED = 9,     // byte
    QE_CAR_CONTROL_BOOST = 10,       // byte
    QE_CAR_CONTROL_GEAR_REQUEST = 11, // int 0..10; QE_CAR_NO_GEAR_REQUEST none
};

static constexpr uint32_t QE_CAR_CONTROL_SLOTS = 12;
// The steering set-up slots after the controls, kept through resets.
static constexpr uint32_t QE_CAR_STEERING_PAD_MODE = 12; // int: 1 pad steering, 0 direct
static constexpr uint32_t QE_CAR_STEERING_SETUP_SLOTS = 7;
static constexpr int32_t QE_CAR_NO_GEAR_REQUEST = 11;

// Twelve 32-bit slots, then the steering set-up values written at creation.
struct QeCarControls {
    uint32_t slots[QE_CAR_CONTROL_SLOTS + QE_CAR_STEERING_SETUP_SLOTS];

    void clear();
    float getFloat(uint32_t slot) const;
    void setFloat(uint32_t slot, float value);
    uint8_t getByte(uint32_t slot) const { return uint8_t(slots[slot] & 0xFFu); }
    void setByte(uint32_t slot, uint8_t value) { slots[slot] = (slots[slot] & ~0xFFu) | value; }
    int32_t getInt(uint32_t slot) const { return int32_t(slots[slot]); }
    void setInt(uint32_t slot, int32_t value) { slots[slot] = uint32_t(value); }
};

enum QeCarTransmissionMode : int32_t {
    QE_CAR_MODE_AUTO = 0,             // automatic shifting
    QE_CAR_MODE_MANUAL = 1,           // nothing automatic
    QE_CAR_MODE_AUTO_CLUTCH = 2,      // manual shifting with an automatic clutch
    QE_CAR_MODE_FULL_AUTO = 3,        // automatic shifting and clutch
    QE_CAR_MODE_FULL_AUTO_REVERSE = 4, // as 3, and the brake pedal reverses
};

enum QeCarGear : int32_t {
    QE_CAR_GEAR_NEUTRAL = 0,
    QE_CAR_GEAR_FIRST = 1,
    QE_CAR_GEAR_LAST_FORWARD = 8,
    QE_CAR_GEAR_SELECT_NEUTRAL = 9, // as a select-gear request; no ratio of its own
    QE_CAR_GEAR_REVERSE = 10,
};
static constexpr uint32_t QE_CAR_GEAR_SLOTS = 11; // indexed by gear number

struct QeCarHandling;

// Ratios are road speed per engine speed at the driven wheel's rim over the rim radius: road
// speed = engine speed x ratio x driven wheel radius (reverse negative). Gear 0 holds first's.
struct QeCarTransmission {
    int32_t gear;          // QeCarGear
    int32_t topGear;       // the highest of 1..10 with a positive ratio; 1 when none
    uint8_t autoShift;     // A
    uint8_t autoClutch;    // B
    uint8_t brakeReverses; // C
    float ratios[QE_CAR_GEAR_SLOTS];
    float upshiftSpeed[QE_CAR_GEAR_SLOTS];   // m/s, gears 1..9
    float downshiftSpeed[QE_CAR_GEAR_SLOTS]; // m/s, gears 1..10
    float sinceUpshift;    // s
    float sinceDownshift;  // s
    float sinceGearChange; // s

    // false, nothing changed, for a mode outside 0..4.
    bool setMode(int32_t mode);
    int32_t getMode() const;
    void setRatios(const QeCarHandling& handling);
    // U and D from the power curve; drivenRadius is the first driven wheel's, m.
    void computeShiftSpeeds(const QeCarHandling& handling, float drivenRadius);
    float ratio(int32_t g) const { return g >= 0 && g < int32_t(QE_CAR_GEAR_SLOTS) ? ratios[g] : 0.0f; }
    // The gear the one-shot requests of `controls` ask for, starting from the current gear;
    // clears the requests it takes and resets the shift timers. skip: a worn gearbox that jumps
    // the gear below the top.
    int32_t chooseGear(QeCarControls& controls, bool skip);
};

enum QeCarEventCode : int32_t {
    QE_CAR_EVENT_SHIFT_CLASH = 0,   // a change without the clutch, or a missed shift
    QE_CAR_EVENT_GEAR_CHANGED = 1,
    QE_CAR_EVENT_CREATED = 2,
    QE_CAR_EVENT_TOUCHDOWN = 3, // a wheel touched down after more than 0.5 s in the air
    QE_CAR_EVENT_BOOST_STARTED = 7,
    QE_CAR_EVENT_BOOST_RECHARGED = 10,
};

// Four codes per step; the owner reads them through its listener.
struct QeCarEventQueue {
    static constexpr uint32_t kCapacity = 4;
    int32_t codes[kCapacity];
    uint32_t count;

    bool push(int32_t code); // false, dropped, when four are queued
    void clear() { count = 0; }
};

} // namespace qevo
