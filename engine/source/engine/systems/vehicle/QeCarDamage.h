// A car's mechanical damage model: eighteen damage levels 0..1 (six for the car, three for each
// wheel unit), raised by impacts that hit part boxes placed in the car, by the wheels' ground
// loads, gear changes and over-speeding, and for the engine by the heat a damaged radiator lets
// build up; from them the effect values the car step takes over. Levels only grow between
// resets, but for the engine's, which follows its temperature target down at once. Stepped
// inside the car's own job: the model's generator is the car's own (one per model), so cars on
// different workers never share it.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

class QeCar;
class QeIXmlTreeNode;

enum QeCarDamageLevelIndex : uint32_t {
    QE_DAMAGE_DRIVE_SHAFT = 0,
    QE_DAMAGE_TURBO = 1,
    QE_DAMAGE_RADIATOR = 2,
    QE_DAMAGE_ENGINE = 3,
    QE_DAMAGE_EXHAUST = 4,
    QE_DAMAGE_GEARBOX = 5,
    QE_DAMAGE_WHEEL_FIRST = 6,       // + wheel
    QE_DAMAGE_SUSPENSION_FIRST = 10, // + wheel
    QE_DAMAGE_BRAKE_FIRST = 14,      // + wheel
    QE_DAMAGE_LEVELS = 18,
};

// The part boxes: 0..3 the wheels, then the car's parts.
enum QeCarDamageBoxIndex : uint32_t {
    QE_DAMAGE_BOX_GEARBOX = 4,
    QE_DAMAGE_BOX_DRIVE_SHAFT = 5,
    QE_DAMAGE_BOX_TURBO = 6,
    QE_DAMAGE_BOX_RADIATOR = 7,
    QE_DAMAGE_BOX_EXHAUST = 8,
    QE_DAMAGE_BOXES = 9,
};

static constexpr int32_t QE_CAR_DRIVEABLE = 7;
static constexpr uint32_t QE_DAMAGE_PARAMS = 66;
static constexpr uint32_t QE_DAMAGE_STATE_VALUES = 24; // 18 levels, 2 lock scales, 4 misalignments

// The parameter numbers the rules read (the others are kept for tools).
enum QeCarDamageParam : uint32_t {
    QE_DP_DRIVESHAFT_STRENGTH = 0,
    QE_DP_DRIVESHAFT_POWER_LOSS = 3,
    QE_DP_DRIVESHAFT_START = 4,
    QE_DP_TURBO_STRENGTH = 5,
    QE_DP_TURBO_LOSS = 8,
    QE_DP_TURBO_START = 9,
    QE_DP_SUSPENSION_STRENGTH = 10,
    QE_DP_SUSPENSION_SPRING_LOSS = 13,
    QE_DP_SUSPENSION_LOCK_SCALE = 14,
    QE_DP_SUSPENSION_START = 15,
    QE_DP_WHEEL_STRENGTH = 16,
    QE_DP_WHEEL_RESISTANCE = 19,
    QE_DP_WHEEL_WOBBLE = 20,
    QE_DP_WHEEL_MISALIGN = 21,
    QE_DP_WHEEL_STEER_WOBBLE = 22,
    QE_DP_WHEEL_START = 23,
    QE_DP_WHEEL_FULL = 24,
    QE_DP_WHEEL_MIN_EFFECT = 25,
    QE_DP_WHEEL_VISUAL_ANGLE = 26,
    QE_DP_WHEEL_VISUAL_DISPLACEMENT = 27,
    QE_DP_WHEEL_TERMINAL = 28,
    QE_DP_BRAKE_LOSS = 29,
    QE_DP_BRAKE_MIN_FORCE = 30,
    QE_DP_BRAKE_MAX_FORCE = 31,
    QE_DP_BRAKE_START = 32,
    QE_DP_REAR_SPOILER_DOWNFORCE_LOSS = 33,
    QE_DP_FRONT_SPOILER_TEMPERATURE = 34,
    QE_DP_RADIATOR_STRENGTH = 35,
    QE_DP_RADIATOR_TEMPERATURE = 38,
    QE_DP_RADIATOR_START = 39,
    QE_DP_ENGINE_HEAT_RATE = 40,
    QE_DP_ENGINE_POWER_LOSS = 41,
    QE_DP_ENGINE_CUTOUT = 42,
    QE_DP_ENGINE_CUTOUT_START = 43,
    QE_DP_ENGINE_START = 44,
    QE_DP_EXHAUST_STRENGTH = 45,
    QE_DP_EXHAUST_LOSS = 48,
    QE_DP_EXHAUST_START = 49,
    QE_DP_GEARBOX_STRENGTH = 50,
    QE_DP_GEARBOX_VULNERABLE_TIME = 53,
    QE_DP_GEARBOX_PER_CHANGE = 54,
    QE_DP_GEARBOX_START = 55,
    QE_DP_GEARBOX_OVERREV = 56,
    QE_DP_GEARBOX_MAX_EFFECT = 57,
    QE_DP_MIN_COLLISION = 58,
    QE_DP_MAX_COLLISION = 59,
    QE_DP_MIN_LANDING = 60,
    QE_DP_MAX_LANDING = 61,
    QE_DP_IMPACT_RADIUS = 62,
    QE_DP_MAJOR_SCALE = 63,
    QE_DP_MINOR_SCALE = 64,
    QE_DP_TERMINAL_SPEED = 65,
};

struct QeCarDamageBox {
    QeVector4 centre;   // car frame, w 1
    QeVector4 halfSize; // w 1
    uint8_t present;
};

struct QeCarDamageState {
    float values[QE_DAMAGE_STATE_VALUES];
};

struct QeCarDamageParams {
    float values[QE_DAMAGE_PARAMS];

    // Reads the sections below `root` (a missing element or attribute keeps its value); the
    // chances of each strength are normalised when they add up to more than 1.
    void read(const QeIXmlTreeNode& root);
    // The parameters as a damage document (the sections and keys `read` takes, every value
    // exactly), NUL-terminated; *written its length. 28 when `capacity` is too small.
    QEerrno write(char* out, uint32_t capacity, uint32_t* written) const;
    void normaliseChances();
};

struct QeCarDamageEffects {
    float engineTemperatureTarget;
    float enginePowerFraction;
    float farWheelPowerScale;
    float steeringWobbleScale;
    float lockScale[2]; // left, right
    float cutoutFrequency;
    float downforceScale;
    float gearboxEffect;
    bool stalled;
    float springScale[4];
    float rotationalResistance[4];
    float wobbleAngle[4];
    float misalignAngle[4];
    float brakeScale[4];
    uint8_t fullEffect[4];
};

class QeCarDamage {
public:
    float levels[QE_DAMAGE_LEVELS];
    float lockScale[2];
    float misalign[4];
    QeCarDamageBox boxes[QE_DAMAGE_BOXES];
    QeCarDamageState* boundState; // may be null; every reset copies it in
    QeCar* car;                   // null until the car binds it
    QeCarDamageParams params;
    char damageFileName[32];
    QeCarDamageEffects effects;
    int32_t lastGear;
    float vulnerableTime; // s
    float globalDamageScale;
    bool stalled;
    bool boxDisplay;
    uint8_t notificationsEnabled;
    int32_t state; // QE_CAR_DRIVEABLE after every reset
    uint8_t lostWheel;
    uint8_t wheelLossArmed;
    uint8_t damageBlocked;
    int32_t randomState; // the model's own generator, 200679 at initialisation
    float drawnMisalignment; // the parameters the wheels' misalignment and lock scales were drawn from
    float drawnLockScale;

    void init();
    // The generator's start moved by the race seed (the default seed 1 keeps it at 200679), so
    // each car draws its own sequence whichever worker steps it.
    void seedDraws(uint64_t raceSeed);
    void reset();
    // The part boxes of the description's "HANDLINGDAMAGE" (centres moved by origin) and the
    // damage file it names ("cars/<name>.hdm" in damageFileName, which the car's creator reads);
    // when it names none, the standard parameters from `standard` (none given: they stay as
    // they are).
    void readParameters(const QeIXmlTreeNode* descriptionRoot, const QeVector4& origin,
                        const QeIXmlTreeNode* standard);
    // Kinds 0..17 of the damage kind table; any other changes nothing. Nothing is recomputed.
    void setLevel(int32_t kind, float value);
    float levelOfKind(int32_t kind) const; // 0 for any other kind
    // true when the impact was strong enough to damage. point: world; amount: impulse-like, >= 0.
    bool impact(const QeVector4& point, float amount, bool landing);
    void step(float dt);
    // Each wheel's level is at least how bent its mount is: its axle's turn against parameter
    // 26 (degrees of full damage), its hub's shift against parameter 27 (m).
    void wheelDeformation();
    void computeEffects();
    float effectFactor(uint32_t wheel) const; // 0 past wheel 3
    float draw();                             // 0..1

private:
    float factorOf(float level) const;
    // Each undamaged wheel's misalignment and each undamaged side's lock scale, drawn afresh.
    void drawWheelScales();
    bool hitPart(float* level, const QeVector4& p, float severity, uint32_t strength, uint32_t box);
};

// norm(level, s): how far a level is past the start s of its effect, 0..1.
float qeCarDamageNorm(float level, float start);

} // namespace qevo
