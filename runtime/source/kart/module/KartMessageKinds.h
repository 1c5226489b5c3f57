// The kart's message handler: turns the kart messages of the game bus into the numbered message
// kinds that the game audio hears (driver voice lines 6-228, kart message sounds 510-553) and
// hands each to its kart (`Kart::onMessageKind`). Sound only: it never changes kart state.
// Update thread only.
#pragma once
#include "gameplay/base/GameMessageBus.h"

#include <cstdint>

namespace game {

class Kart;

// The message kinds the kart messages give; the numbers are the game audio's.
enum KartMessageKind : uint32_t {
    kKindLongJump = 101,       // landed after a long time in the air
    kKindBumped = 102,         // another kart ran into this one
    kKindKnocked = 103,        // a collision hit was applied, or a hard knock against the scenery
    kKindWeaponHitVictim = 156,
    kKindBoostStarted = 157, // a driver line of its own: the message mapping has no boost
    kKindLappedOpponent = 202,
    kKindDamaged = 206,
    kKindOvertook = 208,
    kKindWeaponHitAttacker = 209,
    kKindOvertaken = 210,
    kKindFinishedFirst = 213,
    kKindFinishedPodium = 217, // second or third
    kKindLostPlace = 220,
    kKindGainedPlace = 221,
    kKindSetBack = 222,        // lapped, or out of fuel
    kKindFinishedLow = 223,    // seventh or lower
    kKindWrongWay = 224,
    kKindFinishedMidfield = 227, // fourth to sixth
    kKindHorn = 510,
    kKindRacingLineBoost = 511,
    kKindMajorDamage = 545,
    kKindMinorDamage = 546,
};

// Thresholds of the kinds that depend on a message value.
constexpr float kLongJumpSeconds = 1.0f;
constexpr float kHardTerrainImpact = 5.0f; // of 0-10

// The kind of a finish at race position `position` (0 first).
uint32_t finishMessageKind(int32_t position);

class KartMessageKinds {
public:
    static constexpr uint32_t kMessages = 15;

    // Subscribes to the kart messages while a race is prepared; cancel undoes it.
    void subscribe();
    void cancel();
    // The bus's delivery of one record; public so that tests can feed records.
    void onMessage(const GameMessageHeader* record);

private:
    MessageSubscription subscriptions[kMessages];
};

} // namespace game
