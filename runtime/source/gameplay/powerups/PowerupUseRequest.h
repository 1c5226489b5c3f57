// One use of a power-up as the launched weapon sees it: who used it, from which machine and
// object, and which way it was fired. A plain record copied into the weapon at launch.
#pragma once
#include <cstdint>

namespace game {

class Kart;

enum PowerupFireDirection : uint32_t {
    kFireDefault = 0,
    kFireAlternative = 1,
    kFireForwards = 2,
    kFireBackwards = 3,
};

struct PowerupUseRequest {
    static constexpr uint32_t kNoPlayer = 12;

    // Records the using kart and its list index (kNoPlayer when it is not listed).
    void setUser(Kart* kart, uint32_t kartIndex)
    {
        user = kart;
        userIndex = kart != nullptr ? kartIndex : kNoPlayer;
    }

    Kart* user = nullptr;            // not owned; null for a launch by a track object
    uint32_t userIndex = kNoPlayer;  // the player slot that owns what the use launches
    uint32_t peer = 0;               // network peer the use came from; 0 for this machine offline
    uint32_t kind = 0;               // power-up kind, 0 to 17
    uint32_t direction = kFireDefault; // PowerupFireDirection
    uint8_t launcherId[16] = {};     // object id of a launching track object (a spawner); zero for karts
};

} // namespace game
