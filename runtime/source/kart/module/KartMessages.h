// The kart's game-bus messages: one record per payload layout, header first and fields in their
// order, and the helpers that fill and send them at once through the kart's game services.
// Records hold live pointers (the Kart), valid only while the message is delivered, so they are
// never stored or sent over the network. Update thread only.
#pragma once
#include "gameplay/base/GameMessageBus.h"

#include <cstdint>

namespace game {

class Kart;

// "HONKHORN", "KARTRESETTRIGGERED", "KARTOUTOFFUEL", "TEAMPICKUPDROPPED", "KARTDAMAGED",
// "RACINGLINEONNONE", "RACINGLINEONBANK", "RACINGLINEONRELEASE", "RACINGLINEONBOOST".
struct KartMessage {
    GameMessageHeader header;
    Kart* kart;
};

// "KARTONROUGHGROUND" (wheel count), "DAMAGESTATECHANGED" (0 major, 1 minor, 2 none).
struct KartValueMessage {
    GameMessageHeader header;
    Kart* kart;
    uint32_t value;
};

// "AIRTIME" (s in the air), "RACINGLINEONCHARGE" (the charge level's maximum time, s).
// "COLLISIONWITHTERRAIN" carries the impact strength (0-10) in `seconds`' place.
struct KartTimeMessage {
    GameMessageHeader header;
    Kart* kart;
    float seconds;
};

// "OVERTAKEOPPONENT" (the overtaken kart), "OPPONENTLAPPED" (the lapped kart).
struct KartPairMessage {
    GameMessageHeader header;
    Kart* kart;
    Kart* other;
};

struct BoostAppliedMessage {
    GameMessageHeader header;
    uint32_t boost; // the boost code; its low byte is the kind
    Kart* kart;
    uint8_t started; // 1 a boost starts, 0 it ends
};

struct WrongWayMessage {
    GameMessageHeader header;
    uint8_t wrongWay;
    Kart* kart;
};

struct TrackPositionMessage {
    GameMessageHeader header;
    Kart* kart;
    uint32_t oldPosition; // 0 the leader
    uint32_t newPosition;
};

// "COLLISIONHIT" (a hazard or a kart contact knocks the kart) and "ACTUALCOLLISIONHIT" (the
// kart module applied it).
struct CollisionHitMessage {
    GameMessageHeader header;
    Kart* kart;
    uint8_t flag;   // 0 from the contact senders
    uint32_t value; // 1 from the contact senders; non-zero: the hit damages
};

// "WEAPONHIT", sent by a weapon that reaches a kart. The flags say the victim defended it.
struct WeaponHitMessage {
    enum Flags : uint32_t {
        kDefendedBlocked = 0x1,  // defended with result 13
        kDefendedReflected = 0x2 // defended with result 17
    };
    GameMessageHeader header;
    uint32_t kind;  // the power-up kind, 0-17
    Kart* attacker; // may be null
    Kart* victim;
    uint8_t detail;
    uint32_t values[2];
    float amounts[2];
    uint32_t flags;
};

// "ACTUALWEAPONHIT": a weapon hit the kart module applied to its victim; the fields of the
// "WEAPONHIT" it answers, without the flags.
struct ActualWeaponHitMessage {
    GameMessageHeader header;
    uint32_t kind;
    Kart* attacker;
    Kart* victim;
    uint8_t detail;
    uint32_t values[2];
    float amounts[2];
};

struct ForceKartVisMessage {
    GameMessageHeader header;
    uint32_t kartIndex; // 0-11
    uint8_t visible;    // 0 or 1
};

// One side of a route switch.
struct KartRouteSide {
    uint32_t routeId; // 0 the main route
    uint32_t routeSubId;
    uint8_t flags[3];
};

struct KartSwitchedRouteMessage {
    GameMessageHeader header;
    Kart* kart;
    KartRouteSide left;
    KartRouteSide entered;
};

// "RACINGLINEACTIVATED": the allowances of the line the kart just joined (s, s, s, m/s, s).
struct RacingLineActivatedMessage {
    GameMessageHeader header;
    Kart* kart;
    float maxPressBrake;
    float maxReleaseAccelerator;
    float maxTooSlow;
    float minSpeed;
    float maxTime; // the charge level's longest time
};

// "RACINGLINEPASS": the kart released its racing-line charge at `level` (0 none to 3).
struct RacingLinePassMessage {
    GameMessageHeader header;
    Kart* kart;
    uint32_t level;
};

// "ONKARTFINISH": a kart finished at `position` (0 first).
struct KartFinishMessage {
    GameMessageHeader header;
    Kart* kart;
    int32_t position;
};

// Senders. Each does nothing for a kart without game services.
void kartSendMessage(Kart& kart, const char* name); // a KartMessage
void kartSendValue(Kart& kart, const char* name, uint32_t value);
void kartSendTime(Kart& kart, const char* name, float seconds);
void kartSendBoostApplied(Kart& kart, uint32_t boost, bool started);
void kartSendWrongWay(Kart& kart, bool wrongWay);
// Only when the position changes.
void kartSendTrackPosition(Kart& kart, uint32_t oldPosition, uint32_t newPosition);
// "FORCEKARTVIS" for the kart at `kartIndex`, through `kart`'s services.
void kartSendForceVisibility(Kart& kart, uint32_t kartIndex, bool visible);

} // namespace game
