// The driver's gesture queue: at most one pending gesture (kind 0-17, 18 none) with its side,
// delay and timeout, and a cooldown per kind that blocks new requests of that kind while it runs.
// Update thread only.
#pragma once
#include <cstdint>

namespace game {

struct KartGestures {
    static constexpr uint32_t kKinds = 18;
    static constexpr uint32_t kNone = 18;

    // Queues a gesture; refused (false) while the kind cools down or an exclusive gesture is
    // pending. A kind from 18 on is refused.
    bool request(uint32_t kind, uint32_t side, float delay, float timeout, bool exclusive);
    // One frame: the pending gesture's delay, then its play once `driverReady` (its kind is
    // returned and its cooldown re-armed), or its timeout; then every running cooldown counts
    // down. kNone when nothing plays.
    uint32_t update(float dt, bool driverReady);

    uint32_t kind = kNone;
    uint32_t side = 0;
    float delay = 0.0f;   // s
    float timeout = 0.0f; // s
    uint8_t exclusive = 0;
    uint8_t pending = 0;
    float cooldowns[kKinds] = {};         // s, from the game values
    float cooldownRemaining[kKinds] = {}; // s
};

} // namespace game
