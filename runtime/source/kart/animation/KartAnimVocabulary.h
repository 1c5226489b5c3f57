// The fixed vocabulary through which the game drives the kart and driver networks: 34 scalar
// control-parameter slots (two of them share "fidget_variations"), 6 vector targets, 43 request
// slots (three bound to "boost", two to "ars_in_the_air"; each slot keeps its own id) and the
// state-node tables of the kart (16 entries) and the driver (5). Read-only tables.
#pragma once
#include <cstdint>

namespace game {

enum class KartParamBinding : uint8_t { Raw, FixedGraph, NamedGraph, NamedThenRaw };

struct KartParamSlot {
    const char* name;        // network parameter, looked up as "ControlParameters|<name>"
    KartParamBinding binding;
    const char* record;      // game-value record of a named graph; null otherwise
    uint8_t variations;      // bound of the variation choice; 0 for none
    bool mirrored;           // copied into the driver network every frame
};

constexpr uint32_t kKartParamSlots = 34;
constexpr uint32_t kKartVectorTargets = 6;
constexpr uint32_t kKartRequests = 43;
constexpr uint32_t kKartStateNodes = 16;
constexpr uint32_t kDriverStateNodes = 5;
constexpr uint32_t kDriverUndamagedNode = 4; // "...|StateMachine_undamag": gestures may play

extern const KartParamSlot kKartParams[kKartParamSlots];
extern const char* const kKartVectorNames[kKartVectorTargets];
extern const char* const kKartRequestNames[kKartRequests];
// Null entries stay absent. The bubble entry (14) has a second, older name.
extern const char* const kKartStateNodeNames[kKartStateNodes];
extern const char* const kKartBubbleNodeFallback;
extern const char* const kDriverStateNodeNames[kDriverStateNodes];

// Slots and requests other code names.
enum KartParamSlotIndex : uint32_t {
    eParamAcceleration = 0, eParamRevving = 1, eParamFidgets5 = 2, eParamFidgets2 = 3, eParamSpeed = 4,
    eParamLean = 5, eParamCorner = 6, eParamBrake = 8, eParamJumpCycle = 10, eParamJumpLand = 11,
    eParamHitDirection = 12, eParamLookBack = 13, eParamDamage = 14, eParamDoubleDamage = 15,
    eParamMagicReaction = 19, eParamTakeDamageStages = 20, eParamQuickBoost = 21, eParamBrakeSmooth = 22,
    eParamSteeringWheel = 23, eParamGesVars = 24, eParamGestureLeftRight = 33
};
enum KartRequestIndex : uint32_t {
    eReqStartFidgets = 0, eReqEndFidgets = 1, eReqPlayFidget = 2, eReqFidgetIdle = 3, eReqFidgetRelax = 4,
    eReqFidgetChill = 5, eReqArsInTheAir = 6, eReqBackToNormal = 7, eReqBoost = 8, eReqBoost2 = 9,
    eReqWheelSpin = 10, eReqBoost3 = 11, eReqGearUp = 12, eReqTakeDamage = 26, eReqMagicBubble = 33,
    eReqMagicBottle = 28, eReqMagicTeleport = 29, eReqMagicTeleportEnd = 31, eReqMagicWetTyre = 35, eReqPitStop = 38, eReqGesStart = 39,
    eReqArsInTheAir2 = 41, eReqReset = 42
};

} // namespace game
